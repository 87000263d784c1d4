/*
 * Checks the scripts that change an existing table in place: column, default, key and comment
 * differences, and system versioning switched on, off or altered. The inputs hold current values
 * beside Saved ones from loading; a test changes the current side and the builder writes
 * statements for the differences. Look-ups run through a logged-on window against scripted
 * catalogue rules, and the script log shows what was sent. Whole scripts are compared with golden
 * files, while statement order, look-ups, questions and refusals have tests of their own.
 */
#include "connection/testhelpers.h"

#include "connection/fobject.h"
#include "core/zksub_dialogs.h"
#include "editors/table/tablealter.h"

#include "editors/golden.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// An entry is looked up under the profile and the case name together, such as "V13: default
// added", so renaming either one in the code loses its golden text.
const char *const kAlterFile = ZK_SOURCE_DIR "/tests/editors/table/data/table_alter.txt";
const char *const kTemporalFile = ZK_SOURCE_DIR "/tests/editors/table/data/table_temporal.txt";

// The catalogue answers of the in-place scripts: default constraints,
// another clustered index, the versioning state, the period defaults.
const char *const kRules = R"(
rule regex: and b\.name = @P3$
  params: @P1 = N'dbo', @P2 = N'T1', @P3 = N'Price'$
  result: name nvarchar(128)
  row: N'DF_T1_Price'
rule regex: and b\.name = @P3$
  params: @P1 = N'sales', @P2 = N'T2', @P3 = N'Amount'$
  result: name nvarchar(128)
  row: N'DF_T2_Amount'
rule regex: and b\.name = @P3$
  result: name nvarchar(128)
rule regex: (type = 1|indid = 1)$
  params: @P2 = N'T2'$
  result: name nvarchar(128)
  row: N'CIX_T2'
rule regex: (type = 1|indid = 1)$
  result: name nvarchar(128)
rule regex: ^select temporal_type from sys\.tables
  params: @P2 = N'TT'$
  result: temporal_type tinyint
  row: 2
rule regex: ^select temporal_type from sys\.tables
  result: temporal_type tinyint
  row: 0
rule regex: or b\.name = @P4\)$
  params: @P2 = N'TT',
  result: name nvarchar(128)
  row: N'DF_TT_ValidFrom'
  row: N'DF_TT_ValidTo'
rule regex: or b\.name = @P4\)$
  params: @P2 = N'T1', @P3 = N'VF',
  result: name nvarchar(128)
  row: N'DF_T1_VF'
rule regex: or b\.name = @P4\)$
  result: name nvarchar(128)
)";

// A server to write for: version and azure go into the dialect, and name begins the golden entry's
// name.
struct Profile
{
    const char *name;
    int version;
    bool azure;
};

// The logon database and current schema are those of dbo.T1; sales.T2 differs from them in its
// schema.
TDDLContext Context(const Profile &p)
{
    TDDLContext context;
    context.Dialect.DBVer = p.version;
    context.Dialect.IsAzure = p.azure;
    context.LogonDatabase = "SalesDB";
    context.CurrentSchema = "dbo";
    return context;
}

// A loaded column: its cells and their snapshot alike.
TCreateColumn Loaded(int row, const QString &name, const QString &type, const QString &length, bool notNull,
                     const QString &def = {}, const QString &collation = {}, const QString &mask = {},
                     const QString &comment = {})
{
    // Each assignment fills a cell and its snapshot, so the builder sees no difference until a
    // test changes the cell. Primary is not set here: a loaded key column needs both of its flags
    // set afterwards.
    TCreateColumn c;
    c.LoadedRow = row;
    c.Name = c.SavedName = name;
    c.Type = c.SavedType = type;
    c.Length = c.SavedLength = length;
    c.NotNull = c.SavedNotNull = notNull;
    c.Default = c.SavedDefault = def;
    c.Collation = c.SavedCollation = collation;
    c.Mask = c.SavedMask = mask;
    c.Comment = c.SavedComment = comment;
    return c;
}

// Unlike Loaded, this leaves LoadedRow and the Saved fields at their defaults, which is how a new
// column differs from a loaded one.
TCreateColumn Added(const QString &name, const QString &type, const QString &length, bool notNull)
{
    TCreateColumn c;
    c.Name = name;
    c.Type = type;
    c.Length = length;
    c.NotNull = notNull;
    return c;
}

