/*
 * Runs the job schedule editor against an in-process TDS server that answers from scripted rules,
 * then checks both what the window shows and what reached the server. The fixture loads the rules,
 * connects an object form and opens schedule 21. Each test then clears or reads the server's log
 * to see which batches were sent and whether their transaction was committed or rolled back. The
 * later tests replace the global editor services so that no dialog waits for a person, and drive
 * stops from a helper that watches for a held batch.
 */
#include "jobs/fjobschedule.h"

#include "../core/modal.h"
#include "connection/fddlexec.h"
#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "editors/fobjecteditor.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"

#include <QRegularExpression>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

// SQL Server 2000's cursor batch answers row counts (the temporary table's
// inserts and update) before its select.
const char *const kV8Rules = R"(
rule contains: INNER JOIN #tmp_sp_help_jobschedule AS tshj ON tshj.job_id=sv.job_id
  rowcount: 1
  rowcount: 1
  result: Name nvarchar(128), IsEnabled int, FrequencyTypes int, FrequencyInterval int, FrequencySubDayTypes int, FrequencySubDayInterval int, FrequencyRelativeIntervals int, FrequencyRecurrenceFactor int, ActiveStartDateInt int, ActiveEndDateInt int, ActiveStartTimeOfDayInt int, ActiveEndTimeOfDayInt int
  row: N'2時間ごと', 1, 4, 1, 8, 2, 0, 0, 20250101, 20251231, 10000, 220000
)";

// The regex is anchored at the start, so it answers only a batch that opens its own transaction
// before the update. A script without that opening would not match this rule.
const char *const kChangeRules = R"(
rule regex: ^DECLARE @rc int\s+BEGIN TRANSACTION\s+EXEC @rc = msdb\.dbo\.sp_update_schedule @schedule_id = 21, 
  rowcount: 0
)";

// Holds the server beside the main window and gives the tests two steps, which must run in order:
// connect, then open with the form that connect returned.
class ScheduleServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        // The run window and the main window go before the base class tears down. The server is a
        // member, so it is still alive while they close their connections.
        CloseRunWindow();
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TfrmObject *connect(const char *profile, const char *rules)
    {
        QString error;
        // The chain stops at the first step that fails, with its reason in error. The test's own
        // rules load after the shared ones, and the port is read further down only once start has
        // succeeded.
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/jobschedule.rules", &error)
            || !server.loadRules(QStringLiteral(ZK_FIXTURES_DIR "/editors/profiles/%1.rules").arg(profile), &error)
            || !server.loadRulesText(rules, "inline", &error) || !server.start(0, &error)) {
            // A function that returns a value cannot use the ASSERT macros, so the failure is
            // recorded here and the null return makes the caller's ASSERT_TRUE end the test.
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        // Drops what connecting sent, so the log a test reads begins with its own work.
        server.clearLog();
        return form;
    }
    Tfrmjobschedule *open(TfrmObject *form)
    {
        Tfrmjobschedule *w = nullptr;
        // Opening is expected to raise no message. Any that appear are collected and become the
        // failure text, instead of blocking the test.
        const QStringList shown = MessagesDuring([&] {
            w = TfrmObjectEditor::Open<Tfrmjobschedule>(form, QString(), QString(), QStringLiteral("21"),
                                                        [](Tfrmjobschedule &e) { e.SetOpenName("2時間ごと"); });
        });
        EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
        return w;
    }

    TdsServer server;
};

TEST_F(ScheduleServerTest, TheCursorBatchOfSqlServer2000LoadsTheSchedule)
{
    TfrmObject *form = connect("V8", kV8Rules);
    ASSERT_TRUE(form);
    // Guards the premise: with another version the cursor batch might not be what loads the
    // schedule, and the checks below would prove nothing about it.
    ASSERT_EQ(form->DBVer, 8);
    Tfrmjobschedule *w = open(form);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->txtName->text(), QStringLiteral("2時間ごと"));
    // The fifth and sixth values of the scripted row, 8 and 2, come out as this choice and as the
    // interval of 2.
    EXPECT_EQ(w->cmbSubdayType->currentText(), QStringLiteral("時間指定"));
    EXPECT_EQ(w->spnSubdayInterval->value(), 2);
    EXPECT_FALSE(w->Modified());
    // The batch went with the first checked job's name and the id.
    QString batch;
    // If no entry matches, batch stays empty and the check below fails.
    for (const TdsLogEntry &e : server.log())
        if (e.text.contains(QStringLiteral("#tmp_sp_help_jobschedule")))
            batch = e.line();
    EXPECT_TRUE(batch.contains(QStringLiteral("N'夜間集計'")) && batch.contains(QStringLiteral("N'21'")))
        << batch.toStdString();
}

