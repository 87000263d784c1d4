// The role editor: its scripts per server, the three kinds of role, the
// definition and source pages' compile, validation, the page protocol and
// the delete.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkactions.h"
#include "core/zksub_dialogs.h"
#include "editors/security/frole.h"
#include "editors/security/fschema.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QApplication>
#include <QTest>

namespace {

// Shared ground for the tests that open real role windows against a scripted server. A test sets
// answers, previewOK and stopRun to steer the dialogs, the preview and the run, then reads
// messages, previewed, executed and the sent statements to see what the window did.
class RoleEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        // The base runs first, so that the settings and catalogue answers below are laid over what
        // it prepares and not the other way round.
        EditorCatalogueTest::SetUp();
        // No batch fails unless a test says so (the count of a real run in
        // another test would stay).
        EditorServices().FailedBatches = [] { return 0; };
        zkOption.UseLowerName = false; // regular names stay bare
        // The owned-schema query is the user editor's too: answered here
        // with a schema of r1's.
        rules(R"(
rule contains: SELECT sc.name, ow.name from sys.schemas sc inner join sys.database_principals ow
  result: name nvarchar(128), owner nvarchar(128)
  row: N'dbo', N'dbo'
  row: N's1', N'r1'
  row: N's3', N'u1'
rule contains: INNER JOIN sys.schemas AS sec
  params: @P2 = N'r1', @P3 = N's1'$
  result: state char(1), name nvarchar(128), permission_name nvarchar(128)
  row: 'G', N'dbo', N'SELECT'
rule contains: INNER JOIN sys.database_principals AS sec
  params: @P2 = N'r1', @P3 = N'u1'$
  result: state char(1), name nvarchar(128), permission_name nvarchar(128)
  row: 'G', N'dbo', N'VIEW DEFINITION'
)");
    }
    // An empty name opens a new role, and an empty database together with an empty owner opens a
    // server role. The mode is handed over in the callback, so the window that comes back already
    // stands on the page asked for.
    TfrmRole *open(TfrmObject *form, const QString &database, const QString &owner, const QString &name,
                   TOpenMode mode = omDefine)
    {
        return TfrmObjectEditor::Open<TfrmRole>(form, database, owner, name,
                                                [mode](TfrmRole &w) { w.SetOpenMode(mode); });
    }
    // Logs on anew at each call. A test that needs a second window on the same connection passes
    // w->Connection() to the other overload. A failed logon gives nullptr, which the caller's
    // ASSERT_TRUE(w) catches.
    TfrmRole *open(const QString &name, TOpenMode mode = omDefine, const char *profile = "V15")
    {
        TfrmObject *form = logonAs(profile);
        return form ? open(form, "SalesDB", "dbo", name, mode) : nullptr;
    }
    // Looks from row 1, as row 0 is the header. The comparison is exact, case included, and -1
    // means the text is not listed, so a caller that passes the result straight on relies on the
    // row being there.
    static int rowOf(TzkStringGrid *grid, int col, const QString &text)
    {
        for (int r = 1; r < grid->RowCount(); ++r)
            if (grid->Cells(col, r) == text)
                return r;
        return -1;
    }
    // Writes the script from the connection and the request, without a window, so ticks in an open
    // editor have no part in it. With databaseOption 0 a database role's script starts with its
    // use line; 1 leaves that line out for the current database.
    QString scriptOf(TfrmObject *form, const QString &database, const QString &owner, const QString &name, bool drop,
                     int databaseOption = 0)
    {
        // A copy, so that the changed Database and Drop do not leak into the global options other
        // tests read.
        TScriptOption options = ScriptOption;
        options.Database = databaseOption;
        options.Drop = drop;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 68;
        request.Database = database;
        request.Schema = owner;
        request.ObjectName = name;
        TfrmObjectEditor::WriteScript<TfrmRole>(form, request, options, sink);
        return sink.Text;
    }
    // A page that does not apply is hidden and not removed, so it keeps its index and can still be
    // asked about here.
    bool tabVisible(TfrmRole *w, QWidget *tab) const { return w->pagObject->isTabVisible(w->pagObject->indexOf(tab)); }
};

// Takes one line end off a script. Script text ends with CRLF while previewed.join leaves none
// after its last line, so this brings both to the same form for the golden file.
QString chop(QString s)
{
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2);
    return s;
}

// Per server: r1's member and owned-schema changes, its CREATE and DROP
// scripts, and a new role's CREATE.
class RoleScriptProfileTest
    : public RoleEditorTest
    , public ::testing::WithParamInterface<const char *>
{
};

