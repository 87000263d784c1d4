#include "connection/testhelpers.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "editors/security/frole.h"
#include "editors/security/fschema.h"
#include "editors/security/fuser.h"
#include "editors/refusedcompile.h"
#include "editors/security/demosecurityserver.h"
#include "support/runwindow/runwindowuser.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "tds/tdsserver.h"

#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

// The role and schema editors through the real driver against the test
// server: the compiled batches arrive as previewed, the role's after a
// commit of the open transaction, the schema's without one.
class RoleSchemaServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/role.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/schema.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        zkOption.UseLowerName = false;
        zkOption.AutoTran = true;
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return true;
        };
        EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
        // The script runs here, not in a run window whose count would be read.
        EditorServices().FailedBatches = [] { return 0; };
        EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().Message = [](const QString &, int) { return IDOK; };
    }
    void TearDown() override
    {
        EditorServices() = saved;
        zkOption = options;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // The log from the first entry whose text holds `from` on: batches and
    // statements as "kind: text", transaction requests as "tran: ...".
    QStringList logFrom(const QString &from) const
    {
        QStringList out;
        bool on = false;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Transaction && on)
                out << QStringLiteral("tran: ") + e.text;
            if (e.kind != TdsLogEntry::Batch && e.kind != TdsLogEntry::Rpc)
                continue;
            on = on || e.text.contains(from);
            if (on)
                out << e.text.trimmed();
        }
        return out;
    }
    TdsServer server;
    TEditorServices saved = EditorServices();
    TzkOption options = zkOption;
    TfrmObject *form = nullptr;
    QStringList previewed;
};

TEST_F(RoleSchemaServerTest, AddingAMemberSendsThePreviewedBatches)
{
    TfrmRole *w = TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "r1");
    ASSERT_TRUE(w);
    int u1 = -1;
    for (int r = 1; r < w->grdMember->RowCount(); ++r)
        if (w->grdMember->Cells(0, r) == QLatin1String("u1"))
            u1 = r;
    ASSERT_GT(u1, 0);
    w->grdMember->SetChecked(2, u1, true);
    server.clearLog();
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER ROLE r1 ADD MEMBER u1", "go"}));
    // The open transaction is committed before the run.
    const QStringList sent = logFrom(QStringLiteral("use [SalesDB]"));
    ASSERT_GE(sent.size(), 2) << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(sent.mid(0, 2), (QStringList{"use [SalesDB]", "ALTER ROLE r1 ADD MEMBER u1"}))
        << sent.join("\n---\n").toStdString();
    bool commitFirst = false;
    for (const TdsLogEntry &e : server.log()) {
        // The driver commits with a batch of its own or a request.
        if (e.text.trimmed().startsWith(QLatin1String("commit"), Qt::CaseInsensitive))
            commitFirst = true;
        if (e.text.contains(QLatin1String("ADD MEMBER")))
            break;
    }
    EXPECT_TRUE(commitFirst);
    EXPECT_FALSE(w->Modified());
}

