#pragma once

// The test-data generator's set-up without a window: one record per column
// of the table (TColParams, in column-id order, index = row of the column
// list), the key lists, the mode and the parent-table choice, and the
// catalogue statements that describe the table. The window fills it from
// the catalogue and shows it; the value makers, the settings file and the
// runs read it.

#include "platform/rtl/datetime.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

// How a column's values are made. The display names are the texts the
// column list and the set-type combo show; the statement builders tell a
// fixed value and a template by them.
enum TSetType : quint8 {
    stNone,
    stSeqNum,
    stSeqDate,
    stRandNum,
    stRandStr,
    stRandDate,
    stIn,
    stVar,
    stTemplate,
    stLink,
    stMaster,
    stIdentity,
    stInvalid,
};
constexpr int SetTypeCount = 13;

// "未指定" ... "指定不可"; empty outside the enumeration.
QString SetTypeName(TSetType type);
// The set type of a display name; false when the text names none.
bool SetTypeFromName(const QString &name, TSetType &type);

// Type groups, by the catalogue's type name in any case.
bool IsUnsupportedType(const QString &dataType); // no value at all (BINARY, XML, ...)
bool IsNumericType(const QString &dataType);
bool IsDateType(const QString &dataType);     // the five date types, TIME not
bool IsDateTimeType(const QString &dataType); // the date types and TIME
bool IsCharType(const QString &dataType);     // CHAR ... NTEXT

struct TColParams
{
    QString ColumnName;
    QString DataType; // upper case
    // Character length; 8000 for a (max) type; the precision of NUMERIC and
    // DECIMAL; the fractional-seconds scale of TIME, DATETIME2, DATETIMEOFFSET.
    int Length = 0;
    bool IsClob = false;
    bool CharUsed = false;
    int Scale = 0; // NUMERIC and DECIMAL
    bool NotNull = false;
    bool IsIdentity = false;
    // A computed column: no statement may name it (the server refuses even
    // "default" for it), so it is offered "指定不可" alone.
    bool IsComputed = false;
    int ID_Seed = 0;
    int ID_Inc = 0;
    QString Default;
    TSetType SetType = stNone;
    int NullPar = 0;
    double NumFrom = 0;
    double NumTo = 0;
    double Marume = 0; // the step of a sequence, the rounding unit of a random number
    int StrType = 0;
    bool StrFull = false;
    QString StrDigit;
    QString StrPrefix;
    bool FlgPrefix = false;
    int DateType = 0; // 0 random time of day, 1 midnight
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    QStringList Variable;
    QString TemplateName1;
    QStringList Template1;
    QString TemplateName2;
    QStringList Template2;
    QString TemplateSep;
    QString LinkDatabase;
    QString LinkOwner;
    QString LinkTable;
    QString LinkColumn; // a link table's column, or the parent table's
    int LinkQueryTabPos = 0;
    int LinkQueryColPos = 0;
};

// One row of the column query, by its columns 0 to 10 and isComputed.
// Null numbers are 0 with their flag cleared.
struct TDataGenColumnRow
{
    QString ColumnName;
    QString DataType;
    int OctetLength = 0;
    int Precision = 0;
    int Scale = 0;
    int MaxLength = 0;
    bool MaxLengthNull = true;
    QString IsNullable; // "Y" or "N"
    QString Default;
    QString Comment;
    QString IsIdentity; // "1" for an identity column
    int FracScale = 0;  // absent in the version-8 dialect
    QString IsComputed; // "1" for a computed column (the column isComputed)
};

// The record of a column as the catalogue describes it; the table's
// identity seed and increment go to an identity column only.
TColParams ColParamsFromRow(const TDataGenColumnRow &row, int identSeed, int identInc);
// The column list's type text: "nvarchar(max)", "decimal(10,2)", "int".
// "max" only above major version 8 (that dialect reports no -1).
QString DataGenTypeText(const TDataGenColumnRow &row, int dbVer);

enum TDataGenKind { dgkNormal, dgkMaster, dgkUpdate };

// The entries of the random-text kind (StrType) and the date kind
// (DateType) combos, by index.
QStringList DataGenStrTypeNames();
QStringList DataGenDateTypeNames();

// Clears what any set type stores (the catalogue fields stay): the record
// then holds only what its next set type writes.
void ClearColSettings(TColParams &r);

// A date rule ("連番(日付)", "乱数値(日時)") without a date takes what the
// date pickers show for it: today at midnight to a month later. Dates the
// record holds stay; other set types are left as they are.
void FillDateRange(TColParams &r, const QDate &today);

// The list's "パラメータ" cell of a record: "1～999(10) NULL10%",
// "A + 1～(1)", "a,b", "db.dbo.T.ID". Numbers in plain digits.
QString DataGenParamText(const TColParams &r);

class DataGenModel
{
public:
    // The table (cmbDatabase, cmbSchema, txtName).
    QString Database;
    QString Schema;
    QString TableName;
    bool IsAzure = false;
    int DBVer = 0;