TEST_P(RoleScriptProfileTest, AlterCreateAndDrop)
{
    // Static, so the profiles of this test share one object. The profile name in front of each key
    // keeps their entries apart, as in V9_members and V15_members.
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/role_scripts.txt"));
    const QString p = QLatin1String(GetParam());
    TfrmObject *form = logonAs(GetParam());
    ASSERT_TRUE(form);
    // The profile V8 has neither the resource page nor the owned-schema panel; the other three,
    // Azure included, have both.
    const bool v9 = p != QLatin1String("V8");

    TfrmRole *w = open(form, "SalesDB", "dbo", "r1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->RoleMode(), rmUser);
    EXPECT_EQ(tabVisible(w, w->tabResource), v9);
    EXPECT_EQ(!w->pnlObjBack->isHidden(), v9);
    // Tick u1 where the server lists it (Azure lists members only), untick u2.
    if (const int u1 = rowOf(w->grdMember, 0, "u1"); u1 > 0)
        w->grdMember->SetChecked(2, u1, true);
    w->grdMember->SetChecked(2, rowOf(w->grdMember, 0, "u2"), false);
    EXPECT_TRUE(w->Modified());
    w->Compile();
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_members"), previewed.join("\r\n")));
    if (v9) {
        previewed.clear();
        // In this grid the tick is in column 0 and the schema name in column 1, while the member
        // grid has the name in column 0 and the tick in column 2. Unticking s1 hands it back to
        // dbo; ticking s3 takes it from u1.
        w->grdSchema->SetChecked(0, rowOf(w->grdSchema, 1, "s1"), false);
        w->grdSchema->SetChecked(0, rowOf(w->grdSchema, 1, "s3"), true);
        // s1's permissions go back once dbo owns it, after a question.
        messages.clear();
        answers = {IDYES};
        w->Compile();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(golden.Matches(p + QStringLiteral("_schemas"), previewed.join("\r\n")));
    }
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_create"), chop(scriptOf(form, "SalesDB", "dbo", "r1", false))));
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_drop"), chop(scriptOf(form, "SalesDB", "dbo", "r1", true))));

    TfrmRole *created = open(form, "SalesDB", "dbo", QString());
    ASSERT_TRUE(created);
    created->txtName->setText(QStringLiteral("r2"));
    // The preview is declined, so the text is recorded but nothing runs. The window then has no
    // need to read back r2, a role the scripted catalogue does not hold.
    previewOK = false;
    previewed.clear();
    created->Compile();
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_new"), previewed.join("\r\n")));
}

// Each value is both the logon profile and the prefix of the golden keys. A further profile with
// schemas needs five entries in the file: _members, _schemas, _create, _drop and _new; V8 has no
// _schemas.
INSTANTIATE_TEST_SUITE_P(Profiles, RoleScriptProfileTest, ::testing::Values("V8", "V9", "V15", "AZ"));

TEST(RoleModeTest, FixedRolesCompareExactly)
{
    struct Case
    {
        const char *database;
        const char *name;
        TRoleMode mode;
    };
    // An empty database decides first: "db_owner" without one is a server role whatever its name
    // says. Inside a database the fixed names match letter by letter, so upper case or one
    // trailing blank makes the role a user-defined one.
    for (const Case c :
         {Case{"", "sysadmin", rmServer}, Case{"", "db_owner", rmServer}, Case{"SalesDB", "db_datareader", rmFixed},
          Case{"SalesDB", "db_denydatawriter", rmFixed}, Case{"SalesDB", "DB_DATAREADER", rmUser},
          Case{"SalesDB", "db_datareader ", rmUser}, Case{"SalesDB", "r1", rmUser}, Case{"SalesDB", "", rmUser}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoleModeOf(QLatin1String(c.database), QLatin1String(c.name)), c.mode);
    }
}

// Names that need brackets: a typed role name, Windows members, schemas;
// the owner dbo follows UseLowerName.
TEST(RoleScriptTest, NamesAreBracketed)
{
    // There is no fixture here to reset the global option, so it is put back at the end. The
    // checks in between are EXPECT and not ASSERT: a failed ASSERT would return early and leave
    // the changed option to later tests.
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    TRoleScriptContext c;
    c.Database = QStringLiteral("SalesDB");
    c.LogonDatabase = QStringLiteral("SalesDB");
    TRoleScriptState s;
    s.Name = QStringLiteral("a]b");
    s.Owner = QStringLiteral("dbo");
    s.IsNew = true;
    // The first flag is the wanted state and the second the loaded one. {true, false} therefore
    // writes an ADD, and {false, true} further down writes a DROP for a member or a return to dbo
    // for a schema.
    s.Members = {{QStringLiteral("CORP\\tanaka"), true, false}};
    s.OwnedShown = true;
    s.Owned = {{QStringLiteral("s 1"), true, false}};
    QStringList lines;
    RoleCreateScript(lines, s, c);
    // The use line and its go are one list element with a line break inside, while later
    // statements and their go are separate elements. The expected lists have to follow that split.
    const QStringList use{QStringLiteral("use [SalesDB]\r\ngo")};
    // A closing bracket inside a name is doubled: a]b becomes [a]]b]. The backslash and the blank
    // force brackets on the other two names, while dbo is a regular name and stays bare as long as
    // UseLowerName is off.
    EXPECT_EQ(lines, (use
                      + QStringList{"CREATE ROLE [a]]b] AUTHORIZATION dbo", "go",
                                    "ALTER ROLE [a]]b] ADD MEMBER [CORP\\tanaka]", "go",
                                    "ALTER AUTHORIZATION ON SCHEMA::[s 1] TO [a]]b]", "go"}));
    s.Members = {{QStringLiteral("CORP\\tanaka"), false, true}};
    s.Owned = {{QStringLiteral("s 1"), false, true}};
    lines.clear();
    // With the option on, even a regular name such as dbo gets its brackets, as the second
    // statement below shows.
    zkOption.UseLowerName = true;
    RoleAlterScript(lines, s, c);
    EXPECT_EQ(lines, (use
                      + QStringList{"ALTER ROLE [a]]b] DROP MEMBER [CORP\\tanaka]", "go",
                                    "ALTER AUTHORIZATION ON SCHEMA::[s 1] TO [dbo]", "go"}));
    // A catalogue name that begins with "[" is still a name.
    s.Name = QStringLiteral("[x]");
    s.NameFromCatalogue = true;
    lines.clear();
    RoleDropScript(lines, s, c);
    // The name [x] is quoted as a whole: an opening bracket, then [x with its closing bracket
    // doubled, then the final bracket, which gives [[x]]].
    EXPECT_EQ(lines, (use + QStringList{"DROP ROLE [[x]]]", "go"}));
    zkOption = saved;
}

// A window's member statements run in its transaction from version 11;
// older servers and script output keep the procedures.
TEST(RoleScriptTest, MemberStatementsByVersion)
{
    struct Case
    {
        TRoleMode mode;
        int dbVer;
        bool script;
        bool add;
        const char *statement;
    };
    // Version 11 is the boundary: 10 takes the procedures, 11 the ALTER statements. ScriptMode
    // overrides the version, so even 15 writes a procedure there. The argument order differs
    // between the two kinds of procedure: a database role comes before its member, a server role
    // after it.
    const Case cases[] = {
        {rmUser, 11, false, true, "ALTER ROLE [r 1] ADD MEMBER [u]]1]"},
        {rmFixed, 15, false, false, "ALTER ROLE [r 1] DROP MEMBER [u]]1]"},
        {rmServer, 11, false, true, "ALTER SERVER ROLE [r 1] ADD MEMBER [u]]1]"},
        {rmServer, 15, false, false, "ALTER SERVER ROLE [r 1] DROP MEMBER [u]]1]"},
        {rmUser, 10, false, true, "EXEC sp_addrolemember [r 1], [u]]1]"},
        {rmUser, 15, true, true, "EXEC sp_addrolemember [r 1], [u]]1]"},
        {rmServer, 10, false, false, "EXEC sp_dropsrvrolemember [u]]1], [r 1]"},
        {rmServer, 15, true, true, "EXEC sp_addsrvrolemember [u]]1], [r 1]"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.statement);
        TRoleScriptContext c;
        c.DBVer = t.dbVer;
        c.ScriptMode = t.script;
        // Both names arrive already quoted and must go into the statement unchanged; quoting
        // [u]]1] a second time would name another member.
        EXPECT_EQ(RoleMemberStatement(t.mode, t.add, QStringLiteral("[r 1]"), QStringLiteral("[u]]1]"), c),
                  QString::fromLatin1(t.statement));
    }
}

TEST_F(RoleEditorTest, UserDefinedRoleLoads)
{
    TfrmRole *w = open("r1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ROLE - SalesDB.r1 @ srv1.SalesDB"));
    EXPECT_EQ(w->cmbSchema->currentText(), QStringLiteral("dbo"));
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_EQ(w->grdMember->Header(), (QStringList{"ユーザー名", "タイプ", "有効/無効"}));
    // The last column is the membership: "1" for a member, empty for a mere candidate. Other
    // user-defined roles such as r3 are candidates too, beside users and Windows groups.
    EXPECT_EQ(w->grdMember->Rows(1), (QStringList{"CORP\\sales", "Windowsグループ", ""}));
    EXPECT_EQ(w->grdMember->Rows(2), (QStringList{"CORP\\tanaka", "Windowsユーザー", ""}));
    EXPECT_EQ(w->grdMember->Rows(3), (QStringList{"r3", "ユーザー定義", ""}));
    EXPECT_EQ(w->grdMember->Rows(5), (QStringList{"u2", "SQLServerユーザー", "1"}));
    EXPECT_TRUE(w->grdSchema->Checked(0, rowOf(w->grdSchema, 1, "s1")));
    EXPECT_FALSE(w->grdSchema->Checked(0, rowOf(w->grdSchema, 1, "s3")));
    EXPECT_TRUE(tabVisible(w, w->tabSource));
    EXPECT_TRUE(tabVisible(w, w->tabResource));
    // Whether Delete is available is worked out by the action list's update, so it is run by hand
    // before the state is read.
    w->actlst->UpdateActions();
    EXPECT_TRUE(w->actDelete->isEnabled());
    EXPECT_FALSE(w->Modified());
    // The role is left out of its own candidates by "=": "_" in a name is
    // no pattern. The existence check runs first, in the role's database.
    const QStringList sent = sentByTheWindow();
    const QStringList members = sent.filter("from sysusers a left outer join sysmembers b");
    ASSERT_EQ(members.size(), 1);
    EXPECT_TRUE(members.first().contains("and not(name = @P3)")) << members.first().toStdString();
    EXPECT_FALSE(members.first().contains("LIKE"));
    EXPECT_FALSE(sent.filter("EXEC sp_helprole @P1").isEmpty());
    // A second window of the role brings the first forward.
    EXPECT_THROW(open(w->Connection(), "SalesDB", "dbo", "r1"), EAbort);
}