// The change is one batch, one transaction with every return code checked:
// the server keeps it whole, or nothing of it when msdb refuses the update.
TEST_F(ScheduleServerTest, AChangeRunsAsOneBatch)
{
    TfrmObject *form = connect("V9", kChangeRules);
    ASSERT_TRUE(form);
    Tfrmjobschedule *w = open(form);
    ASSERT_TRUE(w);
    w->spnSubdayInterval->setValue(3);
    // Built once, before the loop, so both cases run the same text and differ only in the server's
    // answer.
    const QStringList script = w->BuildAlterScript();
    struct Case
    {
        const char *name;
        const char *rule; // the answer to the update, when not the one above
        int errors;
        TdsLogEntry::Fate fate;
    };
    // The order matters: the refusal rule stays loaded once added and takes the place of the
    // accepting one, so the accepted case has to run first.
    const QList<Case> cases{
        {"taken", nullptr, 0, TdsLogEntry::Fate::Committed},
        {"refused",
         "rule contains: EXEC @rc = msdb.dbo.sp_update_schedule @schedule_id = 21,\n"
         "  error: 14262, 1, 16, 1, The specified @schedule_id ('21') does not exist.\n",
         1, TdsLogEntry::Fate::RolledBack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rule) {
            ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(c.rule), "refusal"));
        }
        // Without this the second case would also count the first one's batch, and sent.size()
        // would be 2.
        server.clearLog();
        try {
            TfrmDDLExec::ShowWindow(form, script);
        } catch (const EAbort &) {
            // The run stopped at the refused batch.
        }
        ASSERT_TRUE(TfrmDDLExec::Current());
        EXPECT_EQ(TfrmDDLExec::ErrorCount(), c.errors);
        QStringList sent;
        for (const TdsLogEntry &e : server.log())
            if (e.text.contains(QStringLiteral("sp_update_schedule")))
                sent << e.text.trimmed();
        ASSERT_EQ(sent.size(), 1);
        // The spaces before the equals sign are part of the match. The value is the 3 set above,
        // where the loaded row had 2.
        EXPECT_TRUE(sent.first().contains(QStringLiteral("@freq_subday_interval   = 3")));
        EXPECT_EQ(server.fateOf(QStringLiteral("sp_update_schedule")), c.fate);
        if (c.errors == 0) {
            EXPECT_TRUE(TfrmDDLExec::Current()->LogLines().contains(QStringLiteral("スクリプト実行が完了しました。")));
        }
    }
}

// A re-create from the source page stopped between its batches: what the
// first left open is rolled back, nothing more is sent (not the read of a
// new id), and the window stays the same schedule with the user's text.
TEST_F(ScheduleServerTest, ASourceRecreateStoppedBetweenBatchesIsRolledBack)
{
    // The delay keeps the first batch running long enough for the stop to be requested while it is
    // held; it then completes normally.
    TfrmObject *form = connect("V9", "rule contains: EXEC @drop_rc = msdb.dbo.sp_delete_schedule\n"
                                     "  delay: 1500\n"
                                     "  rowcount: 0\n");
    ASSERT_TRUE(form);
    const TEditorServices saved = EditorServices();
    // Puts the services back on every way out, including an early return from a failed ASSERT.
    // Otherwise the Message hook would outlive the local list it refers to.
    struct Restore
    {
        TEditorServices saved;
        ~Restore() { EditorServices() = saved; }
    } restore{saved};
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    QStringList told;
    EditorServices().Message = [&told](const QString &text, int) {
        told << text;
        return IDYES;
    };
    Tfrmjobschedule *w = open(form);
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    // The extra batch gives the run something left to send after the stop, so its absence from the
    // log shows that the run really ended there.
    const QString typed = w->fraMemo->txtSQL->Lines()->GetTextStr()
                          + QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = N'夜間集計', @description = "
                                           "N'second batch'\r\ngo\r\n");
    w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
    w->SetModified(true);
    server.clearLog();

    // Must exist before Compile is called, because Compile does not come back until the run is
    // over.
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("EXEC @drop_rc = msdb.dbo.sp_delete_schedule"),
                       StopRunAfterHeld(server, QStringLiteral("EXEC @drop_rc = msdb.dbo.sp_delete_schedule")));
    EXPECT_THROW(w->Compile(), EAbort);
    // An empty failure text shows the abort came with the planned stop having been carried out.
    EXPECT_EQ(stop.Failure(), QString());

    QStringList sent;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            sent << e.text.trimmed();
    // A regular expression must match the whole list entry here, hence the trailing wildcard, and
    // (?s) lets it run across line breaks.
    const qsizetype first = sent.indexOf(QRegularExpression(QStringLiteral("(?s)DECLARE @drop_rc int.*")));
    ASSERT_GE(first, 0) << sent.join("\n").toStdString();
    // Comparing the whole remainder means any further batch or read fails the test. The
    // transaction state is asked before the rollback and again after it.
    EXPECT_EQ(sent.mid(first + 1),
              (QStringList{QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"),
                           QStringLiteral("ROLLBACK TRANSACTION"),
                           QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()")}))
        << sent.join("\n").toStdString();
    EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_schedule"), TdsLogEntry::Fate::RolledBack);
    // The first message, answered with IDYES by the hook, is skipped; exactly one more must
    // follow.
    EXPECT_EQ(told.mid(1), QStringList{QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                                                      "オブジェクトには何も適用されていません。")});
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), typed);
    EXPECT_EQ(w->txtID->text(), QStringLiteral("21"));
    EXPECT_TRUE(w->Modified());
}

