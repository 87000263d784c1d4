/*
 * Checks the window that lists logins, users, schemas and roles, along with the free functions
 * that build its queries, cell texts and drop statements. The two text tests call those functions
 * directly and need no window. The window tests run against a scripted server: they prepare rules,
 * options and queued dialog answers, run a command, then read back rows, message texts, sent
 * statements or written files. Options and the fail-once names are global state that outlives a
 * test, so a test sets the ones it depends on. Pending events are processed before the window's
 * state is read.
 */
#include "admin/fuserlist.h"

#include "admin/fdb.h"
#include "admin/fdblist.h"

#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "editors/security/fuser.h"
#include "listwindowfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>

TEST(UserListTexts, QueriesMatchTheGoldenTexts)
{
    // The names double as file names: "9" is compared with userlist_9.sql and read as version 9.
    // "Azure" has no number to convert, so it is passed as version 12 with the azure flag set.
    for (const char *profile : {"8", "9", "15", "Azure"}) {
        SCOPED_TRACE(profile);
        const bool azure = QLatin1String(profile) == QLatin1String("Azure");
        const int version = azure ? 12 : QString::fromLatin1(profile).toInt();
        QStringList parts;
        for (TPrincipalTab tab : {ptLogin, ptUser, ptSchema, ptDBRole, ptSRole})
            parts << UserListSQL(tab, QStringLiteral("Sales"), version, azure);
        // On Azure the user query is recorded a second time for master, because the user tab
        // differs there: outside master it shows no login column.
        if (azure)
            parts << UserListSQL(ptUser, QStringLiteral("Master"), version, azure);
        const QString all = parts.join("\r\n--\r\n") + "\r\n";
        QFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/admin/data/userlist_%1.sql").arg(QLatin1String(profile)));
        // With the variable set, a missing golden file is written from the current output and the
        // profile is skipped, so that run compares nothing for it. An existing file is not
        // rewritten; delete it first to record a new text. Without the variable a missing file
        // fails at the open below.
        if (!golden.exists() && qEnvironmentVariableIsSet("ZK_WRITE_GOLDEN")) {
            ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
            golden.write(all.toUtf8());
            continue;
        }
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
        // Neither side is opened in text mode, so the comparison includes the \r\n line ends. A
        // golden file whose line ends were converted fails here even if its SQL is the same.
        EXPECT_EQ(all, QString::fromUtf8(golden.readAll()));
    }
}

TEST(UserListTexts, CellsAndDrops)
{
    // Each entry feeds one raw server value to UserListCell for a tab and column. The result is a
    // translated text, the value unchanged (a user's "0" stays "0"), or a refusal for a login type
    // that is unknown or empty.
    const struct
    {
        TPrincipalTab tab;
        int column;
        const char *text;
        const char *cell; // null: left out
    } cells[] = {
        {ptDBRole, 3, "0", "固定"},
        {ptDBRole, 3, "1", "ユーザー定義"},
        {ptLogin, 1, "0", "Windows グループ"},
        {ptLogin, 1, "2", "SQLServer ログイン"},
        {ptLogin, 1, "4", "非対称キーにマップされるログイン"},
        {ptLogin, 1, "7", nullptr},
        {ptLogin, 1, "", nullptr},
        {ptLogin, 3, "False", "許可"},
        {ptLogin, 3, "0", "許可"},
        {ptLogin, 3, "1", "拒否"},
        {ptUser, 1, "0", "0"},
    };
    for (const auto &c : cells) {
        QString cell;
        const bool kept = UserListCell(c.tab, c.column, QString::fromUtf8(c.text), cell);
        EXPECT_EQ(kept, c.cell != nullptr) << c.text;
        // The cell text is checked only for values that are kept; for a refused one the return
        // value alone counts.
        if (c.cell) {
            EXPECT_EQ(cell, QString::fromUtf8(c.cell));
        }
    }
    // The option is global and may have been changed by an earlier test, so it is set before the
    // exact statement texts are compared.
    zkOption.UseLowerName = false;
    EXPECT_EQ(UserDropSQL(ptUser, "Sales", "u1", "", 15), "use [Sales]\r\n DROP USER u1");
    EXPECT_EQ(UserDropSQL(ptUser, "Sales", "DOM\\u", "", 8), "use [Sales]\r\n EXEC sp_revokedbaccess [DOM\\u]");
    EXPECT_EQ(UserDropSQL(ptDBRole, "Sales", "r]1", "", 9), "use [Sales]\r\n DROP ROLE [r]]1]");
    EXPECT_EQ(UserDropSQL(ptDBRole, "Sales", "r", "", 8), "use [Sales]\r\n EXEC sp_droprole r");
    EXPECT_EQ(UserDropSQL(ptLogin, "", "sa2", "", 9), "DROP LOGIN sa2");
    // On version 8 the procedure depends on the kind of login, which is passed as the displayed
    // type text and not as the server's number. Changing those cell texts therefore also affects
    // which drop is built.
    EXPECT_EQ(UserDropSQL(ptLogin, "", "sa2", "SQLServer ログイン", 8), "EXEC sp_droplogin sa2");
    EXPECT_EQ(UserDropSQL(ptLogin, "", "DOM\\g", "Windows グループ", 8), "EXEC sp_revokelogin [DOM\\g]");
    EXPECT_EQ(UserDropSQL(ptSchema, "Sales", "s", "", 9), "use [Sales]\r\n DROP SCHEMA s");
    // Version 8 has no schemas apart from their owners, so there is no statement to build and the
    // result is empty.
    EXPECT_EQ(UserDropSQL(ptSchema, "Sales", "s", "", 8), "");
}

