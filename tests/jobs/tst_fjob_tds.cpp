// The job editor through the real driver against the test server: opened by
// object kind, with a Japanese name, its steps and schedules.

#include "connection/testhelpers.h"

#include "controls/zkgrid.h"
#include "controls/zkstdctl.h"
#include "jobs/fjob.h"
#include "jobs/jobgrids.h"
#include "jobs/jobs_register.h"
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

} // namespace
