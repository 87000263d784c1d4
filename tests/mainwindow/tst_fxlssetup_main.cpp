/*
 * Runs the main window's report-setup command and compares the report menu before and after. The
 * fixture swaps the global DataPath for a temporary folder during each test. The test writes one
 * definition, creates the window, and writes a second while the modal editor is open, so the menu
 * must grow from one entry to two.
 */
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
        // Read after the base SetUp(), so a path set there is the one that comes back.
        saved = DataPath;
        DataPath = dir.path() + QStringLiteral("/data/");
    }
    void TearDown() override
    {
        // The base is torn down first, while DataPath still points into the temporary folder.
        MainWindowTest::TearDown();
        DataPath = saved;
    }
    QStringList reports() const
    {
        QStringList out;
        // Actions with an object name are skipped; what remains is compared by text and in menu
        // order.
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
    TzkReportDef table;
    table.XlsFile = QStringLiteral("テーブル定義書.xlsx");
    table.BodyTop = 8;
    table.BodyCount = 30;
    table.OutputType = 1;
    table.Type = rtTable;
    table.Header = {{2, 3, rtTableName}, {3, 3, rtDatabase}, {4, 3, rtComment}};
    table.Body = {{1, 1, rtSeq}, {1, 2, rtColumnName}, {1, 4, rtDataType}, {1, 6, rtNotNull}};
    table.Body2 = {{1, 2, rtConstName}, {1, 4, rtConstValue}};
    WriteReportDefinition(ReportDefinitionFolder() + QStringLiteral("テーブル定義書.def"), table);
    createMain();
    main->show();
    EXPECT_EQ(reports(), QStringList{QStringLiteral("テーブル定義書")});
    // Registered before the trigger, because the modal editor has to be closed from inside that
    // call.
    WhenModal([](QWidget *w) {
        auto *editor = qobject_cast<TfrmXLSSetup *>(w);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("レポート定義"));
        EXPECT_EQ(editor->tabReport->count(), 1);
        // With ZK_SHOT_DIR set, the editor over the main window is saved as
        // a picture to look at.
        const QString shots = qEnvironmentVariable("ZK_SHOT_DIR");
        if (!shots.isEmpty())
            editor->grab().save(shots + QStringLiteral("/xlssetup_main.png"));
        TzkReportDef def;
        def.Type = rtView;
        WriteReportDefinition(ReportDefinitionFolder() + QStringLiteral("ビュー一覧.def"), def);
        editor->close();
    });
    main->Action(QStringLiteral("actToolReportSetup"))->trigger();
    EXPECT_EQ(reports(), (QStringList{QStringLiteral("テーブル定義書"), QStringLiteral("ビュー一覧")}));
}

} // namespace
