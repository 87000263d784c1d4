/*
 * Pins down what compiling a table from the editor yields: the statement script, the questions
 * asked first, the backup table's name, the quoting of typed defaults and the choice of a single
 * transaction. The script cases start from one filled-in input, change a few of its fields and
 * compare the joined lines with golden text looked up by the case's name. The other behaviours are
 * mostly checked against small tables of inputs and results held in the test itself. Builder
 * output goes into the script cases as markers, so a change in a builder's wording does not
 * disturb the order they check.
 */
#include "editors/table/tablecompile.h"

#include "../golden.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// ZK_SOURCE_DIR has to expand to a string literal, because it is joined to the path by literal
// concatenation. Two tests read this file, so their case names must not collide.
const char *const kCompileFile = ZK_SOURCE_DIR "/tests/editors/table/data/table_compile.txt";

// LoadedRow ties a grid row to the old column of the same number, whatever either is called now.
// Zero stands for a row that has no old column, as the "every column new or deleted" case uses it.
TCreateColumn Row(int loaded, const QString &name, const QString &type, const QString &def = {})
{
    TCreateColumn c;
    c.LoadedRow = loaded;
    c.Name = name;
    c.Type = type;
    c.Default = def;
    return c;
}

// dbo.T1 re-created from the definition tab after its columns Code and
// Name changed places; the builders' outputs stand in as short markers.
TCompileInput Rebuild()
{
    TCompileInput in;
    in.NeedRecreate = true;
    in.Backup = true;
    in.Database = "SalesDB";
    in.Schema = "dbo";
    in.Name = "T1";
    in.BackupName = "T1_0131140509";
    in.BackupScript = {"use [SalesDB]\r\ngo", "SELECT * INTO [dbo].[T1_0131140509]", "  FROM [dbo].[T1]", "go"};
    in.DropScript = {"-- drop", "go"};
    in.TabScript = {"-- create", "go"};
    in.PostScript = {"-- index IX_T1", "go", "-- trigger TR_T1", "go", "-- grant", "go"};
    // The numbers are the old column order. The extra true is set on Stamp alone, the rowversion
    // column, for which SQL Server accepts no explicit value, so its rows cannot be copied like
    // the others.
    in.OldColumns = {{"ID", 1}, {"Code", 2}, {"Name", 3}, {"Stamp", 4, true}};
    // The loaded numbers run 1, 3, 2, 4: the grid order is new, but Name still points at old
    // column 3 and Code at 2. A copy that paired columns by position would put codes into names.
    in.Columns = {Row(1, "ID", "int"), Row(3, "Name", "nvarchar"), Row(2, "Code", "nchar"),
                  Row(4, "Stamp", "rowversion")};
    return in;
}

// Two keys of other tables on T1, in hostile names: one switched off, one
// cascading on a column that is renamed in the grid.
QList<TReferencingKey> ReferencingKeys()
{
    // SQL Server marks a key as not trusted once it is disabled, so the two flags are set together
    // here.
    TReferencingKey off;
    off.Name = "FK_Orders_T1";
    off.Schema = "sales";
    off.Table = "Orders";
    off.Columns = {"T1Code"};
    off.RefColumns = {"Code"};
    off.Disabled = true;
    off.NotTrusted = true;
    TReferencingKey cascade;
    // The names hold the characters that need escaping: an apostrophe is doubled inside a string
    // literal, and a closing bracket inside a quoted name, so a]b has to be written [a]]b].
    cascade.Name = "FK_x'y";
    cascade.Schema = "a]b";
    cascade.Table = "x'y";
    cascade.Columns = {"a]b", "No"};
    // These are T1's old column names. When a case renames Columns[1] to Title, its LoadedRow
    // stays 3, which is what leads from the old Name to Title when the key is put back.
    cascade.RefColumns = {"Name", "ID"};
    // Delete and update get different numbers, so a script that mixed up the two actions would not
    // match the golden text.
    cascade.DeleteAction = 1;
    cascade.UpdateAction = 2;
    cascade.NotForReplication = true;
    return {off, cascade};
}

} // namespace

