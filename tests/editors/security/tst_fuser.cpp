// The user editor: its scripts per server, the definition page's compile,
// the owned-schema grid, validation, the source page and the delete.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/security/fuser.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "support/stop/stopwhenheld.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

class UserEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        // No batch fails unless a test says so (the count of a real run in
        // another test would stay).
        EditorServices().FailedBatches = [] { return 0; };
        zkOption.UseLowerName = false; // regular names stay bare
    }
    TfrmUser *open(TfrmObject *form, const QString &name, TOpenMode mode = omDefine)
    {
        return TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), name,
                                                [mode](TfrmUser &w) { w.SetOpenMode(mode); });
    }
    TfrmUser *open(const QString &name, TOpenMode mode = omDefine, const char *profile = "V15")
    {
        TfrmObject *form = logonAs(profile);
        return form ? open(form, name, mode) : nullptr;
    }
    static int schemaRow(TfrmUser *w, const QString &schema)
    {
        for (int r = 1; r < w->grdSchema->RowCount(); ++r)
            if (w->grdSchema->Cells(1, r) == schema)
                return r;
        return -1;
    }
    QString scriptOf(TfrmObject *form, const QString &name, bool drop)
    {
        TScriptOption options = ScriptOption;
        options.Database = 0;
        options.Drop = drop;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 3;
        request.Database = QStringLiteral("SalesDB");
        request.ObjectName = name;
        TfrmObjectEditor::WriteScript<TfrmUser>(form, request, options, sink);
        return sink.Text;
    }
};

// The CREATE and DROP scripts of app per server, as a script and as the
// source page of a shown window.
class UserScriptProfileTest
    : public UserEditorTest
    , public ::testing::WithParamInterface<const char *>
{
};