// The schedule's re-create is one change too: stopped in its last batch it
// is told as a stop, and a statement msdb refuses in it ends it with no
// 継続. Either way the change is rolled back, nothing after the batch is
// sent, and the window keeps the text and the schedule's id.
TEST_F(ScheduleServerTest, ASourceRecreateEndsAtAStopOrARefusalInItsLastBatch)
{
    // Both rules are loaded from the start, but each matches text that only one case adds. The
    // long delay means the stop arrives while that batch is still running.
    TfrmObject *form =
        connect("V9", "rule contains: PRINT N'zkhold'\n"
                      "  delay: 30000\n"
                      "  rowcount: 0\n"
                      "rule contains: @description = N'拒否'\n"
                      "  error: 14262, 1, 16, 1, The specified @job_name ('夜間集計') does not exist.\n");
    ASSERT_TRUE(form);
    const TEditorServices saved = EditorServices();
    struct Restore
    {
        TEditorServices saved;
        ~Restore() { EditorServices() = saved; }
    } restore{saved};
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    QStringList told;
    EditorServices().Message = [&told](const QString &text, int) {
        told << text;
        return IDYES;
    };
    Tfrmjobschedule *w = open(form);
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    // Kept unchanged so each case appends to the original text and not to what the previous case
    // typed.
    const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
    // The last field is compared as a prefix, since the refusal message goes on after its blank
    // line.
    const struct
    {
        const char *name;
        QString added; // the last batch
        QString last;  // a text of it
        QString told;
    } cases[] = {
        {"stopped", QStringLiteral("PRINT N'zkhold'\r\ngo\r\n"), QStringLiteral("PRINT N'zkhold'"),
         QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                        "オブジェクトには何も適用されていません。")},
        {"refused",
         QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = N'夜間集計', @description = N'拒否'\r\ngo\r\n"),
         QStringLiteral("@description = N'拒否'"),
         QStringLiteral("エラーが発生したため、変更はすべてロールバックされました。\r\n"
                        "オブジェクトには何も適用されていません。\r\n\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = text + c.added;
        w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
        w->SetModified(true);
        told.clear();
        server.clearLog();
        // A run window that offers 継続 is taken at its word: the test sees it.
        TRunWindowUser user;
        // Created in both cases, but the refused one does not send this text, so Failure is
        // checked only for the stopped one.
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("PRINT N'zkhold'"), StopRun(Qt::Key_Y));
        EXPECT_THROW(w->Compile(), EAbort);
        // Wrapping one side in std::string compares the characters; two plain literals would
        // compare addresses.
        if (c.name == std::string("stopped")) {
            EXPECT_EQ(stop.Failure(), QString());
        }
        EXPECT_EQ(user.Pauses(), 0);

        QStringList sent;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                sent << e.text.trimmed();
        // Ends at the first entry holding the case's text; -1 means the last batch was not sent,
        // and the ASSERT below prints what was.
        qsizetype last = -1;
        for (qsizetype i = 0; i < sent.size() && last < 0; ++i)
            if (sent.at(i).contains(c.last))
                last = i;
        ASSERT_GE(last, 0) << sent.join("\n").toStdString();
        EXPECT_EQ(sent.mid(last + 1),
                  (QStringList{QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"),
                               QStringLiteral("ROLLBACK TRANSACTION"),
                               QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()")}))
            << sent.join("\n").toStdString();
        // Looks at the earlier drop, not the last batch: a failure at the end must undo what
        // already succeeded.
        EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_schedule"), TdsLogEntry::Fate::RolledBack);
        // Has to be an ASSERT, because the next line indexes the second message.
        ASSERT_EQ(told.size(), 2) << told.join("\n").toStdString();
        EXPECT_TRUE(told[1].startsWith(c.told)) << told[1].toStdString();
        EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), typed);
        // The second case reuses this window, so it too depends on the id and text surviving the
        // first.
        EXPECT_EQ(w->txtID->text(), QStringLiteral("21"));
        EXPECT_TRUE(w->Modified());
    }
}

} // namespace
