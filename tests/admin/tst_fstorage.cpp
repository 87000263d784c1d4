// The storage window on the scripted backend: the size formatter, the list
// pages read by column tag, the commands' statements on versions 8 and 15,
// the delete with its files and the column settings.
#include "admin/fstorage.h"

#include "admin/fdb.h"

#include "connection/listcommands.h"
#include "core/zkreg.h"
#include "core/zksub.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTabWidget>

// Sizes are counted in pages of 8192 bytes: 12800 pages are 104,857,600 bytes, or 100.0 in MB and
// 102,400.0 in KB. The texts are padded on the left to nine characters, so that the numbers line
// up in the list.
TEST(StorageSizeTest, UnitsAndLimits)
{
    const struct
    {
        // A double, because 671088640 pages times 8192 is far beyond a 32-bit integer.
        double pages;
        const char *unit;
        const char *text;
    } cases[] = {
        {12800, "MB", "    100.0"},     {1, "B", "    8,192"},      {268435456, "GB", "  2,048.0"},
        {671088640, "GB", "  5,120.0"}, {12800, "KB", "102,400.0"}, {3, "KB", "     24.0"},
        {0, "TB", "      0.0"},
    };
    for (const auto &c : cases) {
        const auto unit = std::find_if(StorageUnits().begin(), StorageUnits().end(),
                                       [&](const TStorageUnit &u) { return u.Name == QLatin1String(c.unit); });
        // Must come before the next line, which reads through the iterator.
        ASSERT_NE(unit, StorageUnits().end());
        EXPECT_EQ(FormatStorageNumber(c.pages * 8192 / unit->Divisor, unit->Decimals), c.text)
            << c.pages << " " << c.unit;
    }

    using L = QList<QPair<qint64, qint64>>;
    // Each pair is a file's maximum and its size, in pages. A maximum of -1 means unlimited and
    // wins over any sum. A maximum of 0 means no growth, so the size stands in: 100 + 40 = 140.
    EXPECT_EQ(FileGroupMaxPages(L{{100, 10}, {-1, 5}}), -1) << "one unlimited file makes the group unlimited";
    EXPECT_EQ(FileGroupMaxPages(L{{100, 10}, {200, 20}}), 300) << "the sum over the files, not the first";
    EXPECT_EQ(FileGroupMaxPages(L{{100, 10}, {0, 40}}), 140) << "a file that does not grow counts its size";
    // A filegroup without files has a maximum of zero, not an unlimited one.
    EXPECT_EQ(FileGroupMaxPages(L{}), 0);

    // The fraction's text is what Qt's 'g' with 15 digits writes, exponents included.
    for (const double f : {0.0, 1.0, 0.5, 1.0 / 3, 0.1, 2.0 / 3, 1e-5, 9.5367431640625e-07, 0.999999999999999,
                           123456789012345.0, 1234567890123456.0})
        EXPECT_EQ(FormatUsageFraction(f), QString::number(f, 'g', 15)) << f;
}

