/*
 * Checks how catalogue rows become column rules and how rules become statements. ColParamsFromRow
 * turns a row into a TColParams, SetDefaultParams then picks a set type from keys, nullability,
 * default and type, and OfferedSetTypes lists what may be chosen in the current mode. Kind, the
 * key lists and the parent columns must be filled in before SetDefaultParams, since its choices
 * depend on them. The last part compares the catalogue queries for three server dialects with
 * texts stored in a golden file.
 */
#include "datagen/datagenmodel.h"
#include "datagen/datagen_run.h"

#include "editors/golden.h"

#include <gtest/gtest.h>

namespace {

// Builds a row in the form the catalogue delivers it: flags are texts, "Y" or "N" for nullability
// and "1" or "0" for identity. A maxLength of 0 means the catalogue gave no length and sets
// MaxLengthNull, as for int or decimal.
TDataGenColumnRow Row(const char *name, const char *type, int maxLength, bool nullable, int precision = 0,
                      int scale = 0, int fracScale = 0, const char *def = "", bool identity = false)
{
    TDataGenColumnRow r;
    r.ColumnName = QString::fromUtf8(name);
    r.DataType = QString::fromUtf8(type);
    r.MaxLength = maxLength;
    r.MaxLengthNull = maxLength == 0;
    r.IsNullable = nullable ? QStringLiteral("Y") : QStringLiteral("N");
    r.Precision = precision;
    r.Scale = scale;
    r.FracScale = fracScale;
    r.Default = QString::fromUtf8(def);
    r.IsIdentity = identity ? QStringLiteral("1") : QStringLiteral("0");
    return r;
}

TEST(DataGenColumnModel, LengthScaleClobAndTypeTextFollowTheType)
{
    // Length has several sources: the character length for nvarchar(40), the precision for
    // decimal(10,2), the fraction digits for time(3) and 0 for float and int. A length of -1
    // becomes 8000 and marks character types as Clob, but not varbinary. Its type text is "max"
    // for version 9 and the raw "-1" for version 8.
    struct Case
    {
        TDataGenColumnRow row;
        int dbVer;
        int length, scale;
        bool clob;
        const char *text;
    } cases[] = {
        {Row("a", "nvarchar", -1, true), 9, 8000, 0, true, "nvarchar(max)"},
        {Row("a", "varchar", -1, true), 9, 8000, 0, true, "varchar(max)"},
        {Row("a", "varbinary", -1, true), 9, 8000, 0, false, "varbinary(max)"},
        {Row("a", "nvarchar", -1, true), 8, 8000, 0, true, "nvarchar(-1)"},
        {Row("a", "nvarchar", 40, true), 9, 40, 0, false, "nvarchar(40)"},
        {Row("a", "nchar", 6, false), 9, 6, 0, false, "nchar(6)"},
        {Row("a", "ntext", 1073741823, true), 9, 1073741823, 0, true, "ntext"},
        {Row("a", "decimal", 0, true, 10, 2), 9, 10, 2, false, "decimal(10,2)"},
        {Row("a", "datetime2", 0, true, 27, 7, 7), 9, 7, 0, false, "datetime2(7)"},
        {Row("a", "time", 0, true, 16, 3, 3), 9, 3, 0, false, "time(3)"},
        {Row("a", "float", 0, true, 53), 9, 0, 0, false, "float(53)"},
        {Row("a", "int", 0, true, 10), 9, 0, 0, false, "int"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TColParams r = ColParamsFromRow(c.row, 5, 2);
        EXPECT_EQ(r.DataType, c.row.DataType.toUpper());
        EXPECT_EQ(r.Length, c.length);
        EXPECT_EQ(r.Scale, c.scale);
        EXPECT_EQ(r.IsClob, c.clob);
        // Seed 5 and increment 2 are passed for each of these columns, yet none is an identity, so
        // the seed must stay 0. The identity column after the loop keeps its 100 and 5.
        EXPECT_EQ(r.ID_Seed, 0);
        EXPECT_EQ(DataGenTypeText(c.row, c.dbVer), QString::fromUtf8(c.text));
    }
    const TColParams id = ColParamsFromRow(Row("ID", "int", 0, false, 10, 0, 0, "", true), 100, 5);
    EXPECT_TRUE(id.IsIdentity);
    EXPECT_TRUE(id.NotNull);
    EXPECT_EQ(id.ID_Seed, 100);
    EXPECT_EQ(id.ID_Inc, 5);
}

// A table with a column of every default rule; Code is the key, Made and At
// unique.
DataGenModel SampleModel()
{
    DataGenModel m;
    m.DBVer = 15;
    // The order of the rows is the order of ColParams, but the tests look columns up by name, so a
    // row can be added without renumbering them.
    for (const TDataGenColumnRow &row : {
             Row("ID", "int", 0, false, 10, 0, 0, "", true),
             Row("Code", "nchar", 6, false),
             Row("Body", "nvarchar", -1, false),
             Row("Bin", "varbinary", -1, true),
             Row("Price", "decimal", 0, false, 10, 2),
             Row("Stamp", "datetime2", 0, true, 27, 7, 7),
             Row("Created", "datetime", 0, false, 23, 3, 0, "(getdate())"),
             Row("Qty", "int", 0, true, 10),
             Row("Num", "int", 0, false, 10),
             Row("Made", "datetime", 0, false, 23, 3),
             Row("At", "time", 0, false, 16, 3, 3),
             Row("Day", "date", 0, false, 10, 0, 0),
             Row("Doc", "xml", -1, false),
             Row("Stamp2", "timestamp", 0, true),
         })
        m.ColParams.push_back(ColParamsFromRow(row, 1, 1));
    m.FPrimary = QStringList{QStringLiteral("Code")};
    // Day is listed as well, so the DATE column takes the route of the unique columns, with a date
    // sequence like Made.
    m.FUnique =
        QStringList{QStringLiteral("Code"), QStringLiteral("Made"), QStringLiteral("At"), QStringLiteral("Day")};
    return m;
}

TEST(DataGenColumnModel, DefaultSetTypesFollowKeysNullabilityAndType)
{
    DataGenModel m = SampleModel();
    // The whole part counts days and the fraction is the time of day: .75 is three quarters of a
    // day, 18:00.
    const TDateTime now = 45321.75; // 2024-01-30 18:00
    m.SetDefaultParams(now);
    // The return type is spelled out to hand back a reference and not a copy. Access goes through
    // at(), so an index outside the list throws instead of reading foreign memory.
    auto of = [&m](const char *name) -> const TColParams & {
        return m.ColParams.at(size_t(m.IndexOfColumn(QString::fromUtf8(name))));
    };
    EXPECT_EQ(of("ID").SetType, stIdentity);
    // The key nchar column gets a number sequence starting at 1 in steps of 1, with StrFull on.
    EXPECT_EQ(of("Code").SetType, stSeqNum);
    EXPECT_TRUE(of("Code").StrFull);
    EXPECT_EQ(of("Code").NumFrom, 1);
    EXPECT_EQ(of("Code").Marume, 1);
    EXPECT_EQ(of("Body").SetType, stRandStr);
    // Two unsupported types end differently: the nullable varbinary is stInvalid, while the NOT
    // NULL xml below gets random text.
    EXPECT_EQ(of("Bin").SetType, stInvalid);
    EXPECT_EQ(of("Price").SetType, stRandNum);
    // A nullable column without a default is left without a rule, whatever its type: Stamp here
    // and Qty below.
    EXPECT_EQ(of("Stamp").SetType, stNone);
    EXPECT_EQ(of("Created").SetType, stVar); // a default wins over NOT NULL
    EXPECT_EQ(of("Created").Variable, QStringList{QStringLiteral("(getdate())")});
    EXPECT_EQ(of("Qty").SetType, stNone);
    EXPECT_EQ(of("Num").SetType, stRandNum);
    EXPECT_EQ(of("Made").SetType, stSeqDate);
    EXPECT_EQ(of("Made").DateType, 1);
    // A DATETIME sequence starts at the very moment passed in, time included; for the DATE column
    // below, 45321.75 is cut to 45321.0.
    EXPECT_EQ(of("Made").DateFrom, now);
    EXPECT_EQ(of("Day").DateFrom, 45321.0); // DATE starts at midnight
    // A key TIME column gets random times, which its offered list lacks.
    EXPECT_EQ(of("At").SetType, stRandDate);
    EXPECT_FALSE(m.OfferedSetTypes(m.IndexOfColumn(QStringLiteral("At"))).contains(stRandDate));
    // A NOT NULL column of an unsupported type: random text (left out of the
    // statements all the same).
    EXPECT_EQ(of("Doc").SetType, stRandStr);
    EXPECT_EQ(of("Stamp2").SetType, stInvalid);
}

TEST(DataGenColumnModel, ParentModeTakesForeignKeyThenSameNamedColumns)
{
    DataGenModel m = SampleModel();
    m.Kind = dgkMaster;
    // The two lists are read in pairs: the child column at a position in FForeign1 takes the
    // parent column at the same position in FForeign2.
    m.FForeign1 = QStringList{QStringLiteral("Num")};
    m.FForeign2 = QStringList{QStringLiteral("ParentNo")};
    // Qty is in no foreign key but has a namesake among the parent columns, so it is linked by
    // name. Without that match it would stay stNone, being nullable and without a default.
    m.MasterColumns = QStringList{QStringLiteral("ParentNo"), QStringLiteral("Qty")};
    m.SetDefaultParams(0);
    const TColParams &num = m.ColParams.at(size_t(m.IndexOfColumn(QStringLiteral("Num"))));
    const TColParams &qty = m.ColParams.at(size_t(m.IndexOfColumn(QStringLiteral("Qty"))));
    EXPECT_EQ(num.SetType, stMaster);
    EXPECT_EQ(num.LinkColumn, QStringLiteral("ParentNo"));
    EXPECT_EQ(qty.SetType, stMaster);
    EXPECT_EQ(qty.LinkColumn, QStringLiteral("Qty"));
}

QStringList Names(const QList<TSetType> &types)
{
    QStringList out;
    for (TSetType t : types)
        out << SetTypeName(t);
    return out;
}

TEST(DataGenColumnModel, OfferedSetTypesPerColumnAndMode)
{
    DataGenModel m = SampleModel();
    // Joining the names into one text checks the order of the offered list along with its
    // contents, and a failure shows the whole list.
    auto offered = [&m](const char *name) {
        return Names(m.OfferedSetTypes(m.IndexOfColumn(QString::fromUtf8(name)))).join(QLatin1Char(','));
    };
    // "未指定" comes first for nullable columns in normal mode, and in update mode also for the NOT
    // NULL Num, since an UPDATE may leave a column as it is. Key and unique columns lose the
    // random and list choices, which could repeat a value. Parent mode adds "親テーブル値" at the end,
    // and a key in update mode has "未指定" alone.
    struct Case
    {
        TDataGenKind kind;
        const char *column;
        const char *expected;
    } cases[] = {
        {dgkNormal, "ID", "IDENTITY"},
        {dgkNormal, "Bin", "指定不可"},
        {dgkNormal, "Code", "連番,固定値,リンクテーブル値"},
        {dgkNormal, "Qty", "未指定,連番,固定値,乱数値(数値),選択値,テンプレート,リンクテーブル値"},
        {dgkNormal, "Body", "連番,固定値,乱数値(文字),選択値,テンプレート,リンクテーブル値"},
        {dgkNormal, "Stamp", "未指定,連番(日付),固定値,乱数値(日時),選択値,テンプレート,リンクテーブル値"},
        {dgkNormal, "At", "固定値,リンクテーブル値"},
        {dgkNormal, "Made", "連番(日付),固定値,リンクテーブル値"},
        {dgkNormal, "Stamp2", "指定不可"},
        {dgkMaster, "Num", "連番,固定値,乱数値(数値),選択値,テンプレート,リンクテーブル値,親テーブル値"},
        {dgkUpdate, "Code", "未指定"},
        {dgkUpdate, "Num", "未指定,連番,固定値,乱数値(数値),選択値,テンプレート,リンクテーブル値"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        // The one model serves all cases: only Kind changes, and the offered list is worked out
        // anew at each call.
        m.Kind = c.kind;
        EXPECT_EQ(offered(c.column), QString::fromUtf8(c.expected));
    }
    // TIMESTAMP-like names never offer random text (a type outside the
    // unsupported list that begins so).
    m.ColParams.push_back(ColParamsFromRow(Row("T", "timestampx", 0, true), 0, 0));
    m.Kind = dgkNormal;
    EXPECT_FALSE(m.OfferedSetTypes(int(m.ColParams.size()) - 1).contains(stRandStr));
}

// A computed column takes no value: no statement may name it, not even with
// "default". It is "指定不可" by default and alone on offer in every mode,
// a mode change leaves it so, and the statements leave it out whatever set
// type a settings file from before gave it.
TEST(DataGenColumnModel, AComputedColumnIsNeverWritten)
{
    DataGenModel m;
    m.Schema = QStringLiteral("dg");
    m.TableName = QStringLiteral("Calc");
    m.FPrimary = QStringList{QStringLiteral("ID")};
    // The row is taken by value because IsComputed is set on it before the conversion; Row has no
    // argument for that flag.
    for (TDataGenColumnRow row :
         {Row("ID", "int", 0, false, 10), Row("Qty", "int", 0, false, 10), Row("Total", "int", 0, true, 10),
          Row("Label", "nvarchar", 11, true), Row("Code", "nvarchar", 11, false)}) {
        row.IsComputed = row.ColumnName == QLatin1String("Total") || row.ColumnName == QLatin1String("Label")
                             ? QStringLiteral("1")
                             : QStringLiteral("0");
        m.ColParams.push_back(ColParamsFromRow(row, 0, 0));
    }
    m.SetDefaultParams(0);
    for (const TDataGenKind kind : {dgkNormal, dgkMaster, dgkUpdate}) {
        SCOPED_TRACE(int(kind));
        m.Kind = kind;
        m.ApplyKind(QDate(2024, 1, 30));
        // Positions 2 and 3 are the computed columns Total and Label.
        for (int i : {2, 3}) {
            EXPECT_EQ(m.ColParams.at(size_t(i)).SetType, stInvalid);
            EXPECT_EQ(m.OfferedSetTypes(i), QList<TSetType>{stInvalid});
        }
    }
    // ID needs its rule again because the loop ended in update mode, which takes the rule from a
    // key. Total and Label get rules they could not be given by choice, one without and one with a
    // value, to show that the statements go by the computed flag and not by the set type.
    m.ColParams[0].SetType = stSeqNum;
    m.ColParams[2].SetType = stNone;
    m.ColParams[3].SetType = stRandStr;
    m.ColParams[4].SetType = stRandStr;
    // Brackets as the name option gives them.
    const auto plain = [](QString sql) { return sql.remove(QLatin1Char('[')).remove(QLatin1Char(']')); };
    // The text is taken by value, so the brackets are removed from a copy, and the comparison does
    // not depend on whether the option puts them in.
    m.Kind = dgkNormal;
    EXPECT_EQ(plain(DataGenInsertSQL(m)),
              QStringLiteral("insert into dg.Calc(ID, Qty, Code) values (:COL0, :COL1, :COL4)"));
    m.Kind = dgkUpdate;
    // ID has a sequence and still does not appear after SET: a key is not rewritten in update
    // mode, although the INSERT above names it. Code keeps its number 4 as the fifth column.
    EXPECT_EQ(plain(DataGenUpdateSQL(m)), QStringLiteral("UPDATE dg.Calc SET Qty = :COL1, Code = :COL4"));
}

TEST(DataGenColumnModel, NullPercentageOnlyForNullableSetColumns)
{
    DataGenModel m = SampleModel();
    m.SetDefaultParams(0);
    EXPECT_FALSE(m.NullEnabled(m.IndexOfColumn(QStringLiteral("ID"))));
    EXPECT_FALSE(m.NullEnabled(m.IndexOfColumn(QStringLiteral("Num"))));
    // Qty is nullable, but without a rule there is nothing to mix NULLs into. Giving it stRandNum
    // below is enough to enable the percentage.
    EXPECT_FALSE(m.NullEnabled(m.IndexOfColumn(QStringLiteral("Qty")))); // 未指定
    m.ColParams[size_t(m.IndexOfColumn(QStringLiteral("Qty")))].SetType = stRandNum;
    EXPECT_TRUE(m.NullEnabled(m.IndexOfColumn(QStringLiteral("Qty"))));
}

TEST(DataGenColumnModel, SetTypeNamesRoundTrip)
{
    EXPECT_EQ(SetTypeName(stNone), QStringLiteral("未指定"));
    EXPECT_EQ(SetTypeName(stInvalid), QStringLiteral("指定不可"));
    // The names must be distinct for this to pass: if two set types shared one, the lookup could
    // return only one of them and the comparison with i would fail for the other.
    for (int i = 0; i < SetTypeCount; ++i) {
        TSetType t = stNone;
        ASSERT_TRUE(SetTypeFromName(SetTypeName(TSetType(i)), t));
        EXPECT_EQ(int(t), i);
    }
    TSetType t = stNone;
    EXPECT_FALSE(SetTypeFromName(QStringLiteral("x"), t));
}

// --- Catalogue statements ------------------------------------------------------------

class DataGenCatalogueSQL : public ::testing::TestWithParam<TDataGenDialect>
{
};

TEST_P(DataGenCatalogueSQL, MatchesGoldenTexts)
{
    // One golden file holds the texts of all dialects; the tag in front of each name keeps them
    // apart, as in "V9 table" and "V8 table".
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/datagen/data/catalogue.golden"));
    const TDataGenDialect d = GetParam();
    const QString tag = d == dgdAzure ? QStringLiteral("AZ") : d == dgdV9 ? QStringLiteral("V9") : QStringLiteral("V8");
    // A database and names that must stay one name each.
    const QString db = QStringLiteral("a.b]c");
    const struct
    {
        const char *name;
        QString text;
    } texts[] = {
        {"table", DataGenTableSQL(d, db)},
        {"column", DataGenColumnSQL(d, db)},
        {"constraint", DataGenConstraintSQL(d, db)},
        {"index column", DataGenIndexColumnSQL(d, db)},
        {"unique index", DataGenUniqueIndexSQL(d, db)},
        {"referenced key", DataGenReferencedKeySQL(d == dgdAzure, db)},
    };
    for (const auto &t : texts)
        EXPECT_TRUE(golden.Matches(tag + QLatin1Char(' ') + QLatin1String(t.name), t.text));
    // These three queries exist once and take no dialect, so a single run of the parameterised
    // test checks them; the same goes for the two below.
    if (d == dgdAzure) {
        EXPECT_TRUE(golden.Matches(QStringLiteral("AZ clustered index"), DataGenClusteredIndexSQL(db)));
        EXPECT_TRUE(golden.Matches(QStringLiteral("AZ view clustered index"), DataGenViewClusteredIndexSQL(db)));
        EXPECT_TRUE(golden.Matches(QStringLiteral("AZ object kind"), DataGenObjectKindSQL()));
    }
    if (d == dgdV9) {
        EXPECT_TRUE(golden.Matches(QStringLiteral("constraint columns"), DataGenConstraintColumnsSQL(db)));
        EXPECT_TRUE(golden.Matches(QStringLiteral("referenced column"), DataGenReferencedColumnSQL(db)));
    }
}

// A TEST_P body runs only for the values instantiated here, so a new dialect has to be added to
// this list to be checked.
INSTANTIATE_TEST_SUITE_P(Dialects, DataGenCatalogueSQL, ::testing::Values(dgdAzure, dgdV9, dgdV8));

// A plain TEST that runs once, outside the dialect parameters: the parameterised runs are reported
// under the Dialects/ prefix.
TEST(DataGenCatalogueSQL, ColumnArgumentBracketsEachPart)
{
    // Inside brackets a closing bracket is doubled and a dot is an ordinary character, so "a.b]c"
    // becomes "[a.b]]c]" and stays one name.
    EXPECT_EQ(DataGenColumnArgument(QStringLiteral("a.b]c"), QStringLiteral("T.1")), QStringLiteral("[a.b]]c].[T.1]"));
    // The first argument decides for Azure even with version 12 beside it; without it the version
    // picks the dialect, 9 or 8 here.
    EXPECT_EQ(DataGenDialect(true, 12), dgdAzure);
    EXPECT_EQ(DataGenDialect(false, 9), dgdV9);
    EXPECT_EQ(DataGenDialect(false, 8), dgdV8);
}

} // namespace
