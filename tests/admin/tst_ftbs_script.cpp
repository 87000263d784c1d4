// The filegroup and file scripts and catalogue texts as line lists; lines
// carry significant blanks, so whole lines are compared.
#include "admin/ftbs_script.h"

#include "core/zkoption.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

// Type is left at its default, so a test of a log or data file sets it on the returned row. Sizes
// and maxima are megabytes held as text, as typed into the grid, and the growth unit is "%" or
// "MB".
TTbsRow row(const QString &name, const QString &path, const QString &size, const QString &next, const QString &unit,
            const QString &max)
{
    TTbsRow r;
    r.Name = name;
    r.Path = path;
    r.Size = size;
    r.Next = next;
    r.UniNext = unit;
    r.Max = max;
    return r;
}

// CreateMode and FileGroupMode keep their defaults, which stand for creating a filegroup; tests of
// other modes switch them off. The trailing empty row is the grid's blank entry row, and the
// expected scripts show that it yields no statement.
TTbsScriptState newGroup(int ver)
{
    TTbsScriptState s;
    s.DBVer = ver;
    s.Database = QStringLiteral("Sales");
    s.Name = QStringLiteral("FG1");
    s.Rows = {row("f1", "D:\\Data\\f1.ndf", "100", "10", "%", "1000"), TTbsRow()};
    return s;
}

// f1 loaded with 100 MB, maximum 1000, growth 10 %, then the grid as given.
TTbsScriptState loadedGroup(int ver, const TTbsRow &now)
{
    TTbsScriptState s = newGroup(ver);
    s.CreateMode = false;
    s.CatalogueNames = true;
    s.Loaded = 1;
    // Saved must be copied before row 0 is replaced. The alter script works from the difference
    // between the two, so the other order would make every loaded row look unchanged.
    s.Saved = s.Rows;
    s.Rows[0] = now;
    return s;
}

// Regular names stay bare in the expected texts.
class TbsScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // zkOption is global and outlives the test, so its value is put back in TearDown. With
        // lower-case names left on, the mixed-case names expected here could come out differently.
        saved = zkOption.UseLowerName;
        zkOption.UseLowerName = false;
    }
    void TearDown() override { zkOption.UseLowerName = saved; }
    bool saved = true;
};

TEST_F(TbsScriptTest, NewFileGroupWithOneFileOnEveryProfile)
{
    for (int ver : {8, 9, 15}) {
        // Sizes go out in kilobytes: 100 MB * 1024 = 102400KB and 1000 MB * 1024 = 1024000KB,
        // while a percentage growth is written as typed. The filegroup gets a batch of its own,
        // since it has to exist before a file can be added to it.
        EXPECT_EQ(TbsCreateScript(newGroup(ver)),
                  (QStringList{"ALTER DATABASE Sales", "  ADD FILEGROUP FG1", "go", "ALTER DATABASE Sales",
                               "  ADD FILE ( NAME = N'f1', FILENAME = N'D:\\Data\\f1.ndf', SIZE = 102400KB, "
                               "MAXSIZE = 1024000KB, FILEGROWTH = 10%)",
                               "   TO FILEGROUP [FG1]", "go"}))
            << ver;
    }
}

