#include "connection/testhelpers.h"

#include "controls/rdata.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/rdatatab.h"
#include "editors/table/ftable.h"
#include "tds/tdsserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The data tab through the real driver: the composed statement reaches the
// server as written and its rows reach the frame.
class TableDataTabServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.TempDir = work.filePath(QStringLiteral("temp/"));
        zkOption.UseLowerName = true;
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    QTemporaryDir work;
    TzkOption saved;
};

TEST_F(TableDataTabServerTest, ConditionsAndSortOnCustomers)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
    TfraDataTab *tab = w->fraDataTab;
    tab->FShowFld = QStringList{"CustomerID", "CustomerName", "CreatedAt"};
    tab->grdWhere->SetCells(wgLike, 4, "都");     // Prefecture
    tab->grdWhere->SetCells(wgNotEqual, 1, "9");  // CustomerID
    tab->grdWhere->SetCells(wgSort, 6, "1 desc"); // CreatedAt
    tab->txtRecord->setText("3");
    server.clearLog();
    w->pagObject->setCurrentWidget(w->tabData);
    processEvents();

    const QString expected = "select top 3 [CustomerID], [CustomerName], cast([CreatedAt] as VarChar(30)) as "
                             "[CreatedAt] from [SalesDB].[dbo].[Customers] where ([CustomerID] <> 9 OR "
                             "[CustomerID] IS NULL)  AND [Prefecture] like N'%都%'  order by [CreatedAt] desc";
    EXPECT_TRUE(server.statements().contains(expected)) << server.statements().join("\n---\n").toStdString();
    ASSERT_TRUE(w->fraData->qryData->Active());
    EXPECT_EQ(w->fraData->qryData->RecordCount(), 5);
    EXPECT_EQ(w->fraData->qryData->Fields(2)->AsString(), QStringLiteral("株式会社みなと商事"));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join("\n").toStdString();
}