TEST_P(UserScriptProfileTest, CreateAndDrop)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/user_scripts.txt"));
    const QString p = QLatin1String(GetParam());
    TfrmObject *form = logonAs(GetParam());
    ASSERT_TRUE(form);
    auto chop = [](QString s) {
        if (s.endsWith(QLatin1String("\r\n")))
            s.chop(2);
        return s;
    };
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_create"), chop(scriptOf(form, "app", false))));
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_drop"), chop(scriptOf(form, "app", true))));
    TfrmUser *w = open(form, QStringLiteral("app"), omSource);
    ASSERT_TRUE(w);
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_shown"), w->fraMemo->txtSQL->Lines()->GetTextStr().trimmed()));
    // Version 8 has neither default schema, owned schemas nor resources.
    const bool v9 = p != QLatin1String("V8");
    EXPECT_EQ(!w->pnlDefSchema->isHidden(), v9);
    EXPECT_EQ(!w->pnlRight->isHidden(), v9);
    EXPECT_EQ(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabResource)), v9);
    EXPECT_EQ(w->cmbDatabase->isEnabledTo(w->pnlName), p != QLatin1String("AZ"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, UserScriptProfileTest, ::testing::Values("V8", "V10", "V15", "AZ"));

// The builders on hand-made states: the special names, orphans, owned
// schemas given up, names that need brackets.
TEST(UserScriptTest, Builders)
{
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    TUserScriptContext c;
    c.Database = QStringLiteral("SalesDB");
    c.LogonDatabase = QStringLiteral("SalesDB");
    auto state = [](const QString &name) {
        TUserScriptState s;
        s.Name = name;
        s.NameFromCatalogue = true;
        s.Login = QStringLiteral("applogin");
        s.DefSchema = QStringLiteral("dbo");
        s.DefSchemaEnabled = true;
        s.OwnedShown = true;
        return s;
    };
    const QStringList use{QStringLiteral("use [SalesDB]\r\ngo")};
    for (const char *special : {"dbo", "sys", "guest", "INFORMATION_SCHEMA"}) {
        SCOPED_TRACE(special);
        TUserScriptState s = state(QLatin1String(special));
        s.Owned = {{QStringLiteral("s1"), true, true}, {QStringLiteral("s2"), false, false}};
        QStringList lines;
        UserCreateScript(lines, s, c);
        EXPECT_EQ(lines, (use + QStringList{"ALTER AUTHORIZATION ON SCHEMA::s1 TO " + BracketName(s.Name), "go"}));
        lines.clear();
        s.Owned.clear();
        UserCreateScript(lines, s, c);
        EXPECT_TRUE(lines.isEmpty());
    }
    // An orphan is mapped to its login, then ALTER USER; an owned schema
    // given up goes to dbo, a new one to the user.
    TUserScriptState orph = state(QStringLiteral("orph"));
    orph.LoginEnabled = true;
    orph.Owned = {
        {QStringLiteral("s1"), false, true}, {QStringLiteral("s2"), true, false}, {QStringLiteral("s3"), true, true}};
    QStringList lines;
    // From version 10 by ALTER USER, which runs in the compile's
    // transaction; before by the procedure.
    for (const int ver : {10, 9}) {
        c.DBVer = ver;
        lines.clear();
        UserAlterScript(lines, orph, c);
        EXPECT_EQ(lines, (use
                          + QStringList{ver >= 10 ? "ALTER USER orph WITH LOGIN = applogin"
                                                  : "EXEC sp_change_users_login update_one, orph, applogin",
                                        "go", "ALTER USER orph WITH DEFAULT_SCHEMA = dbo", "go",
                                        "ALTER AUTHORIZATION ON SCHEMA::s1 TO dbo", "go",
                                        "ALTER AUTHORIZATION ON SCHEMA::s2 TO orph", "go"}));
    }
    c.DBVer = 15;
    // A blank default schema: the use line alone.
    TUserScriptState blank = state(QStringLiteral("app"));
    blank.DefSchema = QStringLiteral("  ");
    lines.clear();
    UserAlterScript(lines, blank, c);
    EXPECT_EQ(lines, use);

    // Names with "]", a Windows login, typed names taken as bracketed.
    TUserScriptState odd = state(QStringLiteral("a]b"));
    odd.IsNew = true;
    odd.NameFromCatalogue = false;
    odd.Login = QStringLiteral("DOM\\u");
    odd.DefSchema = QStringLiteral("[s x]");
    lines.clear();
    UserCreateScript(lines, odd, c);
    EXPECT_EQ(lines, (use + QStringList{"CREATE USER [a]]b] FOR LOGIN [DOM\\u] WITH DEFAULT_SCHEMA = [s x]", "go"}));
    c.DBVer = 8;
    lines.clear();
    UserCreateScript(lines, odd, c);
    EXPECT_EQ(lines, (use + QStringList{"EXEC sp_grantdbaccess [DOM\\u], [a]]b]", "go"}));
    lines.clear();
    UserDropScript(lines, odd, c);
    EXPECT_EQ(lines, (use + QStringList{"EXEC sp_revokedbaccess [a]]b]", "go"}));
    // A catalogue name that begins with "[" is still a name.
    TUserScriptState bracketed = state(QStringLiteral("[x]"));
    c.DBVer = 15;
    lines.clear();
    UserDropScript(lines, bracketed, c);
    EXPECT_EQ(lines, (use + QStringList{"DROP USER [[x]]]", "go"}));
    // A script on Azure writes no use line; the ALTER script always does.
    c.IsAzure = true;
    c.ScriptMode = true;
    lines.clear();
    UserDropScript(lines, bracketed, c);
    EXPECT_EQ(lines, (QStringList{"DROP USER [[x]]]", "go"}));
    lines.clear();
    UserAlterScript(lines, blank, c);
    EXPECT_EQ(lines, use);
    zkOption = saved;
}

TEST_F(UserEditorTest, LoadsTheUserAndItsOwnedSchemas)
{
    TfrmUser *w = open("app");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("USER - SalesDB.app @ srv1.SalesDB"));
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabDefine);
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("applogin"));
    EXPECT_EQ(w->cmbDefSchema->currentText(), QStringLiteral("dbo"));
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->pnlLogin->isEnabled());
    EXPECT_TRUE(w->pnlDefSchema->isEnabled());
    // Owners compare exactly: s2's owner "App" is not app.
    EXPECT_TRUE(w->grdSchema->Checked(0, schemaRow(w, "s1")));
    EXPECT_FALSE(w->grdSchema->Checked(0, schemaRow(w, "s2")));
    EXPECT_FALSE(w->grdSchema->IsChanged());
    EXPECT_FALSE(w->Modified());
    // A second window of the user brings the first forward.
    EXPECT_THROW(open(w->Connection(), QStringLiteral("app")), EAbort);
}

