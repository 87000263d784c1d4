/*
 * Turns table rows into INSERT scripts and checks each stage: a cell becomes a SQL literal,
 * literals are laid out as a statement behind a prepared head, and the options decide which file
 * receives it. The writer that reads straight from a result set is held to the same text as the
 * function that takes ready literals. Queries for computed columns and for key indexes are
 * compared as whole strings, so even a changed space shows. Two tests depend on state outside
 * their arguments: the date format settings, which are put back afterwards, and the script run
 * that is active while file names are chosen.
 */
#include "editors/table/tabledata.h"

#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "platform/db/dbtext.h"
#include "platform/db/dbtypes.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Widening the day count to qint64 before the multiplication keeps it out of 32-bit range trouble.
// The fraction is in ticks, ten million to the second: 9970000 is .997 and 1 is .0000001.
qint64 ticksOf(int y, int mo, int d, int h, int mi, int s, qint64 fraction)
{
    return qint64(dbtext::DaysFromCivil(y, mo, d)) * dbtext::TicksPerDay
           + ((h * 60 + mi) * 60 + s) * dbtext::TicksPerSecond + fraction;
}

// One column definition with one value for it. The initialisers are positional, so the order of
// the fields matters to the table of cases.
struct ValueCase
{
    const char *name;
    TDBColumnDef column;
    // Appends the value to column 0 only; the loop ends the row, so a case must not do it itself.
    std::function<void(TDBResultSet &)> fill;
    QString expected;
};

} // namespace