    std::vector<TColParams> ColParams;
    QStringList FPrimary; // key order
    QStringList FUnique;  // every column of a unique index, the key's included
    QStringList FForeign1;
    QStringList FForeign2;

    // Mode and counts (rdoNormal/rdoMaster/rdoUpdate, txtCount,
    // txtCountFrom, txtCountTo; texts as the edits hold them).
    TDataGenKind Kind = dgkNormal;
    QString Count;
    QString CountFrom;
    QString CountTo;
    // The parent table (cmbMasterDatabase, cmbMasterSchema, cmbMasterTable)
    // and its columns in column-id order (cmbColumn's items), which the
    // parent-table values index.
    QString MasterDatabase;
    QString MasterSchema;
    QString MasterTable;
    QStringList MasterColumns;
    // The UPDATE condition (txtWhere), lines as typed.
    QString Where;
    // Template file names without extension, the empty first item included.
    QStringList TemplateNames;

    // Frees every record.
    void ClearColParams() { ColParams.clear(); }
    int IndexOfColumn(const QString &name) const;

    // Gives every column its default set type; `now` is the start of a
    // date sequence (DATE columns take its day at midnight), and random
    // dates run from its day to a month later.
    void SetDefaultParams(TDateTime now);
    // The set types offered for a column in the current mode, in the
    // set-type combo's order.
    QList<TSetType> OfferedSetTypes(int index) const;
    // The NULL percentage can be set: a nullable column not set to
    // "未指定" or "IDENTITY".
    bool NullEnabled(int index) const;

    // The set type a mandatory column takes where a reset would give it
    // "連番": "連番(日付)" for the date types; for TIME "乱数値(日時)", or on
    // a key or unique column "固定値" left empty (the check refuses it).
    TSetType MandatorySetType(int index) const;
    // The parent-table reset of one row: "連番" (see MandatorySetType) when
    // mandatory, else "未指定", every other setting cleared.
    // A date rule it gets starts today and ends a month later, as the
    // date pickers would give it.
    void ResetMasterRow(int index, const QDate &today);
    // The records' part of a mode change (Kind already set): outside
    // parent-table mode every "親テーブル値" row is reset; then in update mode
    // the key columns become "未指定", elsewhere an identity column is
    // "IDENTITY" again and a mandatory "未指定" column takes
    // MandatorySetType (a date rule from today, FillDateRange). The rows
    // changed, ascending.
    QList<int> ApplyKind(const QDate &today);

    bool IsPrimary(int index) const;
    bool IsKeyOrUnique(int index) const;
};

// --- Catalogue statements ----------------------------------------------------------
// Each text begins with the use text of its database ("use [db]" and a line
// break). Names reach object_id() with every part in brackets (quotename),
// so a schema or table holding "." or "]" still resolves.

enum TDataGenDialect { dgdAzure, dgdV9, dgdV8 };
TDataGenDialect DataGenDialect(bool isAzure, int dbVer);

// qryTable: :OWNER, :NAME (:TABLENAME on Azure); columns 0 schema, 1 name,
// 3 identity seed, 4 identity increment.
QString DataGenTableSQL(TDataGenDialect dialect, const QString &database);
// qryColumn: :name, the bracketed schema "." bracketed name
// (DataGenColumnArgument).
QString DataGenColumnSQL(TDataGenDialect dialect, const QString &database);
QString DataGenColumnArgument(const QString &schema, const QString &name);
// A parent or link table's three-part name for OBJECT_ID and the column
// query: "[db].[schema].[table]" from the catalogue's names.
QString DataGenObjectArgument(const QString &database, const QString &schema, const QString &name);
// qryConst1: :OWNER, :TABLENAME; columns 0 constraint name, 1 type letters.
QString DataGenConstraintSQL(TDataGenDialect dialect, const QString &database);
// qryIdxCol: :OWNER, :TABLENAME, :IDXNAME; column 0 a column of the index.
QString DataGenIndexColumnSQL(TDataGenDialect dialect, const QString &database);
// qryIndex: :OWNER, :TABLENAME; column 0 a column of a unique index.
QString DataGenUniqueIndexSQL(TDataGenDialect dialect, const QString &database);
// Azure only: a table's clustered index, and those of a view's tables.
QString DataGenClusteredIndexSQL(const QString &database);
QString DataGenViewClusteredIndexSQL(const QString &database);
// The object's kind letters (Azure refusal test): :OWNER, :NAME.
QString DataGenObjectKindSQL();
// A constraint's columns: :OWNER, :NAME, :CONST.
QString DataGenConstraintColumnsSQL(const QString &database);
// The key a foreign key references: :CONSTNAME; columns 0 schema, 1 name.
QString DataGenReferencedKeySQL(bool isAzure, const QString &database);
// The referenced key's first column: :OWNER, :NAME; columns 0 schema,
// 1 table, 2 column.
QString DataGenReferencedColumnSQL(const QString &database);
