/*
 * Checks the functions that turn a table definition into T-SQL: whether a change needs the table
 * rebuilt, the DROP and CREATE texts, which constraints follow, and how column renames carry over.
 * The inputs are plain structs filled by hand, so no server is asked. The larger tests loop over
 * cases: build a fresh baseline, let the case change a piece of it, call the function, and compare
 * with a bool, a list or a golden text. Options reach the builders through a pointer in
 * TDDLContext, so the options object has to outlive the call.
 */
#include "editors/table/tablescript.h"

#include "../golden.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The loaded grid of a table: ID int (key), Name nvarchar, Price decimal.
TRecreateInput Loaded()
{
    TRecreateInput in;
    // A row holds its position at load counted from 1 (0 for a row added since), the key box, the
    // type, the default now and the default at load. Equal defaults in the last two mean an
    // untouched column.
    in.Rows = {{1, true, "int", "", ""}, {2, false, "nvarchar", "", ""}, {3, false, "decimal", "((0))", "((0))"}};
    // Has to stay in step with Rows: three columns plus two makes 5. A row added to this baseline
    // without raising the count would look like an appended column.
    in.SavedRowCount = 5; // header, three columns, the empty row
    // The key as it was loaded, held apart from the key box in Rows. The Azure cases change one
    // and leave the other.
    in.Primary = {"ID"};
    return in;
}

} // namespace

// The answer comes from flags and from the rows together. GridChanged is an input and is not
// worked out from Rows, so a case that edits a row also sets the flag by hand. Source tab, script
// mode, a new table and changed storage ask for a rebuild without it.
TEST(NeedRecreateTest, Cases)
{
    struct Case
    {
        const char *name;
        // A std::function and not a plain function pointer, because some of the lambdas capture
        // the appended row.
        std::function<void(TRecreateInput &)> change;
        bool expected;
    };
    // Load position 0 marks the row as new. Both defaults are empty, so it is the kind of column
    // that can be added without a rebuild.
    const TRecreateRow appended{0, false, "int", "", ""};
    const QList<Case> cases{
        {"unchanged, definition tab", [](TRecreateInput &) {}, false},
        {"unchanged, source tab", [](TRecreateInput &in) { in.SourceTab = true; }, true},
        {"unchanged, script", [](TRecreateInput &in) { in.ScriptMode = true; }, true},
        {"new table", [](TRecreateInput &in) { in.IsNew = true; }, true},
        {"storage changed, grid unchanged", [](TRecreateInput &in) { in.StorageChanged = true; }, true},
        {"type changed in place",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             // The load positions still read 1, 2, 3, so a new type alone leaves the table in
             // place.
             in.Rows[1].Type = "nchar";
         },
         false},
        {"one column appended without default",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             // Positions become 1, 2, 3, 0: a single new row behind all the loaded ones, the one
             // change of shape that needs no rebuild.
             in.Rows << appended;
         },
         false},
        {"two columns appended",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             // Positions 1, 2, 3, 0, 0. The second new row alone turns the answer.
             in.Rows << appended << appended;
         },
         true},
        {"one column appended with a default",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             // Same place as the accepted append, but with a default now and none at load. The
             // default is what forces the rebuild.
             in.Rows << TRecreateRow{0, false, "int", "((1))", ""};
         },
         true},
        {"column inserted before the last",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             // Gives 1, 2, 0, 3. The row count equals that of the accepted append, so a check by
             // count alone would miss this one; the place of the new row matters.
             in.Rows.insert(2, appended);
         },
         true},
        {"column moved",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             // Gives 1, 3, 2: the count is unchanged and no row is new, so the order of the load
             // positions has to be looked at.
             in.Rows.move(1, 2);
         },
         true},
        {"column deleted",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             in.Rows.removeLast();
         },
         true},
        {"identity int, any change",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             // Both defaults are set alike, so the identity itself is not what changed. An
             // identity column at load is enough to make any grid change a rebuild.
             in.Rows[0].Default = in.Rows[0].SavedDefault = "IDENTITY(1, 1)";
         },
         true},
        {"identity removed from a decimal column",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             // The current default stays ((0)) while the loaded one was an identity, in lower
             // case: the word is matched without regard to case, and decimal counts as a type that
             // can carry it.
             in.Rows[2].SavedDefault = "identity(1, 1)";
         },
         true},
        {"identity text on a character column",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             // Here the word is part of a string literal on an nvarchar column. A plain search for
             // IDENTITY in the default would wrongly ask for a rebuild.
             in.Rows[1].Default = "'IDENTITY'";
         },
         false},
        {"Azure with a key",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             in.IsAzure = true;
         },
         false},
        {"Azure, key box unchecked",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             in.IsAzure = true;
             // The loaded key still names ID; clearing the box alone is enough for a rebuild on
             // Azure.
             in.Rows[0].Primary = false;
         },
         true},
        {"Azure, no key at load",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             in.IsAzure = true;
             // One item that is only a blank counts as no key, so testing the list for emptiness
             // would not do.
             in.Primary = {" "};
         },
         true},
        {"Azure, grid unchanged",
         [](TRecreateInput &in) {
             in.IsAzure = true;
             // No key at all, yet no rebuild: on Azure the missing key matters once the grid has
             // changed, and GridChanged is left unset here.
             in.Primary.clear();
         },
         false},
    };
    for (const Case &c : cases) {
        // Loaded anew in the loop, so that one case's edits do not reach the next.
        TRecreateInput in = Loaded();
        c.change(in);
        EXPECT_EQ(NeedRecreate(in), c.expected) << c.name;
    }
}

