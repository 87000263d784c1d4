/*
 * Exercises how the work space and the recent objects are kept in the settings store, which is
 * addressed through registry-style keys. WorkSpaceList and RecentObjectLists are globals that hold
 * the lists in memory; the load and save functions move them from and to keys below kRoot, while
 * AddWorkSpaceEntries and its relatives change the stored list entry by entry. Tests that must
 * prove something was really written call restart() before loading, so that the data cannot come
 * from the store's own memory. Two tests at the end work on the globals alone, without the
 * fixture, and clear them themselves.
 */
#include "common/othercopystore.h"
#include "common/testenv.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_workspace.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kRoot = ZK_REG_ROOT;

class WorkSpaceStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is reset before InitializeCore, so that the core starts on it. The two lists
        // are globals and may still hold entries of an earlier test.
        TestEnv::resetRegistry();
        InitializeCore();
        WorkSpaceList.clear();
        RecentObjectLists.clear();
    }
    void TearDown() override
    {
        // A test that stopped early may have left the store read-only. That is undone first, so
        // that neither FinalizeCore nor the next test meets a store that refuses writes.
        RegistryStore::hive(RegHive::CurrentUser).setReadOnly(false);
        WorkSpaceList.clear();
        RecentObjectLists.clear();
        FinalizeCore();
    }
    // Forgets the store's memory, as a new run of the program would.
    static void restart() { RegistryStore::resetAll(); }
    // Writes an entry's values directly, past the save functions, so that a test can set up gaps
    // in the numbering, odd key names or a missing ObjectType.
    static void writeEntry(const QString &key, const QString &title, bool withType = true)
    {
        // A fatal assertion in a helper ends the helper only; the calling test carries on and is
        // reported as failed.
        ASSERT_TRUE(zkReg->OpenKey(kRoot + key, true));
        if (withType)
            zkReg->WriteInteger(QStringLiteral("ObjectType"), 47);
        zkReg->WriteString(QStringLiteral("Title"), title);
        zkReg->WriteString(QStringLiteral("Connect"), QStringLiteral("sa @ srv.db"));
        zkReg->CloseKey();
    }
    static QStringList subKeys(const QString &key)
    {
        // A registry object of its own leaves the current key of zkReg alone. The key is opened
        // without creating it, so a missing key and one without subkeys both give an empty list.
        TzkRegistry reg;
        if (!reg.OpenKey(kRoot + key, false))
            return {};
        return reg.GetKeyNames();
    }
    static QStringList titles()
    {
        QStringList out;
        // The const view keeps the loop from detaching the shared Qt list.
        for (const TzkWorkSpace &e : std::as_const(WorkSpaceList))
            out << e.Title;
        return out;
    }
    // The title doubles as the object name. Entries are compared without their title, so two of
    // them would otherwise count as the same entry.
    static TzkWorkSpace entry(const QString &title)
    {
        TzkWorkSpace e;
        e.ObjectType = 45;
        e.Title = title;
        e.ObjectName = title;
        e.DataBase = QStringLiteral("Sales");
        e.Schema = QStringLiteral("dbo");
        e.Connect = QStringLiteral("sa @ srv.Sales");
        return e;
    }
};

TEST_F(WorkSpaceStoreTest, NoWorkSpaceKeyLoadsEmptyAndCreatesTheKey)
{
    // Loading has to replace the list in memory, not add to it, so this entry must be gone
    // afterwards.
    WorkSpaceList << entry(QStringLiteral("stale"));
    LoadWorkSpace();
    EXPECT_TRUE(WorkSpaceList.isEmpty());
    restart();
    TzkRegistry reg;
    EXPECT_TRUE(reg.KeyExists(kRoot + QStringLiteral("\\WORKSPACE")));
}

