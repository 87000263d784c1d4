/*
 * Pins down the process monitor in two layers. The plain tests call the free functions that build
 * the SQL text, captions and logon parameters, and compare whole strings. The window tests run on
 * a scripted backend: a fixture adds rules that answer the process list and one input buffer
 * statement, opens the window for the connection window's form, and then compares the list rows,
 * the dialogs and the log of sent statements. Because events are queued, a test lets them run
 * before it looks at the result, and it closes one monitor before opening the next for the same
 * connection.
 */
#include "tools/fsession.h"

#include "common/startupwindows.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "platform/db/db.h"
#include "support/xlsx/xlsxread.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// --- The statements -----------------------------------------------------------------

TEST(SessionStatements, WhereClausePerToggleStateAndDatabaseFilter)
{
    // The list shows this expression as dbname and the filter compares the same expression, so a
    // process with dbid 0 is listed and found under db_name(2), not under an empty name.
    const QString db = QStringLiteral("case when dbid = 0 then db_name(2) else db_name(dbid) end");
    struct Filter
    {
        const char *name;
        // The item's position in the database combo box, not its text, decides the filter: 0 adds
        // none, while -1 still filters on the text, which is then empty.
        int index;
        QString text;
        QString equal; // the filter as every list adds it
    };
    // Compared exactly in every list: "_", "%" and "[" are no patterns
    // (A_B would also list the processes of AxB).
    const QList<Filter> filters = {
        {"all", 0, QStringLiteral("(すべて)"), QString()},
        {"Sales", 3, QStringLiteral("Sales"), " and " + db + " = N'Sales'"},
        {"quote", 2, QStringLiteral("O'Neil"), " and " + db + " = N'O''Neil'"},
        {"pattern characters", 1, QStringLiteral("A_B%[x]"), " and " + db + " = N'A_B%[x]'"},
        // No item selected: filtered on an empty name, which no process has.
        {"none selected", -1, QString(), " and " + db + " = N''"},
    };
    for (const Filter &f : filters) {
        SCOPED_TRACE(f.name);
        // The two flags are the user and background toggles. With one of them on, the status
        // condition leads and the spid condition ends the clause; with both on there is no status
        // condition, so the spid condition moves to the front. The last argument is the process to
        // leave out.
        EXPECT_EQ(SessionWhereClause(true, false, f.index, f.text, 52),
                  "status <> 'background'" + f.equal + " and spid <> 52");
        EXPECT_EQ(SessionWhereClause(true, true, f.index, f.text, 52), "spid <> 52" + f.equal);
        EXPECT_EQ(SessionWhereClause(false, true, f.index, f.text, 52),
                  "status = 'background'" + f.equal + " and spid <> 52");
        // The exact comparisons above cover only the where clause; this looks for a pattern match
        // in the whole statement.
        EXPECT_FALSE(SessionListSQL(false, true, f.index, f.text, 52).contains("LIKE", Qt::CaseInsensitive));
    }
    // An item other than the first that happens to read "(すべて)" is a database.
    EXPECT_EQ(SessionWhereClause(true, true, 4, QStringLiteral("(すべて)"), 52),
              "spid <> 52 and " + db + " = N'(すべて)'");
    // Item 0 adds no database condition, yet the select list still carries the expression, because
    // the dbname column needs it.
    EXPECT_EQ(SessionListSQL(true, false, 0, QStringLiteral("(すべて)"), 57),
              "select spid, status, loginame, " + db
                  + " dbname, nt_domain, nt_username, hostname, program_name, cmd from master..sysprocesses "
                    "where status <> 'background' and spid <> 57");
}

