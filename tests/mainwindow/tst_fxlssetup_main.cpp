#include "fixture.h"

#include "controls/fxlssetup.h"
#include "controls/zkxlsdef.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>

namespace {

class ReportSetupMainTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        saved = DataPath;
        DataPath = dir.path() + QStringLiteral("/data/");
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        DataPath = saved;
    }
    QStringList reports() const
    {
        QStringList out;
        for (QAction *a : main->menuBar()->findChild<QMenu *>(QStringLiteral("mnuReportMenu"))->actions())
            if (a->objectName().isEmpty())
                out << a->text();
        return out;
    }

    QTemporaryDir dir;
    QString saved;
};

// The main window's command opens the editor; closing it rebuilds the report
// menu from the files as they are then.
TEST_F(ReportSetupMainTest, TheCommandOpensTheEditorAndClosingRebuildsTheMenu)
{
    createMain();
    EXPECT_TRUE(reports().isEmpty());
    WhenModal([](QWidget *w) {
        auto *editor = qobject_cast<TfrmXLSSetup *>(w);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("レポート定義"));
        EXPECT_EQ(editor->tabReport->count(), 0);
        TzkReportDef def;
        def.Type = rtView;
        WriteReportDefinition(ReportDefinitionFolder() + QStringLiteral("ビュー一覧.def"), def);
        editor->close();
    });
    main->Action(QStringLiteral("actToolReportSetup"))->trigger();
    EXPECT_EQ(reports(), QStringList{QStringLiteral("ビュー一覧")});
}

} // namespace
