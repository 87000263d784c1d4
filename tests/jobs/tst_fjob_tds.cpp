// The job editor through the real driver against the test server: opened by
// object kind, with a Japanese name, its steps and schedules.

#include "connection/testhelpers.h"

#include "controls/zkgrid.h"
#include "controls/zkstdctl.h"
#include "jobs/fjob.h"
#include "jobs/jobgrids.h"
#include "jobs/jobs_register.h"
#include "editors/fobjecteditor.h"
#include "tds/tdsserver.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

namespace {

class JobEditorServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TfrmObject *connect()
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        server.clearLog();
        return form;
    }
    int jobWindows() const
    {
        int n = 0;
        for (QMdiSubWindow *sub : main->MDIClient()->subWindowList())
            n += qobject_cast<TfrmJob *>(sub->widget()) != nullptr;
        return n;
    }
    TdsServer server;
};

TEST_F(JobEditorServerTest, OpensByKindOnceWithStepsAndSchedules)
{
    RegisterJobWindows();
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    const QString name = QStringLiteral("売上集計バッチ");
    auto *w = qobject_cast<TfrmJob *>(form->OpenObject(97, QString(), QString(), name, omDefine, false, 0, QString()));
    ASSERT_TRUE(w);
    // Owned by sa, not the login of the connection.
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("sa"));
    EXPECT_EQ(w->cmbCategory->currentText(), QStringLiteral("[未カテゴリ化 (ローカル)]"));
    EXPECT_EQ(w->cmbStartStep->currentText(), QStringLiteral("1:売上集計"));
    EXPECT_EQ(w->grdStep->RowCount(), 4);
    EXPECT_EQ(w->grdStep->Cells(jsSubsystem, 2), QStringLiteral("CmdExec"));
    EXPECT_EQ(w->grdSchedule->Cells(jcName, 1), QStringLiteral("毎週月水金"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("JOB - sa.売上集計バッチ @ ")));
    EXPECT_FALSE(w->Modified());

    EXPECT_EQ(form->OpenObject(97, QString(), QString(), name, omDefine, false, 0, QString()), nullptr);
    EXPECT_EQ(jobWindows(), 1);
    EXPECT_EQ(main->MDIClient()->activeSubWindow()->widget(), w);
}

// A new job compiled through the real execution window: the server receives
// each previewed batch as it was shown, then the window reads the job back.
TEST_F(JobEditorServerTest, NewJobArrivesBatchByBatch)
{
    RegisterJobWindows();
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    const TEditorServices saved = EditorServices();
    QStringList previewed;
    EditorServices().Preview = [&previewed](QStringList &sql, const QString &, const QString &, const QString &) {
        previewed = sql;
        return true;
    };
    auto *w =
        qobject_cast<TfrmJob *>(form->OpenObject(97, QString(), QString(), QString(), omDefine, false, 0, QString()));
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("夜間'集計"));
    w->cmbCategory->setEditText(QStringLiteral("データベースのメンテナンス"));
    w->grdStep->SetCells(jsName, 1, QStringLiteral("集計"));
    w->grdStep->SetCells(jsCommand, 1, QStringLiteral("EXEC dbo.usp_Nightly N'x'"));
    w->grdStep->SetRowCount(3);
    server.clearLog();
    w->Compile();
    EditorServices() = saved;

    QStringList batches;
    QString batch;
    for (const QString &line : previewed) {
        if (line.trimmed().compare(QLatin1String("go"), Qt::CaseInsensitive) == 0) {
            batches << batch.trimmed();
            batch.clear();
        } else {
            batch += line + QStringLiteral("\r\n");
        }
    }
    ASSERT_EQ(batches.size(), 3) << previewed.join("\n").toStdString();
    QStringList sent;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Batch && e.text.contains(QLatin1String("msdb.dbo.sp_add_job")))
            sent << e.text.trimmed();
    EXPECT_EQ(sent, batches);
    EXPECT_TRUE(batches.first().startsWith(QStringLiteral(
        "EXEC msdb.dbo.sp_add_job N'夜間''集計', 1, NULL, 1, N'Database Maintenance', NULL, N'zkdemo'")));
    EXPECT_FALSE(w->IsNew());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("JOB - zkdemo.夜間'集計 @ ")));
}

} // namespace