TEST_F(RoleSchemaServerTest, SchemaOwnerRunsWithoutCommit)
{
    TfrmSchema *w = TfrmObjectEditor::Open<TfrmSchema>(form, "SalesDB", QString(), "s1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbOwner->currentText(), QStringLiteral("u1"));
    w->cmbOwner->setEditText(QStringLiteral("u2"));
    server.clearLog();
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER AUTHORIZATION ON SCHEMA::s1 TO u2", "go"}));
    QStringList beforeAlter;
    for (const TdsLogEntry &e : server.log()) {
        if (e.text.contains(QLatin1String("ALTER AUTHORIZATION")))
            break;
        // The permissions on s1 are read first (it has none to give back).
        if (e.text.contains(QLatin1String("FROM sys.database_permissions p INNER JOIN")))
            continue;
        beforeAlter << QString::number(e.kind) + QLatin1Char(' ') + e.text.trimmed();
    }
    // No commit before it: use lines alone.
    beforeAlter.removeDuplicates();
    EXPECT_EQ(beforeAlter, QStringList{QStringLiteral("%1 use [SalesDB]").arg(int(TdsLogEntry::Batch))});
}

// db_datareader moves from u1 to u2 in the role's own run window: the
// server refuses to add u2, so the drop of u1 before it is rolled back with
// it, however the user meets the refusal; nothing of the change follows it,
// and the window keeps the ticks the user set.
TEST_F(RoleSchemaServerTest, RefusedMemberRollsBackTheWholeMove)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule regex: ^\\s*ALTER ROLE db_datareader ADD MEMBER u2\\s*$\n"
                       "  error: 15151, 1, 16, 1, Cannot add the principal 'u2', because it does not exist or you "
                       "do not have permission.\n"),
        QStringLiteral("refusal"), &error))
        << error.toStdString();
    EditorServices() = saved;
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    TfrmRole *w = TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "db_datareader");
    ASSERT_TRUE(w);
    int u1 = -1, u2 = -1;
    for (int r = 1; r < w->grdMember->RowCount(); ++r) {
        if (w->grdMember->Cells(0, r) == QLatin1String("u1"))
            u1 = r;
        if (w->grdMember->Cells(0, r) == QLatin1String("u2"))
            u2 = r;
    }
    ASSERT_GT(u1, 0);
    ASSERT_GT(u2, 0);
    ASSERT_TRUE(w->grdMember->Checked(2, u1));
    w->grdMember->SetChecked(2, u1, false);
    w->grdMember->SetChecked(2, u2, true);
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        const TRefusedCompile r =
            CompileRefused(server, form, refusal, QStringLiteral("ADD MEMBER u2"), [w] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("Cannot add the principal 'u2'"));
    }
    // The drop of u1 went first, inside the transaction.
    const QStringList sent = logFrom(QStringLiteral("SET XACT_ABORT ON"));
    EXPECT_EQ(sent.mid(0, 5), (QStringList{"SET XACT_ABORT ON", "BEGIN TRANSACTION",
                                           "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()",
                                           "use [SalesDB]", "ALTER ROLE db_datareader DROP MEMBER u1"}))
        << sent.join("\n---\n").toStdString();
    EXPECT_FALSE(w->grdMember->Checked(2, u1));
    EXPECT_TRUE(w->grdMember->Checked(2, u2));
    EXPECT_TRUE(w->Modified());

    // u2 is there now: the move, in manual-commit mode, is kept whole.
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule regex: ^\\s*ALTER ROLE db_datareader ADD MEMBER u2\\s*$\n  rowcount: 0\n"),
        QStringLiteral("refusal"), &error))
        << error.toStdString();
    const QStringList notCommitted = CompileCommitted(server, form, TSession::ManualCommit, [w] { w->Compile(); });
    EXPECT_EQ(notCommitted, QStringList()) << notCommitted.join("\n---\n").toStdString();
}

// sales_readers has the member sato, and the server refuses to drop a role
// that has members (15144). The source page's re-create takes sato out of
// the role inside its transaction, so the drop goes through, and puts sato
// back after CREATE ROLE: the change completes.
TEST_F(DemoSecurityServerTest, RoleWithAMemberIsRecreated)
{
    TfrmRole *w = TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "sales_readers",
                                                   [](TfrmRole &r) { r.SetOpenMode(omSource); });
    ASSERT_TRUE(w);
    // The server refuses the drop while sato is a member.
    EXPECT_THROW(form->ExecuteSQL(QStringLiteral("use [SalesDB] DROP ROLE sales_readers")), std::exception);
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    // The text adds sato again, the give-back finds it there.
    const QStringList steps{"BEGIN TRANSACTION",
                            "ALTER ROLE sales_readers DROP MEMBER sato",
                            "DROP ROLE sales_readers",
                            "CREATE ROLE sales_readers AUTHORIZATION dbo",
                            "ALTER ROLE sales_readers ADD MEMBER sato",
                            "GRANT SELECT ON SCHEMA::sales TO sales_readers",
                            "ALTER ROLE sales_readers ADD MEMBER sato",
                            "COMMIT TRANSACTION"};
    EXPECT_EQ(stepsSent(steps), steps) << server.statements().join("\n---\n").toStdString();
    EXPECT_TRUE(server.statements().filter(QStringLiteral("ROLLBACK")).isEmpty());
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    // Asked once, told nothing else: no rollback to report.
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("ロールのメンバー（sato）は削除の前にロールから外し")));
    EXPECT_FALSE(w->Modified());
}

