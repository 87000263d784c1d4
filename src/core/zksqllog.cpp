#include "core/zksqllog.h"

#include "core/zkoption.h"
#include "core/zkpassword.h"
#include "core/zksub_dialogs.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "platform/encoding/filelock.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace {

const QString kSQLLogIndex = QStringLiteral("SQLLOG.IDX");
const QString kSQLLogFIndex = QStringLiteral("SQLLOGF.IDX");
// Held while an index is read, merged and written, and while a number is
// chosen and its file written: one copy of the program at a time.
const QString kSQLLogLock = QStringLiteral("SQLLOG.LCK");

// An index that exists but could not be read: the read's message. Its list
// starts empty, and nothing is written over the file or the entries it
// names while the program runs: the user's entries are there.
QString historyIndexRefusal;
QString favouritesIndexRefusal;

// The folder the lists were read from: their entries name files there, and
// there they are written, whatever the option says meanwhile.
QString listsFolder;
bool listsRead = false;

// Each index as this copy last read or wrote it: what the list holds beyond
// it is this copy's change, what the file holds beyond it another copy's.
QStringList historyBase;
QStringList favouritesBase;
// The entry files of each base as they were when it was read or written,
// by entry key: a file that is another since holds another copy's new
// entry under a reused number, never the one this copy knew.
QHash<QString, TSQLLogStamp> historyStamps;
QHash<QString, TSQLLogStamp> favouritesStamps;

// Told where an entry's number went to another copy's new entry since the
// list was read; `rest` says what was not done.
QString listChangedText(bool favourites, const QString &rest)
{
    return (favourites ? QStringLiteral("お気に入りSQL") : QStringLiteral("SQL履歴"))
           + QStringLiteral("は他の画面で変更されています。\n") + rest;
}

bool sameFolder(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

QStringList readIndex(const QString &fileName, QString &refusal)
{
    refusal.clear();
    const QString path = zkOption.TempDir + fileName;
    if (!QFileInfo::exists(path))
        return {};
    try {
        return TextToList(ReadOwnTextFile(path));
    } catch (const Exception &e) {
        refusal = e.message();
        return {};
    }
}

// The index in the lists' folder as it is now; raises when it exists and
// cannot be read (it is then never written over).
QStringList readIndexNow(const QString &fileName)
{
    const QString path = listsFolder + fileName;
    if (!QFileInfo::exists(path))
        return {};
    return TextToList(ReadOwnTextFile(path));
}

void forceFolder()
{
    if (!listsFolder.isEmpty() && !QDir().mkpath(listsFolder))
        throw Exception(QStringLiteral("フォルダ %1 を作成できません。").arg(listsFolder));
}

void writeLines(const QString &fileName, const QStringList &lines)
{
    WriteOwnTextFile(listsFolder + fileName, ListToText(lines));
}

// The lists' lock, taken in the lists' folder (made when missing).
class TListsLock
{
public:
    TListsLock()
        : m_lock(listsFolder + kSQLLogLock)
    {
        forceFolder();
        QString why;
        if (!m_lock.Lock(10000, &why))
            throw Exception(QStringLiteral("SQL履歴とお気に入りSQLの一覧をロックできません。\n") + why);
    }

private:
    TFileLock m_lock;
};

struct TIndex
{
    const QString &fileName;
    QStringList &list;
    QStringList &base;
    QHash<QString, TSQLLogStamp> &stamps;
    const QString &refusal;
    bool favourites;
};

TIndex historyIndex()
{
    return {kSQLLogIndex, SQLLogList, historyBase, historyStamps, historyIndexRefusal, false};
}

TIndex favouritesIndex()
{
    return {kSQLLogFIndex, SQLLogFList, favouritesBase, favouritesStamps, favouritesIndexRefusal, true};
}

QString entryKey(const QString &entry, bool favourites)
{
    if (!favourites)
        return entry.toUpper();
    const QString file = SQLLogFFileName(entry);
    return (file.isEmpty() ? TrimBlanks(entry) : file.trimmed()).toUpper();
}

QString entryFile(const QString &entry, bool favourites)
{
    return favourites ? SQLLogFFileName(entry).trimmed() : entry;
}

QHash<QString, TSQLLogStamp> stampsOf(const QStringList &list, bool favourites)
{
    QHash<QString, TSQLLogStamp> stamps;
    for (const QString &entry : list) {
        const QString file = entryFile(entry, favourites);
        if (!file.isEmpty())
            stamps.insert(entryKey(entry, favourites), SQLLogFileStamp(file));
    }
    return stamps;
}

// The entries of the index read now whose file is not the one this copy
// knew under that name: the number went to another entry meanwhile. A
// copy writes the new entry's file before its index, so a file that is not
// there is no new entry.
QSet<QString> renumbered(const QHash<QString, TSQLLogStamp> &known, const QHash<QString, TSQLLogStamp> &now)
{
    QSet<QString> keys;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto was = known.constFind(it.key());
        if (was != known.cend() && it.value().Exists && *was != it.value())
            keys.insert(it.key());
    }
    return keys;
}

