/*
 * Drives the user editor through the real database driver against a test server that answers from
 * rules, then judges each compile mostly by what that server logged. The base fixture holds the
 * server and copies of the global hooks and options that the tests replace. A derived fixture adds
 * a user with awkward names and opens its editor in a chosen mode. The order inside a test
 * matters: rules are loaded before the window opens, since opening it already queries the server,
 * and the log is cleared before a compile whose statements are searched by position.
 */
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "controls/zkgrid.h"
#include "editors/security/fuser.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "editors/refusedcompile.h"
#include "support/runwindow/runwindowuser.h"
#include "platform/rtl/exceptions.h"
#include "tds/tdsserver.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// The user editor through the real driver against the test server: the
// statements of a changed default schema and the reload arrive in order.
class UserEditorServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        // The hooks and options are global, so changes left in place would leak into later tests.
        // Some hooks also capture the fixture itself and must not outlive it.
        EditorServices() = saved;
        zkOption = options;
        // The main window goes while the server, a member destroyed only with the fixture, still
        // exists, so a connection closed on the way still has its other end.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    // Copied while the fixture is constructed, which is before SetUp and the test body, so both
    // copies hold the state from before the test's own changes.
    TEditorServices saved = EditorServices();
    TzkOption options = zkOption;
};

TEST_F(UserEditorServerTest, DefaultSchemaChangeAndReload)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    // With this off, regular names stay bare; the expected texts rely on it, as in ALTER USER app
    // rather than a bracketed name.
    zkOption.UseLowerName = false;
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    // Answering true accepts the script, so Compile goes on to run it without waiting for anyone.
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    // The script runs here, not in a run window whose count would be read.
    EditorServices().FailedBatches = [] { return 0; };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().Message = [](const QString &, int) { return IDOK; };

    TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "app",
                                                   [](TfrmUser &u) { u.SetOpenMode(omDefine); });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("applogin"));
    // The resource page was read through the driver: the kanji schema's
    // name went as Unicode and found its permission.
    ASSERT_EQ(w->AGrants().size(), 4);
    // Entry 3 is the last of the four securables. Index 7 counts from 0 in the permission list of
    // a schema and is SELECT, shown in row 8 of the grid because row 0 is the heading. The letters
    // are R for no permission, G for granted, W for granted with grant option and D for denied.
    EXPECT_EQ(w->AGrants()[3].Grantee, QStringLiteral("営業"));
    EXPECT_EQ(w->AGrants()[3].OldAut[7], QStringLiteral("G"));

    w->cmbDefSchema->setEditText(QStringLiteral("sales"));
    EXPECT_TRUE(w->Modified());
    // Opening the window has already sent the query on u.name. Without this, the search from index
    // 0 would find that first load instead of the reload after the change.
    server.clearLog();
    w->Compile();
    const QStringList sent = server.statements();
    // Gives the index of the first batch at or after `from` that contains the text, or -1 when
    // there is none.
    auto at = [&sent](const QString &text, qsizetype from) {
        for (qsizetype i = from; i < sent.size(); ++i)
            if (sent[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    const qsizetype use = at(QStringLiteral("use [SalesDB]"), 0);
    const qsizetype alter = at(QStringLiteral("ALTER USER app WITH DEFAULT_SCHEMA = sales"), 0);
    const qsizetype reload = at(QStringLiteral("u.name = @P1"), 0);
    // Must come before the comparisons: a missing use line would be -1 and pass as smaller than
    // everything. Once it is known to be 0 or more, the chain use < alter < reload also fails when
    // either of the later two is missing.
    ASSERT_GE(use, 0) << sent.join("\n---\n").toStdString();
    EXPECT_LT(use, alter) << sent.join("\n---\n").toStdString();
    EXPECT_LT(alter, reload) << sent.join("\n---\n").toStdString();
    // The reload's query puts the session into the user's database first.
    EXPECT_GE(at(QStringLiteral("use [SalesDB]"), alter + 1), 0);
    // The reload has taken the new state as the loaded one, so the edit no longer counts as a
    // change.
    EXPECT_FALSE(w->Modified());
}

namespace {

// The user o'brien] of SalesDB: login o'brien], default schema 販売, which it
// owns; SELECT WITH GRANT OPTION on 販売, DENY DELETE on 販売.受注, member of
// db_datareader and r]1.
const char *kHostileUser = R"(
rule contains: WHERE u.type in ('U', 'S', 'G', 'C', 'K') and u.name = @P1
  params: ^@P1 = N'o''brien\]'$
  result: login nvarchar(128), default_schema_name nvarchar(128)
  row: N'o''brien]', N'販売'
rule contains: SELECT sc.name, ow.name from sys.schemas sc inner join sys.database_principals ow
  result: name nvarchar(128), owner nvarchar(128)
  row: N'dbo', N'dbo'
  row: N'販売', N'o''brien]'
rule regex: cast\(o\.name as nvarchar\(4000\)\) as ResName
  params: ^@P1 = N'o''brien\]'(,|$)
  result: ResName nvarchar(4000), ResType varchar(1), HasPerms varchar(1)
  row: N'販売', '1', '1'
rule contains: INNER JOIN sys.schemas AS sec
  params: @P2 = N'o''brien\]', @P3 = N'販売'$
  result: state char(1), name nvarchar(128), permission_name nvarchar(128)
  row: 'W', N'dbo', N'SELECT'
rule contains: FROM sys.database_permissions p INNER JOIN sys.database_principals g
  params: ^@P1 = N'o''brien\]', @P2 = N'o''brien\]'$
  result: state char(1), permission_name nvarchar(128), class tinyint, sch nvarchar(128), name nvarchar(128), col nvarchar(128), securable_type char(2), grantee nvarchar(128)
  row: 'D', N'DELETE', 1, N'販売', N'受注', NULL, NULL, N'o''brien]'
  row: 'W', N'SELECT', 3, NULL, N'販売', NULL, NULL, N'o''brien]'
rule contains: FROM sys.database_permissions p INNER JOIN sys.database_principals g
  result: state char(1), permission_name nvarchar(128), class tinyint, sch nvarchar(128), name nvarchar(128), col nvarchar(128), securable_type char(2), grantee nvarchar(128)
rule contains: SELECT s.name FROM sys.schemas s INNER JOIN sys.database_principals p ON p.principal_id = s.principal_id WHERE p.name =
  result: name nvarchar(128)
  row: N'販売'
# The guard of a membership's give-back: the re-created user is in no role
# yet. Above the memberships read before the drop.
rule regex: ^\s*SELECT \* FROM sys\.database_role_members rm
  result: role_name nvarchar(128), member_name nvarchar(128)
rule contains: FROM sys.database_role_members rm INNER JOIN sys.database_principals r
  result: role_name nvarchar(128), member_name nvarchar(128)
  row: N'db_datareader', N'o''brien]'
  row: N'r]1', N'o''brien]'
rule regex: ^\s*(DROP USER|CREATE USER|ALTER AUTHORIZATION|GRANT|DENY|REVOKE|IF (NOT )?EXISTS|SET XACT_ABORT)\s
  rowcount: 0
)";

// Opens a user whose name needs both kinds of quoting: o'brien] becomes N'o''brien]' as a string
// and [o'brien]]] as an identifier. A place that forgets either one sends a text that the rules or
// the expected statements do not match. The Execute hook is left alone here, unlike in the test
// above, so tests that expect a script to run hold a TRunWindowUser around Compile.
class HostileUserServerTest : public UserEditorServerTest
{
protected:
    // `profile`: a server version's rules (tests/fixtures/editors/profiles).
    TfrmUser *openUser(TOpenMode mode, const char *profile = nullptr)
    {
        QString error;
        // The chain stops at the first failure, leaving its reason in `error`. The profile comes
        // after the common rules, and the server starts only when everything is loaded.
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user.rules", &error)
            || !server.loadRulesText(QString::fromUtf8(kHostileUser), QStringLiteral("inline"), &error)
            || (profile
                && !server.loadRules(QStringLiteral(ZK_FIXTURES_DIR "/editors/profiles/%1.rules").arg(profile), &error))
            || !server.start(0, &error)) {
            // The ASSERT macros return without a value and cannot be used in a function that
            // returns a pointer. The failure is recorded here, and the caller has to stop on the
            // null result.
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        zkOption.UseLowerName = false;
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        // Each text is kept for the test to check, and IDYES agrees to the question asked before a
        // drop.
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDYES;
        };
        return TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), QStringLiteral("o'brien]"),
                                                [mode](TfrmUser &u) { u.SetOpenMode(mode); });
    }
    // The batches received, from the first that holds `from`.
    QStringList sentFrom(const QString &from) const
    {
        // Once one batch is in the list, all later ones are taken whatever they hold; if none
        // contains `from`, the result is empty. Trimming lets callers compare whole batches with
        // == and indexOf.
        QStringList out;
        for (const QString &s : server.statements())
            if (!out.isEmpty() || s.contains(from))
                out << s.trimmed();
        return out;
    }
    QStringList messages;
};

