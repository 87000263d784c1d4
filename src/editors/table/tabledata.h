#pragma once

// A table's rows as INSERT statements for script output, the places of its
// data files and the catalogue texts the table's script output asks. Built
// from what they depend on, so that they can be checked without a window.
//
//   TTableInsertWriter writer(TableInsertHead("[dbo].[T1]", {}), {0, 1});
//   for (qint64 i = 0; i < result.RecordCount(); ++i)
//       sink.Write(writer.Statement(result, result.RecordId(i)));

#include "core/zkoption.h"
#include "platform/db/dbstore.h"

#include <QString>
#include <QStringList>

// The literal an INSERT writes for one cell of an open result: NULL; numbers
// as the layer's text (every digit kept); bit as 1 or 0; texts quoted, N'…'
// for national ones and xml, cut at their first NUL; binary types (image,
// hierarchyid and the spatial types included) as 0x…; a GUID quoted; dates
// and times as ISO texts that no SET DATEFORMAT or LANGUAGE changes, with
// every fraction digit the type keeps and the offset. sql_variant gives NULL:
// the result carries no base type to write it back with.
void AppendTableInsertValue(QString &out, const TDBResultSet &result, int column, TRecordId record);
QString TableInsertValue(const TDBResultSet &result, int column, TRecordId record);

// Whether an INSERT can name the column: rowversion (timestamp) values are
// made by the server.
bool IsInsertableType(const TDBColumnDef &column);

// The head of every statement, each line ended by CR LF: "INSERT INTO " +
// target, then with names the column list: " (" and the names joined by
// ","; after a name and its comma the line breaks once it is longer than 70
// characters; ")" follows the last name.
QString TableInsertHead(const QString &target, const QStringList &bracketedNames);

// One row's statement: the head, " VALUES(" with the values wrapped as the
// names are (also after the last value) and ")", and "go", each line ended
// by CR LF.
QString TableInsertStatement(const QString &head, const QStringList &values);

// The same, straight from a record of the open result: one statement at a
// time in a buffer that each call uses again, so that writing a table's
// rows holds no more than one of them. Without columns (all made by the
// server) the row is " DEFAULT VALUES".
class TTableInsertWriter
{
public:
    // `columns`: the result's columns the values come from, in order.
    TTableInsertWriter(const QString &head, const QList<int> &columns);
    // Valid until the next call.
    const QString &Statement(const TDBResultSet &result, TRecordId record);

private:
    QString m_head;
    QList<int> m_columns;
    QString m_text;
};

// "SET IDENTITY_INSERT <target> ON" (or OFF) and "go", ended by CR LF.
QString IdentityInsertStatement(const QString &target, bool on);

// Where the rows of a table go when they do not go into its script.
struct TTableDataFile
{
    QString File;        // empty: into the script itself
    QStringList Folders; // to make first, in this order
    bool Append = false; // the shared file of every table grows
};

// By the options InsertMode (1 a file per table, 2 one shared file),
// OneScript, Dir and Path, and the connection window's tree order
// (databaseFirst: databases above object kinds). Every part taken from a
// name is named by TObjectFileNames (among the files of the connection
// window's run in progress); one that leaves nothing raises.
TTableDataFile TableDataFile(const TScriptOption &options, bool databaseFirst, const QString &database,
                             const QString &schema, const QString &name);

// The columns that no INSERT may name: computed ones and, from version 13
// and on Azure, the GENERATED ALWAYS period columns. One column "name".
QString NonInsertableColumnsSQL(const QString &use, int dbVer, bool isAzure, const QString &schema,
                                const QString &name);

// A row when the index `indexName` backs a primary key or unique constraint
// of the table (its script comes with the CREATE TABLE).
QString KeyIndexLookupSQL(const QString &use, bool isAzure, const QString &schema, const QString &name,
                          const QString &indexName);