// dbo.T1 in SalesDB: key ID, a collated code, a masked name, a price with
// a named default, comments on the table and two columns.
TAlterInput T1()
{
    TAlterInput in;
    in.Database = "SalesDB";
    in.Schema = "dbo";
    in.Name = "T1";
    in.Comment = in.SavedComment = "テスト表";
    in.Columns = {Loaded(1, "ID", "int", "", true),
                  Loaded(2, "Code", "nchar", "10", true, "", "Japanese_CI_AS", "", "コード"),
                  Loaded(3, "Name", "nvarchar", "50", false, "", "Japanese_CI_AS", "default()", "名前"),
                  Loaded(4, "Price", "decimal", "10,2", true, "((0))")};
    in.Columns[0].Primary = in.Columns[0].SavedPrimary = true;
    // Pairs the column with the name of its default constraint. The rules answer the same
    // DF_T1_Price, so the loaded name and a looked-up one agree.
    in.DefaultColumns = {{"Price", "DF_T1_Price"}};
    in.KeyName = "PK_T1";
    in.Storage = {"ON [PRIMARY]"};
    return in;
}

// sales.T2: a heap with a clustered index of its own, no key, a default.
TAlterInput T2()
{
    TAlterInput in;
    in.Database = "SalesDB";
    in.Schema = "sales";
    in.Name = "T2";
    in.Columns = {Loaded(1, "No", "int", "", true), Loaded(2, "Amount", "money", "", false, "((1))")};
    in.DefaultColumns = {{"Amount", "DF_T2_Amount"}};
    in.Storage = {"ON [PRIMARY]"};
    return in;
}

class TableAlterTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // For each query pattern in kRules the entries with parameters stand before the bare one.
        // The bare one answers no row or, for temporal_type, 0, which is what a table without an
        // entry of its own gets.
        rules(kRules);
        form = logon();
        ASSERT_TRUE(form);
        // Drops what the logon logged, so the log starts with what the test's builder sends.
        script->ClearLog();
    }
    // Look-ups go through the logged-on form and are tied to SalesDB, whatever database the input
    // names.
    TCatalogLookup lookup() { return ConnectionLookup(form, "SalesDB"); }
    // What the builders sent besides their look-ups' database switches.
    QStringList queries() const
    {
        QStringList sent = sentByTheWindow();
        sent.removeIf([](const QString &s) { return s.trimmed() == QLatin1String("use [SalesDB]"); });
        return sent;
    }

    TfrmObject *form = nullptr;
};

const Profile kV9{"V9", 9, false};
const Profile kV13{"V13", 13, false};
const Profile kAZ{"AZ", 12, true};

} // namespace

