/*
 * Decides how the columns of a table may be filled with generated data, and builds the catalogue
 * queries that describe the table. ColParamsFromRow turns a catalogue row into a TColParams;
 * SetDefaultParams gives the columns a first set type, OfferedSetTypes says which types a column
 * may take, and ApplyKind corrects the choices once Kind has changed. These methods share
 * ColParams, Kind and the key lists, so the lists and MasterColumns must be filled before
 * SetDefaultParams runs. The statement builders keep no state and run nothing: they return text
 * with named parameters, varied by dialect where the servers' catalogues differ.
 */
#include "datagen/datagenmodel.h"

#include "connection/fobject_sql.h"
#include "core/zksub_text.h"
#include "datagen/datagenvalues.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Indexed by int(TSetType), so the order must follow the enum. A name left out still compiles: the
// last entry becomes a null pointer and the names after the gap shift by one.
const char *const kSetTypeNames[SetTypeCount] = {
    "未指定", "連番",         "連番(日付)",       "乱数値(数値)", "乱数値(文字)", "乱数値(日時)", "選択値",
    "固定値", "テンプレート", "リンクテーブル値", "親テーブル値", "IDENTITY",     "指定不可",
};

// Matches whole names, so "CHAR" in the list does not catch a VARCHAR column. Letter case is
// ignored, which lets DataGenTypeText pass types just as the catalogue wrote them.
bool InList(const QString &dataType, std::initializer_list<const char *> names)
{
    // Lengths first: a caseless compare is dear, and this runs several
    // times per column of a table.
    for (const char *name : names) {
        const QLatin1String word(name);
        if (word.size() == dataType.size() && dataType.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "quotename(a) + N'.' + quotename(b)": both parts bracketed on the server.
QString QuotedPair(const QString &schema, const QString &name)
{
    // The arguments are SQL expressions such as :OWNER or a.name, not literal names. Both are put
    // in by one arg() call, so a percent sign in the first is not taken for a place marker.
    return QStringLiteral("quotename(%1) + N'.' + quotename(%2)").arg(schema, name);
}

} // namespace

QString SetTypeName(TSetType type)
{
    // Made once: the list writes a name per row on every mode change.
    static const QStringList names = [] {
        QStringList l;
        for (int i = 0; i < SetTypeCount; ++i)
            l << QString::fromUtf8(kSetTypeNames[i]);
        return l;
    }();
    const int i = int(type);
    // A number outside the enum gives an empty name instead of reading past the list.
    return i >= 0 && i < SetTypeCount ? names.at(i) : QString();
}

// The inverse of SetTypeName, by exact match. On false, type keeps the value the caller gave it.
bool SetTypeFromName(const QString &name, TSetType &type)
{
    for (int i = 0; i < SetTypeCount; ++i)
        if (name == QString::fromUtf8(kSetTypeNames[i])) {
            type = TSetType(i);
            return true;
        }
    return false;
}

// OfferedSetTypes gives these types nothing but stInvalid, unless the column is an identity, which
// it tests first.
bool IsUnsupportedType(const QString &dataType)
{
    return InList(dataType, {"BINARY", "VARBINARY", "IMAGE", "CURSOR", "TIMESTAMP", "HIERARCHYID", "UNIQUEIDENTIFIER",
                             "SQL_VARIANT", "XML", "TABLE", "GEOGRAPHY", "GEOMETRY"});
}

// Decides between random numbers and random text as an offer, and in SetDefaultParams whether a
// key's sequence sets StrFull.
bool IsNumericType(const QString &dataType)
{
    return InList(dataType, {"BIT", "INT", "SMALLINT", "TINYINT", "BIGINT", "DECIMAL", "NUMERIC", "FLOAT", "REAL",
                             "MONEY", "SMALLMONEY"});
}

// TIME is left out on purpose: these types can take stSeqDate, which steps through dates, while
// TIME has no sequence. Use IsDateTimeType where TIME belongs with them.
bool IsDateType(const QString &dataType)
{
    return InList(dataType, {"DATETIME", "DATE", "DATETIME2", "SMALLDATETIME", "DATETIMEOFFSET"});
}

bool IsDateTimeType(const QString &dataType)
{
    return IsDateType(dataType) || dataType.compare(QLatin1String("TIME"), Qt::CaseInsensitive) == 0;
}

bool IsCharType(const QString &dataType)
{
    // A nullable column of these types starts with random text in SetDefaultParams, where most
    // other nullable columns start with stNone.
    return InList(dataType, {"CHAR", "NCHAR", "VARCHAR", "NVARCHAR", "TEXT", "NTEXT"});
}

// Length has no single meaning: it holds characters for varchar(50), fractional digits for
// datetime2(3) and the precision for decimal(10,2), which gives Length 10 and Scale 2. Read it
// together with DataType.
TColParams ColParamsFromRow(const TDataGenColumnRow &row, int identSeed, int identInc)
{
    TColParams r;
    r.ColumnName = row.ColumnName;
    // Upper case is needed beyond this function: MandatorySetType, OfferedSetTypes and
    // SetDefaultParams compare with == against "TIME" or "DATE", and a lower-case "time" would be
    // treated as a type with a number sequence.
    r.DataType = row.DataType.toUpper();
    const QString &t = r.DataType;
    // A null length becomes 0, which keeps it apart from the negative length of a max type.
    // varchar(max) arrives as -1 and gets Length 8000; a null length gives 0.
    const int maxLength = row.MaxLengthNull ? 0 : row.MaxLength;
    if (InList(t, {"VARCHAR", "NVARCHAR", "VARBINARY"}))
        r.Length = maxLength < 0 ? 8000 : maxLength;
    else if (InList(t, {"TIME", "DATETIME2", "DATETIMEOFFSET"}))
        r.Length = row.FracScale;
    else if (InList(t, {"NUMERIC", "DECIMAL"})) {
        r.Length = row.Precision;
        r.Scale = row.Scale;
    } else
        r.Length = maxLength;
    // Tests the raw maxLength, since r.Length has already been replaced by 8000 for a max type and
    // no longer tells it from varchar(8000).
    r.IsClob = InList(t, {"TEXT", "NTEXT"}) || (InList(t, {"VARCHAR", "NVARCHAR"}) && maxLength < 0);
    // Just "Y" makes a column nullable; an empty or unexpected value counts as NOT NULL.
    r.NotNull = row.IsNullable != QLatin1String("Y");
    r.Default = row.Default;
    r.IsIdentity = row.IsIdentity == QLatin1String("1");
    r.IsComputed = row.IsComputed == QLatin1String("1");
    // Seed and increment belong to the table, so they are passed in from outside the row and given
    // to the identity column alone.
    if (r.IsIdentity) {
        r.ID_Seed = identSeed;
        r.ID_Inc = identInc;
    }
    return r;
}

// Writes the type as it would stand in a declaration: decimal with precision 10 and scale 2 gives
// "decimal(10,2)", and a varchar of length -1 gives "varchar(max)" when dbVer is above 8. The
// letter case of the row is kept, unlike in ColParamsFromRow.
QString DataGenTypeText(const TDataGenColumnRow &row, int dbVer)
{
    const QString &t = row.DataType;
    const int len = row.MaxLengthNull ? 0 : row.MaxLength;
    QString size;
    if (InList(t, {"CHAR", "NCHAR", "BINARY"}))
        size = QString::number(len);
    else if (InList(t, {"VARCHAR", "NVARCHAR", "VARBINARY"}))
        size = len == -1 && dbVer > 8 ? QStringLiteral("max") : QString::number(len);
    else if (InList(t, {"NUMERIC", "DECIMAL"}))
        size = QString::number(row.Precision) + QLatin1Char(',') + QString::number(row.Scale);
    else if (InList(t, {"FLOAT", "REAL"}))
        size = QString::number(row.Precision);
    else if (InList(t, {"TIME", "DATETIME2", "DATETIMEOFFSET"}))
        size = QString::number(row.FracScale);
    // Types that matched no branch, such as int, have no size and are returned bare.
    return size.isEmpty() ? t : t + QLatin1Char('(') + size + QLatin1Char(')');
}

// --- DataGenModel ------------------------------------------------------------------

int DataGenModel::IndexOfColumn(const QString &name) const
{
    // The match is exact, letter case included. The result is -1 when no column has the name, so
    // it must be tested before it is used as an index.
    for (size_t i = 0; i < ColParams.size(); ++i)
        if (ColParams[i].ColumnName == name)
            return int(i);
    return -1;
}

// StrType is an index into this list, as DataGenParamText shows, so reordering or inserting names
// changes what existing settings mean. Add new ones at the end.
QStringList DataGenStrTypeNames()
{
    return {QStringLiteral("英字のみ"), QStringLiteral("数字のみ"), QStringLiteral("英数字"),
            QStringLiteral("全角文字"), QStringLiteral("URL"),      QStringLiteral("メールアドレス"),
            QStringLiteral("電話番号"), QStringLiteral("郵便番号")};
}

// DateType is an index into this list: 0 is a date with a random time, 1 is the date with the time
// fixed at midnight. SetDefaultParams relies on 1 for date keys.
QStringList DataGenDateTypeNames()
{
    return {QStringLiteral("日時 ( 時刻はランダムにセット )"), QStringLiteral("日付のみ ( 時刻は 0 時固定 )")};
}

// Clears what can be chosen for a column and leaves what the catalogue says about it: name, type,
// length, NotNull, default, identity and computed flags. A new setting needs a line here, or it
// survives ResetMasterRow.
void ClearColSettings(TColParams &r)
{
    r.SetType = stNone;
    r.NullPar = 0;
    r.NumFrom = 0;
    r.NumTo = 0;
    r.Marume = 0;
    r.StrType = 0;
    r.StrFull = false;
    r.FlgPrefix = false;
    r.StrPrefix.clear();
    r.StrDigit.clear();
    r.DateType = 0;
    r.DateFrom = 0;
    r.DateTo = 0;
    r.Variable.clear();
    r.Template1.clear();
    r.Template2.clear();
    r.TemplateName1.clear();
    r.TemplateName2.clear();
    r.TemplateSep.clear();
    r.LinkDatabase.clear();
    r.LinkOwner.clear();
    r.LinkTable.clear();
    r.LinkColumn.clear();
    r.LinkQueryTabPos = 0;
    r.LinkQueryColPos = 0;
}

namespace {

// A number edit's text: empty for 0.
QString EditNumberText(double value)
{
    // An unset end of a range and a real 0 look the same here: a range from 0 to 100 is shown as
    // "～100".
    return value == 0 ? QString() : DataGenNumberText(value);
}

QString ListText(const QStringList &names, int index)
{
    // An index outside the list gives empty text, so a bad StrType or DateType cannot stop the
    // column list from being written.
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

} // namespace

// Builds a one-line summary of the settings that matter for the current set type. Settings left
// over from another type stay in r but are not shown.
QString DataGenParamText(const TColParams &r)
{
    QString p;
    switch (r.SetType) {
    case stSeqNum:
    case stRandNum:
        // Prefix, range and Marume are added in that order and each is skipped when unset. Prefix
        // "A", range 1 to 100 and Marume 5 give "A + 1～100(5)"; a fresh key from SetDefaultParams,
        // with NumFrom 1, NumTo 0 and Marume 1, gives "1～(1)".
        if (r.FlgPrefix && !r.StrPrefix.isEmpty())
            p = r.StrPrefix + QStringLiteral(" + ");
        if (r.NumFrom != 0 || r.NumTo != 0)
            p += EditNumberText(r.NumFrom) + QStringLiteral("～") + EditNumberText(r.NumTo);
        if (r.Marume != 0)
            p += QLatin1Char('(') + EditNumberText(r.Marume) + QLatin1Char(')');
        break;
    case stRandStr: p = ListText(DataGenStrTypeNames(), r.StrType); break;
    case stSeqDate:
    case stRandDate: p = ListText(DataGenDateTypeNames(), r.DateType); break;
    // Empty lines at the end of the list would leave a tail of commas, so the loop strips them:
    // "a", "b", "", "" joins to "a,b,," and is shown as "a,b". Empty lines in the middle stay
    // visible.
    case stIn:
        p = r.Variable.join(QLatin1Char(',')).trimmed();
        while (p.endsWith(QLatin1Char(',')))
            p.chop(1);
        break;
    // The lines form one expression, so they are joined by spaces, and a single trailing comma is
    // dropped at most.
    case stVar:
        p = r.Variable.join(QLatin1Char(' ')).trimmed();
        if (p.endsWith(QLatin1Char(',')))
            p.chop(1);
        break;
    case stTemplate: p = r.TemplateName1 + QLatin1Char(' ') + r.TemplateName2; break;
    case stMaster: p = r.LinkColumn; break;
    // Empty parts are skipped together with their dot: no database, owner "dbo", table "T" and
    // column "C" give "dbo.T.C".
    case stLink:
        for (const QString &part : {r.LinkDatabase, r.LinkOwner, r.LinkTable})
            if (!part.isEmpty())
                p += part + QLatin1Char('.');
        p += r.LinkColumn;
        break;
    default: break;
    }
    // Added after the switch so that it applies whatever the set type is. A NullPar of 10 appends
    // " NULL10%".
    if (r.NullPar != 0)
        p += QStringLiteral(" NULL") + QString::number(r.NullPar) + QLatin1Char('%');
    return p;
}

// Names the type a NOT NULL column falls back to when it has none. The result is not checked
// against the offered list: a NOT NULL XML column yields stSeqNum here although it is offered
// stInvalid alone, so callers must test it with OfferedSetTypes, as ApplyKind and ResetMasterRow
// do.
TSetType DataGenModel::MandatorySetType(int index) const
{
    const QString &t = ColParams.at(size_t(index)).DataType;
    if (IsDateType(t))
        return stSeqDate;
    // No sequence of times exists.
    if (t == QLatin1String("TIME"))
        return IsKeyOrUnique(index) ? stVar : stRandDate;
    // Text columns end up here too, not just numeric ones: their sequence is a numbered one as
    // well.
    return stSeqNum;
}

// Fills just the ends that are still 0, each on its own, so a start that was already chosen is
// kept when the end is missing. Rows whose set type is not a date type are left alone, which lets
// callers run it over any row.
void FillDateRange(TColParams &r, const QDate &today)
{
    if (r.SetType != stSeqDate && r.SetType != stRandDate)
        return;
    // Day zero is no date anyone chose: 1899-12-30 in every row, which
    // smalldatetime refuses and the other types keep without a word.
    if (r.DateFrom == 0)
        r.DateFrom = TDateTimeFromDateTime(QDateTime(today, QTime(0, 0)));
    // addMonths keeps to the calendar: from 31 January the range ends on the last day of February.
    if (r.DateTo == 0)
        r.DateTo = TDateTimeFromDateTime(QDateTime(today.addMonths(1), QTime(0, 0)));
}

// Turns a row that took its value from the master table into an ordinary one. Kind must already
// hold the new mode, because OfferedSetTypes reads it. A nullable column is left at stNone.
void DataGenModel::ResetMasterRow(int index, const QDate &today)
{
    TColParams &r = ColParams.at(size_t(index));
    ClearColSettings(r);
    if (r.NotNull && OfferedSetTypes(index).contains(MandatorySetType(index)))
        r.SetType = MandatorySetType(index);
    FillDateRange(r, today);
}

// Call it after Kind has been set. It returns the indexes of the rows it altered, in column order,
// so that a caller can refresh those rows and no others.
QList<int> DataGenModel::ApplyKind(const QDate &today)
{
    QList<int> changed;
    for (int i = 0; i < int(ColParams.size()); ++i) {
        TColParams &r = ColParams[size_t(i)];
        // Taken before the reset, so that the comparison at the end of the loop sees the type the
        // row had on entry.
        const TSetType before = r.SetType;
        // stMaster is offered in master mode alone. A row still holding it in another mode loses
        // its other settings too, since LinkColumn would otherwise outlive the link.
        const bool reset = Kind != dgkMaster && r.SetType == stMaster;
        if (reset)
            ResetMasterRow(i, today);
        // Computed comes first because such a column can be neither written nor chosen for,
        // whatever the mode and even if it is part of a key.
        if (r.IsComputed) {
            r.SetType = stInvalid;
        } else if (Kind == dgkUpdate) {
            // Other columns keep their choice in update mode, NOT NULL ones included, since stNone
            // is offered to them there.
            if (IsPrimary(i))
                r.SetType = stNone;
        } else if (r.IsIdentity) {
            // Update mode's "未指定" on an identity key would put "default"
            // into every INSERT, which the server refuses.
            r.SetType = stIdentity;
        } else if (r.NotNull && r.SetType == stNone) {
            // A type that offers neither keeps its row as it is.
            const TSetType target = MandatorySetType(i);
            if (OfferedSetTypes(i).contains(target))
                r.SetType = target;
            // A row that has just become stSeqDate or stRandDate may still have both ends at 0.
            // For other types the call changes nothing.
            FillDateRange(r, today);
        }
        if (reset || r.SetType != before)
            changed << i;
    }
    return changed;
}

// Names are compared exactly, so FPrimary has to spell them as ColParams does.
bool DataGenModel::IsPrimary(int index) const
{
    return FPrimary.contains(ColParams.at(size_t(index)).ColumnName);
}

// Goes by column name alone: a column found in either list is treated as if it had to be unique by
// itself, and the types that may repeat a value are withheld from it.
bool DataGenModel::IsKeyOrUnique(int index) const
{
    const QString &name = ColParams.at(size_t(index)).ColumnName;
    return FPrimary.contains(name) || FUnique.contains(name);
}

// The first rule that fits a column wins: computed, link to the master, server default, identity,
// ordinary column, key. It sets just the fields its choice needs and clears none, so it expects
// freshly read columns.
void DataGenModel::SetDefaultParams(TDateTime now)
{
    for (size_t i = 0; i < ColParams.size(); ++i) {
        TColParams &r = ColParams[i];
        const QString &t = r.DataType;
        if (r.IsComputed) {
            r.SetType = stInvalid;
            continue;
        }
        if (Kind == dgkMaster) {
            // FForeign1 and FForeign2 run in parallel: the column at position n of the first
            // refers to the column at position n of the second. A missing partner gives an empty
            // LinkColumn.
            const int fk = FForeign1.indexOf(r.ColumnName);
            if (fk >= 0) {
                r.SetType = stMaster;
                r.LinkColumn = FForeign2.value(fk);
                continue;
            }
            // A master column of the same name is the second choice. The foreign key goes first
            // because it can point to a column with a different name.
            if (MasterColumns.contains(r.ColumnName)) {
                r.SetType = stMaster;
                r.LinkColumn = r.ColumnName;
                continue;
            }
        }
        // A default of blanks alone counts as none. This test comes before the key test, so a key
        // column with a default starts with that default and not with a sequence.
        if (!r.Default.trimmed().isEmpty()) {
            r.SetType = stVar;
            static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
            // The pattern tries \r\n before the single characters, so a Windows line end is one
            // break and leaves no empty entry between two lines.
            r.Variable = r.Default.split(lineBreak);
            continue;
        }
        if (r.IsIdentity) {
            r.SetType = stIdentity;
            continue;
        }
        // A nullable column is mostly left at stNone: a nullable int starts without values, a
        // nullable varchar with random text, and an unsupported type with stInvalid.
        if (!IsKeyOrUnique(int(i))) {
            if (r.NotNull)
                r.SetType = IsNumericType(t) ? stRandNum : IsDateTimeType(t) ? stRandDate : stRandStr;
            else
                r.SetType = IsUnsupportedType(t) ? stInvalid : IsCharType(t) ? stRandStr : stNone;
            continue;
        }
        if (IsDateType(t)) {
            r.SetType = stSeqDate;
            r.DateType = 1;
            // TDateTime keeps the time of day as the fraction, so floor leaves midnight: 45000.75
            // becomes 45000. DateTo is still 0 here and is filled by the loop at the end.
            r.DateFrom = t == QLatin1String("DATE") ? std::floor(now) : now;
        } else if (t == QLatin1String("TIME")) {
            // A key of TIME gets no sequence: its offered list has none.
            r.SetType = stRandDate;
        } else {
            // The sequence starts at 1 and NumTo is left as it was. StrFull is set for a char key
            // and not for an int key.
            r.SetType = stSeqNum;
            r.NumFrom = 1;
            r.Marume = 1;
            r.StrFull = !IsNumericType(t);
        }
    }
    // Random dates of a mandatory column get the pickers' range.
    const QDate today = DateTimeFromTDateTime(now).date();
    // Ends that are already set stay: a DATETIME key keeps now as its start and just gets an end
    // one month from today.
    for (TColParams &r : ColParams)
        FillDateRange(r, today);
}

// Says which set types a column may take in the current Kind. The early returns are the cases with
// no choice, and their order counts: an identity is recognised before its data type is looked at.
// A nullable int outside any key gets, in a mode that is neither master nor update, stNone,
// stSeqNum, stVar, stRandNum, stIn, stTemplate and stLink.
QList<TSetType> DataGenModel::OfferedSetTypes(int index) const
{
    const TColParams &r = ColParams.at(size_t(index));
    const QString &t = r.DataType;
    if (r.IsIdentity)
        return {stIdentity};
    if (IsUnsupportedType(t) || r.IsComputed)
        return {stInvalid};
    if (Kind == dgkUpdate && IsPrimary(index))
        return {stNone};
    QList<TSetType> out;
    // Outside update mode a NOT NULL column is not offered stNone and has to be given a source of
    // values.
    if (!r.NotNull || Kind == dgkUpdate)
        out << stNone;
    if (IsDateType(t))
        out << stSeqDate;
    else if (t != QLatin1String("TIME"))
        out << stSeqNum;
    out << stVar;
    // Random values, a pick from a list and templates can repeat, so columns that must be unique
    // do not get them. A TIME key is left with stVar and stLink, plus stMaster in master mode,
    // which is why MandatorySetType gives it stVar.
    if (!IsKeyOrUnique(index)) {
        if (IsNumericType(t))
            out << stRandNum;
        if (!IsNumericType(t) && !IsDateTimeType(t) && !t.startsWith(QLatin1String("TIMESTAMP")))
            out << stRandStr;
        if (IsDateTimeType(t))
            out << stRandDate;
        out << stIn << stTemplate;
    }
    out << stLink;
    if (Kind == dgkMaster)
        out << stMaster;
    return out;
}

// Tells whether a share of NULLs can be set. It is false for NOT NULL columns, and for stNone and
// stIdentity, where no generated value exists that a NULL could replace.
bool DataGenModel::NullEnabled(int index) const
{
    const TColParams &r = ColParams.at(size_t(index));
    return !r.NotNull && r.SetType != stNone && r.SetType != stIdentity;
}

// --- Catalogue statements ----------------------------------------------------------

TDataGenDialect DataGenDialect(bool isAzure, int dbVer)
{
    // isAzure is tested first, so the version number has no say for Azure. Otherwise 9 and above
    // use the sys views and anything lower the old system tables.
    return isAzure ? dgdAzure : dbVer >= 9 ? dgdV9 : dgdV8;
}

// Returns schema, table name, comment, seed and increment, for tables and views. The parameters
// differ: the Azure text takes :OWNER and :TABLENAME, the other two :OWNER and :NAME. Seed and
// increment are null for a table without an identity column.
QString DataGenTableSQL(TDataGenDialect dialect, const QString &database)
{
    // IDENT_SEED takes the table's name: qualified and bracketed, so a table
    // outside the login's default schema still answers.
    if (dialect == dgdAzure)
        return UseText(database)
               + QStringLiteral("select schema_name(a.uid), object_name(a.id), cast(null as varchar) as comment, "
                                "IDENT_SEED(quotename(schema_name(a.uid)) + N'.' + quotename(a.name)) AS seed, "
                                "IDENT_INCR(quotename(schema_name(a.uid)) + N'.' + quotename(a.name)) AS inc "
                                "from dbo.sysobjects a where a.id = object_id(")
               + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":TABLENAME"))
               + QStringLiteral(") and (a.xtype = N'U' or a.xtype = N'V')");
    // The oldest dialect has no schema_name(), and an object's owner plays the part of the schema
    // there.
    const QString s = dialect == dgdV9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)");
    // minor_id or smallid 0 picks the description of the table itself and not of a column. The
    // outer join keeps a table that has no description.
    const QString j = dialect == dgdV9 ? QStringLiteral(" left outer join sys.extended_properties as b on b.name = "
                                                        "N'MS_Description' and b.major_id = a.id and b.minor_id = 0")
                                       : QStringLiteral(" left outer join dbo.sysproperties as b on b.name = "
                                                        "N'MS_Description' and b.id = a.id and b.smallid = 0");
    const QString qualified = QuotedPair(s, QStringLiteral("a.name"));
    // The collate clause compares the parameter under the database's own collation, not the one it
    // happened to arrive with.
    return UseText(database) + QStringLiteral("select ") + s
           + QStringLiteral(", object_name(a.id), cast(b.value as varchar(7500)) as comment, ")
           + QStringLiteral(" IDENT_SEED(") + qualified + QStringLiteral(") AS seed, IDENT_INCR(") + qualified
           + QStringLiteral(") AS inc ") + QStringLiteral(" from dbo.sysobjects as a") + j + QStringLiteral(" where ")
           + s + QStringLiteral(" = :OWNER collate database_default") + QStringLiteral(" and a.name = :NAME")
           + QStringLiteral(" and (a.xtype = N'U' or a.xtype = N'V')");
}