// The DROP script in a shown window and in scripts by the option Database;
// the schema always, the guard on quoted parts.
TEST(TableDropScriptTest, ShownAndScripted)
{
    struct Case
    {
        const char *name;
        bool script;
        int database;
        const char *db;
        bool azure;
        bool use;
    };
    // A shown window gets the use line even with Database 3. In a script 0 writes it, 1 writes it
    // when the database differs from the logon one, and 3 leaves it out; on Azure a script has
    // none.
    const Case cases[] = {
        {"shown", false, 3, "SalesDB", false, true},
        {"Database 0", true, 0, "SalesDB", false, true},
        {"Database 1, logon", true, 1, "SalesDB", false, false},
        {"Database 1, other", true, 1, "Other", false, true},
        {"Database 3", true, 3, "Other", false, false},
        {"Azure script", true, 0, "SalesDB", true, false},
    };
    for (const Case &c : cases) {
        TScriptOption options;
        options.Database = c.database;
        // In a script this value would drop the schema prefix elsewhere; the expected text below
        // keeps [dbo] all the same.
        options.Owner = 3;
        TDDLContext context;
        context.Dialect.IsAzure = c.azure;
        context.ScriptMode = c.script;
        context.Options = &options;
        context.LogonDatabase = "SalesDB";
        // The dot in T.1 shows why the guard quotes its parts: unbracketed, OBJECT_ID would read
        // dbo.T.1 as a name of three parts.
        QStringList expected{"IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[T.1]'))",
                             "DROP TABLE [dbo].[T.1]", "go"};
        // The use line and its go are one list item joined by a line break, whereas the go after
        // the DROP is an item of its own. The comparison is by item, so the difference counts.
        if (c.use)
            expected.prepend(QStringLiteral("use [%1]\r\ngo").arg(QLatin1String(c.db)));
        EXPECT_EQ(TableDropScript(c.db, "dbo", "T.1", context), expected) << c.name;
    }
}

