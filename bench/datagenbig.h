#pragma once

// The 1,024-column table dbo.BIG of the generator's benchmarks, as rule text
// for the scripted backend, every answer after 1 ms: eight column types in
// turn. With `keys`, some columns are NOT NULL and the constraint, key and
// unique-index queries name 列_0, 列_7 and 列_15; without, every column is
// nullable and those queries answer no rows.

#include <QString>

inline QString DataGenBigTableRules(int columns, bool keys)
{
    static const char *const types[] = {
        "N'int', NULL, 10, 0, NULL, N'N', NULL",        "N'nvarchar', 80, NULL, NULL, 40, N'Y', NULL",
        "N'decimal', NULL, 10, 2, NULL, N'N', NULL",    "N'datetime2', NULL, NULL, NULL, NULL, N'Y', NULL",
        "N'varchar', -1, NULL, NULL, -1, N'N', NULL",   "N'datetime', NULL, NULL, NULL, NULL, N'N', N'(getdate())'",
        "N'varbinary', -1, NULL, NULL, -1, N'Y', NULL", "N'char', 8, NULL, NULL, 8, N'N', NULL",
    };
    QString rows;
    for (int i = 0; i < columns; ++i) {
        QString type = QLatin1String(types[i % 8]);
        if (!keys)
            type.replace(QStringLiteral("N'N'"), QStringLiteral("N'Y'"));
        rows += QStringLiteral("  row: N'列_%1', %2, NULL, 0, 7\n").arg(i).arg(type);
    }
    const QString keyRows = keys ? QStringLiteral("  row: N'PK_BIG', 'PK'\n  row: N'UQ_BIG', 'UQ'\n") : QString();
    const QString primaryRow = keys ? QStringLiteral("  row: N'列_0'\n") : QString();
    const QString keyColumnRow = keys ? QStringLiteral("  row: N'列_7'\n") : QString();
    const QString uniqueRows = keys ? QStringLiteral("  row: N'列_0'\n  row: N'列_7'\n  row: N'列_15'\n") : QString();
    return QStringLiteral(R"(
rule regex: ^\s*select schema_name\(a\.uid\), object_name\(a\.id\)
  delay: 1
  result: sch nvarchar(128), name nvarchar(128), comment varchar(7500), seed numeric(38,0), inc numeric(38,0)
  row: N'dbo', N'BIG', NULL, NULL, NULL
rule regex: ^\s*select cols\.COLUMN_NAME, cols\.DATA_TYPE
  delay: 1
  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION int, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, IS_NULLABLE nvarchar(1), COLUMN_DEFAULT nvarchar(4000), comment varchar(7500), isIdentity int, scale int
%1rule regex: ^\s*select object_name\(a\.constid\), b\.xtype from sysconstraints a
  delay: 1
  result: name nvarchar(128), xtype char(2)
%2rule regex: ^\s*select b\.name from sys\.index_columns a
  delay: 1
  result: name nvarchar(128)
%3rule regex: ^\s*select COLUMN_NAME from INFORMATION_SCHEMA\.KEY_COLUMN_USAGE where TABLE_SCHEMA
  delay: 1
  result: COLUMN_NAME nvarchar(128)
%4rule regex: ^\s*select d\.name\s+from sys\.indexes a
  delay: 1
  result: name nvarchar(128)
%5)")
        .arg(rows, keyRows, primaryRow, keyColumnRow, uniqueRows);
}
