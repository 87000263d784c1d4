/*
 * Checks the lock monitor at two levels. The LockStatements tests call the free functions
 * directly, comparing labels, statement texts and history matching with tables and a golden file.
 * The LockWindowTest cases open the real TfrmLock on a scripted backend, work its controls, then
 * compare the rows shown with the statements recorded in the script's log. That log accumulates,
 * so a test that counts statements clears it or notes the count first. The trace and lock options
 * are globals, so the fixture saves them, points the trace path at a temporary folder and puts
 * them back afterwards.
 */
#include "tools/flock.h"

#include "common/startupwindows.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "editors/golden.h"
#include "platform/db/db.h"
#include "tools/fsession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTreeView>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// The path is joined by literal concatenation, so ZK_SOURCE_DIR must be a macro holding a string
// literal. Entries are looked up by name, so the names passed to Matches must stay in step with
// this file.
const char kGoldenFile[] = ZK_SOURCE_DIR "/tests/tools/data/lock_texts.txt";

// --- Labels, versions and statements ---------------------------------------------------

TEST(LockStatements, LabelsOfTheTypeAndRequestCodes)
{
    // One code is fed to both label functions, although the two meanings are unrelated: 5 is
    // "TABLE" as a type and "排他" as a request.
    struct Case
    {
        int code;
        const char *type;
        const char *request;
    };
    // A code without a label comes back as its decimal number: 11 is past the last named type but
    // still names a request, while 22 and -1 fall through on both sides. The low end is irregular:
    // 0 gives "0" as a type but an empty request, and 1 gives an empty type.
    const Case cases[] = {
        {0, "0", ""},
        {1, "", "ｽｷｰﾏ安定度"},
        {2, "DB", "ｽｷｰﾏ修正"},
        {3, "FILE", "共有"},
        {4, "INDEX", "更新"},
        {5, "TABLE", "排他"},
        {6, "PAGE", "共有ｲﾝﾃﾝﾄ"},
        {7, "KEY", "更新ｲﾝﾃﾝﾄ"},
        {8, "EXTENT", "排他ｲﾝﾃﾝﾄ"},
        {9, "RID", "共有更新ｲﾝﾃﾝﾄ"},
        {10, "APPLICATION", "共有排他ｲﾝﾃﾝﾄ"},
        {11, "11", "更新排他ｲﾝﾃﾝﾄ"},
        {12, "12", "BU"},
        {13, "13", "S_S"},
        {18, "18", "I_X"},
        {21, "21", "X_X"},
        {22, "22", "22"},
        {-1, "-1", "-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LockResourceTypeLabel(c.code), QString::fromUtf8(c.type));
        EXPECT_EQ(LockRequestModeLabel(c.code), QString::fromUtf8(c.request));
    }
}

TEST(LockStatements, LockStatementsPerVersionAndFilter)
{
    struct Version
    {
        const char *name;
        const char *product;
        bool ownDatabase;
    };
    // The major version alone does not decide: 9.00.2047 must answer false and 9.00.3042 true. An
    // empty version string counts as old, so an unknown server gets the statement that needs less
    // of it.
    const Version versions[] = {
        {"8", "8.00.2039", false},       {"9 before SP2", "9.00.2047.00", false},
        {"9 SP2", "9.00.3042.00", true}, {"10", "10.50.1600.1", true},
        {"15", "15.0.2000.5", true},     {"unreadable", "", false},
    };
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    for (const Version &v : versions) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(LockNamesInOwnDatabase(QString::fromUtf8(v.product)), v.ownDatabase);
    }
    for (bool own : {false, true})
        for (bool filtered : {false, true}) {
            const QString name =
                QStringLiteral("locks") + (own ? " own database" : " logon database") + (filtered ? " filtered" : "");
            // LockListSQL takes the filter flag first and the own-database flag second, the
            // reverse of the loop nesting. Both are bool, so a swap would compile and show up only
            // as a golden mismatch.
            EXPECT_TRUE(golden.Matches(name, LockListSQL(filtered, own)));
        }
    // Only index 0 together with the text "(すべて)" means no filter. A database that happens to sit
    // at index 0, or one really named "(すべて)" at index 3, still filters, and so does index -1 with
    // no text.
    EXPECT_FALSE(LockDatabaseFiltered(0, QStringLiteral("(すべて)")));
    EXPECT_TRUE(LockDatabaseFiltered(0, QStringLiteral("SalesDB")));
    EXPECT_TRUE(LockDatabaseFiltered(3, QStringLiteral("(すべて)")));
    EXPECT_TRUE(LockDatabaseFiltered(-1, QString()));
}