// The drops of the listed users fail the first time only: each drop is
// answered, then the rules learn that the next one goes through.
class FailOnceBackend : public TScriptedBackend
{
public:
    using TScriptedBackend::TScriptedBackend;
    // The base class answers first, with the rules as they stand, and only then is a succeeding
    // rule loaded. In the other order the very first drop would already go through. The returned
    // batch is therefore still the refusal.
    TDBBatch Execute(const TDBRequest &request) override
    {
        TDBBatch batch = TScriptedBackend::Execute(request);
        // Takes the last line of the request, so "use [SalesDB]\r\n DROP USER dbo" gives "DROP
        // USER dbo". Without a line break lastIndexOf returns -1, the start becomes 0 and the
        // whole text is used.
        const QString statement = request.sql.mid(request.sql.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
        for (const QString &name : std::as_const(failOnce))
            if (statement == QStringLiteral("DROP USER ") + name)
                Script()->LoadText(QStringLiteral("rule exact: %1\n  rowcount: 0\n").arg(statement));
        return batch;
    }
    // Static because the connection factory creates the backends and the test holds no pointer to
    // them. The names stay set until someone clears them.
    static inline QStringList failOnce;
};

class UserListTest : public ListWindowTest
{
protected:
    // Clears the log after the logon, so what is logged afterwards comes from the list window and
    // not from connecting. The form is kept in the fixture for the test to use.
    TfrmUserList *open(const QString &database = QStringLiteral("SalesDB"))
    {
        form = logon();
        script->ClearLog();
        TfrmUserList *w = TfrmUserList::ShowWindow(form, database);
        processEvents();
        return w;
    }
    // The caption comes first, so index 0 is the caption and index n is SubItem(n - 1). These
    // indexes match the column numbers given to UserListCell.
    static QStringList cells(const TzkListView *list, int item)
    {
        return QStringList{list->Item(item).Caption} + list->Item(item).SubItems;
    }
};

// The caption looked up for "one window per connection" is the one shown,
// also for a login typed with blanks around it.
TEST_F(UserListTest, ASecondOpeningFindsTheFirstWhateverBlanksTheLoginHas)
{
    form = logon(QStringLiteral("SalesDB"), QStringLiteral(" sa "));
    TfrmUserList *first = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
    processEvents();
    ASSERT_TRUE(first);
    EXPECT_EQ(ToolWindowCaption(QStringLiteral("ユーザー情報"), form),
              QStringLiteral("ユーザー情報 - ") + form->GetConnectInfo(QString(), QString(), true));
    // The second opening raises the silent abort instead of returning a window. The count below
    // confirms that no second window was left behind.
    EXPECT_THROW(TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB")), EAbort);
    processEvents();
    EXPECT_EQ(main->findChildren<TfrmUserList *>().size(), 1);
}

TEST_F(UserListTest, TabsListThePrincipalsWithTheirIcons)
{
    TfrmUserList *w = open();
    EXPECT_EQ(w->windowTitle(), "ユーザー情報 - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->ActiveTab(), ptLogin);
    EXPECT_FALSE(w->cmbDatabase->isVisible()) << "the login tab lists the server's";
    // Each entry is the caption with its icon number in brackets; a selected row also ends in a
    // star, as the drop test shows.
    EXPECT_EQ(rows(w->lstObject),
              (QStringList{"sa[120]", "zkdemo[119]", "demo_login[120]", "CORP\\tanaka[120]", "CORP\\経理[120]"}));
    EXPECT_EQ(cells(w->lstObject, 4).mid(0, 4), (QStringList{"CORP\\経理", "Windows グループ", "master", "拒否"}));
    EXPECT_EQ(w->lstObject->Item(1).SubItem(2), "許可");
    EXPECT_EQ(w->lstObject->ColumnCaption(3), "ログイン許可");
    shoot(w->MDIFrame(), "userlist_login");

    w->SetActiveTab(ptUser);
    processEvents();
    EXPECT_TRUE(w->cmbDatabase->isVisible());
    EXPECT_EQ(w->cmbDatabase->currentText(), "SalesDB");
    EXPECT_EQ(rows(w->lstObject), (QStringList{"dbo[3]", "guest[2]", "sato[2]", "suzuki[2]"}));
    EXPECT_EQ(cells(w->lstObject, 2).mid(0, 4), (QStringList{"sato", "SalesDB", "demo_login", "sales"}));
    shoot(w->MDIFrame(), "userlist_user");

    w->SetActiveTab(ptDBRole);
    processEvents();
    EXPECT_EQ(w->lstObject->Item(0).SubItem(2), "固定");
    // The delete command goes by the first selected row: with db_datareader ahead of sales_staff
    // it is disabled, with sales_staff alone it is enabled. UpdateActions is called after each
    // selection so that the state read is the current one.
    select(w->lstObject, {"db_datareader", "sales_staff"});
    w->actObject->UpdateActions();
    EXPECT_FALSE(w->actDelete->isEnabled()) << "the first selected role is fixed";
    select(w->lstObject, {"sales_staff"});
    w->actObject->UpdateActions();
    EXPECT_TRUE(w->actDelete->isEnabled());

    w->SetActiveTab(ptSRole);
    processEvents();
    w->actObject->UpdateActions();
    EXPECT_FALSE(w->actNew->isEnabled());
    EXPECT_EQ(w->lstObject->ColumnCount(), 1);
}

TEST_F(UserListTest, AllDatabasesRunOnePassPerDatabase)
{
    TfrmUserList *w = open();
    w->SetActiveTab(ptUser);
    processEvents();
    // Drops the statements of the single-database listing, which would otherwise be counted among
    // the passes.
    script->ClearLog();
    w->cmbDatabase->setCurrentIndex(0);
    processEvents();
    EXPECT_EQ(w->cmbDatabase->currentText(), "(すべて)");
    const QStringList passes = sentWith("select u.name, db_name()");
    // Entry 0 is the one for all databases, hence count - 1 passes. Each database returns the same
    // four scripted users, so the list holds four rows per pass.
    EXPECT_EQ(passes.size(), w->cmbDatabase->count() - 1);
    EXPECT_EQ(w->lstObject->ItemCount(), 4 * (w->cmbDatabase->count() - 1));
    // The login tab ignores the choice: one pass.
    script->ClearLog();
    w->SetActiveTab(ptLogin);
    processEvents();
    EXPECT_EQ(sentWith("as logintype").size(), 1);
}

TEST_F(UserListTest, FailedDropsAreRetriedAndTheOnesLeftNamed)
{
    auto s = script;
    // The factory is replaced before open(), because the logon in it makes the connection that has
    // to use this backend. The lambda holds its own copy of the script pointer and not the
    // fixture.
    TFDConnection::SetDefaultBackendFactory([s] { return std::make_unique<FailOnceBackend>(s); });
    FailOnceBackend::failOnce = QStringList{"dbo", "guest"};
    TfrmUserList *w = open();
    w->SetActiveTab(ptUser);
    processEvents();
    select(w->lstObject, {"dbo", "guest", "sato"});
    // dbo and guest are refused until FailOnceBackend loads its succeeding rule for them after the
    // first try; sato goes through at once.
    rules("rule regex: ^\\s*DROP USER (dbo|guest)\\s*$\n  error: 15138, 1, 16, 1, owns a schema\n"
          "rule regex: ^\\s*DROP USER sato\\s*$\n  rowcount: 0\n");
    answers({{"Yes", {0}}, {"OK", {}}});
    script->ClearLog();
    zkOption.DelErr = false;
    w->actObject->UpdateActions();
    w->actDelete->trigger();
    processEvents();
    EXPECT_EQ(checkBoxes.value(0), "削除時のエラーを無視する");
    // The first pass sends all three drops in list order despite the refusals. The second sends
    // only the two that failed, and both now succeed, so five statements are expected.
    EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\n DROP USER dbo", "use [SalesDB]\r\n DROP USER guest",
                                      "use [SalesDB]\r\n DROP USER sato", "use [SalesDB]\r\n DROP USER dbo",
                                      "use [SalesDB]\r\n DROP USER guest"}));
    EXPECT_EQ(rows(w->lstObject), QStringList{"suzuki[2]"});
    EXPECT_EQ(texts.value(1), "オブジェクトが削除されました。");

