#pragma once

// What the table editor's scripts decide from a snapshot of its window,
// without the window: whether a change can be made by ALTER statements or
// the table must be re-created.

#include "editors/fobjecteditor_ddl.h"
#include "editors/table/columnrename.h"
#include "editors/table/tabledef.h"

#include <QList>
#include <QString>
#include <QStringList>

class TzkStringGrid;

// One column row of the column grid.
struct TRecreateRow
{
    int LoadedRow = 0; // the row the column had at load; 0 for a column added since
    bool Primary = false;
    QString Type;
    QString Default;      // the default cell (an identity column's identity text)
    QString SavedDefault; // the same cell as loaded
};

struct TRecreateInput
{
    bool IsNew = false;
    bool ScriptMode = false;
    bool SourceTab = false;      // the source tab is the active page
    bool StorageChanged = false; // the storage frame's IsCreate
    bool GridChanged = false;    // the column grid differs from its snapshot
    QList<TRecreateRow> Rows;    // rows 1 to RowCount-2, in grid order
    int SavedRowCount = 0;       // the snapshot's row count (header and empty row included)
    QStringList Primary;         // the key columns read at load
    bool IsAzure = false;
};

// True when the table must be dropped and created anew: a new table, a
// script, the source tab, a changed storage; a changed grid with an integer
// identity column, a moved or deleted column, a new column with a default or
// not at the end; on Azure a changed grid without a key.
bool NeedRecreate(const TRecreateInput &in);

// The DROP TABLE script: the database line, the guarded drop with the
// schema always written, "go".
QStringList TableDropScript(const QString &database, const QString &schema, const QString &name,
                            const TDDLContext &context);

// --- The CREATE script --------------------------------------------------------

// One column row of the grid as the CREATE script reads it.
struct TCreateColumn
{
    int LoadedRow = 0; // 0 for a column added since the load
    bool Primary = false;
    QString Name;
    QString SavedName; // the name cell as loaded
    QString Type;
    QString Length;
    bool NotNull = false;
    QString Default; // or the identity text
    QString SavedDefault;
    QString Collation;
    QString Mask;
    QString Comment;
    QString SavedComment;
    // The other cells as loaded (the snapshot's row at the same position).
    bool SavedPrimary = false;
    QString SavedType;
    QString SavedLength;
    bool SavedNotNull = false;
    QString SavedCollation;
    QString SavedMask;
};

// The grid's rows 1 to RowCount-2. The loaded cells of a column are those
// of the snapshot's row at its loaded row number: a moved column keeps
// them (and a row that moved into its place does not take them).
QList<TCreateColumn> GridColumnsOf(const TzkStringGrid &grid);

// The column's name in brackets: as the catalogue gave it when loaded and
// unchanged, else as typed (a typed name may be bracketed already).
QString ColumnName(const TCreateColumn &c);
// The column's name as the server knows it once the script ran: as loaded,
// or as typed without the brackets the user may have put around it.
QString ColumnServerName(const TCreateColumn &c);
// The primary key as the grid ticks it, each column as ColumnName writes
// it: the columns of the loaded key that stay ticked first, in the key's
// order (`loadedKey`, catalogue names), then the newly ticked ones in grid
// order.
QStringList KeyColumns(const QList<TCreateColumn> &columns, const QStringList &loadedKey);
// The loaded columns whose name changed in the grid.
TColumnRenames ColumnRenamesOf(const QList<TCreateColumn> &columns);
// A default cell as a script writes it: a Unicode column's literal gets its
// N prefix, the outer parentheses dropped first.
QString DefaultValueText(const QString &cell, const QString &type);
// A CREATE TABLE column line up to its collation: four blanks, the name,
// blanks up to display column 31, type, length, " COLLATE x ".
QString CreateColumnHead(const TCreateColumn &c);

// The primary key of an existing table: its columns are the grid's ticks;
// the server gives the key's index (its name and kind) and the key's order.
struct TCreateKey
{
    QStringList Columns;     // the key as loaded, in key order
    bool IndexFound = false; // the key's index was read
    QString IndexName;
    // The index is nonclustered; for a key the table had not, another
    // clustered index stands on the table.
    bool Nonclustered = false;
};

struct TCreateInput
{
    QString Database;
    QString Schema; // the window's schema and name
    QString Name;
    QString CopySchema; // both set: the script writes a copy under these
    QString CopyTable;
    QString Comment;
    QString SavedComment;
    QList<TCreateColumn> Columns; // rows 1 to RowCount-2, in grid order
    QList<TDefaultColumn> DefaultColumns;
    bool IsNew = false;
    bool Temporary = false; // storage kind "一時表"
    bool Global = false;    // its scope: "##" rather than "#"
    QStringList Storage;    // the storage frame's ON line, when it writes one
    bool Versioned = false; // chkCreateTmpTbl
    QString StartColumn;
    QString EndColumn;
    bool StartHidden = false;
    bool EndHidden = false;
    QString HistorySchema;
    QString HistoryTable;
    QString SavedHistorySchema; // as loaded
    QString SavedHistoryTable;
    bool Consistency = true;
    TCreateKey Key;           // an existing table's key (unused for a new one)
    bool NeedRecreate = true; // false: comments are dropped before they are added
};

// The CREATE script up to the constraints: database line, CREATE TABLE,
// storage, key, versioning, comments. Items end batches with "go"; the
// database line is one item.
QStringList TableCreateScript(const TCreateInput &in, const TDDLContext &context);

// The constraints of the list whose own scripts follow the table's: every
// constraint but the key; for a copy neither foreign keys nor checks.
QStringList TableConstraintsToScript(const QList<ConstEntry> &entries, bool copy);

// Removes the database lines the constraints' scripts repeat from items
// (some of which hold several lines); a database line with its "go" stays
// one item.
void RemoveRepeatedUseItems(QStringList &items);

// The key index of an existing table (parameters :OWNER, :NAME): sys.indexes
// from version 9 (read "name" and "type"), sysindexes before ("name",
// "indid").
QString KeyIndexSQL(int dbVer);
// Another clustered index than the key's own (named `keyName`) stands on
// the table (parameters :OWNER, :NAME): a new key must be nonclustered.
QString ClusteredProbeSQL(int dbVer, const QString &keyName);
// The key's index is not the clustered one: type 2 from version 9, any
// index id but 1 before.
bool KeyIndexNonclustered(int dbVer, int typeOrIndid);