TEST(LockStatements, StatisticsAndHistoryTexts)
{
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    const QStringList one = {QStringLiteral("C:\\trace\\trace20261213090000.trc")};
    // The three paths cover a plain name, an apostrophe that must be doubled inside the literal,
    // and Japanese characters that need the N prefix.
    const QStringList three = {QStringLiteral("C:\\trace\\a.trc"), QStringLiteral("C:\\trace\\O'Neil.trc"),
                               QStringLiteral("C:\\トレース\\c.trc")};
    EXPECT_TRUE(golden.Matches("stats one file all", LockStatsSQL(one, TLockStatsKind::All, true)));
    EXPECT_TRUE(golden.Matches("stats one file locks", LockStatsSQL(one, TLockStatsKind::Lock, true)));
    EXPECT_TRUE(golden.Matches("stats one file deadlocks", LockStatsSQL(one, TLockStatsKind::DeadLock, true)));
    EXPECT_TRUE(
        golden.Matches("stats three files all no system objects", LockStatsSQL(three, TLockStatsKind::All, false)));
    EXPECT_TRUE(golden.Matches("history three files version 9", LockHistorySQL(three, 9)));
    EXPECT_TRUE(golden.Matches("history one file version 8", LockHistorySQL(one, 8)));
    // With no files there is nothing to select from, so the result is an empty text and not a
    // statement without a source.
    EXPECT_EQ(LockStatsSQL({}, TLockStatsKind::All, true), QString());
    EXPECT_EQ(LockHistorySQL({}, 9), QString());

    // What a case-sensitive database and Japanese names need, in every text.
    const QString texts[] = {LockStatsSQL(three, TLockStatsKind::All, false), LockHistorySQL(three, 9)};
    for (const QString &t : texts) {
        // The search is case-sensitive, so "ObjectID" passes and only the other spelling is
        // caught; a case-sensitive database would reject that one.
        EXPECT_FALSE(t.contains("ObjectId")) << "fn_trace_gettable spells ObjectID";
        EXPECT_FALSE(t.contains("gettable('")) << "paths go as N'…'";
        EXPECT_TRUE(t.contains("gettable(N'C:\\trace\\O''Neil.trc', 1)"));
        // The leading blank matters: in N'(不明)' the quote follows the N, so this pattern finds
        // only a literal that lacks the prefix.
        EXPECT_FALSE(t.contains(" '(不明)'"));
        EXPECT_FALSE(t.contains(" 'ロック"));
    }
    // nvarchar(max) does not exist in version 8, where 4000 characters is the longest nvarchar, so
    // the same two places must change type with the version.
    EXPECT_EQ(LockHistorySQL(one, 9).count("nvarchar(max)"), 2);
    EXPECT_EQ(LockHistorySQL(one, 8).count("nvarchar(4000)"), 2);
}

