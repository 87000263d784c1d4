/*
 * Checks the cross-reference frame on two levels: the catalogue queries that TCrossQuery builds,
 * and the two trees that TfraCross fills. The query tests need no connection and compare whole
 * texts with a golden file or look for fragments. The frame tests log on, answer from cross.rules
 * and read the left tree (what the object references) and the right tree (what references it). The
 * chosen databases reach the frame through a registry key per server, so they are written before
 * show() creates the frame.
 */
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "connection/fobject_open.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "editors/rcross.h"
#include "editors/table/ftable.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "editors/golden.h"
#include "support/windows/windowdouble.h"

#include <gtest/gtest.h>

namespace {

const char *const kGoldenFile = ZK_SOURCE_DIR "/tests/editors/table/data/cross_queries.txt";

// The own database is fixed as SalesDB. A test that puts SalesDB into `chosen` therefore checks
// that the object's own database is not taken for a foreign one.
TCrossQuery Dialect(int version, bool azure, const QStringList &chosen = {})
{
    TCrossQuery q;
    q.DBVer = version;
    q.Azure = azure;
    q.DataBase = QStringLiteral("SalesDB");
    q.DbSelectNames = chosen;
    return q;
}

// A window of the kind given that holds only the frame.
class CrossHost : public TzkForm
{
public:
    CrossHost(QObject *owner, int kind)
        : TzkForm(owner)
    {
        // ShowData gets no kind and the frame's constructor gets only its parent, so the window
        // has to carry the kind before data is loaded.
        SetObjType(kind);
        auto *layout = new QVBoxLayout(this);
        frame = new TfraCross(this);
        layout->addWidget(frame);
        resize(800, 500);
    }
    TfraCross *frame;
};

// The deepest level below the root.
int Depth(const TzkTreeNode *node)
{
    // A node without children counts 0 and each level adds 1, so root, child and grandchild give
    // 2.
    int depth = 0;
    for (int i = 0; i < node->Count(); ++i)
        depth = std::max(depth, 1 + Depth(node->Item(i)));
    return depth;
}

QStringList Texts(const TzkTreeNode *node)
{
    // Direct children only, in tree order, so comparing the list checks the sorting as well.
    QStringList texts;
    for (int i = 0; i < node->Count(); ++i)
        texts << node->Item(i)->Text();
    return texts;
}

} // namespace

// The catalogue texts per server, whole (ZK_UPDATE_GOLDEN=1 rewrites them).
TEST(CrossQueriesTest, MatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    const struct
    {
        const char *name;
        int version;
        bool azure;
    } profiles[] = {{"V8", 8, false}, {"V9", 9, false}, {"V10", 10, false}, {"AZ", 12, true}};
    for (const auto &p : profiles) {
        const TCrossQuery q = Dialect(p.version, p.azure);
        const QString n = QLatin1String(p.name);
        // Type codes follow the catalogue's two-character column, hence the blank in "U " below.
        EXPECT_TRUE(golden.Matches(n + "_trigger", q.Referenced("TR", "SalesDB", "dbo", "tr1", true)));
        EXPECT_TRUE(golden.Matches(n + "_table", q.Referenced("U ", "SalesDB", "dbo", "T1", false)));
        EXPECT_TRUE(golden.Matches(n + "_referencing", q.Referencing("dbo", "T1", false, false)));
        EXPECT_TRUE(golden.Matches(n + "_referencing_type_parent", q.Referencing("dbo", "T1", true, true)));
    }
    EXPECT_TRUE(golden.Matches("AZ_synonym", Dialect(12, true).Referenced("SN", "SalesDB", "dbo", "s1", true)));
    EXPECT_TRUE(
        golden.Matches("V10_view_two_chosen",
                       Dialect(10, false, {"SalesDB", "db2", "db3"}).Referenced("V", "SalesDB", "dbo", "v1", false)));
    EXPECT_TRUE(golden.Matches("V10_view_only_own",
                               Dialect(10, false, {"SalesDB"}).Referenced("V", "SalesDB", "dbo", "v1", false)));
    EXPECT_TRUE(golden.Matches("other_db", TCrossQuery::OtherDBReferencing("db2", "SalesDB", "dbo", "V1")));
}