// The source page of an unchanged user: asked first, then one transaction
// that drops and re-creates the user and gives back its roles, its denied
// and its grantable permissions and its schema.
TEST_F(HostileUserServerTest, UnchangedSourceKeepsRolesAndDeny)
{
    TfrmUser *w = openUser(omSource);
    ASSERT_TRUE(w);
    server.clearLog();
    {
        // Lives just for the compile; the block ends it before the checks below read the log.
        TRunWindowUser user;
        w->Compile();
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("ソースから作成すると、ユーザー「o'brien]」を削除してから")));
    const QStringList sent = sentFrom(QStringLiteral("BEGIN TRANSACTION"));
    // Reduces the batches to the known statements they hold, found at the start of a batch or on a
    // line indented by four blanks, as under a guard. Other statements are ignored. A batch adds
    // an entry at most once, and several entries from one batch follow the order of this list, not
    // that of the text.
    QStringList steps;
    for (const QString &s : sent)
        for (const char *p :
             {"BEGIN TRANSACTION", "ALTER AUTHORIZATION ON SCHEMA::販売 TO dbo", "DROP USER [o'brien]]]",
              "CREATE USER [o'brien]]] FOR LOGIN [o'brien]]] WITH "
              "DEFAULT_SCHEMA = 販売",
              "ALTER AUTHORIZATION ON SCHEMA::販売 TO [o'brien]]]", "DENY DELETE ON OBJECT::販売.受注 TO [o'brien]]]",
              "GRANT SELECT ON SCHEMA::販売 TO [o'brien]]] WITH GRANT OPTION",
              "ALTER ROLE db_datareader ADD MEMBER [o'brien]]]", "ALTER ROLE [r]]1] ADD MEMBER [o'brien]]]",
              "COMMIT TRANSACTION"})
            if (s.startsWith(QString::fromUtf8(p)) || s.contains(QStringLiteral("\n    ") + QString::fromUtf8(p)))
                steps << QString::fromUtf8(p);
    // The schema goes to dbo first because SQL Server refuses to drop a user that owns one. Its
    // return to the user is expected twice, which means in two separate batches.
    EXPECT_EQ(steps,
              (QStringList{"BEGIN TRANSACTION", "ALTER AUTHORIZATION ON SCHEMA::販売 TO dbo", "DROP USER [o'brien]]]",
                           "CREATE USER [o'brien]]] FOR LOGIN [o'brien]]] WITH DEFAULT_SCHEMA = 販売",
                           "ALTER AUTHORIZATION ON SCHEMA::販売 TO [o'brien]]]",
                           "ALTER AUTHORIZATION ON SCHEMA::販売 TO [o'brien]]]",
                           "DENY DELETE ON OBJECT::販売.受注 TO [o'brien]]]",
                           "GRANT SELECT ON SCHEMA::販売 TO [o'brien]]] WITH GRANT OPTION",
                           "ALTER ROLE db_datareader ADD MEMBER [o'brien]]]",
                           "ALTER ROLE [r]]1] ADD MEMBER [o'brien]]]", "COMMIT TRANSACTION"}))
        << sent.join("\n---\n").toStdString();
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    EXPECT_FALSE(w->Modified());
    // In manual-commit mode the server keeps it all the same.
    const QStringList manual = CompileCommitted(server, w->Connection(), TSession::ManualCommit, [w] { w->Compile(); });
    EXPECT_EQ(manual, QStringList()) << manual.join("\n---\n").toStdString();
}