// Quotes the parts on this side, where QuotedPair leaves it to the server. It suits
// object_id(:name) in DataGenColumnSQL, which uses its parameter as given.
QString DataGenColumnArgument(const QString &schema, const QString &name)
{
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
}

QString DataGenObjectArgument(const QString &database, const QString &schema, const QString &name)
{
    // The same quoting with the database in front, for a name that must resolve whatever database
    // is current.
    return QuoteName(database) + QLatin1Char('.') + DataGenColumnArgument(schema, name);
}

// One row per column, in column order. The dialects do not return the same columns: the oldest one
// lacks scale, so isComputed is the twelfth column in the other two and the eleventh there. Read
// the fields by name, or allow for the shift.
QString DataGenColumnSQL(TDataGenDialect dialect, const QString &database)
{
    // INFORMATION_SCHEMA has no object ids, so the id is worked out from schema and name to join
    // its rows to syscolumns.
    const QString colsId = QStringLiteral("OBJECT_ID(")
                           + QuotedPair(QStringLiteral("cols.TABLE_SCHEMA"), QStringLiteral("cols.TABLE_NAME"))
                           + QLatin1Char(')');
    // The comment is a plain null here, which keeps the columns in the same places as in the next
    // dialect. scol.scale stands beside NUMERIC_SCALE because the latter is null for time types,
    // whose fractional digits are needed too.
    if (dialect == dgdAzure)
        return UseText(database)
               + QStringLiteral("select cols.COLUMN_NAME, cols.DATA_TYPE, cols.CHARACTER_OCTET_LENGTH, "
                                "cols.NUMERIC_PRECISION,"
                                " cols.NUMERIC_SCALE, cols.CHARACTER_MAXIMUM_LENGTH, CASE cols.IS_NULLABLE WHEN "
                                "N'YES' THEN N'Y' ELSE N'N' END AS IS_NULLABLE, cols.COLUMN_DEFAULT"
                                " ,cast(null as varchar) as comment "
                                " ,COLUMNPROPERTY(col.id, col.name, N'IsIdentity') as isIdentity "
                                " ,scol.scale"
                                " ,COLUMNPROPERTY(col.id, col.name, N'IsComputed') as isComputed"
                                " from INFORMATION_SCHEMA.COLUMNS cols"
                                " inner join dbo.syscolumns col on ")
               + colsId + QStringLiteral(" = col.id and COLUMNPROPERTY(") + colsId
               + QStringLiteral(", cols.COLUMN_NAME, N'ColumnID') = col.colid"
                                " inner join sys.columns scol"
                                " on col.id = scol.object_id and col.colid = scol.column_id"
                                " where col.id = object_id(:name)"
                                " order by col.id, col.colid");
    // The pieces are joined by single spaces, so none needs a space at its end. The join to the
    // descriptions is an outer one, or columns without a description would be missing.
    if (dialect == dgdV9)
        return UseText(database)
               + QStringList{
                   QStringLiteral("select cols.COLUMN_NAME, cols.DATA_TYPE, cols.CHARACTER_OCTET_LENGTH, "
                                  "cols.NUMERIC_PRECISION, cols.NUMERIC_SCALE, cols.CHARACTER_MAXIMUM_LENGTH, CASE "
                                  "cols.IS_NULLABLE WHEN N'YES' THEN N'Y' ELSE N'N' END AS IS_NULLABLE, "
                                  "cols.COLUMN_DEFAULT"),
                   QStringLiteral(",cast(prop.value as varchar(7500)) as comment  ,COLUMNPROPERTY(col.id, col.name, "
                                  "N'IsIdentity') as isIdentity  ,scol.scale"),
                   QStringLiteral(",COLUMNPROPERTY(col.id, col.name, N'IsComputed') as isComputed"),
                   QStringLiteral("from INFORMATION_SCHEMA.COLUMNS cols"),
                   QStringLiteral("inner join dbo.syscolumns col"),
                   QStringLiteral("on ") + colsId + QStringLiteral(" = col.id and COLUMNPROPERTY(") + colsId
                       + QStringLiteral(", cols.COLUMN_NAME, N'ColumnID') = col.colid"),
                   QStringLiteral("left outer join sys.extended_properties prop"),
                   QStringLiteral("on prop.name = N'MS_Description' and prop.major_id = col.id and prop.minor_id = "
                                  "col.colid"),
                   QStringLiteral("inner join sys.columns scol"),
                   QStringLiteral("on col.id = scol.object_id and col.colid = scol.column_id"),
                   QStringLiteral("where col.id = object_id(:name)"),
                   QStringLiteral("order by col.id, col.colid"),
               }.join(QLatin1Char(' '));
    // Reads the system tables directly. Two conditions keep it to one row per column: com.colid =
    // 1 takes the first piece of a long default, which syscomments splits over rows, and the
    // AUTO_INCREMENT test drops the identity variants of a type. Columns the login has no
    // permission on are left out.
    return UseText(database)
           + QStringList{
               QStringLiteral("select col.name      as COLUMN_NAME"),
               QStringLiteral(",spt_dtp.LOCAL_TYPE_NAME  as DATA_TYPE"),
               QStringLiteral(",convert(int, spt_dtp.charbin +    case when spt_dtp.LOCAL_TYPE_NAME in (N'nchar', "
                              "N'nvarchar', N'ntext')   then  2*OdbcPrec(col.xtype, col.length, col.xprec)   else  "
                              "OdbcPrec(col.xtype, col.length, col.xprec)    end)       as CHARACTER_OCTET_LENGTH"),
               QStringLiteral(",nullif(col.xprec, 0)   as NUMERIC_PRECISION"),
               QStringLiteral(",col.scale      as NUMERIC_SCALE"),
               QStringLiteral(",convert(int,    OdbcPrec(col.xtype, col.length, col.xprec)    + spt_dtp.charbin)   "
                              "as CHARACTER_MAXIMUM_LENGTH"),
               QStringLiteral(",case col.isnullable  when 1 then N'Y'  else        N'N' end        as IS_NULLABLE"),
               QStringLiteral(",com.text      as COLUMN_DEFAULT  ,cast(prop.value as varchar(7500)) as comment  , "
                              "COLUMNPROPERTY(col.id, col.name, N'IsIdentity') as isIdentity"),
               QStringLiteral(",COLUMNPROPERTY(col.id, col.name, N'IsComputed') as isComputed  FROM sysobjects obj,"),
               QStringLiteral("master.dbo.spt_datatype_info spt_dtp, systypes typ, syscolumns col"),
               QStringLiteral("left outer join syscomments com"),
               QStringLiteral("on col.cdefault = com.id"),
               QStringLiteral("AND com.colid = 1"),
               QStringLiteral("left outer join sysproperties prop"),
               QStringLiteral("on prop.name = N'MS_Description' and prop.id = col.id and prop.smallid = col.colid,"),
               QStringLiteral("master.dbo.syscharsets  a_cha"),
               QStringLiteral("WHERE obj.id = object_id(:NAME)"),
               QStringLiteral("AND permissions(obj.id, col.name) != 0"),
               QStringLiteral("AND obj.id = col.id"),
               QStringLiteral("AND typ.xtype = spt_dtp.ss_dtype"),
               QStringLiteral("AND (spt_dtp.ODBCVer is null or spt_dtp.ODBCVer = 2)"),
               QStringLiteral("AND obj.xtype in (N'U', N'V')"),
               QStringLiteral("AND col.xusertype = typ.xusertype"),
               QStringLiteral("AND (spt_dtp.AUTO_INCREMENT is null or spt_dtp.AUTO_INCREMENT = 0)"),
               QStringLiteral("AND a_cha.id = isnull(convert(tinyint, CollationPropertyFromID(col.collationid, "
                              "N'sqlcharset')),   convert(tinyint, ServerProperty(N'sqlcharset')))"),
               QStringLiteral("ORDER BY col.id, col.colid"),
           }.join(QLatin1Char(' '));
}

