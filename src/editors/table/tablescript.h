#pragma once

// What the table editor's scripts decide from a snapshot of its window,
// without the window: whether a change can be made by ALTER statements or
// the table must be re-created.

#include "editors/fobjecteditor_ddl.h"

#include <QList>
#include <QString>
#include <QStringList>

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
