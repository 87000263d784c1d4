#pragma once

// The filegroup and file editor's scripts and catalogue texts as pure
// functions of a snapshot of its grid: the window (ftbs.h) takes the
// snapshot, tests build one by hand. Every statement is followed by "go".

#include <QList>
#include <QString>
#include <QStringList>

// One grid row as the scripts read it (sizes and limits in MB).
struct TTbsRow
{
    QString Name;      // logical name (the filegroup editor's C_NAME)
    QString Path;      // physical file name
    QString Type;      // "データ" or "ログ" (file editor)
    QString FileGroup; // the file editor's filegroup
    QString Size;
    QString Next;
    QString UniNext; // "%" or "MB"
    QString Max;     // MB or "UNLIMITED"
};

struct TTbsScriptState
{
    bool FileGroupMode = true; // kind 69; else the one-file editor
    QString Database;
    QString Name; // the name edit: the filegroup, or the file
    // The object is new, the window writes a script, or the source page is
    // active: the filegroup's own ADD FILEGROUP is written.
    bool CreateMode = true;
    // Names that came from the catalogue (an existing object) are bracketed
    // with BracketCatalogName, typed ones with BracketName.
    bool CatalogueNames = false;
    int DBVer = 15;
    QList<TTbsRow> Rows;  // grid rows 1 to the last
    QList<TTbsRow> Saved; // the snapshot's rows, in the same order
    int Loaded = 0;       // the rows read from the server (the first ones)
};

// MB of a size in 8 KB pages, rounded to two decimals (ties to even); text
// that is no number counts as 0.
double PagesToMB(const QString &pages);
// The usage in thousandths of the size, ties to even; 0 when the size is 0.
qint64 UsagePerMille(const QString &usedPages, const QString &sizePages);
// "0" and "0.00" formats of a number (ties to even).
QString FormatMB(double mb, int decimals);
// A cell in MB as the KB text of a script: "1.5" gives "1536".
QString MBToKBText(const QString &cell);

// The file query of the window (parameters :FILEGROUP or :FILE, and from
// version 9 :DATABASE); the use line is put before it by the caller.
QString TbsFileQuery(int dbVer, bool fileGroupMode);
// Whether the percent column of the file query (column 8) is set: "True"
// from the catalogue view, "1" from the old query.
bool TbsIsPercent(const QString &value);

QStringList TbsCreateScript(const TTbsScriptState &s);
// Raises Exception when a saved size is no number.
QStringList TbsAlterScript(const TTbsScriptState &s);
// useMaster: the use line of master first. files: the filegroup's files as
// the catalogue lists them (TbsDropFilesQuery).
QStringList TbsDropScript(const TTbsScriptState &s, bool useMaster, const QStringList &files);
QString TbsDropFilesQuery(const QString &useText, const QString &fileGroup);
// The window's Delete: the files of the grid (or the file), and the
// filegroup when asked, after "use master".
QStringList TbsDeleteScript(const TTbsScriptState &s, bool withFileGroup);

// --- The contents page -------------------------------------------------------

// The four-way UNION of the objects stored in :FILEGROUP, after useText.
QString TbsContentsQuery(const QString &useText, int dbVer, bool showSysObj);
// The drop of a listed object (45 table, 46 index, 66 constraint) after the
// use line of `database`; empty for any other kind. `parent` is the table
// of an index or constraint.
QString TbsContentsDropSQL(int kind, const QString &database, const QString &schema, const QString &name,
                           const QString &parent, int dbVer);
