// The login editor: its scripts per server, the user mapping, the password
// and lock-out rules of the definition page, the source page's password
// question and the script constructors.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/security/flogin.h"
#include "editors/security/principal_p.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QTest>

namespace {

const QStringList kUse = {QStringLiteral("use [SalesDB]\r\ngo")};

class LoginEditorTest : public EditorCatalogueTest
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
    TfrmLogin *open(TfrmObject *form, const QString &name, TOpenMode mode = omDefine)
    {
        return TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), name,
                                                 [mode](TfrmLogin &w) { w.SetOpenMode(mode); });
    }
    TfrmLogin *open(const QString &name, TOpenMode mode = omDefine, const char *profile = "V15")
    {
        TfrmObject *form = logonAs(profile);
        return form ? open(form, name, mode) : nullptr;
    }
    static int dbRow(TfrmLogin *w, const QString &db)
    {
        for (int r = 1; r < w->grdUser->RowCount(); ++r)
            if (w->grdUser->Cells(TfrmLogin::ucDatabase, r) == db)
                return r;
        return -1;
    }
    // A click on the mapping's check box.
    static void tick(TfrmLogin *w, const QString &db, bool on)
    {
        const int r = dbRow(w, db);
        ASSERT_GT(r, 0) << db.toStdString();
        w->grdUser->SetChecked(TfrmLogin::ucMapped, r, on);
    }
    static void typePasswords(TfrmLogin *w, const QString &one, const QString &two)
    {
        w->txtPassword1->setText(one);
        w->txtPassword2->setText(two);
    }
    QString scriptOf(TfrmObject *form, const QString &name, bool drop, int database = 0)
    {
        TScriptOption options = ScriptOption;
        options.Database = database;
        options.Drop = drop;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 119;
        request.ObjectName = name;
        TfrmObjectEditor::WriteScript<TfrmLogin>(form, request, options, sink);
        return sink.Text;
    }
    QString resourceScriptOf(TfrmObject *form, const QString &name, int database)
    {
        TScriptOption options = ScriptOption;
        options.Database = database;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 119;
        request.ObjectName = name;
        GetLoginScriptResource(form, request, options, sink);
        return sink.Text;
    }
};

// A new SQL Server login app1 with password p'w, database master, language
// Japanese, policy on, mapped to SalesDB: the compiled batches per server.
class LoginNewProfileTest
    : public LoginEditorTest
    , public ::testing::WithParamInterface<const char *>
{
};

TEST_P(LoginNewProfileTest, CreateScript)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/login_scripts.txt"));
    TfrmLogin *w = open(QString(), omDefine, GetParam());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("LOGIN - 新規"));
    EXPECT_TRUE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabResource)));
    w->txtName->setText(QStringLiteral("app1"));
    typePasswords(w, QStringLiteral("p'w"), QStringLiteral("p'w"));
    w->cmbDatabase->setEditText(QStringLiteral("master"));
    w->cmbLanguage->setEditText(QStringLiteral("Japanese"));
    w->chkPassPolicy->setChecked(true);
    EXPECT_TRUE(w->chkPassPeriod->isChecked());
    tick(w, QStringLiteral("SalesDB"), true);
    // Ticking fills in the login name as typed and, from version 9, dbo.
    const int r = dbRow(w, QStringLiteral("SalesDB"));
    EXPECT_EQ(w->grdUser->Cells(TfrmLogin::ucUser, r), QStringLiteral("app1"));
    w->Compile();
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"preview", "execute"})) << messages.join("|").toStdString();
    EXPECT_TRUE(golden.Matches(QLatin1String(GetParam()) + QStringLiteral("_new"), previewed.join("\r\n")));
    // After the run the window holds the existing login.
    EXPECT_FALSE(w->IsNew());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("LOGIN - app1 @ "))) << w->windowTitle().toStdString();
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("app1"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, LoginNewProfileTest, ::testing::Values("V8", "V9", "V15", "AZ"));