// Statement sequences of the compile by road, against
// data/table_compile.txt: the rows go back before the indexes, triggers
// and privileges; no row passes through the client.
TEST(TableCompileTest, ScriptGolden)
{
    TGoldenFile golden(QString::fromUtf8(kCompileFile));
    struct Case
    {
        const char *name;
        std::function<void(TCompileInput &)> change;
    };
    const QList<Case> cases{
        {"moved column, BackupData on", [](TCompileInput &) {}},
        {"renamed identity column keeps its data",
         [](TCompileInput &in) {
             // Only the name and default change; LoadedRow is still 1, so the values of the old ID
             // have to land in No.
             in.Columns[0].Name = "No";
             in.Columns[0].Default = "IDENTITY(1000, 10)";
         }},
        {"BackupData off: no copy, the post-script still",
         [](TCompileInput &in) {
             // Backup and BackupScript are separate fields, so a case that turns the copy off
             // clears both, while PostScript stays filled and must still come out.
             in.Backup = false;
             in.BackupScript.clear();
         }},
        {"source tab: post-script, no copy",
         [](TCompileInput &in) {
             in.Page = cpSource;
             in.TabScript = {"CREATE TABLE dbo.T1 (ID int)", "go"};
         }},
        {"storage tab", [](TCompileInput &in) { in.Page = cpStorage; }},
        {"privilege tab: its statements alone",
         [](TCompileInput &in) {
             in.Page = cpGrant;
             in.TabScript = {"-- grant change", "go"};
         }},
        {"Azure with a clustered index",
         [](TCompileInput &in) {
             in.IsAzure = true;
             in.BackupScript = {"-- Azure backup table", "go"};
         }},
        {"Azure without a clustered index",
         [](TCompileInput &in) {
             // Backup stays true here: the data was asked for but cannot be copied, which is a
             // different state from BackupData being off.
             in.IsAzure = true;
             in.CopyPossible = false;
             in.BackupScript.clear();
         }},
        {"in place", [](TCompileInput &in) { in.NeedRecreate = false; }},
        {"in place, in one transaction",
         [](TCompileInput &in) {
             in.NeedRecreate = false;
             in.Transaction = true;
         }},
        {"new table",
         [](TCompileInput &in) {
             // NeedRecreate, OldColumns and the drop and backup scripts keep their values from
             // Rebuild, so the golden text shows how a new table is treated even when they are
             // filled.
             in.IsNew = true;
             in.Backup = false;
         }},
        {"keys of other tables, in one transaction",
         [](TCompileInput &in) {
             in.Transaction = true;
             in.ReferencingKeys = ReferencingKeys();
             in.Columns[1].Name = "Title";
         }},
        {"keys of other tables, BackupData off",
         [](TCompileInput &in) {
             in.Backup = false;
             in.BackupScript.clear();
             in.ReferencingKeys = ReferencingKeys();
         }},
        {"keys of other tables: the privilege tab leaves them",
         [](TCompileInput &in) {
             in.Page = cpGrant;
             in.TabScript = {"-- grant change", "go"};
             in.ReferencingKeys = ReferencingKeys();
         }},
        {"the identity goes on from its old last value after the rows",
         [](TCompileInput &in) {
             in.Target = {"dbo", "T1", false};
             in.Identity = {true, "1042", "1"};
         }},
        {"source tab: no rows, so no reseed",
         [](TCompileInput &in) {
             in.Page = cpSource;
             in.TabScript = {"CREATE TABLE dbo.T1 (ID int)", "go"};
             // Identity is filled as in the case above and Backup is still on, so the missing
             // reseed has to come from the source tab, which copies no rows back.
             in.Target = {"dbo", "T1", true};
             in.Identity = {true, "1042", "1"};
         }},
        {"every column new or deleted: nothing to copy",
         [](TCompileInput &in) {
             // With each LoadedRow at 0 no grid row points at an old column, so there is no column
             // pair to copy although Backup and BackupScript are still set.
             for (TCreateColumn &c : in.Columns)
                 c.LoadedRow = 0;
         }},
    };
    for (const Case &c : cases) {
        // A fresh input per case keeps one case's changes from reaching the next, so cases can be
        // added or reordered freely.
        TCompileInput in = Rebuild();
        c.change(in);
        // Some entries hold a line break themselves, such as the first one of BackupScript, so the
        // comparison is made on the joined text and not on the list.
        const QString text = CompileScript(in).join("\r\n");
        EXPECT_TRUE(golden.Matches(c.name, text)) << c.name;
        // Such a query would fetch the rows to the client. The backup marker "SELECT * INTO" does
        // not trip the check, since INTO comes before FROM.
        EXPECT_FALSE(text.contains("SELECT * FROM", Qt::CaseInsensitive)) << c.name;
    }
}