TEST_F(RoleEditorTest, TickAndUntickChangesNothing)
{
    TfrmRole *w = open("r1");
    ASSERT_TRUE(w);
    const int u1 = rowOf(w->grdMember, 0, "u1");
    w->grdMember->SetChecked(2, u1, true);
    w->grdMember->SetChecked(2, u1, false);
    // Compile compares the ticks with the loaded membership and does not count clicks. u1 is back
    // where it started, so there is nothing to preview, the user is told so, and the window counts
    // as unmodified again.
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_FALSE(w->Modified());
}

TEST_F(RoleEditorTest, ServerRoleHasLoginsOnly)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    // No database and no owner: this is what makes sysadmin open as a server role.
    TfrmRole *w = open(form, QString(), QString(), "sysadmin");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->RoleMode(), rmServer);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ROLE - sysadmin @ srv1.SalesDB"));
    EXPECT_EQ(w->grdMember->Header(), (QStringList{"ログイン名", "有効/無効"}));
    EXPECT_EQ(w->grdMember->Rows(3), (QStringList{"sa", "1"}));
    EXPECT_TRUE(w->pnlObjBack->isHidden());
    EXPECT_FALSE(tabVisible(w, w->tabResource));
    // isEnabledTo asks about the combo box itself and disregards the panel around it. The name
    // panel of an existing role is disabled as a whole, so isEnabled would be false here even if
    // the box had been left open.
    EXPECT_FALSE(w->cmbDatabase->isEnabledTo(w->pnlName));
    EXPECT_FALSE(w->cmbSchema->isEnabledTo(w->pnlName));
    w->actlst->UpdateActions();
    EXPECT_FALSE(w->actDelete->isEnabled());
    // The members' batch: a plain use line of master, then the temporary
    // table's batch as one parameterised statement.
    const QList<TScriptEntry> log = script->Log();
    int use = -1;
    int batch = -1;
    // Each index keeps the last match in the log. The two ASSERTs after the loop also guard the
    // lookups: batch greater than use, with use at least 0, makes log[batch] a valid entry.
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].text.trimmed() == QLatin1String("use [master]"))
            use = i;
        if (log[i].text.contains("#SrvRoleMembertemp"))
            batch = i;
    }
    ASSERT_GE(use, 0);
    ASSERT_GT(batch, use);
    EXPECT_EQ(log[batch].kind, TScriptEntry::Rpc) << log[batch].text.toStdString();
    EXPECT_TRUE(log[batch].text.trimmed().startsWith("set nocount on create table #SrvRoleMembertemp"));
    EXPECT_TRUE(log[batch].text.trimmed().endsWith("drop table #SrvRoleMembertemp set nocount off"));

    // The tick is in column 1 here, not 2, because the login list has no type column.
    w->grdMember->SetChecked(1, rowOf(w->grdMember, 0, "DOM\\x"), true);
    w->grdMember->SetChecked(1, rowOf(w->grdMember, 0, "sa"), false);
    w->Compile();
    // Additions come before removals, and there is no use line since a server role belongs to no
    // database. DOM\x needs brackets for its backslash; sysadmin and sa do not.
    EXPECT_EQ(previewed, InOneTransaction({"ALTER SERVER ROLE sysadmin ADD MEMBER [DOM\\x]", "go",
                                           "ALTER SERVER ROLE sysadmin DROP MEMBER sa", "go"}));
    // A server role has no source of its own beyond its members.
    EXPECT_TRUE(tabVisible(w, w->tabSource));
    // The text follows what the scripted server answers and not the ticks: sa is still a member
    // there, although the change above takes it out.
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr().trimmed(),
              QStringLiteral("ALTER SERVER ROLE sysadmin ADD MEMBER sa\r\ngo"));
}

