// After a run that stopped half way: what the server now holds becomes what
// the grids compare with, what the user typed stays, and the next script
// sends only what is missing. Checked through the scripts themselves.
#include "admin/fdb_rebase.h"
#include "admin/fdb_script.h"
#include "admin/ftbs_script.h"

#include "core/zkoption.h"

#include <gtest/gtest.h>

namespace {

using Rows = QList<QStringList>;

// Builds one row of the database file grid with nine cells: logical name, kind, filegroup, size in
// MB, folder, file name and three fixed cells. Since those last three are the same for every file,
// a difference between two rows can only come from the arguments.
QStringList file(const char *name, const char *group, const char *size, const char *folder, const char *fileName)
{
    return {QString::fromUtf8(name),
            QString::fromUtf8(group) == QLatin1String("適用なし") ? QStringLiteral("ログ") : QStringLiteral("データ"),
            QString::fromUtf8(group),
            QString::fromUtf8(size),
            QString::fromUtf8(folder),
            QString::fromUtf8(fileName),
            QStringLiteral("128"),
            QStringLiteral("1"),
            QStringLiteral("-1")};
}

// Both version fields get the same number, so no expected statement depends on a gap between them.
// The probe returns a filled optional, a definite "not read-only" for any filegroup name, which is
// why ticking FG1 still yields a READONLY statement.
TDbScriptContext context()
{
    TDbScriptContext c;
    c.DBVer = c.ServerVersion = 15;
    c.CatalogueNames = true;
    // FG1 is read-write on the server.
    c.ReadOnlyProbe = [](const QString &) { return std::optional<bool>(false); };
    return c;
}

// Runs the database script on a grid state and the state it is compared with. Both carry the same
// name, so differences can come only from the file and filegroup rows. The result is filtered by
// ScriptStatements, leaving plain statements to compare.
QStringList alter(const Rows &files, const Rows &savedFiles, const Rows &groups, const Rows &savedGroups)
{
    TDbScriptState s, saved;
    s.Name = saved.Name = QStringLiteral("Sales");
    s.Files = files;
    saved.Files = savedFiles;
    s.Groups = groups;
    saved.Groups = savedGroups;
    return ScriptStatements(DbAlterScript(s, saved, context()));
}

class RebaseTest : public ::testing::Test
{
protected:
    // Expected scripts are compared as exact text, so the global option is pinned before each test
    // that uses this fixture.
    void SetUp() override { zkOption.UseLowerName = false; }
    void TearDown() override { zkOption = saved; }
    // Initialised while the fixture object is built, which is before SetUp changes the global;
    // TearDown therefore puts back the value from before the test.
    TzkOption saved = zkOption;
};

TEST_F(RebaseTest, DatabaseFilesAndFilegroupsSendOnlyWhatIsMissing)
{
    // The run: ADD FILEGROUP FG3 went, ADD FILEGROUP FG4 was refused, and
    // nothing after it ran (FG1 read-only, FG2's removal, the files).
    const Rows groupsBefore{{"PRIMARY", "1", "0", "1"}, {"FG1", "1", "0", "0"}, {"FG2", "0", "0", "0"}, QStringList(4)};
    // FG4 is typed above FG1 so that the result proves the reordering. FG2 is left out, which
    // means the user removed it. The last row of four empty cells is the grid's blank entry row.
    const Rows groupsTyped{{"PRIMARY", "1", "0", "1"},
                           {"FG4", "", "0", "0"},
                           {"FG1", "1", "1", "0"},
                           {"FG3", "", "0", "0"},
                           QStringList(4)};
    const Rows groupsNow{{"PRIMARY", "1", "0", "1"},
                         {"FG1", "1", "0", "0"},
                         {"FG2", "0", "0", "0"},
                         {"FG3", "0", "0", "0"},
                         QStringList(4)};
    const TGridRebase groups = RebaseDbGroups(groupsTyped, groupsBefore, groupsNow);
    // PRIMARY, FG1 and FG3 are the shown rows that exist on the server. FG4, the blank row and the
    // removed FG2 don't count.
    EXPECT_EQ(groups.Loaded, 3);
    EXPECT_EQ(groups.Shown, (Rows{{"PRIMARY", "1", "0", "1"},
                                  {"FG1", "1", "1", "0"},
                                  {"FG3", "0", "0", "0"},
                                  {"FG4", "", "0", "0"},
                                  QStringList(4)}))
        << "loaded rows first, FG3 as the server made it, FG1's tick kept";
    // FG3 comes before FG2 here although the server lists FG2 first: the three loaded rows stand
    // at the same indexes as in Shown, and the removed one follows them, where the script can
    // still find it to drop.
    EXPECT_EQ(groups.Saved, (Rows{{"PRIMARY", "1", "0", "1"},
                                  {"FG1", "1", "0", "0"},
                                  {"FG3", "0", "0", "0"},
                                  {"FG2", "0", "0", "0"},
                                  QStringList(4)}));

    // Sales_3 was added, Sales_4 was not; Sales grew from 100 to 200 MB;
    // Sales_old was removed in the window and is still there.
    const Rows filesBefore{file("Sales", "PRIMARY", "100", "C:\\Data\\", "Sales.mdf"),
                           file("Sales_old", "FG1", "1", "C:\\Data\\", "Sales_old.ndf"),
                           file("Sales_log", "適用なし", "10", "C:\\Log\\", "Sales_log.ldf"), QStringList(9)};
    // Sales_3 and Sales_4 have no file name yet.
    const Rows filesTyped{file("Sales", "PRIMARY", "200", "C:\\Data\\", "Sales.mdf"),
                          file("Sales_log", "適用なし", "10", "C:\\Log\\", "Sales_log.ldf"),
                          file("Sales_3", "FG3", "5", "D:\\Data\\", ""), file("Sales_4", "FG4", "5", "D:\\Data\\", ""),
                          QStringList(9)};
    const Rows filesNow{file("Sales", "PRIMARY", "100", "C:\\Data\\", "Sales.mdf"),
                        file("Sales_old", "FG1", "1", "C:\\Data\\", "Sales_old.ndf"),
                        file("Sales_log", "適用なし", "10", "C:\\Log\\", "Sales_log.ldf"),
                        file("sales_3", "FG3", "5", "D:\\Data\\", "Sales_3.ndf"), QStringList(9)};
    const TGridRebase files = RebaseDbFiles(filesTyped, filesBefore, filesNow);
    // Index 2, because Sales_old drops out and leaves Sales at 0 and Sales_log at 1. The whole
    // server row is taken, including its lower-case name and the file name the user never typed.
    EXPECT_EQ(files.Shown.value(2), filesNow.value(3)) << "the added file, known by its logical name in any case";
    EXPECT_EQ(files.Shown.value(0).value(3), "200") << "a typed size stays";
    // Unlike the filegroups, the saved files stay in server order, with Sales_old still at index 1
    // although the grid no longer shows it.
    EXPECT_EQ(files.Saved, filesNow);

    // FG4 must be created before Sales_4 can be placed in it. Sizes go from MB to KB: 200 * 1024 =
    // 204800 and 5 * 1024 = 5120. The empty file name of Sales_4 becomes its logical name plus
    // .ndf in the typed folder. FG3 and sales_3 are absent because they now match the server.
    EXPECT_EQ(alter(files.Shown, files.Saved, groups.Shown, groups.Saved),
              (QStringList{"ALTER DATABASE Sales MODIFY FILEGROUP FG1 READONLY",
                           "ALTER DATABASE Sales ADD FILEGROUP FG4", "ALTER DATABASE Sales  REMOVE FILEGROUP FG2",
                           "ALTER DATABASE Sales MODIFY FILE  ( NAME = N'Sales', SIZE = 204800KB)",
                           "ALTER DATABASE Sales ADD FILE  ( NAME = N'Sales_4', FILENAME = N'D:\\Data\\Sales_4.ndf', "
                           "SIZE = 5120KB, MAXSIZE = UNLIMITED, FILEGROWTH = 1024KB) TO FILEGROUP FG4",
                           "ALTER DATABASE Sales  REMOVE FILE Sales_old"}));

    // Had the whole run gone through, nothing would be left.
    const Rows groupsDone{{"PRIMARY", "1", "0", "1"},
                          {"FG1", "1", "1", "0"},
                          {"FG3", "0", "0", "0"},
                          {"FG4", "0", "0", "0"},
                          QStringList(4)};
    const Rows filesDone{file("Sales", "PRIMARY", "200", "C:\\Data\\", "Sales.mdf"),
                         file("Sales_log", "適用なし", "10", "C:\\Log\\", "Sales_log.ldf"),
                         file("Sales_3", "FG3", "5", "D:\\Data\\", "Sales_3.ndf"),
                         file("Sales_4", "FG4", "5", "D:\\Data\\", "Sales_4.ndf"), QStringList(9)};
    // Typed and before are the same snapshots as above; only the server side changes.
    const TGridRebase g = RebaseDbGroups(groupsTyped, groupsBefore, groupsDone);
    const TGridRebase f = RebaseDbFiles(filesTyped, filesBefore, filesDone);
    EXPECT_TRUE(alter(f.Shown, f.Saved, g.Shown, g.Saved).isEmpty());
}

TEST_F(RebaseTest, UntypedValuesTakeWhatTheServerHoldsNow)
{
    // Arguments are typed, before, now. Typed differs from before, so it is the user's edit and
    // wins.
    EXPECT_EQ(RebaseValue("ON", "OFF", "OFF"), "ON");
    EXPECT_EQ(RebaseValue("OFF", "OFF", "ON"), "ON") << "changed elsewhere: not put back";
    // A file another session added is shown, not removed.
    const Rows before{file("Sales", "PRIMARY", "100", "C:\\Data\\", "Sales.mdf"), QStringList(9)};
    const Rows now{file("Sales", "PRIMARY", "100", "C:\\Data\\", "Sales.mdf"),
                   file("Other", "PRIMARY", "1", "C:\\Data\\", "Other.ndf"), QStringList(9)};
    // Passing the same rows as typed and before means the user touched nothing. Other is missing
    // from both, so its absence isn't a removal, whereas Sales_old above was in before and missing
    // from typed.
    const TGridRebase r = RebaseDbFiles(before, before, now);
    EXPECT_EQ(r.Shown, now);
    EXPECT_EQ(r.Loaded, 2);
}

TEST_F(RebaseTest, FilegroupEditorRowsSendOnlyWhatIsMissing)
{
    // Filegroup editor columns: name, path, size, growth, unit, maximum, used, usage.
    auto row = [](const char *name, const char *path, const char *size) {
        return QStringList{QString::fromUtf8(name), QString::fromUtf8(path), QString::fromUtf8(size),
                           QStringLiteral("10"),    QStringLiteral("%"),     QStringLiteral("UNLIMITED"),
                           QStringLiteral("0.00"),  QStringLiteral("0")};
    };
    const Rows before{row("f1", "D:\\f1.ndf", "100"), QStringList(8)};
    const Rows typed{row("f1", "D:\\f1.ndf", "200"), row("f2", "D:\\f2.ndf", "5"), row("f3", "D:\\f3.ndf", "5"),
                     QStringList(8)};
    const Rows now{row("f1", "D:\\f1.ndf", "100"), row("f2", "D:\\f2.ndf", "8"), QStringList(8)};
    // Columns 2 to 5 are size, growth, unit and maximum. f1 keeps the typed 200 because it differs
    // from the 100 loaded before; f2 had no earlier row, so the server's 8 replaces the typed 5.
    const TGridRebase r = RebaseTbsRows(typed, before, 1, now, 0, {2, 3, 4, 5});
    EXPECT_EQ(r.Loaded, 2);
    EXPECT_EQ(r.Shown, (Rows{row("f1", "D:\\f1.ndf", "200"), row("f2", "D:\\f2.ndf", "8"), row("f3", "D:\\f3.ndf", "5"),
                             QStringList(8)}))
        << "the added file as the server made it (8 MB, not the 5 typed)";

    TTbsScriptState s;
    s.Database = QStringLiteral("Sales");
    s.Name = QStringLiteral("FG3");
    s.CreateMode = false;
    s.CatalogueNames = true;
    // Copies the first six cells only; used and usage have no part in the script. The blank row
    // turns into a row of empty strings.
    auto tbsRow = [](const QStringList &cells) {
        TTbsRow t;
        t.Name = cells.value(0);
        t.Path = cells.value(1);
        t.Size = cells.value(2);
        t.Next = cells.value(3);
        t.UniNext = cells.value(4);
        t.Max = cells.value(5);
        return t;
    };
    for (const QStringList &cells : r.Shown)
        s.Rows << tbsRow(cells);
    for (const QStringList &cells : r.Saved)
        s.Saved << tbsRow(cells);
    // Separates existing files from new ones: with 2, f3 at index 2 is an addition, while f1 and
    // f2 are compared with their saved rows.
    s.Loaded = r.Loaded;
    // The list holds script lines, not whole statements, so ADD FILE spans three entries. f2 is
    // absent because both sides now say 8.
    EXPECT_EQ(ScriptStatements(TbsAlterScript(s)),
              (QStringList{"ALTER DATABASE Sales",
                           "ADD FILE (NAME = N'f3', FILENAME = N'D:\\f3.ndf', SIZE = 5120KB, "
                           "FILEGROWTH = 10%)",
                           "TO FILEGROUP [FG3]", "ALTER DATABASE Sales",
                           "MODIFY FILE (NAME = N'f1', SIZE = 204800KB, MAXSIZE = UNLIMITED, FILEGROWTH = 10%)"}));
}

TEST(UnappliedText, NamesTheStatementsAndHowToFinish)
{
    // USE lines, blank lines and the batch separator in either case are dropped, so only real
    // changes remain.
    EXPECT_EQ(ScriptStatements({"USE [master]", "go", "ALTER DATABASE Sales SET RECOVERY FULL", "go", " ", "GO"}),
              QStringList{"ALTER DATABASE Sales SET RECOVERY FULL"});
    QStringList many;
    for (int i = 1; i <= 22; ++i)
        many << QStringLiteral("ALTER DATABASE Sales ADD FILEGROUP FG%1").arg(i);
    const QString text = UnappliedText(many);
    EXPECT_TRUE(text.startsWith("エラーのため、次の変更は適用されていません。")) << text.toStdString();
    EXPECT_TRUE(text.contains("もう一度「作成」を実行すると、残りの変更だけが送られます。"));
    // Twenty statements are listed and the rest are counted: 22 - 20 = 2.
    EXPECT_TRUE(text.contains("FG20\r\nほか 2 件"));
    EXPECT_FALSE(text.contains("FG21"));
}

} // namespace