    // Two that never drop stay selected and are named.
    FailOnceBackend::failOnce.clear();
    // The scripted server still returns the users dropped above, so reloading brings them back for
    // the second half.
    w->Reload();
    // guest already has a succeeding rule from the first half, so its refusal here relies on rules
    // loaded later winning over earlier ones. dbo is not named and keeps its succeeding rule, so
    // it alone is dropped.
    rules("rule regex: ^\\s*DROP USER (guest|suzuki)\\s*$\n  error: 15138, 1, 16, 1, owns a schema\n");
    select(w->lstObject, {"dbo", "guest", "suzuki"});
    texts.clear();
    answers({{"Yes", {}}, {"OK", {}}});
    w->actObject->UpdateActions();
    w->actDelete->trigger();
    processEvents();
    EXPECT_EQ(rows(w->lstObject), (QStringList{"guest[2]*", "sato[2]", "suzuki[2]*"}));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains("SalesDB.guest")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains("SalesDB.suzuki"));
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(UserListTest, ScriptFilesFollowTheFolderAndGrantOptions)
{
    RegisterSecurityEditorWindows();
    TfrmUserList *w = open();
    w->SetActiveTab(ptUser);
    processEvents();
    ScriptOption.OneScript = false;
    ScriptOption.Dir = true;
    ScriptOption.Grant = true;
    ScriptOption.GrantMode = 2;
    ScriptOption.Drop = false;
    // dbo's description is refused here: its script fails.
    rules("rule contains: WHERE u.type in ('U', 'S', 'G', 'C', 'K') and u.name = @P1\n"
          "  params: ^@P1 = N'dbo'$\n"
          "  error: 229, 1, 14, 1, The SELECT permission was denied.\n");
    QTemporaryDir dir;
    // dbo's file of an earlier run stays as it was.
    leaveFile(dir.path() + "/SalesDB/USER/dbo.SQL", "old dbo\r\n");
    select(w->lstObject, {"dbo", "sato"});
    answers({{"OK", {}}});
    w->RunScript(dir.path() + "/");
    // dbo.SQL is in the list only because it was left there beforehand. With the grant options on,
    // the grants go to a file of their own in the database's folder.
    EXPECT_EQ(FilesBelow(dir.path()),
              (QStringList{"SalesDB/USER/dbo.SQL", "SalesDB/USER/sato.SQL", "SalesDB/_GRANT.SQL"}));
    EXPECT_EQ(fileBytes(dir.path() + "/SalesDB/USER/dbo.SQL"), "old dbo\r\n");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], "一部のオブジェクトのスクリプトを出力できませんでした。\r\n\r\n"
                        "出力したオブジェクト：\r\n　SalesDB.sato\r\n\r\n"
                        "出力できなかったオブジェクト：\r\n　SalesDB.dbo：The SELECT permission was denied.");

    // Without folders, two users of one name from two databases share a file.
    ScriptOption.Dir = false;
    ScriptOption.Grant = false;
    QTemporaryDir flat;
    w->cmbDatabase->setCurrentIndex(0);
    processEvents();
    select(w->lstObject, {"sato"});
    // At least two rows must be selected, otherwise the check for a shared file would pass without
    // anything being shared.
    ASSERT_GE(w->lstObject->SelCount(), 2);
    texts.clear();
    answers({{"OK", {}}});
    w->RunScript(flat.path());
    EXPECT_EQ(FilesBelow(flat.path()), QStringList{"sato.SQL"});
    QFile f(flat.path() + "/sato.SQL");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Four users are listed per database, so ItemCount() / 4 is the number of databases: 12 rows
    // would mean 3 expected CREATE USER statements. A file overwritten by each script would hold
    // just one.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).count("CREATE USER", Qt::CaseInsensitive), w->lstObject->ItemCount() / 4)
        << "every database's sato, none overwritten";
}

