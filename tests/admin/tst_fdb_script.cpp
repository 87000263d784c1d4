// The database scripts as line lists against golden texts
// (tests/admin/data/dbcreate.txt, dbalter.txt): the lines carry significant
// blanks, so whole texts are compared, never trimmed ones.
#include "admin/fdb_script.h"
#include "admin/fdb_sql.h"

#include "core/zkoption.h"
#include "editors/golden.h"
#include "platform/rtl/exceptions.h"

namespace {

const QString kDir = QStringLiteral(ZK_SOURCE_DIR "/tests/admin/data/");

// Builds one row of nine text cells, which the tests then change by position: [0] name, [3] size,
// [4] folder, [6] growth, [7] growth kind, [8] maximum. The ADD FILE statement expected in the
// server test shows the units: size 5 becomes 5120KB, growth 128 of kind 1 becomes 1024KB (128
// pages of 8 KB) and maximum -1 becomes UNLIMITED.
QStringList fileRow(const QString &name, const QString &kind, const QString &group, const QString &size,
                    const QString &path, const QString &file, const QString &growth, const QString &growthKind,
                    const QString &max)
{
    return {name, kind, group, size, path, file, growth, growthKind, max};
}

// A new database Sales as the window offers it on a server of `version`,
// sizes 100 and 10 MB, the root folder C:\Data.
TDbScriptState salesNew(int version)
{
    TDbScriptState s;
    s.Name = QStringLiteral("Sales");
    // The log folder lacks its trailing separator on purpose, as CreationByProfile checks that the
    // script builder adds it. The row of nine empty cells is the blank entry row that ends the
    // list, so cases insert their files before it.
    s.Files = {fileRow("Sales", "データ", "PRIMARY", "100", "C:\\Data\\", "", "128", "1", "-1"),
               fileRow("Sales_log", "ログ", "適用なし", "10", "C:\\Data", "", "10", "2", "-1"), QStringList(9)};
    // Group cells are name, file count, read-only and default; a blank row ends this list too.
    s.Groups = {{"PRIMARY", "1", "-1", "1"}, QStringList(4)};
    // The option rows depend on the version, so a state made for 15 keeps the rows of 15 even when
    // it is scripted for another server.
    for (const TDbOptionRow *r : DbOptionRowsFor(version))
        s.Options << QStringList{QString::fromUtf8(r->Caption), QString::fromUtf8(r->NewValue)};
    s.CollationIndex = 3;
    s.Collation = QStringLiteral("Japanese_XJIS_140_CI_AS");
    // The index counts within the version's own list of levels: 5 on version 15 is 150, while 2 on
    // version 8 lies past the end and gives no level (see DbCompatLevel below).
    s.CompatIndex = version == 15 ? 5 : 2;
    s.RecoveryIndex = 0;
    s.ContainmentIndex = 0;
    s.AutoUpdate = s.AutoCreate = s.PageVerify = true;
    s.DbOwner = true;
    s.Owner = QStringLiteral("sa");
    return s;
}

// DBVer and ServerVersion are set alike, so no test here has them differ. The login equals the
// owner that salesNew sets, which matters for the owner statement on version 8.
TDbScriptContext context(int version, bool azure = false)
{
    TDbScriptContext c;
    c.Azure = azure;
    c.DBVer = version;
    c.ServerVersion = version;
    c.Login = QStringLiteral("sa");
    // Stands in for the server's language look-up: Japanese gives 1041 and every other alias 1033.
    c.LcidOf = [](const QString &alias) { return alias == QLatin1String("Japanese") ? "1041" : "1033"; };
    return c;
}

// Joins with CRLF and adds no break after the last line; blanks inside and at the ends of lines
// survive for the golden comparison.
QString text(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

class DbScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // UseLowerName is global and changes the scripts, so each test starts with it off whatever
        // an earlier test left. TearDown puts the former value back, also after a test that
        // switches it on.
        saved = zkOption.UseLowerName;
        zkOption.UseLowerName = false;
    }
    void TearDown() override { zkOption.UseLowerName = saved; }
    bool saved = true;
};