// The builders on hand-made states: version 8 procedures, ALTER without a
// typed password, Azure, unlock, drops, odd names, the mapping's changes.
TEST(LoginScriptTest, Builders)
{
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    TLoginScriptContext c;
    c.LogonDatabase = QStringLiteral("SalesDB");
    auto state = [](const QString &name, bool sql) {
        TLoginScriptState s;
        s.Name = name;
        s.SqlAuth = sql;
        s.Database = QStringLiteral("master");
        s.Language = QStringLiteral("us_english");
        return s;
    };
    auto lines = [](auto builder, const TLoginScriptState &s, const TLoginScriptContext &c) {
        QStringList out;
        builder(out, s, c);
        return out;
    };

    // Version 8, a new Windows login with deny.
    TLoginScriptState win = state(QStringLiteral("DOM\\u"), false);
    win.IsNew = true;
    win.Deny = true;
    c.DBVer = 8;
    EXPECT_EQ(lines(LoginCreateScript, win, c),
              (QStringList{"EXEC sp_denylogin [DOM\\u]", "go", "EXEC sp_defaultdb [DOM\\u], master", "go",
                           "EXEC sp_defaultlanguage [DOM\\u], us_english", "go"}));
    EXPECT_EQ(lines(LoginDropScript, win, c), (QStringList{"EXEC sp_revokelogin [DOM\\u]", "go"}));
    // Version 8, an existing SQL login with a new password and deny lifted.
    TLoginScriptState app = state(QStringLiteral("app1"), true);
    app.Password1 = app.Password2 = QStringLiteral("秘密");
    app.Password1Changed = app.Password2Changed = true;
    app.DenyChanged = true;
    EXPECT_EQ(lines(LoginAlterScript, app, c),
              (QStringList{"EXEC sp_password NULL, N'秘密', app1", "go", "EXEC sp_defaultdb app1, master", "go",
                           "EXEC sp_defaultlanguage app1, us_english", "go", "EXEC sp_grantlogin app1", "go"}));
    EXPECT_EQ(lines(LoginDropScript, app, c), (QStringList{"EXEC sp_droplogin app1", "go"}));

    // Version 15: an unchanged login still writes its options, no PASSWORD.
    c.DBVer = 15;
    TLoginScriptState same = state(QStringLiteral("app1"), true);
    same.Policy = true;
    const QStringList options{
        "ALTER LOGIN app1 WITH",      "    DEFAULT_DATABASE = master", "    ,DEFAULT_LANGUAGE = us_english",
        "    ,CHECK_POLICY     = ON", "    ,CHECK_EXPIRATION = OFF",   "go"};
    EXPECT_EQ(lines(LoginAlterScript, same, c), options);
    // Unlock: the empty password typed, then UNLOCK; deny switched on.
    TLoginScriptState unlock = same;
    unlock.Unlock = true;
    unlock.Password1Changed = unlock.Password2Changed = true;
    unlock.Deny = unlock.DenyChanged = true;
    EXPECT_EQ(lines(LoginAlterScript, unlock, c),
              (QStringList{"ALTER LOGIN app1 WITH", "    PASSWORD = N'' UNLOCK", "    ,DEFAULT_DATABASE = master",
                           "    ,DEFAULT_LANGUAGE = us_english", "    ,CHECK_POLICY     = ON",
                           "    ,CHECK_EXPIRATION = OFF", "go", "ALTER LOGIN app1 DISABLE", "go"}));
    EXPECT_EQ(lines(LoginDropScript, same, c), (QStringList{"DROP LOGIN app1", "go"}));
    // Azure: only the password, and only when typed.
    c.IsAzure = true;
    EXPECT_TRUE(lines(LoginAlterScript, same, c).isEmpty());
    EXPECT_EQ(lines(LoginAlterScript, unlock, c),
              (QStringList{"ALTER LOGIN app1 WITH", "    PASSWORD = N''", "go", "ALTER LOGIN app1 DISABLE", "go"}));
    c.IsAzure = false;

    // A name with "]" and a Windows login's FROM WINDOWS.
    TLoginScriptState odd = state(QStringLiteral("a]b"), true);
    odd.IsNew = true;
    odd.Password1 = QStringLiteral("x");
    EXPECT_EQ(lines(LoginCreateScript, odd, c).mid(0, 2),
              (QStringList{"CREATE LOGIN [a]]b] WITH", "    PASSWORD = N'x'"}));
    EXPECT_EQ(lines(LoginDropScript, odd, c), (QStringList{"DROP LOGIN [a]]b]", "go"}));
    EXPECT_EQ(lines(LoginCreateScript, win, c),
              (QStringList{"CREATE LOGIN [DOM\\u] FROM WINDOWS WITH", "    DEFAULT_DATABASE = master",
                           "    ,DEFAULT_LANGUAGE = us_english", "go", "ALTER LOGIN [DOM\\u] DISABLE", "go"}));
    zkOption = saved;
}

// The mapping's lines: untick, re-tick after a rename, schema changes, a
// blank schema, version 8's pair, and the script-mode use-line rule.
TEST(LoginScriptTest, MappingLines)
{
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    TLoginScriptContext c;
    c.LogonDatabase = QStringLiteral("SalesDB");
    TLoginScriptState s;
    s.Name = QStringLiteral("app1");
    s.Database = QStringLiteral("master");
    s.Language = QStringLiteral("us_english");
    auto row = [](const char *db, bool mapped, const char *user, const char *schema, bool savedMapped,
                  const char *savedUser, const char *savedSchema) {
        TLoginMapRow r;
        r.Database = QLatin1String(db);
        r.Mapped = mapped;
        r.User = QString::fromUtf8(user);
        r.Schema = QString::fromUtf8(schema);
        r.SavedMapped = savedMapped;
        r.SavedUser = QString::fromUtf8(savedUser);
        r.SavedSchema = QString::fromUtf8(savedSchema);
        return r;
    };
    s.Map = {
        row("db2", false, "", "", true, "old]u", "dbo"),           // unticked: DROP by the saved name
        row("InventoryDB", true, "app1", "dbo", true, "inv", "s"), // re-ticked after a rename
        row("SalesDB", true, "app1", "", false, "", ""),           // new, blank schema
        row("model", true, "u", "dbo", true, "u", "dbo"),          // unchanged
        row("msdb", false, "", "", false, "", ""),                 // never mapped
        row("tempdb", true, "u", "", true, "u", "dbo"),            // schema emptied
    };
    QStringList alter;
    LoginAlterScript(alter, s, c);
    EXPECT_EQ(alter.mid(6), (QStringList{"use [db2]\r\ngo", "DROP USER [old]]u]", "go", "use [InventoryDB]\r\ngo",
                                         "ALTER USER inv WITH NAME = app1, DEFAULT_SCHEMA = dbo", "go",
                                         "use [SalesDB]\r\ngo", "CREATE USER app1 FOR LOGIN app1", "go",
                                         "use [tempdb]\r\ngo", "ALTER USER u WITH NAME = u", "go"}));
    c.DBVer = 8;
    alter.clear();
    LoginAlterScript(alter, s, c);
    EXPECT_EQ(alter.mid(4),
              (QStringList{"use [db2]\r\ngo", "EXEC sp_revokedbaccess [old]]u]", "go", "use [InventoryDB]\r\ngo",
                           "EXEC sp_revokedbaccess inv", "go", "EXEC sp_grantdbaccess app1, app1", "go",
                           "use [SalesDB]\r\ngo", "EXEC sp_grantdbaccess app1, app1", "go"}));

    // Script mode, option Database 1: the connection's database has no use
    // line; 3 writes none; the ALTER script always writes them.
    c.DBVer = 15;
    c.ScriptMode = true;
    c.DatabaseOption = 1;
    s.IsNew = true;
    s.Map = {row("SalesDB", true, "app1", "dbo", false, "", ""), row("db2", true, "app1", "dbo", false, "", "")};
    QStringList create;
    LoginCreateScript(create, s, c);
    EXPECT_EQ(create.mid(7),
              (QStringList{"CREATE USER app1 FOR LOGIN app1 WITH DEFAULT_SCHEMA = dbo", "go", "use [db2]\r\ngo",
                           "CREATE USER app1 FOR LOGIN app1 WITH DEFAULT_SCHEMA = dbo", "go"}));
    c.DatabaseOption = 3;
    create.clear();
    LoginCreateScript(create, s, c);
    EXPECT_FALSE(create.join("|").contains("use ["));

    // A database named with a leading blank is that one, not its trimmed twin.
    c.ScriptMode = false;
    s.Map = {row(" db2", true, "app1", "dbo", false, "", "")};
    create.clear();
    LoginCreateScript(create, s, c);
    EXPECT_TRUE(create.contains("use [ db2]\r\ngo")) << create.join("|").toStdString();
    s.IsNew = false;
    QStringList changed;
    LoginAlterScript(changed, s, c);
    EXPECT_TRUE(changed.contains("use [ db2]\r\ngo")) << changed.join("|").toStdString();
    zkOption = saved;
}