TEST_F(RoleEditorTest, FixedRoleWritesMembersOnly)
{
    TfrmRole *w = open("db_datareader", omSource);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->RoleMode(), rmFixed);
    EXPECT_FALSE(tabVisible(w, w->tabResource));
    w->actlst->UpdateActions();
    EXPECT_FALSE(w->actDelete->isEnabled());
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabSource);
    // The source page gives the role's members without a CREATE, as a fixed role cannot be
    // created. The window writes ALTER ROLE on this version, while the script of the same role,
    // tested further down, uses sp_addrolemember.
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr().trimmed(),
              QStringLiteral("use [SalesDB]\r\ngo\r\nALTER ROLE db_datareader ADD MEMBER u1\r\ngo"));
    // Filling the source editor does not mark the window.
    EXPECT_FALSE(w->Modified());
    // No existence check for a fixed role.
    EXPECT_TRUE(sentByTheWindow().filter("sp_helprole").isEmpty());
    // Its source page compiles the text as it stands, with no DROP.
    previewOK = false;
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER ROLE db_datareader ADD MEMBER u1", "go"}));
}

// The source page replaces the role, after a question: in one transaction
// its schema goes to dbo, the role is dropped, the text runs, and what the
// drop took is given back.
TEST_F(RoleEditorTest, SourcePageRecreatesTheRoleWithWhatTheDropTakes)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/role_scripts.txt"));
    TfrmRole *w = open("r1", omSource);
    ASSERT_TRUE(w);
    const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
    EXPECT_TRUE(text.contains("CREATE ROLE r1 AUTHORIZATION dbo")) << text.toStdString();
    EXPECT_FALSE(w->Modified());
    // No (the default) sends nothing.
    answers = {IDNO};
    EXPECT_THROW(w->Compile(), EAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("ソースから作成すると、ロール「r1」を削除してから作成し直します。")))
        << messages[0].toStdString();
    EXPECT_TRUE(previewed.isEmpty());
    answers = {IDYES};
    // Declined again, so r1 is not really replaced and the second half of the test can start from
    // the same role and the same loaded text.
    previewOK = false;
    w->Compile();
    EXPECT_TRUE(golden.Matches(QStringLiteral("V15_source"), previewed.join("\r\n")));
    // SQL Server drops no role that has members: u2 leaves it first and
    // comes back after it is created again.
    EXPECT_TRUE(messages[1].contains(
        QStringLiteral("ロールのメンバー（u2）は削除の前にロールから外し、作成し直した後に戻します。")))
        << messages[1].toStdString();
    // The golden file settles which statements there are. The positions in the joined text spell
    // out the order that matters: whatever would block the drop goes before it, and whatever the
    // drop loses comes after the CREATE.
    const QString all = previewed.join(QLatin1Char('\n'));
    const qsizetype drop = all.indexOf(QLatin1String("DROP ROLE r1"));
    const qsizetype create = all.indexOf(QLatin1String("CREATE ROLE r1 AUTHORIZATION dbo"));
    EXPECT_LT(all.indexOf(QLatin1String("ALTER AUTHORIZATION ON SCHEMA::s1 TO dbo")), drop);
    EXPECT_LT(all.indexOf(QLatin1String("ALTER ROLE r1 DROP MEMBER u2")), drop);
    EXPECT_LT(drop, create);
    for (const char *kept : {"GRANT SELECT ON SCHEMA::s1 TO r1", "GRANT CONTROL ON ROLE::r1 TO u1 WITH GRANT OPTION",
                             "GRANT VIEW DEFINITION ON USER::u1 TO r1", "ALTER ROLE db_datawriter ADD MEMBER r1",
                             "ALTER ROLE r1 ADD MEMBER u2"})
        EXPECT_GT(all.lastIndexOf(QLatin1String(kept)), create) << kept;

    // Created under another name: the members leave the old role and join
    // the new one, which gets what the old one had.
    TzkMemo *memo = w->fraMemo->txtSQL;
    // The replacement works on a copy, since QString::replace changes the string it is called on.
    // Every r1 in the text becomes r9, the member statements included.
    memo->Lines()->SetTextStr(QString(text).replace(QStringLiteral("r1"), QStringLiteral("r9")));
    messages.clear();
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("ソースから作成すると、ロール「r1」を削除してから「r9」として作成し直します。")))
        << messages[0].toStdString();
    // Reduced to trimmed statements without go and use lines, because the list's indexOf matches
    // whole elements: DROP ROLE r1 is found as a statement of its own and not as part of a longer
    // line.
    QStringList statements;
    for (const QString &line : previewed)
        if (line != QLatin1String("go") && !line.startsWith(QLatin1String("use ")))
            statements << line.trimmed();
    const qsizetype created = statements.indexOf(QStringLiteral("CREATE ROLE r9 AUTHORIZATION dbo"));
    ASSERT_GT(created, 0) << statements.join("\n").toStdString();
    EXPECT_LT(statements.indexOf(QStringLiteral("ALTER ROLE r1 DROP MEMBER u2")),
              statements.indexOf(QStringLiteral("DROP ROLE r1")));
    // The schema s1 went to dbo before the drop, so it now has to be given to r9, and the grants
    // and memberships have to name r9 where they named r1.
    for (const char *kept : {"GRANT SELECT ON SCHEMA::s1 TO r9", "GRANT CONTROL ON ROLE::r9 TO u1 WITH GRANT OPTION",
                             "GRANT VIEW DEFINITION ON USER::u1 TO r9", "ALTER ROLE db_datawriter ADD MEMBER r9",
                             "ALTER ROLE r9 ADD MEMBER u2", "ALTER AUTHORIZATION ON SCHEMA::s1 TO r9"})
        EXPECT_GT(statements.lastIndexOf(QLatin1String(kept)), created) << kept;
}