TEST(LockStatements, MillisecondsAndTheHistoryMatch)
{
    struct Format
    {
        double value;
        int version;
        const char *text;
    };
    // For version 9 the value is divided by 1000 and cut, not rounded: 12345678999 gives
    // 12,345,678, and 999.9 stays below one and shows nothing. For version 8 it is taken as it is,
    // so 12345 gives 12,345. The large value also needs more than 32 bits.
    const Format formats[] = {
        {400, 9, ""},         {999.9, 9, ""}, {1000, 9, "1"}, {12345000, 9, "12,345"}, {12345678999, 9, "12,345,678"},
        {12345, 8, "12,345"}, {0.4, 8, ""},   {0, 9, ""},
    };
    for (const Format &f : formats) {
        SCOPED_TRACE(f.value);
        EXPECT_EQ(LockMilliseconds(f.value, f.version), QString::fromUtf8(f.text));
    }
    EXPECT_EQ(LockThousands(1234567), "1,234,567");
    EXPECT_EQ(LockThousands(999), "999");

    struct Match
    {
        const char *name;
        QStringList names;
        QString object;
        QString text;
        bool listed;
    };
    const QStringList orders = {QStringLiteral("ORDERS")};
    const QStringList deadlocked = {QStringLiteral("ORDERS"), QStringLiteral("受注明細")};
    // A row is listed when its object equals one of the names, or when its statement mentions one,
    // both ignoring case. Only the text before the first semicolon counts, with comments left out:
    // "select * from Stock; select * from Orders" is judged on Stock alone. A semicolon inside
    // quotes does not end the statement, so "select ';' from Orders" is still listed.
    const Match matches[] = {
        {"name equal ignoring case", orders, "Orders", "", true},
        {"other object", orders, "Stock", "", false},
        {"in the statement", orders, "", "update dbo.orders set x = 1", true},
        {"only in a line comment", orders, "", "select 1 -- from Orders\r\nfrom Stock", false},
        {"only in a block comment", orders, "", "select /* Orders */ * from Stock", false},
        {"only after the first semicolon", orders, "", "select * from Stock; select * from Orders", false},
        {"semicolon inside a literal", orders, "", "select ';' from Orders", true},
        {"deadlock row: each deadlocked object", deadlocked, "受注明細", "", true},
        {"deadlock row: a statement of one", deadlocked, "", "delete from dbo.受注明細 where id = 1", true},
        {"deadlock row: another object", deadlocked, "Stock", "select 1", false},
        {"nothing at all", orders, "", "", false},
    };
    for (const Match &m : matches) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(LockHistoryMatches(m.names, m.object, m.text), m.listed);
    }
}

// --- The window on the scripted backend ----------------------------------------------

class LockWindowTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        // The options are saved before the assertion below. If that assertion fails, TearDown
        // still runs, and it must find real values to put back.
        savedPath = TrcOption.Path;
        savedClient = TrcOption.ClientPath;
        savedSysObj = LockOption.ShowSysObj;
        ASSERT_TRUE(dir.isValid());
        // The trailing slash is part of the folder, because touch() and the expected statement
        // texts append the file name directly.
        folder = dir.path() + QLatin1Char('/');
        TrcOption.Path = QStringList{folder};
        TrcOption.ClientPath.clear();
    }
    void TearDown() override
    {
        TrcOption.Path = savedPath;
        TrcOption.ClientPath = savedClient;
        LockOption.ShowSysObj = savedSysObj;
        StartupWindowsTest::TearDown();
    }
    // Returns null when the window cannot be created or is of another class, so callers assert the
    // result before using it.
    TfrmLock *open(const QString &database = QString())
    {
        TOpenArgs args;
        args.DataBase = database;
        auto *w = qobject_cast<TfrmLock *>(CreateRegisteredWindow(QStringLiteral("TfrmLock"), form, args));
        if (w)
            w->PickFolder = [this](const QString &) {
                // Replaces the folder dialog, which would otherwise wait for a user. The null
                // string counts as a cancel, and picks tells a test how often the window asked.
                ++picks;
                return QString();
            };
        processEvents();
        return w;
    }
    // Creates a file of a given age, since the window chooses trace files by their modification
    // time. A failed assertion here leaves only this helper; the calling test runs on.
    void touch(const QString &name, const QDateTime &time)
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The byte must reach the disk before the time is set; a buffered write carried out at
        // close would move the modification time back to now.
        file.flush();
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    void statsPage(TfrmLock *w)
    {
        w->pagObject->setCurrentWidget(w->tabStats);
        processEvents();
    }
    // A click on a row: the row alone selected.
    static void choose(TzkListView *list, int row)
    {
        list->ReportView()->selectionModel()->select(list->Model()->index(row, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        processEvents();
    }
    static QStringList captions(const TzkListView *list)
    {
        QStringList out;
        for (int i = 0; i < list->ItemCount(); ++i)
            out << list->Item(i).Caption;
        return out;
    }
    int count(const QString &text) const
    {
        // Counts statements, not occurrences: a statement that holds the text twice adds one.
        int n = 0;
        for (const QString &s : script->Statements())
            n += s.contains(text);
        return n;
    }

    QTemporaryDir dir;
    QString folder;
    QStringList savedPath;
    QString savedClient;
    bool savedSysObj = true;
    int picks = 0;
};

TEST_F(LockWindowTest, ListsTheLocksWithLabelsOwnProcessBlueAndRequestRed)
{
    TfrmLock *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "ロック情報 - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->cmbDatabase->itemText(0), "(すべて)");
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabLock);
    // Every logon of the scripted backend is process 51: here the monitor's
    // own, so its locks are left out (the blue row: the server test).
    ASSERT_EQ(captions(w->lstLock),
              (QStringList{"       1", "      58", "      58", "      63", "      63", "      66"}));
    EXPECT_EQ(w->lstLock->Item(0).SubItems, (QStringList{"sa", "master", "", "", "", "DB", "共有", "", ""}));
    const TzkListItem &blocked = w->lstLock->Item(5);
    EXPECT_EQ(blocked.Caption, "      66");
    // Of the nine sub-items the first five are skipped, leaving the four from the resource type
    // onwards.
    EXPECT_EQ(blocked.SubItems.mid(5), (QStringList{"KEY", "更新", "63", "5400"}));
    EXPECT_EQ(w->lstLock->Item(2).SubItem(6), "排他ｲﾝﾃﾝﾄ");
    // value(0) yields an empty string when nothing matched, so a missing statement fails the next
    // check instead of reading past the list.
    const QString sent = script->Statements().filter("syslockinfo").value(0);
    EXPECT_TRUE(sent.contains("object_name(l.rsc_objid, l.rsc_dbid)")) << "15.0 names in the lock's database";
    EXPECT_FALSE(sent.contains(" where ")) << "all databases";

    // The request cell is drawn red; the others in the list's colours.
    QImage image(200, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    // Drawing columns count the caption as 0, so column 7 is sub-item 6, the request; column 6 is
    // the neighbour that must stay uncoloured.
    for (int column : {6, 7}) {
        // Cleared for each column, or red left by one pass would count in the next. White has full
        // red as well, which is why the pixel test also demands little green.
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.palette = w->palette();
        option.palette.setColor(QPalette::Text, Qt::black);
        option.rect = QRect(0, 0, 200, 20);
        option.font = w->font();
        bool defaultDraw = true;
        w->lstLock->OnCustomDrawSubItem(&painter, option, 1, column, defaultDraw);
        bool red = false;
        for (int x = 0; x < 200 && !red; ++x)
            for (int y = 0; y < 20 && !red; ++y)
                red = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 80;
        EXPECT_EQ(red, column == 7) << column;
    }
    // A second opening for the same connection brings this one up.
    EXPECT_THROW(open(), EAbort);
}

TEST_F(LockWindowTest, TheDatabaseFilterIsAParameterAndAnAbsentDatabaseSelectsNothing)
{
    // The blanks around the name are deliberate: the combo must still find InventoryDB.
    TfrmLock *w = open(QStringLiteral(" InventoryDB "));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbDatabase->currentText(), "InventoryDB");
    EXPECT_EQ(captions(w->lstLock), (QStringList{"      63", "      63", "      66"}));
    // Without this flag the loop would pass silently if no lock statement had been sent.
    bool found = false;
    for (const TScriptEntry &e : script->Log())
        if (e.text.contains("syslockinfo")) {
            found = true;
            EXPECT_TRUE(e.text.contains("where db_name(rsc_dbid) = @P1")) << e.text.toStdString();
            EXPECT_TRUE(e.params.contains("N'InventoryDB'")) << e.params.toStdString();
        }
    EXPECT_TRUE(found);
    // The first window has to go before the next open(), because a second one for the same
    // connection raises EAbort.
    w->Close();
    processEvents();
    w = open(QStringLiteral("Secret"));
    ASSERT_TRUE(w);
    // An unknown database leaves the combo without a choice instead of falling back to "(すべて)",
    // which would show the locks of all databases.
    EXPECT_EQ(w->cmbDatabase->currentIndex(), -1);
    EXPECT_EQ(w->lstLock->ItemCount(), 0);
}