// A permission the server refuses to give back rolls back the drop and the
// re-creation with it, however the user meets the refusal: nothing follows
// it but the rollback.
TEST_F(HostileUserServerTest, RefusedGiveBackRollsTheDropBack)
{
    TfrmUser *w = openUser(omSource);
    ASSERT_TRUE(w);
    QString error;
    // Loaded into the running server after openUser, whose rules already accept any DENY. This
    // narrower rule has to win over that one, so that just the DENY on the table fails while the
    // drop and the re-creation before it succeed.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*DENY DELETE ON OBJECT::\n"
                                                    "  error: 15151, 1, 16, 1, Cannot find the object '受注', because "
                                                    "it does not exist or you do not have permission.\n"),
                                     QStringLiteral("refusal"), &error))
        << error.toStdString();
    // Every pass of the loop compiles this same window again, so a refused compile must leave the
    // source as it was; the last check compares against this copy.
    const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        const TRefusedCompile r =
            CompileRefused(server, w->Connection(), refusal,
                           QStringLiteral("DENY DELETE ON OBJECT::販売.受注 TO [o'brien]]]"), [w] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("Cannot find the object '受注'"));
        // Asked first.
        EXPECT_TRUE(r.messages.value(0).startsWith(QStringLiteral("ソースから作成すると、ユーザー「o'brien]」")));
    }
    const QStringList sent = sentFrom(QStringLiteral("BEGIN TRANSACTION"));
    // indexOf compares whole batches, so each of the two statements has to stand alone in its
    // batch.
    EXPECT_LT(sent.indexOf(QStringLiteral("DROP USER [o'brien]]]")),
              sent.indexOf(QStringLiteral("DENY DELETE ON OBJECT::販売.受注 TO [o'brien]]]")));
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), text);
}

