/*
 * Checks two things about column rules without a database: the short text DataGenParamText shows
 * for a rule, and which rules columns hold after ApplyKind switches the model between normal,
 * parent-table and update mode. The tests fill a DataGenModel by hand, set Kind, call ApplyKind
 * with a fixed date and then compare the set types, the returned column indices and, for an
 * identity key, the INSERT text. Kind has to be assigned before ApplyKind, which works from the
 * mode it finds there. A column's position in ColParams matters throughout, as both the returned
 * indices and the :COLn parameter names use it.
 */
#include "datagen/datagen_run.h"
#include "datagen/datagenmodel.h"

#include <gtest/gtest.h>

namespace {

// Sets just the name, type and nullability; the remaining fields keep their TColParams defaults,
// so SetType is stNone until a test assigns one.
TColParams Col(const char *name, const char *type, bool notNull = false)
{
    TColParams r;
    r.ColumnName = QString::fromUtf8(name);
    r.DataType = QString::fromUtf8(type);
    r.NotNull = notNull;
    return r;
}

TEST(DataGenParamText, ShowsEachSetTypesParametersAndTheNullShare)
{
    struct Case
    {
        const char *what;
        TColParams r;
        const char *expected;
    };
    // A null share above 0 makes the column nullable here, since NOT NULL and a NULL percentage
    // would contradict each other. A null prefix pointer leaves FlgPrefix off, while "" switches
    // it on with an empty text; the cases use both to show that an empty prefix adds no "A + "
    // part.
    auto num = [](TSetType t, double from, double to, double unit, int nullPar = 0, const char *prefix = nullptr) {
        TColParams r = Col("n", "NVARCHAR", nullPar == 0);
        r.SetType = t;
        r.NumFrom = from;
        r.NumTo = to;
        r.Marume = unit;
        r.NullPar = nullPar;
        if (prefix) {
            r.FlgPrefix = true;
            r.StrPrefix = QString::fromUtf8(prefix);
        }
        return r;
    };
    TColParams seqInt = num(stSeqNum, 1, 0, 1);
    seqInt.DataType = QStringLiteral("INT");
    TColParams list = Col("l", "NVARCHAR");
    list.SetType = stIn;
    // The empty third entry must not leave a comma behind: the expected text is "a,b", not "a,b,".
    list.Variable = {QStringLiteral("a"), QStringLiteral("b"), QString()};
    TColParams fixed = Col("f", "NVARCHAR");
    fixed.SetType = stVar;
    // The two lines are joined by one space, the outer blanks go and one closing comma is dropped,
    // which gives "(select max(x) from t)".
    fixed.Variable = {QStringLiteral("  (select max(x)"), QStringLiteral("from t),")};
    TColParams text = Col("s", "NVARCHAR");
    text.SetType = stRandStr;
    text.StrType = 5;
    TColParams date = Col("d", "DATETIME");
    date.SetType = stSeqDate;
    date.DateType = 1;
    TColParams link = Col("k", "INT");
    link.SetType = stLink;
    link.LinkOwner = QStringLiteral("dbo");
    link.LinkTable = QStringLiteral("T");
    link.LinkColumn = QStringLiteral("ID");
    TColParams parent = Col("p", "INT");
    parent.SetType = stMaster;
    parent.LinkColumn = QStringLiteral("PID");
    TColParams tmpl = Col("t", "NVARCHAR");
    tmpl.SetType = stTemplate;
    tmpl.TemplateName1 = QStringLiteral("DATAGEN姓");
    tmpl.TemplateName2 = QStringLiteral("DATAGEN名");
    TColParams none = Col("z", "INT");
    none.NullPar = 0;
    // An upper bound of 0 is not printed, so 1, 0, 1 reads "1～(1)" where 1, 999, 10 reads
    // "1～999(10)". The large values guard against exponent notation, which a default double
    // conversion would use for 99999999000.
    const Case cases[] = {
        {"sequence on NVARCHAR, no upper bound", num(stSeqNum, 1, 0, 1), "1～(1)"},
        {"sequence on INT", seqInt, "1～(1)"},
        {"random range with unit", num(stRandNum, 1, 999, 10), "1～999(10)"},
        {"random range with NULL 10", num(stRandNum, 1, 999, 10, 10), "1～999(10) NULL10%"},
        {"prefix", num(stSeqNum, 1, 0, 1, 0, "A"), "A + 1～(1)"},
        {"empty prefix shows none", num(stSeqNum, 1, 0, 1, 0, ""), "1～(1)"},
        {"large values whole, fractions plain", num(stRandNum, 1234567, 99999999000, 0.1), "1234567～99999999000(0.1)"},
        {"nothing set", num(stRandNum, 0, 0, 0), ""},
        {"list without the empty last row", list, "a,b"},
        {"fixed text trimmed, one comma dropped", fixed, "(select max(x) from t)"},
        {"random text kind", text, "メールアドレス"},
        {"date kind", date, "日付のみ ( 時刻は 0 時固定 )"},
        {"link without database", link, "dbo.T.ID"},
        {"parent column", parent, "PID"},
        {"templates", tmpl, "DATAGEN姓 DATAGEN名"},
        {"no rule", none, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DataGenParamText(c.r), QString::fromUtf8(c.expected));
    }
}

// Child(CID int NOT NULL, ParentID int NOT NULL, Name nvarchar NULL,
// Made datetime NOT NULL, At time NOT NULL key) in parent-table mode.
DataGenModel ParentModeModel()
{
    DataGenModel m;
    m.Kind = dgkMaster;
    m.ColParams = {Col("CID", "INT", true), Col("ParentID", "INT", true), Col("Name", "NVARCHAR"),
                   Col("Made", "DATETIME", true), Col("At", "TIME", true)};
    // CID and At are the keys, so the tests meet a key with a number rule and a key of type TIME,
    // for which different replacements apply.
    m.FPrimary = {QStringLiteral("CID"), QStringLiteral("At")};
    m.FUnique = m.FPrimary;
    m.ColParams[0].SetType = stSeqNum;
    m.ColParams[0].NumFrom = 5;
    for (int i = 1; i < 5; ++i) {
        m.ColParams[size_t(i)].SetType = stMaster;
        m.ColParams[size_t(i)].LinkColumn = QStringLiteral("PID");
        m.ColParams[size_t(i)].NullPar = 0;
    }
    // A share other than 0 on the nullable column lets the test see that leaving parent mode
    // clears it along with the rule.
    m.ColParams[2].NullPar = 30;
    return m;
}

TEST(DataGenResets, ModeChangesAndParentResetsGiveEveryRowAnOfferedRule)
{
    const QDate today(2026, 12, 13);
    struct Case
    {
        const char *what;
        TDataGenKind kind;
        QList<TSetType> expected;
        QList<int> changed;
    } cases[] = {
        // Parent columns lose their rule: mandatory ones a sequence (a date
        // sequence for a date, a fixed value for a key TIME column), the
        // nullable one nothing.
        {"parent to normal", dgkNormal, {stSeqNum, stSeqNum, stNone, stSeqDate, stVar}, {1, 2, 3, 4}},
        {"parent to update", dgkUpdate, {stNone, stSeqNum, stNone, stSeqDate, stNone}, {0, 1, 2, 3, 4}},
        {"parent mode again", dgkMaster, {stSeqNum, stMaster, stMaster, stMaster, stMaster}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataGenModel m = ParentModeModel();
        m.Kind = c.kind;
        // ApplyKind returns the indices of the columns it altered. Going to normal mode leaves
        // CID's sequence alone, so 0 is absent; going to update mode takes the rule from key CID
        // too, so 0 is listed; staying in parent mode alters nothing.
        EXPECT_EQ(m.ApplyKind(today), c.changed);
        QList<TSetType> types;
        for (const TColParams &r : m.ColParams)
            types << r.SetType;
        EXPECT_EQ(types, c.expected);
        // Whatever rule a column ends with must also be in its offered list, otherwise the set
        // type would be one that cannot be chosen for that column in this mode.
        for (int i = 0; i < int(m.ColParams.size()); ++i)
            EXPECT_TRUE(m.OfferedSetTypes(i).contains(m.ColParams[size_t(i)].SetType)) << i;
        if (c.kind != dgkMaster) {
            // Nothing of the parent rule stays.
            EXPECT_TRUE(m.ColParams[1].LinkColumn.isEmpty());
            EXPECT_EQ(m.ColParams[2].NullPar, 0);
            EXPECT_TRUE(m.ColParams[4].Variable.isEmpty());
            // A date sequence starts today, as the pickers would show it.
            EXPECT_EQ(DateTimeFromTDateTime(m.ColParams[3].DateFrom).date(), today);
        }
        // Update mode keeps a key's other settings.
        if (c.kind == dgkUpdate) {
            EXPECT_EQ(m.ColParams[0].NumFrom, 5);
        }
    }
}

// Update mode makes every key "未指定"; back in normal or parent-table mode
// an identity key is "IDENTITY" again and stays out of the INSERT (the server
// refuses "default" for it), while update mode keeps its "未指定".
TEST(DataGenResets, AnIdentityKeyLeavesTheInsertAgainAfterUpdateMode)
{
    // Both ways back are tried on a fresh model, so that the second pass does not start from the
    // state the first one left.
    for (const TDataGenKind back : {dgkNormal, dgkMaster}) {
        SCOPED_TRACE(back == dgkNormal ? "update, then normal" : "update, then parent table");
        DataGenModel m;
        m.Schema = QStringLiteral("dbo");
        m.TableName = QStringLiteral("Orders");
        m.ColParams = {Col("OrderID", "INT", true), Col("CustomerID", "INT", true), Col("Note", "NVARCHAR")};
        m.ColParams[0].IsIdentity = true;
        m.ColParams[0].SetType = stIdentity;
        m.ColParams[1].SetType = stSeqNum;
        m.ColParams[1].Marume = 1;
        m.ColParams[2].SetType = stRandStr;
        m.FPrimary = {QStringLiteral("OrderID")};
        m.Kind = dgkUpdate;
        m.ApplyKind(QDate(2026, 1, 1));
        EXPECT_EQ(m.ColParams[0].SetType, stNone);
        m.Kind = back;
        // Only the identity key is reported. CustomerID and Note are outside the key, keep their
        // rules through update mode and so need no change on the way back.
        EXPECT_EQ(m.ApplyKind(QDate(2026, 1, 1)), QList<int>{0});
        EXPECT_EQ(m.ColParams[0].SetType, stIdentity);
        const QString insert = DataGenInsertSQL(m);
        EXPECT_FALSE(insert.contains(QStringLiteral("OrderID"))) << insert.toStdString();
        // Parameter numbers follow the column's place in ColParams, not its place in the
        // statement: with OrderID at 0 left out, the list starts at :COL1.
        EXPECT_TRUE(insert.endsWith(QStringLiteral(" values (:COL1, :COL2)"))) << insert.toStdString();
    }
}

TEST(DataGenResets, MandatoryTimeColumnOutsideTheKeysGetsRandomTimes)
{
    DataGenModel m;
    // No keys are set in this model, so At is an ordinary mandatory TIME column and gets random
    // times; the key TIME column of the parent-mode model gets a fixed value instead.
    m.ColParams = {Col("At", "TIME", true), Col("Made", "DATE", true), Col("Qty", "INT", true),
                   Col("Bin", "XML", true)};
    const QList<int> changed = m.ApplyKind(QDate(2026, 1, 1));
    EXPECT_EQ(changed, (QList<int>{0, 1, 2}));
    EXPECT_EQ(m.ColParams[0].SetType, stRandDate);
    EXPECT_EQ(m.ColParams[1].SetType, stSeqDate);
    EXPECT_EQ(m.ColParams[2].SetType, stSeqNum);
    // A type nothing is generated for keeps its row.
    EXPECT_EQ(m.ColParams[3].SetType, stNone);
}

} // namespace