TEST_F(UserEditorTest, UnchangedUserStillWritesItsDefaultSchema)
{
    TfrmUser *w = open("app");
    ASSERT_TRUE(w);
    QString history;
    EditorServices().SaveBefore = [&history](TfrmObject *, const QString &db, const QString &, const QString &name,
                                             int kind) { history = db + "|" + name + "|" + QString::number(kind); };
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER USER app WITH DEFAULT_SCHEMA = dbo", "go"}));
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    // The history keeps the user under its own database.
    EXPECT_EQ(history, QStringLiteral("SalesDB|app|3"));
}

// A schema given up goes to dbo, one taken to the user. An owner change
// drops every permission on the schema: they are read first and given back
// after it in the same transaction, but for the new owner's, which an
// owner cannot hold; the question names both, and No sends nothing.
TEST_F(UserEditorTest, OwnedSchemaGivenUpGoesToDboWithItsPermissions)
{
    rules(R"(
rule contains: FROM sys.database_permissions p INNER JOIN sys.database_principals g
  params: ^@P1 = N'sales'$
  result: state char(1), permission_name nvarchar(128), class tinyint, sch nvarchar(128), name nvarchar(128), col nvarchar(128), securable_type char(2), grantee nvarchar(128)
  row: 'D', N'DELETE', 3, NULL, N'sales', NULL, NULL, N'app'
  row: 'W', N'SELECT', 3, NULL, N'sales', NULL, NULL, N'orph'
)");
    TfrmUser *w = open("app");
    ASSERT_TRUE(w);
    w->grdSchema->SetChecked(0, schemaRow(w, "s1"), false);
    w->grdSchema->SetChecked(0, schemaRow(w, "sales"), true);
    EXPECT_TRUE(w->Modified());
    answers = {IDNO};
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_TRUE(previewed.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("スキーマの所有者を変更すると、スキーマに対する権限はすべて削除されます。\r\n"
                                          "スキーマ s1 の所有者を dbo に変更した後、次の権限を付け直します:\r\n"
                                          "  GRANT SELECT ON SCHEMA::s1 TO app\r\n"
                                          "  GRANT REFERENCES ON SCHEMA::s1 TO orph\r\n"
                                          "スキーマ sales の所有者を app に変更した後、次の権限を付け直します:\r\n"
                                          "  GRANT SELECT ON SCHEMA::sales TO orph WITH GRANT OPTION\r\n"
                                          "スキーマ sales の次の権限は新しい所有者 app のもので、"
                                          "所有者には付けられないため失われます:\r\n"
                                          "  DENY DELETE ON SCHEMA::sales TO app\r\n"
                                          "よろしいですか？"));
    answers = {IDYES};
    w->Compile();
    EXPECT_EQ(
        previewed,
        InOneTransaction({"use [SalesDB]", "go", "ALTER USER app WITH DEFAULT_SCHEMA = dbo", "go",
                          "ALTER AUTHORIZATION ON SCHEMA::s1 TO dbo", "go", "GRANT SELECT ON SCHEMA::s1 TO app", "go",
                          "GRANT REFERENCES ON SCHEMA::s1 TO orph", "go", "ALTER AUTHORIZATION ON SCHEMA::sales TO app",
                          "go", "GRANT SELECT ON SCHEMA::sales TO orph WITH GRANT OPTION", "go"}));
    // The source page's text and the script output give nothing back.
    EXPECT_FALSE(scriptOf(w->Connection(), "app", false).contains(QLatin1String("GRANT")));
}

TEST_F(UserEditorTest, OrphanIsMappedToTheChosenLogin)
{
    TfrmUser *w = open("orph");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->pnlLogin->isEnabled());
    w->cmbLoginDropDown();
    EXPECT_EQ(ComboItems(w->cmbLogin), (QStringList{"applogin", "CORP\\tanaka", "sa"}));
    w->cmbLogin->setCurrentIndex(1);
    w->Compile();
    EXPECT_EQ(previewed, InOneTransaction({"use [SalesDB]", "go", "ALTER USER orph WITH LOGIN = [CORP\\tanaka]", "go",
                                           "ALTER USER orph WITH DEFAULT_SCHEMA = dbo", "go"}));
}

