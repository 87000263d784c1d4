// The job editor: its catalogue statements per server, the category names,
// loading a new, an existing and a missing job, the start step, the page
// change and the texts kept as loaded.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub_dialogs.h"
#include "jobs/fjob.h"
#include "jobs/jobgrids.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// The static is built on the first call and shared by later ones. ZK_SOURCE_DIR makes the path
// absolute to the source tree, so the working directory of the run doesn't matter.
TGoldenFile &QueryGolden()
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/jobs/data/job_queries.golden"));
    return golden;
}

// Fixture for the tests that need a logged-on window. Use the overload taking a form when a test
// opens several jobs on one logon, since the overload taking a profile logs on at each call.
class JobEditorTest : public EditorCatalogueTest
{
protected:
    TfrmJob *open(TfrmObject *form, const QString &name) { return OpenJobEditor(form, name); }
    TfrmJob *open(const QString &name, const char *profile = "V9")
    {
        TfrmObject *form = logonAs(profile);
        // A failed logon comes back as null, which the tests catch with ASSERT_TRUE. Refusals
        // while opening come as exceptions instead.
        return form ? open(form, name) : nullptr;
    }
    int jobWindows() const
    {
        int n = 0;
        for (QMdiSubWindow *sub : area()->subWindowList())
            n += qobject_cast<TfrmJob *>(sub->widget()) != nullptr;
        return n;
    }
};

TEST(JobQueryTextTest, PerServerVersion)
{
    for (int ver : {8, 9}) {
        SCOPED_TRACE(ver);
        // The use line is a fixed argument, so the texts can be compared without a connection. For
        // version 8 the first key looked up is V8_qryLogin.
        const TJobQueryTexts t = JobQueryTexts(ver, QStringLiteral("use [master]\r\n"));
        const QString v = QStringLiteral("V%1_").arg(ver);
        EXPECT_TRUE(QueryGolden().Matches(v + QStringLiteral("qryLogin"), t.Login));
        EXPECT_TRUE(QueryGolden().Matches(v + QStringLiteral("qryJob"), t.Job));
        EXPECT_TRUE(QueryGolden().Matches(v + QStringLiteral("qrySchedule2"), t.Schedule2));
    }
}

TEST(JobCategoryTest, BothWays)
{
    const QList<QPair<QString, QString>> pairs = {
        {"[Uncategorized (Local)]", "[未カテゴリ化 (ローカル)]"},
        {"Database Engine Tuning Advisor", "データベース エンジン チューニング アドバイザ"},
        {"Database Maintenance", "データベースのメンテナンス"},
        {"Full-Text", "フルテキスト"},
        {"Jobs from MSX", "MSX からのジョブ"},
        {"Log Shipping", "ログ配布"},
        {"REPL-Alert Response", "REPL-警告応答"},
        {"REPL-Checkup", "REPL-照合"},
        {"REPL-Distribution", "REPL-ディストリビューション"},
        {"REPL-Distribution Cleanup", "REPL-ディストリビューション クリーンアップ"},
        {"REPL-History Cleanup", "REPL-履歴クリーンアップ"},
        {"REPL-Merge", "REPL-マージ"},
        {"REPL-Snapshot", "REPL-スナップショット"},
        {"REPL-Subscription Cleanup", "REPL-サブスクリプション クリーンアップ"},
        {"[Uncategorized (Multi-Server)]", "[未カテゴリ化 (マルチサーバー)]"},
    };
    // Each pair is checked in both directions, so two English names must not share one Japanese
    // name, or the way back would fail.
    for (const auto &[en, ja] : pairs) {
        EXPECT_EQ(TfrmJob::GetCatName_Ja(en), ja);
        EXPECT_EQ(TfrmJob::GetCatName_En(ja), en);
    }
    // Passed through unchanged: a user's category, another case, a blank.
    for (const QString &other :
         {QStringLiteral("夜間バッチ"), QStringLiteral("log shipping"), QStringLiteral("Log Shipping "), QString()}) {
        EXPECT_EQ(TfrmJob::GetCatName_Ja(other), other);
        EXPECT_EQ(TfrmJob::GetCatName_En(other), other);
    }
}

