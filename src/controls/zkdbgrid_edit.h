#pragma once

// Editable results: the table behind a result, the statements that write a
// posted or deleted record, and the handlers that run them on the query's
// connection.
//
//   if (PrepareResultEditing(query))     // false: the result stays read-only
//       ...
//   query.Edit(); query.FieldByName("name")->SetText("x"); query.Post();
//
// A result can be edited when its statement is one SELECT of exactly one
// table or view (no join, UNION, INTO, FOR, EXEC or aggregate). From SQL
// Server 2012 on the server says where each result column comes from
// (sp_describe_first_result_set): a column is written to the column the
// server names, one it cannot trace stays read-only, and so does the whole
// result when the answer does not fit it. Before 2012 only bare column
// references (or a lone *) are written. Every statement names the object
// with the database the result was read from, whatever database the
// session is in when the record is written; a local temporary table is
// written by its own name. Every statement finds its row by the table's
// primary key, else by an enabled, unfiltered unique index whose columns
// are all written result columns, else by every comparable one of them. It
// counts its own rows (@@ROWCOUNT, not the counts of triggers): no row is an
// error and the record stays as it is; more than one is undone (its own
// transaction, or a savepoint inside one already open) and an error. A
// posted record then takes the values the server keeps (identity, defaults,
// computed columns, rowversion, triggers), read back in the same batch
// through OUTPUT ... INTO a table variable (a plain OUTPUT fails on a table
// with triggers).

#include "platform/db/dbbackend.h"
#include "platform/db/dbquery.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TFDConnection;

struct TDBEditColumn
{
    QString name;      // the column's own name, unbracketed
    TDBColumnDef type; // as the catalogue describes it
    bool identity = false;
    bool computed = false;
    bool rowversion = false;
    int field = -1; // its result column; -1 when not in the result

    // Values of these are the server's own.
    bool Writable() const { return !identity && !computed && !rowversion; }
    // Can find a row by equality: not large objects, xml, float or sql_variant.
    bool Comparable() const;
};

struct TDBEditTable
{
    QString name;                 // as statements write it: [SalesDB].[dbo].[people], [#work]
    QList<TDBEditColumn> columns; // of the table, in its order
    QList<int> where;             // columns that find a row: key, index or all comparable
    bool unique = false;          // where is a primary key or unique index
    // For a server before 2012, which knows neither THROW nor (before 2008)
    // DECLARE with a value: the batch raises a caught error again with
    // RAISERROR and sets its variables apart.
    bool legacyBatch = false;

    // The table column of a result column; -1 when none.
    int ColumnOfField(int field) const;
};

// A statement with "?" markers, its parameters, and the table columns whose
// values the batch returns in its second result (after the row count).
struct TDBEditStatement
{
    QString sql;
    QList<TDBParamValue> params;
    QList<int> returned;
};

// The changed columns are result columns; the values come from the
// record in store, the old ones (what finds the row) from before (record 0)
// or, without it, from the record itself.
TDBEditStatement BuildInsertStatement(const TDBEditTable &table, const TDBResultSet &store, TRecordId record,
                                      const QList<int> &changed);
TDBEditStatement BuildUpdateStatement(const TDBEditTable &table, const TDBResultSet &store, TRecordId record,
                                      const QList<int> &changed, const TDBResultSet *before);
TDBEditStatement BuildDeleteStatement(const TDBEditTable &table, const TDBResultSet &store, TRecordId record);

// Where a result's columns come from: one table or view, and for each
// result column the column of it the result column shows (empty: none, and
// the result column stays read-only).
struct TDBResultSource
{
    // As OBJECT_ID reads it: "[SalesDB].[dbo].[people]", "dbo.people", "#work".
    QString object;
    // Whose catalogue holds it, and the name the statements write with it;
    // empty: the session's at the read, which the catalogue read asks.
    QString database;
    QStringList columns;
};

// Reads the table's columns and keys and maps the result's columns to
// them as the source says. A local temporary table (#work) is read in
// tempdb and written by its own name, with no database. Null when the
// object is not a table or view there (a synonym, a missing object), when
// no column of the result is a writable column of it, or when nothing can
// find a row.
std::shared_ptr<TDBEditTable> LoadEditTable(TFDConnection &connection, const TDBResultSource &source,
                                            const TDBResultSet &result);
// The catalogue batch LoadEditTable runs (three results: object with the
// session's database, columns, key columns) in the given database's
// catalogue, the session's when empty; for rule files.
QString EditTableCatalogSql(const QString &database = {});

// The object a SELECT reads when the result may be edited: one statement,
// one table or view, no join, UNION, GROUP BY, DISTINCT, INTO, FOR, EXEC
// or aggregate. Empty otherwise.
QString EditableSelectObject(const QString &sql);

// Before 2012, from the statement's text: the column each result column
// shows when its select item is a bare column reference of the result
// column's name (a lone * maps every column by its name); empty for an
// alias, an expression, a literal, a comment.
QStringList BareColumnSources(const QString &sql, const QStringList &resultNames);

// The question a result is described with from 2012 on: the statement as
// the server ran it (?), its parameters' declaration (?), mode 2, which
// names a view, not its tables, as the source of the view's columns.
QString DescribeResultSql();
// The source the server's description gives: the visible rows match the
// result's columns in number, name and order, and every traced column
// comes from one and the same object of this server. A local temporary
// table is named as the statement names it (statementObject). Empty when
// the description does not fit or traces nothing.
std::optional<TDBResultSource> SourceOfDescription(const TDBResultSet &description, const QStringList &resultNames,
                                                   const QString &statementObject);

// The server's own major version (SERVERPROPERTY('productversion')), asked
// once per connection and session; 0 when it cannot be read.
int ServerMajorVersion(TFDConnection &connection);

// Once per opened result: when its statement is an editable SELECT and the
// server and the catalogue confirm the table, installs the record writer.
// False (and the query untouched) otherwise, and always for a query
// without a result.
bool PrepareResultEditing(TFDQuery &query);
// Its first half: the table the open result writes to; null when the
// result stays read-only.
std::shared_ptr<TDBEditTable> ResultWriterTable(TFDQuery &query);

// Sets the query's post and delete handlers to write through its
// connection, and marks the result columns that are not writable columns
// of the table read-only.
void InstallRecordWriter(TFDQuery &query, std::shared_ptr<TDBEditTable> table);

// Runs a statement and checks its row count; raises EDBError (the server's
// or the count's). Returns the batch, whose second result holds the
// returned values when there is one.
TDBBatch RunEditStatement(TFDConnection &connection, const TDBEditStatement &statement);