// Returns name and xtype pairs for the table given by :OWNER and :TABLENAME. The kinds are not
// filtered, so the reader has to pick primary, unique and foreign keys by xtype.
QString DataGenConstraintSQL(TDataGenDialect dialect, const QString &database)
{
    const QString table = QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":TABLENAME"));
    // Takes the objects whose parent is the table. Triggers have a parent as well, so they can
    // appear among the constraints.
    if (dialect == dgdAzure)
        return UseText(database)
               + QStringLiteral("select a.name, a.xtype from sys.sysobjects a "
                                "left outer join sys.sysobjects b on a.parent_obj = b.id "
                                "where b.id = object_id(")
               + table + QLatin1Char(')');
    if (dialect == dgdV9)
        return UseText(database) + QStringLiteral("select object_name(a.constid), b.xtype from sysconstraints a")
               + QStringLiteral(" left outer join sysobjects b ") + QStringLiteral(" on a.constid = object_id(")
               + QuotedPair(QStringLiteral("schema_name(b.uid)"), QStringLiteral("b.name")) + QStringLiteral(") ")
               + QStringLiteral(" where a.id = object_id(") + table + QLatin1Char(')');
    // Without schema_name(): the constraint's own row of sysobjects.
    return UseText(database)
           + QStringLiteral("select object_name(a.constid), b.xtype from sysconstraints a"
                            " left outer join sysobjects b "
                            " on a.constid = b.id "
                            " where a.id = object_id(")
           + table + QLatin1Char(')');
}