// Before version 11 the membership procedures refuse a user transaction.
// A source text that calls one keeps the drop, its other statements, the
// schema and the permissions in one transaction; the call runs after the
// commit, before the memberships given back. A batch that mixes such a call
// with another statement is refused before anything is sent.
TEST_F(HostileUserServerTest, OlderServerRunsTheTextsCallsAfterTheCommit)
{
    TfrmUser *w = openUser(omSource, "V10");
    ASSERT_TRUE(w);
    // The rest depends on the version: ALTER ROLE ... ADD MEMBER exists from 11 on, and below that
    // memberships go through sp_addrolemember.
    ASSERT_EQ(w->Connection()->DBVer, 10);
    QString error;
    // The user's rules cover no EXEC, so the call in the source needs its own answer. The role
    // sales_readers is not among the user's memberships, which keeps this call apart from the ones
    // given back.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*EXEC sp_addrolemember \\[sales_readers\\]\n"
                                                    "  rowcount: 0\n"),
                                     QStringLiteral("call"), &error))
        << error.toStdString();
    const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
    const QString call = QStringLiteral("EXEC sp_addrolemember [sales_readers], [o'brien]]]");

    // No go stands between the GRANT and the call, so they form one batch, which can go neither
    // inside the transaction nor after it as a whole.
    w->fraMemo->txtSQL->Lines()->SetTextStr(text + QStringLiteral("GRANT SELECT TO [o'brien]]]\r\n") + call
                                            + QStringLiteral("\r\ngo\r\n"));
    server.clearLog();
    // The refusal surfaces as EAbort, before any script is run, so no TRunWindowUser is needed.
    EXPECT_THROW(w->Compile(), EAbort);
    // Reading queries may still have been sent. The pattern therefore looks for changing
    // statements only at the start of a line, where a mere mention inside a query does not count.
    EXPECT_TRUE(server.statements()
                    .filter(QRegularExpression(QStringLiteral("(^|\\n)\\s*(DROP|GRANT|EXEC sp_|BEGIN TRAN)")))
                    .isEmpty())
        << server.statements().join("\n---\n").toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("ソースの次のバッチでは、トランザクションの中で実行できない"
                                                      "プロシージャの呼び出しがほかの文と一緒になっています:\r\n"
                                                      "  GRANT SELECT TO [o'brien]]] EXEC sp_addrolemember")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("何も実行していません。")));

    messages.clear();
    // Starts again from the saved source, so the GRANT is gone and the call is alone in its batch.
    w->fraMemo->txtSQL->Lines()->SetTextStr(text + call + QStringLiteral("\r\ngo\r\n"));
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("ソースの次の文はトランザクションの中で実行できないため、"
                                                    "変更をコミットした後で実行します:\r\n  ")
                                     + call))
        << messages[0].toStdString();
    // The question must not warn that the user would stay deleted, as the drop and the re-creation
    // share one transaction.
    EXPECT_FALSE(messages[0].contains(QStringLiteral("削除されたままになる")));
    const QStringList sent = server.statements();
    const auto at = [&sent](const QString &part) {
        for (qsizetype i = 0; i < sent.size(); ++i)
            if (sent[i].contains(part))
                return i;
        return qsizetype(-1);
    };
    const qsizetype begin = at(QStringLiteral("BEGIN TRANSACTION"));
    const qsizetype commit = at(QStringLiteral("COMMIT TRANSACTION"));
    const qsizetype sentCall = at(call);
    // With BEGIN known to be present, a missing DROP USER gives -1 and fails the next comparison.
    ASSERT_GE(begin, 0) << sent.join("\n---\n").toStdString();
    EXPECT_LT(begin, at(QStringLiteral("DROP USER")));
    EXPECT_LT(at(QStringLiteral("GRANT SELECT ON SCHEMA::販売 TO [o'brien]]] WITH GRANT OPTION")), commit);
    EXPECT_LT(commit, sentCall) << sent.join("\n---\n").toStdString();
    EXPECT_LT(sentCall, at(QStringLiteral("EXEC sp_addrolemember db_datareader")));
    // Kept as one change, and the call outside it. (The server takes the
    // guarded statements, IF EXISTS ..., for ones that did not run.)
    for (const char *part : {"DROP USER [o'brien]]]", "CREATE USER [o'brien]]]", "DENY DELETE ON OBJECT::販売.受注",
                             "GRANT SELECT ON SCHEMA::販売 TO [o'brien]]] WITH GRANT OPTION", "COMMIT TRANSACTION"})
        EXPECT_EQ(server.fateOf(QString::fromUtf8(part)), TdsLogEntry::Fate::Committed) << part;
    // Outside the transaction the call commits by itself, so its fate is the same; the positions
    // checked above are what show that it ran after the commit.
    EXPECT_EQ(server.fateOf(call), TdsLogEntry::Fate::Committed);
    for (const auto &[statement, fate] : server.statementFates()) {
        if (!statement.contains(QLatin1String("IF "))) {
            EXPECT_NE(fate, TdsLogEntry::Fate::RolledBack) << statement.toStdString();
        }
    }
    EXPECT_FALSE(w->Modified());
}