// Before version 11 a member leaves a role only through sp_droprolemember,
// which refuses a transaction: a role that has members is not re-created
// from its source page, the user is told why, and nothing is sent.
TEST_F(RoleEditorTest, OlderServerKeepsARoleThatHasMembers)
{
    TfrmRole *w = open("r1", omSource, "V10");
    ASSERT_TRUE(w);
    // Drops what opening the window sent, so that the loop at the end judges Compile alone.
    script->ClearLog();
    // A Yes is ready, yet the refusal is the one message expected: the window must give up before
    // it asks whether to replace the role.
    answers = {IDYES};
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"ロール「r1」にはメンバーがいます（u2）。\r\nこのバージョンのサーバーでは、"
                                    "メンバーをロールから外す処理をトランザクションの中で実行できないため、"
                                    "ソースからロールを作成し直すことはできません。\r\n何も実行していません。"});
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_TRUE(executed.isEmpty());
    // Reading may still happen before the refusal, so the log need not be empty. Each statement
    // has to begin as a use line or a SELECT.
    for (const QString &sent : sentByTheWindow())
        EXPECT_TRUE(sent.trimmed().startsWith(QLatin1String("use [SalesDB]"), Qt::CaseInsensitive)
                    || sent.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
            << sent.toStdString();
}

TEST_F(RoleEditorTest, ScriptsOfEveryKind)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    struct Case
    {
        const char *what;
        const char *database;
        const char *owner;
        const char *name;
        bool drop;
        int option;
        const char *script;
    };
    // Scripts keep the member procedures even on this profile, unlike the window's own statements.
    // Within a script the order is role, members, owned schemas, since the later statements name
    // the role. Option 3 in the "no owner" case leaves out the use line, and the empty owner
    // leaves out AUTHORIZATION.
    const Case cases[] = {
        {"fixed", "SalesDB", "dbo", "db_datareader", false, 0,
         "use [SalesDB]\r\ngo\r\nEXEC sp_addrolemember db_datareader, u1\r\ngo\r\n"},
        {"fixed drop", "SalesDB", "dbo", "db_datareader", true, 0,
         "use [SalesDB]\r\ngo\r\nDROP ROLE db_datareader\r\ngo\r\n"},
        {"server", "", "", "sysadmin", false, 0, "EXEC sp_addsrvrolemember sa, sysadmin\r\ngo\r\n"},
        {"server drop", "", "", "sysadmin", true, 0, "DROP ROLE sysadmin\r\ngo\r\n"},
        // The current database with option 1: no use line.
        {"current database", "SalesDB", "dbo", "r1", true, 1, "DROP ROLE r1\r\ngo\r\n"},
        {"other database", "InventoryDB", "dbo", "r1", true, 1, "use [InventoryDB]\r\ngo\r\nDROP ROLE r1\r\ngo\r\n"},
        // No owner, but a database: still a database role, created without
        // an owner of its own.
        {"no owner", "SalesDB", "", "r1", false, 3,
         "CREATE ROLE r1\r\ngo\r\nEXEC sp_addrolemember r1, u2\r\ngo\r\nALTER AUTHORIZATION ON SCHEMA::s1 TO r1\r\ngo\r\n"},
        // A role that is not there writes nothing.
        {"missing", "SalesDB", "dbo", "r2", false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scriptOf(form, c.database, c.owner, c.name, c.drop, c.option), QString::fromUtf8(c.script));
    }
    // Script writing stays silent, even for the role that does not exist.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RoleEditorTest, PermissionScript)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TScriptOption options = ScriptOption;
    options.Database = 0;
    TMemoryScriptSink sink;
    TScriptRequest request;
    request.ObjectType = 68;
    request.Database = QStringLiteral("SalesDB");
    request.Schema = QStringLiteral("dbo");
    request.ObjectName = QStringLiteral("r1");
    // The permissions granted to the role come out, one statement each: the fixture's row 'G' with
    // SELECT for schema s1 becomes GRANT SELECT ON SCHEMA::s1 TO r1. What others hold on the role,
    // such as CONTROL for u1, is not part of this script.
    GetRoleScriptResource(form, request, options, sink);
    EXPECT_EQ(sink.Text, QStringLiteral("use [SalesDB]\r\ngo\r\nGRANT SELECT ON SCHEMA::s1 TO r1\r\ngo\r\n"
                                        "GRANT VIEW DEFINITION ON USER::u1 TO r1\r\ngo\r\n"));
    // A fixed role has no resource page: nothing.
    request.ObjectName = QStringLiteral("db_datareader");
    // A sink of its own, since the first one already holds r1's text and the check is for an empty
    // result.
    TMemoryScriptSink fixed;
    GetRoleScriptResource(form, request, options, fixed);
    EXPECT_TRUE(fixed.Text.isEmpty());
}

