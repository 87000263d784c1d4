#pragma once

// Reading an existing database from the catalogue, once for the editor
// window (which shows what was read) and for script output (which builds
// the CREATE or DROP script from it without a window).

#include "admin/fdb_script.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TfrmObject;
class TScriptSink;
struct TScriptOption;
struct TScriptRequest;

// The file grid's filegroup text of a log file.
inline constexpr char kDbNoFilegroup[] = "適用なし";

// A page count as MB in the program's number form.
QString DbPagesToMb(const QString &pages);

// The recovery model combo's entries and the containment combo's.
const QStringList &DbRecoveryEntries();
const QStringList &DbContainmentEntries();

// What the catalogue holds of a database, in the editor's grid forms.
struct TDbCatalogue
{
    QString Collation;
    // File rows then the empty entry row (nine cells each); filegroup rows
    // then the empty entry row (four cells). Empty on Azure.
    QList<QStringList> Files;
    QList<QStringList> Groups;
    // The option query gave a row (servers from version 9): the values
    // below hold; otherwise the controls keep what they had.
    bool OptionsRead = false;
    bool FullText = false;
    int RecoveryIndex = -1;    // 0..2, -1 for a model the combo does not list
    int CompatIndex = 0;       // CompatibilityIndex of the stored level
    int ContainmentIndex = -1; // the stored value; -1 before version 11
    QStringList OptionValues;  // one per DbOptionRowsFor(DBVer) row
};

// Reads the database `name` on the owner's connection, in the order the
// editor always read it (collation, files, filegroups, options). nullopt
// when the catalogue has no such database; raises on a failed query.
// serverVersion: the data module's GetDBVersion (0 on Azure).
std::optional<TDbCatalogue> ReadDbCatalogue(TfrmObject *owner, const QString &name, int serverVersion);

// Whether the catalogue has the database `name`; raises on a failed query.
bool DbExists(TfrmObject *owner, const QString &name);

// A language alias's lcid and back; empty when unknown or on failure.
QString DbLanguageLcid(TfrmObject *owner, const QString &alias);
QString DbLanguageAlias(TfrmObject *owner, const QString &lcid);

// The script context of a database on the owner's connection.
// serverVersion 0: the connection's version.
TDbScriptContext DbScriptContextOf(TfrmObject *owner, const QString &name, int serverVersion, bool catalogueNames);

// The state a freshly opened editor holds for a read database whose owner
// is `ownerName`: the read values over the defaults the window sets before
// it loads.
TDbScriptState DbStateOfCatalogue(const TDbCatalogue &catalogue, TfrmObject *owner, const QString &name,
                                  const QString &ownerName, int serverVersion);

// The script generator of databases: the CREATE (or with options.Drop the
// DROP) script of request.ObjectName, owner request.Schema, read without a
// window; a missing database writes nothing.
void DbWriteScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options, TScriptSink &sink);