// The source page's check: an empty PASSWORD clause or sp_addlogin
// password, with or without the N of a national literal.
TEST(LoginScriptTest, BlankPasswordLines)
{
    const struct
    {
        const char *line;
        int ver;
        bool blank;
    } cases[] = {
        {"    PASSWORD = N''", 15, true},
        {"    PASSWORD = ''", 15, true},
        {"    PASSWORD = n''", 15, true},
        {"    PASSWORD = N'N'", 15, false},
        {"    PASSWORD = N'x'", 15, false},
        {"    PASSWORD = '' UNLOCK", 15, false}, // the known gap: reads "UNLOCK"
        {"    password = ''", 15, false},        // exact case only
        {"CREATE LOGIN a WITH", 15, false},
        {"EXEC sp_addlogin N'app1', N'', N'master', N'us_english'", 8, true},
        {"EXEC sp_addlogin 'app1', '', 'master'", 8, true},
        {"EXEC sp_addlogin N'app1', N'pw', N'master', N'us_english'", 8, false},
        {"    PASSWORD = N''", 8, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsBlankPasswordLine(QString::fromUtf8(c.line), c.ver), c.blank) << c.line << " v" << c.ver;
}

TEST_F(LoginEditorTest, LoadsTheLoginAndItsUsers)
{
    TfrmLogin *w = open("app1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("LOGIN - app1 @ srv1.SalesDB"));
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_TRUE(w->rdoSQL->isChecked());
    EXPECT_EQ(w->txtPassword1->text(), TfrmLogin::kPasswordPlaceholder);
    EXPECT_EQ(w->txtPassword1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->cmbDatabase->currentText(), QStringLiteral("master"));
    EXPECT_EQ(w->cmbLanguage->currentText(), QStringLiteral("Japanese"));
    EXPECT_FALSE(w->chkLogin->isChecked());
    EXPECT_TRUE(w->chkPassPolicy->isChecked());
    EXPECT_FALSE(w->chkPassPeriod->isChecked());
    EXPECT_TRUE(w->chkPassPeriod->isEnabled());
    EXPECT_TRUE(w->chkLock->isHidden());
    // One row per database, each mapped to app1 with schema dbo.
    EXPECT_EQ(w->grdUser->Cols(0).mid(1), (QStringList{"db2", "InventoryDB", "SalesDB"}));
    for (int r = 1; r <= 3; ++r) {
        EXPECT_TRUE(w->grdUser->Checked(TfrmLogin::ucMapped, r));
        EXPECT_EQ(w->grdUser->Cells(TfrmLogin::ucSchema, r), QStringLiteral("dbo"));
    }
    // Each database's query came with its own use line.
    const QStringList sent = script->Statements();
    EXPECT_TRUE(sent.contains(QStringLiteral("use [InventoryDB]"))) << sent.join("\n").toStdString();
    // The server permissions: CONNECT SQL on the server, IMPERSONATE on
    // DOM\u (matched by the securable login), the list texts per kind.
    ASSERT_EQ(w->AGrants().size(), 2) << script->Statements().join("\n").toStdString();
    EXPECT_EQ(w->AGrants()[0].Grantee, QStringLiteral("DOM\\u"));
    EXPECT_EQ(w->AGrants()[0].OldAut[2], QStringLiteral("G"));
    EXPECT_EQ(w->AGrants()[1].OldAut[13], QStringLiteral("G")); // CONNECT SQL
    EXPECT_EQ(w->lstResource()->Item(0).SubItem(0), QStringLiteral("Windows ログイン"));
    EXPECT_EQ(w->lstResource()->Item(1).SubItem(0), QStringLiteral("サーバー"));
    EXPECT_FALSE(w->Modified());
    // The name is disabled: the focus goes to the first field that takes
    // it, never to a command button (a key meant for a field ran Delete).
    QCoreApplication::processEvents();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(w->isAncestorOf(focused));
    EXPECT_FALSE(qobject_cast<QAbstractButton *>(focused) && w->tolCmd->isAncestorOf(focused))
        << focused->objectName().toStdString();
    // A second window of the login brings the first forward.
    EXPECT_THROW(open(w->Connection(), QStringLiteral("app1")), EAbort);
}

TEST_F(LoginEditorTest, DefinitionPageRules)
{
    TfrmLogin *w = open("app1");
    ASSERT_TRUE(w);
    // The other method of an existing login snaps back.
    w->rdoWIN->click();
    EXPECT_TRUE(w->rdoSQL->isChecked());
    EXPECT_TRUE(w->txtPassword1->isEnabled());
    // Policy drives expiration.
    w->chkPassPolicy->setChecked(false);
    EXPECT_FALSE(w->chkPassPeriod->isChecked());
    EXPECT_FALSE(w->chkPassPeriod->isEnabled());
    w->chkPassPolicy->setChecked(true);
    EXPECT_TRUE(w->chkPassPeriod->isChecked());
    EXPECT_TRUE(w->chkPassPeriod->isEnabled());
    EXPECT_TRUE(w->Modified());

    // Editing is refused outside the name and schema of a ticked row.
    bool can = false;
    w->grdUserSelectCell(TfrmLogin::ucUser, 1, can);
    EXPECT_TRUE(can);
    EXPECT_TRUE(w->grdUser->Options() & goEditing);
    w->grdUserSelectCell(TfrmLogin::ucDatabase, 1, can);
    EXPECT_TRUE(can);
    EXPECT_FALSE(w->grdUser->Options() & goEditing);
    tick(w, QStringLiteral("db2"), false);
    EXPECT_EQ(w->grdUser->Cells(TfrmLogin::ucUser, 1), QString());
    w->grdUserSelectCell(TfrmLogin::ucUser, 1, can);
    EXPECT_FALSE(w->grdUser->Options() & goEditing);
}

TEST_F(LoginEditorTest, VersionEightHidesDenyForAnExistingSqlLogin)
{
    TfrmObject *form = logonAs("V8");
    ASSERT_TRUE(form);
    TfrmLogin *w = open(form, QStringLiteral("app1"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->chkLogin->isHidden());
    EXPECT_EQ(w->grdUser->ColCount(), 3);
    EXPECT_TRUE(w->chkPassPolicy->isHidden());
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabResource)));
    TfrmLogin *n = open(form, QString());
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->chkLogin->isHidden());
    EXPECT_FALSE(n->chkLogin->isEnabled());
    n->rdoWIN->click();
    EXPECT_TRUE(n->chkLogin->isEnabled());
    EXPECT_FALSE(n->txtPassword1->isEnabled());
}

