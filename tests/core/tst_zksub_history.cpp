/*
 * Checks the WHERE condition history kept in one ini file per object, then the ini class, the
 * running of commands and the quoting of folder paths. The history tests share a fixture that
 * points zkOption.TempDir into a fresh temporary folder, so SaveWhereHistory and LoadWhereHistory
 * work on real files whose bytes can be compared. Both functions read zkOption at the time of the
 * call, so tests change the Encoding option between a save and a load to see what depends on it.
 * The command tests start real programs such as printf and sh and need them on the path.
 */
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Copies the whole of zkOption before each test and puts it back after it, so tests may change
// options freely.
class WhereHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = zkOption;
        // The two subfolders do not exist yet, which lets tests see who creates them. The final
        // slash is needed because file() simply appends the name.
        zkOption.TempDir = m_dir.filePath(QStringLiteral("work/temp/"));
        zkOption.Encoding = 2;
    }
    void TearDown() override { zkOption = m_saved; }

    QString file(const QString &name) const { return zkOption.TempDir + name; }
    // Gives an empty array both for an empty file and for one that cannot be opened.
    QByteArray raw(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeRaw(const QString &name, const QByteArray &bytes) const
    {
        // Needed because the fixture only names the folder and does not create it.
        QDir().mkpath(zkOption.TempDir);
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    TzkOption m_saved;
};

TEST_F(WhereHistory, LoadsTheKeysInOrderSkippingGaps)
{
    // Key order decides, not line order: 00, 01, 05. The empty 02 is skipped, 03 belongs to
    // another section, and a value may itself contain "=" because only the first one on a line
    // separates.
    writeRaw(QStringLiteral("srv.db.dbo.T.ini"),
             "\xEF\xBB\xBF[WHERE]\r\n05=c = 3\r\n00=a = 1\r\n01=b = '2'\r\n02=\r\n[OTHER]\r\n03=x\r\n");
    QStringList list = {QStringLiteral("stale")};
    LoadWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"), list);
    EXPECT_EQ(list, (QStringList{"a = 1", "b = '2'", "c = 3"}));
}

TEST_F(WhereHistory, NothingIsReadWithoutAnObjectNameOrAFile)
{
    QStringList list = {QStringLiteral("stale")};
    LoadWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QString(), list);
    EXPECT_TRUE(list.isEmpty());
    // Without an object name the list is emptied but the disk is not touched.
    EXPECT_FALSE(QFileInfo::exists(zkOption.TempDir));
    list << QStringLiteral("stale");
    LoadWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"), list);
    EXPECT_TRUE(list.isEmpty());
    // With a full name even a load creates the folder, though there is no file to read.
    EXPECT_TRUE(QFileInfo(zkOption.TempDir).isDir());
}

TEST_F(WhereHistory, SavesAtMostTwentyAndKeepsLaterKeys)
{
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << QStringLiteral("id = %1").arg(i);
    SaveWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"), many);
    QStringList loaded;
    LoadWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"), loaded);
    // Twenty entries take the keys 00 to 19; the last five of the 25 are dropped.
    EXPECT_EQ(loaded, many.mid(0, 20));
    EXPECT_TRUE(raw(QStringLiteral("srv.db.dbo.T.ini")).contains("19=id = 19\r\n"));
    EXPECT_FALSE(raw(QStringLiteral("srv.db.dbo.T.ini")).contains("20="));

    // A shorter list overwrites its own keys only.
    SaveWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"),
                     {QStringLiteral("新しい条件")});
    LoadWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"), loaded);
    // An ASSERT, since the element accesses below need a filled list. Only key 00 was rewritten,
    // so 01 to 19 still come from the first save.
    ASSERT_EQ(loaded.size(), 20);
    EXPECT_EQ(loaded.first(), QStringLiteral("新しい条件"));
    EXPECT_EQ(loaded.at(1), QStringLiteral("id = 1"));
}

TEST_F(WhereHistory, FileNamesDropInvalidCharacters)
{
    // The backslash and the colon vanish, while the dots between the four parts stay.
    EXPECT_EQ(WhereHistoryFileName(QStringLiteral("host\\inst"), QStringLiteral("db"), QStringLiteral("dbo"),
                                   QStringLiteral("a:b")),
              file(QStringLiteral("hostinst.db.dbo.ab.ini")));
    // Names that differ only in a removed character share one history.
    SaveWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("a|b"),
                     {QStringLiteral("x = 1")});
    QStringList loaded;
    LoadWhereHistory(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("ab"), loaded);
    EXPECT_EQ(loaded, QStringList{QStringLiteral("x = 1")});
}