TEST(SessionStatements, CaptionsProgramNamesAndTheInputBufferStatement)
{
    // Captions are right-aligned to eight characters: 60 gets six blanks and 12345 gets three.
    // With equal widths, comparing captions as text gives the same order as comparing the numbers.
    EXPECT_EQ(ProcessCaption(60), "      60");
    EXPECT_EQ(ProcessCaption(12345), "   12345");
    EXPECT_EQ(ProcessIdOf("      60"), 60);
    // Empty or non-numeric text gives 0, so a caller can take 0 as "no process".
    EXPECT_EQ(ProcessIdOf(""), 0);
    EXPECT_EQ(ProcessIdOf("abc"), 0);
    // Only the number reaches the statement.
    EXPECT_EQ(InputBufferSQL("      60"), "dbcc inputbuffer (60)");
    // A caption that is not a number as a whole yields an empty statement. It is not cut down to
    // its leading 60.
    EXPECT_EQ(InputBufferSQL("60); drop table t; --"), "");
    EXPECT_EQ(InputBufferSQL(""), "");
    // The name is what follows the last backslash or colon, with trailing blanks removed, since
    // nchar columns arrive padded. Text with neither separator stays whole, inner blanks included.
    EXPECT_EQ(ShortProgramName("C:\\Tools\\StockReport.exe "), "StockReport.exe");
    EXPECT_EQ(ShortProgramName("SQLAgent - Job invocation engine"), "SQLAgent - Job invocation engine");
    EXPECT_EQ(ShortProgramName("host:app"), "app");
    // With both separators mixed, the rightmost one counts, whichever it is: the backslash before
    // d wins over the colon before c.
    EXPECT_EQ(ShortProgramName("a\\b:c\\d"), "d");
}

// Each case starts as a copy of the plain SQL login and changes just the fields it is about, so a
// differing expectation can be traced to those fields.
TEST(SessionStatements, MonitorConnectionParametersFollowTheConnectionWindow)
{
    struct Case
    {
        const char *name;
        TMonitorLogon logon;
        QString user, password, osAuthent, encrypt;
    };
    TMonitorLogon sql;
    sql.UserID = QStringLiteral("tanaka");
    sql.Login = QStringLiteral("tanaka");
    sql.Password = QStringLiteral("pw");
    sql.Server = QStringLiteral("db1,1433");
    sql.DataBase = QStringLiteral("SalesDB");
    sql.Encrypt = QStringLiteral("No");
    TMonitorLogon os = sql;
    os.WinAttest = true;
    // The password stays set here although the case expects an empty one: under OS authentication
    // a leftover password must not reach the parameters.
    os.UserID = os.Login = QString();
    TMonitorLogon azure = sql;
    azure.Azure = true;
    azure.Server = QStringLiteral("zk.database.windows.net");
    // UserID keeps the short "tanaka" from the copied logon. The expected User_Name is the long
    // form, so it has to come from Login.
    azure.Login = QStringLiteral("tanaka@zk.database.windows.net");
    azure.Encrypt = QStringLiteral("Yes");
    TMonitorLogon encrypted = sql;
    encrypted.Encrypt = QStringLiteral("Yes");
    const QList<Case> cases = {
        {"SQL login", sql, "tanaka", "pw", "No", "No"},
        {"OS authentication", os, "", "", "Yes", "No"},
        {"Azure: the server named once", azure, "tanaka@zk.database.windows.net", "pw", "No", "Yes"},
        {"the window's encryption", encrypted, "tanaka", "pw", "No", "Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parameter set per case, so a value that SetMonitorParams failed to write cannot
        // be left over from the case before.
        TFDConnectionParams params;
        SetMonitorParams(params, c.logon);
        EXPECT_EQ(params.Value("User_Name"), c.user);
        EXPECT_EQ(params.Value("Password"), c.password);
        EXPECT_EQ(params.Value("OSAuthent"), c.osAuthent);
        EXPECT_EQ(params.Value("Encrypt"), c.encrypt);
        // The server goes through unchanged, port suffix included, as in "db1,1433".
        EXPECT_EQ(params.Value("Server"), c.logon.Server);
        EXPECT_EQ(params.Value("Database"), "SalesDB");
        EXPECT_FALSE(params.Value("ApplicationName").isEmpty());
    }
}

// --- The window on the scripted backend ----------------------------------------------

// The processes 51 (the connection window's own on the scripted backend) and
// 60; the last statement of each.
const char *const kProcessRules = R"(
rule regex: master\.\.sysprocesses where .* = N''
  result: spid smallint, status nchar(30), loginame nchar(128), dbname nvarchar(128), nt_domain nchar(128), nt_username nchar(128), hostname nchar(128), program_name nchar(128), cmd nchar(32)
rule contains: from master..sysprocesses
  result: spid smallint, status nchar(30), loginame nchar(128), dbname nvarchar(128), nt_domain nchar(128), nt_username nchar(128), hostname nchar(128), program_name nchar(128), cmd nchar(32)
  row: 60, N'sleeping', N'sales_app', N'SalesDB', N'CORP', N'suzuki', N'APPSRV01', N'C:\Apps\Order.exe', N'AWAITING COMMAND'
  row: 51, N'runnable', N'zkdemo', N'SalesDB', N'', N'', N'DEV-PC01', N'zekalon', N'SELECT'
rule exact: dbcc inputbuffer (60)
  result: EventType nvarchar(30), Parameters smallint, EventInfo nvarchar(4000)
  row: N'Language Event', 0, N'exec dbo.usp_RegisterOrder 42'
)";