namespace {

// Drives the window through its list and its actions. A test opens it for a server version,
// selects rows by name, triggers an action by name and compares the statements sent with the
// messages shown.
class StorageWindowTest : public ListCommandTest
{
protected:
    void SetUp() override
    {
        // The base comes first, so that the two options set below hold. They are global, and one
        // test changes DelErr.
        ListCommandTest::SetUp();
        zkOption.Progress = false;
        zkOption.DelErr = false;
    }
    TfrmStorage *open(int version, const QString &database = QStringLiteral("SalesDB"))
    {
        // Answers the version query with, say, 8.0.1000.0 or 15.0.1000.0. It has to be loaded
        // before the logon, so that the connection learns the version the test asked for.
        const QString text = QStringLiteral("rule regex: (?i)^\\s*select serverproperty\\(N?'productversion'\\)\\s*$\n"
                                            "  result: v sql_variant\n  row: '%1.0.1000.0'\n")
                                 .arg(version);
        QString error;
        EXPECT_TRUE(script->LoadText(text, QStringLiteral("profile"), &error)) << error.toStdString();
        EXPECT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/admin/storage.rules", &error)) << error.toStdString();
        form = logon();
        // Drops the statements of the logon; what is logged from here on comes from opening the
        // window.
        script->ClearLog();
        TfrmStorage *w = TfrmStorage::ShowWindow(form, database);
        processEvents();
        return w;
    }
    // The first statement holding the text, or -1. A list that was not read again gives -1 and so
    // fails the order checks that expect it after the command.
    static int indexOf(const QStringList &sent, const char *text)
    {
        for (int i = 0; i < sent.size(); ++i)
            if (sent.at(i).contains(QLatin1String(text)))
                return i;
        return -1;
    }
    // One string per row, the columns joined in the order shown. A hidden column is missing from
    // it, as the test of the column settings relies on.
    static QStringList rows(const TfrmStorage *w)
    {
        QStringList out;
        for (int i = 0; i < w->lstObject->ItemCount(); ++i) {
            const TzkListItem &item = w->lstObject->Item(i);
            out << (QStringList{item.Caption} + item.SubItems).join(QLatin1Char('|'));
        }
        return out;
    }
    // Finds rows by the name's tag rather than by caption, so it works whichever columns are
    // shown. A name not in the list is passed over without a word, so a test that depends on the
    // count has to check it.
    static void select(TfrmStorage *w, const QStringList &names)
    {
        w->lstObject->ClearSelection();
        for (int i = 0; i < w->lstObject->ItemCount(); ++i)
            if (names.contains(w->Cell(i, TfrmStorage::kTagName)))
                w->lstObject->SetSelected(i, true);
    }
    // The log is cleared first, so that changes() and sentByTheWindow() afterwards tell of this
    // action alone.
    void trigger(TfrmStorage *w, const char *action)
    {
        script->ClearLog();
        // As the idle update would have done after the selection.
        w->actObject->UpdateActions();
        w->actObject->Find(QLatin1String(action))->trigger();
        processEvents();
    }
    // Leaves out the transaction statements and the IF @@ checks around a command, so that tests
    // name only the statements that matter.
    QStringList changes() const
    {
        QStringList out = ListCommandTest::changes();
        out.removeIf([](const QString &s) {
            return s.contains(QLatin1String("TRAN"), Qt::CaseInsensitive) || s.startsWith(QLatin1String("IF @@"));
        });
        return out;
    }
};

TEST_F(StorageWindowTest, ListsFileGroupsAndFilesInTheChosenUnitEachReadAfterItsUse)
{
    TfrmStorage *w = open(15);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->windowTitle().startsWith("ファイルグループ情報 - zkdemo @ srv1.SalesDB"));
    // PRIMARY uses 50 of 200 MB: the fraction is 0.25 and 150 are free. The two starred columns
    // are default and read-only. The filegroup a]b has no files and shows a fraction of 0, not the
    // result of a division by zero.
    EXPECT_EQ(rows(w), (QStringList{
                           "PRIMARY|    200.0|UNLIMITED|     50.0|0.25|    150.0|*||2",
                           "FG 1|    100.0|    150.0|    100.0|1|      0.0||*|2",
                           "a]b|      0.0|      0.0|      0.0|0|      0.0|||0",
                       }));
    // Every read of the list runs in the chosen database: its use first.
    const QStringList sent = sentByTheWindow();
    // The use may lead the same batch or be the batch just before it; the next check takes either.
    const int list = indexOf(sent, "from sysfilegroups a");
    ASSERT_GE(list, 0);
    EXPECT_TRUE(sent.at(list).startsWith("use [SalesDB]\r\n") || sent.at(list - 1).trimmed() == "use [SalesDB]")
        << sent.at(list).toStdString();

    w->cmbSize->setCurrentText("GB");
    processEvents();
    // 200 MB are 0.195 GB, shown as 0.2, and 50 MB round to 0.0. The fraction stays 0.25, so it is
    // not worked out from the rounded texts.
    EXPECT_EQ(rows(w).first(), "PRIMARY|      0.2|UNLIMITED|      0.0|0.25|      0.1|*||2");

    // Without this the reads of the filegroup page would be searched too.
    script->ClearLog();
    w->SetPage(TfrmStorage::kFilePage);
    processEvents();
    EXPECT_EQ(w->ExcelListName(), "FILE_LIST");
    // The log file has no filegroup, so that column is empty. Its maximum shows as 2,048.0 GB, a
    // number rather than UNLIMITED.
    EXPECT_EQ(rows(w),
              (QStringList{
                  "SalesDB|D:\\Data\\SalesDB.mdf|データ|PRIMARY|      0.1|UNLIMITED|      0.0|0.5|      0.0|ONLINE",
                  "SalesDB_log|D:\\Data\\SalesDB_log.ldf|ログ||      0.0|  2,048.0|      0.0|1|      0.0|ONLINE",
              }));
    const QStringList files = sentByTheWindow();
    const int read = indexOf(files, "db_id(@P1)");
    // At least 1, because the line below looks at the statement before it.
    ASSERT_GE(read, 1);
    EXPECT_EQ(files.at(read - 1).trimmed(), "use [SalesDB]") << "the use goes as its own batch before the read";
}