TEST_F(TbsScriptTest, CreateEdges)
{
    TTbsScriptState s = newGroup(15);
    // With just the blank row there is no file to add, so the script ends after the filegroup's
    // own batch.
    s.Rows = {TTbsRow()};
    EXPECT_EQ(TbsCreateScript(s), (QStringList{"ALTER DATABASE Sales", "  ADD FILEGROUP FG1", "go"}));

    // Hostile names: typed ones bracketed, "]" doubled, quotes doubled in literals.
    s = newGroup(15);
    s.Database = QStringLiteral("My Sales");
    s.Name = QStringLiteral("F]G 1");
    // The decimal size is converted exactly, 1.5 * 1024 = 1536KB. In a create script an empty
    // growth and an UNLIMITED maximum leave their clauses out, whereas the alter script does write
    // MAXSIZE = UNLIMITED.
    s.Rows = {row("f'1", "D:\\x.ndf", "1.5", "", "MB", "UNLIMITED")};
    EXPECT_EQ(TbsCreateScript(s),
              (QStringList{"ALTER DATABASE [My Sales]", "  ADD FILEGROUP [F]]G 1]", "go", "ALTER DATABASE [My Sales]",
                           "  ADD FILE ( NAME = N'f''1', FILENAME = N'D:\\x.ndf', SIZE = 1536KB)",
                           "   TO FILEGROUP [F]]G 1]", "go"}));

    // The file editor: a log file has no filegroup line.
    TTbsScriptState f;
    f.FileGroupMode = false;
    f.Database = QStringLiteral("Sales");
    f.Name = QStringLiteral("lg");
    // The row has no name of its own: in file mode the logical name comes from the state's Name,
    // here lg.
    TTbsRow r = row("", "D:\\lg.ldf", "10", "64", "MB", "");
    r.Type = QStringLiteral("ログ");
    f.Rows = {r};
    EXPECT_EQ(TbsCreateScript(f),
              (QStringList{"ALTER DATABASE Sales",
                           "  ADD LOG FILE ( NAME = N'lg', FILENAME = N'D:\\lg.ldf', SIZE = 10240KB, "
                           "FILEGROWTH = 65536KB)",
                           "go"}));
}

TEST_F(TbsScriptTest, AlterGrowsButNeverShrinks)
{
    for (int ver : {9, 15}) {
        // The saved size is 100, so 200 is growth and SIZE is written as 200 * 1024 = 204800KB.
        EXPECT_EQ(TbsAlterScript(loadedGroup(ver, row("f1", "D:\\Data\\f1.ndf", "200", "64", "MB", "UNLIMITED"))),
                  (QStringList{"ALTER DATABASE Sales",
                               "MODIFY FILE (NAME = N'f1', SIZE = 204800KB, MAXSIZE = UNLIMITED, FILEGROWTH = 65536KB)",
                               "go"}));
        // Shrinking, a maximum with decimals or too large: name and growth only.
        for (const char *max : {"1.5", "2097152"})
            EXPECT_EQ(TbsAlterScript(loadedGroup(ver, row("f1", "D:\\Data\\f1.ndf", "50", "10", "%", max))),
                      (QStringList{"ALTER DATABASE Sales", "MODIFY FILE (NAME = N'f1', FILEGROWTH = 10%)", "go"}));
    }
    // Nothing changed, nothing written.
    EXPECT_TRUE(TbsAlterScript(loadedGroup(15, row("f1", "D:\\Data\\f1.ndf", "100", "10", "%", "1000"))).isEmpty());
}

TEST_F(TbsScriptTest, AlterOnVersion8TakesOnePropertyPerStatement)
{
    // The maximum of 1000 is the saved value and still gets its statement: a changed row writes
    // out maximum and growth again, and only SIZE depends on a comparison. Each property has its
    // own "go", so each runs as a separate batch.
    EXPECT_EQ(TbsAlterScript(loadedGroup(8, row("f1", "D:\\Data\\f1.ndf", "200", "64", "MB", "1000"))),
              (QStringList{"ALTER DATABASE Sales", "MODIFY FILE (NAME = N'f1', SIZE = 204800KB)", "go",
                           "ALTER DATABASE Sales", "MODIFY FILE (NAME = N'f1', MAXSIZE = 1024000KB)", "go",
                           "ALTER DATABASE Sales", "MODIFY FILE (NAME = N'f1', FILEGROWTH = 65536KB)", "go"}));
}

