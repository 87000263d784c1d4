/*
 * Checks SQL text that the connection code builds, as strings only; no server takes part. The
 * parameterised suite takes its queries from allCases() and looks up each expected statement by
 * case name in a map parsed from the golden file, while the plain tests after it keep their
 * expected text inline. zkOption.UseLowerName is global state, so the suite and the tests that set
 * it save the old value first and put it back at the end.
 */
#include "testhelpers.h"

#include "connection/fobject_sql.h"
#include "connection/objectlistcases.h"
#include "core/zkoption.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

// The object list's statements, whole, for each view, dialect, system-object
// setting and kind. The expected texts are in data/objectlist_sql.txt: one
// "### name" line per case, then the statement's lines, each after "| ".
// tools/update-objectlist-golden rewrites the file from the builder (read
// the diff!).

namespace {

const char *const kGoldenFile = ZK_SOURCE_DIR "/tests/connection/data/objectlist_sql.txt";

using objectlistgolden::allCases;
using objectlistgolden::GoldenCase;

// Works in one pass: a "### " line stores the block gathered so far and names the next, and lines
// of the other kind add to it. A file that cannot be opened gives an empty map, so each case then
// fails at its own lookup. If a name occurs twice, the later block replaces the earlier one.
QMap<QString, QString> readGolden()
{
    QMap<QString, QString> golden;
    QFile file(QString::fromUtf8(kGoldenFile));
    if (!file.open(QIODevice::ReadOnly))
        return golden;
    QString name;
    QStringList lines;
    // The file is split at LF, but the stored text is joined with CR LF to match the builder, with
    // none after the last line. Lines ahead of the first heading have no name to go under and are
    // dropped.
    auto flush = [&] {
        if (!name.isEmpty())
            golden.insert(name, lines.join(QStringLiteral("\r\n")));
        lines.clear();
    };
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("### "))) {
            flush();
            name = line.mid(4);
        } else if (line.startsWith(QLatin1String("| ")) || line == QLatin1String("|")) {
            // Cuts off the two marker characters. A bare "|" is shorter than that and gives an
            // empty string, so a blank line inside a statement is kept.
            lines << line.mid(2);
        }
    }
    // No heading follows the last block, so it has to be stored here or its case would be lost.
    flush();
    return golden;
}

class ObjectListStatements : public ::testing::TestWithParam<GoldenCase>
{
protected:
    void SetUp() override
    {
        saved = zkOption.UseLowerName;
        zkOption.UseLowerName = true;
    }
    // The restore sits in TearDown because GoogleTest runs it even when an ASSERT has ended the
    // test body early.
    void TearDown() override { zkOption.UseLowerName = saved; }
    bool saved = true;
};

TEST_P(ObjectListStatements, AreBuiltAsTheCatalogueExpects)
{
    // Static, so the file is parsed when the first case runs and the map is shared by the later
    // ones.
    static const QMap<QString, QString> golden = readGolden();
    const GoldenCase &c = GetParam();
    const QString actual = ObjectListSQL(c.query);
    const QString name = QString::fromStdString(c.name);
    // Looked up before the comparison, since value() gives an empty string for an unknown name.
    // The failure message carries the built statement, ready to compare by eye.
    ASSERT_TRUE(golden.contains(name)) << "no golden text; the builder gives:\n" << actual.toStdString();
    EXPECT_EQ(actual, golden.value(name));
    EXPECT_TRUE(actual.startsWith(QStringLiteral("use [SalesDB]\r\n")));
    // CR LF joins cannot put two LFs side by side: even around an empty line a CR stands between
    // them.
    EXPECT_FALSE(actual.contains(QLatin1Char('\n') + QStringLiteral("\n"))) << "lines are joined by CR LF only";
    // Every name pattern is a national literal with its quote doubled.
    EXPECT_EQ(actual.count(QStringLiteral("like N'%O''NEIL%'")), actual.count(QStringLiteral("upper(")));
}

// The case name is both the key into the golden file and the GoogleTest parameter name, so it must
// be unique and not empty.
INSTANTIATE_TEST_SUITE_P(Golden, ObjectListStatements, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) { return info.param.name; });

