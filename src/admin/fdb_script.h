#pragma once

// The database editor's CREATE, ALTER and DROP DATABASE scripts as pure
// functions of a snapshot of the window's controls: the window takes the
// snapshot (Tfrmdb::ScriptState), tests and benchmarks build one by hand.
// Every statement is followed by a line "go"; lines keep their blanks.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The values of the window's controls that the scripts read.
struct TDbScriptState
{
    QString Name;
    // File grid rows 1 to RowCount - 1 (the empty entry row included), nine
    // cells each: name, kind, filegroup, size MB, folder, file name, growth,
    // growth kind, maximum pages.
    QList<QStringList> Files;
    // Filegroup grid rows 1 to RowCount - 1: name, files, read only, default.
    QList<QStringList> Groups;
    // Option grid rows 1 to RowCount - 1: caption, value.
    QList<QStringList> Options;
    int CollationIndex = -1;
    QString Collation;
    bool FullText = false;
    int CompatIndex = -1;
    QString CompatText;
    int RecoveryIndex = -1;
    QString RecoveryText;
    int ContainmentIndex = -1;
    QString ContainmentText;
    // The check boxes and radio buttons of servers before version 9.
    bool AnsiNull = false, AutoClose = false, AutoCreate = false, AutoShrink = false, AutoUpdate = false, Quote = false,
         Trigger = false, ReadOnly = false, Access = false, DbOwner = false, Single = false, PageVerify = false;
    QString Owner; // the owner combo's text
    int SizeIndex = 0;
    QString SizeText;
    int EditionIndex = 0;
    QString EditionText;
};

struct TDbScriptContext
{
    bool Azure = false;
    int DBVer = 15;         // the connection's version ("/V=" included)
    int ServerVersion = 15; // the data module's GetDBVersion
    QString Login;          // the connection's login
    // Names read from the catalogue (an existing database) are bracketed
    // with BracketCatalogName, typed ones with BracketName.
    bool CatalogueNames = false;
    // The lcid of a language alias (option rows).
    std::function<QString(const QString &alias)> LcidOf;
    // The server's read-only flag of a filegroup of the edited database;
    // nullopt when the probe gives no row. Errors propagate.
    std::function<std::optional<bool>(const QString &group)> ReadOnlyProbe;
};

// The compatibility level of a combo index under the server's version;
// empty when the version lists no level at that index.
QString DbCompatLevel(int serverVersion, int index);

// CREATE DATABASE with its files, then the filegroups without files, the
// level, full text, options, default and read-only filegroups and owner.
// Raises Exception when the size of a PRIMARY file is not a number. The
// folders that lacked their final separator come back with it in
// `state.Files` (the window writes them into its grid).
QStringList DbCreateScript(TDbScriptState &state, const TDbScriptContext &context);

// DROP DATABASE, after "use master" and "go" when `useMaster`.
QStringList DbDropScript(const QString &name, bool useMaster, const TDbScriptContext &context);

// What changed from `saved` to `state`, as ALTER DATABASE statements with
// the USE lines they need; empty when nothing changed. New files' folders
// get their final separator in `state.Files`.
QStringList DbAlterScript(TDbScriptState &state, const TDbScriptState &saved, const TDbScriptContext &context);