// The checks of a compile, in order: name, matching passwords, blank
// password; an untouched existing login asks nothing.
TEST_F(LoginEditorTest, PasswordMessagesInOrder)
{
    TfrmLogin *w = open(QString());
    ASSERT_TRUE(w);
    EXPECT_THROW(w->Compile(), EAbort);
    w->txtName->setText(QStringLiteral("app1"));
    typePasswords(w, QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_THROW(w->Compile(), EAbort);
    typePasswords(w, QString(), QString());
    answers = {IDNO};
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, (QStringList{"名前を入力して下さい。", "パスワードが一致しません。",
                                     "パスワードが空白です。\r\nこのまま実行しますか？"}));
    EXPECT_FALSE(calls.contains("preview"));
    // Yes goes on with the empty password; the window then holds the
    // existing login.
    answers = {IDYES};
    w->Compile();
    EXPECT_TRUE(previewed.contains(QStringLiteral("    PASSWORD = N''")));
    ASSERT_FALSE(w->IsNew());

    // Its untouched passwords ask nothing and write no PASSWORD line.
    messages.clear();
    tick(w, QStringLiteral("SalesDB"), false);
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(previewed,
              InOneTransaction({"ALTER LOGIN app1 WITH", "    DEFAULT_DATABASE = master",
                                "    ,DEFAULT_LANGUAGE = Japanese", "    ,CHECK_POLICY     = ON",
                                "    ,CHECK_EXPIRATION = OFF", "go", "use [SalesDB]", "go", "DROP USER app1", "go"}));
}