TEST(ObjectListStatementParts, TypeFiltersViewsAndQuoting)
{
    // The flag differs only between the two TABLE rows, where true adds N'S' in front of N'U'. The
    // texts are compared character by character, so the blank before N'UQ' counts. The kind "%"
    // yields an empty filter.
    const struct
    {
        const char *kind;
        bool sysObj;
        const char *filter;
    } filters[] = {
        {"TABLE", true, "N'S',N'U'"},
        {"TABLE", false, "N'U'"},
        {"INDEX", false, "N'IX'"},
        {"VIEW", false, "N'V'"},
        {"CONSTRAINT", false, "N'PK',N'F',N'C',N'D', N'UQ'"},
        {"PROCEDURE", false, "N'P',N'RF',N'X'"},
        {"FUNCTION", false, "N'FN',N'IF',N'TF'"},
        {"TRIGGER", false, "N'TR'"},
        {"SEQUENCE", false, "N'SO'"},
        {"SYNONYM", false, "N'SN'"},
        {"%", false, ""},
    };
    for (const auto &f : filters) {
        SCOPED_TRACE(f.kind);
        EXPECT_EQ(ObjectListTypeFilter(QString::fromLatin1(f.kind), f.sysObj), QString::fromLatin1(f.filter));
    }

    // treeData picks between two views of a kind: INDEX moves from Index to Index2 and keeps its
    // type, while TABLE and SYNONYM fall back to Source. "%" and SEQUENCE get Source even with
    // tree data.
    const struct
    {
        const char *kind;
        bool treeData;
        TObjectListView view;
        const char *type;
    } views[] = {
        {"TABLE", true, TObjectListView::Table, "TABLE"},
        {"TABLE", false, TObjectListView::Source, "SOURCE"},
        {"INDEX", true, TObjectListView::Index, "INDEX"},
        {"INDEX", false, TObjectListView::Index2, "INDEX"},
        {"SYNONYM", true, TObjectListView::Synonym, "SYNONYM"},
        {"SYNONYM", false, TObjectListView::Source, "SOURCE"},
        {"CONSTRAINT", false, TObjectListView::Constraint, "CONSTRAINT"},
        {"%", true, TObjectListView::Source, "SOURCE"},
        {"SEQUENCE", true, TObjectListView::Source, "SOURCE"},
    };
    for (const auto &v : views) {
        SCOPED_TRACE(v.kind);
        EXPECT_EQ(ObjectListViewOf(QString::fromLatin1(v.kind), v.treeData), v.view);
        EXPECT_EQ(ObjectListViewType(v.view), QString::fromLatin1(v.type));
    }

    // A database name with a quote and a bracket: bracketed with the bracket
    // doubled in names, quoted with the quote doubled in literals.
    const bool saved = zkOption.UseLowerName;
    zkOption.UseLowerName = true;
    TObjectListQuery q;
    q.Dialect = {16, false, false};
    q.View = TObjectListView::Synonym;
    q.Database = QStringLiteral("O'Brien]DB");
    // No name filter is set on q, and the pattern comes out as N'%', which lets every name
    // through.
    EXPECT_EQ(ObjectListSQL(q), QStringLiteral("use [O'Brien]]DB]\r\nselect N'SN', name, N'O''Brien]DB', "
                                               "schema_name(schema_id), N'SN' xtype, base_object_name   from "
                                               "sys.synonyms where upper(name) like N'%'"));
    EXPECT_EQ(FragmentPermsSQL({16, false, false}, QStringLiteral("O'Brien]DB")),
              QStringLiteral("use [O'Brien]]DB]\r\nselect has_perms_by_name(N'O''Brien]DB', 'DATABASE', 'VIEW DATABASE "
                             "STATE')"));
    // With 8 in the dialect the query asks for role membership; with 16, above, it asks
    // has_perms_by_name.
    EXPECT_EQ(FragmentPermsSQL({8, false, false}, QStringLiteral("SalesDB")),
              QStringLiteral("use [SalesDB]\r\nselect is_srvrolemember('sysadmin'), is_member('db_owner'), "
                             "is_member('db_ddladmin')"));
    zkOption.UseLowerName = saved;

    // SQL Server wants a SET SHOWPLAN statement alone in its batch, hence a list of separate texts
    // and not one script. Only the dialect with 8 gets the third entry.
    EXPECT_EQ(ShowplanOffSQL({8, false, false}),
              (QStringList{"set showplan_text off", "set showplan_all off", "set showplan_parsing off"}));
    EXPECT_EQ(ShowplanOffSQL({15, false, false}), (QStringList{"set showplan_text off", "set showplan_all off"}));
    EXPECT_EQ(ShowplanOffSQL({12, true, false}), (QStringList{"set showplan_text off", "set showplan_all off"}));
}