TEST_F(RoleEditorTest, MissingRoleLeavesNoWindow)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    // The open is abandoned once the existence check finds nothing. The member query is absent
    // from the log, so the check has to come before any reading of members.
    EXPECT_THROW(open(form, "SalesDB", "dbo", "r2"), EAbort);
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    EXPECT_TRUE(sentByTheWindow().filter("from sysusers a left outer join sysmembers b").isEmpty());
}

TEST_F(RoleEditorTest, NewRoleValidationAndCreate)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    // The empty name makes it a new role, and the owner passed in is proposed in the schema box,
    // where it can still be changed.
    TfrmRole *w = open(form, "SalesDB", "zkdemo", QString());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ROLE - 新規"));
    EXPECT_EQ(w->cmbSchema->currentText(), QStringLiteral("zkdemo"));
    EXPECT_TRUE(w->pnlName->isEnabled());
    EXPECT_FALSE(tabVisible(w, w->tabSource));
    EXPECT_FALSE(tabVisible(w, w->tabResource));
    // The candidates are listed to be ticked.
    EXPECT_GT(rowOf(w->grdMember, 0, "u1"), 0);
    EXPECT_FALSE(w->Modified());
    // Another database is read once it is complete, not at every letter.
    script->ClearLog();
    // Setting the text stands for typing and must send nothing by itself. The signal emitted
    // afterwards stands for Enter or leaving the box, which a test without real focus does not
    // produce.
    w->cmbDatabase->setEditText(QStringLiteral("InventoryDB"));
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    emit w->cmbDatabase->lineEdit()->editingFinished();
    EXPECT_TRUE(sentByTheWindow().contains(QStringLiteral("use [InventoryDB]")));
    EXPECT_EQ(sentByTheWindow().filter("from sysusers a left outer join sysmembers b").size(), 1);
    // Finishing again with the same text reads nothing: the count of member queries stays at 1.
    // Without that, each pass through the box would query again.
    emit w->cmbDatabase->lineEdit()->editingFinished();
    EXPECT_EQ(sentByTheWindow().filter("from sysusers a left outer join sysmembers b").size(), 1);
    w->cmbDatabase->setEditText(QStringLiteral("SalesDB"));
    emit w->cmbDatabase->lineEdit()->editingFinished();

    // Compile checks database, schema and name in that order and stops at the first one missing.
    // With all three empty, filling them one at a time brings out the three messages in turn.
    w->cmbDatabase->setEditText(QString());
    w->cmbSchema->setEditText(QString());
    EXPECT_THROW(w->Compile(), EAbort);
    w->cmbDatabase->setEditText(QStringLiteral("SalesDB"));
    EXPECT_THROW(w->Compile(), EAbort);
    w->cmbSchema->setEditText(QStringLiteral("dbo"));
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, (QStringList{"データベース名を入力して下さい。", "スキーマ名を入力して下さい。",
                                     "名前を入力して下さい。"}));
    EXPECT_TRUE(previewed.isEmpty());

    // The reload after the run finds the new role.
    rules(R"(
rule contains: EXEC sp_helprole @P1
  params: ^@P1 = N'r9'$
  result: RoleName nvarchar(128), RoleId smallint, IsAppRole int
  row: N'r9', 16401, 0
)");
    w->txtName->setText(QStringLiteral("r9"));
    // A refused statement rolls all of it back: the window stays a new role
    // with what the user typed, and nothing is read anew.
    const int ticked = rowOf(w->grdMember, 0, "u1");
    w->grdMember->SetChecked(2, ticked, true);
    // The two together play a refused statement: the run stops, and the count of failed batches
    // tells the window that it failed.
    stopRun = true;
    EditorServices().FailedBatches = [] { return 1; };
    script->ClearLog();
    EXPECT_THROW(w->Compile(), EAbort);
    // Kept in a variable because both runs must send exactly this. The second run matching it
    // shows that name, owner and tick survived the rollback.
    const QStringList change = InOneTransaction(
        {"use [SalesDB]", "go", "CREATE ROLE r9 AUTHORIZATION dbo", "go", "ALTER ROLE r9 ADD MEMBER u1", "go"});
    EXPECT_EQ(executed, change);
    EXPECT_TRUE(w->IsNew());
    EXPECT_EQ(w->txtName->text(), QStringLiteral("r9"));
    EXPECT_TRUE(w->grdMember->Checked(2, ticked));
    EXPECT_TRUE(w->Modified());
    EXPECT_TRUE(calls.filter("after").isEmpty());
    EXPECT_TRUE(sentByTheWindow().filter("sp_helprole").isEmpty());

    stopRun = false;
    EditorServices().FailedBatches = [] { return 0; };
    executed.clear();
    // The same window now turns into the editor of r9: it is no longer new and takes the title of
    // an existing role.
    w->Compile();
    EXPECT_EQ(executed, change);
    EXPECT_EQ(calls.filter("before"), QStringList{});
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ROLE - SalesDB.r9 @ srv1.SalesDB"));
}