// The source text of login app1 (SQL Server login, master, Japanese, policy
// on, expiration off, user app1 with schema dbo in SalesDB) as edited, and
// what its compile sends.
TEST(LoginSourceTest, RoadAndStatementsOfAnEditedText)
{
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    TLoginScriptState loaded;
    loaded.Name = QStringLiteral("app1");
    loaded.SqlAuth = true;
    loaded.Database = QStringLiteral("master");
    loaded.Language = QStringLiteral("Japanese");
    loaded.Policy = true;
    TLoginMapRow sales;
    sales.Database = QStringLiteral("SalesDB");
    sales.SavedMapped = true;
    sales.SavedUser = QStringLiteral("app1");
    sales.SavedSchema = QStringLiteral("dbo");
    TLoginMapRow inventory;
    inventory.Database = QStringLiteral("InventoryDB");
    loaded.Map = {sales, inventory};
    TLoginScriptContext c;
    c.LogonDatabase = QStringLiteral("SalesDB");
    const QString text = QStringLiteral("CREATE LOGIN app1 WITH\r\n    PASSWORD = N''\r\n"
                                        "    ,DEFAULT_DATABASE = master\r\n    ,DEFAULT_LANGUAGE = Japanese\r\n"
                                        "    ,CHECK_POLICY     = ON\r\n    ,CHECK_EXPIRATION = OFF\r\ngo\r\n"
                                        "use [SalesDB]\r\ngo\r\n"
                                        "CREATE USER app1 FOR LOGIN app1 WITH DEFAULT_SCHEMA = dbo\r\ngo\r\n");
    const QString sid = QStringLiteral("0xAB01");
    struct Case
    {
        const char *name;
        QString text;
        TLoginSourceRoad road;
        QStringList statements;
    };
    const auto edit = [&text](const char *from, const char *to) {
        return QString(text).replace(QString::fromUtf8(from), QString::fromUtf8(to));
    };
    const Case table[] = {
        {"unchanged", text, lsrAlter, {}},
        // Comments, case and brackets are no change.
        {"as written otherwise",
         QStringLiteral("-- app1\r\ncreate login [app1] with password = '', default_database = [master]\r\ngo\r\n"),
         lsrAlter,
         {}},
        {"password",
         edit("N''", "N'p''w' MUST_CHANGE"),
         lsrAlter,
         {"ALTER LOGIN app1 WITH PASSWORD = N'p''w' MUST_CHANGE", "go"}},
        {"options",
         edit("= master", "= [人事DB]").replace("= ON", "= OFF").replace("EXPIRATION = OFF", "EXPIRATION = ON"),
         lsrAlter,
         {"ALTER LOGIN app1 WITH CHECK_POLICY = OFF, CHECK_EXPIRATION = ON", "go",
          "ALTER LOGIN app1 WITH DEFAULT_DATABASE = 人事DB", "go"}},
        {"disabled",
         text + QStringLiteral("ALTER LOGIN app1 DISABLE\r\ngo\r\n"),
         lsrAlter,
         {"ALTER LOGIN app1 DISABLE", "go"}},
        // A rename: the statements after it, the users' included, name the new login.
        {"renamed",
         edit("LOGIN app1", "LOGIN [a]]b]").replace("DEFAULT_SCHEMA = dbo", "DEFAULT_SCHEMA = [s 1]"),
         lsrAlter,
         {"ALTER LOGIN app1 WITH NAME = [a]]b]", "go", "use [SalesDB]\r\ngo",
          "ALTER USER app1 WITH NAME = app1, DEFAULT_SCHEMA = [s 1]", "go"}},
        // A user the text leaves out stays; a new one is created; other
        // statements run as written, in the database they follow.
        {"users",
         edit("use [SalesDB]\r\ngo\r\nCREATE USER app1 FOR LOGIN app1 WITH DEFAULT_SCHEMA = dbo\r\ngo\r\n",
              "use [InventoryDB]\r\ngo\r\nCREATE USER [x y] FOR LOGIN app1\r\ngo\r\nGRANT SELECT TO [x y]\r\ngo\r\n"),
         lsrAlter,
         {"use [InventoryDB]\r\ngo", "CREATE USER [x y] FOR LOGIN app1", "go", "use [InventoryDB]\r\ngo",
          "GRANT SELECT TO [x y]", "go"}},
        // Another kind of login, another SID: only a new login is that.
        {"windows",
         QStringLiteral("CREATE LOGIN [DOM\\app1] FROM WINDOWS\r\ngo\r\n"),
         lsrRecreate,
         {"DROP LOGIN app1", "go", "CREATE LOGIN [DOM\\app1] FROM WINDOWS WITH", "    DEFAULT_DATABASE = master",
          "    ,DEFAULT_LANGUAGE = Japanese", "go"}},
        {"sid",
         edit("N''", "N'' ,SID = 0x01"),
         lsrRecreate,
         {"DROP LOGIN app1", "go", "CREATE LOGIN app1 WITH", "    PASSWORD = 0x0200FF HASHED", "    ,SID = 0x01",
          "    ,DEFAULT_DATABASE = master", "    ,DEFAULT_LANGUAGE = Japanese", "    ,CHECK_POLICY = ON",
          "    ,CHECK_EXPIRATION = OFF", "go"}},
        {"same sid", edit("N''", "N'', SID = 0xab01"), lsrAlter, {}},
        // What cannot be read is run as written after the drop.
        {"unknown option", edit("N''", "N'', DEFAULT_SCHEMA = x"), lsrRecreate, {}},
        {"no login",
         QStringLiteral("ALTER LOGIN app1 WITH PASSWORD = N'x' OLD_PASSWORD = N'y'\r\ngo\r\n"),
         lsrAsWritten,
         {"ALTER LOGIN app1 WITH PASSWORD = N'x' OLD_PASSWORD = N'y'", "go"}},
    };
    for (const Case &t : table) {
        SCOPED_TRACE(t.name);
        const TLoginSource source = ParseLoginSource(t.text, loaded.Name);
        const TLoginSourceRoad road = LoginSourceRoad(source, loaded, sid);
        EXPECT_EQ(road, t.road);
        if (QLatin1String(t.name) == QLatin1String("unknown option")) {
            const QStringList lines = LoginSourceScript(road, source, loaded, c, sid, QStringLiteral("0x0200FF"));
            EXPECT_EQ(lines.mid(0, 2), (QStringList{"DROP LOGIN app1", "go"}));
            EXPECT_TRUE(lines.join("\n").contains("DEFAULT_SCHEMA = x"));
            continue;
        }
        EXPECT_EQ(LoginSourceScript(road, source, loaded, c, sid, QStringLiteral("0x0200FF")), t.statements);
    }
    zkOption = saved;
}