TEST_F(JobEditorTest, NewJobHasOwnerEnabledAndNoSourcePage)
{
    // omSource is tried as well because a new job has no source to show: it must still land on the
    // definition page.
    for (TOpenMode mode : {omDefine, omSource}) {
        SCOPED_TRACE(int(mode));
        zkOption.OpenMode = mode;
        TfrmJob *w = open(QString());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("JOB - 新規"));
        EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("zkdemo"));
        EXPECT_TRUE(w->chkEnabled->isChecked());
        EXPECT_TRUE(w->pnlName->isEnabled());
        EXPECT_TRUE(w->pnlLogin->isEnabled());
        EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
        EXPECT_EQ(w->pagObject->currentWidget(), w->tabDefine);
        // The grids are set up: one empty entry row each.
        EXPECT_EQ(w->grdStep->RowCount(), 2);
        EXPECT_EQ(w->grdSchedule->RowCount(), 2);
        EXPECT_FALSE(w->Modified());
        // The action states are refreshed by hand here, so the check on actRun doesn't depend on
        // when the event loop would do it.
        w->actlst->UpdateActions();
        EXPECT_FALSE(w->actRun->isEnabled());
        // Nothing of a job was read.
        for (const QString &s : sentByTheWindow())
            EXPECT_FALSE(s.contains(QLatin1String("#Categorytemp"))) << s.toStdString();
        delete w;
    }
}

// A job of another login, in a built-in category, with a description in
// small letters: read on both servers, and a second open finds the window.
TEST_F(JobEditorTest, ExistingJobLoadsAndOpensOnce)
{
    for (const char *profile : {"V8", "V9"}) {
        for (bool lower : {true, false}) {
            SCOPED_TRACE(std::string(profile) + (lower ? " lower" : " upper"));
            // The setting must not touch loaded text: with false, a description put through the
            // case conversion would no longer match its small letters below.
            zkOption.UseLowerName = lower;
            TfrmObject *form = logonAs(profile);
            ASSERT_TRUE(form);
            TfrmJob *w = open(form, QStringLiteral("LogShip_copy"));
            ASSERT_TRUE(w);
            EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("DOM\\ops"));
            EXPECT_EQ(w->cmbCategory->currentText(), QStringLiteral("ログ配布"));
            EXPECT_EQ(w->txtDescription->text(), QStringLiteral("nightly copy to the standby"));
            EXPECT_FALSE(w->chkEnabled->isChecked());
            // The start step is shown as its number, a colon and its name, so step 2 named copy
            // reads 2:copy. The same step sits in grid row 2.
            EXPECT_EQ(w->cmbStartStep->currentText(), QStringLiteral("2:copy"));
            EXPECT_EQ(ComboItems(w->cmbStartStep), (QStringList{"1:backup log", "2:copy"}));
            EXPECT_EQ(w->grdStep->Cells(jsName, 2), QStringLiteral("copy"));
            EXPECT_EQ(w->windowTitle(), QStringLiteral("JOB - DOM\\ops.LogShip_copy @ srv1.SalesDB"));
            EXPECT_FALSE(w->pnlName->isEnabled());
            EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
            EXPECT_FALSE(w->Modified());
            w->actlst->UpdateActions();
            EXPECT_TRUE(w->actRun->isEnabled());
            // Typing into the description still takes the case setting.
            EXPECT_EQ(w->txtDescription->CaseTypedOnly(), true);

            // The owner list: syslogins before 9, the server principals after.
            w->cmbLogin->OnDropDown();
            const QStringList logins = QString(profile) == "V9" ? QStringList{"applogin", "CORP\\tanaka", "sa"}
                                                                : QStringList{"applogin", "sa"};
            EXPECT_EQ(ComboItems(w->cmbLogin), logins);
            // DOM\ops is in neither expected list, so filling the list must leave the edit text
            // alone; otherwise a later compile could change the owner.
            EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("DOM\\ops"));
            w->cmbCategory->OnDropDown();
            EXPECT_EQ(
                ComboItems(w->cmbCategory),
                (QStringList{"[未カテゴリ化 (ローカル)]", "データベースのメンテナンス", "ログ配布", "夜間バッチ"}));
            // Opening the lists fills them but is no edit, so the job must still count as
            // unchanged.
            EXPECT_FALSE(w->Modified());

            const int before = jobWindows();
            // The second open ends in EAbort after bringing the first window to the front. The
            // count before and after shows that no second editor was left behind.
            EXPECT_THROW(open(form, QStringLiteral("LogShip_copy")), EAbort);
            EXPECT_EQ(jobWindows(), before);
            EXPECT_EQ(area()->activeSubWindow()->widget(), w);
            // The window has to go before the next pass, because an open editor for the same job
            // would turn that pass's open into EAbort.
            delete w;
        }
    }
}

