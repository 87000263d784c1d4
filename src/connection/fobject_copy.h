#pragma once

#include "core/zkoption.h"

#include <QList>
#include <QString>
#include <QStringList>

class TzkTreeNode;

// Copy and paste of objects between databases and connection windows: the
// texts the paste builds, kept apart from the window so that they can be
// checked without a server. The commands themselves are TfrmObject's
// actCopyExecute and actPasteExecute (fobject_copy.cpp).

// An index of a pasted table and the name the user gave its copy.
struct TPasteIndexPair
{
    QString OldName;
    QString NewName;
};

// Renames a pasted object's generated script, line by line: the CREATE line
// of a table or synonym, an index's name and the schema of its table, a
// constraint's table schema and name, and a table's indexes and keys by the
// pairs. Every name matches whole only ("IX_a" never rewrites "IX_ab"). Old
// names are the catalogue's, new ones what the user gave.
QStringList RenamePastedScript(const QStringList &lines, int ObjectType, const QString &OldSchema,
                               const QString &OldName, const QString &NewSchema, const QString &NewName,
                               const QList<TPasteIndexPair> &Indexes);

// Points the script at the target database: repeated "use" lines removed,
// then a first "use" line replaced by "use [Target]"; a script that starts
// otherwise gets "use [Target]" and "go" in front, so its first statement
// stays.
void SetPasteDatabaseLine(QStringList &lines, const QString &Target);

// One column of a pasted table as the column query reads it.
struct TPasteColumn
{
    QString Name;
    bool Identity = false;
    bool Computed = false;
    int XType = 0; // 189: timestamp (rowversion)
};

// The lines that copy the rows of the source table into the new one on the
// same server: the insertable columns named in both lists, between SET
// IDENTITY_INSERT ON and OFF when the table has an identity column. Empty
// when no column can be inserted.
QStringList PasteDataLines(const QList<TPasteColumn> &Columns, const QString &SourceDatabase, const QString &OldSchema,
                           const QString &OldName, const QString &NewSchema, const QString &NewName);

// The statements of copy and paste, each run in the object's own database
// (prefix it with its "use" text) with the parameters :OWNER and :NAME (or
// :TABLENAME).
// Is the table system-versioned (temporal_type 2)?
QString PasteTemporalSQL();
// The names of the table's real indexes: no heap or text rows, no
// statistics, no hypothetical indexes.
QString PasteIndexSQL(bool IsAzure);
// The table's columns in colid order: name, identity (1), computed (1), xtype.
QString PasteColumnSQL();

// Where a paste creates its copies: the target database and the schema the
// name dialog proposes (empty: none).
struct TPasteTarget
{
    QString Database;
    QString Schema;
};
// The target for the tree's selected node (may be null) and the option
// TreeSort: a database node names itself (the current database's node also
// proposes the login's default schema); with databases above kinds another
// node asks the database above it; otherwise the connection's current
// database with the default schema.
TPasteTarget PasteTargetOf(const TzkTreeNode *node, int TreeSort, const QString &CurrentDatabase,
                           const QString &DefaultSchema);

// The script options a paste hands to the generators: the user's, with no
// INSERT statements, the database and the schema always written, and the
// table's indexes as asked. The user's own record is never changed.
TScriptOption PasteScriptOptions(const TScriptOption &User, bool Index);
