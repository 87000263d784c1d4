#include "editors/editortest.h"

#include "core/zkreg.h"
#include "core/zksub.h"
#include "editors/schema/fsample.h"
#include "editors/schema/fsource.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

// The sample viewer of the procedure and function editor, on the sample
// files shipped in data/sample/ and installed into the data folder.
class SampleViewerTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        RegisterSourceEditorWindows();
        QDir(folder()).removeRecursively();
        TzkRegistry reg;
        reg.DeleteKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\SAMPLE"));
        InstallSampleFiles(QStringLiteral(ZK_SOURCE_DIR "/data/sample/"));
    }
    static QString folder() { return DataPath + QStringLiteral("sample/"); }
    static int stored(const QString &name)
    {
        TzkRegistry reg;
        return reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\SAMPLE"), false) ? reg.GetInteger(name, -1) : -1;
    }
    TfrmSource *open(const QString &name, int kind = 51)
    {
        TfrmSource *w = TfrmSource::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), name, kind, omDefine);
        processEvents();
        return w;
    }
    static TfrmSample *sample(TfrmSource *w)
    {
        w->actSample->trigger();
        processEvents();
        return w->SampleWindow;
    }
    static QString text(TfrmSample *viewer) { return viewer->txtSample->Lines()->GetTextStr(); }
    static QString shipped(const QString &name)
    {
        return ReadTextFile(QStringLiteral(ZK_SOURCE_DIR "/data/sample/") + name, TEncoding::GetUTF8());
    }
    static QList<TfrmSample *> viewers()
    {
        QList<TfrmSample *> list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<TfrmSample *>(w))
                list << s;
        return list;
    }

    TfrmObject *form = nullptr;
};

// The command twice reloads one viewer; two editors have two; a viewer goes
// with its editor.
TEST_F(SampleViewerTest, OneViewerPerEditor)
{
    form = logonAs("V9");
    TfrmSource *p = open("GetAssets");
    TfrmSample *first = sample(p);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("PROCEDURE - サンプル"));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(first->MDIFrame());
    EXPECT_EQ(first->TaskTabIndex(), -1);
    EXPECT_TRUE(first->txtSample->ReadOnly());
    EXPECT_FALSE(first->txtSample->Leftbar()->Visible());
    EXPECT_FALSE(first->txtSample->Ruler()->Visible());
    EXPECT_EQ(text(first), shipped("procedure.sql"));
    EXPECT_FALSE(first->txtSample->Modified());

    first->txtSample->Lines()->SetTextStr(QStringLiteral("changed"));
    EXPECT_EQ(sample(p), first);
    EXPECT_EQ(text(first), shipped("procedure.sql"));
    EXPECT_EQ(viewers().size(), 1);

    TfrmSource *f = open("fnDouble", 52);
    TfrmSample *second = sample(f);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->windowTitle(), QStringLiteral("FUNCTION - サンプル"));
    EXPECT_EQ(text(second), shipped("function.sql"));
    EXPECT_EQ(viewers().size(), 2);

    // The exit button closes and frees the viewer; the editor's close frees
    // its own.
    QPointer<TfrmSample> gone = first;
    first->btnExit->click();
    processEvents();
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(p->SampleWindow);
    gone = second;
    f->close();
    processEvents();
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(viewers().isEmpty());
}

TEST_F(SampleViewerTest, AzureShowsItsOwnSample)
{
    form = logonAs("AZ");
    TfrmSample *viewer = sample(open("GetAssets"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(text(viewer), shipped("procedure_azure.sql"));
    EXPECT_TRUE(text(viewer).contains(QStringLiteral("Azure SQL Database")));
}

// A missing file is said and leaves no viewer, also where one was open.
TEST_F(SampleViewerTest, MissingFileLeavesNoViewer)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    ASSERT_TRUE(sample(w));
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("procedure.sql")));
    messages.clear();
    EXPECT_FALSE(sample(w));
    EXPECT_EQ(messages, QStringList{"ファイルが見つかりません。"});
    EXPECT_TRUE(viewers().isEmpty());
    messages.clear();
    EXPECT_FALSE(sample(w));
    EXPECT_EQ(messages, QStringList{"ファイルが見つかりません。"});
    EXPECT_TRUE(viewers().isEmpty());
}

// The installer never replaces a user's file; the shipped files carry a
// byte-order mark, which wins over the "Encoding" option.
TEST_F(SampleViewerTest, InstallKeepsTheUsersFileAndTheMarkWins)
{
    const QString mine = folder() + QStringLiteral("function.sql");
    WriteTextFile(mine, QStringLiteral("-- 自分のサンプル"), TEncoding::GetUTF8(), true);
    InstallSampleFiles(QStringLiteral(ZK_SOURCE_DIR "/data/sample/"));
    EXPECT_EQ(ReadTextFile(mine, TEncoding::GetUTF8()), QStringLiteral("-- 自分のサンプル"));

    QFile file(QStringLiteral(ZK_SOURCE_DIR "/data/sample/procedure.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3) == QByteArray("\xEF\xBB\xBF"));

    form = logonAs("V9");
    zkOption.Encoding = 0; // CP932
    TfrmSample *viewer = sample(open("GetAssets"));
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(text(viewer).contains(QStringLiteral("ストアドプロシージャのサンプル")));
}

// Closed maximized, the next viewer opens maximized; closed minimized, it
// opens normal next to the mouse cursor at the stored size.
TEST_F(SampleViewerTest, LayoutKeepsTheStateButNeverMinimized)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    TfrmSample *viewer = sample(w);
    ASSERT_TRUE(viewer);
    viewer->showMaximized();
    processEvents();
    viewer->btnExit->click();
    processEvents();
    EXPECT_EQ(stored("WindowState"), 2);
    viewer = sample(w);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->windowState() & Qt::WindowMaximized);

    viewer->showNormal();
    processEvents();
    viewer->resize(420, 300);
    processEvents();
    viewer->showMinimized();
    processEvents();
    // The command shows a minimized viewer again; minimized, it closes.
    EXPECT_EQ(sample(w), viewer);
    EXPECT_FALSE(viewer->windowState() & Qt::WindowMinimized);
    viewer->showMinimized();
    processEvents();
    viewer->close();
    processEvents();
    EXPECT_EQ(stored("WindowState"), 1);

    QCursor::setPos(200, 150);
    const QPoint cursor = QCursor::pos();
    viewer = sample(w);
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    const int caption = viewer->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, viewer);
    EXPECT_EQ(viewer->pos(), cursor - QPoint(caption, caption));
    viewer->close();
    processEvents();
    // A normal viewer writes its place and size.
    EXPECT_EQ(stored("WindowState"), 0);
    EXPECT_EQ(stored("Left"), cursor.x() - caption);
    EXPECT_GT(stored("Width"), 0);
}
