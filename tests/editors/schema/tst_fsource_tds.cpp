#include "editors/demoservertest.h"

#include "core/dsqlserver.h"
#include "editors/fobjecteditor.h"
#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "editors/schema/fseq.h"
#include "editors/schema/fsource.h"
#include "editors/table/ftrigger.h"
#include "sqleditor/zkmemo.h"
#include "support/runwindow/runwindowuser.h"

#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

// The demo procedure through the real driver against the test server.
using SourceEditorServerTest = DemoServerEditorTest;

// A failing compile is rolled back; its error item, renumbered from the
// server's line in the batch to the editor's, leads the caret to the
// failing line.
TEST_F(SourceEditorServerTest, FailingCompileShowsTheRenumberedLine)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
    const QStringList stored = w->SourceLines();
    zkOption.UseLowerName = lower;
    ASSERT_EQ(stored.value(2), QStringLiteral("CREATE PROCEDURE dbo.usp_RegisterOrder"));
    EXPECT_TRUE(stored.value(3).startsWith(QStringLiteral("@顧客ID int, @受注日 date")));
    EXPECT_TRUE(stored.value(3).endsWith(QStringLiteral("SET @受注ID = SCOPE_IDENTITY(); END")));

    const QStringList edited{"use [SalesDB]",
                             "go",
                             "CREATE PROCEDURE dbo.usp_RegisterOrder",
                             "@顧客ID int, @受注ID int OUTPUT",
                             "AS",
                             "INSERT INTO dbo.OrdersX (CustomerID) VALUES (@顧客ID)",
                             "go"};
    w->fraMemo->txtSQL->Lines()->SetTextStr(edited.join("\r\n"));
    const TEditorServices saved = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    server.clearLog();
    w->Compile();
    EditorServices() = saved;
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    ASSERT_EQ(w->lstError->count(), 1);
    // The server names the batch's fourth line; the batch starts at the
    // editor's third.
    EXPECT_EQ(w->lstError->item(0)->text(), QStringLiteral("行番号6: Invalid object name 'dbo.OrdersX'."));
    w->lstError->setCurrentRow(0);
    w->lstErrorDblClick();
    EXPECT_EQ(w->fraMemo->txtSQL->Row(), 5);
    EXPECT_TRUE(server.statements().contains(QStringLiteral("ROLLBACK TRANSACTION")))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
    w->SetModified(false);
}

// ESC while the server holds the CREATE: the compile is rolled back (its own
// transaction, or to its savepoint inside the session's) and told as a stop,
// not as a compile error; nothing is sent after the rollback and the text
// stays.
TEST_F(SourceEditorServerTest, EscapeDuringTheCompileIsToldAsAStop)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: CREATE PROCEDURE dbo.usp_RegisterOrder\n"
                                                    "  delay: 30000\n"
                                                    "  rowcount: 0\n"),
                                     QStringLiteral("held"), &error))
        << error.toStdString();
    TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
    ASSERT_TRUE(w);
    const QString text = QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE PROCEDURE dbo.usp_RegisterOrder\r\n"
                                        "@顧客ID int\r\nAS\r\nSELECT @顧客ID\r\ngo");
    const TEditorServices saved = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TFDConnection *connection = form->dmSQLServer->Connection;
    struct Case
    {
        const char *name;
        bool sessionTransaction;
        QString rollback;
    };
    const Case cases[] = {
        {"its own transaction", false, QStringLiteral("ROLLBACK TRANSACTION")},
        {"inside the session's", true, QStringLiteral("ROLLBACK TRANSACTION zkSourceCompile")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sessionTransaction)
            connection->StartTransaction();
        w->fraMemo->txtSQL->Lines()->SetTextStr(text);
        messages.clear();
        server.clearLog();
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("CREATE PROCEDURE dbo.usp_RegisterOrder"), PressEscape(w));
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(stop.Failure(), "");
        EXPECT_EQ(messages, QStringList{"処理を中断したため、変更はすべてロールバックされました。\r\n"
                                        "オブジェクトには何も適用されていません。"});
        EXPECT_EQ(w->lstError->count(), 0);
        const QStringList sent = server.statements();
        const qsizetype create = sent.indexOf(QRegularExpression(QStringLiteral("(?s)CREATE PROCEDURE.*")));
        ASSERT_GE(create, 0) << sent.join("\n---\n").toStdString();
        const QString state = QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()");
        EXPECT_EQ(sent.mid(create + 1), (QStringList{state, c.rollback, state})) << sent.join("\n---\n").toStdString();
        EXPECT_EQ(server.fateOf("CREATE PROCEDURE dbo.usp_RegisterOrder"), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), text);
        if (c.sessionTransaction)
            connection->Rollback();
    }
    EditorServices() = saved;
    w->SetModified(false);
}