namespace {

// ZK_SOURCE_DIR has to be a string literal, since it is joined to the path at compile time. The
// test then finds its data from any working directory.
const char *const kCreateFile = ZK_SOURCE_DIR "/tests/editors/table/data/table_create.txt";

// Builds one grid column. Row is the position at load, or 0 for a column added since. The key box
// is no parameter; callers set Primary afterwards.
TCreateColumn Col(int row, const QString &name, const QString &type, const QString &length, bool notNull,
                  const QString &def = {}, const QString &collation = {}, const QString &mask = {},
                  const QString &comment = {})
{
    TCreateColumn c;
    c.LoadedRow = row;
    c.Name = name;
    // A loaded column starts with equal old and new names. A case that renames it changes Name and
    // leaves SavedName, and that difference is the rename.
    c.SavedName = row > 0 ? name : QString();
    c.Type = type;
    c.Length = length;
    c.NotNull = notNull;
    c.Default = def;
    c.Collation = collation;
    c.Mask = mask;
    c.Comment = comment;
    // Works like SavedName: a loaded column starts with its comment unchanged, and a new one has
    // none to compare with.
    c.SavedComment = row > 0 ? comment : QString();
    return c;
}

// An existing dbo.T1 of SalesDB as a shown window on a version 13 server
// reads it: identity key, a collated code, a masked name with a named
// default, a priced column, comments.
TCreateInput ExistingT1()
{
    TCreateInput in;
    in.Database = "SalesDB";
    in.Schema = "dbo";
    in.Name = "T1";
    // Both set alike, so the baseline carries a table comment that nobody has changed.
    in.Comment = in.SavedComment = "テスト表";
    // The identity of ID travels in the default's place, and precision and scale share one length
    // text, as in "10,2".
    in.Columns = {Col(1, "ID", "int", "", true, "IDENTITY(1000, 10)", "", "", "識別子"),
                  Col(2, "Code", "nchar", "10", true, "", "Japanese_CI_AS", "", "コード"),
                  Col(3, "Name", "nvarchar", "50", false, "('abc')", "Japanese_CI_AS", "default()"),
                  Col(4, "Price", "decimal", "10,2", true, "((0))")};
    in.Columns[0].Primary = true;
    // Names of the default constraints by column. ID is missing because its default text is an
    // identity, which is no constraint.
    in.DefaultColumns = {{"Name", "DF_T1_Name"}, {"Price", "DF_T1_Price"}};
    in.Storage = {"ON [PRIMARY]"};
    // The key as loaded, beside the ticked box above. A case without a key has to clear both.
    in.Key.Columns = {"ID"};
    in.Key.IndexFound = true;
    in.Key.IndexName = "PK_T1";
    return in;
}

// A table not yet on the server: no storage, loaded key, saved comment or named defaults. It
// returns a whole new input, so cases assign it first and set their own fields after.
TCreateInput NewTable(const QList<TCreateColumn> &columns)
{
    TCreateInput in;
    in.Database = "db1";
    in.Schema = "dbo";
    in.Name = "T1";
    in.IsNew = true;
    in.Columns = columns;
    return in;
}

} // namespace