TEST_F(StorageWindowTest, CommandsSendTheirStatementsOnVersion8And15)
{
    // The versions differ in the spelling of the read-only words and in whether single files can
    // be taken online or offline.
    for (int version : {8, 15}) {
        SCOPED_TRACE(version);
        TfrmStorage *w = open(version);
        ASSERT_TRUE(w);

        select(w, {"FG 1"});
        w->actObject->UpdateActions();
        // FG 1 is read-only, so the action offers the way back; for a]b below it offers the
        // opposite. The caption follows the selected row.
        EXPECT_EQ(w->actReadOnly->text(), "読取/書込可能に設定");
        answers({{"OK", {}}});
        trigger(w, "actDefault");
        // SalesDB is written bare, while FG 1 needs brackets for its blank. The use line brackets
        // its name in either case.
        EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\nalter database SalesDB modify filegroup [FG 1] default"}));

        select(w, {"FG 1"});
        trigger(w, "actReadOnly");
        EXPECT_EQ(changes(),
                  (QStringList{QStringLiteral("use [SalesDB]\r\nalter database SalesDB modify filegroup [FG 1]")
                               + (version >= 9 ? " read_write" : " readwrite")}));
        select(w, {"a]b"});
        w->actObject->UpdateActions();
        EXPECT_EQ(w->actReadOnly->text(), "読取専用に設定");
        trigger(w, "actReadOnly");
        EXPECT_EQ(changes(),
                  (QStringList{QStringLiteral("use [SalesDB]\r\nalter database SalesDB modify filegroup [a]]b]")
                               + (version >= 9 ? " read_only" : " readonly")}));

        w->SetPage(TfrmStorage::kFilePage);
        processEvents();
        select(w, {"SalesDB"});
        w->actObject->UpdateActions();
        // On version 8 both actions stay disabled, and the block below is skipped.
        EXPECT_EQ(w->actOnline->isEnabled(), version >= 9);
        EXPECT_EQ(w->actOffline->isEnabled(), version >= 9);
        if (version >= 9) {
            trigger(w, "actOnline");
            // Runs from master, since a database cannot be restored by a session that is using it.
            EXPECT_EQ(changes(), (QStringList{"use [master]\r\nrestore database SalesDB file = N'SalesDB', filegroup = "
                                              "N'PRIMARY' with recovery"}));
            select(w, {"SalesDB_log"});
            trigger(w, "actOnline");
            EXPECT_EQ(changes(), (QStringList{"use [master]\r\nrestore database SalesDB file = N'SalesDB_log', "
                                              "filegroup = N'' with recovery"}))
                << "a log file has no filegroup; the server says so";
            // Off-line asks first, naming the files; No (the default) sends nothing.
            select(w, {"SalesDB", "SalesDB_log"});
            // Emptied, so that the count below covers this question alone.
            texts.clear();
            // Set before the trigger, as the question comes up and is answered inside it.
            answers({{"No", {}}});
            trigger(w, "actOffline");
            EXPECT_TRUE(changes().isEmpty());
            ASSERT_EQ(texts.size(), 1);
            EXPECT_EQ(texts[0], "次のファイルをオフラインにしますか？\r\n\r\n　SalesDB\r\n　SalesDB_log\r\n\r\n"
                                "オフラインにしたファイルは復元 (RESTORE) によってしか元に戻せません。"
                                "そのファイルグループのオブジェクトは読み取れなくなります。");
            select(w, {"SalesDB"});
            answers({{"Yes", {}}});
            trigger(w, "actOffline");
            EXPECT_EQ(changes(),
                      (QStringList{"use [master]\r\nalter database SalesDB modify file (name = SalesDB, OFFLINE)"}));
        }
        select(w, {"SalesDB"});
        answers({{"Yes", {}}});
        trigger(w, "actShrink");
        // Runs in SalesDB itself, because shrinkfile looks for the file in the current database.
        // The file goes in as a string literal here, not as a bracketed name.
        EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\ndbcc shrinkfile (N'SalesDB') with no_infomsgs"}));
        // Undoes open() before the next pass. Window and logon form are closed, and the rules are
        // reset to the demo set, or the version answer for 8 would still be loaded when 15 is
        // opened.
        w->close();
        processEvents();
        form->close();
        processEvents();
        script->ClearRules();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/demo.rules", &error));
        texts.clear();
    }
}

