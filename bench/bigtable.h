#pragma once

// The 1,024-column table dbo.BIG of the table editor's benchmarks, as rule
// text for the scripted backend, every answer after 1 ms: its row, its
// columns (Unicode, collated, each with a default and a comment), no
// versioning, 50 named defaults and the sp_pkeys answer's head (the caller
// adds the key rows it wants).

#include <QString>

inline QString BigTableRules(int columns)
{
    return QStringLiteral(R"(
rule regex: ^\s*select a\.id, cast\(b\.value as nvarchar
  params: @P2 = N'BIG'$
  delay: 1
  result: id int, comment nvarchar(max), seed numeric(38,0), inc numeric(38,0)
  row: 7001, N'大きな表', 1, 1
rule regex: order by col\.id, col\.colid\s*$
  params: = 7001$
  delay: 1
  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION tinyint, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, IS_NULLABLE nvarchar(1), COLUMN_DEFAULT nvarchar(4000), comment nvarchar(max), isIdentity int, isPrimary nvarchar(1), scale tinyint, collation nvarchar(128), masking_function nvarchar(4000)
  rows: %1 generated: N'列_{n}', N'nvarchar', 80, NULL, NULL, 40, N'Y', N'(N''{n}'')', N'説明 {n}', 0, N'N', 0, N'Japanese_CI_AS', NULL
rule regex: ^\s*SELECT tbl\.temporal_type
  delay: 1
  result: temporal_type tinyint, schema_name nvarchar(128), history_table_Name nvarchar(128), start_time nvarchar(128), start_time_desc nvarchar(60), start_time_hidden bit, end_time nvarchar(128), end_time_desc nvarchar(60), end_time_hidden bit
  row: 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
rule regex: ^\s*select a\.name colname, b\.name constdefname
  delay: 1
  result: colname nvarchar(128), constdefname nvarchar(128)
  rows: 50 generated: N'列_{n}', N'DF_BIG_{n}'
rule regex: ^\s*EXEC sp_pkeys
  delay: 1
  result: TABLE_QUALIFIER nvarchar(128), TABLE_OWNER nvarchar(128), TABLE_NAME nvarchar(128), COLUMN_NAME nvarchar(128), KEY_SEQ smallint, PK_NAME nvarchar(128)
)")
        .arg(columns);
}
