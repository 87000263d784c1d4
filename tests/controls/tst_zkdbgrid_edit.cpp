// Editable results: which results can be edited, the statements a post or
// delete sends, the record paste, and the grid's in-place editor.
#include "gridtest.h"

#include "core/zksub_dialogs.h"
#include "controls/zkdbgrid_edit.h"
#include "controls/zkdbgrid_inplace.h"
#include "controls/zkdbgrid_records.h"
#include "core/zksub_text.h"
#include "platform/db/dbedit.h"
#include "platform/db/dbtext.h"
#include "support/names/hostilenames.h"
#include "support/scripted/scriptedbackend.h"

#include <QClipboard>
#include <QHeaderView>
#include <QGuiApplication>
#include <QTest>
#include <QUuid>

namespace {

// --- Record paste -------------------------------------------------------------------

TEST(ParsePastedRecords, Cases)
{
    // Each row gives the clipboard text and the records, value by value, it must parse to. A tab
    // parts values; CR LF or a bare LF ends a record, and a line end after the last record opens
    // no further one. A quote counts only at the start of a value, where a doubled quote stands
    // for one, so "x""y" gives x"y and a"b stays as it is. Inside quotes tabs and line ends are
    // text.
    const struct
    {
        const char *name;
        QString text;
        QList<QStringList> records;
    } cases[] = {
        {"TwoLines", QStringLiteral("1\tabc\r\n2\tdef"), {{"1", "abc"}, {"2", "def"}}},
        {"ThirdValueKept", QStringLiteral("1\ta\tz\r\n2\tb\tz\r\n"), {{"1", "a", "z"}, {"2", "b", "z"}}},
        {"QuotedTab", QStringLiteral("\"a\tb\"\tc"), {{"a\tb", "c"}}},
        {"DoubledQuote", QStringLiteral("\"x\"\"y\"\t1"), {{"x\"y", "1"}}},
        {"AfterClosingQuoteDropped", QStringLiteral("\"ab\"cd\t1"), {{"ab", "1"}}},
        {"QuoteInsideIsText", QStringLiteral("a\"b\t1"), {{"a\"b", "1"}}},
        {"LoneCarriageReturnIsText", QStringLiteral("a\rb\t1\n"), {{"a\rb", "1"}}},
        {"LineFeedOnly", QStringLiteral("1\ta\n2\tb"), {{"1", "a"}, {"2", "b"}}},
        {"EndingLineFeedAddsNoRecord", QStringLiteral("1\ta\n"), {{"1", "a"}}},
        {"EmptyValues", QStringLiteral("\t\r\n"), {{"", ""}}},
        {"UnterminatedQuoteRunsToTheEnd", QStringLiteral("1\t\"a\tb\r\nc"), {{"1", "a\tb\r\nc"}}},
    };
    // EXPECT lets the loop run on after a failure, so the trace is what tells which row failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePastedRecords(c.text), c.records);
    }
}

// --- Records on the clipboard ----------------------------------------------------------

// The records' data reads back as exactly the values written, but only with
// the text of its own copy, and not at all when cut short or of another
// kind.
TEST(CopiedRecords, ReadBackExactlyOnlyWithTheTextOfTheirCopy)
{
    // One column for each way a value is kept: numbers, Unicode text, times with seven digits, a
    // time with an offset, a GUID, exact decimals, money, a float, bytes and a bit. Precision and
    // scale are set where the value's digits depend on them.
    const QList<TDBColumnDef> columns = {DescribeColumn("id", "int"),
                                         DescribeColumn("note", "nvarchar", 20),
                                         DescribeColumn("t", "time", 0, 0, 7),
                                         DescribeColumn("o", "datetimeoffset", 0, 0, 7),
                                         DescribeColumn("g", "uniqueidentifier"),
                                         DescribeColumn("d", "decimal", 0, 38, 10),
                                         DescribeColumn("m", "money", 0, 19, 4),
                                         DescribeColumn("f", "real"),
                                         DescribeColumn("b", "varbinary", 10),
                                         DescribeColumn("x", "bit")};
    // The first record holds values that a detour through text or double would damage: both kinds
    // of line end, a tab, quotes and a surrogate pair in one text, the lowest money value, a
    // decimal using all ten places, and bytes starting with zero. The second sets an empty text
    // and empty bytes beside NULLs, which have to stay apart.
    const std::shared_ptr<TDBResultSet> source = FakeBackend::table(
        columns,
        {{1, QStringLiteral("a\r\nb\t\"𠮷\"\r"), QStringLiteral("23:59:59.9999999"),
          QStringLiteral("9999-12-31T23:59:59.9999999+14:00"), QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
          QStringLiteral("-9999999999999999999999999999.9999999999"), QStringLiteral("-922337203685477.5808"),
          -1.17549435e-38, QByteArray("\x00\r\n", 3), true},
         {2, QString(""), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QByteArray(""),
          QVariant()}});
    // The writer takes the values of one record column by column in the order of the list it was
    // made with, then EndRecord. Finish closes the data and ties it to the text put on the
    // clipboard beside it.
    TCopiedRecordsWriter writer(columns);
    for (qint64 r = 0; r < source->RecordCount(); ++r) {
        for (int c = 0; c < source->ColumnCount(); ++c)
            writer.Append(*source, c, r);
        writer.EndRecord();
    }
    // This is the same copy as plain text, and it is poorer than the data: inside the quoted value
    // CR LF and the lone CR are both a bare LF. Since the comparison below expects the first form
    // back, the values must come from the data and not from this text.
    const QString text = QStringLiteral("1\t\"a\nb\t\"\"𠮷\"\"\n\"\r\n2\t\r\n");
    const QByteArray data = writer.Finish(text);
    const std::shared_ptr<TDBResultSet> back = ReadCopiedRecords(data, text);
    // The three ASSERTs guard what follows: a null result or a wrong count would make the loops
    // read through a null pointer or past the end.
    ASSERT_TRUE(back);
    ASSERT_EQ(back->ColumnCount(), source->ColumnCount());
    ASSERT_EQ(back->RecordCount(), 2);
    for (int c = 0; c < source->ColumnCount(); ++c) {
        SCOPED_TRACE(columns.at(c).name.toStdString());
        // Type name, storage and scale have to survive too, since a reader needs them to make
        // sense of the stored values.
        EXPECT_EQ(back->Column(c).typeName, columns.at(c).typeName);
        EXPECT_EQ(back->Column(c).storage, columns.at(c).storage);
        EXPECT_EQ(back->Column(c).scale, columns.at(c).scale);
        for (qint64 r = 0; r < 2; ++r) {
            // The null flag is compared on its own as well as the value, so a NULL turned into an
            // empty value shows up as such.
            EXPECT_EQ(back->IsNull(c, r), source->IsNull(c, r));
            EXPECT_EQ(back->ExactValue(c, r), source->ExactValue(c, r));
        }
    }
    // Column 1 of the second record was written as an empty string, not as an empty QVariant.
    EXPECT_FALSE(back->IsNull(1, 1)) << "an empty text is no NULL";
    // Three refusals: a text one character longer than the one given to Finish, data one byte
    // short, and a few bytes that are no complete set of records. Each has to give a null pointer,
    // not a partial result.
    EXPECT_FALSE(ReadCopiedRecords(data, text + QStringLiteral("x"))) << "another copy's text";
    EXPECT_FALSE(ReadCopiedRecords(data.left(data.size() - 1), text));
    EXPECT_FALSE(ReadCopiedRecords(QByteArray("ZKRECORDS"), text));
}