// The index as another copy left it, merged with this copy's changes.
QStringList mergeStored(const TIndex &index, const QStringList &theirs)
{
    return MergeSQLLogIndex(index.base, index.list, theirs, index.favourites,
                            renumbered(index.stamps, stampsOf(theirs, index.favourites)));
}

void keepAsBase(const TIndex &index, const QStringList &stored)
{
    index.base = stored;
    index.stamps = stampsOf(stored, index.favourites);
}

// Under the lists' lock: the index read again, this copy's changes merged
// into it, then `change` (which may add an entry and write its file), then
// the index written. False, told once, for an index refused at start-up.
template<typename Change>
bool updateIndex(const TIndex &index, Change change)
{
    if (!index.refusal.isEmpty()) {
        TellOwnFileKept(listsFolder + index.fileName, index.refusal);
        return false;
    }
    TListsLock lock;
    QStringList merged = mergeStored(index, readIndexNow(index.fileName));
    change(merged);
    writeLines(index.fileName, merged);
    index.list = merged;
    keepAsBase(index, merged);
    return true;
}

bool syncIndex(const TIndex &index)
{
    return updateIndex(index, [](QStringList &) {});
}

} // namespace

QStringList MergeSQLLogIndex(const QStringList &Base, const QStringList &Ours, const QStringList &Theirs,
                             bool Favourites, const QSet<QString> &Renumbered)
{
    if (!Renumbered.isEmpty()) {
        // The entry this copy knew under a reused number is gone there; the
        // entry now under it is one that copy added.
        auto known = [&](const QStringList &list) {
            QStringList kept;
            for (const QString &entry : list)
                if (!Renumbered.contains(entryKey(entry, Favourites)))
                    kept << entry;
            return kept;
        };
        return MergeSQLLogIndex(known(Base), known(Ours), Theirs, Favourites);
    }
    auto byKey = [Favourites](const QStringList &list) {
        QHash<QString, QString> map;
        for (const QString &entry : list)
            map.insert(entryKey(entry, Favourites), entry); // the last of a repeat; repeats go below
        return map;
    };
    const QHash<QString, QString> base = byKey(Base);
    const QHash<QString, QString> ours = byKey(Ours);
    const QHash<QString, QString> theirs = byKey(Theirs);
    QStringList result;
    QSet<QString> placed;
    auto place = [&](const QString &key, const QString &entry) {
        if (!placed.contains(key)) {
            placed.insert(key);
            result << entry;
        }
    };
    // Entries either side added since this copy last read or wrote the
    // index are newer than every entry both had: theirs first, as the file
    // lists them, then this copy's.
    for (const QString &entry : Theirs)
        if (!base.contains(entryKey(entry, Favourites)))
            place(entryKey(entry, Favourites), entry);
    for (const QString &entry : Ours)
        if (!base.contains(entryKey(entry, Favourites)))
            place(entryKey(entry, Favourites), entry);
    // What both kept (neither deleted nor trimmed): in this copy's order when
    // it moved entries, else in the file's; with this copy's name when it
    // renamed the entry, else with the file's.
    auto keptIn = [&](const QStringList &list) {
        QStringList keys;
        for (const QString &entry : list) {
            const QString key = entryKey(entry, Favourites);
            if (base.contains(key) && ours.contains(key) && theirs.contains(key) && !keys.contains(key))
                keys << key;
        }
        return keys;
    };
    const QStringList oursOrder = keptIn(Ours);
    const QStringList order = oursOrder == keptIn(Base) ? keptIn(Theirs) : oursOrder;
    for (const QString &key : order)
        place(key, ours.value(key) != base.value(key) ? ours.value(key) : theirs.value(key));
    return result;
}

void LoadSQLLogLists()
{
    listsFolder = zkOption.TempDir;
    listsRead = true;
    // Under the lock where the folder is there, so that the files are
    // those the indexes name; without it (another copy holds it too long)
    // as they are.
    std::optional<TListsLock> lock;
    if (!listsFolder.isEmpty() && QFileInfo(listsFolder).isDir()) {
        try {
            lock.emplace();
        } catch (const Exception &) {
        }
    }
    SQLLogList = readIndex(kSQLLogIndex, historyIndexRefusal);
    SQLLogFList = readIndex(kSQLLogFIndex, favouritesIndexRefusal);
    keepAsBase(historyIndex(), SQLLogList);
    keepAsBase(favouritesIndex(), SQLLogFList);
}