// Before version 11 the member procedures refuse a transaction: after a
// refused statement the window reads what the server holds and says which
// changes were not applied; a new role that was not created stays new.
TEST_F(RoleEditorTest, OlderServerSaysWhatWasNotApplied)
{
    TfrmRole *w = open("r1", omDefine, "V9");
    ASSERT_TRUE(w);
    w->grdMember->SetChecked(2, rowOf(w->grdMember, 0, "u1"), true);
    w->grdMember->SetChecked(2, rowOf(w->grdMember, 0, "u2"), false);
    // The server took u1 and refused to drop u2.
    rules(R"(
rule contains: from sysusers a left outer join sysmembers b on a.uid = b.memberuid
  params: ^@P1 = N'r1'(,|$)
  result: name nvarchar(128), issqluser int, issqlrole int, isntuser int, isntgroup int, member varchar(1)
  row: N'u1', 1, 0, 0, 0, '1'
  row: N'u2', 1, 0, 0, 0, '1'
)");
    // The membership answered from here on has both users in it, so the read after the failed run
    // differs from what the window was asked to do.
    stopRun = true;
    EditorServices().FailedBatches = [] { return 1; };
    // No EAbort here, unlike from version 11 on: part of the change may have been applied, so the
    // window goes on to read the real state. The statements are also sent without the transaction
    // around them.
    w->Compile();
    EXPECT_EQ(executed, (QStringList{"use [SalesDB]", "go", "EXEC sp_addrolemember r1, u1", "go",
                                     "EXEC sp_droprolemember r1, u2", "go"}));
    ASSERT_EQ(messages.size(), 1);
    // The message lists the wanted changes the server does not hold. u1 was to join and is a
    // member, so it is left out; u2 was to leave and is still a member, so its removal is named.
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("適用されなかった変更:\r\n  メンバー u2 の削除")))
        << messages[0].toStdString();
    EXPECT_TRUE(w->grdMember->Checked(2, rowOf(w->grdMember, 0, "u1")));
    EXPECT_TRUE(w->grdMember->Checked(2, rowOf(w->grdMember, 0, "u2")));
    // The ticks now show the server's state, so nothing is pending, not even the removal that
    // failed.
    EXPECT_FALSE(w->Modified());

    TfrmRole *n = open(w->Connection(), "SalesDB", "dbo", QString());
    ASSERT_TRUE(n);
    n->txtName->setText(QStringLiteral("r9"));
    n->grdMember->SetChecked(2, rowOf(n->grdMember, 0, "u1"), true);
    messages.clear();
    // The run still fails, and r9 is not found afterwards. For a new role there is no server state
    // to show, so the input is kept and not replaced by a reload.
    n->Compile();
    EXPECT_EQ(messages, QStringList{"ロール「r9」は作成されませんでした。\r\n入力した内容はそのまま残っています。"});
    EXPECT_TRUE(n->IsNew());
    EXPECT_EQ(n->txtName->text(), QStringLiteral("r9"));
    EXPECT_TRUE(n->grdMember->Checked(2, rowOf(n->grdMember, 0, "u1")));
}

TEST_F(RoleEditorTest, PageChangeMayBeRefused)
{
    TfrmRole *w = open("r1");
    ASSERT_TRUE(w);
    QTabBar *bar = w->pagObject->tabBar();
    const int define = w->pagObject->indexOf(w->tabDefine);
    ASSERT_EQ(w->pagObject->currentIndex(), define);
    w->grdMember->SetChecked(2, rowOf(w->grdMember, 0, "u1"), true);
    ASSERT_TRUE(w->Modified());
    // Cancel: the page stays, the change too.
    answers = {IDCANCEL};
    // A key press on the tab bar takes the way a user takes, so the question about unsaved changes
    // comes up before the page moves.
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(w->pagObject->currentIndex(), define);
    EXPECT_TRUE(w->Modified());
    // Yes, but the preview is declined: still modified, the page stays.
    answers = {IDYES};
    // A declined preview leaves the change pending. If the page moved all the same, it would be
    // read anew and the tick would be lost.
    previewOK = false;
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(w->pagObject->currentIndex(), define);
    EXPECT_TRUE(w->Modified());
    // No: the changes go, the page moves and is read anew.
    answers = {IDNO};
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabSource);
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->grdMember->Checked(2, rowOf(w->grdMember, 0, "u1")));

    // A fixed role with nothing to show as source keeps its page.
    rules(R"(
rule contains: from sysusers a left outer join sysmembers b on a.uid = b.memberuid
  params: ^@P1 = N'db_owner'(,|$)
  result: name nvarchar(128), issqluser int, issqlrole int, isntuser int, isntgroup int, member varchar(1)
  row: N'u1', 1, 0, 0, 0, '0'
)");
    TfrmRole *fixed = open(w->Connection(), "SalesDB", "dbo", "db_owner");
    ASSERT_TRUE(fixed);
    rules(R"(
rule contains: SELECT sc.name, ow.name from sys.schemas sc inner join sys.database_principals ow
  result: name nvarchar(128), owner nvarchar(128)
  row: N'dbo', N'dbo'
)");
    fixed->Reload();
    EXPECT_FALSE(tabVisible(fixed, fixed->tabSource));
    // A hidden tab cannot be reached by key or mouse, so the page check is called directly and
    // must refuse the move by itself.
    EXPECT_FALSE(fixed->pagObjectChanging(fixed->pagObject->indexOf(fixed->tabSource)));
    EXPECT_EQ(fixed->pagObject->currentWidget(), fixed->tabDefine);
}