TEST_F(WorkSpaceStoreTest, GapsAreClosedAndNumbersLoadInNumericOrderOthersLast)
{
    writeEntry(QStringLiteral("\\WORKSPACE\\7"), QStringLiteral("seven"));
    writeEntry(QStringLiteral("\\WORKSPACE\\0"), QStringLiteral("zero"));
    // Written without an ObjectType, to check the value that loading puts in its place.
    writeEntry(QStringLiteral("\\WORKSPACE\\1"), QStringLiteral("one"), false);
    LoadWorkSpace();
    EXPECT_EQ(titles(), (QStringList{"zero", "one", "seven"}));
    EXPECT_EQ(WorkSpaceList.at(1).ObjectType, 45) << "no ObjectType reads as a table";
    EXPECT_EQ(WorkSpaceList.at(0).ObjectType, 47);
    SaveWorkSpace();
    // Saving numbers the entries afresh from 0, so the keys 0, 1 and 7 become 0, 1 and 2.
    EXPECT_EQ(subKeys(QStringLiteral("\\WORKSPACE")), (QStringList{"0", "1", "2"}));

    // Eleven numbered entries and one named otherwise, in the store's
    // enumeration "0, 1, 10, 2, ..."
    TzkRegistry reg;
    reg.DeleteKey(kRoot + QStringLiteral("\\WORKSPACE"));
    reg.CloseKey();
    QStringList expected;
    // It takes the number 10 to tell the two orders apart: as text it sorts before 2, as a number
    // after 9.
    for (int i = 0; i <= 10; ++i) {
        writeEntry(QStringLiteral("\\WORKSPACE\\%1").arg(i), QStringLiteral("e%1").arg(i));
        expected << QStringLiteral("e%1").arg(i);
    }
    writeEntry(QStringLiteral("\\WORKSPACE\\x"), QStringLiteral("named"));
    expected << QStringLiteral("named");
    // The second run reads what the first one saved, so the order has to survive saving as well as
    // loading.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        restart();
        LoadWorkSpace();
        EXPECT_EQ(titles(), expected);
        SaveWorkSpace();
    }
}

TEST_F(WorkSpaceStoreTest, RecentObjectsKeepElevenInMemoryAndWriteTen)
{
    // T0 to T11 are recorded, newest first. Memory keeps eleven, T11 to T1, and the store gets
    // ten, so T2 is the last one after loading.
    for (int i = 0; i < 12; ++i)
        RecordRecentObject(45, QStringLiteral("Sales"), QStringLiteral("dbo"), QStringLiteral("T%1").arg(i), QString(),
                           QStringLiteral("sa @ srv.Sales"));
    // Another connection text opens a second list instead of pushing entries out of the first.
    RecordRecentObject(51, QStringLiteral("HR"), QStringLiteral("dbo"), QStringLiteral("P"), QString(),
                       QStringLiteral("hr @ srv2.HR"));
    ASSERT_EQ(RecentObjectLists.size(), 2);
    EXPECT_EQ(RecentObjectLists.at(0).size(), 11);
    SaveRecentObjects();
    restart();
    // Emptied so that the checks below see loaded entries and not those left in memory.
    RecentObjectLists.clear();
    LoadRecentObjects();
    ASSERT_EQ(RecentObjectLists.size(), 2);
    EXPECT_EQ(RecentObjectLists.at(0).size(), 10);
    EXPECT_EQ(RecentObjectLists.at(0).first().ObjectName, QStringLiteral("T11"));
    EXPECT_EQ(RecentObjectLists.at(0).last().ObjectName, QStringLiteral("T2"));
    EXPECT_EQ(RecentObjectLists.at(1).first().ObjectType, 51);
    TzkRegistry reg;
    for (int i = 0; i < 2; ++i) {
        // The DB key itself carries the connection text that its entries share.
        ASSERT_TRUE(reg.OpenKey(kRoot + QStringLiteral("\\RECENTOBJECT\\DB%1").arg(i), false));
        EXPECT_EQ(reg.ReadString(QStringLiteral("Connect")), RecentObjectLists.at(i).first().Connect);
    }
    reg.CloseKey();

    // A DB key without entries is dropped rather than kept as an empty list.
    writeEntry(QStringLiteral("\\RECENTOBJECT\\DB5"), QStringLiteral("-"));
    LoadRecentObjects();
    EXPECT_EQ(RecentObjectLists.size(), 2);
}