// Whole difference scripts, against data/table_alter.txt.
TEST_F(TableAlterTest, Golden)
{
    TGoldenFile golden(QString::fromUtf8(kAlterFile));
    // change edits a fresh dbo.T1 and may replace it altogether, as the sales.T2 cases do.
    struct Case
    {
        const char *name;
        QList<Profile> profiles;
        std::function<void(TAlterInput &)> change;
    };
    // A case on this list needs three golden texts, one for each profile; the others are checked
    // for V13 alone.
    const QList<Profile> all{kV9, kV13, kAZ};
    const QList<Profile> v13{kV13};
    const QList<Case> cases{
        {"rename and type change", v13,
         [](TAlterInput &in) {
             // Columns[1] is Code. Its SavedName and LoadedRow still point to the loaded column,
             // which tells a rename from a dropped and an added column.
             in.Columns[1].Name = "CodeNo";
             in.Columns[1].Type = "nvarchar";
             in.Columns[1].Length = "20";
         }},
        {"mask changed", all, [](TAlterInput &in) { in.Columns[2].Mask = "email()"; }},
        {"mask cleared, NULL changed on another column", all,
         [](TAlterInput &in) {
             in.Columns[2].Mask.clear();
             in.Columns[3].NotNull = false;
         }},
        {"column added, 31-character bracketed name", all,
         [](TAlterInput &in) {
             // 29 letters and two brackets make the 31 characters of the case name. The second new
             // column has a blank in its name and is NOT NULL without a default.
             in.Columns << Added(QString(29, 'c'), "nvarchar", "10", false);
             in.Columns.last().Collation = "Japanese_CI_AS";
             in.Columns << Added(QStringLiteral("Blank name"), "int", "", true);
         }},
        {"default added", v13, [](TAlterInput &in) { in.Columns[2].Default = "('x')"; }},
        {"default changed", v13, [](TAlterInput &in) { in.Columns[3].Default = "((1))"; }},
        {"default removed", v13, [](TAlterInput &in) { in.Columns[3].Default.clear(); }},
        {"default changed on a renamed column", v13,
         [](TAlterInput &in) {
             // Name and default change together. The rules know the constraint under Price, the
             // loaded name; a look-up under Unit Price would get no row.
             in.Columns[3].Name = "Unit Price";
             in.Columns[3].Default = "((2))";
         }},
        {"default changed without a loaded name", v13,
         [](TAlterInput &in) {
             // With the loaded name gone, the catalogue look-up is what can still supply
             // DF_T1_Price.
             in.DefaultColumns.clear();
             in.Columns[3].Default = "((1))";
         }},
        {"key changed", all, [](TAlterInput &in) { in.Columns[1].Primary = true; }},
        {"every key box unchecked", v13, [](TAlterInput &in) { in.Columns[0].Primary = false; }},
        {"key ticked beside a loaded key of two: the key's order kept, the new column last", v13,
         [](TAlterInput &in) {
             // The loaded key runs Code, ID while the grid lists ID first, so the two orders can
             // be told apart. Code gets both flags as part of the loaded key; Name is ticked only
             // now and joins at the end.
             in.LoadedKey = {"Code", "ID"};
             in.Columns[1].Primary = in.Columns[1].SavedPrimary = true;
             in.Columns[2].Primary = true;
         }},

        {"comments added, updated and dropped", all,
         [](TAlterInput &in) {
             // Covers three outcomes at once: ID had no comment, Code gets another text and Name
             // loses its own. The table's comment changes as well.
             in.Comment = "新しい表";
             in.Columns[0].Comment = "識別子";
             in.Columns[1].Comment = "新コード";
             in.Columns[2].Comment.clear();
         }},
        {"table comment added", v13,
         [](TAlterInput &in) {
             in.SavedComment.clear();
             in.Comment = "表";
         }},
        {"table comment cleared to blanks, column comment cleared to blanks", v13,
         [](TAlterInput &in) {
             // Blanks, not empty strings. The next case uses U+3000, a blank outside ASCII.
             in.Comment = " \t";
             in.Columns[1].Comment = "  ";
         }},
        {"table comment of an ideographic blank", v13, [](TAlterInput &in) { in.Comment = QStringLiteral("\u3000"); }},
        {"sales.T2: default changed", v13, [](TAlterInput &in) { in = T2(), in.Columns[1].Default = "((5))"; }},
        {"sales.T2: key added next to a clustered index", all,
         [](TAlterInput &in) {
             in = T2();
             // T2 has no key, and the rules report CIX_T2 as its clustered index, so the new key
             // meets a table that already has one.
             in.Columns[0].Primary = true;
         }},
    };
    for (const Case &c : cases) {
        for (const Profile &p : c.profiles) {
            // Built anew for each profile, since change edits it in place.
            TAlterInput in = T1();
            c.change(in);
            QStringList source;
            TableAlterScript(source, in, Context(p), lookup());
            const QString name = QLatin1String(p.name) + QStringLiteral(": ") + QLatin1String(c.name);
            EXPECT_TRUE(golden.Matches(name, source.join("\r\n"))) << name.toStdString();
            script->ClearLog();
        }
    }
}

// The key's drop goes where the builder began, after what the list held;
// an unchanged grid writes nothing.
TEST_F(TableAlterTest, KeyDropAfterTheListOnEntry)
{
    // T1 as loaded has no differences, so the first call must leave the caller's two lines alone.
    // The second call appends to the same list.
    TAlterInput in = T1();
    QStringList source{"x", "go"};
    TableAlterScript(source, in, Context(kV13), lookup());
    EXPECT_EQ(source, QStringList({"x", "go"}));

    // Key and type change together. The expected order is the key's drop at index 2, then the
    // altered column, then the key added again over ID and Code in the last four lines.
    in.Columns[1].Primary = true;
    in.Columns[2].Type = "nchar";
    TableAlterScript(source, in, Context(kV13), lookup());
    // Fatal, as at(4) below needs a fifth entry.
    ASSERT_GE(source.size(), 5);
    EXPECT_EQ(source.mid(0, 4), QStringList({"x", "go", "ALTER TABLE [dbo].[T1] DROP CONSTRAINT [PK_T1]", "go"}));
    EXPECT_TRUE(source.at(4).contains("ALTER COLUMN  [Name]"));
    EXPECT_EQ(source.mid(source.size() - 4), QStringList({"ALTER TABLE [dbo].[T1] ADD CONSTRAINT [PK_T1]",
                                                          "PRIMARY KEY ([ID], [Code])", "ON [PRIMARY]", "go"}));
}