TEST_F(UserEditorTest, DboKeepsTheSchemasItOwns)
{
    TfrmUser *w = open("dbo");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->pnlLogin->isEnabled());
    EXPECT_FALSE(w->pnlDefSchema->isEnabled());
    const int row = schemaRow(w, "sales");
    ASSERT_TRUE(w->grdSchema->Checked(0, row));
    w->grdSchema->SetChecked(0, row, false);
    EXPECT_TRUE(w->grdSchema->Checked(0, row));
    EXPECT_FALSE(w->Modified());
    // Another owner's schema can be taken.
    w->grdSchema->SetChecked(0, schemaRow(w, "s1"), true);
    EXPECT_TRUE(w->Modified());

    // Without a login dbo stops at the login's message; nothing runs.
    w->cmbLogin->setEditText(QString());
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"ログイン名を入力して下さい。"});
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_NE(QApplication::focusWidget(), w->cmbLogin);
}

TEST_F(UserEditorTest, NewUserValidationOrderAndCreate)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, QString(), QString(), QString());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("USER - 新規"));
    EXPECT_TRUE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabResource)));
    EXPECT_THROW(w->Compile(), EAbort);
    w->cmbDatabase->setEditText(QStringLiteral("SalesDB"));
    EXPECT_THROW(w->Compile(), EAbort);
    w->txtName->setText(QStringLiteral("newbie"));
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, (QStringList{"データベース名を入力して下さい。", "名前を入力して下さい。",
                                     "ログイン名を入力して下さい。"}));
    EXPECT_TRUE(previewed.isEmpty());
    // guest passes without a login.
    w->txtName->setText(QStringLiteral("guest"));
    previewOK = false;
    w->Compile();
    EXPECT_EQ(previewed.value(2), QStringLiteral("CREATE USER guest FOR LOGIN "));
    w->txtName->setText(QStringLiteral("newbie"));
    w->cmbLogin->setEditText(QStringLiteral("applogin"));
    w->cmbDefSchema->setEditText(QStringLiteral("sales"));
    previewOK = true;
    // The reload after the run finds the new user.
    rules(R"(
rule contains: WHERE u.type in ('U', 'S', 'G', 'C', 'K') and u.name = @P1
  params: ^@P1 = N'newbie'$
  result: login nvarchar(128), default_schema_name nvarchar(128)
  row: N'applogin', N'sales'
)");
    w->Compile();
    EXPECT_EQ(executed, (QStringList{"use [SalesDB]", "go",
                                     "CREATE USER newbie FOR LOGIN applogin WITH DEFAULT_SCHEMA = sales", "go"}));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("USER - SalesDB.newbie @ srv1.SalesDB"));
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabResource)));
}

// The source page replaces the user, after a question (No the default):
// in one transaction its schema goes to dbo, the user is dropped, the text
// runs, and what the drop took is given back: its roles, its grants (with
// the grant option) and denies, and those on its schema. Before version
// 11 the roles go back through the procedure, which refuses a transaction:
// the question says so; version 8 has nothing to give back.
TEST_F(UserEditorTest, SourcePageKeepsWhatTheUnchangedTextDoesNotCarry)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/user_scripts.txt"));
    for (const char *profile : {"V15", "V10", "V8"}) {
        SCOPED_TRACE(profile);
        TfrmUser *w = open("app", omSource, profile);
        ASSERT_TRUE(w);
        const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
        EXPECT_TRUE(text.contains(QLatin1String("app FOR LOGIN applogin")) || text.contains("sp_grantdbaccess"));
        messages.clear();
        previewed.clear();
        answers = {IDNO};
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_TRUE(previewed.isEmpty());
        answers = {IDYES};
        previewOK = false;
        w->Compile();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0], messages[1]);
        EXPECT_TRUE(golden.Matches(QLatin1String(profile) + QStringLiteral("_source_question"), messages[0]));
        EXPECT_TRUE(golden.Matches(QLatin1String(profile) + QStringLiteral("_source"), previewed.join("\r\n")));
        // Closed as the user closes it; the frame goes at the next turn.
        w->Connection()->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Before version 11 sp_addrolemember refuses a user transaction: the drop,