TEST_F(WorkSpaceStoreTest, SavesAreOneWriteAndAFailedSaveLeavesTheOldListAndRaises)
{
    RegistryStore &store = RegistryStore::hive(RegHive::CurrentUser);
    WorkSpaceList = {entry(QStringLiteral("A")), entry(QStringLiteral("B"))};
    // The counter shows that both entries reach the store in a single write, so a save cannot stop
    // between them.
    const quint64 before = store.writeCount();
    SaveWorkSpace();
    EXPECT_EQ(store.writeCount(), before + 1);

    WorkSpaceList = {entry(QStringLiteral("C"))};
    store.setReadOnly(true);
    EXPECT_THROW(SaveWorkSpace(), ERegistryException);
    RecentObjectLists = {{}};
    RecordRecentObject(45, "S", "dbo", "T", QString(), "c");
    EXPECT_THROW(SaveRecentObjects(), ERegistryException);
    store.setReadOnly(false);
    // The key must be closed even though saving threw, or later calls on zkReg would work in a
    // leftover key.
    EXPECT_FALSE(zkReg->HasCurrentKey());
    LoadWorkSpace();
    EXPECT_EQ(titles(), (QStringList{"A", "B"})) << "in memory";
    // A later write of anything else does not carry the failed save along.
    ASSERT_TRUE(zkReg->OpenKey(kRoot, true));
    zkReg->WriteInteger(QStringLiteral("Other"), 1);
    zkReg->CloseKey();
    restart();
    LoadWorkSpace();
    EXPECT_EQ(titles(), (QStringList{"A", "B"})) << "in the file";
    LoadRecentObjects();
    EXPECT_TRUE(RecentObjectLists.isEmpty());
    // The key was closed above, so the default 0 comes back although Other was stored as 1.
    EXPECT_EQ(zkReg->GetInteger(QStringLiteral("Other"), 0), 0) << "no key open";
}

// Two copies of the program on one settings folder (a second store): each
// adds, renames and removes entries on the work space as stored, by entry,
// so neither loses the other's; each lists what is stored after its change.
TEST_F(WorkSpaceStoreTest, TwoCopiesKeepEachOthersEntries)
{
    TOtherCopyStore other;
    // The Acting object lives as long as the lambda runs, so the calls inside act on the second
    // store and those after it on the first again.
    auto inOther = [&](const std::function<void()> &act) {
        TOtherCopyStore::Acting acting(other);
        act();
    };
    EXPECT_TRUE(AddWorkSpaceEntries({entry("Customers")}));
    // True means that at least one entry was new; Customers is stored already and is not doubled.
    inOther([&] { EXPECT_TRUE(AddWorkSpaceEntries({entry("Orders"), entry("Customers")})); });
    EXPECT_EQ(titles(), (QStringList{"Customers", "Orders"}));
    EXPECT_FALSE(AddWorkSpaceEntries({entry("Orders")})) << "stored by the other copy";

    // The entry is found by its fields other than the title, so the title passed here need not
    // match the stored one.
    EXPECT_TRUE(RenameWorkSpaceEntry(entry("Orders"), "受注"));
    inOther([&] { EXPECT_EQ(RemoveWorkSpaceEntries({entry("Customers")}), 1); });
    EXPECT_FALSE(RenameWorkSpaceEntry(entry("Customers"), "gone")) << "removed by the other copy";
    EXPECT_EQ(RemoveWorkSpaceEntries({entry("Customers")}), 0);
    inOther([&] { EXPECT_TRUE(AddWorkSpaceEntries({entry("Items")})); });
    // Customers had key 0 and its number is not filled again: Orders keeps 1 and Items takes 2.
    // SaveWorkSpace, by contrast, closes such gaps.
    EXPECT_EQ(subKeys("\\WORKSPACE"), (QStringList{"1", "2"})) << "each entry under a key of its own";

    // A change the store refuses leaves it as it was.
    RegistryStore::hive(RegHive::CurrentUser).setReadOnly(true);
    EXPECT_THROW(AddWorkSpaceEntries({entry("Refused")}), ERegistryException);
    RegistryStore::hive(RegHive::CurrentUser).setReadOnly(false);
    // Loading after a restart shows that the refused entry reached neither the store nor its file.
    restart();
    LoadWorkSpace();
    EXPECT_EQ(titles(), (QStringList{"受注", "Items"}));
}