TEST_F(DbScriptTest, CreationByProfile)
{
    TGoldenFile golden(kDir + "dbcreate.txt");
    for (int version : {8, 9, 11, 15}) {
        // Each version needs a fresh state, because DbCreateScript writes into the one it is
        // given, as the folder check below shows.
        TDbScriptState s = salesNew(version);
        EXPECT_TRUE(golden.Matches(QStringLiteral("sales_%1").arg(version), text(DbCreateScript(s, context(version)))));
        // The log folder gained its separator.
        EXPECT_EQ(s.Files[1][4], "C:\\Data\\");
    }
    TDbScriptState s = salesNew(12);
    EXPECT_TRUE(golden.Matches("sales_azure", text(DbCreateScript(s, context(12, true)))));
    // The state already scripted once is used again, so the second Azure text also covers a build
    // from a state the first one has completed.
    s.SizeIndex = 2;
    s.EditionIndex = 1;
    EXPECT_TRUE(golden.Matches("sales_azure_10gb", text(DbCreateScript(s, context(12, true)))));
}

TEST_F(DbScriptTest, CreationFilesAndFilegroups)
{
    TGoldenFile golden(kDir + "dbcreate.txt");
    // Each case applies one change to a fresh salesNew(15). The name is both the key into the
    // golden file and, by its ending, the choice of server version.
    struct Case
    {
        const char *name;
        std::function<void(TDbScriptState &)> change;
    };
    const Case cases[] = {
        {"two_logs",
         [](TDbScriptState &s) {
             // Inserted at 2, after the first log and before the blank row. It combines a
             // fractional size, a folder with forward slashes and a growth of 0.
             s.Files.insert(
                 2, fileRow("Sales_log2", "ログ", "適用なし", "1.5", "/var/opt/mssql/data", "", "0", "1", "-1"));
         }},
        {"filegroups",
         [](TDbScriptState &s) {
             // FG1 holds a file, "Fg 2" none; FG1 is default and read-only.
             s.Files.insert(1, fileRow("Sales2", "データ", "FG1", "x", "D:\\Data", "s2.ndf", "10", "2", "300000000"));
             s.Groups = {{"PRIMARY", "1", "", ""}, {"FG1", "1", "1", "1"}, {"Fg 2", "0", "", ""}, QStringList(4)};
         }},
        {"maxsize_268435456_pages",
         [](TDbScriptState &s) {
             // The limit is counted in pages: 268435456 pages of 8 KB are 2147483648 KB, or 2 TB.
             // It is set on the data row and on the log row, so the golden text holds both.
             s.Files[0][8] = "268435456";
             s.Files[1][8] = "268435456";
         }},
        {"no_default_no_collation_no_level",
         [](TDbScriptState &s) {
             s.Groups[0][3] = "";
             s.CollationIndex = -1;
             s.Collation.clear();
             s.CompatIndex = 9;
         }},
        {"typed_owner_and_blank_owner_on_8", [](TDbScriptState &s) { s.Owner = QStringLiteral("taro"); }},
        {"hostile_names",
         [](TDbScriptState &s) {
             // The names cover both ways of quoting: a closing bracket and a blank matter in a
             // bracketed identifier, an apostrophe in a string literal.
             s.Name = QStringLiteral("売上 ]db");
             s.Files[0][0] = QStringLiteral("売上 ]db");
             s.Files.insert(1, fileRow("f'2", "データ", "g]1", "1", "C:\\D", "", "128", "1", "-1"));
             s.Groups = {{"PRIMARY", "1", "", ""}, {"g]1", "1", "1", "1"}, QStringList(4)};
             s.Owner = QStringLiteral("o'brien");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDbScriptState s = salesNew(15);
        c.change(s);
        // Only the context turns to version 8; the state still comes from salesNew(15).
        const int version = QLatin1String(c.name).endsWith(QLatin1String("on_8")) ? 8 : 15;
        EXPECT_TRUE(golden.Matches(QLatin1String(c.name), text(DbCreateScript(s, context(version)))));
    }

    // The owner is skipped only for an empty text; below 9 also for the login.
    TDbScriptState s = salesNew(8);
    // Two blanks count as an empty owner, even on version 15 where the login itself is written.
    s.Owner = QStringLiteral("  ");
    EXPECT_FALSE(text(DbCreateScript(s, context(15))).contains("sp_changedbowner"));
    s.Owner = QStringLiteral("sa");
    EXPECT_FALSE(text(DbCreateScript(s, context(8))).contains("sp_changedbowner"));
    EXPECT_TRUE(text(DbCreateScript(s, context(15))).contains("sp_changedbowner"));

    // The state is built anew because the calls above have used it with other owners.
    zkOption.UseLowerName = true;
    s = salesNew(15);
    EXPECT_TRUE(golden.Matches("use_lower_name", text(DbCreateScript(s, context(15)))));
}

TEST_F(DbScriptTest, PrimarySizeMustBeANumber)
{
    TDbScriptState s = salesNew(15);
    s.Files[0][3] = "abc";
    EXPECT_THROW(DbCreateScript(s, context(15)), Exception);
    s = salesNew(15);
    s.Files[1][3] = "abc"; // a log row counts it as 0
    EXPECT_TRUE(text(DbCreateScript(s, context(15))).contains("SIZE = 0KB"));
}

TEST_F(DbScriptTest, Drop)
{
    // The leading "use master" batch needs the second argument to be true and a server that is not
    // Azure; the next two checks drop one condition each.
    EXPECT_EQ(DbDropScript("Sales", true, context(15)), (QStringList{"use master", "go", "DROP DATABASE Sales", "go"}));
    EXPECT_EQ(DbDropScript("Sales", false, context(15)), (QStringList{"DROP DATABASE Sales", "go"}));
    EXPECT_EQ(DbDropScript("Sales", true, context(12, true)), (QStringList{"DROP DATABASE Sales", "go"}));
    TDbScriptContext c = context(15);
    c.CatalogueNames = true;
    // With CatalogueNames set, the brackets in the name belong to it: [a]b is wrapped whole and
    // its closing bracket doubled, giving [[a]]b].
    EXPECT_EQ(DbDropScript("[a]b", false, c), (QStringList{"DROP DATABASE [[a]]b]", "go"}));
}

// An existing Sales as the load leaves it on a server of `version`.
TDbScriptState salesLoaded(int version)
{
    // Starts from salesNew and replaces what a load would fill in: real file names, a limited log,
    // a read-only FG2 without files, and the texts that stand beside the indexes.
    TDbScriptState s = salesNew(version);
    s.Files = {fileRow("Sales", "データ", "PRIMARY", "100", "C:\\SQL\\DATA\\", "Sales.mdf", "128", "1", "-1"),
               fileRow("Sales_log", "ログ", "適用なし", "10", "C:\\SQL\\DATA\\", "Sales_log.ldf", "10", "2", "25600"),
               QStringList(9)};
    s.Groups = {{"PRIMARY", "1", "0", "1"}, {"FG2", "0", "1", "0"}, QStringList(4)};
    s.CompatText = QStringLiteral("SQL Server 2019 (150)");
    s.RecoveryText = QStringLiteral("完全");
    s.ContainmentText = QStringLiteral("なし");
    s.SizeText = QStringLiteral("1GB");
    s.EditionText = QStringLiteral("Web");
    return s;
}

// A caption that matches no row changes nothing and reports nothing, so a misspelt one shows up
// only as a golden text without the expected line.
void setOption(TDbScriptState &s, const char *caption, const QString &value)
{
    for (QStringList &row : s.Options)
        if (row[0] == QString::fromUtf8(caption))
            row[1] = value;
}

TEST_F(DbScriptTest, AlterationTable)
{
    TGoldenFile golden(kDir + "dbalter.txt");
    // Collects the groups asked about over all cases, not per case; the check after the loop
    // relies on that.
    QStringList probed;
    struct Case
    {
        const char *name;
        int version;
        std::function<void(TDbScriptState &)> change;
    };
    // The cases edit a copy of the loaded state, and DbAlterScript gets both, so the text holds
    // what follows from the difference. An unchanged copy is the first case.
    const Case cases[] = {
        {"nothing", 15, [](TDbScriptState &) {}},
        {"owner_only", 15, [](TDbScriptState &s) { s.Owner = "bob"; }},
        {"owner_and_read_only_8", 8,
         [](TDbScriptState &s) {
             s.Owner = "bob";
             s.ReadOnly = true;
         }},
        {"new_data_file", 15,
         [](TDbScriptState &s) {
             s.Files.insert(2, fileRow("Sales2", "データ", "FG1", "5", "D:\\Data", "", "10", "2", "-1"));
             s.Files.insert(
                 3, fileRow("Sales_log2", "ログ", "適用なし", "2", "/var/opt/mssql", "", "0", "1", "300000000"));
         }},
        {"rename", 15, [](TDbScriptState &s) { s.Files[0][0] = "Sales_data"; }},
        {"size_and_growth_15", 15,
         [](TDbScriptState &s) {
             s.Files[0][3] = "200";
             s.Files[0][6] = "10";
             s.Files[0][7] = "2";
         }},
        {"size_and_growth_8", 8,
         [](TDbScriptState &s) {
             s.Files[0][3] = "200";
             s.Files[0][6] = "256";
         }},
        {"remove_file_and_filegroup_after_collation", 15,
         [](TDbScriptState &s) {
             s.Collation = "Latin1_General_CI_AS";
             // Index 1 is FG2 among the groups, but Sales_log among the files.
             s.Groups.removeAt(1);
             s.Files.removeAt(1);
         }},
        {"containment_ahead", 15,
         [](TDbScriptState &s) {
             // Index and text are changed together, as a choice in a list would change both.
             s.ContainmentIndex = 1;
             s.ContainmentText = "部分";
             s.RecoveryIndex = 2;
             s.RecoveryText = "単純";
             setOption(s, "既定の言語", "English"); // a containment row
             setOption(s, "Brokerが有効", "maybe"); // a "go" alone
             setOption(s, "暗号化有効", "ON");
         }},
        {"filegroups", 15,
         [](TDbScriptState &s) {
             s.Groups[0][3] = "1"; // unchanged default: nothing
             s.Groups[1][2] = "";  // read-write again (the probe says read-only)
             s.Groups[1][3] = "1"; // and default
             s.Groups[0][2] = "1"; // PRIMARY never read-only
             s.Groups.insert(2, {"New]", "", "1", "1"});
         }},
        {"options_8", 8,
         [](TDbScriptState &s) {
             // PageVerify and DbOwner were true in the loaded state, so these two go off while the
             // other two go on.
             s.AnsiNull = true;
             s.PageVerify = false;
             s.DbOwner = false;
             s.Single = true;
         }},
        {"azure_size", 12,
         [](TDbScriptState &s) {
             s.SizeIndex = 2;
             s.SizeText = "10GB";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TDbScriptState saved = salesLoaded(c.version);
        TDbScriptState s = saved;
        c.change(s);
        // The prefix "azure" in the case name is what makes the context an Azure one.
        TDbScriptContext ctx = context(c.version, QLatin1String(c.name).startsWith(QLatin1String("azure")));
        ctx.CatalogueNames = true;
        ctx.ReadOnlyProbe = [&probed](const QString &group) -> std::optional<bool> {
            probed << group;
            return true;
        };
        EXPECT_TRUE(golden.Matches(QLatin1String(c.name), text(DbAlterScript(s, saved, ctx))));
        if (QLatin1String(c.name) == QLatin1String("new_data_file")) {
            EXPECT_EQ(s.Files[2][4], "D:\\Data\\");
        }
    }
    // Only the "filegroups" case changes the read-only cell of an existing group other than
    // PRIMARY, so one question, about FG2, is expected from the whole table.
    EXPECT_EQ(probed, QStringList{"FG2"});

    // A probe without a row writes what the user asked for.
    const TDbScriptState saved = salesLoaded(15);
    TDbScriptState s = saved;
    s.Groups[1][2] = "";
    TDbScriptContext ctx = context(15);
    ctx.ReadOnlyProbe = [](const QString &) -> std::optional<bool> { return std::nullopt; };
    EXPECT_TRUE(text(DbAlterScript(s, saved, ctx)).contains("ALTER DATABASE Sales MODIFY FILEGROUP FG2 READWRITE"));
    // A size that is not a number ends the build.
    s = saved;
    s.Files[0][3] = "1x";
    EXPECT_THROW(DbAlterScript(s, saved, ctx), Exception);
}

TEST_F(DbScriptTest, AFilegroupRemovedFromTheMiddleLeavesTheOnesBelowItAsTheyWere)
{
    // PRIMARY, FG1 with one file, and a FG2 that differs from FG1 in its
    // read-only or default cell; FG1 is removed, nothing else changes.
    const struct
    {
        const char *name;
        QStringList fg1, fg2;
    } cases[] = {
        {"FG2 read-only", {"FG1", "1", "0", "0"}, {"FG2", "0", "1", "0"}},
        {"FG1 read-only", {"FG1", "1", "1", "0"}, {"FG2", "0", "0", "0"}},
        {"FG2 the default", {"FG1", "1", "0", "0"}, {"FG2", "0", "0", "1"}},
        {"a name the catalogue brackets", {"FG1", "1", "0", "0"}, {"a]b", "0", "1", "1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDbScriptState saved = salesLoaded(15);
        saved.Groups = {{"PRIMARY", "1", "0", "0"}, c.fg1, c.fg2, QStringList(4)};
        saved.Files.insert(
            1, fileRow("Sales_fg1", "データ", "FG1", "5", "C:\\SQL\\DATA\\", "Sales_fg1.ndf", "0", "1", "-1"));
        TDbScriptState s = saved;
        // The file of FG1 stays in the list, so the builder itself must remove it, and before the
        // group, since SQL Server refuses to drop a filegroup that still holds files. FG2 moves up
        // to index 1, where FG1 was: groups compared by position instead of by name would yield a
        // MODIFY FILEGROUP for it.
        s.Groups.removeAt(1);
        TDbScriptContext ctx = context(15);
        ctx.CatalogueNames = true;
        QStringList probed;
        ctx.ReadOnlyProbe = [&probed](const QString &group) -> std::optional<bool> {
            probed << group;
            return std::nullopt;
        };
        EXPECT_EQ(DbAlterScript(s, saved, ctx),
                  (QStringList{"USE Sales", "go", "ALTER DATABASE Sales  REMOVE FILE Sales_fg1", "go",
                               "ALTER DATABASE Sales  REMOVE FILEGROUP FG1", "go"}));
        // Nothing about FG2 changed, so the server must not be asked about it either.
        EXPECT_TRUE(probed.isEmpty()) << probed.join(',').toStdString();
    }
}

// The same level sits at different indexes, as the lists differ by version: 150 is index 5 on
// version 15 but 8 on version 16. An index past the end, as 2 on version 8, or -1 for no choice
// gives an empty text.
TEST(DbCompatLevel, ByVersionAndIndex)
{
    EXPECT_EQ(DbCompatLevel(8, 1), "80");
    EXPECT_EQ(DbCompatLevel(8, 2), "");
    EXPECT_EQ(DbCompatLevel(10, 2), "100");
    EXPECT_EQ(DbCompatLevel(13, 3), "130");
    EXPECT_EQ(DbCompatLevel(15, 5), "150");
    EXPECT_EQ(DbCompatLevel(16, 8), "150");
    EXPECT_EQ(DbCompatLevel(99, 0), "70");
    EXPECT_EQ(DbCompatLevel(15, -1), "");
}

} // namespace