// Adds the process rules to the base fixture's backend. A list statement filtered on N'' also
// contains the text of the general list rule, but has a rule of its own that returns the columns
// without rows.
class SessionWindowTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        rules(kProcessRules);
    }
    // Opens the monitor by its registered class name, the way the program does, for the fixture's
    // connection window. An EAbort from a second opening passes through to the test. The result is
    // null if the created window is of another class.
    TfrmSession *open(const QString &database = QString())
    {
        TOpenArgs args;
        args.DataBase = database;
        auto *w = qobject_cast<TfrmSession *>(CreateRegisteredWindow(QStringLiteral("TfrmSession"), form, args));
        processEvents();
        return w;
    }
    // Counts the list statements in the whole log, the opening's own included, so a test compares
    // against a count taken beforehand.
    int listQueries() const
    {
        int n = 0;
        for (const QString &s : script->Statements())
            n += s.contains(QLatin1String("from master..sysprocesses"));
        return n;
    }
    // A selected row gets a trailing asterisk, so one comparison covers row order and selection;
    // captions without it also prove that nothing is selected.
    static QStringList captions(const TzkListView *list)
    {
        QStringList out;
        for (int i = 0; i < list->ItemCount(); ++i)
            out << list->Item(i).Caption + (list->IsSelected(i) ? QStringLiteral("*") : QString());
        return out;
    }
};

TEST_F(SessionWindowTest, OpensFromTheTableWithTheProcessesOfAllDatabases)
{
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "プロセス情報 - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->Cmbdatabase->currentText(), "(すべて)");
    EXPECT_EQ(w->Cmbdatabase->itemText(0), "(すべて)");
    EXPECT_TRUE(w->btnUser->isChecked());
    EXPECT_FALSE(w->btnBG->isChecked());
    // The backend returns 60 before 51, so this order shows that the window sorts the rows by
    // process id.
    ASSERT_EQ(captions(w->lstSession), (QStringList{"      51", "      60"}));
    const TzkListItem &row = w->lstSession->Item(1);
    // Domain and user are joined into one column with a backslash, and the program path is cut to
    // its file name. The nine selected columns thus become a caption and seven subitems.
    EXPECT_EQ(row.SubItems, (QStringList{"sleeping", "sales_app", "SalesDB", "CORP\\suzuki", "APPSRV01", "Order.exe",
                                         "AWAITING COMMAND"}));
    EXPECT_EQ(w->lstSession->Item(0).SubItem(3), "") << "no domain: the user name alone";
    // A second opening for the same connection brings this one up.
    EXPECT_THROW(open(), EAbort);
    // The aborted opening must not leave a second window behind as a child of the main window.
    EXPECT_EQ(main->findChildren<TfrmSession *>().size(), 1);
}