TEST_F(UserListTest, AzureOutsideMasterLocksTheUserTab)
{
    form = logon();
    // The flags are changed after the logon but before the window opens, so the window is built
    // for Azure and a database other than master.
    form->IsAzure = true;
    form->g_DataBase = "SalesDB";
    TfrmUserList *w = TfrmUserList::ShowWindow(form, QString());
    processEvents();
    EXPECT_EQ(w->ActiveTab(), ptUser);
    EXPECT_FALSE(w->tabPrincipal->isTabVisible(ptLogin));
    EXPECT_FALSE(w->tabPrincipal->isTabVisible(ptSRole));
    EXPECT_FALSE(w->cmbDatabase->isEnabled());
    EXPECT_EQ(w->lstObject->ColumnWidth(2), 0) << "no login column outside master";
    select(w->lstObject, {"sato"});
    w->actObject->UpdateActions();
    EXPECT_FALSE(w->actNew->isEnabled());
    EXPECT_FALSE(w->actOpen->isEnabled());
    EXPECT_FALSE(w->actScript->isEnabled());
    // Deleting is the one command of these four that stays available for the selected user.
    EXPECT_TRUE(w->actDelete->isEnabled());
}

TEST_F(UserListTest, ExcelListOfTheSelectedUsers)
{
    TfrmUserList *w = open();
    w->SetActiveTab(ptUser);
    processEvents();
    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path() + "/";
    zkOption.ExcelExt = ".xlsx";
    zkOption.ExcelHeader = true;
    // Accepts the proposed name unchanged, so the file is expected under the list's own name,
    // USER_LIST, in the Excel folder.
    w->AskExcelFile = [](QWidget *, QString &) { return true; };
    select(w->lstObject, {"sato"});
    answers({{"OK", {}}});
    w->actOutputToExcelFileExecute();
    const QList<QStringList> sheet = ReadXlsxCells(dir.path() + "/USER_LIST.xlsx");
    // One header row and one data row: the unselected users are not exported.
    ASSERT_EQ(sheet.size(), 2);
    EXPECT_EQ(sheet[0].mid(0, 3), (QStringList{"ユーザー名", "データベース", "ログイン名"}));
    EXPECT_EQ(sheet[1].mid(0, 4), (QStringList{"sato", "SalesDB", "demo_login", "sales"}));
}

