#include "core/zksqllog.h"

#include "core/zkoption.h"
#include "core/zkpassword.h"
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

// An index that exists but could not be read: its list starts empty, and the
// file stays as it is until the list is written for a change of its own.
bool historyIndexRefused = false;
bool favouritesIndexRefused = false;

QStringList readIndex(const QString &fileName, bool &refused)
{
    refused = false;
    const QString path = zkOption.TempDir + fileName;
    if (!QFileInfo::exists(path))
        return {};
    try {
        return TextToList(ReadOwnTextFile(path));
    } catch (const std::exception &) {
        refused = true;
        return {};
    }
}

void forceTempDir()
{
    if (!zkOption.TempDir.isEmpty() && !QDir().mkpath(zkOption.TempDir))
        throw Exception(QStringLiteral("フォルダ %1 を作成できません。").arg(zkOption.TempDir));
}

void writeLines(const QString &fileName, const QStringList &lines)
{
    WriteOwnTextFile(zkOption.TempDir + fileName, ListToText(lines));
}

void writeIndex(const QString &fileName, const QStringList &lines, bool &refused)
{
    writeLines(fileName, lines);
    refused = false;
}

} // namespace

void LoadSQLLogLists()
{
    SQLLogList = readIndex(kSQLLogIndex, historyIndexRefused);
    SQLLogFList = readIndex(kSQLLogFIndex, favouritesIndexRefused);
}

void WriteSQLLogIndex()
{
    forceTempDir();
    writeIndex(kSQLLogIndex, SQLLogList, historyIndexRefused);
}

void WriteSQLLogFIndex()
{
    forceTempDir();
    writeIndex(kSQLLogFIndex, SQLLogFList, favouritesIndexRefused);
}

void WriteSQLLogIndexes()
{
    forceTempDir();
    if (!historyIndexRefused)
        writeLines(kSQLLogIndex, SQLLogList);
    if (!favouritesIndexRefused)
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
    // All surplus entries go, so a lowered SQLBuf never leaves every number
    // taken and the run unrecorded. Their files stay.
    while (SQLLogList.size() >= buf)
        SQLLogList.removeLast();
    forceTempDir();
    QSet<QString> taken;
    for (const QString &entry : std::as_const(SQLLogList))
        taken.insert(entry.toUpper());
    for (int n = 1; n <= buf; ++n) {
        const QString name = QStringLiteral("SQLLOG%1.SQL").arg(n);
        if (taken.contains(name))
            continue;
        SQLLogList.prepend(name);
        // A typed password never reaches the disk.
        WriteSQLLogFile(name, MaskPasswords(Text));
        writeIndex(kSQLLogIndex, SQLLogList, historyIndexRefused);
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
    const QString path = zkOption.TempDir + FileName;
    if (!QFileInfo::exists(path))
        return {};
    return ReadOwnTextFile(path);
}

QString SQLLogOneLine(const QString &Text)
{
    return TextToList(Text).join(QLatin1Char(' '));
}

void RegistSQLLogFavorites(const QStringList &HistoryEntries)
{
    // Every entry is read before anything is written: one that cannot be
    // read registers none.
    QStringList texts;
    for (const QString &entry : HistoryEntries)
        texts << ReadOwnTextFile(zkOption.TempDir + entry);
    forceTempDir();
    for (qsizetype i = HistoryEntries.size() - 1; i >= 0; --i) {
        const QString all = SQLLogFList.join(QLatin1Char('\n'));
        int n = 1;
        while (all.contains(QStringLiteral("SQLLOGF%1.SQL").arg(n)))
            ++n;
        const QString name = QStringLiteral("SQLLOGF%1.SQL").arg(n);
        WriteSQLLogFile(name, texts.at(i));
        SQLLogFList.prepend(name + QStringLiteral(" お気に入りSQL"));
        writeIndex(kSQLLogFIndex, SQLLogFList, favouritesIndexRefused);
    }
}