TEST_F(TbsScriptTest, AlterAddsNewRowsBeforeChangedOnesAndRenames)
{
    TTbsScriptState s = loadedGroup(15, row("f1b", "D:\\Data\\f1.ndf", "100", "10", "%", "1000"));
    // The new file follows the blank row at index 1, so a gap in the grid must be skipped and not
    // taken for the end. Its empty growth and maximum give no clauses.
    s.Rows << row("f2", "D:\\Data\\f2.ndf", "10", "", "MB", "") << TTbsRow();
    // NAME carries the saved name, by which the server still knows the file, and NEWNAME the one
    // from the grid. The size is unchanged at 100, so there is no SIZE. Unlike the create script,
    // ADD FILE has no blank after its parenthesis here.
    EXPECT_EQ(TbsAlterScript(s),
              (QStringList{
                  "ALTER DATABASE Sales", "  ADD FILE (NAME = N'f2', FILENAME = N'D:\\Data\\f2.ndf', SIZE = 10240KB)",
                  "   TO FILEGROUP [FG1]", "go", "ALTER DATABASE Sales",
                  "MODIFY FILE (NAME = N'f1', NEWNAME = N'f1b', MAXSIZE = 1024000KB, FILEGROWTH = 10%)", "go"}));

    // A saved size that is no number is an error, not a silent SIZE.
    s = loadedGroup(15, row("f1", "D:\\Data\\f1.ndf", "200", "10", "%", "1000"));
    s.Saved[0].Size = QStringLiteral("x");
    EXPECT_THROW(TbsAlterScript(s), Exception);
}

TEST_F(TbsScriptTest, DropAndDeleteScripts)
{
    TTbsScriptState s = loadedGroup(15, TTbsRow());
    s.Name = QStringLiteral("F]G");
    // The files go first because SQL Server removes a filegroup only when it is empty. The
    // trailing blank of "f 2 " is trimmed before the name is bracketed.
    EXPECT_EQ(TbsDropScript(s, true, {"f1", "f 2 "}),
              (QStringList{"use master", "go", "ALTER DATABASE Sales REMOVE FILE f1", "go",
                           "ALTER DATABASE Sales REMOVE FILE [f 2]", "go",
                           "ALTER DATABASE Sales REMOVE FILEGROUP [F]]G]", "go"}));
    EXPECT_EQ(TbsDropScript(s, false, {}), (QStringList{"ALTER DATABASE Sales REMOVE FILEGROUP [F]]G]", "go"}));
    EXPECT_EQ(TbsDropFilesQuery("use [Sales]\r\n", "売上"),
              "use [Sales]\r\nselect name from sysfiles where groupid = filegroup_id(N'売上')");

    s.Rows = {row("f1", "p", "1", "1", "MB", ""), TTbsRow()};
    // This script takes its files from the grid rows, skipping the blank one, and not from a list
    // passed in. Its keywords are lower case, and no "go" follows "use master".
    EXPECT_EQ(TbsDeleteScript(s, true), (QStringList{"use master", "alter database Sales remove file f1", "go",
                                                     "alter database Sales remove filegroup [F]]G]", "go"}));
}

TEST_F(TbsScriptTest, ValuesAsTheGridShowsThem)
{
    struct Case
    {
        const char *pages;
        const char *shown0;
        const char *shown2;
    } cases[] = {{"12800", "100", "100.00"}, {"0", "0", "0.00"}, {"64", "0", "0.50"},
                 {"1", "0", "0.01"},         {"x", "0", "0.00"}, {"192", "2", "1.50"}};
    // A page is 8 KB, so 128 pages make one MB: 12800 / 128 = 100. With no decimals, ties go to
    // the even neighbour, so 64 pages (0.5) show 0 and 192 pages (1.5) show 2. Text that is no
    // number counts as zero.
    for (const Case &c : cases) {
        EXPECT_EQ(FormatMB(PagesToMB(c.pages), 0), c.shown0) << c.pages;
        EXPECT_EQ(FormatMB(PagesToMB(c.pages), 2), c.shown2) << c.pages;
    }
    EXPECT_EQ(UsagePerMille("50", "100"), 500);
    EXPECT_EQ(UsagePerMille("1", "2000"), 0); // 0.5 ties to even
    EXPECT_EQ(UsagePerMille("3", "2000"), 2); // 1.5 ties to even
    // A total of zero gives 0 in place of a division by zero.
    EXPECT_EQ(UsagePerMille("5", "0"), 0);
    EXPECT_EQ(MBToKBText("1.5"), "1536");
    EXPECT_EQ(MBToKBText("100"), "102400");
    EXPECT_TRUE(TbsIsPercent("True"));
    EXPECT_TRUE(TbsIsPercent("true"));
    EXPECT_TRUE(TbsIsPercent("1"));
    EXPECT_FALSE(TbsIsPercent("False"));
    EXPECT_FALSE(TbsIsPercent("0"));
}