// Moving sales from sato to dbo drops the permissions on the schema and on
// what it holds that has no owner of its own: a table, one of its columns
// and a type. The catalogue is asked for those too (the rule answers only
// such a read), the question names them, and they go back after the
// ALTER AUTHORIZATION inside the one transaction.
TEST_F(DemoSecurityServerTest, OwnerChangeGivesBackThePermissionsOnTheSchemasObjects)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule contains: o.principal_id IS NULL\n"
                       "  params: ^@P1 = N'sales'$\n"
                       "  result: state char(1), permission_name nvarchar(128), class tinyint, sch nvarchar(128), "
                       "name nvarchar(128), col nvarchar(128), securable_type char(2), grantee nvarchar(128)\n"
                       "  row: 'G', N'SELECT', 3, NULL, N'sales', NULL, NULL, N'sales_readers'\n"
                       "  row: 'W', N'UPDATE', 1, N'sales', N'Sta]ff''s', NULL, NULL, N'sales_readers'\n"
                       "  row: 'D', N'SELECT', 1, N'sales', N'Sta]ff''s', N'Pa]y''s', NULL, N'o''brien]'\n"
                       "  row: 'G', N'EXECUTE', 6, N'sales', N'Am]ount', NULL, NULL, N'o''brien]'\n"),
        QStringLiteral("contained"), &error))
        << error.toStdString();
    TfrmSchema *w = TfrmObjectEditor::Open<TfrmSchema>(form, "SalesDB", QString(), "sales");
    ASSERT_TRUE(w);
    ASSERT_EQ(w->cmbOwner->currentText(), QStringLiteral("sato"));
    w->cmbOwner->setEditText(QStringLiteral("dbo"));
    int flags = 0;
    EditorServices().Message = [&](const QString &text, int f) {
        messages << text;
        flags = f;
        return IDYES;
    };
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_EQ(flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(messages[0], QStringLiteral("スキーマの所有者を変更すると、スキーマに対する権限はすべて削除されます。\r\n"
                                          "スキーマ sales の所有者を dbo に変更した後、次の権限を付け直します:\r\n"
                                          "  GRANT SELECT ON SCHEMA::sales TO sales_readers\r\n"
                                          "  GRANT UPDATE ON OBJECT::sales.[Sta]]ff's] TO sales_readers "
                                          "WITH GRANT OPTION\r\n"
                                          "  DENY SELECT ON OBJECT::sales.[Sta]]ff's] ([Pa]]y's]) TO [o'brien]]]\r\n"
                                          "  GRANT EXECUTE ON TYPE::sales.[Am]]ount] TO [o'brien]]]\r\n"
                                          "よろしいですか？"));
    const QStringList steps{"BEGIN TRANSACTION",
                            "ALTER AUTHORIZATION ON SCHEMA::sales TO dbo",
                            "GRANT SELECT ON SCHEMA::sales TO sales_readers",
                            "GRANT UPDATE ON OBJECT::sales.[Sta]]ff's] TO sales_readers WITH GRANT OPTION",
                            "DENY SELECT ON OBJECT::sales.[Sta]]ff's] ([Pa]]y's]) TO [o'brien]]]",
                            "GRANT EXECUTE ON TYPE::sales.[Am]]ount] TO [o'brien]]]",
                            "COMMIT TRANSACTION"};
    EXPECT_EQ(stepsSent(steps), steps) << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    EXPECT_FALSE(w->Modified());
}

// sato's source page moves its schema sales to dbo for the drop and back
// after CREATE USER: the permissions on the schema's table, one of its
// columns and its view go back after the ownership, in the transaction.
TEST_F(DemoSecurityServerTest, UserRecreateGivesBackThePermissionsOnItsSchemasObjects)
{
    TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "sato",
                                                   [](TfrmUser &u) { u.SetOpenMode(omSource); });
    ASSERT_TRUE(w);
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    const QStringList steps{"BEGIN TRANSACTION", "ALTER AUTHORIZATION ON SCHEMA::sales TO dbo", "DROP USER sato",
                            // The text's own, then the give-back's where the text left it to dbo.
                            "ALTER AUTHORIZATION ON SCHEMA::sales TO sato",
                            "ALTER AUTHORIZATION ON SCHEMA::sales TO sato",
                            "GRANT SELECT ON OBJECT::sales.Staff TO suzuki",
                            "DENY SELECT ON OBJECT::sales.Staff (StaffName) TO sales_readers",
                            "GRANT SELECT ON OBJECT::sales.vw_StaffSales TO suzuki", "COMMIT TRANSACTION"};
    EXPECT_EQ(stepsSent(steps), steps) << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    EXPECT_FALSE(w->Modified());
}