// A file taken offline comes back only by a restore: when the second of
// two is refused, the first went and the list, read again, shows it; one
// message names both.
TEST_F(StorageWindowTest, OfflineOfTwoFilesWithTheSecondRefusedTellsBothAndReads)
{
    // DelErr is off here, yet the second refusal does not hide the first file's success: the
    // option is about deletes.
    TfrmStorage *w = open(15);
    ASSERT_TRUE(w);
    w->SetPage(TfrmStorage::kFilePage);
    processEvents();
    // Matches the statement for the log file alone, so the one for SalesDB goes through.
    rules(R"(
rule contains: modify file (name = SalesDB_log, OFFLINE)
  error: 5009, 1, 16, 1, One or more files listed in the statement could not be found or could not be initialized.
)");
    select(w, {"SalesDB", "SalesDB_log"});
    texts.clear();
    // Yes to the question, then OK to the message with the result.
    answers({{"Yes", {}}, {"OK", {}}});
    trigger(w, "actOffline");
    // The refused statement is in the list as well: it was sent, and the server turned it down.
    EXPECT_EQ(changes(), (QStringList{"use [master]\r\nalter database SalesDB modify file (name = SalesDB, OFFLINE)",
                                      "use [master]\r\nalter database SalesDB modify file (name = SalesDB_log, "
                                      "OFFLINE)"}));
    const QStringList sent = sentByTheWindow();
    EXPECT_GT(indexOf(sent, "db_id(@P1)"), indexOf(sent, "SalesDB_log, OFFLINE")) << "the list is read again";
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], "一部のファイルはオフラインになりませんでした。\r\n\r\nオフラインにしたファイル：\r\n　SalesDB"
                        "\r\n\r\nオフラインにできなかったファイル：\r\n　SalesDB_log：One or more files listed in the "
                        "statement could not be found or could not be initialized.");
    // The refusal is told in the window's own message, not shown a second time as an exception.
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