// A batch of a source text and a user transaction: only calls of the
// procedures that refuse one can be run apart, after the commit; a batch
// that mixes such a call with anything else cannot.
TEST(SourceBatchTest, ProcedureCallsThatRefuseATransaction)
{
    const struct
    {
        const char *batch;
        TBatchTransaction kind;
    } table[] = {
        {"CREATE USER sato FOR LOGIN sato", btInTransaction},
        {"-- EXEC sp_addrolemember r, u\r\nGRANT SELECT TO u", btInTransaction},
        {"EXEC sp_addrolemember_x r, u", btInTransaction},
        {"EXEC sp_addrolemember [sales_readers], [sato]", btCallsOnly},
        {"use [SalesDB]\r\nexecute dbo.sp_addrolemember N'r''1', N'sato';", btCallsOnly},
        {"sp_addrolemember @rolename = r1, @membername = [x]]y]", btCallsOnly},
        {"EXEC sp_addsrvrolemember [DOM\\a], sysadmin EXEC master..sp_defaultdb a, master", btCallsOnly},
        {"EXEC sp_addrole r1\r\nEXEC sp_password NULL, N'x', a", btCallsOnly},
        {"EXEC sp_addrolemember r, u\r\nCREATE TABLE t (c int)", btMixed},
        {"EXEC sp_addrole r1 CREATE TABLE t (c int)", btMixed},
        {"GRANT SELECT TO u\r\nEXEC sp_addrolemember r, u", btMixed},
        {"IF 1 = 1 EXEC sp_addrolemember r, u", btMixed},
        {"DECLARE @r sysname = N'r'\r\nEXEC sp_addrolemember @r, u", btMixed},
        // A text run of its own that is nothing but such calls is a call.
        {"EXEC (N'sp_addrolemember r, u')", btCallsOnly},
        {"EXECUTE (N'EXEC sp_addrolemember N''r'', N''u''');\r\nEXEC sp_addrole r1", btCallsOnly},
        {"EXEC (N'sp_addrolemember r, u; CREATE TABLE t (c int)')", btMixed},
        {"EXEC (N'sp_addrolemember r, u') GRANT SELECT TO u", btMixed},
        {"EXEC (N'sp_addrole' + N'member r, u')", btMixed},
        // Only a call counts: a comment, a name or a text naming one is not.
        {"/* EXEC sp_droprolemember r, u */ ALTER ROLE r DROP MEMBER u", btInTransaction},
        {"PRINT N'on 2008 R2 use EXEC sp_addrolemember r, u'", btInTransaction},
        {"CREATE ROLE [sp_addrole] AUTHORIZATION dbo", btInTransaction},
        {"EXEC sp_addextendedproperty N'MS_Description', N'moved from sp_adduser days', N'SCHEMA', N's'",
         btInTransaction},
        {"EXEC [master]..[sp_addrole] r1", btCallsOnly},
        // A batch that runs a text may call one in it.
        {"EXEC sp_executesql N'EXEC sp_addrolemember r, u'", btMixed},
        {"DECLARE @s nvarchar(99) = N'sp_adduser x'\r\nEXEC (@s)", btMixed},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.batch);
        EXPECT_EQ(BatchTransaction(QString::fromUtf8(t.batch)), t.kind);
    }

    // The calls leave the text with the database they ran in.
    const TSourceCalls split = SplitSourceCalls(
        QStringLiteral("CREATE USER sato FOR LOGIN sato\r\ngo\r\nEXEC sp_addrolemember [r 1], [sato]\r\ngo\r\n"
                       "use [人事]\r\ngo\r\nEXEC   sp_addrolemember\r\n  r2, sato\r\ngo\r\n"
                       "use [a]]b] EXEC sp_droprolemember r3, sato\r\ngo\r\nGRANT SELECT TO sato\r\n"
                       "EXEC sp_addrole r4\r\ngo\r\n"),
        QStringLiteral("SalesDB"));
    EXPECT_EQ(split.Script, (QStringList{"CREATE USER sato FOR LOGIN sato", "go", "use [人事]", "go"}));
    ASSERT_EQ(split.Calls.size(), 3);
    EXPECT_EQ(split.Calls[0].Sql, QStringLiteral("use [SalesDB]\r\nEXEC sp_addrolemember [r 1], [sato]"));
    EXPECT_EQ(split.Calls[0].Text, QStringLiteral("EXEC sp_addrolemember [r 1], [sato]"));
    EXPECT_EQ(split.Calls[1].Sql, QStringLiteral("use [人事]\r\nEXEC   sp_addrolemember\r\n  r2, sato"));
    EXPECT_EQ(split.Calls[1].Text, QStringLiteral("EXEC sp_addrolemember r2, sato"));
    EXPECT_EQ(split.Calls[2].Sql, QStringLiteral("use [a]]b] EXEC sp_droprolemember r3, sato"));
    EXPECT_EQ(split.Mixed, QStringList{"GRANT SELECT TO sato EXEC sp_addrole r4"});
}

TEST_F(LoginEditorTest, UnlockAsksForTheBlankPassword)
{
    TfrmLogin *w = open("locked");
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->chkLock->isHidden());
    EXPECT_TRUE(w->chkLock->isEnabled());
    w->chkLock->click();
    EXPECT_TRUE(w->txtPassword1->text().isEmpty());
    answers = {IDYES};
    w->Compile();
    EXPECT_EQ(messages, QStringList{"パスワードが空白です。\r\nこのまま実行しますか？"});
    EXPECT_EQ(previewed.mid(0, 2), (QStringList{"ALTER LOGIN locked WITH", "    PASSWORD = N'' UNLOCK"}));
}

// A stored language that matches no alias or name: the login opens and its
// ALTER writes the stored text back.
TEST_F(LoginEditorTest, UnknownLanguageIsKept)
{
    TfrmLogin *w = open("odd");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbLanguage->currentText(), QStringLiteral("Klingon"));
    w->chkPassPolicy->setChecked(false);
    w->Compile();
    EXPECT_TRUE(previewed.contains(QStringLiteral("    ,DEFAULT_LANGUAGE = Klingon")))
        << previewed.join("\n").toStdString();
}

TEST_F(LoginEditorTest, MissingLoginOpensNoWindow)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    EXPECT_THROW(open(form, QStringLiteral("nobody")), EAbort);
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    EXPECT_TRUE(scriptOf(form, QStringLiteral("nobody"), false).isEmpty());
}

