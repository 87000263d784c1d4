#include "editors/demoservertest.h"
#include "editors/refusedcompile.h"

#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fseq.h"
#include "editors/schema/fsource.h"
#include "editors/schema/fsynonym.h"
#include "sqleditor/zkmemo.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <functional>

// Objects re-created by dropping them, through the real driver and the real
// run window on the demo catalogue: what the server keeps of the change.
using RecreateServerTest = DemoServerEditorTest;

namespace {

// The fate of the last statement holding each of `parts`, as "part: fate".
QStringList FatesOf(const TdsServer &server, const QStringList &parts)
{
    QStringList out;
    for (const QString &part : parts) {
        const std::optional<TdsLogEntry::Fate> fate = server.fateOf(part);
        out << part + QStringLiteral(": ") + (fate ? tdsrules::fateName(*fate) : QStringLiteral("not sent"));
    }
    return out;
}

QStringList AllFated(const QStringList &parts, TdsLogEntry::Fate fate)
{
    QStringList out;
    for (const QString &part : parts)
        out << part + QStringLiteral(": ") + tdsrules::fateName(fate);
    return out;
}

} // namespace

// A sequence re-created from its source and a synonym from its definition:
// when the server refuses the CREATE after the DROP, nothing of the change
// stays, however the user meets the refusal; when it takes it, the server
// keeps all of it, also in manual-commit mode.
TEST_F(RecreateServerTest, ARefusedCreateKeepsNothingAndATakenOneKeepsAll)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    struct Road
    {
        const char *name;
        QString refusing; // a rule that refuses the CREATE
        QString taking;   // and one that takes it
        QString refused;  // a text of the refused batch
        QString error;
        std::function<TfrmObjectEditor *()> open;
    };
    const QList<Road> roads{
        {"sequence from its source",
         "rule regex: ^\\s*CREATE SEQUENCE\n"
         "  error: 2714, 6, 16, 1, There is already an object named 'seq_OrderNo' in the database.\n",
         "rule regex: ^\\s*CREATE SEQUENCE\n  rowcount: 0\n", "CREATE SEQUENCE",
         "There is already an object named 'seq_OrderNo'",
         [&] { return TfrmSeq::Open(form, "SalesDB", "dbo", "seq_OrderNo", omSource); }},
        {"synonym from its definition",
         "rule regex: ^\\s*CREATE SYNONYM\n"
         "  error: 15151, 1, 16, 1, Cannot find the schema 'dbo', because it does not exist or you do not have "
         "permission.\n",
         "rule regex: ^\\s*CREATE SYNONYM\n  rowcount: 0\n", "CREATE SYNONYM", "Cannot find the schema 'dbo'",
         [&] { return TfrmSynonym::Open(form, "SalesDB", "dbo", "syn_Stock", omDefine, {}, {}, {}, {}); }},
    };
    QString error;
    for (const Road &road : roads) {
        ASSERT_TRUE(server.loadRulesText(road.refusing, QStringLiteral("road"), &error)) << error.toStdString();
        for (const TRefusal refusal : kRefusals) {
            SCOPED_TRACE(std::string(road.name) + ", " + RefusalName(refusal));
            TfrmObjectEditor *w = road.open();
            ASSERT_TRUE(w);
            const TRefusedCompile r = CompileRefused(server, form, refusal, road.refused, [&] { w->Compile(); });
            ExpectRolledBackAlone(r, refusal, road.error);
            w->SetModified(false);
            delete w;
            processEvents();
        }
        ASSERT_TRUE(server.loadRulesText(road.taking, QStringLiteral("road"), &error)) << error.toStdString();
        for (const TSession session : kSessions) {
            SCOPED_TRACE(std::string(road.name) + ", went through, " + SessionName(session));
            TfrmObjectEditor *w = road.open();
            ASSERT_TRUE(w);
            const QStringList notCommitted = CompileCommitted(server, form, session, [&] { w->Compile(); });
            EXPECT_EQ(notCommitted, QStringList()) << notCommitted.join("\n---\n").toStdString();
            w->SetModified(false);
            delete w;
            processEvents();
        }
    }
}