// --- Which results can be edited ------------------------------------------------------

TEST(EditableSelectObject, Cases)
{
    // The expected object is the name just as the statement spells it, with its brackets, its
    // doubled ]] and up to three parts; an empty string means read-only. A four-part name, more
    // than one source, grouping, DISTINCT, an aggregate, INTO or a second statement leaves no
    // single row to write back to.
    const struct
    {
        const char *sql;
        const char *object;
    } cases[] = {
        {"select * from dbo.people", "dbo.people"},
        {"SELECT id, name FROM people WHERE id > 3 ORDER BY name", "people"},
        {"select * from [my ]]t]", "[my ]]t]"},
        {"select * from v_people", "v_people"},
        {"select * from #work", "#work"},
        {"select * from a join b on a.id = b.id", ""},
        {"select * from a, b", ""},
        {"select a from t union select a from u", ""},
        {"select a, count(*) from t group by a", ""},
        {"select count(*) from t", ""},
        {"select distinct a from t", ""},
        {"select * from otherdb.dbo.t", "otherdb.dbo.t"},
        {"select top 10 [id] from [Sales DB].[sales].[t] where [id] = 1 order by [id]", "[Sales DB].[sales].[t]"},
        {"select * from srv.otherdb.dbo.t", ""},
        {"select * from [srv].[db].[dbo].[t]", ""},
        {"select * from (select * from t) x", ""},
        {"exec sp_who", ""},
        {"select * from t; select * from u", ""},
        {"select a into #x from t", ""},
        {"update t set a = 1", ""},
        // A USE holds after it, wherever it stands in the batch; a name,
        // text or comment saying use is no USE, nor a query hint.
        {"select * from Customers\r\nuse InventoryDB", ""},
        {"select * from Customers\nUSE [InventoryDB]\nselect 1", ""},
        {"select * from Customers /* read */ use\tInventoryDB", ""},
        {"select * from t option (maxdop 1) use InventoryDB", ""},
        {"select [use], 'use x' from [use] -- use InventoryDB", "[use]"},
        {"select * from t option (use hint ('FORCE_LEGACY_CARDINALITY_ESTIMATION'))", "t"},
        {"select * from t option (maxdop 1, use plan N'<ShowPlanXML/>')", "t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        // A null QString equals an empty one in Qt, so the read-only rows pass whichever of the
        // two is returned.
        EXPECT_EQ(EditableSelectObject(QString::fromUtf8(c.sql)), QString::fromUtf8(c.object));
    }
    // FOR SYSTEM_TIME shows history: read-only.
    EXPECT_EQ(EditableSelectObject(QStringLiteral("select * from t for system_time all")), QString());
}

// Before 2012 only a bare column reference of the result column's own name
// (or a lone *) is written; anything else leaves that column read-only.
TEST(BareColumnSources, OnlyBareReferencesOfTheirOwnNameMap)
{
    // These are the result's column names as the server reports them. The list expected back runs
    // parallel to them, with an empty string for a column that must stay read-only.
    const QStringList names{"CustomerID", "Prefecture"};
    // One doubtful item costs only its own column: with "Prefecture = CustomerName" CustomerID is
    // still writable. When items and columns cannot be paired by position, all are lost: three
    // items against two names, or a * beside another item, give two empty strings. Case is ignored
    // in the match, but the statement's spelling is what comes back. Even "Prefecture AS
    // Prefecture" or a comment inside the item is enough to refuse it.
    const struct
    {
        const char *sql;
        QStringList names;
        QStringList sources;
    } cases[] = {
        {"select * from Customers", {"a", "b", "c"}, {"a", "b", "c"}},
        {"select top 10 * from Customers", {"a"}, {"a"}},
        {"select CustomerID, Prefecture from Customers", names, names},
        {"select c.CustomerID, [dbo].[Customers].[Prefecture] from Customers c", names, names},
        {"select TOP (5) PERCENT WITH TIES [CustomerID], \"Prefecture\" from Customers order by 1", names, names},
        {"select customerid, PREFECTURE from Customers", names, {"customerid", "PREFECTURE"}},
        {"select CustomerID, Prefecture = CustomerName from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, 'Prefecture' = CustomerName from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, CustomerName AS 'Prefecture' from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, CustomerName 'Prefecture' from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, CustomerName AS\"Prefecture\" from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, CustomerName AS/**/Prefecture from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, CustomerName AS Prefecture from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, Prefecture AS Prefecture from Customers", names, {"CustomerID", ""}},
        {"select CustomerID = CustomerID + 10, Prefecture from Customers", names, {"", "Prefecture"}},
        {"select CustomerID /* key */, Prefecture from Customers", names, {"", "Prefecture"}},
        {"select CustomerID, N'x' Prefecture from Customers", names, {"CustomerID", ""}},
        {"select CustomerID, (Prefecture) from Customers", names, {"CustomerID", ""}},
        {"select *, Prefecture from Customers", names, {"", ""}},
        {"select CustomerID, Prefecture, Phone from Customers", names, {"", ""}},
        {"select CustomerID, left(Prefecture, 2) Prefecture from Customers", names, {"CustomerID", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(BareColumnSources(QString::fromUtf8(c.sql), c.names), c.sources);
    }
}

// A description as sp_describe_first_result_set gives it: is_hidden,
// column_ordinal, name and the source's server, database, schema, table
// and column (NULL for "-").
std::unique_ptr<TDBResultSet> Description(const QList<QStringList> &rows)
{
    // The order of these columns is fixed by the rows handed in: index 0 is the hidden flag, 1 the
    // ordinal, and 2 to 7 the texts. Each row therefore needs eight strings, as at() does no
    // filling in for a short one.
    auto made = std::make_unique<TDBResultSet>(QList<TDBColumnDef>{
        DescribeColumn("is_hidden", "bit"), DescribeColumn("column_ordinal", "int"),
        DescribeColumn("name", "nvarchar", 128), DescribeColumn("source_server", "nvarchar", 128),
        DescribeColumn("source_database", "nvarchar", 128), DescribeColumn("source_schema", "nvarchar", 128),
        DescribeColumn("source_table", "nvarchar", 128), DescribeColumn("source_column", "nvarchar", 128)});
    TDBResultSet &d = *made;
    for (const QStringList &row : rows) {
        d.AppendBool(0, row.at(0) == "1");
        d.AppendInt(1, row.at(1).toInt());
        // A real NULL is stored for "-", because a source the server could not trace comes as NULL
        // and not as an empty name.
        for (int c = 2; c < 8; ++c) {
            if (row.at(c) == "-")
                d.AppendNull(c);
            else
                d.AppendText(c, row.at(c));
        }
        d.EndRow();
    }
    return made;
}

// The answer of the server is taken only if it describes this very result: as many visible
// columns, the same names at the same ordinals, and sources that all lie in one object of the
// connected server with a known database. Otherwise there is no source at all, since writing to a
// wrong column is worse than not writing.
TEST(SourceOfDescription, WrittenOnlyWhenTheAnswerFitsTheResult)
{
    const QStringList names{"CustomerID", "Prefecture"};
    const QStringList id{"0", "1", "CustomerID", "-", "SalesDB", "dbo", "Customers", "CustomerID"};
    const QStringList aliased{"0", "2", "Prefecture", "-", "SalesDB", "dbo", "Customers", "CustomerName"};
    // An expression has no source, so every source part is NULL. That alone does not spoil the
    // result as long as another column is traced.
    const QStringList expression{"0", "1", "CustomerID", "-", "-", "-", "-", "-"};
    // A hidden column is one the server adds to the description though the result does not show
    // it, here with ordinal 3 behind two visible ones. It must not count towards the number of
    // columns.
    const QStringList hiddenKey{"1", "3", "CustomerID", "-", "SalesDB", "dbo", "Customers", "CustomerID"};
    // Two kinds of empty are in play. An empty list means no source is returned; an empty string
    // inside a list means the result is editable but that column is not, as for the expression in
    // ExpressionStaysReadOnly. There the three rows still fit two names because the third is
    // hidden.
    const struct
    {
        const char *name;
        QList<QStringList> rows;
        QStringList columns; // empty: read-only
    } cases[] = {
        {"AliasWritesItsSource", {id, aliased}, {"CustomerID", "CustomerName"}},
        {"InAnyRowOrder", {aliased, id}, {"CustomerID", "CustomerName"}},
        {"ExpressionStaysReadOnly", {expression, aliased, hiddenKey}, {"", "CustomerName"}},
        {"NothingTraced", {expression, {"0", "2", "Prefecture", "-", "-", "-", "-", "-"}}, {}},
        {"FewerColumns", {id}, {}},
        {"MoreColumns", {id, aliased, {"0", "3", "x", "-", "-", "-", "-", "-"}}, {}},
        {"OtherName", {id, {"0", "2", "Pref", "-", "SalesDB", "dbo", "Customers", "Prefecture"}}, {}},
        {"TwoObjects", {id, {"0", "2", "Prefecture", "-", "SalesDB", "dbo", "Orders", "Note"}}, {}},
        {"AHiddenColumnOfAnotherObject", {id, aliased, {"1", "3", "k", "-", "SalesDB", "dbo", "Orders", "k"}}, {}},
        {"AnotherServer", {{"0", "1", "CustomerID", "srv", "SalesDB", "dbo", "Customers", "CustomerID"}, aliased}, {}},
        {"NoDatabase", {{"0", "1", "CustomerID", "-", "-", "dbo", "Customers", "CustomerID"}, aliased}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The description is a temporary that is gone after this statement, so the source checked
        // below has to hold its own copies of the names.
        const std::optional<TDBResultSource> source = SourceOfDescription(*Description(c.rows), names, "Customers");
        if (c.columns.isEmpty()) {
            EXPECT_FALSE(source.has_value());
            continue;
        }
        ASSERT_TRUE(source.has_value());
        // The object is put together from the described database, schema and table and quoted, not
        // taken from the "Customers" passed in; the database beside it stays unquoted.
        EXPECT_EQ(source->object, QStringLiteral("[SalesDB].[dbo].[Customers]"));
        EXPECT_EQ(source->database, QStringLiteral("SalesDB"));
        EXPECT_EQ(source->columns, c.columns);
    }
    // A local temporary table, known to tempdb by a padded name: the
    // statement's own name is written.
    const QString padded = QStringLiteral("#t") + QString(114, u'_') + QStringLiteral("000000000005");
    const std::unique_ptr<TDBResultSet> temp = Description({{"0", "1", "a", "-", "tempdb", "dbo", padded, "a"}});
    // Bare, bracketed or qualified with tempdb, each spelling has to be recognised as the padded
    // table and come out as the plain #t.
    for (const char *object : {"#t", "[#t]", "tempdb..#t"}) {
        SCOPED_TRACE(object);
        const std::optional<TDBResultSource> source = SourceOfDescription(*temp, {"a"}, object);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->object, "#t");
        EXPECT_EQ(source->columns, QStringList{"a"});
    }
    // Matching by prefix alone would not do: #u is another table, and a lone # begins every such
    // name, the padded one included, yet names none.
    EXPECT_FALSE(SourceOfDescription(*temp, {"a"}, "#u").has_value());
    EXPECT_FALSE(SourceOfDescription(*temp, {"a"}, "#").has_value());
}

// A name with its database, as the editors' data tab writes it: the
// catalogue of that database is read, and the statements name the object
// with it, whatever the database is called.
TEST(LoadEditTable, ANameWithItsDatabaseIsReadThereAndWrittenWithIt)
{
    // One rule answers the whole catalogue batch with three results in the order they are read:
    // the object with its schema, its columns, then its index columns. The max_length of 40 for
    // note is in bytes, which for nvarchar means 20 characters, matching the result's column
    // below.
    auto script = std::make_shared<TScript>();
    QString error;
    ASSERT_TRUE(
        script->LoadText(QStringLiteral("rule regex: ^DECLARE @zk_id\n"
                                        "  result: type char(2), schema_name nvarchar(128), name nvarchar(128)\n"
                                        "  row: 'U', N'sales', N'orders'\n"
                                        "  result: name nvarchar(128), type_name nvarchar(128), max_length "
                                        "smallint, precision tinyint, scale tinyint, is_identity bit, "
                                        "is_computed bit\n"
                                        "  row: N'id', N'int', 4, 10, 0, 0, 0\n"
                                        "  row: N'note', N'nvarchar', 40, 0, 0, 0, 0\n"
                                        "  result: index_id int, is_primary_key bit, name nvarchar(128)\n"
                                        "  row: 1, 1, N'id'\n"),
                         QStringLiteral("inline"), &error))
        << error.toStdString();
    // The scope is set up before the connection opens and lasts to the end of the test, as every
    // catalogue read in the loop is to be answered by the script.
    TScriptedScope scope(script);
    TFDConnection connection;
    connection.Open();
    // The result has one record, and its column names match those in the scripted catalogue so
    // that both columns can be mapped.
    TDBResultSet result({DescribeColumn("id", "int"), DescribeColumn("note", "nvarchar", 20)});
    result.AppendInt(0, 7);
    result.AppendText(1, QStringLiteral("メモ"));
    result.EndRow();
    // The expected texts use QuoteName as well, so what is tested here is that the quoted name
    // stands in every place it is needed, not how the quoting is done.
    for (const THostileName &h : HostileNames()) {
        SCOPED_TRACE(h.label);
        const QString db = QuoteName(h.name);
        const QString object = db + QStringLiteral(".[sales].[orders]");
        // The quoted name has to survive the statement parser first. If it did not, the object
        // loaded next would not be the one an editor gets, hence the ASSERT.
        ASSERT_EQ(EditableSelectObject("select top 1000 [id], [note] from " + object + " where [id] = 7 order by [id]"),
                  object);
        // Without this, Statements() would still begin with the catalogue read of the first name,
        // and the later passes would check that one again.
        script->ClearLog();
        const std::shared_ptr<TDBEditTable> table = LoadEditTable(connection, {object, h.name, {"id", "note"}}, result);
        ASSERT_NE(table, nullptr);
        const QString catalogue = script->Statements().value(0);
        // Objects, schemas and indexes must all be read from the named database. One of them left
        // unqualified would be looked up in the connection's current database and describe another
        // table, or none.
        EXPECT_TRUE(catalogue.contains(" FROM " + db + ".sys.objects o JOIN " + db + ".sys.schemas s "))
            << catalogue.toStdString();
        EXPECT_TRUE(catalogue.contains("FROM " + db + ".sys.indexes i")) << catalogue.toStdString();
        EXPECT_EQ(table->name, db + QStringLiteral(".[sales].[orders]"));
        // The result is shared by all passes, so from the second one on note already holds this
        // value. That does no harm, as the changed column is passed explicitly as {1} and the
        // checks look at the SQL only.
        result.SetValue(1, 0, QStringLiteral("変更"));
        const TDBEditStatement update = BuildUpdateStatement(*table, result, 0, {1}, nullptr);
        EXPECT_TRUE(update.sql.contains("UPDATE " + db + ".[sales].[orders] SET [note] = ?"))
            << update.sql.toStdString();
        EXPECT_TRUE(update.sql.contains("WHERE [id] = ?;")) << update.sql.toStdString();
        EXPECT_TRUE(BuildInsertStatement(*table, result, 0, {1})
                        .sql.contains("INSERT INTO " + db + ".[sales].[orders] ([note])"));
        EXPECT_TRUE(BuildDeleteStatement(*table, result, 0)
                        .sql.contains("DELETE FROM " + db + ".[sales].[orders] WHERE [id] = ?;"));
    }
}

// --- Statements ------------------------------------------------------------------------

struct Table
{
    // The record and the description of its table belong together: each column of the table points
    // into the store by its field index.
    std::shared_ptr<TDBResultSet> store;
    TDBEditTable table;
};

// people(id int identity, name nvarchar(20), amount decimal(10,2), born datetime2(7), ver rowversion)
// with one record.
Table peopleTable(const QString &name = QStringLiteral("[dbo].[people]"))
{
    // The table is put together by hand, without a catalogue read. Which columns find the row, and
    // whether they are unique, is left open here; each test sets where itself before it builds a
    // statement.
    Table t;
    const QList<TDBColumnDef> defs{DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20),
                                   DescribeColumn("amount", "decimal", 0, 10, 2),
                                   DescribeColumn("born", "datetime2", 0, 0, 7), DescribeColumn("ver", "timestamp", 8)};
    t.store = std::make_shared<TDBResultSet>(defs);
    t.store->AppendInt(0, 7);
    t.store->AppendText(1, QStringLiteral("一郎"));
    // The decimal is handed over as text so that its trailing zero is kept; 12.50 is expected back
    // in the parameters.
    t.store->AppendValue(2, QStringLiteral("12.50"));
    // A tick is 100 ns, so the 1234567 added to midnight of 31 January 2024 is 0.1234567 s and
    // reads back as 2024-01-31T00:00:00.1234567. The day number is widened first so that the
    // product is formed in 64 bits.
    t.store->AppendTicks(3, qint64(dbtext::DaysFromCivil(2024, 1, 31)) * dbtext::TicksPerDay + 1234567);
    // The length has to be given: the bytes start with zeros and would end at once if read as a C
    // string.
    t.store->AppendBytes(4, "\0\0\0\0\0\0\x07\xD1", 8);
    t.store->EndRow();
    t.table.name = name;
    for (int i = 0; i < defs.size(); ++i) {
        TDBEditColumn c;
        c.name = defs[i].name;
        c.type = defs[i];
        c.field = i;
        t.table.columns << c;
    }
    // These two flags mark the columns the server fills itself. They go by position, so id must
    // stay first and ver fifth in the definitions above.
    t.table.columns[0].identity = true;
    t.table.columns[4].rowversion = true;
    return t;
}

// Parameters as one comparable line: NULL as a word, bytes as 0x and hex, anything else as its
// text. An empty text leaves nothing between the bars and so differs from NULL. The bound type is
// lost, so a test that cares about it looks at dataType.
QString paramsText(const QList<TDBParamValue> &params)
{
    QStringList list;
    for (const TDBParamValue &p : params)
        list << (p.value.isNull()                            ? QStringLiteral("NULL")
                 : p.value.typeId() == QMetaType::QByteArray ? QString::fromLatin1("0x" + p.value.toByteArray().toHex())
                                                             : p.value.toString());
    return list.join(QLatin1String(" | "));
}

// The batch around each statement. With no transaction open it starts and commits its own; inside
// one it sets a savepoint, so undoing a row leaves the user's earlier work alone. @@ROWCOUNT is
// read straight after the statement because the next one resets it. A doomed transaction
// (XACT_STATE() = -1) cannot go back to a savepoint, hence the test for 1. If a WHERE without a
// key hits two equal rows, @zk_rows is 2, both changes are undone and the count 2 is still
// reported.
const char *const Wrapper =
    "DECLARE @zk_rows int = 0, @zk_tran int = @@TRANCOUNT;\n"
    "%1"
    "IF @zk_tran = 0 BEGIN TRANSACTION ELSE SAVE TRANSACTION zk_row;\n"
    "BEGIN TRY\n"
    "%2;\n"
    "SET @zk_rows = @@ROWCOUNT;\n"
    "END TRY\n"
    "BEGIN CATCH\n"
    "IF @zk_tran = 0 AND @@TRANCOUNT > 0 ROLLBACK TRANSACTION ELSE IF XACT_STATE() = 1 ROLLBACK TRANSACTION zk_row;\n"
    "THROW;\n"
    "END CATCH;\n"
    "IF @zk_rows > 1 BEGIN IF @zk_tran = 0 ROLLBACK TRANSACTION ELSE ROLLBACK TRANSACTION zk_row END\n"
    "ELSE IF @zk_tran = 0 COMMIT TRANSACTION;\n"
    "SELECT @zk_rows AS zk_rows;%3";

// The arg() overload with three texts fills all places in one pass, so a % followed by a digit
// inside a statement would not be taken for a place.
QString wrapped(const QString &declare, const QString &statement, const QString &select)
{
    return QString::fromUtf8(Wrapper).arg(declare, statement, select);
}

// Here ver is binary(8), since a rowversion column takes no value from an INSERT and so could not
// receive the OUTPUT. Every column allows NULL, whatever the real table says.
const QString PeopleOut = QStringLiteral(
    "DECLARE @zk_out TABLE ([id] int NULL, [name] nvarchar(20) NULL, [amount] decimal(10,2) NULL, [born] datetime2(7) NULL, [ver] binary(8) NULL);\n");
// A table variable keeps its rows through a rollback, so after two rows were hit and undone it
// would still hold them. The WHERE keeps such rows from being read back as the record's new
// values.
const QString PeopleSelect =
    QStringLiteral("\nSELECT [id], [name], [amount], [born], [ver] FROM @zk_out WHERE @zk_rows = 1;");
// OUTPUT goes INTO a table because SQL Server refuses a plain OUTPUT on a table with enabled
// triggers. The columns go by position and have to keep the order of the declaration.
const QString PeopleOutput = QStringLiteral(
    " OUTPUT inserted.[id], inserted.[name], inserted.[amount], inserted.[born], inserted.[ver] INTO @zk_out");

// Only name is set, though the record has five fields, and all five are read back so that values
// the server changes, such as ver, reach the grid.
TEST(EditStatements, UpdateByKeySetsOnlyChangedColumns)
{
    Table t = peopleTable();
    t.table.where = {0};
    t.table.unique = true;
    // The record is copied before the edit, because the WHERE has to find the row by the values it
    // still has on the server. Taken after SetValue, the copy would already hold the new name.
    TDBResultSet before(t.store->Columns());
    for (int c = 0; c < 5; ++c)
        before.AppendCopy(c, *t.store, 0);
    before.EndRow();
    t.store->SetValue(1, 0, QStringLiteral("二郎"));
    const TDBEditStatement s = BuildUpdateStatement(t.table, *t.store, 0, {1}, &before);
    EXPECT_EQ(s.sql, wrapped(PeopleOut, "UPDATE [dbo].[people] SET [name] = ?" + PeopleOutput + " WHERE [id] = ?",
                             PeopleSelect));
    EXPECT_EQ(paramsText(s.params), QStringLiteral("二郎 | 7"));
    // Parameters follow the order of the question marks, new values first and then the key, so
    // index 1 is id. An int goes out as a 64-bit integer.
    EXPECT_EQ(s.params.at(1).dataType, ftLargeint);
}

// Five columns find the row but only four parameters are sent. A comparison with NULL by = is not
// true for any row, so the name takes IS NULL and no question mark.
TEST(EditStatements, WithoutKeyEveryComparableColumnFindsTheRowAndNullIsIsNull)
{
    Table t = peopleTable(QStringLiteral("[dbo].[my ]]t able]"));
    // A field of -1 means the table has this column but the result does not, so there is no old
    // value to compare with. Its index 5 is not in where below and f must not show up in the
    // statement.
    t.table.columns.append(TDBEditColumn{QStringLiteral("f"), DescribeColumn("f", "float"), false, false, false, -1});
    t.store->SetValue(1, 0, QVariant()); // the old name is NULL
    t.table.where = {0, 1, 2, 3, 4};     // what LoadEditTable picks: float and unmapped ones left out
    const TDBEditStatement s = BuildDeleteStatement(t.table, *t.store, 0);
    // A delete has no row to give back, so the output table and the closing SELECT are both empty
    // here.
    EXPECT_EQ(s.sql,
              wrapped(QString(),
                      QStringLiteral(
                          "DELETE FROM [dbo].[my ]]t able] WHERE [id] = ? AND [name] IS NULL AND "
                          "[amount] = CAST(? AS decimal(10,2)) AND [born] = CAST(? AS datetime2(7)) AND [ver] = ?"),
                      QString()));
    // Exact numerics and times as text with every digit; rowversion as bytes.
    EXPECT_EQ(paramsText(s.params), QStringLiteral("7 | 12.50 | 2024-01-31T00:00:00.1234567 | 0x00000000000007d1"));
}

// Four columns are asked for but only name and amount are written: id is an identity and ver a
// rowversion. The value of born is in the store too, yet as index 3 is not in the list it is left
// to the column's default.
TEST(EditStatements, InsertLeavesIdentityAndRowversionToTheServer)
{
    Table t = peopleTable();
    t.table.where = {0};
    const TDBEditStatement s = BuildInsertStatement(t.table, *t.store, 0, {0, 1, 2, 4});
    EXPECT_EQ(s.sql, wrapped(PeopleOut,
                             "INSERT INTO [dbo].[people] ([name], [amount])" + PeopleOutput
                                 + " VALUES (?, CAST(? AS decimal(10,2)))",
                             PeopleSelect));
    EXPECT_EQ(paramsText(s.params), QStringLiteral("一郎 | 12.50"));
    // With no column to write, an empty pair of brackets would be a syntax error, so the statement
    // uses DEFAULT VALUES. This is the insert of a record in which nothing was filled in.
    const TDBEditStatement empty = BuildInsertStatement(t.table, *t.store, 0, {});
    EXPECT_TRUE(empty.sql.contains("INSERT INTO [dbo].[people]" + PeopleOutput + " DEFAULT VALUES;"));
}

// A text goes to its column as typed: the server converts it in the
// column's collation and refuses what does not fit, where a CAST to a
// shorter char or varchar would cut it. The values that find the row keep
// their CAST.
TEST(EditStatements, NonUnicodeTextIsWrittenWithoutACast)
{
    // This table has no key, so where takes the two non-Unicode columns, the ones whose comparison
    // needs a type.
    Table t;
    const QList<TDBColumnDef> defs{DescribeColumn("code", "char", 5), DescribeColumn("phone", "varchar", 20),
                                   DescribeColumn("name", "nvarchar", 20)};
    t.store = std::make_shared<TDBResultSet>(defs);
    t.store->AppendText(0, QStringLiteral("C0001"));
    t.store->AppendText(1, QStringLiteral("03-1234-5678"));
    t.store->AppendText(2, QStringLiteral("一郎"));
    t.store->EndRow();
    t.table.name = QStringLiteral("[SalesDB].[dbo].[c]");
    for (int i = 0; i < defs.size(); ++i)
        t.table.columns << TDBEditColumn{defs[i].name, defs[i], false, false, false, i};
    t.table.where = {0, 1};
    TDBResultSet before(t.store->Columns());
    for (int c = 0; c < defs.size(); ++c)
        before.AppendCopy(c, *t.store, 0);
    before.EndRow();
    // Both new values are longer than their columns: 6 characters for char(5) and 25 for
    // varchar(20). The first also carries a quote, a bracket and a comment sign, which must turn
    // up in the parameters only and not in the SQL.
    t.store->SetValue(0, 0, QStringLiteral("z'];--"));
    t.store->SetValue(1, 0, QStringLiteral("03-1234-5678 内線 123456789"));
    const TDBEditStatement update = BuildUpdateStatement(t.table, *t.store, 0, {0, 1}, &before);
    EXPECT_TRUE(update.sql.contains("UPDATE [SalesDB].[dbo].[c] SET [code] = ?, [phone] = ? OUTPUT "))
        << update.sql.toStdString();
    // The same columns take both forms in one statement: bare question marks in SET, a CAST in
    // WHERE. The old values fit their types, so the CAST cuts nothing from them.
    EXPECT_TRUE(update.sql.contains(" WHERE [code] = CAST(? AS char(5)) AND [phone] = CAST(? AS varchar(20));"))
        << update.sql.toStdString();
    // All four parameters arrive whole, the new values first and then the old ones from the copy.
    EXPECT_EQ(paramsText(update.params), QStringLiteral("z'];-- | 03-1234-5678 内線 123456789 | C0001 | 03-1234-5678"));
    const TDBEditStatement insert = BuildInsertStatement(t.table, *t.store, 0, {0, 1});
    EXPECT_TRUE(insert.sql.contains(" VALUES (?, ?);")) << insert.sql.toStdString();
}

// Before 2012 the batch compiles there: no THROW (2012), no DECLARE with a
// value (2008); the caught error's text is raised again and the batch
// returns.
TEST(EditStatements, ABatchForAServerBefore2012)
{
    // The three builders share the wrapper, so one set of checks is run over an update, an insert
    // and a delete of the same record.
    Table t = peopleTable(QStringLiteral("[SalesDB].[dbo].[people]"));
    t.table.where = {0};
    t.table.legacyBatch = true;
    t.store->SetValue(1, 0, QStringLiteral("二郎"));
    for (const TDBEditStatement &s :
         {BuildUpdateStatement(t.table, *t.store, 0, {1}, nullptr), BuildInsertStatement(t.table, *t.store, 0, {1}),
          BuildDeleteStatement(t.table, *t.store, 0)}) {
        SCOPED_TRACE(s.sql.toStdString());
        EXPECT_TRUE(s.sql.startsWith("DECLARE @zk_rows int, @zk_tran int;\nSET @zk_rows = 0;\nSET @zk_tran = "
                                     "@@TRANCOUNT;\n"));
        EXPECT_FALSE(s.sql.contains("THROW"));
        // The class [^;] also matches line ends, so the search covers a DECLARE over several lines
        // up to its semicolon, including the output table's.
        EXPECT_FALSE(s.sql.contains(QRegularExpression("DECLARE [^;]*=")));
        // RAISERROR takes no function call as an argument, hence the variable. The message is
        // passed for %s and not as the format itself, so a percent sign in it is left alone.
        // Unlike THROW, RAISERROR at level 16 does not end the batch, and without the RETURN the
        // row count would still be selected as after a success.
        EXPECT_TRUE(s.sql.contains("BEGIN CATCH\nIF @zk_tran = 0 AND @@TRANCOUNT > 0 ROLLBACK TRANSACTION ELSE IF "
                                   "XACT_STATE() = 1 ROLLBACK TRANSACTION zk_row;\n"
                                   "DECLARE @zk_error nvarchar(2048);\nSET @zk_error = ERROR_MESSAGE();\n"
                                   "RAISERROR(N'%s', 16, 1, @zk_error);\nRETURN;\nEND CATCH;"));
    }
}

TEST(EditStatements, FieldTextConversionNamesTheTypeRules)
{
    // In a row with ok set, an empty value stands for NULL: an empty text becomes NULL for an int
    // but stays an empty text for nvarchar. Digits beyond a decimal's scale are refused, so 1.555
    // fails for scale 2, while 1.5 is filled up to 1.50. Fractions of a second are cut instead,
    // not rounded: 06.9 with scale 0 gives 06.
    const struct
    {
        const char *type;
        int size, precision, scale;
        const char *text;
        bool ok;
        QVariant value;
    } cases[] = {
        {"int", 0, 0, 0, "42", true, qlonglong(42)},
        {"int", 0, 0, 0, "abc", false, {}},
        {"tinyint", 0, 0, 0, "256", false, {}},
        {"int", 0, 0, 0, "", true, {}},
        {"nvarchar", 10, 0, 0, "", true, QString("")},
        {"decimal", 0, 10, 2, "1.5", true, QString("1.50")},
        {"decimal", 0, 10, 2, "1.555", false, {}},
        {"bit", 0, 0, 0, "True", true, true},
        {"date", 0, 0, 0, "2024/01/31", true, QDate(2024, 1, 31)},
        // Fractions of a second to the type's own digits, cut beyond them.
        {"time", 0, 0, 7, "01:02:03.1234567", true, QString("01:02:03.1234567")},
        {"time", 0, 0, 3, "01:02:03.1234567", true, QString("01:02:03.123")},
        {"time", 0, 0, 7, "01:02", true, QString("01:02:00.0000000")},
        {"datetime2", 0, 0, 7, "2024/01/31 04:05:06.1234567", true, QString("2024-01-31T04:05:06.1234567")},
        {"datetime2", 0, 0, 7, "9999-12-30 23:59:59.9999999", true, QString("9999-12-30T23:59:59.9999999")},
        {"datetime2", 0, 0, 0, "2024/01/31 04:05:06.9", true, QString("2024-01-31T04:05:06")},
        {"datetime", 0, 0, 0, "2024/01/31 04:05:06.1234567", true, QString("2024-01-31T04:05:06.123")},
        {"datetimeoffset", 0, 0, 7, "2024/01/31 04:05:06.1234567 +09:00", true,
         QString("2024-01-31T04:05:06.1234567+09:00")},
        {"datetime2", 0, 0, 7, "2024/01/31 25:00:00", false, {}},
        {"varbinary", 10, 0, 0, "0x0A0B", true, QByteArray("\x0A\x0B")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        QVariant v;
        EXPECT_EQ(
            TextToFieldValue(DescribeColumn("c", c.type, c.size, c.precision, c.scale), QString::fromUtf8(c.text), &v),
            c.ok);
        if (c.ok) {
            // Only the null flag and the text are compared, which allows a value of another
            // variant type with the same text. On a refusal nothing is said about what v holds.
            EXPECT_EQ(v.isNull(), c.value.isNull());
            EXPECT_EQ(v.toString(), c.value.toString());
        }
    }
}

// --- Grid and in-place editor, offscreen ---------------------------------------------

class GridEdit : public GridTest
{
public:
    // Both lists are filled by the handlers that OpenEditable sets. An entry in posted is "insert
    // " or "update " and the record's values in field order joined by commas; a NULL leaves
    // nothing between them. Opening again does not empty the lists, so a test that loops has to do
    // it.
    QStringList posted;
    QList<TRecordId> deleted;

    // Opens n numbered records and makes them editable. The post and delete handlers make the
    // difference: with OpenNumbered alone the grid offers no editor. They are set before the grid
    // gets its data source, so it finds an editable result from the start.
    void OpenEditable(int n)
    {
        OpenNumbered(n);
        // Values are read from the record named in the request, not from the current one, as the
        // two need not be the same while a post runs.
        query.SetPostHandler([this](TFDQuery *q, const TFDQuery::TPostRequest &r) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i)
                values << q->Fields(i)->TextAt(r.record);
            posted << (r.inserting ? "insert " : "update ") + values.join(',');
        });
        query.SetDeleteHandler([this](TFDQuery *, TRecordId r) { deleted << r; });
        grid->SetOptions(grid->Options() + dgMultiSelect);
        grid->SetDataSource(&source);
        Show();
    }
    TDBGridInplaceEdit *Editor() { return grid->InplaceEditor(); }
    // Reads the ids in display order, going from position to record id to value. The id of a new,
    // empty record is NULL and comes out as 0.
    QList<int> Ids()
    {
        QList<int> ids;
        for (qint64 p = 0; p < query.RecordCount(); ++p)
            ids << query.Fields(0)->ValueAt(query.Result()->RecordId(p)).toInt();
        return ids;
    }
};

// The editor opens with the whole text of the cell selected, so the typed x replaces 名前1 instead
// of being added to it. Down then posts the edit before it moves, and the move goes on to record
// 2.
TEST_F(GridEdit, TypingEditsAndMovingOnPosts)
{
    OpenEditable(3);
    ASSERT_TRUE(Editor());
    ASSERT_FALSE(Editor()->isHidden());
    grid->SetSelectedIndex(1);
    QTest::keyClicks(Editor(), "x");
    EXPECT_EQ(query.State(), dsEdit);
    QTest::keyClick(Editor(), Qt::Key_Down);
    EXPECT_EQ(posted, (QStringList{"update 1,x,n1,1.50"}));
    EXPECT_EQ(query.State(), dsBrowse);
    EXPECT_EQ(CurrentId(), 2);
}

TEST_F(GridEdit, LeftOverTheWholeTextMovesTheCellOverPartOfItTheCaret)
{
    OpenEditable(2);
    grid->SetSelectedIndex(1);
    Editor()->setSelection(0, 2); // part of "名前1"
    // With part of the text selected the key belongs to the editor: the selection goes and the
    // cell stays. The second press, over the whole text, belongs to the grid and moves one column
    // to the left.
    QTest::keyClick(Editor(), Qt::Key_Left);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_FALSE(Editor()->hasSelectedText());
    Editor()->selectAll();
    QTest::keyClick(Editor(), Qt::Key_Left);
    EXPECT_EQ(grid->SelectedIndex(), 0);
}

TEST_F(GridEdit, CopyTakesTheEditorTextOrTheSelectedRecords)
{
    OpenEditable(3);
    grid->SetSelectedIndex(1);
    grid->SelectedRows()->Clear(); // the column move marked the current record
    Editor()->setSelection(0, 2);
    Editor()->EditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("名前"));
    // Record 1 is marked and then left, so the marked record and the current one differ. Were they
    // the same, both ways of copying would give the same text and the check would prove nothing.
    grid->SelectedRows()->SetCurrentRowSelected(true);
    query.Next();
    Editor()->selectAll();
    Editor()->EditCopy(); // record 1, not the editor's text of record 2
    // One marked record gives the value of the selected column, with no line end after it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("名前1"));
}

