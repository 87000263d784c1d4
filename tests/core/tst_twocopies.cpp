// Two copies of the program on one settings folder and one work folder, at
// the same time: this test and the same executable running one disabled
// case of it.
#include "common/secondcopy.h"
#include "common/testenv.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "core/zksub_workspace.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both counts must divide kRuns without remainder: 50 / 5 makes a step of 10, and the loops below
// rely on exactly 5 hits per copy.
constexpr int kRuns = 50;
constexpr int kFavourites = 5;
constexpr int kObjects = 5;
constexpr char kWorkFolder[] = "ZK_SECOND_COPY_WORK";

// The text carries the copy's name and the run's number, so an entry read back tells who wrote it
// and when in that copy's order.
QString runText(const QString &copy, int i)
{
    return QStringLiteral("select '%1' as a, %2\r\n").arg(copy).arg(i);
}

// Only the names differ between entries, such as copy2_10 and copy3_10; the names are what the
// test compares at the end.
TzkWorkSpace object(const QString &copy, int i)
{
    TzkWorkSpace e;
    e.ObjectType = 45;
    e.ObjectName = QStringLiteral("%1_%2").arg(copy).arg(i);
    e.Title = e.ObjectName;
    e.DataBase = QStringLiteral("Sales");
    e.Schema = QStringLiteral("dbo");
    e.Connect = QStringLiteral("sa @ srv.Sales");
    return e;
}

class TwoCopies : public ::testing::Test
{
protected:
    // The options are saved after InitializeCore and put back before FinalizeCore, because
    // zkOption and WorkSpaceList are globals shared with other tests.
    void SetUp() override
    {
        TestEnv::resetRegistry();
        InitializeCore();
        m_saved = zkOption;
        zkOption.SQLBuf = 200;
        zkOption.Encoding = 2;
        WorkSpaceList.clear();
    }
    void TearDown() override
    {
        zkOption = m_saved;
        WorkSpaceList.clear();
        FinalizeCore();
    }
    // What one copy does, one thing after another: runs recorded, every
    // tenth registered as a favourite, every tenth object put into the work
    // space.
    static void work(const QString &copy)
    {
        // An ASSERT that fails in here leaves only this function; the calling test goes on to its
        // own checks.
        for (int i = 0; i < kRuns; ++i) {
            AddSQLLog(runText(copy, i));
            // Taken straight after the add and kept by name: the other copy may add at any moment,
            // so position 0 cannot be relied on later.
            const QString mine = SQLLogList.value(0);
            ASSERT_EQ(ReadSQLLogFile(mine), runText(copy, i)) << "the newest entry is this copy's run";
            // True for i = 9, 19, 29, 39 and 49, while the work space below takes i = 0, 10, 20,
            // 30 and 40.
            if (i % (kRuns / kFavourites) == kRuns / kFavourites - 1)
                RegistSQLLogFavorites({mine});
            if (i % (kRuns / kObjects) == 0) {
                ASSERT_TRUE(AddWorkSpaceEntries({object(copy, i)}));
            }
        }
    }

    TzkOption m_saved;
};

// The DISABLED_ prefix keeps this case out of ordinary runs; the test below starts it by its full
// name and passes the work folder through the environment.
TEST_F(TwoCopies, DISABLED_TheOtherCopyWorks)
{
    SecondCopyStart();
    zkOption.TempDir = qEnvironmentVariable(kWorkFolder);
    LoadSQLLogLists();
    work(QStringLiteral("copy3"));
}

TEST_F(TwoCopies, HistoryFavouritesAndWorkSpaceAddedSideBySideAreAllKeptAndListed)
{
    QTemporaryDir folder;
    zkOption.TempDir = folder.path() + QStringLiteral("/");
    LoadSQLLogLists();
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kWorkFolder), zkOption.TempDir);
    TSecondCopy other(QStringLiteral("TwoCopies.DISABLED_TheOtherCopyWorks"), env);
    // The other copy is let go before this one works, so that the two overlap, and finished before
    // any check, since the totals include its runs.
    other.Go();
    work(QStringLiteral("copy2"));
    other.Finish();

    // As this copy's list shows them, and as the next start reads them.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "next start" : "listed");
        restart ? LoadSQLLogLists() : RefreshSQLLogLists();
        QStringList texts;
        for (const QString &entry : std::as_const(SQLLogList))
            texts << ReadSQLLogFile(entry);
        // Newest first within each copy, from i = 49 down to 0. How the two copies interleave
        // depends on timing, so the order is compared per copy.
        QStringList expected;
        for (const char *copy : {"copy2", "copy3"})
            for (int i = kRuns - 1; i >= 0; --i)
                expected << runText(QString::fromLatin1(copy), i);
        // Newest first: each copy's runs in the order they ran.
        for (const char *copy : {"copy2", "copy3"}) {
            QStringList own;
            for (const QString &t : std::as_const(texts))
                if (t.contains(QLatin1String(copy)))
                    own << t;
            EXPECT_EQ(own, expected.filter(QLatin1String(copy))) << copy;
        }
        // Catches an entry that bears neither copy's name, which the filtered lists above would
        // pass over.
        EXPECT_EQ(texts.size(), 2 * kRuns);

        QSet<QString> favourites;
        for (const QString &entry : std::as_const(SQLLogFList))
            favourites << ReadSQLLogFile(SQLLogFFileName(entry));
        QSet<QString> registered;
        for (const char *copy : {"copy2", "copy3"})
            for (int i = kRuns / kFavourites - 1; i < kRuns; i += kRuns / kFavourites)
                registered << runText(QString::fromLatin1(copy), i);
        // The sets hide duplicates, so the list's length is checked as well: 2 * 5 = 10.
        EXPECT_EQ(SQLLogFList.size(), 2 * kFavourites);
        EXPECT_EQ(favourites, registered);
    }

    // The work space is loaded anew, so the comparison does not rest on the list that work() left
    // in memory.
    RegistryStore::resetAll();
    LoadWorkSpace();
    QSet<QString> names;
    for (const TzkWorkSpace &e : std::as_const(WorkSpaceList))
        names << e.ObjectName;
    QSet<QString> added;
    for (const char *copy : {"copy2", "copy3"})
        for (int i = 0; i < kRuns; i += kRuns / kObjects)
            added << object(QString::fromLatin1(copy), i).ObjectName;
    EXPECT_EQ(WorkSpaceList.size(), 2 * kObjects);
    EXPECT_EQ(names, added);
}

} // namespace
