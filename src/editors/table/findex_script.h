#pragma once

// An index as the index editor holds it, the catalogue texts that read it,
// the compile's field checks and its CREATE, DROP and delete statements.
// The window gathers a TIndexDef from its controls; the builders are plain
// functions of it, so tests compare whole statements without a window.

#include "editors/fobjecteditor_ddl.h"
#include "editors/table/columnrename.h"

#include <QSet>
#include <QString>
#include <QStringList>

struct TIndexDef
{
    bool IsNew = true;
    QString Database;
    QString Schema; // the index's schema field
    QString Name;
    QString TableOwner;
    QString Table;
    // An existing index's table as loaded: its DROP names the index where
    // it is, even when the table fields were changed since.
    QString LoadedTable;
    bool Unique = false;
    bool Clustered = false;
    bool ColumnStore = false; // NONCLUSTERED COLUMNSTORE
    // A loaded clustered columnstore index (type 5), which the window shows
    // with no box of its own: written without columns, INCLUDE or fill factor.
    bool ClusteredColumnStore = false;
    bool Enabled = true;
    bool AddColumn = false; // the included-column box
    bool FillFactorOn = false;
    QString FillFactor;       // the percent edit's text
    QStringList Columns;      // key columns in key order
    QSet<QString> Descending; // key columns loaded as descending
    QStringList Included;
    QString Filter;      // a filtered index's condition as the catalogue holds it
    QStringList Storage; // the storage frame's clause lines
    // The REBUILD tail applies (see IndexNeedRecreate).
    bool NeedRecreate = true;
};

// The editor's catalogue texts for one server; the window puts the use
// text in front when it opens them. Parameters, by first appearance:
//   Index:   NAME, OWNER (the table owner)
//   TabCol:  OWNER, NAME (table owner, table)
//   IdxCol, AddCols: OWNER, TABLENAME, IDXNAME (the index's schema, table, index)
struct TIndexEditorQueries
{
    QString Index;
    QString TabCol;
    QString IdxCol;  // name, descending flag; in key order
    QString AddCols; // from 9 only; empty before
};
TIndexEditorQueries IndexEditorQueries(int dbVer);
// The index row's query narrowed to one table when the table is known.
QString IndexRowSQL(int dbVer, const QString &database, const QString &tableOwner, const QString &table);

// What decides whether an existing index is re-created rather than rebuilt.
struct TIndexRecreateInput
{
    bool IsNew = false;
    bool ScriptMode = false;
    bool SourcePage = false;
    bool StorageChanged = false;
    bool ClusterChanged = false;
    bool UniqueChanged = false;
    bool TableOwnerChanged = false;
    bool TableChanged = false;
    QStringList Columns;
    QStringList SavedColumns;
};
bool IndexNeedRecreate(const TIndexRecreateInput &in);

// The compile's field checks in their order; the first failure wins.
enum TIndexField { ifNone, ifDatabase, ifSchema, ifName, ifTable, ifIdxCol, ifAddColumn, ifFillFactor };
struct TIndexCheck
{
    TIndexField Field = ifNone;
    QString Message;
};
// `definitionPage`: the table and key-column checks apply; `tableCaption`
// is the table label's caption, which begins the table's message.
TIndexCheck CheckIndexDef(const TIndexDef &def, bool definitionPage, const QString &tableCaption);

// The index of a table whose columns a rebuild renames, written for the
// new table: key and included columns and the filter.
void RenameIndexColumns(TIndexDef &def, const TColumnRenames &renames);

// The CREATE INDEX script with its tail, each batch ended by "go" (but for
// the REBUILD line).
QStringList IndexCreateScript(const TIndexDef &def, const TDDLContext &context);
// The guarded DROP INDEX and "go".
QStringList IndexDropScript(const TIndexDef &def, const TDDLContext &context);
// The delete command's statement (without the use text).
QString IndexDeleteStatement(const TIndexDef &def, bool isAzure);