// The source page of an existing login alters it: the unchanged text
// changes nothing (its empty password is the password kept), an edit
// becomes ALTER LOGIN. Only a text that asks for another kind of login drops
// it, after a question, and gives its server permissions and memberships
// back in the same transaction.
TEST_F(LoginEditorTest, SourcePageAltersTheLogin)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/login_scripts.txt"));
    TfrmLogin *w = open("app1", omSource);
    ASSERT_TRUE(w);
    TzkMemo *memo = w->fraMemo->txtSQL;
    const QString text = memo->Lines()->GetTextStr();
    EXPECT_TRUE(text.contains(QStringLiteral("    PASSWORD = N''"))) << text.toStdString();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_FALSE(calls.contains("preview"));

    messages.clear();
    memo->Lines()->SetTextStr(QString(text).replace(QStringLiteral("N''"), QStringLiteral("N'n''ew'")));
    previewOK = false;
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(previewed, (QStringList{"ALTER LOGIN app1 WITH PASSWORD = N'n''ew'", "go"}));

    // Another kind of login: asked first, No the default.
    const QString windows = QStringLiteral("CREATE LOGIN [DOM\\app1] FROM WINDOWS\r\ngo\r\n");
    memo->Lines()->SetTextStr(windows);
    answers = {IDNO};
    previewed.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_TRUE(previewed.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(golden.Matches(QStringLiteral("V15_recreate_question"), messages[0]));
    answers = {IDYES};
    w->Compile();
    EXPECT_TRUE(golden.Matches(QStringLiteral("V15_recreate"), previewed.join("\r\n")));
    // Server permissions are granted in master alone, wherever the session
    // stood.
    const qsizetype master = previewed.indexOf(QStringLiteral("use [master]"));
    EXPECT_GT(master, previewed.indexOf(QStringLiteral("CREATE LOGIN [DOM\\app1] FROM WINDOWS WITH")));
    EXPECT_LT(master, previewed.indexOf(QStringLiteral("GRANT CONNECT SQL TO [DOM\\app1]")));

    // A new name renames the login, and the window follows it.
    rules(R"(
rule contains: from sys.server_principals o left outer join syslanguages l
  params: ^@P1 = N'app 2'$
  result: logintype varchar(1), default_database_name nvarchar(128), alias nvarchar(128), is_disabled bit
  row: '2', N'master', N'Japanese', 0
)");
    memo->Lines()->SetTextStr(QString(text).replace(QStringLiteral("LOGIN app1"), QStringLiteral("LOGIN [app 2]")));
    messages.clear();
    previewOK = true;
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(executed, (QStringList{"ALTER LOGIN app1 WITH NAME = [app 2]", "go"}));
    EXPECT_EQ(w->txtName->text(), QStringLiteral("app 2"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("LOGIN - app 2 @ "))) << w->windowTitle().toStdString();
}

// Before version 11 sp_addsrvrolemember refuses a user transaction: the
// re-created login and its server permissions are one transaction, its
// server roles go back after the commit, under the name the text gives it.
TEST_F(LoginEditorTest, OlderServerGivesServerRolesBackAfterTheCommit)
{
    TfrmLogin *w = open("app1", omSource, "V10");
    ASSERT_TRUE(w);
    rules(R"(
rule contains: from sys.server_principals o left outer join syslanguages l
  params: ^@P1 = N'DOM\\app1'$
  result: logintype varchar(1), default_database_name nvarchar(128), alias nvarchar(128), is_disabled bit
  row: '1', N'master', N'Japanese', 0
)");
    qsizetype sentAtRun = -1;
    EditorServices().ExecuteInTransaction = [&](TfrmObject *, const QStringList &sql) {
        executed = sql;
        sentAtRun = script->Statements().size();
    };
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("CREATE LOGIN [DOM\\app1] FROM WINDOWS\r\ngo\r\n"));
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("次のメンバーシップは変更をコミットした後で付け直します:\r\n"
                                                    "  サーバーロール dbcreator のメンバー DOM\\app1")))
        << messages[0].toStdString();
    ASSERT_GE(executed.size(), 2);
    EXPECT_EQ(executed.mid(executed.size() - 2), (QStringList{"SET XACT_ABORT OFF", "go"}));
    EXPECT_TRUE(executed.contains(QStringLiteral("GRANT CONNECT SQL TO [DOM\\app1]")));
    EXPECT_FALSE(executed.join(QLatin1Char('\n')).contains(QLatin1String("sp_addsrvrolemember")));
    const QStringList sent = sentByTheWindow();
    ASSERT_GE(sentAtRun, 0);
    EXPECT_EQ(
        sent.value(sentAtRun),
        QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.server_role_members rm INNER JOIN sys.server_principals r "
                       "ON r.principal_id = rm.role_principal_id INNER JOIN sys.server_principals m ON "
                       "m.principal_id = rm.member_principal_id WHERE r.name = N'dbcreator' AND m.name = "
                       "N'DOM\\app1')\r\n    EXEC sp_addsrvrolemember [DOM\\app1], dbcreator"))
        << sent.join("\n---\n").toStdString();
    EXPECT_EQ(w->txtName->text(), QStringLiteral("DOM\\app1"));
}

// The source editor is built when its page is first shown: the page then
// holds the script, and an edit there marks the window changed.
TEST_F(LoginEditorTest, SourceEditorBuiltWhenItsPageIsShown)
{
    TfrmLogin *w = open("app1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->fraMemo, nullptr);
    w->pagObject->setCurrentWidget(w->tabSource);
    ASSERT_TRUE(w->fraMemo);
    EXPECT_TRUE(w->fraMemo->isVisibleTo(w));
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().startsWith(QStringLiteral("CREATE LOGIN app1 WITH")));
    EXPECT_FALSE(w->Modified());
    QTest::keyClicks(w->fraMemo->txtSQL, QStringLiteral("x"));
    EXPECT_TRUE(w->Modified());
}