TEST(RecentObjects, MoveToFrontPerConnectionAndTitles)
{
    RecentObjectLists.clear();
    const QString c1 = QStringLiteral("sa @ srv.Sales");
    auto open = [&](const QString &name, const QString &connect) {
        RecordRecentObject(45, QStringLiteral("Sales"), QStringLiteral("dbo"), name, QString(), connect);
    };
    auto names = [](int list) {
        QStringList out;
        for (const TzkRecentObject &e : RecentObjectLists.at(list))
            out << e.ObjectName;
        return out;
    };
    // Twelve objects go into a list that holds eleven, so the oldest, T0, drops out.
    for (int i = 0; i < 12; ++i)
        open(QStringLiteral("T%1").arg(i), c1);
    ASSERT_EQ(RecentObjectLists.size(), 1);
    EXPECT_EQ(names(0).size(), 11);
    EXPECT_EQ(names(0).first(), QStringLiteral("T11"));
    EXPECT_EQ(names(0).last(), QStringLiteral("T1"));

    // An object already listed moves to the front instead of being added: T11, T10, T9, T8 becomes
    // T9, T11, T10, T8 and the length stays 11.
    open(QStringLiteral("T9"), c1); // the third
    EXPECT_EQ(names(0).mid(0, 4), (QStringList{"T9", "T11", "T10", "T8"}));
    EXPECT_EQ(names(0).size(), 11);
    const QStringList before = names(0);
    open(QStringLiteral("T9"), c1);
    EXPECT_EQ(names(0), before);

    // Exact comparisons: another case is another object; another connection
    // text another list.
    open(QStringLiteral("t9"), c1);
    EXPECT_EQ(names(0).mid(0, 2), (QStringList{"t9", "T9"}));
    open(QStringLiteral("T9"), QStringLiteral("sa @ srv.sales"));
    ASSERT_EQ(RecentObjectLists.size(), 2);
    EXPECT_EQ(names(1), QStringList{"T9"});
    EXPECT_EQ(RecentObjectLists.at(1).first().Connect, QStringLiteral("sa @ srv.sales"));

    // For type 46 the parent object follows the schema, and a parent of blanks counts as none. For
    // type 45 the parent is ignored.
    EXPECT_EQ(RecentObjectTitle(46, "Sales", "dbo", "IX_A", " "), QStringLiteral("IX_A (Sales.dbo)"));
    EXPECT_EQ(RecentObjectTitle(46, "Sales", "dbo", "IX_A", "Orders"), QStringLiteral("IX_A (Sales.dbo.Orders)"));
    EXPECT_EQ(RecentObjectTitle(45, "Sales", "dbo", "Orders", "X"), QStringLiteral("Orders (Sales.dbo)"));
    RecentObjectLists.clear();
}

TEST(WorkSpaceEntries, AppendIfAbsentComparesSixFieldsNotTheTitle)
{
    WorkSpaceList.clear();
    TzkWorkSpace e;
    e.ObjectType = 45;
    e.ObjectName = QStringLiteral("Orders");
    e.DataBase = QStringLiteral("Sales");
    e.Schema = QStringLiteral("dbo");
    e.Connect = QStringLiteral("sa @ srv.Sales");
    e.Title = QStringLiteral("one");
    EXPECT_TRUE(AddWorkSpaceEntry(e));
    e.Title = QStringLiteral("renamed");
    EXPECT_FALSE(AddWorkSpaceEntry(e));
    // Pointers to members let one loop change a single text field at a time, which proves that
    // each of them makes a different entry. ObjectType, the sixth field, is no text and is tried
    // separately below.
    for (QString TzkWorkSpace::*field : {&TzkWorkSpace::ObjectName, &TzkWorkSpace::DataBase, &TzkWorkSpace::Schema,
                                         &TzkWorkSpace::ParentObject, &TzkWorkSpace::Connect}) {
        TzkWorkSpace other = e;
        other.*field += QStringLiteral("2");
        EXPECT_TRUE(AddWorkSpaceEntry(other));
    }
    TzkWorkSpace view = e;
    view.ObjectType = 47;
    EXPECT_TRUE(AddWorkSpaceEntry(view));
    // One original, five with a changed text field and one with another type make seven; the
    // renamed copy was not added.
    EXPECT_EQ(WorkSpaceList.size(), 7);
    // Found at index 0 although the stored title is "one" and this one's is "renamed".
    EXPECT_EQ(FindWorkSpaceEntry(e), 0);
    WorkSpaceList.clear();
}

} // namespace