// A source text that only names a procedure refusing a transaction, in a
// comment, changes nothing: the drop and re-create of a user, a role or a
// schema still run as one transaction, and the question warns of nothing.
// So the drop the server refuses rolls back what went before it.
TEST_F(DemoSecurityServerTest, ACommentNamingAMembershipProcedureKeepsTheChangeOneTransaction)
{
    const struct
    {
        const char *name;
        std::function<TfrmObjectEditor *()> open;
        const char *comment;
        const char *drop;
    } cases[] = {
        {"user",
         [this] {
             return TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "sato",
                                                     [](TfrmUser &u) { u.SetOpenMode(omSource); });
         },
         "-- note: on 2008 R2 use EXEC sp_addrolemember [sales_readers], [sato]", "DROP USER sato"},
        {"role",
         [this] {
             return TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "sales_readers",
                                                     [](TfrmRole &r) { r.SetOpenMode(omSource); });
         },
         "/* before 2012: EXEC sp_droprolemember sales_readers, sato */", "DROP ROLE sales_readers"},
        {"schema",
         [this] {
             return TfrmObjectEditor::Open<TfrmSchema>(form, "SalesDB", QString(), "sales",
                                                       [](TfrmSchema &s) { s.SetOpenMode(omSource); });
         },
         "-- moved from sp_adduser days", "DROP SCHEMA sales"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: (^|\\n)\\s*%1\\s*$\n"
                                                        "  error: 15138, 1, 16, 1, The database principal is "
                                                        "referenced and cannot be dropped.\n")
                                             .arg(QString::fromLatin1(c.drop)),
                                         QStringLiteral("refusal"), &error))
            << error.toStdString();
        TfrmObjectEditor *w = c.open();
        ASSERT_TRUE(w);
        TzkMemo *text = w->findChild<TfraMemo *>()->txtSQL;
        text->Lines()->SetTextStr(text->Lines()->GetTextStr() + QString::fromUtf8(c.comment) + QStringLiteral("\r\n"));
        messages.clear();
        server.clearLog();
        {
            TRunWindowUser user;
            EXPECT_THROW(w->Compile(), EAbort);
        }
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("ソースから作成すると、"))) << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains(QStringLiteral("一つのトランザクションで実行できない")))
            << messages[0].toStdString();
        const QStringList sent = server.statements();
        const auto at = [&sent](const QString &part) {
            for (qsizetype i = 0; i < sent.size(); ++i)
                if (sent[i].contains(part))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype drop = at(QString::fromLatin1(c.drop));
        ASSERT_GE(drop, 0) << sent.join("\n---\n").toStdString();
        EXPECT_GE(at(QStringLiteral("BEGIN TRANSACTION")), 0) << sent.join("\n---\n").toStdString();
        EXPECT_LT(at(QStringLiteral("BEGIN TRANSACTION")), drop);
        // Nothing of the change stays, nor is anything sent after the refusal
        // but the rollback and the session set back.
        EXPECT_EQ(
            server.committedStatements().filter(QRegularExpression(QStringLiteral("AUTHORIZATION|DROP |CREATE "))),
            QStringList());
        EXPECT_TRUE(sent.mid(drop + 1).filter(QRegularExpression(QStringLiteral("CREATE |GRANT |ALTER "))).isEmpty())
            << sent.mid(drop + 1).join("\n---\n").toStdString();
        EXPECT_EQ(messages.size(), 2) << messages.join("\n").toStdString();
        EXPECT_TRUE(
            messages.value(1).startsWith(QStringLiteral("エラーが発生したため、変更はすべてロールバックされました。")))
            << messages.join("\n").toStdString();
        delete w;
    }
}