TEST_F(SessionWindowTest, ADatabaseTheLoginCannotUseSelectsNothingAndListsNothing)
{
    TfrmSession *w = open(QStringLiteral("Secret"));
    ASSERT_TRUE(w);
    // "Secret" is not among the offered databases. The window selects nothing instead of falling
    // back to all databases, which would list processes the caller did not ask for.
    EXPECT_EQ(w->Cmbdatabase->currentIndex(), -1);
    EXPECT_EQ(w->lstSession->ItemCount(), 0);
    EXPECT_TRUE(script->Statements().last().contains("= N''")) << script->Statements().last().toStdString();

    // The first monitor has to be gone before the next opening, which would otherwise end in
    // EAbort as a duplicate for the same connection.
    w->Close();
    processEvents();
    // The blanks around the name are trimmed before the lookup; compared as given, it would match
    // no item.
    TfrmSession *other = open(QStringLiteral(" InventoryDB "));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Cmbdatabase->currentText(), "InventoryDB");
}

TEST_F(SessionWindowTest, TheOnlyPressedToggleStaysPressedAndStillRefreshes)
{
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    const int before = listQueries();
    QTest::mouseClick(w->btnUser, Qt::LeftButton);
    EXPECT_TRUE(w->btnUser->isChecked());
    EXPECT_EQ(listQueries(), before + 1);
    EXPECT_TRUE(script->Statements().last().contains("status <> 'background'"));

    // From user on and background off, this click turns both on, the next leaves background alone,
    // and the last hits the only pressed toggle, which stays down. With the first click on btnUser
    // that makes four clicks and four list statements.
    QTest::mouseClick(w->btnBG, Qt::LeftButton);
    QTest::mouseClick(w->btnUser, Qt::LeftButton);
    EXPECT_FALSE(w->btnUser->isChecked());
    EXPECT_TRUE(w->btnBG->isChecked());
    QTest::mouseClick(w->btnBG, Qt::LeftButton);
    EXPECT_TRUE(w->btnBG->isChecked());
    EXPECT_EQ(listQueries(), before + 4);
    EXPECT_TRUE(script->Statements().last().contains("status = 'background'"));
}

TEST_F(SessionWindowTest, AzureConnectionsAreNotOfferedAndTheWindowClosesWithItsConnection)
{
    TfrmObject *second = logon(QStringLiteral("InventoryDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    TfrmObject *cloud = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv3"));
    // Marked before the monitor opens, as the combo box is filled then. Three connections exist,
    // and the two others remain.
    cloud->IsAzure = true;
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->cmbConnection->count(), 2);
    for (int i = 0; i < w->cmbConnection->count(); ++i)
        EXPECT_NE(ComboConnection(w->cmbConnection, i), cloud);

    // The other connection: its databases, its caption.
    w->cmbConnection->setCurrentIndex(TzkForm::GetItemIndexHasSessionID(w->cmbConnection, second->MYSID));
    w->cmbConnectionChange();
    EXPECT_EQ(w->Connection(), second);
    EXPECT_EQ(w->windowTitle(), "プロセス情報 - zkdemo @ srv2.InventoryDB");
    EXPECT_EQ(w->Cmbdatabase->currentIndex(), 0);

    // A QPointer turns null only when its object is destroyed, so the check below proves more than
    // a hidden window. The monitor was opened for another connection and must now follow the one
    // it was switched to.
    QPointer<TfrmSession> watched = w;
    second->Close();
    processEvents();
    EXPECT_TRUE(watched.isNull());
}