// Whole CREATE texts of one definition changed a piece at a time, against
// data/table_create.txt.
TEST(TableCreateScriptTest, Golden)
{
    TGoldenFile golden(QString::fromUtf8(kCreateFile));
    struct Case
    {
        const char *name;
        std::function<void(TCreateInput &, TDDLContext &, TScriptOption &)> change;
    };
    // Adds two period columns as loaded rows 5 and 6, following the four of ExistingT1, and so
    // fits that baseline only. The cases then take single parts away again.
    const auto versioned = [](TCreateInput &in) {
        in.Columns << Col(5, "ValidFrom", "datetime2", "7", true) << Col(6, "ValidTo", "datetime2", "7", true);
        in.Versioned = true;
        in.StartColumn = "ValidFrom";
        in.EndColumn = "ValidTo";
        in.StartHidden = true;
        in.HistorySchema = "dbo";
        in.HistoryTable = "T1_History";
    };
    const QList<Case> cases{
        {"example: a new table",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in = NewTable({Col(0, "ID", "int", "", true), Col(0, "NAME", "nvarchar", "20", false, "'x'")});
             // Has to follow the assignment above, which replaces the whole definition along with
             // its key boxes.
             in.Columns[0].Primary = true;
         }},
        {"existing, shown, version 13", [](TCreateInput &, TDDLContext &, TScriptOption &) {}},
        {"existing, version 12: no mask",
         [](TCreateInput &, TDDLContext &context, TScriptOption &) { context.Dialect.DBVer = 12; }},
        {"existing, version 8: user comments, key read by index id",
         [](TCreateInput &in, TDDLContext &context, TScriptOption &) {
             context.Dialect.DBVer = 8;
             in.Key.Nonclustered = true;
             // Differs from the baseline's PK_T1, so the golden text shows which index name was
             // taken.
             in.Key.IndexName = "PK_T1_old";
         }},
        {"Azure shown: switch, no storage, no table comment, no mask",
         [](TCreateInput &, TDDLContext &context, TScriptOption &) {
             context.Dialect.IsAzure = true;
             context.Dialect.DBVer = 13;
         }},
        {"script, options off: no switch, no schema, no storage, no mask",
         [](TCreateInput &, TDDLContext &context, TScriptOption &options) {
             context.ScriptMode = true;
             options.Database = 3;
             options.Owner = 3;
             options.Filegroup = false;
             options.MaskOutput = false;
         }},
        {"script, Filegroup and MaskOutput on",
         [](TCreateInput &, TDDLContext &context, TScriptOption &options) {
             context.ScriptMode = true;
             options.Database = 0;
             options.Owner = 0;
             options.Filegroup = true;
             options.MaskOutput = true;
         }},
        {"key not found among the indexes",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) { in.Key.IndexFound = false; }},
        // The key is the grid's: ticked and unticked boxes, renamed columns,
        // in the loaded key's order.
        {"no key",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             // Emptying the loaded key alone would leave ID ticked in the grid, and the key is
             // read from there.
             in.Key = {};
             in.Columns[0].Primary = false;
         }},
        {"key ticked in the grid beside the loaded one",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) { in.Columns[1].Primary = true; }},
        {"key column renamed: the key under its new name",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) { in.Columns[0].Name = "No"; }},
        {"key of two columns keeps the loaded order, a new one last",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             // The loaded order is Name, ID, while the grid has ID, Code, Name. With Name retitled
             // and Code newly ticked, the case asks for Title, ID, Code; going by the grid would
             // give ID, Code, Title.
             in.Key.Columns = {"Name", "ID"};
             in.Columns[2].Primary = true;
             in.Columns[2].Name = "Title";
             in.Columns[1].Primary = true;
         }},
        {"key new to the table beside a clustered index",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             // The loaded key goes but the box of ID stays ticked, which is what makes the key new
             // to the table. Nonclustered is set after the reset, or it would be lost.
             in.Key = {};
             in.Key.Nonclustered = true;
         }},
        {"copy under a new name: key kept, no default names",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in.CopySchema = "sales";
             in.CopyTable = "T1_copy";
         }},
        {"comments kept on a change without rebuild",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in.NeedRecreate = false;
             // SavedComment still holds the old text, so this is a changed comment on an existing
             // column; the column added next has a comment and no saved one.
             in.Columns[1].Comment = "新コード";
             in.Columns << Col(0, "Added", "int", "", false, "", "", "", "追加");
         }},
        {"table comment removed",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in.NeedRecreate = false;
             // Blanks only, while the saved comment is still there: this counts as taking the
             // comment away.
             in.Comment = "  ";
         }},
        {"defaults by type",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in = NewTable(
                 {Col(0, "a", "nvarchar", "10", false, "('abc')"), Col(0, "b", "nvarchar", "10", false, "(N'abc')"),
                  Col(0, "c", "nvarchar", "10", false, "'abc'"), Col(0, "d", "varchar", "10", false, "('abc')"),
                  Col(0, "e", "NCHAR", "10", false, "(getdate())"), Col(0, "f", "bigint", "", true, "identity(1, 1)"),
                  Col(0, "g", "nvarchar", "10", false, "('a)')+('b')"),
                  Col(0, "h", "nvarchar", "10", false, "(('a)')+('b'))")});
         }},
        {"wide names",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in = NewTable({Col(0, QString(31, 'c'), "int", "", true), Col(0, QString(30, 'c'), "int", "", true),
                            Col(0, QString(28, 'c'), "int", "", true), Col(0, QString(27, 'c'), "int", "", true),
                            Col(0, QString(20, QChar(0x8868)), "int", "", true),
                            Col(0, QStringLiteral("ｶﾅ項目"), "int", "", true)});
         }},
        {"temporary, local",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in.Temporary = true;
             in.Storage.clear();
         }},
        {"temporary, local, named #T1",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in = NewTable({Col(0, "x", "int", "", false, "", "", "", "コメント")});
             // NewTable has set T1, so the name is replaced afterwards. It already carries its
             // hash, unlike the case before, where T1 comes without one.
             in.Name = "#T1";
             in.Temporary = true;
         }},
        {"temporary, global, named #T1",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in = NewTable({Col(0, "x", "int", "", false)});
             in.Name = "#T1";
             in.Temporary = true;
             // The name has the single hash of a local table while the flag asks for a global one;
             // the next case has both hashes already.
             in.Global = true;
         }},
        {"temporary, global, named ##T1",
         [](TCreateInput &in, TDDLContext &, TScriptOption &) {
             in = NewTable({Col(0, "x", "int", "", true)});
             in.Columns[0].Primary = true;
             in.Name = "##T1";
             in.Temporary = true;
             in.Global = true;
         }},
        {"versioned, both periods", [&](TCreateInput &in, TDDLContext &, TScriptOption &) { versioned(in); }},
        {"versioned, no history table, consistency off",
         [&](TCreateInput &in, TDDLContext &, TScriptOption &) {
             versioned(in);
             in.HistoryTable.clear();
             in.Consistency = false;
         }},
        {"versioned, one period column",
         [&](TCreateInput &in, TDDLContext &, TScriptOption &) {
             versioned(in);
             // ValidTo stays among the columns; only its role as the period's end is gone.
             in.EndColumn.clear();
         }},
    };
    for (const Case &c : cases) {
        TScriptOption options;
        // Both are off at the start, and the script case that wants them turns them on.
        options.Filegroup = false;
        options.MaskOutput = false;
        TDDLContext context;
        context.Dialect.DBVer = 13;
        // The case is handed this same options object, so what it changes after this line still
        // reaches the builder.
        context.Options = &options;
        context.LogonDatabase = "SalesDB";
        context.CurrentSchema = "dbo";
        TCreateInput in = ExistingT1();
        c.change(in, context, options);
        // The case name goes to the golden file with the text, so a case is renamed together with
        // its golden entry.
        EXPECT_TRUE(golden.Matches(c.name, TableCreateScript(in, context).join("\r\n"))) << c.name;
    }
}