// Lists the columns of the index named by :IDXNAME. There is no ORDER BY, so the order of the rows
// must not be taken for the order of the key.
QString DataGenIndexColumnSQL(TDataGenDialect dialect, const QString &database)
{
    const QString table = QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":TABLENAME"));
    if (dialect == dgdV8)
        return UseText(database)
               + QStringLiteral("select b.name from sysindexes a, syscolumns b, sysindexkeys c"
                                " where a.id    = b.id"
                                "   and b.id    = c.id"
                                "   and a.indid = c.indid"
                                "   and b.colid = c.colid"
                                "   and b.id    = object_id(")
               + table + QStringLiteral(")   and a.name  = :IDXNAME");
    // Serves both newer dialects. Index ids repeat from table to table, which is why object_id is
    // joined along with index_id.
    return UseText(database)
           + QStringLiteral("select b.name from sys.index_columns a ,sys.columns b , sys.indexes c"
                            " where a.object_id = b.object_id"
                            "   and b.object_id = c.object_id"
                            "   and a.column_id = b.column_id"
                            "   and a.index_id  = c.index_id"
                            "   and a.object_id = object_id(")
           + table + QStringLiteral(")   and c.name      = :IDXNAME");
}

// Gives the columns of the unique indexes without saying which index they come from. A primary key
// is backed by a unique index, so its columns appear too, and a column in two such indexes appears
// twice.
QString DataGenUniqueIndexSQL(TDataGenDialect dialect, const QString &database)
{
    const QString table = QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":TABLENAME"));
    // is_unique is a bit column; the server converts 'true' to 1 for the comparison.
    if (dialect == dgdAzure)
        return UseText(database)
               + QStringLiteral("select d.name from sys.indexes a "
                                "inner join sys.sysobjects b "
                                "on a.object_id = b.id "
                                "inner join sys.index_columns c "
                                "on a.object_id = c.object_id and a.index_id = c.index_id "
                                "inner join sys.syscolumns d "
                                "on c.column_id = d.colid and a.object_id = d.id "
                                "where a.object_id = object_id(")
               + table + QStringLiteral(") and a.is_unique = 'true' ");
    if (dialect == dgdV9)
        return UseText(database)
               + QStringLiteral("select d.name "
                                "  from sys.indexes a "
                                "inner join sysobjects b "
                                "   on a.object_id = b.id "
                                "inner join sysindexkeys c "
                                "   on a.index_id = c.indid and b.id = c.id "
                                "inner join syscolumns d "
                                "   on c.colid = d.colid and a.object_id = d.id "
                                "where a.object_id = object_id(")
               + table + QStringLiteral(") and a.is_unique = 'true' ");
    // sysindexes: status bit 2 marks a unique index; statistics and the
    // text/image entry (255) are left out.
    return UseText(database)
           + QStringLiteral("select d.name "
                            "  from sysindexes a "
                            "inner join sysindexkeys c "
                            "   on a.id = c.id and a.indid = c.indid "
                            "inner join syscolumns d "
                            "   on c.id = d.id and c.colid = d.colid "
                            "where a.id = object_id(")
           + table + QStringLiteral(") and a.indid between 1 and 254 and (a.status & 2) <> 0 ");
}