// Whatever the Encoding option, the file is UTF-8 with its mark, so
// characters SHIFT-JIS cannot hold come back as typed, also after the
// option changed; an older file without the mark is read in the option's
// encoding, or not at all when it is not valid there.
TEST_F(WhereHistory, FilesAreUtf8WithItsMarkAndOlderOnesReadStrictly)
{
    // The emoji and the last kanji lie outside the 16-bit range and take two QChars each, so this
    // also covers surrogate pairs.
    const QString where = QStringLiteral("名前 = N'絵😀𠮷'");
    for (int encoding : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(encoding);
        zkOption.Encoding = encoding;
        // A separate object for each encoding, so that every save creates its file under that
        // option and does not update an earlier one.
        const QString object = QStringLiteral("T%1").arg(encoding);
        SaveWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), object, {where});
        EXPECT_EQ(raw(QStringLiteral("s.d.o.%1.ini").arg(object)),
                  QByteArray("\xEF\xBB\xBF[WHERE]\r\n00=") + where.toUtf8() + QByteArray("\r\n"));
        // Reading must not depend on the option either, since the mark in the file decides. The
        // outer loop sets the option again before its next save.
        for (int reading : {0, 2, 4}) {
            zkOption.Encoding = reading;
            QStringList loaded;
            LoadWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), object, loaded);
            EXPECT_EQ(loaded, QStringList{where});
        }
    }

    // 名前 = N'テスト' in SHIFT-JIS, without a mark
    writeRaw(QStringLiteral("s.d.o.Old.ini"), "[WHERE]\r\n00=\x96\xBC\x91\x4F = N'\x83\x65\x83\x58\x83\x67'\r\n");
    QStringList loaded;
    zkOption.Encoding = 0;
    LoadWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), QStringLiteral("Old"), loaded);
    EXPECT_EQ(loaded, QStringList{QStringLiteral("名前 = N'テスト'")});
    // The first byte of the value, 0x96, cannot start a UTF-8 character, so the file is refused as
    // a whole and the list comes back empty.
    zkOption.Encoding = 2;
    LoadWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), QStringLiteral("Old"), loaded);
    EXPECT_TRUE(loaded.isEmpty());
}

// A file from before in another encoding holds the user's conditions: a
// save that could not read it leaves it byte for byte and says so once,
// and the query that saved goes on. Read in its own encoding it is updated.
TEST_F(WhereHistory, AFileThatCannotBeReadIsNeverReplaced)
{
    // 名前 = N'テスト' in SHIFT-JIS, without a mark
    const QByteArray sjis("[WHERE]\r\n00=\x96\xBC\x91\x4F = N'\x83\x65\x83\x58\x83\x67'\r\n");
    writeRaw(QStringLiteral("s.d.o.Old.ini"), sjis);
    // Saves under key 00, the key the old file already uses, so a save that did go through would
    // replace the old condition.
    const auto save = [] {
        SaveWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), QStringLiteral("Old"),
                         {QStringLiteral("x = 1")});
    };
    // Two saves but one expected message: the second must stay silent, and neither may throw into
    // the query that saved.
    const QStringList shown = MessagesDuring([&] {
        EXPECT_NO_THROW(save());
        EXPECT_NO_THROW(save());
    });
    EXPECT_EQ(shown, QStringList{"ファイル \"" + file(QStringLiteral("s.d.o.Old.ini"))
                                 + "\" は UTF-8 として読めない文字を含んでいます。\n"
                                   "このファイルは書き換えずにそのまま残しました。"});
    EXPECT_EQ(raw(QStringLiteral("s.d.o.Old.ini")), sjis);

    // Now the old bytes are valid in the option's encoding. The file is read, key 00 is replaced,
    // and the result is written as UTF-8 with its mark.
    zkOption.Encoding = 0;
    EXPECT_TRUE(MessagesDuring(save).isEmpty());
    EXPECT_EQ(raw(QStringLiteral("s.d.o.Old.ini")), QByteArray("\xEF\xBB\xBF[WHERE]\r\n00=x = 1\r\n"));
}

TEST_F(WhereHistory, ALineBreakCannotSplitAnEntry)
{
    // Each line break, CR LF or LF alone, becomes one blank. Written as it is, "y=1" would stand
    // on a line of its own and read as another key.
    SaveWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), QStringLiteral("T"),
                     {QStringLiteral("a = 1\r\nand b = 2"), QStringLiteral("[x]\ny=1")});
    QStringList loaded;
    LoadWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), QStringLiteral("T"), loaded);
    EXPECT_EQ(loaded, (QStringList{"a = 1 and b = 2", "[x] y=1"}));
}