// A link lost during a compile is told as the loss, with what became of
// the compile, never as a compile error: before the commit the compile
// went with the session's transaction (its own, or the one it ran inside);
// at its commit whether it stands is not known. The text stays.
TEST_F(SourceEditorServerTest, ALinkLostDuringTheCompileIsToldAsTheLoss)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: exec zk_drop_next_create\n"
                                                    "  set: create drops\n  rowcount: 0\n"
                                                    "rule regex: ^CREATE (PROCEDURE|TRIGGER) dbo\\.\n"
                                                    "  if: create drops\n  clear: create drops\n"
                                                    "  drop: before the end of the batch\n"
                                                    "rule exact: exec zk_drop_after_create\n"
                                                    "  set: create drops after\n  rowcount: 0\n"
                                                    "rule regex: ^CREATE (PROCEDURE|TRIGGER) dbo\\.\n"
                                                    "  if: create drops after\n  clear: create drops after\n"
                                                    "  rowcount: 0\n  drop\n"),
                                     QStringLiteral("lost"), &error))
        << error.toStdString();
    const TEditorServices saved = EditorServices();
    QStringList messages;
    // As the program's box shows it: with the notices of the work.
    EditorServices().Message = [&](const QString &text, int) {
        messages << WithNotices(text);
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TFDConnection *connection = form->dmSQLServer->Connection;
    const bool keepAliveSaved = zkOption.KeepAliveEnabled;
    const bool autoTranSaved = zkOption.AutoTran;
    const QString rolledBack =
        QStringLiteral("コンパイル中にサーバーとの接続が切断されたため、変更はすべてロールバックされました。");
    const QString notKnown = QStringLiteral(
        "コンパイルのコミット中にサーバーとの接続が切断されたため、変更が適用されたかどうかを確認できません。");
    struct Case
    {
        const char *name;
        bool trigger;
        bool sessionTransaction;
        const char *flag; // the statement that makes the link go
        QString told;
        TdsLogEntry::Fate fate; // of the CREATE
        // Keep-alive and AutoTran on: the loss, met by a batch after the
        // CREATE, logs on again at once, and the new session (whose first
        // statements begin AutoTran's transaction there) gets nothing of
        // the compile's, its savepoint's rollback least of all.
        bool keepAlive = false;
    };
    const Case cases[] = {
        {"procedure, its own transaction, at the CREATE", false, false, "exec zk_drop_next_create", rolledBack,
         TdsLogEntry::Fate::RolledBack},
        {"procedure, inside the session's transaction, at the CREATE", false, true, "exec zk_drop_next_create",
         rolledBack, TdsLogEntry::Fate::RolledBack},
        {"procedure, its own transaction, at its COMMIT", false, false, "exec demo_drop_next_commit", notKnown,
         TdsLogEntry::Fate::Committed},
        {"trigger, its own transaction, at the CREATE", true, false, "exec zk_drop_next_create", rolledBack,
         TdsLogEntry::Fate::RolledBack},
        {"procedure, inside the session's transaction, after the CREATE, keep-alive on", false, true,
         "exec zk_drop_after_create", rolledBack, TdsLogEntry::Fate::RolledBack, true},
        {"procedure, its own transaction, after the CREATE, keep-alive on", false, false, "exec zk_drop_after_create",
         rolledBack, TdsLogEntry::Fate::RolledBack, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!connection->Connected())
            connection->Reconnect();
        zkOption.KeepAliveEnabled = c.keepAlive;
        zkOption.AutoTran = c.keepAlive;
        form->SetOptionKeepAlive();
        form->dmSQLServer->ApplyAutoTran();
        const int logins = int(server.logins().size());
        TfrmSourceEditor *w = c.trigger ? static_cast<TfrmSourceEditor *>(
                                  TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omSource, QString()))
                                        : TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omSource);
        ASSERT_TRUE(w);
        const QString create = c.trigger ? QStringLiteral("CREATE TRIGGER dbo.trg_Orders_Audit ON dbo.Orders")
                                         : QStringLiteral("CREATE PROCEDURE dbo.usp_RegisterOrder");
        const QString text =
            QStringLiteral("use [SalesDB]\r\ngo\r\n") + create
            + (c.trigger ? QStringLiteral("\r\nAFTER UPDATE AS\r\nSELECT 1\r\ngo")
                         : QStringLiteral("\r\n@顧客ID int\r\nAS\r\nSELECT @顧客ID\r\ngo"))
            + (c.keepAlive ? QStringLiteral("\r\nGRANT EXECUTE ON dbo.usp_RegisterOrder TO public\r\ngo") : QString());
        w->fraMemo->txtSQL->Lines()->SetTextStr(text);
        connection->ExecSQL(QString::fromLatin1(c.flag));
        if (c.sessionTransaction)
            connection->StartTransaction();
        messages.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        ASSERT_EQ(messages.size(), 1) << messages.join("\n---\n").toStdString();
        EXPECT_TRUE(messages.first().startsWith(c.told)) << messages.first().toStdString();
        EXPECT_FALSE(messages.first().contains(QStringLiteral("FreeTDS"))) << messages.first().toStdString();
        EXPECT_EQ(w->lstError->count(), 0);
        EXPECT_EQ(server.fateOf(create), c.fate);
        EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), text);
        if (c.keepAlive) {
            // The new session: nothing of the compile's goes to it.
            EXPECT_EQ(int(server.logins().size()), logins + 1);
            const QList<TdsLogEntry> log = server.log();
            int session = 0;
            for (const TdsLogEntry &e : log)
                if (e.kind == TdsLogEntry::Login)
                    session = e.connection;
            for (const TdsLogEntry &e : log) {
                if (e.connection == session && e.kind == TdsLogEntry::Batch) {
                    EXPECT_FALSE(e.text.contains(QStringLiteral("zkSourceCompile"))) << e.text.toStdString();
                }
            }
        }
        w->SetModified(false);
        delete w;
    }
    zkOption.KeepAliveEnabled = keepAliveSaved;
    zkOption.AutoTran = autoTranSaved;
    form->SetOptionKeepAlive();
    form->dmSQLServer->ApplyAutoTran();
    EditorServices() = saved;
}