// Only the key is left out of the constraints' scripts; a copy leaves out
// its references and checks too. Indexes and triggers are no constraints.
TEST(TableCreateScriptTest, ConstraintsToScript)
{
    // One entry of each type. The key is told from the unique constraint by the type text, since
    // both share the same kind.
    const QList<ConstEntry> entries{
        {ConstEntry::ckConstraint, "PK_T1", "PRIMARY KEY", "", "", "dbo"},
        {ConstEntry::ckConstraint, "UQ_T1", "UNIQUE KEY", "", "", "dbo"},
        {ConstEntry::ckConstraint, "FK1", "FOREIGN KEY", "", "", "dbo"},
        {ConstEntry::ckConstraint, "CK1", "CHECK", "", "", "dbo"},
        {ConstEntry::ckIndex, "IX1", "INDEX", "", "", "dbo"},
        {ConstEntry::ckTrigger, "TR1", "TRIGGER", "", "", "dbo"},
    };
    EXPECT_EQ(TableConstraintsToScript(entries, false), QStringList({"UQ_T1", "FK1", "CK1"}));
    // UQ_T1 survives in a copy, where FK1 and CK1 drop out.
    EXPECT_EQ(TableConstraintsToScript(entries, true), QStringList({"UQ_T1"}));
}

// The constraints repeat the table's database line: it stays once, as one
// item; a line for another database stays.
TEST(TableCreateScriptTest, RepeatedUseItems)
{
    // The line comes in two shapes: use and go in one item, and as two items. A repeat in the
    // second shape must take its own go along, so eleven items shrink to seven; a go left behind
    // would end an empty batch.
    QStringList items{"use [SalesDB]\r\ngo",
                      "CREATE TABLE [dbo].[T1]",
                      "go",
                      "use [SalesDB]",
                      "go",
                      "ALTER TABLE [dbo].[T1] ADD CONSTRAINT [UQ]",
                      "go",
                      "use [SalesDB]",
                      "go",
                      "x",
                      "go"};
    RemoveRepeatedUseItems(items);
    EXPECT_EQ(items, QStringList({"use [SalesDB]\r\ngo", "CREATE TABLE [dbo].[T1]", "go",
                                  "ALTER TABLE [dbo].[T1] ADD CONSTRAINT [UQ]", "go", "x", "go"}));
}