TEST_F(LockWindowTest, TheTabSwitchTogglesTheDatabaseComboAndTheActions)
{
    TfrmLock *w = open();
    ASSERT_TRUE(w);
    // Enabled states are worked out on an update, so the test asks for one before reading them.
    w->actList->UpdateActions();
    EXPECT_TRUE(w->actReload->isEnabled());
    EXPECT_FALSE(w->actExec->isEnabled());
    EXPECT_FALSE(w->actSelectFolder->isEnabled());
    EXPECT_TRUE(w->actOutputToClipboard->isEnabled());
    const int reads = count("syslockinfo");
    statsPage(w);
    w->actList->UpdateActions();
    EXPECT_FALSE(w->cmbDatabase->isEnabled());
    EXPECT_FALSE(w->actReload->isEnabled());
    EXPECT_TRUE(w->actExec->isEnabled());
    EXPECT_TRUE(w->actSelectFolder->isEnabled());
    EXPECT_EQ(picks, 0) << "a folder is stored";
    w->pagObject->setCurrentWidget(w->tabLock);
    processEvents();
    EXPECT_TRUE(w->cmbDatabase->isEnabled());
    EXPECT_EQ(count("syslockinfo"), reads + 1) << "back on the locks: a refresh";

    // The box goes into the setting when the window closes.
    w->chkShowSysObj->setChecked(!LockOption.ShowSysObj);
    // Taken before Close(), since the window must not be touched once it has closed and events
    // have run.
    const bool wanted = w->chkShowSysObj->isChecked();
    w->Close();
    processEvents();
    EXPECT_EQ(LockOption.ShowSysObj, wanted);
}