// the text, the schema and the permissions run as one transaction, and the
// role memberships go back after its commit, one call each; a call the
// server refuses is named to the user, the rest of the change stays.
TEST_F(UserEditorTest, OlderServerGivesRolesBackAfterTheCommit)
{
    TfrmUser *w = open("app", omSource, "V10");
    ASSERT_TRUE(w);
    qsizetype sentAtRun = -1;
    EditorServices().ExecuteInTransaction = [&](TfrmObject *, const QStringList &sql) {
        executed = sql;
        sentAtRun = script->Statements().size();
    };
    const QString addRole = QStringLiteral(
        "use [SalesDB]\r\nIF NOT EXISTS (SELECT * FROM sys.database_role_members rm INNER JOIN "
        "sys.database_principals r ON r.principal_id = rm.role_principal_id INNER JOIN sys.database_principals m ON "
        "m.principal_id = rm.member_principal_id WHERE r.name = N'db_datareader' AND m.name = N'app')\r\n"
        "    EXEC sp_addrolemember db_datareader, app");
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("次のメンバーシップは変更をコミットした後で付け直します:\r\n"
                                                    "  ロール db_datareader のメンバー app")))
        << messages[0].toStdString();
    ASSERT_GE(executed.size(), 4);
    EXPECT_EQ(executed.mid(0, 4), (QStringList{"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go"}));
    const QString run = executed.join(QLatin1Char('\n'));
    for (const char *statement :
         {"DROP USER app", "CREATE USER app FOR LOGIN applogin WITH DEFAULT_SCHEMA = dbo",
          "    ALTER AUTHORIZATION ON SCHEMA::s1 TO app", "DENY DELETE ON SCHEMA::sales TO app", "COMMIT TRANSACTION"})
        EXPECT_TRUE(executed.contains(QLatin1String(statement))) << statement;
    EXPECT_FALSE(run.contains(QLatin1String("sp_addrolemember")));
    const QStringList sent = sentByTheWindow();
    ASSERT_GE(sentAtRun, 0);
    EXPECT_EQ(sent.indexOf(addRole), sentAtRun) << sent.join("\n---\n").toStdString();
    EXPECT_FALSE(w->Modified());

    rules(R"(
rule regex: EXEC sp_addrolemember db_datareader, app$
  error: 15410, 1, 11, 1, User or role 'app' does not exist in this database.
)");
    messages.clear();
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1],
              QStringLiteral("変更はコミットされましたが、コミットの後で実行する処理の一部がエラーになりました。"
                             "\r\n\r\nエラーになった処理:\r\n  ロール db_datareader のメンバー app（User or role "
                             "'app' does not exist in this database.）"))
        << messages[1].toStdString();
    // The change itself stands: the window reads it back.
    EXPECT_FALSE(w->IsNew());
    EXPECT_FALSE(w->Modified());
}

// ESC while a membership is given back after the commit ends the calls:
// the one it cancelled and those after it are not sent, and the message
// names what was given back, what was stopped and what was not sent.
TEST_F(UserEditorTest, EscStopsTheMembershipsAfterTheCommit)
{
    TfrmUser *w = open("app", omSource, "V10");
    ASSERT_TRUE(w);
    EditorServices().ExecuteInTransaction = [&](TfrmObject *, const QStringList &sql) { executed = sql; };
    rules(R"(
rule contains: FROM sys.database_role_members rm INNER JOIN sys.database_principals r
  params: ^@P1 = N'app', @P2 = N'app'$
  result: role_name nvarchar(128), member_name nvarchar(128)
  row: N'db_datareader', N'app'
  row: N'sales_staff', N'app'
  row: N'r3', N'app'
rule regex: EXEC sp_addrolemember sales_staff, app$
  delay: 30000
  rowcount: 0
)");
    answers = {IDYES};
    {
        TStopWhenHeld stop(HeldOn(script), QStringLiteral("EXEC sp_addrolemember sales_staff, app"), PressEscape(w));
        w->Compile();
        EXPECT_EQ(stop.Failure(), "");
    }
    const QStringList sent = sentByTheWindow();
    EXPECT_EQ(sent.filter(QStringLiteral("EXEC sp_addrolemember db_datareader, app")).size(), 1);
    EXPECT_TRUE(sent.filter(QStringLiteral("EXEC sp_addrolemember r3")).isEmpty())
        << sent.join("\n---\n").toStdString();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1],
              QStringLiteral("変更はコミットされましたが、コミットの後で実行する処理を中止しました。\r\n\r\n"
                             "実行した処理:\r\n  ロール db_datareader のメンバー app\r\n\r\n"
                             "中止した処理:\r\n  ロール sales_staff のメンバー app\r\n\r\n"
                             "実行していない処理:\r\n  ロール r3 のメンバー app"));
}