// The resource page's controls wait for the page; the permissions are loaded
// with the window all the same, and the page shows them, laid out, when it
// first shows.
TEST_F(LoginEditorTest, ResourcePageBuiltWhenItIsShown)
{
    TfrmLogin *w = open("app1");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->PermissionGrid()->ControlsBuilt());
    ASSERT_EQ(w->AGrants().size(), 2);
    QStringList script;
    w->MakeGrantScript(script);
    EXPECT_TRUE(script.isEmpty());

    w->pagObject->setCurrentWidget(w->tabResource);
    ASSERT_TRUE(w->PermissionGrid()->ControlsBuilt());
    TzkListView *list = w->lstResource();
    ASSERT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(list->Item(1).SubItem(0), QStringLiteral("サーバー"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_GT(list->width(), 100);
    EXPECT_TRUE(w->grdGrant()->isVisible());
    EXPECT_EQ(w->grdGrant()->EditStyles(2), geViewCheckBox);

    // Selected and changed on the page built late: the same records.
    list->SetSelected(1, true);
    EXPECT_EQ(w->grdGrant()->Cells(0, 14), QStringLiteral("CONNECT SQL"));
    EXPECT_EQ(w->grdGrant()->Cells(2, 14), QStringLiteral("1"));
    w->grdGrant()->SetChecked(4, 14, true);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->AGrants()[1].NewAut[13], QStringLiteral("D"));
}
// Script output: CREATE with the empty password and the users, or DROP
// alone; the permission script's use line for master by the option.
TEST_F(LoginEditorTest, ScriptConstructors)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    const QString create = scriptOf(form, QStringLiteral("app1"), false);
    EXPECT_TRUE(create.startsWith(QStringLiteral("CREATE LOGIN app1 WITH\r\n    PASSWORD = N''\r\n")))
        << create.toStdString();
    EXPECT_TRUE(create.contains(QStringLiteral("use [InventoryDB]\r\ngo\r\nCREATE USER app1 FOR LOGIN app1")));
    EXPECT_EQ(scriptOf(form, QStringLiteral("app1"), true), QStringLiteral("DROP LOGIN app1\r\ngo\r\n"));
    const QString grants = resourceScriptOf(form, QStringLiteral("app1"), 0);
    EXPECT_TRUE(grants.startsWith(QStringLiteral("use [master]\r\ngo\r\n"))) << grants.toStdString();
    EXPECT_TRUE(grants.contains(QStringLiteral("GRANT IMPERSONATE ON LOGIN::[DOM\\u] TO app1\r\n")));
    EXPECT_TRUE(grants.contains(QStringLiteral("GRANT VIEW SERVER STATE TO app1 WITH GRANT OPTION\r\n")));
    // Option 1 on a connection that stands in master: no use line.
    TfrmObject *onMaster = logonAs("V15", QStringLiteral("master"));
    ASSERT_TRUE(onMaster);
    EXPECT_TRUE(resourceScriptOf(onMaster, QStringLiteral("app1"), 1).startsWith(QStringLiteral("GRANT ")));
    EXPECT_TRUE(resourceScriptOf(form, QStringLiteral("app1"), 1).startsWith(QStringLiteral("use [master]")));
}

// A login of the catalogue whose name looks bracketed is the login of that
// name everywhere: its source, its drop, and the user a tick makes for it;
// a schema taken from a database's list is that schema, while a typed one
// may come bracketed.
TEST_F(LoginEditorTest, CatalogueNamesThatLookBracketedStayWhole)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    ASSERT_TRUE(script->LoadText(QStringLiteral(
        "rule contains: from sys.server_principals o left outer join syslanguages l\n"
        "  params: ^@P1 = N'\\[x\\]'$\n"
        "  result: logintype varchar(1), default_database_name nvarchar(128), alias nvarchar(128), is_disabled bit\n"
        "  row: '2', N'master', N'us_english', 0\n"
        "rule contains: SELECT sc.name from sys.schemas sc\n"
        "  result: name nvarchar(128)\n"
        "  row: N'dbo'\n"
        "  row: N'[s]'\n")));
    const QString drop = scriptOf(form, QStringLiteral("[x]"), true);
    EXPECT_EQ(drop, QStringLiteral("DROP LOGIN [[x]]]\r\ngo\r\n"));
    EXPECT_TRUE(scriptOf(form, QStringLiteral("[x]"), false).startsWith(QStringLiteral("CREATE LOGIN [[x]]] WITH")));

    TfrmLogin *w = open(form, QStringLiteral("[x]"), omSource);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().startsWith(QStringLiteral("CREATE LOGIN [[x]]] WITH")));
    w->pagObject->setCurrentWidget(w->tabDefine);
    const int sales = dbRow(w, QStringLiteral("SalesDB"));
    const int inventory = dbRow(w, QStringLiteral("InventoryDB"));
    ASSERT_GT(sales, 0);
    ASSERT_GT(inventory, 0);
    tick(w, QStringLiteral("SalesDB"), true);
    tick(w, QStringLiteral("InventoryDB"), true);
    EXPECT_EQ(w->grdUser->Cells(TfrmLogin::ucUser, sales), QStringLiteral("[x]"));
    QStringList schemas;
    w->grdUser->OnGetPickListitems(TfrmLogin::ucSchema, sales, schemas);
    ASSERT_TRUE(schemas.contains(QStringLiteral("[s]")));
    w->grdUser->SetCells(TfrmLogin::ucSchema, sales, QStringLiteral("[s]"));
    // Typed where no list was offered: the name s.
    w->grdUser->SetCells(TfrmLogin::ucSchema, inventory, QStringLiteral("[s]"));
    QStringList lines;
    w->MakeAlterScript(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("CREATE USER [[x]]] FOR LOGIN [[x]]] WITH DEFAULT_SCHEMA = [[s]]]")))
        << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("CREATE USER [[x]]] FOR LOGIN [[x]]] WITH DEFAULT_SCHEMA = [s]")))
        << lines.join("\n").toStdString();
}

} // namespace

namespace {

// The demo catalogue's login (./zk demo has no principal list yet to open
// it): every page, saved as pictures when ZK_SHOT_DIR names a folder.
class DemoLoginTest : public ConnectionWindowTest
{
};

TEST_F(DemoLoginTest, DemoLoginOnEveryPage)
{
    zkOption.UseLowerName = false;
    TfrmObject *form = logon();
    TfrmLogin *w = TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), "demo_login",
                                                     [](TfrmLogin &l) { l.SetOpenMode(omDefine); });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbLanguage->currentText(), QStringLiteral("Japanese"));
    EXPECT_EQ(w->grdUser->Cells(TfrmLogin::ucUser, 1), QStringLiteral("demo_user"));
    ASSERT_EQ(w->lstResource()->ItemCount(), 2);
    const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
    if (dir.isEmpty())
        return;
    w->parentWidget()->resize(880, 560);
    processEvents();
    w->grab().save(dir + "/login_define.png");
    w->pagObject->setCurrentWidget(w->tabResource);
    w->lstResource()->SetSelected(1, true);
    processEvents();
    w->grab().save(dir + "/login_resource.png");
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    w->grab().save(dir + "/login_source.png");
    TfrmLogin *n = TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), QString());
    n->parentWidget()->resize(880, 560);
    processEvents();
    n->grab().save(dir + "/login_new.png");
}

} // namespace
