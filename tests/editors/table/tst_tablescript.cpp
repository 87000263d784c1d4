#include "editors/table/tablescript.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The loaded grid of a table: ID int (key), Name nvarchar, Price decimal.
TRecreateInput Loaded()
{
    TRecreateInput in;
    in.Rows = {{1, true, "int", "", ""}, {2, false, "nvarchar", "", ""}, {3, false, "decimal", "((0))", "((0))"}};
    in.SavedRowCount = 5; // header, three columns, the empty row
    in.Primary = {"ID"};
    return in;
}

} // namespace

TEST(NeedRecreateTest, Cases)
{
    struct Case
    {
        const char *name;
        std::function<void(TRecreateInput &)> change;
        bool expected;
    };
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
             in.Rows[1].Type = "nchar";
         },
         false},
        {"one column appended without default",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             in.Rows << appended;
         },
         false},
        {"two columns appended",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             in.Rows << appended << appended;
         },
         true},
        {"one column appended with a default",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             in.Rows << TRecreateRow{0, false, "int", "((1))", ""};
         },
         true},
        {"column inserted before the last",
         [&](TRecreateInput &in) {
             in.GridChanged = true;
             in.Rows.insert(2, appended);
         },
         true},
        {"column moved",
         [](TRecreateInput &in) {
             in.GridChanged = true;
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
             in.Rows[0].Default = in.Rows[0].SavedDefault = "IDENTITY(1, 1)";
         },
         true},
        {"identity removed from a decimal column",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             in.Rows[2].SavedDefault = "identity(1, 1)";
         },
         true},
        {"identity text on a character column",
         [](TRecreateInput &in) {
             in.GridChanged = true;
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
             in.Rows[0].Primary = false;
         },
         true},
        {"Azure, no key at load",
         [](TRecreateInput &in) {
             in.GridChanged = true;
             in.IsAzure = true;
             in.Primary = {" "};
         },
         true},
        {"Azure, grid unchanged",
         [](TRecreateInput &in) {
             in.IsAzure = true;
             in.Primary.clear();
         },
         false},
    };
    for (const Case &c : cases) {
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
        options.Owner = 3;
        TDDLContext context;
        context.Dialect.IsAzure = c.azure;
        context.ScriptMode = c.script;
        context.Options = &options;
        context.LogonDatabase = "SalesDB";
        QStringList expected{"IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[T.1]'))",
                             "DROP TABLE [dbo].[T.1]", "go"};
        if (c.use)
            expected.prepend(QStringLiteral("use [%1]\r\ngo").arg(QLatin1String(c.db)));
        EXPECT_EQ(TableDropScript(c.db, "dbo", "T.1", context), expected) << c.name;
    }
}