TEST_F(RoleEditorTest, DeleteDropsTheRole)
{
    struct Case
    {
        const char *profile;
        const char *statement;
    };
    // From V15 the role goes by DROP ROLE, on V8 by procedure. The use line travels in the same
    // batch as the statement, so the drop cannot land in another database.
    for (const Case c :
         {Case{"V15", "use [SalesDB]\r\n DROP ROLE r1"}, Case{"V8", "use [SalesDB]\r\n EXEC sp_droprole r1"}}) {
        SCOPED_TRACE(c.profile);
        TfrmRole *w = open("r1", omDefine, c.profile);
        ASSERT_TRUE(w);
        // Delete closes the window and may destroy it. The guarded pointer turns null in that
        // case, where a plain one would dangle in the checks below.
        QPointer<TfrmRole> alive(w);
        // Fetched before Delete, because w may be gone by the time the connection is released.
        TfrmObject *form = w->Connection();
        script->ClearLog();
        messages.clear();
        answers = {IDYES};
        w->Delete();
        EXPECT_TRUE(sentByTheWindow().contains(QLatin1String(c.statement)))
            << sentByTheWindow().join(" | ").toStdString();
        // The first message is the question answered with Yes and the second the report. value(1)
        // gives an empty string if there is no second one, so the check fails without an index
        // error.
        EXPECT_EQ(messages.value(1), QStringLiteral("オブジェクトが削除されました。"));
        // Lets a deferred close or deletion take place before the window is looked at.
        processEvents();
        EXPECT_TRUE(alive.isNull() || !alive->isVisible());
        // Each round logs on with a profile of its own, so the connection goes before the next one
        // begins.
        delete form;
    }
}

} // namespace

namespace {

// The demo catalogue (what ./zk demo serves); with ZK_SHOT_DIR set, the
// pages are saved as pictures to look at.
class DemoRoleTest : public ConnectionWindowTest
{
protected:
    // Does nothing unless the variable is set, so an ordinary run writes no files. Pending events
    // are handled first, so that the picture shows the page after its resize. The directory has to
    // exist, as saving an image does not create it.
    void shoot(QWidget *w, const QString &file)
    {
        const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
        if (dir.isEmpty())
            return;
        processEvents();
        w->grab().save(dir + QLatin1Char('/') + file);
    }
};

TEST_F(DemoRoleTest, RolesAndSchemaOnEveryPage)
{
    // This fixture does not derive from RoleEditorTest, so the option is set here again.
    zkOption.UseLowerName = false;
    TfrmObject *form = logon();
    // Opening with omGrant leads straight to the resource page.
    TfrmRole *w = TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "sales_readers",
                                                   [](TfrmRole &r) { r.SetOpenMode(omGrant); });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabResource);
    ASSERT_EQ(w->lstResource()->ItemCount(), 1);
    // Selecting the resource fills the permission grid that the next line reads.
    w->lstResource()->SetSelected(0, true);
    EXPECT_EQ(w->grdGrant()->Rows(8), (QStringList{"SELECT", "dbo", "1", "", ""}));
    // The size is set on the widget around the editor, which carries the editor along with it;
    // this fixes the size of the pictures.
    w->parentWidget()->resize(900, 420);
    shoot(w, "role_resource.png");
    // Nothing has been changed, so the pages turn without a question.
    w->pagObject->setCurrentWidget(w->tabDefine);
    EXPECT_EQ(w->grdMember->Rows(2), (QStringList{"sato", "SQLServerユーザー", "1"}));
    shoot(w, "role_define.png");
    w->pagObject->setCurrentWidget(w->tabSource);
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().contains("ALTER ROLE sales_readers ADD MEMBER sato"));
    shoot(w, "role_source.png");

    TfrmRole *server = TfrmObjectEditor::Open<TfrmRole>(form, QString(), QString(), "sysadmin");
    ASSERT_TRUE(server);
    // The row count includes the header: 4 means three logins.
    EXPECT_EQ(server->grdMember->RowCount(), 4);
    server->parentWidget()->resize(700, 360);
    shoot(server, "role_server.png");

    // For a schema the name is the object itself, so the owner argument stays empty and the owner
    // shown is read from the catalogue.
    TfrmSchema *schema = TfrmObjectEditor::Open<TfrmSchema>(form, "SalesDB", QString(), "sales");
    ASSERT_TRUE(schema);
    EXPECT_EQ(schema->cmbOwner->currentText(), QStringLiteral("sato"));
    schema->parentWidget()->resize(739, 386);
    shoot(schema, "schema_define.png");
    schema->pagObject->setCurrentWidget(schema->tabSource);
    shoot(schema, "schema_source.png");
}

} // namespace