TEST_F(TbsScriptTest, QueriesByVersion)
{
    EXPECT_TRUE(TbsFileQuery(15, true).contains("FROM master.sys.master_files"));
    EXPECT_TRUE(TbsFileQuery(15, true).contains("database_id = db_id(:DATABASE)"));
    // sysfiles describes just the current database, so the version 8 query takes no :DATABASE
    // parameter, while master_files covers the whole server and has to be narrowed by database.
    EXPECT_TRUE(TbsFileQuery(8, false).contains("FROM sysfiles\r\nwhere name = :FILE"));
    EXPECT_FALSE(TbsFileQuery(8, true).contains(":DATABASE"));

    const QString v15 = TbsContentsQuery("use [Sales]\r\n", 15, false);
    EXPECT_TRUE(v15.startsWith("use [Sales]\r\nSELECT DISTINCT obj.type"));
    // Three UNION ALL join four SELECTs, so a count of four below means one occurrence for each
    // branch. A branch without the filegroup condition would list objects from elsewhere.
    EXPECT_EQ(v15.count(" UNION ALL "), 3);
    EXPECT_EQ(v15.count("filegroup_id(:FILEGROUP)"), 4);
    EXPECT_EQ(v15.count("microsoft_database_tools_support"), 4);
    EXPECT_TRUE(v15.contains("schema_name(obj.schema_id)"));
    const QString v8 = TbsContentsQuery("use [Sales]\r\n", 8, true);
    EXPECT_TRUE(v8.contains("user_name(obj.uid)"));
    EXPECT_FALSE(v8.contains("schema_name"));
    EXPECT_FALSE(v8.contains("IsMSShipped"));
    EXPECT_EQ(v8.count("EXISTS( SELECT con.constid"), 2);
}

TEST_F(TbsScriptTest, ContentsDropsRunInTheWindowsDatabase)
{
    EXPECT_EQ(TbsContentsDropSQL(45, "Sales", "dbo", "MY TABLE", "", 15), "use [Sales]\r\nDROP TABLE [dbo].[MY TABLE]");
    EXPECT_EQ(TbsContentsDropSQL(66, "Sales", "dbo", "PK]x", "t", 15),
              "use [Sales]\r\nALTER TABLE [dbo].[t] DROP CONSTRAINT [PK]]x]");
    // The index syntax depends on the version: ON with the table for 15, the index as the last
    // part of a dotted name for 8.
    EXPECT_EQ(TbsContentsDropSQL(46, "Sales", "dbo", "ix", "t", 15), "use [Sales]\r\nDROP INDEX [ix] ON [dbo].[t]");
    EXPECT_EQ(TbsContentsDropSQL(46, "Sales", "dbo", "ix", "t", 8), "use [Sales]\r\nDROP INDEX [dbo].[t].[ix]");
    // A kind with no drop statement here gives an empty text, without even the "use" line.
    EXPECT_TRUE(TbsContentsDropSQL(47, "Sales", "dbo", "v", "", 15).isEmpty());
}

} // namespace