// Every argument of sp_rename is a national literal of bracketed names, run
// in the object's own database; the probe compares the bare name.
TEST(ObjectListStatementParts, RenameQuotesEveryArgument)
{
    const bool saved = zkOption.UseLowerName;
    zkOption.UseLowerName = true;
    // The old name is bracketed, but the new one only has its quotes doubled: sp_rename takes it
    // literally, so brackets would become part of the name.
    EXPECT_EQ(RenameObjectSQL(QStringLiteral("人事DB"), QStringLiteral("dbo"), QStringLiteral("社員"),
                              QStringLiteral("O'Neil's")),
              QStringLiteral("use [人事DB]\r\nexec sp_rename N'[dbo].[社員]',N'O''Neil''s',N'OBJECT'"));
    // Two steps of quoting, in this order: IX]1 first becomes [IX]]1] as a name, then the quotes
    // of the whole dotted path are doubled for the literal, which turns Order's into Order''s.
    EXPECT_EQ(RenameIndexSQL(QStringLiteral("Sales DB"), QStringLiteral("sales"), QStringLiteral("Order's"),
                             QStringLiteral("IX]1"), QStringLiteral("IX_new")),
              QStringLiteral("use [Sales DB]\r\nexec sp_rename N'[sales].[Order''s].[IX]]1]',N'IX_new',N'INDEX'"));
    EXPECT_EQ(IndexObjectProbeSQL(QStringLiteral("Sales DB"), QStringLiteral("PK_O'Neil")),
              QStringLiteral("use [Sales DB]\r\nselect Count(*) cnt from sysobjects where name = N'PK_O''Neil'"));
    // Catalogue names that begin with a bracket are bracketed as names.
    EXPECT_EQ(RenameObjectSQL(QStringLiteral("[db]"), QStringLiteral("[s]"), QStringLiteral("[x]; drop table t;--"),
                              QStringLiteral("y")),
              QStringLiteral("use [[db]]]\r\nexec sp_rename N'[[s]]].[[x]]; drop table t;--]',N'y',N'OBJECT'"));
    // Reached even after a failed comparison, because EXPECT_EQ carries on where ASSERT_EQ would
    // leave the test with the option changed.
    zkOption.UseLowerName = saved;

    // SQL Server stores a session's temporary table in tempdb under a padded name, so the probe
    // goes through object_id and does not compare the name column.
    EXPECT_EQ(TempIdxProbeSQL(), "use[tempdb] select name from sysobjects where id = object_id(N'#temp_idx')");
    EXPECT_EQ(TempIdxTruncateSQL(), "use[tempdb] truncate table #temp_idx");
    EXPECT_TRUE(TempIdxCreateSQL(QStringLiteral("SalesDB"))
                    .startsWith("use [SalesDB]\r\ncreate table #temp_idx(objectname varchar(8000), objectid int, "));
    // The tableresults option makes DBCC return rows and not messages, which insert ... exec
    // needs. The columns of #temp_idx must therefore agree with that result set.
    EXPECT_EQ(TempIdxFillSQL(QStringLiteral("SalesDB")),
              "use [SalesDB]\r\ninsert into #temp_idx exec('dbcc showcontig with tableresults, all_indexes')");
}

} // namespace