TEST(TableCompileTest, BackupNames)
{
    // The suffix is month, day, hour, minute and second with leading zeros and no year: January
    // 31, 14:05:09 becomes _0131140509, 11 characters.
    const QDateTime at(QDate(2026, 1, 31), QTime(14, 5, 9));
    struct Case
    {
        QString name;
        QString expected;
    };
    const QString me = QStringLiteral("め"); // U+3081: low byte 0x81, a lead byte
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // The suffix leaves 19 UTF-16 units for the name. After 18 letters, め would be the 19th unit
    // and is dropped for its low byte; after 17 it is the 18th, so it stays and x fills the last
    // place. A surrogate pair is kept whole or left out: it fits after 17 letters, but after 18
    // only its first half would.
    const Case cases[] = {
        {"customer_orders", "customer_orders_0131140509"},
        {QString(25, 'a'), QString(19, 'a') + "_0131140509"},
        {QString(18, 'a') + me + "xyz", QString(18, 'a') + "_0131140509"},
        {QString(17, 'a') + me + "xyz", QString(17, 'a') + me + "x_0131140509"},
        {QString(18, 'a') + pair, QString(18, 'a') + "_0131140509"},
        {QString(17, 'a') + pair + "b", QString(17, 'a') + pair + "_0131140509"},
        {QStringLiteral("受注明細"), QStringLiteral("受注明細_0131140509")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TableBackupName(c.name, at), c.expected) << c.name.toStdString();
    EXPECT_EQ(TableBackupName(QString(25, 'a'), at).size(), 30);
}

TEST(TableCompileTest, AutoQuoteDefault)
{
    // Text that already reads as SQL stays as typed: numbers, literals, calls, parenthesised
    // expressions, IDENTITY and the empty string. The rest becomes a literal with its apostrophes
    // doubled. "1,5" is quoted because the comma keeps it from being a number.
    const QList<QPair<QString, QString>> cases{
        {"abc", "'abc'"},     {"10", "10"},     {"1.5", "1.5"},     {"getdate()", "getdate()"},
        {"(N'x')", "(N'x')"}, {"'x'", "'x'"},   {"((0))", "((0))"}, {"(newid())", "(newid())"},
        {"it's", "'it''s'"},  {"1,5", "'1,5'"}, {"", ""},           {"IDENTITY(1, 1)", "IDENTITY(1, 1)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AutoQuoteDefault(c.first), c.second) << c.first.toStdString();
    // A Unicode column's text keeps every character; a national literal
    // typed in either case stays as it is (it was quoted once more).
    const QList<QPair<QString, QString>> national{
        {"東京", "N'東京'"}, {"it's", "N'it''s'"}, {"N'x'", "N'x'"}, {"n'x'", "n'x'"}, {"'x'", "'x'"}, {"10", "10"},
    };
    // The second argument puts N before a literal that the function makes itself. One typed as 'x'
    // does not gain the prefix, and 10 stays a number.
    for (const auto &c : national)
        EXPECT_EQ(AutoQuoteDefault(c.first, true), c.second) << c.first.toStdString();
    EXPECT_EQ(AutoQuoteDefault("N'x'"), "N'x'");
    // The mixed case shows that the type name is compared without regard to case. sysname belongs
    // here because SQL Server defines it on nvarchar.
    for (const char *type : {"nvarchar", "NCHAR", "ntext", "sysname"})
        EXPECT_TRUE(IsNationalType(type)) << type;
    for (const char *type : {"varchar", "char", "text", "int"})
        EXPECT_FALSE(IsNationalType(type)) << type;
}

// The questions by tab, BackupData, Azure and copy possible; the first on
// the source tab whatever BackupData.
TEST(TableCompileTest, ConfirmationMatrix)
{
    struct Case
    {
        TCompilePage page;
        bool backup;
        bool azure;
        bool copy;
        QList<int> expected; // 1 source, 2 data lost, 3 no clustered index
    };
    // On the source tab question 1 is asked with Backup on and question 2 with it off. Question 3
    // needs Azure and an impossible copy together, and follows question 2 when Backup is off as
    // well. The privilege tab asks nothing even then.
    const Case cases[] = {
        {cpDefine, true, false, true, {}},      {cpDefine, false, false, true, {2}},
        {cpSource, true, false, true, {1}},     {cpSource, false, false, true, {2}},
        {cpDefine, true, true, true, {}},       {cpDefine, true, true, false, {3}},
        {cpDefine, false, true, false, {2, 3}}, {cpGrant, true, true, false, {}},
        {cpStorage, false, false, true, {2}},
    };
    // Each fragment identifies one question, and the order matters: expected number n is looked up
    // at index n - 1.
    const QStringList words{"ソース修正時", "既存のデータは全て失われます", "クラスタインデックスが存在しない"};
    for (const Case &c : cases) {
        TCompileInput in;
        in.NeedRecreate = true;
        in.Page = c.page;
        in.Backup = c.backup;
        in.IsAzure = c.azure;
        in.CopyPossible = c.copy;
        const QStringList asked = CompileConfirmations(in);
        SCOPED_TRACE(std::to_string(c.page) + (c.backup ? " backup" : "") + (c.azure ? " azure" : "")
                     + (c.copy ? " copy" : ""));
        // ASSERT, not EXPECT, because the loop below indexes expected by the position in asked,
        // and a longer answer would read past its end.
        ASSERT_EQ(asked.size(), c.expected.size()) << asked.join("\n").toStdString();
        for (int i = 0; i < asked.size(); ++i) {
            EXPECT_TRUE(asked.at(i).contains(words.at(c.expected.at(i) - 1))) << asked.at(i).toStdString();
            // A refused creation rolls the drop back: the table stays.
            if (c.expected.at(i) > 1) {
                EXPECT_TRUE(asked.at(i).contains("テーブルは元のまま残ります")) << asked.at(i).toStdString();
                EXPECT_FALSE(asked.at(i).contains("削除されます")) << asked.at(i).toStdString();
            }
        }
    }
    // A new table, a temporary table, an in-place change: no question.
    TCompileInput in;
    // NeedRecreate is on for the first two checks, so the empty answer must come from IsNew and
    // then from Temporary. Each flag is cleared before the next is tried, so that only one reason
    // applies at a time.
    in.IsNew = true;
    in.NeedRecreate = true;
    EXPECT_TRUE(CompileConfirmations(in).isEmpty());
    in.IsNew = false;
    in.Temporary = true;
    EXPECT_TRUE(CompileConfirmations(in).isEmpty());
    in.Temporary = false;
    in.NeedRecreate = false;
    EXPECT_TRUE(CompileConfirmations(in).isEmpty());
}

TEST(TableCompileTest, AzureBackupTable)
{
    TGoldenFile golden(QString::fromUtf8(kCompileFile));
    QList<TAzureColumn> columns{
        {"ID", "int", "", "10", "0", false, true, "1000", "10", "", false},
        {"Name", "nvarchar", "50", "0", "0", true, false, "", "", "('x')", false},
        {"Note", "varchar", "-1", "0", "0", true, false, "", "", "", false},
        {"Price", "decimal", "", "10", "2", false, false, "", "", "((0))", false},
        {"Ver", "timestamp", "", "0", "0", false, false, "", "", "", false},
        {"Total", "int", "", "10", "0", true, false, "", "", "", true},
        {QString(31, 'c'), "float", "", "53", "0", true, false, "", "", "", false},
    };
    // This is the real text for which ScriptGolden uses the marker "-- Azure backup table". The
    // backup name is passed in ready made, in the form TableBackupName gives.
    const QString text = AzureBackupScript("dbo", "T1", "T1_0131140509", columns, {{"ID", false}}).join("\r\n");
    EXPECT_TRUE(golden.Matches("Azure backup table", text));
}

// Which changes are one transaction: every one that creates, rebuilds or
// alters the table, new or existing, from the grid or the source tab (a
// failing ALTER COLUMN must not leave the key dropped before it, a refused
// key a new table without it); the privilege tab's grants stand alone.
TEST(TableCompileTest, TransactionByRoad)
{
    struct Case
    {
        TCompilePage page;
        bool isNew;
        bool recreate;
        bool expected;
    };
    // In these rows the page alone decides: cpGrant gives false whether the table is new, rebuilt
    // or altered in place, and the other pages give true.
    const Case cases[] = {
        {cpDefine, false, true, true},    {cpStorage, false, true, true}, {cpTemporal, false, true, true},
        {cpSource, false, true, true},    {cpGrant, false, true, false},  {cpDefine, false, false, true},
        {cpTemporal, false, false, true}, {cpGrant, false, false, false}, {cpDefine, true, true, true},
        {cpSource, true, true, true},     {cpGrant, true, false, false},
    };
    for (const Case &c : cases) {
        // ScriptGolden sets Transaction by hand, so the decision itself is checked only here.
        TCompileInput in;
        in.Page = c.page;
        in.IsNew = c.isNew;
        in.NeedRecreate = c.recreate;
        EXPECT_EQ(CompileInTransaction(in), c.expected) << int(c.page) << c.isNew << c.recreate;
    }
}