TEST_F(LockWindowTest, SelectionReadsTheRowLeftThenTheRowChosenAndKillRunsOnAMonitorLogon)
{
    TfrmLock *w = open();
    ASSERT_TRUE(w);
    choose(w->lstLock, 1); // 58
    ASSERT_EQ(w->lstCursor->ItemCount(), 1);
    EXPECT_EQ(w->lstCursor->Item(0).Caption, "dbo.usp_RegisterOrder;1");
    // Drops the logon and the statement caused by the first selection, so the counts below belong
    // to the second alone.
    script->ClearLog();
    choose(w->lstLock, 3); // 63
    EXPECT_EQ(script->Statements().filter("inputbuffer"),
              (QStringList{"dbcc inputbuffer (58)", "dbcc inputbuffer (63)"}));
    int logons = 0;
    for (const TScriptEntry &e : script->Log())
        logons += e.kind == TScriptEntry::Login;
    EXPECT_EQ(logons, 1) << "one logon per change";
    ASSERT_EQ(w->lstCursor->ItemCount(), 1);
    EXPECT_TRUE(w->lstCursor->Item(0).Caption.startsWith("UPDATE dbo.Stock"));

    // No: nothing sent. Yes: KILL on a connection of its own, then a refresh.
    script->ClearLog();
    // A disabled action ignores trigger(), so the state has to be refreshed for the new selection
    // first.
    w->actList->UpdateActions();
    QStringList shown = MessagesDuring([&] { w->actKill->trigger(); }, {"No"});
    EXPECT_EQ(shown,
              QStringList{"指定したセッションを切断しますか？\n\n"
                          "　プロセスID 63（ユーザー：CORP\\suzuki　データベース：InventoryDB　マシン名：PC-SUZUKI）"});
    EXPECT_TRUE(script->Statements().filter("KILL", Qt::CaseInsensitive).isEmpty());
    shown = MessagesDuring([&] { w->actKill->trigger(); }, {"Yes"});
    // Stays 0 if no KILL is logged, so the check below fails for a missing statement as well as
    // for one sent on connection 1.
    int killConnection = 0;
    for (const TScriptEntry &e : script->Log())
        if (e.text.compare("KILL 63", Qt::CaseInsensitive) == 0)
            killConnection = e.connection;
    EXPECT_GT(killConnection, 1) << "not the connection window's session";
    // The log was cleared before both answers, so a single read also shows that "No" refreshed
    // nothing.
    EXPECT_EQ(count("syslockinfo"), 1) << "refreshed after the kill";
}