// A batch of the source text that runs a membership procedure through
// EXEC (N'...') and nothing else is a call batch as a plain call is: it runs
// after the commit, named in the question by its text. One whose text mixes
// the call with another statement is refused before anything is sent.
TEST_F(DemoSecurityServerTest, AnExecTextBatchOfMembershipCallsRunsAfterTheCommit)
{
    const QString call = QStringLiteral("EXEC (N'sp_addrolemember N''sales_readers'', N''sato''')");
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: EXEC (N'sp_addrolemember\n  rowcount: 0\n"),
                                     QStringLiteral("call"), &error))
        << error.toStdString();
    const struct
    {
        const char *name;
        QString batch;
        bool runs;
    } cases[] = {
        {"the call alone", call, true},
        {"a call mixed inside the text",
         QStringLiteral("EXEC (N'sp_addrolemember N''sales_readers'', N''sato''; GRANT SELECT TO sato')"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "sato",
                                                       [](TfrmUser &u) { u.SetOpenMode(omSource); });
        ASSERT_TRUE(w);
        TzkMemo *text = w->findChild<TfraMemo *>()->txtSQL;
        text->Lines()->SetTextStr(text->Lines()->GetTextStr() + c.batch + QStringLiteral("\r\ngo\r\n"));
        messages.clear();
        server.clearLog();
        if (c.runs) {
            TRunWindowUser user;
            w->Compile();
        } else {
            EXPECT_THROW(w->Compile(), EAbort);
        }
        ASSERT_FALSE(messages.isEmpty());
        const QStringList sent = server.statements();
        const auto at = [&sent](const QString &part) {
            for (qsizetype i = 0; i < sent.size(); ++i)
                if (sent[i].contains(part))
                    return i;
            return qsizetype(-1);
        };
        if (c.runs) {
            EXPECT_TRUE(messages[0].contains(QStringLiteral("変更をコミットした後で実行します:\r\n  ") + call))
                << messages[0].toStdString();
            const qsizetype commit = at(QStringLiteral("COMMIT TRANSACTION"));
            ASSERT_GE(commit, 0) << sent.join("\n---\n").toStdString();
            EXPECT_GT(at(call), commit) << sent.join("\n---\n").toStdString();
            EXPECT_EQ(server.fateOf(call), TdsLogEntry::Fate::Committed);
        } else {
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("ソースの次のバッチでは、")))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].endsWith(QStringLiteral("何も実行していません。")));
            EXPECT_EQ(at(QStringLiteral("BEGIN TRANSACTION")), -1) << sent.join("\n---\n").toStdString();
            EXPECT_EQ(at(QStringLiteral("sp_addrolemember")), -1);
            w->SetModified(false);
        }
        delete w;
        processEvents();
    }
}

// A new name pasted with a line break or a tab shows a blank in the field,
// but the role would carry the control character: refused at 作成 with the
// field focused, nothing sent. Any other character is quoted as it is.
TEST_F(DemoSecurityServerTest, ANewNameWithAControlCharacterIsRefused)
{
    const struct
    {
        const char *name;
        QString typed;
        QString told; // empty: created
    } cases[] = {
        {"line break", QStringLiteral("r'x]\ny"), QStringLiteral("名前に改行やタブなどの制御文字は使用できません。")},
        {"tab", QStringLiteral("r\tx"), QStringLiteral("名前に改行やタブなどの制御文字は使用できません。")},
        {"blanks only", QStringLiteral(" \t "), QStringLiteral("名前を入力して下さい。")},
        {"quotes and brackets", QStringLiteral("r'x]　y"), QString()},
    };
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*CREATE ROLE \n  rowcount: 0\n"),
                                     QStringLiteral("create"), &error))
        << error.toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmRole *w = TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", QString());
        ASSERT_TRUE(w);
        w->txtName->setText(c.typed);
        messages.clear();
        server.clearLog();
        if (!c.told.isEmpty()) {
            EXPECT_THROW(w->Compile(), EAbort);
            EXPECT_EQ(messages, QStringList{c.told});
            EXPECT_EQ(w->focusWidget(), w->txtName);
            EXPECT_EQ(server.statements().filter(QRegularExpression(QStringLiteral("CREATE|BEGIN|ALTER|EXEC"))),
                      QStringList())
                << server.statements().join("\n---\n").toStdString();
            w->SetModified(false);
        } else {
            TRunWindowUser user;
            try {
                w->Compile();
            } catch (const EAbort &) {
                // The reload after the change: the demo knows no such role.
            }
            EXPECT_GE(server.statements().filter(QStringLiteral("CREATE ROLE [r'x]]　y]")).size(), 1)
                << server.statements().join("\n---\n").toStdString();
        }
        delete w;
        processEvents();
    }
}