// type = 1 is the clustered index. A table has at most one, and a heap gives no row.
QString DataGenClusteredIndexSQL(const QString &database)
{
    return UseText(database) + QStringLiteral("select name from sys.indexes where object_id = object_id(")
           + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":TABLENAME")) + QStringLiteral(") and type = 1");
}

// Looks at the tables the view refers to and not at the view itself, so a view over two tables
// with clustered indexes gives two rows. The name parameter is :VIEWNAME here.
QString DataGenViewClusteredIndexSQL(const QString &database)
{
    return UseText(database)
           + QStringLiteral("select a.name from sys.indexes a "
                            "inner join sys.sysobjects b on a.object_id = b.id "
                            "inner join sys.sql_expression_dependencies c on b.id = c.referenced_id "
                            "where c.referencing_id = object_id(")
           + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":VIEWNAME")) + QStringLiteral(") and a.type = 1");
}

// Takes no database and adds no UseText, so it answers for the connection's current one. xtype is
// a two-character column: a table comes back as "U" padded with a blank, so trim before comparing.
QString DataGenObjectKindSQL()
{
    return QStringLiteral("select xtype from sysobjects where id = object_id(")
           + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":NAME")) + QLatin1Char(')');
}

// Sorted by position in the key, as DataGenReferencedColumnSQL is. Code that pairs the two results
// row by row depends on both sorts.
QString DataGenConstraintColumnsSQL(const QString &database)
{
    return UseText(database)
           + QStringLiteral("select COLUMN_NAME from INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                            "where TABLE_SCHEMA = :OWNER AND TABLE_NAME = :NAME AND CONSTRAINT_NAME = :CONST ORDER BY "
                            "ORDINAL_POSITION");
}

