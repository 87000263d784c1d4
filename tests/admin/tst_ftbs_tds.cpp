#include "admin/ftbs.h"

#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// Adding a file to a filegroup through the real driver against the test
// server: what the preview showed is what the server receives.

namespace {

class TbsEditorServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedOption = zkOption;
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.UseLowerName = false;
        savedServices = EditorServices();
        EditorServices().Message = [](const QString &, int) { return IDOK; };
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return true;
        };
        EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    }
    void TearDown() override
    {
        main.reset();
        EditorServices() = savedServices;
        zkOption = savedOption;
        ShownMainWindowTest::TearDown();
    }

    TdsServer server;
    TzkOption savedOption;
    TEditorServices savedServices;
    QStringList previewed;
};

TEST_F(TbsEditorServerTest, AddingAFileSendsThePreviewedBatches)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
                && server.loadRules(ZK_FIXTURES_DIR "/admin/tbs.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    TfrmTBS *w = TfrmObjectEditor::Open<TfrmTBS>(
        form, QStringLiteral("Sales"), QString(), QStringLiteral("FG1"), [](TfrmTBS &) {}, 69);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->grdFile->RowCount(), 4);
    w->grdFile->SetEditText(w->C_NAME, 3, QStringLiteral("f 3"));
    w->grdFile->SetEditText(w->C_PATH, 3, QStringLiteral("E:\\Data\\f 3.ndf"));
    w->grdFile->SetEditText(w->C_SIZE, 3, QStringLiteral("20"));
    server.clearLog();
    w->Compile();
    const QStringList expected{"ALTER DATABASE Sales",
                               "  ADD FILE (NAME = N'f 3', FILENAME = N'E:\\Data\\f 3.ndf', SIZE = 20480KB)",
                               "   TO FILEGROUP [FG1]", "go"};
    EXPECT_EQ(previewed, expected);
    QStringList log;
    for (const TdsLogEntry &e : server.log())
        log << e.text;
    const QString batch = expected.mid(0, 3).join(QStringLiteral("\r\n"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &s) { return s.trimmed() == batch; }))
        << log.join("\n---\n").toStdString();
    // Committed before, started again after, and the grid read anew.
    const auto pos = [&](const QString &what) {
        for (int i = 0; i < log.size(); ++i)
            if (log[i].contains(what))
                return i;
        return -1;
    };
    EXPECT_LT(pos("ALTER DATABASE Sales"), pos("master.sys.master_files"));
    EXPECT_FALSE(w->Modified());
    w->close();
}

} // namespace