void FollowSQLLogFolder()
{
    if (listsRead && sameFolder(listsFolder, zkOption.TempDir))
        return;
    // What the lists hold goes to the folder they came from, never over the
    // new folder's files, which the lists now read. A folder that is gone
    // is not made again for them.
    if (listsRead && !listsFolder.isEmpty() && QFileInfo(listsFolder).isDir()) {
        try {
            if (historyIndexRefusal.isEmpty())
                syncIndex(historyIndex());
            if (favouritesIndexRefusal.isEmpty())
                syncIndex(favouritesIndex());
        } catch (const Exception &e) {
            ShowAppMessage(e.message()
                               + QStringLiteral("\nSQL履歴とお気に入りSQLの一覧を元のフォルダに保存できませんでした。"),
                           MB_ICONERROR | MB_OK);
        }
    }
    LoadSQLLogLists();
}

void RefreshSQLLogLists()
{
    FollowSQLLogFolder();
    if (listsFolder.isEmpty() || !QFileInfo(listsFolder).isDir())
        return;
    // The indexes and their files as one moment holds them: another copy
    // writes an entry's file before its index.
    std::optional<TListsLock> lock;
    try {
        lock.emplace();
    } catch (const Exception &) {
        return;
    }
    for (const TIndex &index : {historyIndex(), favouritesIndex()}) {
        if (!index.refusal.isEmpty())
            continue;
        QStringList theirs;
        try {
            theirs = readIndexNow(index.fileName);
        } catch (const Exception &) {
            // Being replaced, or damaged: the list stays as it is.
            continue;
        }
        index.list = mergeStored(index, theirs);
        keepAsBase(index, theirs);
    }
}

void WriteSQLLogIndex()
{
    FollowSQLLogFolder();
    syncIndex(historyIndex());
}

void WriteSQLLogFIndex()
{
    FollowSQLLogFolder();
    syncIndex(favouritesIndex());
}

void WriteSQLLogIndexes()
{
    FollowSQLLogFolder();
    if (historyIndexRefusal.isEmpty())
        syncIndex(historyIndex());
    if (favouritesIndexRefusal.isEmpty())
        syncIndex(favouritesIndex());
}

void WriteSQLLogFile(const QString &FileName, const QString &Text)
{
    writeLines(FileName, TextToList(Text));
}

void AddSQLLog(const QString &Text)
{
    const int buf = zkOption.SQLBuf;
    if (buf <= 0)
        return;
    FollowSQLLogFolder();
    // A typed password never reaches the disk.
    const QString text = MaskPasswords(Text);
    updateIndex(historyIndex(), [&](QStringList &list) {
        // All surplus entries go, the oldest first, so a lowered SQLBuf never
        // leaves every number taken and the run unrecorded. Their files
        // stay. Another copy's entries are as new as this copy's.
        QStringList kept = list;
        while (kept.size() >= buf)
            kept.removeLast();
        // The merged index holds every entry of the file's but those this
        // copy removed or trimmed: no number another copy's entry keeps is
        // taken.
        QSet<QString> taken;
        for (const QString &entry : std::as_const(kept))
            taken.insert(entry.toUpper());
        for (int n = 1; n <= buf; ++n) {
            const QString name = QStringLiteral("SQLLOG%1.SQL").arg(n);
            if (taken.contains(name))
                continue;
            // The entry goes in only once its file is there: an entry whose
            // file is not there would load as an empty text.
            WriteSQLLogFile(name, text);
            kept.prepend(name);
            list = kept;
            return;
        }
    });
}

QString SQLLogFFileName(const QString &Entry)
{
    const int at = Entry.indexOf(QLatin1String(".SQL"));
    return at < 0 ? QString() : Entry.left(at + 4);
}

QString SQLLogFName(const QString &Entry)
{
    const int at = Entry.indexOf(QLatin1String(".SQL"));
    return at < 0 ? TrimBlanks(Entry) : TrimBlanks(Entry.mid(at + 5));
}

QString ReadSQLLogFile(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    const QString path = (listsRead ? listsFolder : zkOption.TempDir) + FileName;
    if (!QFileInfo::exists(path))
        throw Exception(QStringLiteral("ファイル \"%1\" が見つかりません。").arg(path));
    return ReadOwnTextFile(path);
}