// A source text that creates the user under another name: the question
// says so, everything the drop took goes back to the new name, and the
// window follows it.
TEST_F(UserEditorTest, RenamedInItsSourceGetsItsOwnBack)
{
    TfrmUser *w = open("app", omSource);
    ASSERT_TRUE(w);
    rules(R"(
rule contains: WHERE u.type in ('U', 'S', 'G', 'C', 'K') and u.name = @P1
  params: ^@P1 = N'app2'$
  result: login nvarchar(128), default_schema_name nvarchar(128)
  row: N'applogin', N'dbo'
)");
    TzkMemo *memo = w->fraMemo->txtSQL;
    memo->Lines()->SetTextStr(
        memo->Lines()->GetTextStr().replace(QRegularExpression(QStringLiteral("\\bapp\\b")), QStringLiteral("app2")));
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("ソースから作成すると、ユーザー「app」を削除してから「app2」として作成し直します。\r\n"
                       "ユーザーの権限、ユーザーに対する権限、ロールのメンバーシップと所有するスキーマは「app2」に")))
        << messages[0].toStdString();
    const qsizetype create =
        executed.indexOf(QStringLiteral("CREATE USER app2 FOR LOGIN applogin WITH DEFAULT_SCHEMA = dbo"));
    ASSERT_GT(create, 0) << executed.join("\n").toStdString();
    for (const char *back : {"    ALTER AUTHORIZATION ON SCHEMA::s1 TO app2", "GRANT CREATE TABLE TO app2",
                             "GRANT CONTROL ON SCHEMA::s1 TO app2 WITH GRANT OPTION",
                             "DENY IMPERSONATE ON USER::orph TO app2", "    ALTER ROLE db_datareader ADD MEMBER app2"})
        EXPECT_GT(executed.indexOf(QLatin1String(back)), create) << back;
    // After the drop the old name is gone from the script.
    for (qsizetype i = create; i < executed.size(); ++i)
        EXPECT_FALSE(executed[i].endsWith(QLatin1String(" app")) || executed[i].contains(QLatin1String("N'app'")))
            << executed[i].toStdString();
    EXPECT_EQ(w->txtName->text(), QStringLiteral("app2"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("USER - SalesDB.app2 @ ")))
        << w->windowTitle().toStdString();
}

TEST_F(UserEditorTest, DeleteDropsTheUser)
{
    struct Case
    {
        const char *profile;
        const char *statement;
    };
    for (const Case c : {Case{"V15", "DROP USER app"}, Case{"V8", "EXEC sp_revokedbaccess app"}}) {
        SCOPED_TRACE(c.profile);
        TfrmUser *w = open("app", omDefine, c.profile);
        ASSERT_TRUE(w);
        QPointer<TfrmUser> alive(w);
        TfrmObject *form = w->Connection(); // the window is gone after the delete
        script->ClearLog();
        messages.clear();
        answers = {IDYES};
        w->Delete();
        // One batch: the use line and the drop.
        const QStringList sent = sentByTheWindow();
        EXPECT_TRUE(sent.contains(QStringLiteral("use [SalesDB]\r\n ") + QLatin1String(c.statement)))
            << sent.join(" | ").toStdString();
        EXPECT_EQ(messages.value(1), QStringLiteral("オブジェクトが削除されました。"));
        processEvents();
        EXPECT_TRUE(alive.isNull() || !alive->isVisible());
        delete form;
    }
}