TEST_F(JobEditorTest, MissingJobShowsNoWindow)
{
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    // The user is told once by message, and EAbort then ends the open without a second report.
    EXPECT_THROW(open(form, QStringLiteral("job_nosuch")), EAbort);
    EXPECT_EQ(messages, QStringList{QStringLiteral("定義情報を読み込めませんでした。")});
    EXPECT_EQ(jobWindows(), 0);
}

TEST_F(JobEditorTest, FailingStartStepLookupLeavesItEmpty)
{
    TfrmJob *w = open(QStringLiteral("o'brien_load"));
    ASSERT_TRUE(w);
    // Only the start step stays blank: the category and the steps below must still load, and no
    // message appears.
    EXPECT_EQ(w->cmbStartStep->currentText(), QString());
    EXPECT_EQ(w->cmbCategory->currentText(), QStringLiteral("夜間バッチ"));
    EXPECT_EQ(w->grdStep->Cells(jsName, 1), QStringLiteral("load o'brien"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(JobEditorTest, OtherQueryErrorsReachTheErrorDisplay)
{
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    QString error;
    // The rule is added after the logon and before the open, so it meets the editor's own step
    // query. Its parameter pattern limits it to LogShip_copy.
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule regex: ^\\s*EXEC msdb\\.dbo\\.sp_help_jobstep NULL, @P1\\s*$\n"
                                                "  params: ^@P1 = N'LogShip_copy'$\n"
                                                "  error: 229, 5, 14, 1, The EXECUTE permission was denied.\n"),
                                 QStringLiteral("inline"), &error))
        << error.toStdString();
    try {
        // An open that succeeds and one that ends in EAbort both fail the test, as either would
        // hide the server's error. The EAbort handler stands first so that a silent end can't pass
        // for the expected exception.
        open(form, QStringLiteral("LogShip_copy"));
        ADD_FAILURE() << "opened";
    } catch (const EAbort &) {
        ADD_FAILURE() << "silent";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("EXECUTE permission"))) << e.what();
    }
    // The error comes in the middle of loading, so this checks that no partly filled editor stays
    // behind.
    EXPECT_EQ(jobWindows(), 0);
}

TEST_F(JobEditorTest, PageChangeAsksAndReloads)
{
    TfrmJob *w = open(QStringLiteral("LogShip_copy"));
    ASSERT_TRUE(w);
    w->txtDescription->setText(QStringLiteral("changed"));
    ASSERT_TRUE(w->Modified());
    // Cancel refuses the page change and keeps the typed text; No, further down, allows the change
    // and gives the text up.
    answers = {IDCANCEL};
    EXPECT_FALSE(w->TabChanging(1));
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->txtDescription->text(), QStringLiteral("changed"));
    answers = {IDNO};
    ASSERT_TRUE(w->TabChanging(1));
    // Clearing the log between the question and the switch ties the #Categorytemp query found
    // below to the switch itself, which reads the job again.
    script->ClearLog();
    w->pagObject->setCurrentWidget(w->tabSource);
    EXPECT_EQ(w->txtDescription->text(), QStringLiteral("nightly copy to the standby"));
    EXPECT_FALSE(w->Modified());
    EXPECT_TRUE(sentByTheWindow().join("\n").contains(QLatin1String("#Categorytemp")));
    EXPECT_TRUE(w->fraMemo);
    // Two messages, one for each TabChanging call: the switch itself must not ask a third time.
    EXPECT_EQ(messages, (QStringList{"情報が変更されています。コンパイルしますか？",
                                     "情報が変更されています。コンパイルしますか？"}));
}

} // namespace