// Taking away only the grant option: one REVOKE GRANT OPTION, no grant again.
TEST_F(HostileUserServerTest, GrantOptionTakenAwayByOneRevoke)
{
    TfrmUser *w = openUser(omGrant);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->lstResource()->ItemCount(), 1);
    // Selecting the securable is what fills the grid with its permissions.
    w->lstResource()->SetSelected(0, true);
    TzkStringGrid *g = w->grdGrant();
    ASSERT_EQ(g->Cells(0, 8), QStringLiteral("SELECT"));
    ASSERT_TRUE(g->Checked(3, 8));
    // Column 2 is the grant, 3 the grant option and 4 the denial. Clearing only column 3 takes
    // SELECT from W to G, so the permission itself stays.
    g->SetChecked(3, 8, false);
    ASSERT_TRUE(w->Modified());
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    const QStringList sent = sentFrom(QStringLiteral("SELECT ON SCHEMA::"));
    ASSERT_FALSE(sent.isEmpty()) << server.statements().join("\n---\n").toStdString();
    // SQL Server demands CASCADE when a grant option is revoked, as it also takes away what the
    // user passed on to others.
    EXPECT_EQ(sent.first(), QStringLiteral("REVOKE GRANT OPTION FOR SELECT ON SCHEMA::販売 TO [o'brien]]] CASCADE"));
    // Counted over the whole log, so a GRANT SELECT sent again after the REVOKE would make it 2.
    EXPECT_EQ(server.statements().filter(QStringLiteral("SELECT ON SCHEMA::")).size(), 1);
}

} // namespace