namespace {

// The statements of a re-creation from its transaction's start to its end,
// each by its first line and, where it has more, its last.
QStringList RecreationSteps(const QList<QPair<QString, TdsLogEntry::Fate>> &fates, QStringList *notCommitted)
{
    QStringList steps;
    bool in = false;
    for (const auto &[text, fate] : fates) {
        // A batch's use line is not a step of its own.
        const QString t = text.trimmed().remove(QRegularExpression(QStringLiteral("^use \\[[^]]+\\]\\s*")));
        in = in || t == QLatin1String("BEGIN TRANSACTION");
        if (!in || t.isEmpty() || t.startsWith(QLatin1String("select"), Qt::CaseInsensitive))
            continue;
        const QString first = t.section(QLatin1Char('\n'), 0, 0).trimmed();
        const QString last = t.section(QLatin1Char('\n'), -1).trimmed();
        steps << (first == last ? first : first + QStringLiteral(" | ") + last);
        // The test server holds no data: a guard on the catalogue is false
        // there and its body never runs, so only the unguarded are judged.
        if (fate != TdsLogEntry::Fate::Committed && t != QLatin1String("BEGIN TRANSACTION")
            && t != QLatin1String("COMMIT TRANSACTION") && !t.startsWith(QLatin1String("IF ")))
            *notCommitted << t + QStringLiteral(" (") + tdsrules::fateName(fate) + QLatin1Char(')');
        if (t == QLatin1String("COMMIT TRANSACTION"))
            break;
    }
    return steps;
}

} // namespace