TEST_F(UserEditorTest, UsersOfOneNameInTwoDatabasesAreTwoWindows)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmUser *sales = open(form, QStringLiteral("app"));
    ASSERT_TRUE(sales);
    TfrmUser *inventory = TfrmObjectEditor::Open<TfrmUser>(form, "InventoryDB", QString(), QStringLiteral("app"));
    ASSERT_TRUE(inventory);
    EXPECT_NE(sales, inventory);
    EXPECT_EQ(inventory->windowTitle(), QStringLiteral("USER - InventoryDB.app @ srv1.SalesDB"));
    // The same user again is the open window, brought forward.
    EXPECT_THROW(open(form, QStringLiteral("app")), EAbort);
}

TEST_F(UserEditorTest, MissingUserLeavesNoWindow)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    EXPECT_THROW(open(form, QStringLiteral("ghost")), EAbort);
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    EXPECT_TRUE(script->Statements().filter("INNER JOIN sys.schemas AS sec").isEmpty());
    // A script writes nothing.
    EXPECT_TRUE(scriptOf(form, "ghost", false).isEmpty());
}

} // namespace

namespace {

// The demo catalogue (what ./zk demo serves); with ZK_SHOT_DIR set, the
// pages are saved as pictures to look at.
class DemoUserTest : public ConnectionWindowTest
{
};

// The owned-schema columns share the panel's width once the splitter has
// given it (they stayed at their smallest, headers cut, in a new window).
TEST_F(DemoUserTest, OwnedSchemaColumnsShareTheirPanel)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), QString(), [](TfrmUser &) {});
    ASSERT_TRUE(w);
    processEvents();
    const int room = w->pnlRight->contentsRect().width();
    EXPECT_GT(room, 200);
    EXPECT_EQ(w->grdSchema->ColWidths(0) + w->grdSchema->ColWidths(1) + w->grdSchema->ColWidths(2) + 20, room);
    w->parentWidget()->resize(w->parentWidget()->width() + 120, w->parentWidget()->height());
    processEvents();
    EXPECT_EQ(w->grdSchema->ColWidths(0) + w->grdSchema->ColWidths(1) + w->grdSchema->ColWidths(2) + 20,
              w->pnlRight->contentsRect().width());
}

TEST_F(DemoUserTest, SatoOnEveryPage)
{
    zkOption.UseLowerName = false;
    TfrmObject *form = logon();
    TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "sato",
                                                   [](TfrmUser &u) { u.SetOpenMode(omGrant); });
    ASSERT_TRUE(w);
    ASSERT_EQ(w->lstResource()->ItemCount(), 2);
    w->lstResource()->SetSelected(0, true);
    EXPECT_EQ(w->grdGrant()->Rows(8), (QStringList{"SELECT", "dbo", "1", "1", ""}));
    const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
    if (dir.isEmpty())
        return;
    w->parentWidget()->resize(760, 520);
    processEvents();
    w->grab().save(dir + "/user_resource.png");
    w->pagObject->setCurrentWidget(w->tabDefine);
    processEvents();
    w->grab().save(dir + "/user_define.png");
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    w->grab().save(dir + "/user_source.png");
}

// What the drop of a user takes is read before anything is sent: reads the
// server refuses stop the re-creation from the source tab, one message
// naming each part with the server's text; nothing is run.
TEST_F(UserEditorTest, RefusedReadsStopTheSourceRecreation)
{
    TfrmUser *w = open("app", omSource);
    ASSERT_TRUE(w);
    rules(R"(
rule contains: SELECT s.name FROM sys.schemas s INNER JOIN sys.database_principals p
  params: ^@P1 = N'app'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'schemas'.
rule contains: FROM sys.database_role_members rm
  params: ^@P1 = N'app', @P2 = N'app'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'database_role_members'.
)");
    answers = {IDYES};
    QString told;
    try {
        w->Compile();
    } catch (const Exception &e) {
        told = e.message();
    }
    EXPECT_EQ(told,
              QStringLiteral("次のものを読み込めなかったため、ユーザーの再作成を中止しました。何も実行していません。"
                             "\r\n\r\n"
                             "所有するスキーマ app: The SELECT permission was denied on the object 'schemas'.\r\n"
                             "ロールのメンバーシップ app: The SELECT permission was denied on the object "
                             "'database_role_members'."));
    EXPECT_TRUE(executed.isEmpty()) << executed.join("\n").toStdString();
}

} // namespace