// What a rebuild renames: loaded columns whose name changed, to the name
// the server will know (typed brackets taken off); new and unchanged
// columns are no renames.
TEST(ColumnRenamesTest, FromTheGrid)
{
    const auto column = [](int loaded, const QString &name, const QString &saved) {
        TCreateColumn c;
        c.LoadedRow = loaded;
        c.Name = name;
        c.SavedName = saved;
        return c;
    };
    // In turn: an unchanged name, a rename typed in brackets, a plain rename, and a new column,
    // whose load position 0 keeps it out.
    const TColumnRenames renames = ColumnRenamesOf(
        {column(1, "ID", "ID"), column(2, "[No 1]", "Code"), column(3, "Title", "Name"), column(0, "[New]", "")});
    // Pairs run from old name to new. The outer parentheses are needed because the macro would
    // otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(renames, (TColumnRenames{{"Code", "No 1"}, {"Name", "Title"}}));
}

// The renames reach the bracketed names of a CHECK clause or a filter, as
// the catalogue writes them; never a literal or a comment. Names compare
// without regard to case.
TEST(ColumnRenamesTest, BracketedNamesInExpressions)
{
    // The names are held raw. In an expression a]b appears as [a]]b], so it has to be unescaped
    // before comparing, while the quote in x'y needs no doubling inside brackets.
    const TColumnRenames renames{{"Price", "Cost"}, {"a]b", "x'y"}};
    // The whole name has to match, so [PriceX] is left alone, and a bracket that never closes
    // leaves the text as it was.
    const QList<QPair<QString, QString>> cases{
        {"([Price]>=(0))", "([Cost]>=(0))"},
        {"([price]>(0))", "([Cost]>(0))"},
        {"([a]]b]<>N'[Price]')", "([x'y]<>N'[Price]')"},
        {"([Other]>(0)) -- [Price]", "([Other]>(0)) -- [Price]"},
        {"/* [Price] */ [Price]", "/* [Price] */ [Cost]"},
        {"([PriceX]>(0))", "([PriceX]>(0))"},
        {"([Price", "([Price"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RenameBracketedColumns(c.first, renames), c.second) << c.first.toStdString();
}
