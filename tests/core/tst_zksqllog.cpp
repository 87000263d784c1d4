#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zkpassword.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

class SQLLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = zkOption;
        m_lists = {SQLLogList, SQLLogFList};
        zkOption.TempDir = m_dir.filePath(QStringLiteral("work/temp/"));
        zkOption.Encoding = 2;
        // No index refused by an earlier test.
        LoadSQLLogLists();
    }
    void TearDown() override
    {
        zkOption = m_saved;
        SQLLogList = m_lists.first;
        SQLLogFList = m_lists.second;
    }

    static QByteArray raw(const QString &name)
    {
        QFile f(zkOption.TempDir + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeRaw(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(zkOption.TempDir);
        QFile f(zkOption.TempDir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    TzkOption m_saved;
    std::pair<QStringList, QStringList> m_lists;
};

TEST_F(SQLLog, RecordingTakesTheLowestFreeNumberAndTrimsTheIndex)
{
    struct Case
    {
        int buf;
        QStringList before;
        QStringList after;
        QString file; // the file written, empty for none
    };
    const Case cases[] = {
        // the oldest goes and its number is reused
        {3,
         {"SQLLOG2.SQL", "SQLLOG1.SQL", "SQLLOG3.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"},
         "SQLLOG3.SQL"},
        // a lowered SQLBuf drops every surplus entry, so the run is still kept
        {2,
         {"SQLLOG1.SQL", "SQLLOG2.SQL", "SQLLOG5.SQL", "SQLLOG4.SQL", "SQLLOG3.SQL"},
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         "SQLLOG2.SQL"},
        // names compare without regard to case
        {5, {"sqllog1.sql", "SQLLOG3.SQL"}, {"SQLLOG2.SQL", "sqllog1.sql", "SQLLOG3.SQL"}, "SQLLOG2.SQL"},
        {3, {}, {"SQLLOG1.SQL"}, "SQLLOG1.SQL"},
        // switched off
        {0, {"SQLLOG1.SQL"}, {"SQLLOG1.SQL"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.join(QLatin1Char(',')).toStdString());
        QDir(zkOption.TempDir).removeRecursively();
        zkOption.SQLBuf = c.buf;
        // The history as the program read it.
        if (!c.before.isEmpty())
            writeRaw(QStringLiteral("SQLLOG.IDX"),
                     "\xEF\xBB\xBF" + c.before.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        LoadSQLLogLists();
        AddSQLLog(QStringLiteral("SELECT 1\nFROM T"));
        EXPECT_EQ(SQLLogList, c.after);
        if (c.file.isEmpty()) {
            EXPECT_FALSE(QFile::exists(zkOption.TempDir + QStringLiteral("SQLLOG1.SQL")));
            continue;
        }
        EXPECT_EQ(raw(c.file), QByteArray("\xEF\xBB\xBFSELECT 1\r\nFROM T\r\n"));
        EXPECT_EQ(raw(QStringLiteral("SQLLOG.IDX")),
                  "\xEF\xBB\xBF" + c.after.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }
}

// This copy's changes since it last read or wrote the index (base to ours)
// merged into what another copy left in the file (theirs).
TEST(SQLLogMerge, Cases)
{
    struct Case
    {
        const char *what;
        QStringList base, ours, theirs, merged;
        bool favourites = false;
        QSet<QString> renumbered = {};
    };
    const Case cases[] = {
        {"another copy added",
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}},
        {"deleted here, added there",
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG1.SQL"}},
        {"trimmed there",
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL"}},
        {"moved here, added there",
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG1.SQL", "SQLLOG2.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG1.SQL", "SQLLOG2.SQL"}},
        {"moved there",
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG1.SQL", "SQLLOG2.SQL"},
         {"SQLLOG1.SQL", "SQLLOG2.SQL"}},
        {"added on both sides", {}, {"SQLLOG1.SQL"}, {"SQLLOG2.SQL"}, {"SQLLOG2.SQL", "SQLLOG1.SQL"}},
        {"the same entry in another case", {"sqllog1.sql"}, {"sqllog1.sql"}, {"SQLLOG1.SQL"}, {"SQLLOG1.SQL"}},
        {"renamed on both sides, each its own",
         {"SQLLOGF1.SQL a", "SQLLOGF2.SQL b"},
         {"SQLLOGF1.SQL x", "SQLLOGF2.SQL b"},
         {"SQLLOGF1.SQL a", "SQLLOGF2.SQL y"},
         {"SQLLOGF1.SQL x", "SQLLOGF2.SQL y"},
         true},
        // Another copy deleted F3 and registered a new favourite under its
        // number: the new one is kept, whatever this copy did to the old.
        {"deleted here, its number reused there",
         {"SQLLOGF3.SQL c2b", "SQLLOGF1.SQL c2"},
         {"SQLLOGF1.SQL c2"},
         {"SQLLOGF3.SQL お気に入りSQL", "SQLLOGF1.SQL c2"},
         {"SQLLOGF3.SQL お気に入りSQL", "SQLLOGF1.SQL c2"},
         true,
         {"SQLLOGF3.SQL"}},
        {"renamed and moved here, its number reused there",
         {"SQLLOGF3.SQL c2b", "SQLLOGF1.SQL c2"},
         {"SQLLOGF1.SQL c2", "SQLLOGF3.SQL mine"},
         {"SQLLOGF3.SQL お気に入りSQL", "SQLLOGF1.SQL c2"},
         {"SQLLOGF3.SQL お気に入りSQL", "SQLLOGF1.SQL c2"},
         true,
         {"SQLLOGF3.SQL"}},
        {"trimmed there and its number taken by the newest run",
         {"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"},
         {"SQLLOG3.SQL", "SQLLOG2.SQL"},
         {"SQLLOG1.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL"},
         {"SQLLOG1.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL"},
         false,
         {"SQLLOG1.SQL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MergeSQLLogIndex(c.base, c.ours, c.theirs, c.favourites, c.renumbered), c.merged);
    }
}

// Another copy recorded since this copy read the index: its newest entry is
// kept, trimming takes this copy's oldest, and no file it lists is written
// over.
TEST_F(SQLLog, AnotherCopysNewestIsNeverTrimmedNorWrittenOver)
{
    zkOption.SQLBuf = 3;
    AddSQLLog(QStringLiteral("mine 1"));
    AddSQLLog(QStringLiteral("mine 2"));
    ASSERT_EQ(SQLLogList, (QStringList{"SQLLOG2.SQL", "SQLLOG1.SQL"}));
    // The other copy, as it writes: its entry, then the index.
    writeRaw(QStringLiteral("SQLLOG3.SQL"), "\xEF\xBB\xBFtheirs\r\n");
    writeRaw(QStringLiteral("SQLLOG.IDX"), "\xEF\xBB\xBFSQLLOG3.SQL\r\nSQLLOG2.SQL\r\nSQLLOG1.SQL\r\n");
    AddSQLLog(QStringLiteral("mine 3"));
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG1.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL"}));
    EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOG3.SQL")), QStringLiteral("theirs\r\n"));
    EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOG1.SQL")), QStringLiteral("mine 3\r\n"));
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG1.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL"}));
}

// This copy deletes an entry (as the dialog does, in the list) while another
// copy deletes it too and gives its number to a new entry: the next write
// here keeps the other copy's entry, for the favourites and for the history
// whose numbers wrap once trimmed.
TEST_F(SQLLog, AnEntryUnderANumberReusedElsewhereIsKept)
{
    zkOption.SQLBuf = 3;
    for (const char *text : {"first", "second", "third"})
        AddSQLLog(QString::fromLatin1(text));
    RegistSQLLogFavorites({QStringLiteral("SQLLOG1.SQL")});
    RegistSQLLogFavorites({QStringLiteral("SQLLOG2.SQL")});
    ASSERT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
    ASSERT_EQ(SQLLogFList, (QStringList{"SQLLOGF2.SQL お気に入りSQL", "SQLLOGF1.SQL お気に入りSQL"}));
    // The other copy, as it writes: the entry's file, then the index.
    const auto other = [](const QString &file, const QString &text, const QString &index, const QStringList &entries) {
        WriteOwnTextFile(zkOption.TempDir + file, text + QStringLiteral("\r\n"));
        WriteOwnTextFile(zkOption.TempDir + index, entries.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    };
    struct Case
    {
        const char *what;
        QStringList &list;
        QString deleted, text, index;
        QStringList theirs;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"favourites",
         SQLLogFList,
         "SQLLOGF1.SQL お気に入りSQL",
         "other copy's favourite",
         "SQLLOGF.IDX",
         {"SQLLOGF1.SQL お気に入りSQL", "SQLLOGF2.SQL お気に入りSQL"},
         [] { WriteSQLLogFIndex(); }},
        {"history",
         SQLLogList,
         "SQLLOG1.SQL",
         "other copy's run",
         "SQLLOG.IDX",
         {"SQLLOG1.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL"},
         [] { WriteSQLLogIndex(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.list.removeOne(c.deleted);
        const QString file = c.deleted.left(c.deleted.indexOf(QLatin1String(".SQL")) + 4);
        other(file, c.text, c.index, c.theirs);
        c.write();
        EXPECT_EQ(c.list, c.theirs);
        EXPECT_EQ(ReadSQLLogFile(file), c.text + QStringLiteral("\r\n"));
        const QStringList written = c.list;
        LoadSQLLogLists();
        EXPECT_EQ(c.list, written);
    }
}

// An entry is read only while its file is the one the list knows: another
// copy's new entry under its number is never taken for it, neither to load
// nor to register; once the lists take in the index, the new entry reads.
TEST_F(SQLLog, AListedEntryIsReadOnlyWhileItsFileIsTheOneTheListKnows)
{
    zkOption.SQLBuf = 2;
    AddSQLLog(QStringLiteral("first"));
    AddSQLLog(QStringLiteral("second"));
    RegistSQLLogFavorites({QStringLiteral("SQLLOG1.SQL")});
    const QString history = QStringLiteral("SQLLOG1.SQL");
    const QString favourite = QStringLiteral("SQLLOGF1.SQL お気に入りSQL");
    EXPECT_EQ(ReadListedSQLLogFile(history, false), QStringLiteral("first\r\n"));
    EXPECT_EQ(ReadListedSQLLogFile(favourite, true), QStringLiteral("first\r\n"));

    // The other copy trims "first" and records its run under that number,
    // and deletes the favourite and registers another in its place.
    WriteOwnTextFile(zkOption.TempDir + history, QStringLiteral("theirs\r\n"));
    WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOG.IDX"), QStringLiteral("SQLLOG1.SQL\r\nSQLLOG2.SQL\r\n"));
    WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOGF1.SQL"), QStringLiteral("their favourite\r\n"));
    EXPECT_EQ(ReadListedSQLLogFile(history, false), std::nullopt);
    EXPECT_EQ(ReadListedSQLLogFile(favourite, true), std::nullopt);
    try {
        RegistSQLLogFavorites({history});
        ADD_FAILURE() << "registered";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("SQL履歴は他の画面で変更されています。\nお気に入りSQLには登録していません。"));
    }
    EXPECT_EQ(SQLLogFList, QStringList{favourite});

    // A load is told and takes in the index; the entry then reads as the
    // other copy's, which is what the list now shows under that number.
    std::optional<QString> loaded;
    EXPECT_EQ(MessagesDuring([&] { loaded = LoadListedSQLLogFile(history, false); }),
              QStringList{
                  "SQL履歴は他の画面で変更されています。\n選択したSQLは読み込んでいません。もう一度選択して下さい。"});
    EXPECT_EQ(loaded, std::nullopt);
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG1.SQL", "SQLLOG2.SQL"}));
    EXPECT_EQ(ReadListedSQLLogFile(history, false), QStringLiteral("theirs\r\n"));
    EXPECT_EQ(ReadListedSQLLogFile(favourite, true), QStringLiteral("their favourite\r\n"));

    // A file that is gone is no other entry's: the read says it is missing.
    QFile::remove(zkOption.TempDir + history);
    EXPECT_THROW(ReadListedSQLLogFile(history, false), Exception);
}

TEST_F(SQLLog, ReusedNumberOverwritesTheOldFile)
{
    zkOption.SQLBuf = 1;
    SQLLogList = {QStringLiteral("SQLLOG1.SQL")};
    writeRaw(QStringLiteral("SQLLOG1.SQL"), "old text that is longer\r\n");
    AddSQLLog(QStringLiteral("new"));
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});
    EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOG1.SQL")), QStringLiteral("new\r\n"));
}

// Password literals are masked; names, other literals and the rest stay.
TEST(MaskPasswords, Cases)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"CREATE LOGIN a WITH PASSWORD = N'p''w', DEFAULT_DATABASE = master",
         "CREATE LOGIN a WITH PASSWORD = N'****', DEFAULT_DATABASE = master"},
        {"alter login a with password='x' old_password = 'y' unlock",
         "alter login a with password=N'****' old_password = N'****' unlock"},
        {"ALTER LOGIN a WITH PASSWORD = N'' UNLOCK", "ALTER LOGIN a WITH PASSWORD = N'****' UNLOCK"},
        {"EXEC sp_addlogin N'a,b', N'秘密', N'master', N'us_english'",
         "EXEC sp_addlogin N'a,b', N'****', N'master', N'us_english'"},
        {"exec sp_addlogin [x]]y], 'pw'", "exec sp_addlogin [x]]y], N'****'"},
        {"EXEC sp_password NULL, N'new', app1", "EXEC sp_password NULL, N'****', app1"},
        {"EXEC sp_password 'old', 'new', app1", "EXEC sp_password N'****', N'****', app1"},
        {"EXEC sp_addlogin @loginame = 'a', @passwd = 'pw'", "EXEC sp_addlogin @loginame = 'a', @passwd = N'****'"},
        {"CREATE CREDENTIAL c WITH IDENTITY = 'u', SECRET = 's'",
         "CREATE CREDENTIAL c WITH IDENTITY = 'u', SECRET = N'****'"},
        {"select 'PASSWORD' from t where n = 'x'", "select 'PASSWORD' from t where n = 'x'"},
        {"PASSWORD = 0x0200AB HASHED", "PASSWORD = 0x0200AB HASHED"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskPasswords(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(SQLLog, RecordsTheTextWithPasswordsMasked)
{
    zkOption.SQLBuf = 5;
    AddSQLLog(QStringLiteral("CREATE LOGIN a WITH PASSWORD = N'himitsu'\ngo"));
    EXPECT_EQ(ReadSQLLogFile(SQLLogList.value(0)), QStringLiteral("CREATE LOGIN a WITH PASSWORD = N'****'\r\ngo\r\n"));
}

// Whatever the Encoding option, the files are UTF-8 with its mark and CR LF
// after every line, so characters SHIFT-JIS cannot hold come back as typed,
// also after the option changed.
TEST_F(SQLLog, FilesAreUtf8WithItsMarkWhateverTheOption)
{
    const QString text = QStringLiteral("SELECT N'絵😀𠮷' AS e\nFROM 表");
    for (int encoding : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(encoding);
        zkOption.Encoding = encoding;
        zkOption.SQLBuf = 5;
        SQLLogList.clear();
        SQLLogFList = {QStringLiteral("SQLLOGF1.SQL 月次😀")};
        AddSQLLog(text);
        WriteSQLLogFIndex();
        EXPECT_EQ(raw(QStringLiteral("SQLLOG.IDX")), QByteArray("\xEF\xBB\xBFSQLLOG1.SQL\r\n"));
        EXPECT_EQ(raw(QStringLiteral("SQLLOG1.SQL")),
                  QByteArray("\xEF\xBB\xBF") + text.toUtf8().replace("\n", "\r\n") + QByteArray("\r\n"));
        for (int reading : {0, 2, 3}) {
            zkOption.Encoding = reading;
            SQLLogList.clear();
            SQLLogFList.clear();
            LoadSQLLogLists();
            EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});
            EXPECT_EQ(SQLLogFList, QStringList{"SQLLOGF1.SQL 月次😀"});
            EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOG1.SQL")),
                      QStringLiteral("SELECT N'絵😀𠮷' AS e\r\nFROM 表\r\n"));
        }
    }
}

// A file from before, without the mark, is read in the option's encoding;
// one that is not valid there is refused, not read with replaced
// characters. An index refused at start-up stays on disk.
TEST_F(SQLLog, AnOlderFileIsReadInTheOptionsEncodingOrRefused)
{
    const QByteArray sjis("SELECT N'\x8A\x47' AS e\r\n"); // 絵 in SHIFT-JIS
    writeRaw(QStringLiteral("SQLLOG1.SQL"), sjis);
    writeRaw(QStringLiteral("SQLLOG.IDX"), "SQLLOG1.SQL\r\n");
    writeRaw(QStringLiteral("SQLLOGF.IDX"), "SQLLOGF1.SQL \x8C\x8E\x8E\x9F\r\n"); // 月次
    zkOption.Encoding = 0;
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});
    EXPECT_EQ(SQLLogFList, QStringList{"SQLLOGF1.SQL 月次"});
    EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOG1.SQL")), QStringLiteral("SELECT N'絵' AS e\r\n"));

    zkOption.Encoding = 2;
    try {
        ReadSQLLogFile(QStringLiteral("SQLLOG1.SQL"));
        ADD_FAILURE() << "an invalid file was read";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("UTF-8 として読めない文字"))) << e.what();
    }
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"}); // ASCII reads in every encoding
    EXPECT_TRUE(SQLLogFList.isEmpty());
    WriteSQLLogIndexes();
    EXPECT_EQ(raw(QStringLiteral("SQLLOGF.IDX")), QByteArray("SQLLOGF1.SQL \x8C\x8E\x8E\x9F\r\n"));
    EXPECT_EQ(raw(QStringLiteral("SQLLOG.IDX")), QByteArray("\xEF\xBB\xBFSQLLOG1.SQL\r\n"));
    // registering a favourite from a history file that cannot be read
    // writes nothing
    EXPECT_THROW(RegistSQLLogFavorites({QStringLiteral("SQLLOG1.SQL")}), Exception);
    EXPECT_TRUE(SQLLogFList.isEmpty());
    EXPECT_EQ(raw(QStringLiteral("SQLLOGF.IDX")), QByteArray("SQLLOGF1.SQL \x8C\x8E\x8E\x9F\r\n"));
}

// An index from before that the option's encoding cannot read holds the
// user's entries and names their files: nothing is written over it or them
// while the program runs. A run is not recorded, a registration registers
// none and says so, the dialog's changes are not written, and the user is
// told once per index; every file stays byte for byte. An index that reads
// is updated as before.
TEST_F(SQLLog, AnIndexThatCannotBeReadIsNeverWrittenOver)
{
    zkOption.SQLBuf = 10;
    const QByteArray history("SQLLOG1.SQL\r\n\x82\xA0\r\n"); // a line "あ" in SHIFT-JIS
    const QByteArray favourites("SQLLOGF1.SQL \x82\xA8\x8B\x43\x82\xC9\x93\xFC\x82\xE8SQL\r\n"); // お気に入りSQL
    const QByteArray text("select 1\r\n");
    writeRaw(QStringLiteral("SQLLOG.IDX"), history);
    writeRaw(QStringLiteral("SQLLOG1.SQL"), text);
    writeRaw(QStringLiteral("SQLLOGF.IDX"), favourites);
    writeRaw(QStringLiteral("SQLLOGF1.SQL"), text);
    LoadSQLLogLists();
    EXPECT_TRUE(SQLLogList.isEmpty());
    EXPECT_TRUE(SQLLogFList.isEmpty());

    QString refusal;
    const QStringList shown = MessagesDuring([&] {
        AddSQLLog(QStringLiteral("select 2"));
        AddSQLLog(QStringLiteral("select 3"));
        WriteSQLLogIndex();
        WriteSQLLogIndexes();
        SQLLogFList = {QStringLiteral("SQLLOGF1.SQL renamed")};
        WriteSQLLogFIndex();
        WriteSQLLogFIndex();
        try {
            RegistSQLLogFavorites({QStringLiteral("SQLLOG1.SQL")});
            ADD_FAILURE() << "registered";
        } catch (const Exception &e) {
            refusal = e.message();
        }
    });
    const QString kept = QStringLiteral("\" は UTF-8 として読めない文字を含んでいます。\n"
                                        "このファイルは書き換えずにそのまま残しました。");
    EXPECT_EQ(shown, (QStringList{"ファイル \"" + zkOption.TempDir + "SQLLOG.IDX" + kept,
                                  "ファイル \"" + zkOption.TempDir + "SQLLOGF.IDX" + kept}));
    EXPECT_EQ(refusal,
              "ファイル \"" + zkOption.TempDir + "SQLLOGF.IDX" + kept + "\nお気に入りSQLには登録しませんでした。");
    EXPECT_TRUE(SQLLogList.isEmpty());
    EXPECT_EQ(raw(QStringLiteral("SQLLOG.IDX")), history);
    EXPECT_EQ(raw(QStringLiteral("SQLLOG1.SQL")), text);
    EXPECT_FALSE(QFile::exists(zkOption.TempDir + QStringLiteral("SQLLOG2.SQL")));
    EXPECT_EQ(raw(QStringLiteral("SQLLOGF.IDX")), favourites);
    EXPECT_EQ(raw(QStringLiteral("SQLLOGF1.SQL")), text);

    // Read in their own encoding, both are updated.
    zkOption.Encoding = 0;
    LoadSQLLogLists();
    EXPECT_TRUE(MessagesDuring([] {
                    AddSQLLog(QStringLiteral("select 2"));
                    RegistSQLLogFavorites({QStringLiteral("SQLLOG2.SQL")});
                }).isEmpty());
    EXPECT_EQ(raw(QStringLiteral("SQLLOG.IDX")),
              "\xEF\xBB\xBFSQLLOG2.SQL\r\nSQLLOG1.SQL\r\n" + QStringLiteral("あ").toUtf8() + "\r\n");
    EXPECT_EQ(raw(QStringLiteral("SQLLOGF.IDX")),
              QStringLiteral("\uFEFFSQLLOGF2.SQL お気に入りSQL\r\nSQLLOGF1.SQL お気に入りSQL\r\n").toUtf8());
    EXPECT_EQ(raw(QStringLiteral("SQLLOGF1.SQL")), text);
}

TEST_F(SQLLog, FavouriteEntriesSplitIntoFileAndName)
{
    struct Case
    {
        QString entry, file, name;
    };
    const Case cases[] = {
        {"SQLLOGF1.SQL お気に入りSQL", "SQLLOGF1.SQL", "お気に入りSQL"},
        {"SQLLOGF12.SQL 月次 集計 ", "SQLLOGF12.SQL", "月次 集計"},
        {"SQLLOGF3.SQL \t  \r", "SQLLOGF3.SQL", ""},
        {"SQLLOGF4.SQL", "SQLLOGF4.SQL", ""},
        {"SQLLOGF5.sql name", "", "SQLLOGF5.sql name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(SQLLogFFileName(c.entry), c.file);
        EXPECT_EQ(SQLLogFName(c.entry), c.name);
    }
    EXPECT_EQ(ReadSQLLogFile(QString()), QString());
    // An entry whose file is gone would load as an empty text.
    try {
        ReadSQLLogFile(QStringLiteral("SQLLOG99.SQL"));
        ADD_FAILURE() << "a missing entry file was read";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル \"%1SQLLOG99.SQL\" が見つかりません。").arg(zkOption.TempDir));
    }
}

// A run whose entry file or index the disk refuses is not in the list: the
// list, and the index on disk, stay as they were, so no entry names a file
// that was never written.
TEST_F(SQLLog, ARefusedWriteLeavesNoEntry)
{
    zkOption.SQLBuf = 2;
    AddSQLLog(QStringLiteral("select 1"));
    AddSQLLog(QStringLiteral("select 2"));
    ASSERT_EQ(SQLLogList, (QStringList{"SQLLOG2.SQL", "SQLLOG1.SQL"}));
    const QByteArray index = raw(QStringLiteral("SQLLOG.IDX"));
    for (const char *blocked : {"SQLLOG1.SQL", "SQLLOG.IDX"}) {
        SCOPED_TRACE(blocked);
        // A folder where the file would go: no user can write it.
        const QString path = zkOption.TempDir + QLatin1String(blocked);
        const QString aside = path + QStringLiteral(".aside");
        ASSERT_TRUE(QFile::rename(path, aside));
        ASSERT_TRUE(QDir().mkdir(path));
        EXPECT_THROW(AddSQLLog(QStringLiteral("select 3")), Exception);
        EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG2.SQL", "SQLLOG1.SQL"}));
        ASSERT_TRUE(QDir().rmdir(path));
        ASSERT_TRUE(QFile::rename(aside, path));
        EXPECT_EQ(raw(QStringLiteral("SQLLOG.IDX")), index);
        EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOG2.SQL")), QStringLiteral("select 2\r\n"));
    }
}

TEST_F(SQLLog, RegisteringGivesTheUpperEntryTheHigherNumber)
{
    zkOption.SQLBuf = 10;
    AddSQLLog(QStringLiteral("older"));
    AddSQLLog(QStringLiteral("newer"));
    ASSERT_EQ(SQLLogList, (QStringList{"SQLLOG2.SQL", "SQLLOG1.SQL"}));
    SQLLogFList = {QStringLiteral("SQLLOGF1.SQL 既存 SQLLOGF3.SQL")};
    RegistSQLLogFavorites(SQLLogList);
    // 2 and then 4: "SQLLOGF3.SQL" occurs inside the existing display name
    EXPECT_EQ(SQLLogFList, (QStringList{"SQLLOGF4.SQL お気に入りSQL", "SQLLOGF2.SQL お気に入りSQL",
                                        "SQLLOGF1.SQL 既存 SQLLOGF3.SQL"}));
    EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOGF4.SQL")), QStringLiteral("newer\r\n"));
    EXPECT_EQ(ReadSQLLogFile(QStringLiteral("SQLLOGF2.SQL")), QStringLiteral("older\r\n"));
    const QStringList saved[] = {SQLLogList, SQLLogFList};
    SQLLogFList.clear();
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogFList, saved[1]);
    // what the dialog changed reaches the files with the next SQL window
    SQLLogList.swapItemsAt(0, 1);
    SQLLogFList.removeLast();
    WriteSQLLogIndexes();
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG1.SQL", "SQLLOG2.SQL"}));
    EXPECT_EQ(SQLLogFList, saved[1].mid(0, 2));
}

TEST_F(SQLLog, LoadingReadsEachIndexOnItsOwnAndFollowsTheMark)
{
    // UTF-8 with its mark still reads after the option moved to SHIFT-JIS
    writeRaw(QStringLiteral("SQLLOGF.IDX"), "\xEF\xBB\xBFSQLLOGF1.SQL 日本語\r\n");
    writeRaw(QStringLiteral("SQLLOGF1.SQL"), "\xEF\xBB\xBF"
                                             "SELECT '表'\r\n");
    zkOption.Encoding = 0;
    SQLLogList = {QStringLiteral("stale")};
    LoadSQLLogLists();
    EXPECT_TRUE(SQLLogList.isEmpty());
    EXPECT_EQ(SQLLogFList, QStringList{"SQLLOGF1.SQL 日本語"});
    EXPECT_EQ(SQLLogOneLine(ReadSQLLogFile(QStringLiteral("SQLLOGF1.SQL"))), QStringLiteral("SELECT '表'"));

    writeRaw(QStringLiteral("SQLLOG.IDX"), "SQLLOG1.SQL\r\n");
    QFile::remove(zkOption.TempDir + QStringLiteral("SQLLOGF.IDX"));
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});
    EXPECT_TRUE(SQLLogFList.isEmpty());
}

} // namespace