// Every look-up runs in the table's database, on the schema-qualified
// table; the key probe excludes the key's own index.
TEST_F(TableAlterTest, LookupsInTheTablesDatabase)
{
    // Two edits cause two look-ups: the default on Amount asks for its constraint, and the new key
    // on No asks for another clustered index.
    TAlterInput in = T2();
    in.Columns[1].Default = "((5))";
    in.Columns[0].Primary = true;
    QStringList source;
    TableAlterScript(source, in, Context(kV13), lookup());
    const QStringList sent = sentByTheWindow();
    // Each look-up sends its own use line before the query, so the four entries come in pairs.
    ASSERT_EQ(sent.size(), 4) << sent.join("\n").toStdString();
    EXPECT_EQ(sent.at(0).trimmed(), QStringLiteral("use [SalesDB]"));
    EXPECT_TRUE(sent.at(1).contains("object_id(quotename(@P1) + '.' + quotename(@P2)) and b.name = @P3"));
    EXPECT_EQ(sent.at(2).trimmed(), QStringLiteral("use [SalesDB]"));
    // The input carries no KeyName, so PK_T2 is formed from the table's name.
    EXPECT_TRUE(sent.at(3).contains("name <> N'PK_T2' and type = 1"));
    // Parameters are taken from the Rpc entries of the log, one for each of the two queries and in
    // the order sent, so index 0 belongs to the default's look-up.
    const QStringList params = [&] {
        QStringList p;
        for (const TScriptEntry &e : script->Log())
            if (e.kind == TScriptEntry::Rpc)
                p << e.params;
        return p;
    }();
    ASSERT_EQ(params.size(), 2);
    EXPECT_TRUE(params.at(0).contains("N'sales'") && params.at(0).contains("N'Amount'"));
}

namespace {

// dbo.T1 for versioning: datetime2 columns VF and VT, commented.
TTemporalInput PlainT1()
{
    // Versioned stays off and no period columns are named. A test that switches versioning on has
    // to set StartColumn and EndColumn too.
    TTemporalInput in;
    in.Database = "SalesDB";
    in.Schema = "dbo";
    in.Name = "T1";
    in.Columns = {Loaded(1, "ID", "int", "", true), Loaded(2, "VF", "datetime2", "7", true, "(sysutcdatetime())"),
                  Loaded(3, "VT", "datetime2", "7", true, "", "", "", "終了")};
    return in;
}

// dbo.TT: versioned with history dbo.TT_History, ValidFrom hidden.
TTemporalInput VersionedTT()
{
    TTemporalInput in;
    in.Database = "SalesDB";
    in.Schema = "dbo";
    in.Name = "TT";
    // Loose is a nullable datetime2 column outside the period; the refusal test picks it as a
    // changed period column.
    in.Columns = {Loaded(1, "ID", "int", "", true), Loaded(2, "ValidFrom", "datetime2", "7", true),
                  Loaded(3, "ValidTo", "datetime2", "7", true), Loaded(4, "Loose", "datetime2", "7", false)};
    in.Versioned = in.SavedVersioned = true;
    in.HistorySchema = in.SavedHistorySchema = "dbo";
    in.HistoryTable = in.SavedHistoryTable = "TT_History";
    in.StartColumn = in.SavedStartColumn = "ValidFrom";
    in.EndColumn = in.SavedEndColumn = "ValidTo";
    in.StartHidden = in.SavedStartHidden = true;
    return in;
}

} // namespace

