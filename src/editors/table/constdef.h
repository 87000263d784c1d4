#pragma once

// A table constraint as the constraint editor holds it, the catalogue texts
// that read it, the field checks of its compile and its ALTER TABLE scripts.
// The window gathers a TConstDef from its controls; the builders are plain
// functions of it, so tests compare whole statements without a window.

#include "editors/fobjecteditor_ddl.h"
#include "editors/table/columnrename.h"

#include <QList>
#include <QString>
#include <QStringList>

// The items of cmbConstType, in order.
enum TConstType { ctPrimary, ctUnique, ctForeign, ctCheck, ctDefault };

// One row of the reference grid: the referenced key's column and the
// column of this table that refers to it.
struct TConstRefColumn
{
    QString Referenced;
    QString Column;
    bool operator==(const TConstRefColumn &) const = default;
};

struct TConstDef
{
    TConstType Type = ctPrimary;
    bool IsNew = true;
    QString Database;    // the constraint's (cmbDatabase)
    QString DefDatabase; // the table's (cmbDefDatabase)
    QString Schema;
    QString Name;
    QString Table;
    QStringList Columns; // PRIMARY KEY, UNIQUE: the key columns in key order
    // FOREIGN KEY.
    QString RefSchema;
    QString RefTable;
    QString RefIndex;
    QList<TConstRefColumn> RefColumns;
    int DeleteAction = 0;  // the item of rdoDeleteAction
    QString UpdateRule;    // as loaded (REFERENTIAL_CONSTRAINTS.UPDATE_RULE); empty for a new key
    QString Expression;    // CHECK, DEFAULT
    QString DefaultColumn; // DEFAULT
    bool Enabled = true;   // FOREIGN KEY, CHECK
    // A loaded key's index: 1 clustered, 0 nonclustered; -1 unknown (a new
    // key, whose kind the server chooses).
    int Clustered = -1;
    QStringList Storage; // the storage frame's clause lines
};

// The item of rdoDeleteAction for a DELETE_RULE: CASCADE 0, SET NULL 1,
// SET DEFAULT 3, anything else (NO ACTION) 2.
int DeleteActionIndex(const QString &rule);
// The type item for a catalogue CONSTRAINT_TYPE ("PK", "UQ", "F", "C", "D");
// -1 for anything else.
int ConstTypeOfCode(const QString &code);

// The editor's catalogue texts for one server; the window puts the use text
// in front when it opens them.
struct TConstEditorQueries
{
    QString Const;      // :OWNER, :NAME; the constraint's row
    QString TabCol;     // :OWNER, :NAME; the table's columns
    QString IdxCol;     // :OWNER, :TABLENAME, :IDXNAME; an index's key columns in key order
    QString RefColumns; // :NAME, :SCHEMA; a foreign key's referencing columns
    QString RefIndexes; // :OWNER, :NAME; the indexes of a table
};
TConstEditorQueries ConstEditorQueries(int dbVer, bool isAzure);

// The compile's field checks in their order; the first failure wins.
enum TConstField {
    cfNone,
    cfDatabase,
    cfSchema,
    cfName,
    cfDefDatabase,
    cfTable,
    cfIdxCol,
    cfRefSchema,
    cfRefTable,
    cfRefIndex,
    cfRefGrid,
    cfCheck,
    cfDefColumn,
    cfDefault,
};
struct TConstCheck
{
    TConstField Field = cfNone;
    QString Message;
    int Row = 0; // cfRefGrid: the grid row (from 1)
};
TConstCheck CheckConstDef(const TConstDef &def);

// The constraint of a table whose columns a rebuild renames, written for
// the new table: its key columns, a foreign key's referencing columns (and
// the referenced ones when it refers to its own table) and a CHECK clause.
void RenameConstColumns(TConstDef &def, const TColumnRenames &renames);

// "ALTER TABLE ... ADD CONSTRAINT ...", for an existing FOREIGN KEY or
// CHECK its CHECK / NOCHECK statement, each batch ended by "go".
QStringList ConstCreateScript(const TConstDef &def, const TDDLContext &context);
// The guarded "ALTER TABLE ... DROP CONSTRAINT ..." and "go".
QStringList ConstDropScript(const TConstDef &def, const TDDLContext &context);
// The delete command's statement (without the use text).
QString ConstDeleteStatement(const TConstDef &def);