TEST_F(LockWindowTest, StatisticsHistoryRedRowsAndTheSqlCopy)
{
    touch(QStringLiteral("trace20261213090000.trc"), QDateTime::currentDateTime().addSecs(-60));
    touch(QStringLiteral("old.trc"), QDateTime::currentDateTime().addDays(-3));
    TfrmLock *w = open();
    ASSERT_TRUE(w);
    // The moment becomes midnight today: the file touched a minute ago lies after it, the one
    // three days old before it.
    w->dtpFromDate->setDate(QDate::currentDate());
    w->dtpFromTime->setTime(QTime(0, 0));
    statsPage(w);
    script->ClearLog();
    w->actExec->trigger();
    processEvents();
    const QStringList stats = script->Statements().filter("Sum(LockCount)");
    ASSERT_EQ(stats.size(), 1);
    EXPECT_TRUE(stats[0].contains("fn_trace_gettable(N'" + folder + "trace20261213090000.trc', 1) lock0 "));
    EXPECT_FALSE(stats[0].contains("old.trc")) << "written before the moment";
    // The row without a name (another database's object) is dropped.
    EXPECT_EQ(captions(w->lstLockStats),
              (QStringList{"Orders", "Stock", "Stock", "Orders", "Stock", "Customers", "(不明)"}));
    const TzkListItem &first = w->lstLockStats->Item(0);
    // Sub-items 2 and 3 are compared with themselves, so the test fixes the other four and the
    // total of six, but not those two values.
    EXPECT_EQ(first.SubItems, (QStringList{"ロック:取得", "1520", first.SubItem(2), first.SubItem(3), "2", "0"}));
    EXPECT_EQ(w->lstLockStats->Item(3).SubItem(4), "") << "350 µs: below a millisecond";
    EXPECT_EQ(w->lstLockStats->Item(5).SubItem(4), "12,345");
    for (int item : {0, 3}) {
        QStyleOptionViewItem option;
        option.palette = w->palette();
        bool defaultDraw = true;
        // No painter is passed: the row colour is set through the palette in the option, so this
        // handler must work without drawing.
        w->lstLockStats->OnCustomDrawItem(nullptr, option, item, defaultDraw);
        EXPECT_EQ(option.palette.color(QPalette::Text) == QColor(255, 0, 0), item == 3) << item;
    }

    // A deadlock row: every deadlocked object but "(不明)".
    choose(w->lstLockStats, 3);
    EXPECT_EQ(captions(w->lstLockDetail),
              (QStringList{"SQL:BatchCompleted", "Lock:Deadlock", "Lock:Deadlock Chain", "SQL:BatchStarting",
                           "Lock:Timeout", "Lock:Acquired", "SQL:BatchCompleted"}));
    EXPECT_EQ(w->lstLockDetail->Item(1).ImageIndex, 114);
    EXPECT_EQ(w->lstLockDetail->Item(4).ImageIndex, 6);
    EXPECT_EQ(w->lstLockDetail->Item(0).ImageIndex, 10);
    EXPECT_EQ(w->lstLockDetail->Item(0).SubItem(4), "780");
    // Another row: its object alone; a comment or a second statement names none.
    choose(w->lstLockStats, 0);
    // Four of the seven rows remain, because the row chosen now brings one name to the match
    // instead of several.
    EXPECT_EQ(captions(w->lstLockDetail),
              (QStringList{"SQL:BatchCompleted", "Lock:Deadlock", "Lock:Acquired", "SQL:BatchCompleted"}));

    // SQL copy: the two statements, each followed by "go"; nothing stays selected.
    for (int i = 0; i < w->lstLockDetail->ItemCount(); ++i)
        w->lstLockDetail->SetSelected(i, true);
    w->mnuSQLCopy->trigger();
    // All four rows are selected, yet the lock events add nothing. Lines are joined by CR LF, with
    // none after the last "go".
    EXPECT_EQ(QApplication::clipboard()->text(), "UPDATE dbo.Orders SET Status = 2 WHERE OrderID = 10248\r\ngo\r\n"
                                                 "select * from dbo.orders with (updlock) where OrderID = 10248\r\ngo");
    EXPECT_TRUE(w->lstLockDetail->SelectedItems().isEmpty());

    // Locks only: no deadlock part in the text.
    script->ClearLog();
    // A real click, because setChecked() would not emit clicked(). Choosing the kind runs the
    // statistics again without the execute action.
    QTest::mouseClick(w->rdoLock, Qt::LeftButton);
    processEvents();
    const QStringList locks = script->Statements().filter("Sum(LockCount)");
    ASSERT_EQ(locks.size(), 1);
    EXPECT_FALSE(locks[0].contains("デッドロック"));
    EXPECT_EQ(w->lstLockStats->ItemCount(), 4);
    // The new statistics leave no row chosen, so the history of the earlier row must not linger.
    EXPECT_EQ(w->lstLockDetail->ItemCount(), 0);
}

TEST_F(LockWindowTest, FilesBeforeTheMomentLeaveTheListsEmptyAndNoFileAtAllIsTold)
{
    touch(QStringLiteral("old.trc"), QDateTime::currentDateTime().addDays(-3));
    TfrmLock *w = open();
    ASSERT_TRUE(w);
    statsPage(w);
    script->ClearLog();
    // The moment is left at the window's own default, so this relies on that default being later
    // than three days ago.
    QStringList shown = MessagesDuring([&] { w->actExec->trigger(); });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(w->lstLockStats->ItemCount(), 0);
    EXPECT_TRUE(script->Statements().filter("fn_trace_gettable").isEmpty());

    // Now the folder exists but holds no trace file, which is reported, unlike files that are
    // merely too old.
    QFile::remove(folder + "old.trc");
    shown = MessagesDuring([&] { w->actExec->trigger(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("トレースファイルが見つかりませんでした。")) << shown[0].toStdString();

    // A folder missing here: the dialog, cancelled, ends silently.
    TrcOption.Path = QStringList{folder + "gone/"};
    shown = MessagesDuring([&] { w->actExec->trigger(); });
    EXPECT_TRUE(shown.isEmpty());
    // Counted over the whole test, so it also proves that the two earlier runs, whose folder
    // existed, never asked for one.
    EXPECT_EQ(picks, 1);
}

} // namespace