TEST_F(UserListTest, TheEditorsOpenFromTheList)
{
    RegisterSecurityEditorWindows();
    TfrmUserList *w = open();
    w->SetActiveTab(ptUser);
    processEvents();
    select(w->lstObject, {"sato"});
    w->actObject->UpdateActions();
    w->actOpen->trigger();
    processEvents();
    EXPECT_EQ(w->lstObject->SelCount(), 0) << "the opened row is deselected";
    bool found = false;
    // Looks through all open child windows by class name, since the list window is among them and
    // the editor's position is not fixed.
    for (QMdiSubWindow *sub : area()->subWindowList())
        found = found || sub->widget()->metaObject()->className() == QLatin1String("TfrmUser");
    EXPECT_TRUE(found) << "the user editor opened";
}

TEST_F(UserListTest, TheMainAndConnectionWindowCommandsOpenBothLists)
{
    RegisterAdminWindows();
    form = logon();
    processEvents();
    // The connection window's command on a database node preselects it.
    TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("InventoryDB"), false);
    ASSERT_TRUE(node);
    // The node is selected and its context popup opened and closed before the command runs, as a
    // user would reach it. The command then passes that node's database on to the list.
    form->lstTree->SetSelected(node);
    form->lstTree->OnContextPopup(QPoint(0, 0));
    form->popTree->close();
    form->actUserExecute();
    processEvents();
    QList<TfrmUserList *> users = main->findChildren<TfrmUserList *>();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->cmbDatabase->currentText(), "InventoryDB");
    // A second open brings the first to the front.
    QAction *command = main->Action(QStringLiteral("actAdminUser"));
    ASSERT_TRUE(command);
    // Triggering a disabled QAction does nothing, so the command is enabled by hand to make sure
    // its handler runs.
    command->setEnabled(true);
    EXPECT_THROW(command->trigger(), EAbort) << "the silent abort, caught where events are dispatched";
    processEvents();
    EXPECT_EQ(main->findChildren<TfrmUserList *>().size(), 1);

    QAction *databases = main->Action(QStringLiteral("actAdminDatabase"));
    ASSERT_TRUE(databases);
    databases->setEnabled(true);
    databases->trigger();
    processEvents();
    ASSERT_EQ(main->findChildren<TfrmDbList *>().size(), 1);
    EXPECT_EQ(main->findChildren<TfrmDbList *>()[0]->lstDataBase->ItemCount(), 7);
}