// A delete goes past a refusal only with the option to ignore delete
// errors; either way the list is read again and one message tells what
// went, what was refused with the server's text, what was not tried, and
// the files of a refused filegroup that went before its refusal.
TEST_F(StorageWindowTest, DeleteTellsWhatWentWhatWasRefusedAndWhatWasNotTried)
{
    const char *notEmpty = "The filegroup 'a]b' cannot be removed because it is not empty.";
    // A row sets up a page, the options and a selection, then gives the statements to be sent and
    // the closing message. With errors not ignored, three files with the second refused stop
    // there: one deleted, one refused, one not tried.
    const struct
    {
        const char *name;
        // filePage picks the page, ignoreErrors goes into DelErr, and withFiles ticks the first
        // option of the question, which deletes a filegroup's files too.
        bool filePage, ignoreErrors, withFiles;
        QStringList rows;
        const char *refuse; // a further refusal, or nullptr
        // In the order of sending. Files go before their filegroup, because the server refuses to
        // remove one that is not empty.
        QStringList sent;
        QString told;
    } cases[] = {
        {"filegroups with their files, errors ignored",
         false,
         true,
         true,
         {"FG 1", "a]b"},
         nullptr,
         {"alter database SalesDB remove file f1", "alter database SalesDB remove file [f 2]",
          "alter database SalesDB remove filegroup [FG 1]", "alter database SalesDB remove file f1",
          "alter database SalesDB remove file [f 2]", "alter database SalesDB remove filegroup [a]]b]"},
         QStringLiteral(
             "一部のファイルグループは削除されませんでした。\r\n\r\n2 件中 1 件を削除しました。1 件は削除できませんでした。"
             "\r\n\r\n削除したファイルグループ：\r\n　FG 1"
             "\r\n\r\n削除できなかったファイルグループ：\r\n　a]b：%1\r\n\r\n"
             "ファイルグループ「a]b」から削除したデータファイル：\r\n　f1\r\n　f 2")
             .arg(QString::fromUtf8(notEmpty))},
        {"a filegroup refused first, errors not ignored",
         false,
         false,
         false,
         {"FG 1", "a]b"},
         "rule contains: remove filegroup [FG 1]\n  error: 5042, 1, 16, 1, The filegroup 'FG 1' cannot be removed "
         "because it is not empty.\n",
         {"alter database SalesDB remove filegroup [FG 1]"},
         "ファイルグループは削除されませんでした。\r\n\r\n2 件中 1 件は削除できませんでした。残りの 1 件は削除されていません。"
         "\r\n\r\n削除できなかったファイルグループ：\r\n"
         "　FG 1：The filegroup 'FG 1' cannot be removed because it is not empty.\r\n\r\n"
         "処理しなかったファイルグループ：\r\n　a]b"},
        {"three files, the second refused, errors ignored",
         true,
         true,
         false,
         {"SalesDB_2", "SalesDB_fg1", "SalesDB_log"},
         nullptr,
         {"alter database SalesDB remove file SalesDB_2", "alter database SalesDB remove file SalesDB_fg1",
          "alter database SalesDB remove file SalesDB_log"},
         "一部のファイルは削除されませんでした。\r\n\r\n3 件中 2 件を削除しました。1 件は削除できませんでした。"
         "\r\n\r\n削除したファイル：\r\n　SalesDB_2\r\n　SalesDB_log\r\n\r\n"
         "削除できなかったファイル：\r\n　SalesDB_fg1：The file 'SalesDB_fg1' cannot be removed because it is "
         "not empty."},
        {"three files, the second refused, errors not ignored",
         true,
         false,
         false,
         {"SalesDB_2", "SalesDB_fg1", "SalesDB_log"},
         nullptr,
         {"alter database SalesDB remove file SalesDB_2", "alter database SalesDB remove file SalesDB_fg1"},
         "一部のファイルは削除されませんでした。\r\n\r\n3 件中 1 件を削除しました。1 件は削除できませんでした。"
         "残りの 1 件は削除されていません。\r\n\r\n削除したファイル：\r\n　SalesDB_2\r\n\r\n"
         "削除できなかったファイル：\r\n　SalesDB_fg1：The file 'SalesDB_fg1' cannot be removed because it is "
         "not empty.\r\n\r\n処理しなかったファイル：\r\n　SalesDB_log"},
        {"one filegroup, every row done",
         false,
         false,
         false,
         {"FG 1"},
         nullptr,
         {"alter database SalesDB remove filegroup [FG 1]"},
         "オブジェクトが削除されました。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmStorage *w = open(15);
        ASSERT_TRUE(w);
        if (c.filePage) {
            // Gives the file page four files instead of the usual two and lets the delete of
            // SalesDB_fg1 fail. Loaded later than the rules from open(), it is the one that
            // answers.
            rules(R"(
rule contains: is_name_reserved = 'False'order by type asc
  result: name nvarchar(128), physical_name nvarchar(260), fg nvarchar(128), size int, max_size int, used int, state_desc nvarchar(60), islog int, is_percent_growth bit, file_id int
  row: N'SalesDB', N'D:\Data\SalesDB.mdf', N'PRIMARY', 12800, -1, 6400, N'ONLINE', 0, 0, 1
  row: N'SalesDB_2', N'D:\Data\SalesDB_2.ndf', N'PRIMARY', 8192, 64000, 7000, N'ONLINE', 0, 1, 3
  row: N'SalesDB_fg1', N'D:\Data\SalesDB_fg1.ndf', N'FG 1', 12800, 131072, 3200, N'ONLINE', 0, 0, 4
  row: N'SalesDB_log', N'D:\Data\SalesDB_log.ldf', NULL, 1, 268435456, 1, N'ONLINE', 1, 0, 2
rule contains: remove file SalesDB_fg1
  error: 5042, 1, 16, 1, The file 'SalesDB_fg1' cannot be removed because it is not empty.
)");
            // After the rules, since changing the page reads the list.
            w->SetPage(TfrmStorage::kFilePage);
            processEvents();
        }
        if (c.refuse)
            rules(c.refuse);
        // Set for each case, as all of them share one SetUp().
        zkOption.DelErr = c.ignoreErrors;
        select(w, c.rows);
        texts.clear();
        // The 0 is the index of the option to tick, and an empty list ticks none. The OK closes
        // the message with the result.
        answers({{"Yes", c.withFiles ? QList<int>{0} : QList<int>{}}, {"OK", {}}});
        trigger(w, "actDelete");
        // With files, both filegroups send deletes for f1 and [f 2], as the scripted server lists
        // the same two files for each. The second filegroup is refused after its files are gone,
        // which is why the message names them.
        EXPECT_EQ(changes(), c.sent);
        // The question and one message for the whole delete, however many rows were refused.
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[1], c.told);
        EXPECT_TRUE(ShownExceptions().isEmpty());
        const QStringList sent = sentByTheWindow();
        EXPECT_GT(indexOf(sent, c.filePage ? "db_id(@P1)" : "from sysfilegroups"), indexOf(sent, "remove"))
            << "the list is read again";
        // Each case opens its own window and logon, so both are closed and the rules reset, or the
        // refusals of this case would reach the next.
        w->close();
        processEvents();
        form->close();
        processEvents();
        script->ClearRules();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/demo.rules", &error));
    }
}

