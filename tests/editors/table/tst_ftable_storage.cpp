#include "editors/editortest.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/rstorage.h"
#include "editors/table/ftable.h"
#include "tds/tdsserver.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

// The index of the first statement that begins with `prefix` at or after
// `from`; -1 when none does.
int IndexOf(const QStringList &sent, const QString &prefix, int from = 0)
{
    for (int i = from; i < sent.size(); ++i)
        if (sent[i].trimmed().startsWith(prefix))
            return i;
    return -1;
}

} // namespace

// The storage tab of the table editor on the demo tables.
class TableStorageTest : public EditorCatalogueTest
{
protected:
    TfrmTable *open(TfrmObject *form, const QString &name)
    {
        TfrmTable *w = TfrmTable::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), name, omDefine, 0);
        processEvents();
        return w;
    }
};

// Each load reads the storage after the table's own use-prefixed row: the
// kind query with a use batch of its own, the file group right after it.
TEST_F(TableStorageTest, LoadShowsTheFileGroupAfterAUseBatch)
{
    for (const char *profile : {"V8", "V13"}) {
        SCOPED_TRACE(profile);
        TfrmObject *form = logonAs(profile);
        TfrmTable *w = open(form, "Orders");
        TfraStorage *f = w->fraStorage;
        EXPECT_EQ(f->cmbStorageType->currentText(), QStringLiteral("標準"));
        EXPECT_EQ(f->cmbFileGroup->Text(), QStringLiteral("DATA"));
        EXPECT_FALSE(f->IsCreate());
        EXPECT_FALSE(w->Modified());
        const QStringList sent = sentByTheWindow();
        const int table = IndexOf(sent, "select a.id,");
        const int group = IndexOf(sent, "select filegroup_name(i.groupid)");
        ASSERT_GT(table, 0);
        ASSERT_GT(group, table) << sent.join("\n---\n").toStdString();
        EXPECT_EQ(sent[table - 1].trimmed(), QStringLiteral("use [SalesDB]"));
        if (form->DBVer >= 9) {
            const int kind = IndexOf(sent, "select dsidx.type");
            EXPECT_EQ(sent.value(kind - 1).trimmed(), QStringLiteral("use [SalesDB]"));
            EXPECT_EQ(group, kind + 1);
        } else {
            EXPECT_EQ(IndexOf(sent, "select dsidx.type"), -1);
            EXPECT_EQ(group, table + 1);
        }
        // A change of the storage is an edit that forces a re-creation.
        f->cmbFileGroup->setEditText(QStringLiteral("FG2"));
        EXPECT_TRUE(w->Modified());
        EXPECT_TRUE(f->IsCreate());
        delete w;
    }
}

// Azure has no storage tab: the frame sends nothing.
TEST_F(TableStorageTest, AzureSendsNoStorageQuery)
{
    TfrmObject *form = logonAs("AZ");
    TfrmTable *w = open(form, "Orders");
    const QStringList sent = sentByTheWindow();
    ASSERT_GE(IndexOf(sent, "select a.id,"), 0);
    for (const char *prefix : {"select dsidx.", "select filegroup_name(", "select groupname"})
        EXPECT_EQ(IndexOf(sent, QLatin1String(prefix)), -1) << prefix;
    EXPECT_EQ(w->fraStorage->ObjType(), -1);
}

// The partition column is upper case unless the option UseLowerName is on
// (the window's set-up makes every case-forcing field normal then).
TEST_F(TableStorageTest, PartitionColumnCaseFollowsTheOption)
{
    TfrmObject *form = logonAs("V13");
    for (bool lower : {false, true}) {
        zkOption.UseLowerName = lower;
        TfrmTable *w = open(form, "Customers");
        EXPECT_EQ(w->fraStorage->cmbPartItem->CharCase(), lower ? ecNormal : ecUpperCase) << lower;
        delete w;
    }
}

// A new table is never loaded: its storage page still offers the kinds,
// and the file group chosen there is the CREATE's.
TEST_F(TableStorageTest, ANewTableIsCreatedOnTheChosenFileGroup)
{
    zkOption.ShowStorageSource = true;
    TfrmObject *form = logonAs("V13");
    TfrmTable *w = open(form, QString());
    TfraStorage *f = w->fraStorage;
    EXPECT_EQ(ComboItems(f->cmbStorageType), (QStringList{"標準", "一時表", "パーティション"}));
    w->txtName->setText("N1");
    w->grdColumnSetEditText(tgType, 1, "int");
    w->grdColumn->SetCells(tgName, 1, "ID");
    w->grdColumn->SetCells(tgType, 1, "int");
    f->cmbFileGroup->setEditText(QStringLiteral("FG2"));
    previewOK = false;
    w->Compile();
    EXPECT_TRUE(previewed.contains(QStringLiteral("ON [FG2]"))) << previewed.join("\n").toStdString();
    delete w;
}

// Through the real driver against the test server: the drop-down of a demo
// table's file group lists the database's groups in id order.
class TableStorageServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
};

TEST_F(TableStorageServerTest, FileGroupDropDownListsTheGroupsInIdOrder)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    TfraStorage *f = w->fraStorage;
    EXPECT_EQ(f->cmbFileGroup->Text(), QStringLiteral("DATA"));
    form->ExecuteSQL(QStringLiteral("use [master]"));
    server.clearLog();
    f->cmbFileGroupDropDown();
    EXPECT_EQ(ComboItems(f->cmbFileGroup), (QStringList{"PRIMARY", "DATA", "FG2"}));
    EXPECT_EQ(f->cmbFileGroup->Text(), QStringLiteral("DATA"));
    EXPECT_FALSE(w->Modified());
    QStringList sent;
    for (const QString &s : server.statements())
        if (!s.startsWith(QLatin1String("SET TEXTSIZE")))
            sent << s.trimmed();
    EXPECT_EQ(sent, (QStringList{"use [SalesDB]", "select groupname from sysfilegroups order by groupid asc"}));
}