// The process ids go to the workbook as numbers, not as their padded
// captions; the columns open wide enough for a process id and a command.
TEST_F(SessionWindowTest, TheWorkbookHoldsProcessIdsAsNumbers)
{
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path() + QLatin1Char('/');
    zkOption.ExcelExt = QStringLiteral(".xlsx");
    zkOption.ExcelHeader = true;
    // Stands in for the file dialog: true accepts, and the proposed name is left as it came in.
    w->AskExcelFile = [](QWidget *, QString &) { return true; };
    // As the menu runs it, once the idle update enabled it: the idle pass may
    // still be due when the list has just been filled.
    w->actList->UpdateActions();
    EXPECT_EQ(MessagesDuring([&] { w->actOutputToExcelFile->trigger(); }), QStringList{"ファイルに出力しました。"});
    const QMap<QString, TXlsxCellInfo> cells = ReadXlsxCellInfo(dir.path() + "/PROCESS_LIST.xlsx");
    // Row 1 holds the header that ExcelHeader asks for, so the processes 51 and 60 are in rows 2
    // and 3.
    EXPECT_EQ(cells.value("A2").value, "51");
    EXPECT_EQ(cells.value("A2").type, "") << "a number";
    EXPECT_EQ(cells.value("A3").value, "60");
    EXPECT_NE(cells.value("B2").type, "") << "the state a text";

    const QFontMetrics metrics = w->lstSession->fontMetrics();
    // 32767 is the largest smallint, the type of spid, so no process id can be wider than this
    // caption.
    EXPECT_GE(w->lstSession->ColumnWidth(0), metrics.horizontalAdvance(ProcessCaption(32767)));
    // Column 0 is the caption, so the command, the seventh subitem, is column 7.
    EXPECT_GE(w->lstSession->ColumnWidth(7), metrics.horizontalAdvance("AWAITING COMMAND"));
}

TEST_F(SessionWindowTest, OutputIsOffOnAnEmptyListAndCoversEveryRowOtherwise)
{
    zkOption.PasteHeader = true;
    zkOption.PasteColumn = 0;
    zkOption.PasteDialog = false;
    TfrmSession *w = open(QStringLiteral("Secret"));
    ASSERT_TRUE(w);
    // The enabled states are computed in the update pass, so it is run by hand before they are
    // read, here and after the reload.
    w->actList->UpdateActions();
    EXPECT_EQ(w->lstSession->ItemCount(), 0);
    EXPECT_FALSE(w->actOutputToClipboard->isEnabled());
    EXPECT_FALSE(w->actOutputToExcelFile->isEnabled());
    EXPECT_FALSE(w->actKill->isEnabled());

    w->Cmbdatabase->setCurrentIndex(0);
    w->Reload();
    w->actList->UpdateActions();
    EXPECT_TRUE(w->actOutputToClipboard->isEnabled());
    EXPECT_FALSE(w->actKill->isEnabled()) << "nothing selected";
    QStringList shown = MessagesDuring([&] { w->actOutputToClipboard->trigger(); });
    EXPECT_EQ(shown, QStringList{"クリップボードに出力しました。"});
    const QStringList lines = QApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << "the title and both rows, none selected";
    EXPECT_TRUE(lines[0].startsWith("ﾌﾟﾛｾｽID\t状態\t"));

    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path() + QLatin1Char('/');
    // The upper-case extension comes back in lower case in the proposed name below.
    zkOption.ExcelExt = QStringLiteral(".XLSX");
    QString proposed;
    w->AskExcelFile = [&](QWidget *, QString &fileName) {
        proposed = fileName;
        return true;
    };
    shown = MessagesDuring([&] { w->actOutputToExcelFile->trigger(); });
    EXPECT_EQ(shown, QStringList{"ファイルに出力しました。"});
    EXPECT_EQ(proposed, dir.path() + "/PROCESS_LIST.xlsx");
    EXPECT_TRUE(QFile::exists(proposed));
}