// A shrink of two files with the second refused: the first was shrunk, and
// the list read again.
TEST_F(StorageWindowTest, ShrinkOfTwoFilesWithTheSecondRefusedTellsBothAndReads)
{
    TfrmStorage *w = open(15);
    ASSERT_TRUE(w);
    w->SetPage(TfrmStorage::kFilePage);
    processEvents();
    // Refuses the log file's shrink alone. The error text has commas of its own and must arrive
    // whole in the message below.
    rules(R"(
rule contains: dbcc shrinkfile (N'SalesDB_log')
  error: 3023, 1, 16, 1, Backup, file manipulation operations (such as ALTER DATABASE ADD FILE) and encryption changes on a database must be serialized.
)");
    select(w, {"SalesDB", "SalesDB_log"});
    texts.clear();
    answers({{"Yes", {}}, {"OK", {}}});
    trigger(w, "actShrink");
    EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\ndbcc shrinkfile (N'SalesDB') with no_infomsgs",
                                      "use [SalesDB]\r\ndbcc shrinkfile (N'SalesDB_log') with no_infomsgs"}));
    const QStringList sent = sentByTheWindow();
    // Looks for the read after the last shrink, refused or not, so the list shows the new size of
    // the first file.
    EXPECT_GT(indexOf(sent, "db_id(@P1)"), indexOf(sent, "N'SalesDB_log') with")) << "the list is read again";
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], "一部のファイルは縮小されませんでした。\r\n\r\n縮小したファイル：\r\n　SalesDB\r\n\r\n"
                        "縮小できなかったファイル：\r\n　SalesDB_log：Backup, file manipulation operations (such as "
                        "ALTER DATABASE ADD FILE) and encryption changes on a database must be serialized.");
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(StorageWindowTest, PrimaryAndThePrimaryDataFileCannotBeDeleted)
{
    // One protected row is enough to disable the delete, even beside rows that could go: FG 1 with
    // PRIMARY is off, FG 1 with a]b is on.
    const struct
    {
        int page;
        QStringList rows;
        bool enabled;
    } cases[] = {
        {TfrmStorage::kFileGroupPage, {"PRIMARY"}, false},
        {TfrmStorage::kFileGroupPage, {"FG 1", "PRIMARY"}, false},
        {TfrmStorage::kFileGroupPage, {"FG 1", "a]b"}, true},
        {TfrmStorage::kFilePage, {"SalesDB"}, false},
        {TfrmStorage::kFilePage, {"SalesDB_log", "SalesDB"}, false},
        {TfrmStorage::kFilePage, {"SalesDB_log"}, true},
    };
    for (int version : {8, 15}) {
        TfrmStorage *w = open(version);
        ASSERT_TRUE(w);
        for (const auto &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(version).arg(c.rows.join(',')).toStdString());
            w->SetPage(c.page);
            processEvents();
            select(w, c.rows);
            // Version 8 lists the data file alone.
            if (version < 9 && c.rows.contains("SalesDB_log"))
                continue;
            // Makes sure that every name was found. A missing row would otherwise go unnoticed,
            // and the check of the action would speak for a smaller selection.
            ASSERT_EQ(w->lstObject->SelCount(), c.rows.size());
            w->actObject->UpdateActions();
            EXPECT_EQ(w->actDelete->isEnabled(), c.enabled);
            if (c.enabled)
                continue;
            // The Delete key reaches the handler: it asks nothing, sends nothing.
            texts.clear();
            // No answer is prepared, as no question may come up.
            trigger(w, "actDelete");
            EXPECT_TRUE(texts.isEmpty());
            EXPECT_TRUE(changes().isEmpty());
        }
        w->close();
        processEvents();
        form->close();
        processEvents();
        // Clears the version answer as well, so the next pass can load its own.
        script->ClearRules();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/demo.rules", &error));
    }
}