// A procedure compiled from its source: the drop and the CREATE the server
// refuses are undone, in autocommit mode and inside the connection's own
// transaction (AutoTran, manual commit); taken, both are kept.
TEST_F(RecreateServerTest, AProcedureCompileKeepsNothingOfARefusalAndAllOfASuccess)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const TzkOption savedOption = zkOption;
    const TEditorServices saved = EditorServices();
    zkOption.UseLowerName = false;
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    const QStringList change{"drop procedure dbo.usp_RegisterOrder", "CREATE PROCEDURE dbo.usp_RegisterOrder"};
    TFDConnection *connection = form->dmSQLServer->Connection;
    struct Case
    {
        const char *name;
        const char *rule;
        TSession session;
        QString told;
        TdsLogEntry::Fate fate;
    };
    const QList<Case> cases{
        {"refused",
         "rule regex: ^\\s*CREATE PROCEDURE dbo\\.usp_RegisterOrder\\b\n"
         "  error: 2714, 3, 16, 1, There is already an object named 'usp_RegisterOrder' in the database.\n",
         TSession::Autocommit, "コンパイルエラーが発生しました。", TdsLogEntry::Fate::RolledBack},
        {"refused, AutoTran on", nullptr, TSession::AutoTran, "コンパイルエラーが発生しました。",
         TdsLogEntry::Fate::RolledBack},
        {"refused, manual commit", nullptr, TSession::ManualCommit, "コンパイルエラーが発生しました。",
         TdsLogEntry::Fate::RolledBack},
        {"taken", "rule regex: ^\\s*CREATE PROCEDURE dbo\\.usp_RegisterOrder\\b\n  rowcount: 0\n", TSession::Autocommit,
         "コンパイルは正常に終了しました。", TdsLogEntry::Fate::Committed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        if (c.rule) {
            ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(c.rule), QStringLiteral("road"), &error))
                << error.toStdString();
        }
        zkOption.AutoTran = c.session == TSession::AutoTran;
        EnterSession(connection, c.session);
        TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
        messages.clear();
        server.clearLog();
        w->Compile();
        EXPECT_EQ(messages, QStringList{c.told});
        EXPECT_EQ(FatesOf(server, change), AllFated(change, c.fate))
            << server.statements().join("\n---\n").toStdString();
        LeaveSession(connection);
        w->SetModified(false);
        delete w;
        processEvents();
    }
    EditorServices() = saved;
    zkOption = savedOption;
}

// A DROP the server refuses (a schema-bound view stands on the function) is
// no "nothing to drop": the compile ends there, rolled back, its error list
// naming the DROP and the server's text; the CREATE, which the server would
// refuse as a name still taken (2714), is never sent.
TEST_F(RecreateServerTest, ARefusedDropEndsTheCompileWithItsText)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule regex: drop function \\[?dbo\\]?\\.\\[?fn_TaxIncluded\\]?\\s*$\n"
                       "  error: 3729, 1, 16, 1, Cannot DROP FUNCTION 'dbo.fn_TaxIncluded' because it is being "
                       "referenced by object 'vw_OrderTax'.\n"
                       "rule regex: ^\\s*CREATE FUNCTION \\[?dbo\\]?\\.\\[?fn_TaxIncluded\\b\n"
                       "  error: 2714, 6, 16, 1, There is already an object named 'fn_TaxIncluded' in the "
                       "database.\n"),
        QStringLiteral("refused drop"), &error))
        << error.toStdString();
    const TEditorServices saved = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "fn_TaxIncluded", 52, omDefine);
    server.clearLog();
    w->Compile();
    EditorServices() = saved;
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    QStringList items;
    for (int i = 0; i < w->lstError->count(); ++i)
        items << w->lstError->item(i)->text();
    ASSERT_GE(items.size(), 2) << items.join("\n").toStdString();
    EXPECT_TRUE(items.first().contains("drop function") && items.first().contains("fn_TaxIncluded"))
        << items.first().toStdString();
    EXPECT_TRUE(items.join("\n").contains("is being referenced by object 'vw_OrderTax'"))
        << items.join("\n").toStdString();
    const QStringList sent = server.statements();
    QStringList after;
    bool dropped = false;
    for (const QString &s : sent) {
        if (dropped)
            after << s.trimmed();
        dropped = dropped || s.contains("drop function");
    }
    ASSERT_TRUE(dropped) << sent.join("\n---\n").toStdString();
    EXPECT_EQ(after.filter(
                  QRegularExpression("CREATE|sp_addextendedproperty|GRANT", QRegularExpression::CaseInsensitiveOption)),
              QStringList())
        << sent.join("\n---\n").toStdString();
    EXPECT_TRUE(after.contains("ROLLBACK TRANSACTION")) << sent.join("\n---\n").toStdString();
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
    w->SetModified(false);
    delete w;
}
