#pragma once

// What the table editor's compile decides and joins, without the window:
// the backup table's name, the quoting of plain defaults, the script of a
// rebuild (backup, drop, the tab's statements, the copy back, then the
// indexes, triggers and privileges as they were), the confirmations and
// when the backup table is dropped.

#include "editors/dropkeep.h"
#include "editors/table/tablescript.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The backup table of a rebuild: the name's first 19 UTF-16 units (18 when
// the 19th would split a double-byte character of the ANSI code page or a
// surrogate pair), "_", month, day, hour, minute and second.
QString TableBackupName(const QString &name, const QDateTime &now);

// A default cell as DefaultAutoQuote leaves it: quoted unless it is a
// literal or an expression already ("'", "(", a number in the C locale,
// GETDATE(), IDENTITY(), N'...'); N'...' for a Unicode column.
QString AutoQuoteDefault(const QString &cell, bool national = false);
// nchar, nvarchar, ntext and sysname: literals for them are N'...'.
bool IsNationalType(const QString &type);

// The page whose statements the compile runs.
enum TCompilePage { cpDefine, cpStorage, cpTemporal, cpGrant, cpSource, cpOther };

// A column of the table before the change, as the catalogue gives it.
struct TOldColumn
{
    QString Name;
    int ColId = 0;
    bool Computed = false; // computed, or rowversion/timestamp: no value can be inserted
};

// A foreign key of another table that references the rebuilt one: dropped
// before the table is and made again, as it was, once the table is back.
struct TReferencingKey
{
    QString Name;
    QString Schema; // the referencing table's, which is the key's
    QString Table;
    QStringList Columns;    // the referencing table's, in key order
    QStringList RefColumns; // the rebuilt table's, as they were named
    int DeleteAction = 0;   // 0 NO ACTION, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT
    int UpdateAction = 0;
    bool Disabled = false;   // NOCHECK CONSTRAINT
    bool NotTrusted = false; // enabled, but its rows were never checked
    bool NotForReplication = false;
};

struct TCompileInput
{
    bool IsNew = false;
    bool NeedRecreate = false;
    bool IsAzure = false;
    bool CopyPossible = true;
    bool Backup = false;
    bool Temporary = false; // storage "一時表"
    TCompilePage Page = cpDefine;
    QString Database;
    QString Schema;
    QString Name;
    QString BackupName;
    QStringList BackupScript; // the backup copy, or on Azure the backup table with its rows
    QStringList DropScript;
    QStringList TabScript; // the active tab's statements
    // Indexes, triggers, privileges, user statistics and extended properties
    // before the change, by line: what the drop takes, given back on every
    // rebuild.
    QStringList PostScript;
    // Where the post-script gives back: the table, or on the source tab the
    // one its text creates (guarded).
    TKeepTarget Target;
    // The identity's last value before the change, put back after the copy
    // back (Found only when the column keeps its seed and increment).
    TKeptIdentity Identity;
    QList<TOldColumn> OldColumns;
    QList<TCreateColumn> Columns; // the grid rows 1 to RowCount-2
    QList<TReferencingKey> ReferencingKeys;
    // The script runs as one transaction (see InOneTransaction).
    bool Transaction = false;
    // The session had XACT_ABORT on before: the script leaves it so.
    bool XactAbort = false;
};

// The rebuild's prelude runs: an existing table re-created.
bool CompileRebuilds(const TCompileInput &in);
// The rows are copied back (and the post-script follows the tab's
// statements).
bool CompileCopiesBack(const TCompileInput &in);
// The whole script: backup, drop, the tab's statements, the copy back with
// IDENTITY_INSERT around it when the identity column kept its data and the
// identity's old position after it, then the post-script (on every rebuild),
// so INSERT triggers do not fire on restored rows.
QStringList CompileScript(const TCompileInput &in);
// The copy back alone (empty when no column is kept).
QStringList CopyBackScript(const TCompileInput &in);
// A compile that creates, rebuilds or alters the table is one transaction:
// the definition, storage, system-versioning and source tabs, for a new
// table and an existing one. A statement of the source tab that refuses a
// transaction fails it whole, before anything dropped is kept. The
// privilege tab's grants stand alone.
bool CompileInTransaction(const TCompileInput &in);
// The drops of the referencing keys, and their re-creation naming the
// rebuilt table's columns as the grid names them now (a renamed column
// under its new name).
QStringList ReferencingKeyDrops(const QList<TReferencingKey> &keys);
QStringList ReferencingKeyCreates(const TCompileInput &in);
// The catalogue text of the keys that reference a table (parameters
// :OWNER, :NAME): name, schema and name of the referencing table, disabled,
// not trusted, delete and update action, not for replication, referencing
// column, referenced column; one row per column in key order.
QString ReferencingKeysSQL(int dbVer);
// The questions asked before the preview, in order.
QStringList CompileConfirmations(const TCompileInput &in);
// The backup table is dropped after the run (when no batch failed).
bool CompileDropsBackup(const TCompileInput &in);

// The Azure backup table: a column as the catalogue gives it.
struct TAzureColumn
{
    QString Name;
    QString Type;
    QString Length; // CHARACTER_MAXIMUM_LENGTH
    QString Precision;
    QString Scale;
    bool Nullable = true;
    bool Identity = false;
    QString Seed;
    QString Increment;
    QString Default; // NULL: empty
    bool Computed = false;
};
struct TAzureIndexColumn
{
    QString Name;
    bool Included = false;
};
// CREATE TABLE of the backup table, its clustered index and the copy of
// every row (IDENTITY_INSERT around it when it has an identity column).
QStringList AzureBackupScript(const QString &schema, const QString &name, const QString &backupName,
                              const QList<TAzureColumn> &columns, const QList<TAzureIndexColumn> &index);
// The catalogue texts of the Azure backup table.
QString AzureBackupColumnsSQL(const QString &schema, const QString &name);
QString AzureBackupIndexSQL(const QString &schema, const QString &name);
// The columns before the change (parameters :OWNER, :NAME): name, colid,
// iscomputed, xtype.
QString OldColumnsSQL();