TSQLLogStamp SQLLogFileStamp(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    const QString path = (listsRead ? listsFolder : zkOption.TempDir) + FileName;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

TSQLLogStamp SQLLogListedStamp(const QString &Entry, bool Favourites)
{
    return (Favourites ? favouritesStamps : historyStamps).value(entryKey(Entry, Favourites));
}

std::optional<QString> ReadListedSQLLogFile(const QString &Entry, bool Favourites)
{
    const QString file = entryFile(Entry, Favourites);
    const TSQLLogStamp listed = SQLLogListedStamp(Entry, Favourites);
    // A file that is gone is no other entry's: the read says it is missing.
    const TSQLLogStamp before = SQLLogFileStamp(file);
    if (!before.Exists)
        return ReadSQLLogFile(file);
    if (before != listed)
        return std::nullopt;
    // A copy puts a new file in place of the old one (a new inode): the
    // file the same after the read was the same during it.
    QString text = ReadSQLLogFile(file);
    if (SQLLogFileStamp(file) != listed)
        return std::nullopt;
    return text;
}

std::optional<QString> LoadListedSQLLogFile(const QString &Entry, bool Favourites)
{
    std::optional<QString> text = ReadListedSQLLogFile(Entry, Favourites);
    if (!text) {
        RefreshSQLLogLists();
        ShowAppMessage(listChangedText(Favourites, QStringLiteral("選択したSQLは読み込んでいません。"
                                                                  "もう一度選択して下さい。")),
                       MB_OK | MB_ICONWARNING);
    }
    return text;
}

TSQLLogShown TSQLLogShown::At(int Position)
{
    if (Position < 0 || Position >= SQLLogList.size())
        return {};
    const QString &entry = SQLLogList.at(Position);
    return {Position, entry, SQLLogListedStamp(entry, false)};
}

std::optional<QString> StepSQLLog(int &Log, TSQLLogShown &Shown, int Delta)
{
    for (bool again = false;; again = true) {
        if (Delta > 0 ? Log >= SQLLogList.size() - 1 : Log < 0)
            return std::nullopt;
        const int target = Log + Delta;
        if (target < 0) {
            Log = -1;
            Shown = {};
            return QString();
        }
        const QString entry = SQLLogList.at(target);
        if (std::optional<QString> text = ReadListedSQLLogFile(entry, false)) {
            Log = target;
            Shown = TSQLLogShown::At(target);
            return text;
        }
        if (again) {
            ShowAppMessage(listChangedText(false, QStringLiteral("SQLは読み込んでいません。もう一度操作して下さい。")),
                           MB_OK | MB_ICONWARNING);
            return std::nullopt;
        }
        // Another copy gave the number to a new entry: the step goes
        // through the history as it is stored now, from the entry shown.
        const bool known = Shown.Position == Log && Log >= 0 && !Shown.Entry.isEmpty();
        RefreshSQLLogLists();
        if (!known) {
            Log = std::min<int>(Log, int(SQLLogList.size()) - 1);
            continue;
        }
        const int at = int(SQLLogList.indexOf(Shown.Entry));
        if (at < 0 || SQLLogListedStamp(Shown.Entry, false) != Shown.Stamp) {
            Log = -1;
            Shown = {};
            ShowAppMessage(listChangedText(false, QStringLiteral("表示中のSQLはもう履歴にありません。"
                                                                 "「前」で最新の履歴から表示します。")),
                           MB_OK | MB_ICONWARNING);
            return std::nullopt;
        }
        Log = at;
        Shown.Position = at;
    }
}

QString SQLLogOneLine(const QString &Text)
{
    return TextToList(Text).join(QLatin1Char(' '));
}

void RegistSQLLogFavorites(const QStringList &HistoryEntries, int *Registered)
{
    if (Registered)
        *Registered = 0;
    FollowSQLLogFolder();
    // A favourite file this list does not know would be overwritten.
    if (!favouritesIndexRefusal.isEmpty())
        throw Exception(OwnFileKeptMessage(favouritesIndexRefusal)
                        + QStringLiteral("\nお気に入りSQLには登録しませんでした。"));
    // Every entry is read before anything is written: one that cannot be
    // read, or whose number another copy gave to a new entry since the list
    // was read, registers none.
    QStringList texts;
    for (const QString &entry : HistoryEntries) {
        const std::optional<QString> text = ReadListedSQLLogFile(entry, false);
        if (!text)
            throw Exception(listChangedText(false, QStringLiteral("お気に入りSQLには登録していません。")));
        texts << *text;
    }
    TListsLock lock;
    const TIndex index = favouritesIndex();
    QStringList list = mergeStored(index, readIndexNow(kSQLLogFIndex));
    for (qsizetype i = HistoryEntries.size() - 1; i >= 0; --i) {
        // The merged index: another copy's entries are in it.
        const QString all = list.join(QLatin1Char('\n'));
        int n = 1;
        while (all.contains(QStringLiteral("SQLLOGF%1.SQL").arg(n)))
            ++n;
        const QString name = QStringLiteral("SQLLOGF%1.SQL").arg(n);
        WriteSQLLogFile(name, texts.at(i));
        list.prepend(name + QStringLiteral(" お気に入りSQL"));
        writeLines(kSQLLogFIndex, list);
        SQLLogFList = list;
        keepAsBase(index, list);
        if (Registered)
            ++*Registered;
    }
}