TEST_F(WhereHistory, WriteErrorsReachTheCaller)
{
    QDir().mkpath(zkOption.TempDir);
    // Opening a folder for writing fails. Unlike a file with unreadable text, which only brings a
    // message, this has to reach the caller as an exception.
    QDir().mkpath(file(QStringLiteral("s.d.o.T.ini"))); // a folder where the file should be
    EXPECT_THROW(SaveWhereHistory(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("o"), QStringLiteral("T"),
                                  {QStringLiteral("x")}),
                 Exception);
}

TEST(TzkIniFile, KeepsOtherSectionsAndComparesNamesWithoutCase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("widths.ini"));
    {
        // The inner block closes the file, so its bytes are on disk before TzkIniFile reads them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[COLWIDTH_V]\nID=40\nName = 120\n\n[Other]\nkey=v=w\n");
    }
    TzkIniFile ini(path, TEncoding::GetUTF8());
    EXPECT_EQ(ini.ReadString(QStringLiteral("colwidth_v"), QStringLiteral("name"), QString()), QStringLiteral("120"));
    // Only the first "=" separates, so the value keeps the second one.
    EXPECT_EQ(ini.ReadString(QStringLiteral("OTHER"), QStringLiteral("key"), QString()), QStringLiteral("v=w"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("none"), QStringLiteral("key"), QStringLiteral("def")),
              QStringLiteral("def"));
    // Finds the existing "ID" in spite of the case and changes it in place, keeping the name as
    // the file spells it.
    ini.WriteString(QStringLiteral("COLWIDTH_V"), QStringLiteral("id"), QStringLiteral("55"));
    ini.WriteString(QStringLiteral("COLWIDTH_H"), QStringLiteral("ID"), QStringLiteral("10"));
    // Writes the collected changes to the file, which is read back only after this.
    ini.UpdateFile();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whole file is written anew: the mark is added, LF becomes CR LF and the blanks around
    // "=" go. Existing sections keep their order, and the new one follows at the end after an
    // empty line.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF[COLWIDTH_V]\r\nID=55\r\nName=120\r\n\r\n[Other]\r\nkey=v=w\r\n"
                                      "\r\n[COLWIDTH_H]\r\nID=10\r\n"));
}

// Collects the lines a command puts out, in the order they arrive.
class LineRecorder : public IzkLineSink
{
public:
    QStringList lines;
    void AddLine(const QString &line) override { lines << line; }
};

TEST(RunCommandToMemo, AddsEveryLineWithTheBusyCursorShown)
{
    LineRecorder memo;
    // The raw string passes the backslashes on, and printf turns them into CR LF. The pair counts
    // as one line end, and "b" is delivered although no line end follows it.
    EXPECT_TRUE(RunCommandToMemo(QStringLiteral(R"(printf "a\r\nb")"), &memo));
    EXPECT_EQ(memo.lines, (QStringList{"a", "b"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    LineRecorder during;
    // The pause makes the output come in two pieces. The call has to wait for the command's end,
    // or the second line would be missing.
    EXPECT_TRUE(RunCommandToMemo(QStringLiteral(R"(sh -c "echo start; sleep 0.2; echo end")"), &during));
    EXPECT_EQ(during.lines, (QStringList{"start", "end"}));

    LineRecorder none;
    // A program that cannot be started gives false and no lines, and the busy cursor must be gone
    // on this path too.
    EXPECT_FALSE(RunCommandToMemo(QStringLiteral("/no/such/bcp -v"), &none));
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(GetShortPath, GivesAFolderThatStaysOneArgument)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("plain"));
    QDir(dir.path()).mkdir(QStringLiteral("with blank"));
    EXPECT_EQ(GetShortPath(dir.filePath(QStringLiteral("plain"))), dir.filePath(QStringLiteral("plain/")));
    // A slash already there is not doubled.
    EXPECT_EQ(GetShortPath(dir.filePath(QStringLiteral("plain/"))), dir.filePath(QStringLiteral("plain/")));
    const QString quoted = GetShortPath(dir.filePath(QStringLiteral("with blank")));
    EXPECT_EQ(quoted, QLatin1Char('"') + dir.filePath(QStringLiteral("with blank/")) + QLatin1Char('"'));
    // Joined with a file name it is still one argument of the command line.
    LineRecorder memo;
    // The file name comes directly after the closing quote and still belongs to the same argument.
    // printf repeats its format for each argument, so a path split at the blank would give two
    // lines.
    ASSERT_TRUE(RunCommandToMemo(QStringLiteral("printf \"%s\\n\" ") + quoted + QStringLiteral("data.dat"), &memo));
    EXPECT_EQ(memo.lines, QStringList{dir.filePath(QStringLiteral("with blank/data.dat"))});
    // A folder that does not exist gives an empty string, not a path.
    EXPECT_EQ(GetShortPath(dir.filePath(QStringLiteral("missing"))), QString());
}

} // namespace
