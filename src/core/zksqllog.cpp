#include "core/zksqllog.h"

#include "core/zkoption.h"
#include "core/zkpassword.h"
#include "core/zksub_dialogs.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kSQLLogIndex = QStringLiteral("SQLLOG.IDX");
const QString kSQLLogFIndex = QStringLiteral("SQLLOGF.IDX");

// An index that exists but could not be read: the read's message. Its list
// starts empty, and nothing is written over the file or the entries it
// names while the program runs: the user's entries are there.
QString historyIndexRefusal;
QString favouritesIndexRefusal;

// The folder the lists were read from: their entries name files there, and
// there they are written, whatever the option says meanwhile.
QString listsFolder;
bool listsRead = false;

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

void forceFolder()
{
    if (!listsFolder.isEmpty() && !QDir().mkpath(listsFolder))
        throw Exception(QStringLiteral("フォルダ %1 を作成できません。").arg(listsFolder));
}

void writeLines(const QString &fileName, const QStringList &lines)
{
    WriteOwnTextFile(listsFolder + fileName, ListToText(lines));
}

// False, told once, for a refused index.
bool writeIndex(const QString &fileName, const QStringList &lines, const QString &refusal)
{
    if (!refusal.isEmpty()) {
        TellOwnFileKept(listsFolder + fileName, refusal);
        return false;
    }
    writeLines(fileName, lines);
    return true;
}

} // namespace

void LoadSQLLogLists()
{
    listsFolder = zkOption.TempDir;
    listsRead = true;
    SQLLogList = readIndex(kSQLLogIndex, historyIndexRefusal);
    SQLLogFList = readIndex(kSQLLogFIndex, favouritesIndexRefusal);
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
                writeLines(kSQLLogIndex, SQLLogList);
            if (favouritesIndexRefusal.isEmpty())
                writeLines(kSQLLogFIndex, SQLLogFList);
        } catch (const Exception &e) {
            ShowAppMessage(e.message()
                               + QStringLiteral("\nSQL履歴とお気に入りSQLの一覧を元のフォルダに保存できませんでした。"),
                           MB_ICONERROR | MB_OK);
        }
    }
    LoadSQLLogLists();
}

void WriteSQLLogIndex()
{
    FollowSQLLogFolder();
    forceFolder();
    writeIndex(kSQLLogIndex, SQLLogList, historyIndexRefusal);
}

void WriteSQLLogFIndex()
{
    FollowSQLLogFolder();
    forceFolder();
    writeIndex(kSQLLogFIndex, SQLLogFList, favouritesIndexRefusal);
}

void WriteSQLLogIndexes()
{
    FollowSQLLogFolder();
    forceFolder();
    if (historyIndexRefusal.isEmpty())
        writeLines(kSQLLogIndex, SQLLogList);
    if (favouritesIndexRefusal.isEmpty())
        writeLines(kSQLLogFIndex, SQLLogFList);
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
    // The index names entries this list does not know: a number taken here
    // would overwrite one of them.
    if (!historyIndexRefusal.isEmpty()) {
        TellOwnFileKept(listsFolder + kSQLLogIndex, historyIndexRefusal);
        return;
    }
    // All surplus entries go, so a lowered SQLBuf never leaves every number
    // taken and the run unrecorded. Their files stay. The list changes only
    // once both files are written: an entry whose file is not there would
    // load as an empty text.
    QStringList list = SQLLogList;
    while (list.size() >= buf)
        list.removeLast();
    forceFolder();
    QSet<QString> taken;
    for (const QString &entry : std::as_const(list))
        taken.insert(entry.toUpper());
    for (int n = 1; n <= buf; ++n) {
        const QString name = QStringLiteral("SQLLOG%1.SQL").arg(n);
        if (taken.contains(name))
            continue;
        // A typed password never reaches the disk.
        WriteSQLLogFile(name, MaskPasswords(Text));
        list.prepend(name);
        writeLines(kSQLLogIndex, list);
        SQLLogList = list;
        return;
    }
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

QString SQLLogOneLine(const QString &Text)
{
    return TextToList(Text).join(QLatin1Char(' '));
}

void RegistSQLLogFavorites(const QStringList &HistoryEntries)
{
    FollowSQLLogFolder();
    // A favourite file this list does not know would be overwritten.
    if (!favouritesIndexRefusal.isEmpty())
        throw Exception(OwnFileKeptMessage(favouritesIndexRefusal)
                        + QStringLiteral("\nお気に入りSQLには登録しませんでした。"));
    // Every entry is read before anything is written: one that cannot be
    // read registers none.
    QStringList texts;
    for (const QString &entry : HistoryEntries)
        texts << ReadSQLLogFile(entry);
    forceFolder();
    for (qsizetype i = HistoryEntries.size() - 1; i >= 0; --i) {
        const QString all = SQLLogFList.join(QLatin1Char('\n'));
        int n = 1;
        while (all.contains(QStringLiteral("SQLLOGF%1.SQL").arg(n)))
            ++n;
        const QString name = QStringLiteral("SQLLOGF%1.SQL").arg(n);
        WriteSQLLogFile(name, texts.at(i));
        SQLLogFList.prepend(name + QStringLiteral(" お気に入りSQL"));
        writeLines(kSQLLogFIndex, SQLLogFList);
    }
}
