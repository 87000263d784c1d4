/*
 * Checks how linked columns draw their values from other tables, against a scripted backend that
 * answers by regular expression. A test adds link columns to the model, opens the queries through
 * a TDataGenRowMaker and has it write rows into an array sink that the test reads back. Columns
 * linked to the same table share one query and its current row, which is why their values stay
 * paired. OpenLinkQuery must run before the first SetParamValues, as it opens the result sets and
 * stores each column's query and field position in the model.
 */
#include "datagen/datagenvalues.h"

#include "connection/testhelpers.h"
#include "core/dsqlserver.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Link tables on the scripted backend (names bracketed as the
// options ask): lk.One (one row), lk.None (empty),
// lk.Three (three rows, two columns read).
class DataGenLinkTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        rules(R"(
rule regex: ^\s*SELECT \[?Code\]? FROM (\[?lk\]?)\.\[?One\]?$
  result: Code nvarchar(10)
  row: N'only'
rule regex: ^\s*SELECT \[?Code\]? FROM \[?lk\]?\.\[?None\]?$
  result: Code nvarchar(10)
rule regex: ^\s*SELECT \[?Code\]?, \[?Name\]? FROM \[?SalesDB\]?\.\[?lk\]?\.\[?Three\]?$
  result: Code nvarchar(10), Name nvarchar(10)
  row: N'c1', N'n1'
  row: N'c2', N'n2'
  row: N'c3', N'n3'
)");
    }
    // An empty db leaves the database out of the statement, which is what the rules for One and
    // None expect; Three is matched only with SalesDB in front. The name comes from the current
    // list size, so the columns are L0, L1 and so on.
    void addLink(const char *db, const char *schema, const char *table, const char *column)
    {
        TColParams r;
        r.ColumnName = QStringLiteral("L%1").arg(model.ColParams.size());
        r.DataType = QStringLiteral("NVARCHAR");
        r.Length = 10;
        r.SetType = stLink;
        r.LinkDatabase = QString::fromUtf8(db);
        r.LinkOwner = QString::fromUtf8(schema);
        r.LinkTable = QString::fromUtf8(table);
        r.LinkColumn = QString::fromUtf8(column);
        model.ColParams.push_back(r);
    }
    DataGenModel model;
};

TEST_F(DataGenLinkTest, OneQueryPerTableWrapsAndEmptyTablesGiveEmptyTexts)
{
    TfrmObject *form = logon();
    ASSERT_NE(form, nullptr);
    model.Database = QStringLiteral("SalesDB");
    addLink("", "lk", "One", "Code");
    addLink("", "lk", "None", "Code");
    addLink("SalesDB", "lk", "Three", "Code");
    addLink("SalesDB", "lk", "Three", "Name");
    TDataGenRandom rnd(4);
    TDataGenRowMaker maker(model, rnd);
    maker.OpenLinkQuery(form->dmSQLServer->Connection);
    // Four link columns need three queries, because Code and Name both come from Three. They share
    // table position 2 and differ in the field position.
    ASSERT_EQ(maker.LinkQueries().size(), 3u);
    EXPECT_EQ(model.ColParams[2].LinkQueryTabPos, 2);
    EXPECT_EQ(model.ColParams[3].LinkQueryTabPos, 2);
    EXPECT_EQ(model.ColParams[3].LinkQueryColPos, 1);
    const QStringList sent = sentByTheWindow();
    EXPECT_EQ(sent.filter(QStringLiteral("SELECT [Code], [Name] FROM [SalesDB].[lk].[Three]")).size(), 1)
        << sent.join(QLatin1Char('|')).toStdString();

    TDataGenArraySink sink(4, 300);
    QSet<QString> codes;
    bool firstRowSkipped = false;
    for (int i = 0; i < 300; ++i) {
        maker.SetParamValues(sink, i, i);
        ASSERT_EQ(sink.Value(0, i), QStringLiteral("only"));
        // A linked table without rows yields an empty text and not NULL, hence the separate IsNull
        // check: comparing with QString() alone would not tell the two apart.
        ASSERT_EQ(sink.Value(1, i), QString());
        ASSERT_FALSE(sink.IsNull(1, i));
        // Both columns of a table come from the same row.
        ASSERT_EQ(sink.Value(3, i).mid(1), sink.Value(2, i).mid(1));
        codes << sink.Value(2, i);
        if (i == 0)
            firstRowSkipped = sink.Value(2, 0) != QLatin1String("c1");
    }
    EXPECT_EQ(codes, (QSet<QString>{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
    EXPECT_TRUE(maker.LinkQueries()[1].Empty);
    EXPECT_FALSE(maker.LinkQueries()[0].Empty);
    Q_UNUSED(firstRowSkipped) // the first row depends on the draw: not asserted
    maker.CloseLinkQuery();
    EXPECT_TRUE(maker.LinkQueries().empty());
}

TEST_F(DataGenLinkTest, TheFirstRowAlreadyMoves)
{
    TfrmObject *form = logon();
    ASSERT_NE(form, nullptr);
    model.Database = QStringLiteral("SalesDB");
    addLink("SalesDB", "lk", "Three", "Code");
    addLink("SalesDB", "lk", "Three", "Name");
    // Draw 1 steps on and draws again; 5 steps on and stops.
    class Steps : public IDataGenRandom
    {
    public:
        // The counter moves only for draws out of 20, so other draws cannot disturb the scripted
        // order of 1 first and 5 from then on.
        qint64 Random(qint64 n) override { return n == 20 ? (m_i++ == 0 ? 1 : 5) : 50; }
        double Random() override { return 0; }

    private:
        int m_i = 0;
    } rnd;
    TDataGenRowMaker maker(model, rnd);
    maker.OpenLinkQuery(form->dmSQLServer->Connection);
    TDataGenArraySink sink(2, 1);
    maker.SetParamValues(sink, 0, 0);
    // From c1, the draw of 1 steps to c2 and asks again, and the 5 steps to c3 and stops.
    EXPECT_EQ(sink.Value(0, 0), QStringLiteral("c3"));
    // The sink has a single row, so the second generated row, number 1, is written over position
    // 0. The draw is 5 again, which means one step.
    maker.SetParamValues(sink, 1, 0); // past the end: back to the first row
    EXPECT_EQ(sink.Value(0, 0), QStringLiteral("c1"));
}

} // namespace