// The delete command over selected records asks what Ctrl+Delete asks;
// キャンセル keeps them and their selection.
TEST_F(GridEdit, DeleteAsksThenRemovesTheSelectedRecords)
{
    struct Case
    {
        const char *name;
        QList<int> selected; // record numbers
        QString question;
    };
    // The question depends on the number of marked records: the one for several speaks of all
    // selected records, the one for a single record does not.
    const Case cases[] = {
        {"two", {1, 3}, QStringLiteral("選択されたレコードをすべて削除してよいですか？")},
        {"one", {2}, QStringLiteral("レコードを削除しますか？")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deleted.clear();
        // Each pass starts from five fresh records, because the pass before has deleted some.
        OpenEditable(5);
        for (int recNo : c.selected) {
            query.SetRecNo(recNo);
            grid->SelectedRows()->SetCurrentRowSelected(true);
        }
        QString text;
        // The answer has to be prepared first, since EditDelete asks and waits for the reply
        // within the call. The question shown is stored in text.
        AnswerMessage(IDCANCEL, &text);
        Editor()->EditDelete();
        EXPECT_EQ(text, c.question);
        EXPECT_TRUE(deleted.isEmpty());
        EXPECT_EQ(grid->SelectedRows()->Count(), c.selected.size());

        // Nothing is marked again here: this second round works only because the cancelled one
        // kept the marks.
        AnswerMessage(IDOK, &text);
        Editor()->EditDelete();
        EXPECT_EQ(deleted.size(), c.selected.size());
        EXPECT_EQ(query.RecordCount(), 5 - c.selected.size());
        EXPECT_TRUE(grid->SelectedRows()->IsEmpty());
    }
}

TEST_F(GridEdit, PasteInsertsOneRecordPerLineBeforeTheCurrentOne)
{
    OpenEditable(3);
    query.Next(); // record 2
    // The second line has no line end and still counts as a record. Both lines give two values for
    // four fields; the other two stay empty.
    QGuiApplication::clipboard()->setText(QStringLiteral("11\tabc\r\n12\tdef"));
    grid->EditPaste();
    EXPECT_EQ(posted, (QStringList{"insert 11,abc,,", "insert 12,def,,"}));
    // The two records, then the new empty one, before record 2.
    EXPECT_EQ(Ids(), (QList<int>{1, 11, 12, 0, 2, 3}));
    // The paste ends on a new record still being entered, the one with id 0 above. It is not
    // posted, so posted holds two entries and not three.
    EXPECT_EQ(query.State(), dsInsert);
    // Autocommit is off after the paste, so the posted records are not committed one by one.
    EXPECT_FALSE(con.AutoCommit());
}

// The paste is not all or nothing: the record before the bad line stays posted, and the bad one
// stays open as an insert where the user can correct it.
TEST_F(GridEdit, PasteStopsAtAValueItsFieldCannotTake)
{
    OpenEditable(1);
    QGuiApplication::clipboard()->setText(QStringLiteral("5\ta\r\nx\tb\r\n"));
    try {
        grid->EditPaste();
        FAIL() << "no error";
    } catch (const EDBError &e) {
        // The message has to name both the value and the field, as a paste of many lines would
        // otherwise give no hint where it stopped.
        EXPECT_TRUE(e.message().contains("'x'"));
        EXPECT_TRUE(e.message().contains("'id'"));
    }
    EXPECT_EQ(posted, (QStringList{"insert 5,a,,"}));
    EXPECT_EQ(query.State(), dsInsert);
    // The error leaves EditPaste as an exception, so whatever switched the controls off has to
    // switch them on again on that way too. If it did not, the grid would stop following the
    // query.
    EXPECT_FALSE(query.ControlsDisabled());
}

TEST_F(GridEdit, InsertKeyEscapeAndDownAppend)
{
    OpenEditable(2);
    // Insert adds a record at once, so the count rises to 3 before anything is posted, and Escape
    // takes it back to 2.
    QTest::keyClick(Editor(), Qt::Key_Insert);
    EXPECT_EQ(query.State(), dsInsert);
    EXPECT_EQ(query.RecordCount(), 3);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_EQ(query.State(), dsBrowse);
    EXPECT_EQ(query.RecordCount(), 2);
    query.Last();
    QTest::keyClick(Editor(), Qt::Key_Down); // appends at the end
    EXPECT_EQ(query.State(), dsInsert);
    EXPECT_EQ(query.RecordCount(), 3);
    QTest::keyClick(Editor(), Qt::Key_Down); // untouched at the end: nothing more
    EXPECT_EQ(query.RecordCount(), 3);
    QTest::keyClick(Editor(), Qt::Key_Up); // and Up drops it
    EXPECT_EQ(query.State(), dsBrowse);
    EXPECT_EQ(query.RecordCount(), 2);
    // Both new records were dropped untouched, so no empty row may have reached the post handler.
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(GridEdit, SelectAllTakesTheTextFirstThenTheRecords)
{
    OpenEditable(3);
    grid->SetSelectedIndex(1);
    grid->SelectedRows()->Clear();
    // Starts with one of the three characters selected, so the first EditSelectAll has text left
    // to take. Only when the whole text is already selected does the next call go on to the
    // records.
    Editor()->setSelection(1, 1);
    ASSERT_EQ(Editor()->selectedText(), QStringLiteral("前")) << Editor()->text().toStdString();
    Editor()->EditSelectAll();
    EXPECT_TRUE(grid->SelectedRows()->IsEmpty());
    EXPECT_EQ(Editor()->selectedText(), Editor()->text());
    Editor()->EditSelectAll();
    EXPECT_EQ(grid->SelectedRows()->Count(), 3);
}

// Ctrl+A over the whole text of a cell editor opened with F2 selects every
// record, and the edit stays with the record it was opened on: what is
// pasted and entered there posts that record. The selected records still
// copy.
TEST_F(GridEdit, SelectAllInTheCellEditorKeepsTheEditOnItsRecord)
{
    // This goes before OpenEditable, which adds to the options it finds. The editor then stays
    // hidden until F2 opens it.
    grid->SetOptions(grid->Options() - dgAlwaysShowEditor);
    OpenEditable(5);
    grid->SetSelectedIndex(1);
    grid->SelectedRows()->Clear();
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_FALSE(Editor()->isHidden());
    // F2 opens the editor with its whole text selected, so the first Ctrl+A already goes to the
    // records.
    QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedRows()->Count(), 5);
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_FALSE(Editor()->isHidden());
    EXPECT_EQ(Editor()->text(), QStringLiteral("名前1"));
    Editor()->EditCopy();
    // Five marked records give five line ends, so with several records the last one is ended too.
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 5);

    QGuiApplication::clipboard()->setText(QStringLiteral("東京"));
    // The paste goes into the editor and replaces its selected text; it does not insert a record
    // as the grid's own paste would, although five records are marked.
    QTest::keyClick(Editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(Editor(), Qt::Key_Return);
    // Return may hand the focus back from the editor to the grid, so the key is sent to whichever
    // widget has it. Down then leaves the record, and that posts the edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(posted, QStringList{"update 1,東京,n1,1.50"});
    EXPECT_EQ(CurrentId(), 2);
}

TEST_F(GridEdit, CtrlClicksOnTheIndicatorSelectWhileTheEditorShows)
{
    OpenEditable(6);
    // The indicator is the grid's vertical header, which gets its own mouse events. CellRect
    // answers in the grid's coordinates, so the point is mapped before the click.
    QWidget *indicator = grid->verticalHeader()->viewport();
    const auto click = [&](int row, Qt::KeyboardModifiers shift) {
        QTest::mouseClick(indicator, Qt::LeftButton, shift, indicator->mapFrom(grid, grid->CellRect(0, row).center()));
    };
    // The plain click marks record 2 alone and the two with Ctrl add to it. Row 0 is the title, so
    // row and record number agree here.
    click(2, Qt::NoModifier);
    click(4, Qt::ControlModifier);
    click(5, Qt::ControlModifier);
    EXPECT_EQ(SelectedIds(), (QList<int>{2, 4, 5}));
    QString question;
    AnswerMessage(IDOK, &question);
    Editor()->EditDelete();
    EXPECT_EQ(Ids(), (QList<int>{1, 3, 6}));
}

TEST_F(GridEdit, ReadOnlyResultGetsNoEditorAndPasteDoesNothing)
{
    // No handlers are set here, which leaves the result read-only. The paste has to return without
    // an error and without adding a record.
    OpenNumbered(2);
    Show();
    EXPECT_FALSE(grid->EditorMode());
    QGuiApplication::clipboard()->setText(QStringLiteral("1\ta\r\n"));
    grid->EditPaste();
    EXPECT_EQ(query.RecordCount(), 2);
}

// Records a grid copied go into fields that keep their values the way the
// copied columns did as the exact values (NULL, a text's line ends, every
// digit of a time); into other columns they go as the text, as a text from
// another program does.
TEST_F(GridEdit, PastedRecordsTakeTheCopiedValuesWhereTheColumnsFit)
{
    // The text has a CR LF and the time seven digits, both of which are lost on the way through
    // plain text. The second record is NULL in every column but id.
    const QList<QVariantList> rows = {{1, QStringLiteral("a\r\nb"), QStringLiteral("01:02:03.1234567"), "1.50"},
                                      {2, QVariant(), QVariant(), QVariant()}};
    const auto open = [&](const QString &timeType) {
        Open({DescribeColumn("id", "int"), DescribeColumn("note", "nvarchar", 20),
              DescribeColumn("t", timeType, 0, 0, 7), DescribeColumn("amount", "decimal", 0, 10, 2)},
             rows, false);
        // This takes the place of the simpler handler because the cases hinge on NULL against
        // empty text and on every digit of the time. FieldNo counts from 1 and the result's
        // columns from 0, hence the minus 1.
        query.SetPostHandler([this](TFDQuery *q, const TFDQuery::TPostRequest &r) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i)
                values << (q->Fields(i)->IsNullAt(r.record)
                               ? QStringLiteral("NULL")
                               : q->Result()->ExactValue(q->Fields(i)->FieldNo() - 1, r.record).toString());
            posted << values.join(QLatin1Char('|'));
        });
        grid->SetOptions(grid->Options() + dgMultiSelect);
        grid->SetDataSource(&source);
        Show();
    };
    // A single column of another type sends the whole record through the text. With t as nvarchar
    // the note's CR LF arrives as LF, the time ends at the seconds, and a NULL becomes an empty
    // text in the two text columns, while the decimal takes the empty text as NULL again.
    const struct
    {
        const char *name;
        QString pastedInto; // the type of column t of the grid pasted into
        QStringList posted;
    } cases[] = {
        {"SameColumns", "time", {"1|a\r\nb|01:02:03.1234567|1.50", "2|NULL|NULL|NULL"}},
        {"OtherColumns", "nvarchar", {"1|a\nb|01:02:03|1.50", "2|||NULL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        open(QStringLiteral("time"));
        // Each record is marked as it becomes current, so the copy takes both.
        for (query.First(); !query.Eof(); query.Next())
            grid->SelectedRows()->SetCurrentRowSelected(true);
        TzkDBGridV::SetWholeRecordSelectedV(true); // as a press on the indicator leaves it
        grid->CopySelection();
        // The grid lets go of the query before it is opened again with other columns; open() joins
        // the two once more.
        grid->SetDataSource(nullptr);
        open(c.pastedInto);
        grid->EditPaste();
        EXPECT_EQ(posted, c.posted);
    }
}

// A press on a record below a new record left untouched drops the new one
// and lands on the record pressed, not on the one that moved into its row:
// the editor stands on the cell clicked, and the edit typed there is that
// column's, in that record.
TEST_F(GridEdit, AClickAfterAnAbandonedInsertLandsOnTheCellClicked)
{
    // What one post wrote: the id the record had before the edit and the names of the columns that
    // changed.
    struct Written
    {
        int id = 0;
        QStringList columns;
    };
    // Both arguments count from 0, without the indicator column and the title row, whose offsets
    // are added here. Record 5 is therefore at 4 as long as nothing has been inserted above it.
    const auto click = [&](int field, int record) {
        const QRect cell = grid->CellRect(field + grid->IndicatorOffset(), record + grid->TitleOffset());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->viewport()->mapFrom(grid, cell.center()));
    };
    const int name = 1;
    // None of the fields is name, the column selected first, so the second click has to change the
    // column as well as the record. Each text suits the type of its field.
    const struct
    {
        int field;
        const char *typed;
    } cases[] = {{0, "50"}, {2, "x"}, {3, "9.25"}};
    // Record 5 of 8, and record 8, the last (which the new record pushes
    // past the end of the old rows).
    for (const int record : {5, 8}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "record " << record << ", field " << c.field);
            QList<Written> written;
            OpenEditable(8);
            // Takes the place of the handler from OpenEditable. The id comes from the record as it
            // was before, since the first case changes the id itself to 50. Without an earlier
            // record, as in an insert, it would be -1 and the check below would fail.
            query.SetPostHandler([&](TFDQuery *q, const TFDQuery::TPostRequest &r) {
                Written w;
                w.id = r.before ? r.before->Value(0, 0).toInt() : -1;
                for (int column : r.changedColumns)
                    w.columns << q->Fields(column)->FieldName();
                written << w;
            });
            click(name, record - 1);
            ASSERT_EQ(CurrentId(), record);
            grid->SelectedRows()->Clear();
            query.Insert(); // above the record, which moves a row down
            // With the new record in place the wanted one stands a row lower, at index record and
            // no longer record - 1. For record 8 that is index 8, which exists only until the new
            // record is dropped, so a row number kept from before the drop would point past the
            // end.
            click(c.field, record);
            EXPECT_EQ(query.State(), dsBrowse);
            EXPECT_EQ(query.RecordCount(), 8);
            EXPECT_EQ(CurrentId(), record);
            EXPECT_EQ(grid->SelectedIndex(), c.field);
            EXPECT_FALSE(query.Eof());
            // The click has to leave the focus where F2 opens the cell's editor with its text
            // selected, so that the typed text replaces the old.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
            // Up leaves the record and posts it. Down would not do for record 8, where it would
            // append a new record instead of moving on.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            // Only one post may have come: the edit itself, and nothing for the new record that
            // was dropped.
            ASSERT_EQ(written.size(), 1);
            EXPECT_EQ(written.first().id, record);
            EXPECT_EQ(written.first().columns, QStringList{query.Fields(c.field)->FieldName()});
            // Lets go of the query before the next pass opens it again with eight records.
            grid->SetDataSource(nullptr);
        }
    }
}

} // namespace