TEST_F(StorageWindowTest, ScriptFilesGoToFoldersPerDatabaseAndKind)
{
    QString error;
    // Adds the rules for the scripts of filegroups to those that open() loads.
    ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/admin/tbs.rules", &error)) << error.toStdString();
    RegisterAdminWindows();
    TfrmStorage *w = open(15);
    ASSERT_TRUE(w);
    // The script options are global. They are put back right after the run and before the checks,
    // so a failing check leaves nothing changed for other tests.
    const auto saved = std::make_tuple(ScriptOption.OneScript, ScriptOption.Dir, ScriptOption.Drop);
    // One file per object instead of one for all, sorted into folders, and without drop
    // statements.
    ScriptOption.OneScript = false;
    ScriptOption.Dir = true;
    ScriptOption.Drop = false;
    QTemporaryDir dir;
    select(w, {"FG 1", "a]b"});
    answers({{"OK", {}}});
    w->RunScript(dir.path() + "/");
    std::tie(ScriptOption.OneScript, ScriptOption.Dir, ScriptOption.Drop) = saved;
    // The path is made of the database, the kind and the object's name. The blank and the ] stay
    // in the file name as they are.
    EXPECT_TRUE(QFile::exists(dir.path() + "/SalesDB/FILEGROUP/FG 1.SQL"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/SalesDB/FILEGROUP/a]b.SQL"));
    EXPECT_EQ(texts, QStringList{"スクリプトが出力されました。"});
}

TEST_F(StorageWindowTest, ColumnSettingsByTagKeepTheCommandsRight)
{
    {
        // Written in a block of its own, so that this key object is gone before the window reads
        // the settings.
        TzkRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\STORAGE", true));
        // The number is the column's tag, counted from 0: 3 is the used size and 7 the read-only
        // mark.
        reg.WriteBool("TBSVisible3", false);
        reg.WriteBool("TBSVisible7", false);
        reg.WriteInteger("TBSSize1", 123);
    }
    TfrmStorage *w = open(15);
    ASSERT_TRUE(w);
    // Nine columns less the two hidden ones.
    EXPECT_EQ(w->lstObject->ColumnCount(), 7);
    EXPECT_EQ(w->lstObject->ColumnWidth(1), 123);
    EXPECT_EQ(rows(w).at(1), "FG 1|    100.0|    150.0|1|      0.0||2");
    select(w, {"FG 1"});
    w->actObject->UpdateActions();
    EXPECT_EQ(w->actReadOnly->text(), "読取/書込可能に設定") << "read from the row, not a column position";

    w->lstObject->SetColumnWidth(2, 77); // the maximum column, tag 2
    // Closing the window is what writes the widths and the visible columns back.
    w->close();
    processEvents();
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\STORAGE", false));
    // Saved under the tag, and the same holds for the hidden columns: used size stays off although
    // it was not in the list.
    EXPECT_EQ(reg.GetInteger("TBSSize2", 0), 77);
    EXPECT_EQ(reg.GetInteger("TBSSize1", 0), 123);
    // The default passed in is the opposite of the value expected, so a missing entry fails too.
    EXPECT_FALSE(reg.GetBool("TBSVisible3", true));
    // The file page was not opened in this test, yet its columns are saved along with the others.
    EXPECT_EQ(reg.GetInteger("FILESize9", 0), 80);
}

TEST_F(StorageWindowTest, AMissingDatabaseIsReportedAndTheCurrentOneProposed)
{
    // Before open(), because the message appears while the window is being shown.
    answers({{"OK", {}}});
    TfrmStorage *w = open(15, "NoSuchDB");
    ASSERT_TRUE(w);
    EXPECT_EQ(texts.value(0), "データベースを指定してください。");
    EXPECT_EQ(w->cmbDatabase->currentText(), "SalesDB");
    // SalesDB is proposed but not read: the list stays empty.
    EXPECT_EQ(w->lstObject->ItemCount(), 0);
}

} // namespace