// A procedure, a trigger and a sequence re-created from their source tab get
// back the comments their drop took (the procedure's parameter's too),
// inside the re-creation's transaction, each only where the text did not
// add it. A text that creates another name gets them under that name (the
// drop still names the window's), and a parameter's only where the new
// procedure has it; a trigger's hang under its table, or its view.
TEST_F(SourceEditorServerTest, RecreationGivesTheCommentsBack)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    RegisterTriggerEditorWindows();
    const TEditorServices saved = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    const TzkOption savedOption = zkOption;
    zkOption.CloseDDL = true;
    zkOption.ShowDDL = false;
    zkOption.AutoTran = false;
    // The first and last line of a give-back, `guard` before its test of
    // what is missing.
    const auto property = [](const QString &levels, const QString &value, const QString &guard = QString()) {
        return QStringLiteral("IF %3NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'MS_Description', %1)) | "
                              "EXEC sp_addextendedproperty N'MS_Description', N'%2', %1")
            .arg(levels, value, guard);
    };
    const QString body = QStringLiteral(
        "@対象月 date AS BEGIN SET NOCOUNT ON; SELECT CustomerID, SUM(Amount) AS 合計 FROM dbo.Orders WHERE OrderDate "
        ">= @対象月 AND OrderDate < DATEADD(month, 1, @対象月) GROUP BY CustomerID; END");
    const auto procedure = [&](const QString &name) {
        return QList<QString>{
            property(QStringLiteral("N'SCHEMA', N'dbo', N'PROCEDURE', N'%1', NULL, NULL").arg(name),
                     QStringLiteral("月次締め処理")),
            property(QStringLiteral("N'SCHEMA', N'dbo', N'PROCEDURE', N'%1', N'PARAMETER', N'@対象月'").arg(name),
                     QStringLiteral("締める月の初日"),
                     QStringLiteral("EXISTS (SELECT * FROM sys.parameters WHERE object_id = "
                                    "OBJECT_ID(N'[dbo].[%1]') AND name = N'@対象月') AND ")
                         .arg(name))};
    };
    const auto source = [](TfrmObjectEditor *w) { return static_cast<TfrmSourceEditor *>(w); };
    struct Road
    {
        const char *name;
        std::function<TfrmObjectEditor *()> open;
        QString rule; // searched first, for this road
        std::function<void(TfrmObjectEditor *)> edit;
        QStringList steps;
    };
    const QList<Road> roads{
        {"procedure",
         [&] { return TfrmSource::Open(form, "SalesDB", "dbo", "usp_MonthlyClose", 51, omSource); },
         {},
         {},
         QStringList{
             "BEGIN TRANSACTION",
             "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[usp_MonthlyClose]')) | drop procedure [dbo].[usp_MonthlyClose]",
             "CREATE PROCEDURE [dbo].[usp_MonthlyClose] | " + body}
             + procedure("usp_MonthlyClose") + QStringList{"COMMIT TRANSACTION"}},
        {"procedure renamed in its text",
         [&] { return TfrmSource::Open(form, "SalesDB", "dbo", "usp_MonthlyClose", 51, omSource); },
         {},
         [&](TfrmObjectEditor *w) {
             TzkMemo *memo = source(w)->fraMemo->txtSQL;
             memo->Lines()->SetTextStr(memo->Lines()->GetTextStr().replace(QStringLiteral("[usp_MonthlyClose]"),
                                                                           QStringLiteral("[usp_MonthlyClose2]")));
         },
         QStringList{
             "BEGIN TRANSACTION",
             "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[usp_MonthlyClose]')) | drop procedure [dbo].[usp_MonthlyClose]",
             "CREATE PROCEDURE [dbo].[usp_MonthlyClose2] | " + body}
             + procedure("usp_MonthlyClose2") + QStringList{"COMMIT TRANSACTION"}},
        {"trigger",
         [&] { return TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omSource, QString()); },
         {},
         {},
         {"BEGIN TRANSACTION",
          "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[trg_Orders_Audit]')) | drop trigger [dbo].[trg_Orders_Audit]",
          "CREATE TRIGGER [dbo].[trg_Orders_Audit] | 2023-06-01\tChangedAt を追加 */",
          property("N'SCHEMA', N'dbo', N'TABLE', N'Orders', N'TRIGGER', N'trg_Orders_Audit'",
                   QStringLiteral("受注更新履歴の記録")),
          "COMMIT TRANSACTION"}},
        {"trigger of a view",
         [&] { return TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omSource, QString()); },
         QStringLiteral("rule contains: FROM sys.extended_properties ep INNER JOIN sys.objects o\n"
                        "  params: @P1 = N'dbo', @P2 = N'trg_Orders_Audit'$\n"
                        "  result: name nvarchar(128), value nvarchar(max), type char(2), parent nvarchar(128), "
                        "minor_type nvarchar(9), minor_name nvarchar(128), object_name nvarchar(128), parent_type "
                        "char(2), own int\n"
                        "  row: N'MS_Description', N'ビューへの登録', 'TR', N'vw_OrderSummary', NULL, NULL, "
                        "N'trg_Orders_Audit', 'V ', 1\n"),
         // Its text puts it on the view, where its property goes back.
         [&](TfrmObjectEditor *w) {
             TzkMemo *memo = source(w)->fraMemo->txtSQL;
             memo->Lines()->SetTextStr(memo->Lines()->GetTextStr().replace(QStringLiteral("on dbo.Orders"),
                                                                           QStringLiteral("on dbo.vw_OrderSummary")));
         },
         {"BEGIN TRANSACTION",
          "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[trg_Orders_Audit]')) | drop trigger [dbo].[trg_Orders_Audit]",
          "CREATE TRIGGER [dbo].[trg_Orders_Audit] | 2023-06-01\tChangedAt を追加 */",
          property("N'SCHEMA', N'dbo', N'VIEW', N'vw_OrderSummary', N'TRIGGER', N'trg_Orders_Audit'",
                   QStringLiteral("ビューへの登録")),
          "COMMIT TRANSACTION"}},
        {"sequence",
         [&] { return TfrmSeq::Open(form, "SalesDB", "dbo", "seq_OrderNo", omSource); },
         {},
         {},
         {"BEGIN TRANSACTION", "DROP SEQUENCE [dbo].[seq_OrderNo]", "CREATE SEQUENCE [dbo].[seq_OrderNo] | CACHE",
          property("N'SCHEMA', N'dbo', N'SEQUENCE', N'seq_OrderNo', NULL, NULL", QStringLiteral("受注番号")),
          "COMMIT TRANSACTION"}},
    };
    // The log of a run that got to its end closes once the run is over.
    TRunWindowUser user;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        if (!road.rule.isEmpty()) {
            QString error;
            ASSERT_TRUE(server.loadRulesText(road.rule, QStringLiteral("road"), &error)) << error.toStdString();
        }
        TfrmObjectEditor *w = road.open();
        if (road.edit)
            road.edit(w);
        server.clearLog();
        w->Compile();
        QStringList notCommitted;
        EXPECT_EQ(RecreationSteps(server.statementFates(), &notCommitted), road.steps)
            << server.statements().join("\n---\n").toStdString();
        EXPECT_EQ(notCommitted, QStringList());
        w->SetModified(false);
        delete w;
        if (!road.rule.isEmpty()) {
            QString error;
            server.clearRules();
            ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        }
    }
    EditorServices() = saved;
    zkOption = savedOption;
}