// Whole versioning scripts with the answers given, against
// data/table_temporal.txt; the questions asked are checked too.
TEST_F(TableAlterTest, TemporalGolden)
{
    TGoldenFile golden(QString::fromUtf8(kTemporalFile));
    struct Case
    {
        const char *name;
        std::function<void(TTemporalInput &)> change;
        QList<int> answers; // one per question expected
    };
    // Switches versioning on for PlainT1 with VF to VT as the period. It assigns the whole input,
    // so a case that builds on it must call it first and set its own fields afterwards.
    const auto example = [](TTemporalInput &in) {
        in = PlainT1();
        in.Versioned = true;
        in.StartColumn = "VF";
        in.EndColumn = "VT";
    };
    // The answers steer the script: on switching off, Yes drops the period while No and Esc both
    // keep it. A changed history table alone asks nothing, hence its empty list.
    const QList<Case> cases{
        {"example", example, {IDYES}},
        {"example, history table with consistency off",
         [&](TTemporalInput &in) {
             example(in);
             in.HistorySchema = "hist";
             in.HistoryTable = "T1 History";
             in.Consistency = false;
         },
         {IDYES}},
        {"consistency off with empty history fields",
         [&](TTemporalInput &in) {
             // The history schema is filled in but the table name stays empty, together with
             // Consistency off.
             example(in);
             in.HistorySchema = "hist";
             in.Consistency = false;
         },
         {IDYES}},
        {"history table change only", [](TTemporalInput &in) { in.HistoryTable = "TT_Old"; }, {}},
        {"HIDDEN toggled", [](TTemporalInput &in) { in.EndHidden = true; }, {IDYES}},
        {"switched off, period dropped", [](TTemporalInput &in) { in.Versioned = false; }, {IDYES}},
        {"switched off, period kept", [](TTemporalInput &in) { in.Versioned = false; }, {IDNO}},
        {"switched off, Esc keeps the period", [](TTemporalInput &in) { in.Versioned = false; }, {IDCANCEL}},
    };
    // Azure runs here with version 13, not the 12 of kAZ, so its golden names begin with AZ13.
    for (const Profile &p : {Profile{"V13", 13, false}, Profile{"AZ13", 13, true}}) {
        for (const Case &c : cases) {
            const QString name = QLatin1String(p.name) + QStringLiteral(": ") + QLatin1String(c.name);
            TTemporalInput in = VersionedTT();
            c.change(in);
            QList<int> flags;
            // A copy, since takeFirst uses the answers up. Once they run out the callback says
            // Yes, so a surplus question shows in the count check below and takeFirst is not
            // called on an empty list.
            QList<int> answers = c.answers;
            QStringList source;
            TableTemporalScript(source, in, Context(p), lookup(), [&](const QString &, int f) {
                flags << f;
                return answers.isEmpty() ? IDYES : answers.takeFirst();
            });
            EXPECT_EQ(flags.size(), c.answers.size()) << name.toStdString();
            // MB_DEFBUTTON2 makes No the preselected button, so pressing Enter does not confirm
            // the change.
            for (int f : flags)
                EXPECT_EQ(f, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) << name.toStdString();
            EXPECT_TRUE(golden.Matches(name, source.join("\r\n"))) << name.toStdString();
            script->ClearLog();
        }
    }
}

// Nothing changed writes nothing and asks nothing; No at the first
// question and changed period columns of a versioned table end the build
// before anything runs.
TEST_F(TableAlterTest, TemporalRefusals)
{
    // The count runs through the whole test: 0 after the unchanged inputs, 1 after the first
    // refused question, and still 1 at the end.
    int asked = 0;
    const auto no = [&](const QString &, int) {
        ++asked;
        return IDNO;
    };
    QStringList source;
    TableTemporalScript(source, VersionedTT(), Context(kV13), lookup(), no);
    TTemporalInput off = PlainT1();
    // A history table typed while versioning is off differs from the saved field but must not
    // count as a change to the table.
    off.HistoryTable = "typed while off";
    TableTemporalScript(source, off, Context(kV13), lookup(), no);
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(sentByTheWindow().isEmpty());

    TTemporalInput in = PlainT1();
    in.Versioned = true;
    in.StartColumn = "VF";
    in.EndColumn = "VT";
    // No to switching versioning on ends the build with an exception, whereas No on switching it
    // off keeps the period and still gives a script.
    EXPECT_THROW(TableTemporalScript(source, in, Context(kV13), lookup(), no), EAbort);
    EXPECT_EQ(asked, 1);

    // One pass changes the start column and the other the end column; e.Start tells which of the
    // two was refused.
    for (bool start : {true, false}) {
        TTemporalInput tt = VersionedTT();
        (start ? tt.StartColumn : tt.EndColumn) = "Loose";
        try {
            TableTemporalScript(source, tt, Context(kV13), lookup(), no);
            ADD_FAILURE() << "not refused";
        } catch (const ETemporalPeriodRefused &e) {
            EXPECT_EQ(e.Start, start);
        }
    }
    // Still 1: both refusals came before any question was asked.
    EXPECT_EQ(asked, 1);
    // Only the database lines and the state queries went to the server.
    for (const QString &s : queries())
        EXPECT_TRUE(s.startsWith("select temporal_type")) << s.toStdString();
    // All five calls share this list, so a size of 1 also shows that the other calls left nothing
    // in it.
    EXPECT_EQ(source.size(), 1); // the database line of the abandoned build
}
