#include "admin/ftoollist.h"

#include "admintoolfixture.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// The smallest list window: one list, reloaded by the test.
class TTestToolList : public TfrmToolList
{
public:
    explicit TTestToolList(TfrmObject *owner)
        : TfrmToolList(owner, QStringLiteral("TESTLIST"))
    {
        QVBoxLayout *root = BuildFrame(QStringLiteral("テスト(&O)"));
        lst = CreateList(this, "lstObject");
        root->addWidget(lst);
        InitForm();
        FillConnections();
        QObject::connect(cmbConnection, &QComboBox::activated, this, [this] { SwitchToChosenConnection(); });
    }
    TzkListView *List() const override { return lst; }
    QString ExcelListName() const override { return QStringLiteral("TEST_LIST"); }
    TzkListView *lst = nullptr;
};

} // namespace

TEST(ToolScriptFilesTest, FirstUseCreatesLaterUsesAppendAndNamesAreFiltered)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/out/");
    QFile::remove(root);
    {
        // A file left from an earlier run is replaced by the first use.
        QDir().mkpath(root + "Sales/USER");
        QFile old(root + "Sales/USER/u1.SQL");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TToolScriptFiles files(root, false);
    const QString u1 = files.FileOf({"Sales", "USER"}, "u1");
    EXPECT_EQ(u1, root + "Sales/USER/u1.SQL");
    EXPECT_EQ(files.FileOf({}, "DOM\\u"), root + "DOMu.SQL");
    EXPECT_EQ(files.FileOf({"a/b", ""}, "x"), root + "ab/x.SQL") << "never a sub-folder from a name";
    EXPECT_THROW(files.FileOf({}, ".."), Exception);
    EXPECT_THROW(files.FileOf({"."}, "x"), Exception);
    EXPECT_THROW(files.FileOf({}, "\\/"), Exception) << "a name that filters to nothing";
    files.Open(u1)->Write("one\r\n");
    files.Open(u1)->Write("two\r\n");
    EXPECT_EQ(readFile(u1), "one\r\ntwo\r\n");
    files.Open(files.FileOf({}, "new"))->Write("x");
    EXPECT_EQ(readFile(root + "new.SQL"), "x") << "missing folders are created";
}

TEST(ToolScriptFilesTest, OneFileIsEmptiedOnceAndCollectsEveryObject)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/all.sql";
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TToolScriptFiles files(file, true);
    EXPECT_EQ(files.FileOf({"Sales", "USER"}, "u1"), file);
    files.Open(files.FileOf({}, "a"))->Write("a\r\n");
    files.Open(files.FileOf({}, "b"))->Write("b\r\n");
    EXPECT_EQ(readFile(file), "a\r\nb\r\n");
}

class ToolListTest : public AdminToolTest
{
protected:
    TTestToolList *open(TfrmObject *form)
    {
        auto *w = new TTestToolList(form);
        w->ShowMDIChild();
        processEvents();
        return w;
    }
    void fill(TzkListView *list, const QStringList &names)
    {
        for (const QString &n : names)
            list->AddItem(n, 1);
        for (int i = 0; i < list->ItemCount(); ++i)
            list->SetSelected(i, true);
    }
};

TEST_F(ToolListTest, TheLoopVisitsSelectedRowsInOrderAndAFailureStopsOnItsRow)
{
    TTestToolList *w = open(logon());
    fill(w->lst, {"a", "b", "c", "d"});
    w->lst->SetSelected(1, false);
    QStringList visited;
    EXPECT_TRUE(ForEachSelectedRow(w->lst, [&](int item) { visited << w->lst->Item(item).Caption; }));
    EXPECT_EQ(visited, (QStringList{"a", "c", "d"}));
    EXPECT_EQ(w->lst->SelCount(), 0) << "each processed row is deselected";

    fill(w->lst, {});
    visited.clear();
    EXPECT_THROW(ForEachSelectedRow(w->lst,
                                    [&](int item) {
                                        visited << w->lst->Item(item).Caption;
                                        if (visited.size() == 2)
                                            throw Exception(QStringLiteral("boom"));
                                    }),
                 Exception);
    EXPECT_EQ(visited, (QStringList{"a", "b"}));
    EXPECT_FALSE(w->lst->IsSelected(0));
    EXPECT_TRUE(w->lst->IsSelected(1)) << "the failed row stays selected";
    EXPECT_TRUE(w->lst->IsSelected(2)) << "rows not reached stay selected";
}

TEST_F(ToolListTest, FollowsTheChosenConnectionAndClosesWhenItLeaves)
{
    TfrmObject *first = logon();
    TfrmObject *second = logon("InventoryDB", "zkdemo", "srv2", clRed);
    TTestToolList *w = open(first);
    ASSERT_EQ(w->cmbConnection->count(), 2);
    EXPECT_EQ(w->Connection(), first);
    const int other = 1 - w->cmbConnection->currentIndex();
    w->cmbConnection->setCurrentIndex(other);
    emit w->cmbConnection->activated(other);
    EXPECT_EQ(w->Connection(), second);
    EXPECT_EQ(ComboConnection(combo(), combo()->currentIndex()), second) << "the main combo follows";

    // The connection that left takes the window along; the other stays.
    QPointer<TTestToolList> guard(w);
    first->close();
    processEvents();
    EXPECT_FALSE(guard.isNull());
    EXPECT_EQ(w->cmbConnection->count(), 1);
    second->close();
    processEvents();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ToolListTest, OutputsTheSelectedRowsByTheOptions)
{
    TTestToolList *w = open(logon());
    w->lst->AddColumn("名前", 80);
    w->lst->AddColumn("状態", 80);
    w->lst->AddItem("a", 1, {"ONLINE"});
    w->lst->AddItem("b", 1, {"OFFLINE"});
    w->lst->SetSelected(1, true);
    zkOption.PasteDialog = false;
    zkOption.PasteHeader = true;
    zkOption.PasteColumn = 1;
    answer("OK");
    w->actOutputToClipboardExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), "名前,状態\r\nb,OFFLINE\r\n");

    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path() + "/";
    zkOption.ExcelExt = ".XLSX";
    QString proposed;
    w->AskExcelFile = [&](QWidget *, QString &name) {
        proposed = name;
        return true;
    };
    answer("OK");
    w->actOutputToExcelFileExecute();
    EXPECT_EQ(proposed, dir.path() + "/TEST_LIST.xlsx");
    EXPECT_TRUE(QFile::exists(proposed));
    answer("OK");
    w->actOutputToExcelFileExecute();
    EXPECT_EQ(proposed, dir.path() + "/TEST_LIST01.xlsx") << "made unique";
}