// One cell of each kind as its INSERT writes it; the layer's own text form
// (which follows the date settings) must not leak into dates.
TEST(TableInsertValueTest, EveryKindOfValue)
{
    // Day-first dates and a 12-hour clock differ visibly from the expected ISO form: if they
    // leaked in, 0987-01-31 would read 31/01/0987.
    SetDBFormatSettings({QStringLiteral("dd/MM/yyyy"), QStringLiteral("hh:mm AP")});
    // The guid case captures these bytes by reference, which works because its function is called
    // within this test. toRfc4122 and fromRfc4122 use the same byte order, so the value survives
    // the round trip.
    const QByteArray guid = QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")).toRfc4122();
    // The column's scale sets the digits: 125000 at scale 4 is 12.5000, and 1200000 ticks in
    // datetime2(2) end in .12. Text stops at an embedded NUL, so five units give N'ab'. Offsets
    // are minutes, 540 for +09:00 and -210 for -03:30, and the clock time is written unshifted. A
    // sql_variant is written as NULL even though its cell holds text, while empty text and empty
    // binary stay '' and 0x.
    const ValueCase cases[] = {
        {"int", DescribeColumn("c", "int"), [](TDBResultSet &r) { r.AppendInt(0, -42); }, "-42"},
        {"decimal", DescribeColumn("c", "decimal", 0, 10, 4), [](TDBResultSet &r) { r.AppendScaled(0, 125000); },
         "12.5000"},
        {"float", DescribeColumn("c", "float"), [](TDBResultSet &r) { r.AppendDouble(0, 0.1); }, "0.1"},
        {"nvarchar", DescribeColumn("c", "nvarchar", 20), [](TDBResultSet &r) { r.AppendText(0, "テスト"); },
         "N'テスト'"},
        {"quote", DescribeColumn("c", "varchar", 20), [](TDBResultSet &r) { r.AppendText(0, "O'Brien"); },
         "'O''Brien'"},
        {"empty", DescribeColumn("c", "varchar", 20), [](TDBResultSet &r) { r.AppendText(0, ""); }, "''"},
        {"nul inside", DescribeColumn("c", "nvarchar", 20),
         [](TDBResultSet &r) { r.AppendText(0, QString::fromUtf16(u"ab\0cd", 5)); }, "N'ab'"},
        {"bit true", DescribeColumn("c", "bit"), [](TDBResultSet &r) { r.AppendBool(0, true); }, "1"},
        {"bit false", DescribeColumn("c", "bit"), [](TDBResultSet &r) { r.AppendBool(0, false); }, "0"},
        {"bit null", DescribeColumn("c", "bit"), [](TDBResultSet &r) { r.AppendNull(0); }, "NULL"},
        {"binary", DescribeColumn("c", "varbinary", 10), [](TDBResultSet &r) { r.AppendBytes(0, "\x0a\xb0\x00", 3); },
         "0x0AB000"},
        {"binary empty", DescribeColumn("c", "varbinary", 10), [](TDBResultSet &r) { r.AppendBytes(0, "", 0); }, "0x"},
        {"hierarchyid", DescribeColumn("c", "hierarchyid"), [](TDBResultSet &r) { r.AppendBytes(0, "\x58", 1); },
         "0x58"},
        {"guid", DescribeColumn("c", "uniqueidentifier"),
         [&](TDBResultSet &r) { r.AppendValue(0, QUuid::fromRfc4122(guid)); },
         "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
        {"xml", DescribeColumn("c", "xml"), [](TDBResultSet &r) { r.AppendText(0, "<a x='1'>日本</a>"); },
         "N'<a x=''1''>日本</a>'"},
        {"date", DescribeColumn("c", "date"),
         [](TDBResultSet &r) { r.AppendDays(0, dbtext::DaysFromCivil(987, 1, 31)); }, "'0987-01-31'"},
        {"time", DescribeColumn("c", "time", 0, 0, 7),
         [](TDBResultSet &r) { r.AppendTicks(0, ticksOf(1, 1, 1, 23, 4, 5, 1234567) % dbtext::TicksPerDay); },
         "'23:04:05.1234567'"},
        {"time(0)", DescribeColumn("c", "time", 0, 0, 0),
         [](TDBResultSet &r) { r.AppendTicks(0, 5 * dbtext::TicksPerSecond); }, "'00:00:05'"},
        {"datetime", DescribeColumn("c", "datetime"),
         [](TDBResultSet &r) { r.AppendTicks(0, ticksOf(2024, 2, 29, 13, 5, 9, 9970000)); },
         "'2024-02-29T13:05:09.997'"},
        {"smalldatetime", DescribeColumn("c", "smalldatetime"),
         [](TDBResultSet &r) { r.AppendTicks(0, ticksOf(2024, 2, 29, 13, 5, 0, 0)); }, "'2024-02-29T13:05:00'"},
        {"datetime2", DescribeColumn("c", "datetime2", 0, 0, 7),
         [](TDBResultSet &r) { r.AppendTicks(0, ticksOf(2024, 12, 31, 23, 59, 59, 9999999)); },
         "'2024-12-31T23:59:59.9999999'"},
        {"datetime2(2)", DescribeColumn("c", "datetime2", 0, 0, 2),
         [](TDBResultSet &r) { r.AppendTicks(0, ticksOf(2024, 1, 2, 3, 4, 5, 1200000)); }, "'2024-01-02T03:04:05.12'"},
        {"datetimeoffset", DescribeColumn("c", "datetimeoffset", 0, 0, 7),
         [](TDBResultSet &r) { r.AppendDateTimeOffset(0, ticksOf(2024, 1, 2, 3, 4, 5, 1), 9 * 60); },
         "'2024-01-02T03:04:05.0000001+09:00'"},
        {"datetimeoffset west", DescribeColumn("c", "datetimeoffset", 0, 0, 0),
         [](TDBResultSet &r) { r.AppendDateTimeOffset(0, ticksOf(2024, 1, 2, 3, 4, 5, 0), -(3 * 60 + 30)); },
         "'2024-01-02T03:04:05-03:30'"},
        {"sql_variant", DescribeColumn("c", "sql_variant"), [](TDBResultSet &r) { r.AppendText(0, "12"); }, "NULL"},
        {"text null", DescribeColumn("c", "nvarchar", 20), [](TDBResultSet &r) { r.AppendNull(0); }, "NULL"},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDBResultSet result({c.column});
        c.fill(result);
        // The row is closed before its id is asked for; a result set holds just this one record
        // per case.
        result.EndRow();
        EXPECT_EQ(TableInsertValue(result, 0, result.RecordId(0)), c.expected);
    }
    // The settings outlive the test, so they are reset for whatever runs next in the process. The
    // loop uses EXPECT, which does not return early, so a failed case still gets here.
    SetDBFormatSettings({});
    // In SQL Server timestamp and rowversion are two names for one type whose values the server
    // generates, so an INSERT cannot supply them. An ordinary varbinary(8) has the same width but
    // remains insertable.
    EXPECT_FALSE(IsInsertableType(DescribeColumn("c", "timestamp")));
    EXPECT_FALSE(IsInsertableType(DescribeColumn("c", "rowversion")));
    EXPECT_TRUE(IsInsertableType(DescribeColumn("c", "varbinary", 8)));
}

// Whole statements: without a column list (the plain table), with one, and
// the breaks past 70 characters after a name or a value with its comma;
// only the value list breaks after its last item.
TEST(TableInsertStatementTest, LayoutAndWrapping)
{
    // An empty name list leaves out the parenthesised list altogether, so the values must then
    // follow the table's own column order.
    EXPECT_EQ(TableInsertStatement(TableInsertHead("[dbo].[T1]", {}), {"1", "N'テスト'", "NULL", "1"}),
              "INSERT INTO [dbo].[T1]\r\n VALUES(1,N'テスト',NULL,1)\r\ngo\r\n");

    QStringList names, values;
    // Two-digit numbers make the items equally long, which keeps the expected line breaks easy to
    // count.
    for (int i = 1; i <= 12; ++i) {
        names << QStringLiteral("[Column%1]").arg(i, 2, 10, QLatin1Char('0'));
        values << QStringLiteral("'value %1'").arg(i, 2, 10, QLatin1Char('0'));
    }
    // A name with its comma takes 11 characters and the line opens with 2, so six names reach 68
    // and the seventh 79, past 70: the break follows it. The values open with 8 characters, so
    // five reach 63 and the sixth 74. Counting starts again on the new line.
    EXPECT_EQ(TableInsertStatement(TableInsertHead("[s].[Wide]", names), values),
              "INSERT INTO [s].[Wide]\r\n"
              " ([Column01],[Column02],[Column03],[Column04],[Column05],[Column06],[Column07],\r\n"
              "[Column08],[Column09],[Column10],[Column11],[Column12])\r\n"
              " VALUES('value 01','value 02','value 03','value 04','value 05','value 06',\r\n"
              "'value 07','value 08','value 09','value 10','value 11','value 12')\r\n"
              "go\r\n");
    // A last value that ends a long line puts ")" on a line of its own; a
    // last name does not.
    const QString longName = "[" + QString(70, QLatin1Char('y')) + "]";
    const QString longValue = QStringLiteral("N'%1'").arg(QString(70, QLatin1Char('x')));
    EXPECT_EQ(TableInsertStatement(TableInsertHead("[t]", {longName}), {longValue}),
              "INSERT INTO [t]\r\n (" + longName + ")\r\n VALUES(" + longValue + "\r\n)\r\ngo\r\n");
    // SQL Server allows IDENTITY_INSERT to be on for one table per session, so the OFF statement
    // has to come before another table's ON.
    EXPECT_EQ(IdentityInsertStatement("[dbo].[T1]", true), "SET IDENTITY_INSERT [dbo].[T1] ON\r\ngo\r\n");
    EXPECT_EQ(IdentityInsertStatement("[dbo].[T1]", false), "SET IDENTITY_INSERT [dbo].[T1] OFF\r\ngo\r\n");

    // The writer's statements straight from a result, the buffer used again
    // for each record.
    TDBResultSet result({DescribeColumn("a", "bigint"), DescribeColumn("b", "nvarchar", 80)});
    // The smallest 64-bit integer has no positive counterpart, so a conversion that negated the
    // number before writing its digits would overflow here.
    result.AppendInt(0, std::numeric_limits<qint64>::min());
    result.AppendText(1, QString(70, QLatin1Char('z')));
    result.EndRow();
    result.AppendInt(0, 0);
    result.AppendText(1, "it's");
    result.EndRow();
    // The list gives the result columns in the order they are written: column 1 first, then column
    // 0. The head is finished text and is not reordered to fit, so the caller has to keep names
    // and indexes in step.
    TTableInsertWriter writer(TableInsertHead("[t]", {"[a]", "[b]"}), {1, 0});
    // The first value is long enough to force a line break, so this also compares how the two ways
    // of building a statement wrap.
    EXPECT_EQ(writer.Statement(result, result.RecordId(0)),
              TableInsertStatement(TableInsertHead("[t]", {"[a]", "[b]"}),
                                   {"N'" + QString(70, QLatin1Char('z')) + "'", "-9223372036854775808"}));
    // The shorter second record would show any text left over from the first, and its line count
    // must start from the beginning again.
    EXPECT_EQ(writer.Statement(result, result.RecordId(1)),
              "INSERT INTO [t]\r\n ([a],[b])\r\n VALUES(N'it''s',0)\r\ngo\r\n");
    // With no column to write, the statement takes the DEFAULT VALUES form, since T-SQL does not
    // accept an empty VALUES list.
    TTableInsertWriter none(TableInsertHead("[t]", {}), {});
    EXPECT_EQ(none.Statement(result, result.RecordId(0)), "INSERT INTO [t]\r\n DEFAULT VALUES\r\ngo\r\n");
}

// The data file by InsertMode, OneScript, Dir and the tree order.
TEST(TableDataFileTest, PlacesByTheOptions)
{
    struct Case
    {
        int mode;
        bool oneScript;
        bool dir;
        bool databaseFirst;
        const char *file;
        // The folders are listed parent first and leave out the output folder itself, so they can
        // be created in this order.
        QStringList folders;
        // True where several tables write to one file, which must not be overwritten by the next
        // table; a file of its own starts afresh.
        bool append;
    };
    // An empty file name means no separate data file: mode 0, or OneScript in either other mode.
    // Mode 1 gives each table a file in a DATA folder, even with Dir off. Mode 2 collects rows in
    // _DATA.SQL, and there Dir does matter: on, the tree order picks the schema folder or TABLE;
    // off, the file lies directly in the output folder.
    const Case cases[] = {
        {0, false, true, true, "", {}, false},
        {1, true, true, true, "", {}, false},
        {2, true, false, false, "", {}, false},
        {1,
         false,
         false,
         true,
         "/out/Sales/dbo/DATA/T1.SQL",
         {"/out/Sales", "/out/Sales/dbo", "/out/Sales/dbo/DATA"},
         false},
        {1,
         false,
         true,
         false,
         "/out/DATA/Sales/dbo/T1.SQL",
         {"/out/DATA", "/out/DATA/Sales", "/out/DATA/Sales/dbo"},
         false},
        {2, false, true, true, "/out/Sales/dbo/_DATA.SQL", {"/out/Sales", "/out/Sales/dbo"}, true},
        {2, false, true, false, "/out/TABLE/_DATA.SQL", {"/out/TABLE"}, true},
        {2, false, false, true, "/out/_DATA.SQL", {}, true},
        {2, false, false, false, "/out/_DATA.SQL", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " one " << c.oneScript << " dir " << c.dir
                                        << " dbFirst " << c.databaseFirst);
        TScriptOption options;
        options.InsertMode = c.mode;
        options.OneScript = c.oneScript;
        options.Dir = c.dir;
        options.Path = QStringLiteral("/out"); // the "/" is added
        const TTableDataFile place = TableDataFile(options, c.databaseFirst, "Sales", "dbo", "T1");
        EXPECT_EQ(place.File, QString::fromUtf8(c.file));
        EXPECT_EQ(place.Folders, c.folders);
        EXPECT_EQ(place.Append, c.append);
    }
    // Names become file names: what a file name cannot hold is dropped, and
    // a name that would leave the folder is refused.
    TScriptOption options;
    options.InsertMode = 1;
    options.Path = QStringLiteral("/out/");
    // Outside a run, characters are simply dropped: S/a becomes Sa and d:b becomes db. In a/../b
    // the slashes go, so the dots remain as plain characters inside one name.
    EXPECT_EQ(TableDataFile(options, true, "S/a", "d:b", "a/../b").File, "/out/Sa/db/DATA/a..b.SQL");
    // A name that is just ".." has nothing to drop and would mean the parent folder, so it throws
    // instead.
    EXPECT_THROW(TableDataFile(options, true, "Sales", "..", "T1"), Exception);
    // Dropping the slash leaves no name at all, which is refused too.
    EXPECT_THROW(TableDataFile(options, true, "Sales", "dbo", "/"), Exception);
}

// In a script output run, two tables never share a data file: a name a file
// name holds as it is keeps its file, whichever table comes first.
TEST(TableDataFileTest, TablesOfARunNeverShareAFile)
{
    // Dropping the slash would turn a/b into ab, so a/b is written with %2F and the real ab keeps
    // its name although it comes second. AB and ab would be one file where the file system ignores
    // case, so the later one is spelled by its character codes, 61 and 62 in hex.
    const struct
    {
        QStringList tables, files;
    } cases[] = {
        {{"a/b", "ab"}, {"/out/Sales/dbo/DATA/a%2Fb.SQL", "/out/Sales/dbo/DATA/ab.SQL"}},
        {{"AB", "ab"}, {"/out/Sales/dbo/DATA/AB.SQL", "/out/Sales/dbo/DATA/%61%62.SQL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tables.join(' ').toStdString());
        TScriptOption options;
        options.Insert = true;
        options.InsertMode = 1;
        options.Path = QStringLiteral("/out");
        TScriptLayout layout(QStringLiteral("/out/"), options, 0);
        TScriptFiles written(TEncoding::GetUTF8());
        // TableDataFile takes no layout argument, so the run reaches it through this object. It
        // needs a name to stay alive until the last path is asked for; an unnamed temporary would
        // be gone at the end of this line.
        const TScriptLayout::Running running(layout, written);
        // The whole run is reserved before the first path is requested. Asked right after its own
        // reservation, a/b could not yet take account of ab.
        for (const QString &table : c.tables)
            layout.Reserve("Sales", "dbo", "TABLE", {table, false, {}, {}}, true);
        QStringList files;
        for (const QString &table : c.tables)
            files << TableDataFile(options, true, "Sales", "dbo", table).File;
        EXPECT_EQ(files, c.files);
    }
}

// The catalogue texts name the table by its quoted parts, so that a dotted
// name finds the table and not a schema of its first part.
TEST(TableDataQueriesTest, QuotedTableNames)
{
    // The queries put this prefix in front unchanged, so it brings its own line break.
    const QString use = QStringLiteral("use [SalesDB]\r\n");
    // Version 8 is asked through syscolumns and version 10 through sys.columns, which have
    // different names for the id and the computed flag.
    EXPECT_EQ(NonInsertableColumnsSQL(use, 8, false, "dbo", "a.b"),
              "use [SalesDB]\r\n select name from syscolumns where id = object_id(N'[dbo].[a.b]') and iscomputed = 1");
    EXPECT_EQ(NonInsertableColumnsSQL(use, 10, false, "dbo", "T1"),
              "use [SalesDB]\r\n select name from sys.columns where object_id = object_id(N'[dbo].[T1]') and "
              "(is_computed = 1)");
    // From version 13 on, generated_always_type also rules out the period columns of temporal
    // tables, which the server fills. Azure SQL Database reports version 12 but has that column,
    // hence the separate flag. The apostrophe in O'T is doubled because the bracketed name sits
    // inside a string literal.
    for (const auto &[version, azure] : {std::pair{13, false}, std::pair{12, true}})
        EXPECT_EQ(NonInsertableColumnsSQL(use, version, azure, "dbo", "O'T"),
                  "use [SalesDB]\r\n select name from sys.columns where object_id = object_id(N'[dbo].[O''T]') and "
                  "(is_computed = 1 or generated_always_type <> 0)");
    // The table goes in as a bracketed name for object_id, but the key is compared with the name
    // column as plain text: it gets no brackets, only the doubled apostrophe.
    EXPECT_EQ(KeyIndexLookupSQL(use, false, "dbo", "a.b", "PK_a'b"),
              "use [SalesDB]\r\n select object_name(a.id) from sysconstraints a left outer join sysobjects b on "
              "a.constid = b.id where b.xtype in (N'PK', N'UQ') and b.parent_obj = object_id(N'[dbo].[a.b]') and "
              "b.name = N'PK_a''b'");
    // The flag switches the source from sysconstraints to sys.key_constraints, and with it the id
    // columns; the conditions on type, parent and name stay the same.
    EXPECT_EQ(KeyIndexLookupSQL(use, true, "dbo", "T1", "UQ_T1"),
              "use [SalesDB]\r\n select object_name(a.parent_object_id) from sys.key_constraints a left outer join "
              "sysobjects b on a.object_id = b.id where b.xtype in (N'PK', N'UQ') and b.parent_obj = "
              "object_id(N'[dbo].[T1]') and b.name = N'UQ_T1'");
}