TEST_F(SessionWindowTest, SelectingAProcessShowsItsLastStatementAndTheDeleteKeyAsksForTheKill)
{
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    QTest::keyClick(w->lstSession->ReportView(), Qt::Key_Delete);
    processEvents();
    EXPECT_FALSE(script->Statements().last().startsWith("KILL")) << "nothing selected: nothing asked";

    w->lstSession->SetSelected(1, true);
    processEvents();
    ASSERT_EQ(w->lstCursor->ItemCount(), 1);
    EXPECT_EQ(w->lstCursor->Item(0).Caption, "exec dbo.usp_RegisterOrder 42");

    const QStringList shown =
        MessagesDuring([&] { QTest::keyClick(w->lstSession->ReportView(), Qt::Key_Delete); }, {"No"});
    EXPECT_EQ(shown, QStringList{"指定したセッションを切断しますか？\n\n"
                                 "　プロセスID 60（ユーザー：sales_app　データベース：SalesDB　マシン名：APPSRV01）"});
    // Searches the whole log, not just its end, because a refresh after a KILL would hide it
    // behind later statements.
    for (const QString &s : script->Statements())
        EXPECT_FALSE(s.startsWith("KILL"));
}

TEST_F(SessionWindowTest, TheConnectionWindowsOwnProcessIsBlueAndCannotBeKilled)
{
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    ASSERT_EQ(form->SPID, 51);
    ASSERT_EQ(w->lstSession->ItemCount(), 2);
    for (int item : {0, 1}) {
        QStyleOptionViewItem option;
        option.palette = w->palette();
        bool defaultDraw = true;
        w->lstSession->OnCustomDrawItem(nullptr, option, item, defaultDraw);
        // Compares two truth values: row 0, process 51, must be blue, and row 1 must not be.
        EXPECT_EQ(option.palette.color(QPalette::Text) == QColor(0, 0, 255), item == 0) << item;
    }
    w->lstSession->SetSelected(0, true);
    processEvents();
    // Selecting the row may already have read its last statement. The log is cleared after that,
    // so an empty log means that the kill command itself sent nothing.
    script->ClearLog();
    const QStringList shown = MessagesDuring([&] { w->actKillExecute(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("接続ウィンドウ自身")) << shown[0].toStdString();
    EXPECT_TRUE(script->Statements().isEmpty());
}

// The monitor logs on encrypted exactly when the connection window's own
// connection is, whatever the last logon dialog stored.
TEST_F(SessionWindowTest, TheMonitorsLogonTakesEncryptFromTheConnectionWindow)
{
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TzkRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\DATABASE"), true));
        // Stores the opposite of what the connection uses, so a window that read the registry
        // would fail in both rounds.
        reg.WriteBool(QStringLiteral("EncryptOption"), !encrypted);
        reg.CloseKey();
        form->dmSQLServer->Connection->Params().SetValue(QStringLiteral("Encrypt"),
                                                         encrypted ? QStringLiteral("Yes") : QStringLiteral("No"));
        TfrmSession *w = open();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Connection2->Params().Value(QStringLiteral("Encrypt")), encrypted ? "Yes" : "No");
        w->Close();
        processEvents();
    }
}

TEST_F(SessionWindowTest, TheListHeightIsKeptWithTheWindowSize)
{
    TfrmSession *w = open();
    ASSERT_TRUE(w);
    w->splSession->setSizes({150, 250});
    processEvents();
    // The splitter may adjust the requested 150 to the space it has, so the height is read back
    // instead of assumed.
    const int height = w->splSession->sizes().value(0);
    w->Close();
    processEvents();
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\SESSION"), false));
    EXPECT_EQ(reg.GetInteger(QStringLiteral("ListHeight"), 0), height);
    // A value unlike the saved one shows that the next opening takes its height from the registry
    // and not from a default.
    reg.WriteInteger(QStringLiteral("ListHeight"), 120);
    TfrmSession *again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->splSession->sizes().value(0), 120);
}

} // namespace