// Names holding "]" or "'" stay one quoted literal; the cross-database rows
// follow the chosen databases.
TEST(CrossQueriesTest, QuotedNamesAndChosenDatabases)
{
    // The name is quoted twice: as an identifier a]b'c becomes [a]]b'c], then inside the N'...'
    // literal its quote is doubled, giving [a]]b''c].
    const QString text = Dialect(10, false).Referenced("V", "SalesDB", "dbo", "a]b'c", true);
    EXPECT_TRUE(text.contains(QStringLiteral("object_id(N'[dbo].[a]]b''c]')")));
    EXPECT_TRUE(text.contains(QStringLiteral("referenced_database_name ")));
    EXPECT_FALSE(text.contains(QStringLiteral("referenced_database_name in(")));
    // With the last argument false, the foreign rows are limited to the chosen databases minus the
    // own one: SalesDB and db2 leave in(N'db2'). When SalesDB alone is chosen nothing is left, and
    // the whole subquery must go, because an empty in() is a syntax error.
    EXPECT_TRUE(Dialect(10, false, {"SalesDB", "db2"})
                    .Referenced("V", "SalesDB", "dbo", "v", false)
                    .contains(QStringLiteral("and referenced_database_name in(N'db2')")));
    EXPECT_FALSE(Dialect(10, false, {"SalesDB"})
                     .Referenced("V", "SalesDB", "dbo", "v", false)
                     .contains(QStringLiteral("sys.sql_expression_dependencies")));
    // Older servers lack these catalogue views: version 9 has no sys.sql_expression_dependencies,
    // and version 8 has neither sys.synonyms nor schemas, so the owner comes from the uid.
    EXPECT_FALSE(Dialect(9, false).Referenced("V", "SalesDB", "dbo", "v", false).contains("sql_expression"));
    EXPECT_TRUE(Dialect(8, false).Referencing("dbo", "v", false, false).contains("user_name(b.uid)"));
    EXPECT_FALSE(Dialect(8, false).Referencing("dbo", "v", false, false).contains("sys.synonyms"));
}

class CrossFrameTest : public ConnectionWindowTest
{
protected:
    // The rules are loaded before the logon. The stored database choice is deleted so that one
    // written by an earlier test cannot add rows to the right tree. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/catalogue/cross.rules", &error)) << error.toStdString();
        form = logon();
        ASSERT_TRUE(form);
        TzkRegistry reg;
        reg.DeleteKey(TfraCross::DbSelectKey(QStringLiteral("srv1")));
    }
    TfraCross *show(const QString &name, int kind = 47)
    {
        // Each call makes a new host owned by the logon form, so a test that has changed stored
        // settings gets a freshly loaded frame.
        auto *host = new CrossHost(form, kind);
        host->frame->ShowData(QStringLiteral("SalesDB"), QStringLiteral("dbo"), name);
        return host->frame;
    }
    TfrmObject *form = nullptr;
};

TEST_F(CrossFrameTest, DepthFollowsCrossLevel)
{
    // The left tree goes max(1, CrossLevel) deep and the right one CrossLevel + 1: level 0 gives 1
    // and 1, level 3 gives 3 and 4. The fixture's chain from n0 must be at least that long.
    const struct
    {
        int crossLevel, left, right;
    } cases[] = {{0, 1, 1}, {1, 1, 2}, {3, 3, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.crossLevel);
        zkOption.CrossLevel = c.crossLevel;
        TfraCross *f = show(QStringLiteral("n0"));
        EXPECT_EQ(Depth(f->lstTree1->TopItem(0)), c.left);
        EXPECT_EQ(Depth(f->lstTree2->TopItem(0)), c.right);
    }
}