// The first step from a foreign key to the columns it refers to: it takes the foreign key's name
// as :CONSTNAME and returns the schema and name of the key behind it, which
// DataGenReferencedColumnSQL takes as its parameters.
QString DataGenReferencedKeySQL(bool isAzure, const QString &database)
{
    // The referenced key is found by its schema and name together: the bare
    // name resolves in the login's default schema only.
    const QString keyId =
        QStringLiteral("object_id(")
        + QuotedPair(QStringLiteral("d.UNIQUE_CONSTRAINT_SCHEMA"), QStringLiteral("d.UNIQUE_CONSTRAINT_NAME"))
        + QStringLiteral(") ");
    return UseText(database) + QStringLiteral("select d.UNIQUE_CONSTRAINT_SCHEMA, d.UNIQUE_CONSTRAINT_NAME ")
           + (isAzure ? QStringLiteral("from sys.sysobjects a inner join INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS d "
                                       "on a.id = ")
                      : QStringLiteral("from sysconstraints a inner join INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS d "
                                       "on a.constid = "))
           + keyId + QStringLiteral("where d.CONSTRAINT_NAME = :CONSTNAME");
}

// :NAME is the name of the referenced key and :OWNER its schema, not those of a table; the table
// is part of the answer.
QString DataGenReferencedColumnSQL(const QString &database)
{
    return UseText(database)
           + QStringLiteral("select TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME "
                            "from INFORMATION_SCHEMA.KEY_COLUMN_USAGE     "
                            "where TABLE_SCHEMA = :OWNER AND CONSTRAINT_NAME = :NAME ORDER BY ORDINAL_POSITION");
}