TEST_F(CrossFrameTest, ViewShowsItsReferencesAndReferrers)
{
    TfraCross *f = show(QStringLiteral("V1"));
    TzkTreeNode *left = f->lstTree1->TopItem(0);
    EXPECT_EQ(left->Text(), QStringLiteral("dbo.V1"));
    // The reference into db2 carries its database; an empty database is skipped.
    EXPECT_EQ(Texts(left), (QStringList{"dbo.T1", "db2.dbo.X2"}));
    // The column order differs per tree: the left one holds schema, name, database, the right one
    // database, schema, name.
    EXPECT_EQ(left->Item(0)->SubItems(), (QStringList{"dbo", "T1", "SalesDB"}));
    EXPECT_EQ(left->Item(1)->ImageIndex(), 45);
    EXPECT_EQ(Texts(left->Item(0)), QStringList{"dbo.IX_T1"});
    EXPECT_EQ(Texts(f->lstTree2->TopItem(0)), (QStringList{"dbo.TR_V1", "dbo.P1"}));

    // Choosing db2 (stored for the server) adds its referrer.
    f->LoadDbSelectNames(QStringLiteral("srv1"));
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(TfraCross::DbSelectKey(QStringLiteral("srv1")), true));
    // The choice is one string with a database per line, separated by CR LF.
    reg.WriteString(QStringLiteral("DataBase"), QStringLiteral("db2\r\ngone_db\r\nSalesDB"));
    reg.CloseKey();
    f = show(QStringLiteral("V1"));
    // The stored name the login cannot use is dropped.
    EXPECT_EQ(f->DbSelectNames(), (QStringList{"db2", "SalesDB"}));
    EXPECT_EQ(Texts(f->lstTree2->TopItem(0)), (QStringList{"dbo.TR_V1", "dbo.P1", "db2.dbo.VX"}));
    EXPECT_EQ(f->lstTree2->TopItem(0)->Item(2)->SubItems(), (QStringList{"db2", "dbo", "VX"}));

    // Raising the view and trigger buttons and reloading leaves them out.
    f->btnTree1Trigger->setChecked(false);
    f->btnTree1View->setChecked(false);
    // setChecked emits no clicked signal, so the reload is called directly. TR_V1 and the view VX
    // drop out and P1 stays.
    f->btnReloadClick();
    EXPECT_EQ(Texts(f->lstTree2->TopItem(0)), (QStringList{"dbo.P1"}));
}

TEST_F(CrossFrameTest, SelfReferenceIsNotListedUnderItself)
{
    // Three levels leave room below the child, so its count of 0 comes from the self-reference
    // check and not from the depth limit. The dot in the name must not be read as a separator.
    zkOption.CrossLevel = 3;
    TfraCross *f = show(QStringLiteral("a.b"));
    TzkTreeNode *root = f->lstTree1->TopItem(0);
    ASSERT_EQ(Texts(root), QStringList{"dbo.a.b"});
    EXPECT_EQ(root->Item(0)->Count(), 0);
}

// Opening nodes: the windows are captured instead of built.
TEST_F(CrossFrameTest, OpeningNodes)
{
    QList<QPair<QString, TOpenArgs>> opened;
    // The table of windows is the program's: the capturing factories must
    // not outlive `opened`.
    struct Restore
    {
        // Locals are destroyed in reverse order, so this runs while `opened` still exists, even
        // when an ASSERT leaves the test early.
        ~Restore()
        {
            RegisterWindowDoubles({QStringLiteral("TfrmView")});
            RegisterTableEditorWindows();
        }
    } restore;
    for (const char *cls : {"TfrmTable", "TfrmIndex", "TfrmView"}) {
        const QString name = QLatin1String(cls);
        // `name` is captured by value because the loop variable is gone when the factory runs.
        RegisterWindow(name, [&opened, name](TfrmObject *, const TOpenArgs &args) -> QWidget * {
            opened << qMakePair(name, args);
            return nullptr;
        });
    }
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(TfraCross::DbSelectKey(QStringLiteral("srv1")), true));
    reg.WriteString(QStringLiteral("DataBase"), QStringLiteral("db2"));
    reg.CloseKey();
    TfraCross *f = show(QStringLiteral("V1"));
    auto open = [&](TzkTreeView *tree, TzkTreeNode *node) {
        opened.clear();
        tree->SetSelected(node);
        f->popOpenClick(tree);
    };
    // The left root names nothing to open.
    open(f->lstTree1, f->lstTree1->TopItem(0));
    EXPECT_TRUE(opened.isEmpty());
    // The right root is the object itself.
    open(f->lstTree2, f->lstTree2->TopItem(0));
    // The size is asserted first, since indexing an empty list would crash the test program.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, "TfrmView");
    EXPECT_EQ(opened[0].second.DataBase, "SalesDB");
    EXPECT_EQ(opened[0].second.ObjectName, "V1");
    // A referrer found in db2 opens there.
    TzkTreeNode *vx = f->lstTree2->TopItem(0)->Item(2);
    ASSERT_EQ(vx->Text(), "db2.dbo.VX");
    open(f->lstTree2, vx);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].second.DataBase, "db2");
    EXPECT_EQ(opened[0].second.Schema, "dbo");
    EXPECT_EQ(opened[0].second.ObjectName, "VX");
    // An index opens on the table of its parent node.
    TzkTreeNode *index = f->lstTree1->TopItem(0)->Item(0)->Item(0);
    ASSERT_EQ(index->Text(), "dbo.IX_T1");
    open(f->lstTree1, index);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, "TfrmIndex");
    EXPECT_EQ(opened[0].second.ObjectName, "IX_T1");
    EXPECT_EQ(opened[0].second.TableName, "T1");
}
