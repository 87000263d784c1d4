#pragma once

#include "core/zkoption.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

class TEncoding;
class TfrmObject;

// Script output of the connection window: where scripts are written (sinks),
// which generator writes an object kind's DDL, and the texts and paths of the
// script output command, built from what they depend on so that they can be
// checked without a window.

// --- Sinks ----------------------------------------------------------------------------------

// Where a generator appends its script text (lines ending in CR LF).
class TScriptSink
{
public:
    virtual ~TScriptSink() = default;
    virtual void Write(const QString &text) = 0;
};

// The text kept in memory, as one string (printing, searching, pasting).
class TMemoryScriptSink : public TScriptSink
{
public:
    void Write(const QString &text) override { Text += text; }
    QString Text;
};

// The files of a script output run (or of one script written alone), each
// written in the encoding of the option Encoding without byte-order mark, so
// that scripts appended one after another read as one text. Every file the
// run writes has one TCheckedFileWriter for the whole run, and each object's
// text in it is a part that stays or goes whole: an object that fails leaves
// every file as it was. Nothing reaches a file until Commit, at the run's
// end (after ESC too), when every file that holds a part that stayed
// replaces its old one; their syncs go together, which costs a run of many
// files about one wait for the disk. Written text is held per file and
// encoded in large pieces, so a generator writing line by line costs no
// system call per line.
class TScriptFiles
{
public:
    explicit TScriptFiles(const TEncoding *encoding);
    // Without Commit every file stays as it was.
    ~TScriptFiles();
    TScriptFiles(const TScriptFiles &) = delete;
    TScriptFiles &operator=(const TScriptFiles &) = delete;

    // An object begins: what it writes from now on is its part.
    void BeginObject();
    // Where the object writes its text for `fileName`, whose folders are
    // made. The file's first use in the run decides how it begins: after
    // its old content with `keepOld`, else empty; later objects follow what
    // the run wrote. `exclusive`: refused while another run holds the file
    // (「ファイル … は他の処理が書き込み中です。」). Raises Exception when the
    // file cannot be made.
    TScriptSink &Sink(const QString &fileName, bool keepOld, bool exclusive = false);
    // The object is whole: its parts stay. Raises Exception when its text
    // cannot be written; its parts then go again.
    void EndObject();
    // The object failed: its parts go again.
    void TakeBackObject();
    // The files of the object ended last.
    const QStringList &ObjectFiles() const { return m_objectFiles; }
    // Every file that holds a part that stayed takes its place; the run's
    // files are done. The files that could not, with their messages.
    QHash<QString, QString> Commit();
    // The files Commit put in place.
    const QSet<QString> &Written() const { return m_written; }
    // After Commit: the message of the first of `files` that could not take
    // its place; empty when all did.
    QString Refused(const QStringList &files) const;

    // The characters of the parts that stayed which the encoding could not
    // write as they are, per file in the order first met: how many went as
    // "?" and how many as the code of another character, with the first of
    // each. A script with a name changed that way creates another object.
    struct TLost
    {
        QString File;
        qsizetype Replaced = 0;
        QString FirstReplaced;
        qsizetype Changed = 0;
        QString FirstChanged;
    };
    const QList<TLost> &Lost() const { return m_lost; }
    // The warning a run ends with when a file lost characters: the counts
    // over every file, each with its first file and character; empty when
    // every character was written as it is.
    QString LostWarning() const;

private:
    struct TEntry;
    class TEntrySink;
    void flush(TEntry &entry);
    void forget(TEntry &entry);
    void countLost(QList<TLost> &into, const QString &fileName, QStringView text) const;

    const TEncoding *m_encoding;
    std::unordered_map<QString, std::unique_ptr<TEntry>> m_entries;
    QList<TEntry *> m_current; // the object's, in the order it used them
    QList<TEntry *> m_last;    // the object's before
    QList<TEntry *> m_open;    // holding their temporary file open
    QStringList m_objectFiles;
    QSet<QString> m_written;
    QHash<QString, QString> m_refused;
    QSet<QString> m_folders; // made (or found) in this run
    QList<TLost> m_lost;
    QList<TLost> m_objectLost; // the object's own until it ends
};

// --- Generators -----------------------------------------------------------------------------

// What a generator is asked for. The fields a kind's generator does not take
// are empty (see ScriptCall).
struct TScriptRequest
{
    int ObjectType = 0;
    QString Database;
    QString Schema;
    // The object; a job's or schedule's id, a login's name. For a database
    // (kind 1) it is handed over as the database generator's collation.
    QString ObjectName;
    QString NewSchema; // a copy under another schema and name; empty: the object itself
    QString NewObjectName;
    QString TableName;  // an index's table
    bool Index = false; // a table's script carries its indexes

    bool operator==(const TScriptRequest &) const = default;
};

// Writes the DROP script (options.Drop on) or the CREATE script of one
// object into the sink and returns; raises on failure. It reads the options
// it is given, never the global ScriptOption.
using TScriptGenerator = std::function<void(TfrmObject *owner, const TScriptRequest &request,
                                            const TScriptOption &options, TScriptSink &sink)>;

// The editor folders register their generators under their window class
// ("TfrmTable", ...) at start-up; an empty generator removes one.
void RegisterScriptGenerator(const QString &windowClass, TScriptGenerator generator);
// The registered generator; empty when there is none.
TScriptGenerator FindScriptGenerator(const QString &windowClass);

// The generator's class and what it is asked for, for a kind code; an empty
// class for a kind without script (it writes nothing).
struct TScriptCall
{
    QString WindowClass;
    TScriptRequest Request;
};
TScriptCall ScriptCall(int ObjectType, const QString &Database, const QString &Schema, const QString &ObjectName,
                       const QString &NewSchema, const QString &NewObjectName, const QString &TableName, bool Index);

// --- Privilege scripts ----------------------------------------------------------------------

// The catalogue query of an object's (OWNER, NAME parameters) or a database's
// privileges, without its "use" line. Columns: GRANTEE, PRIVILEGE (NULL for
// an unknown code), GRANTABLE ("YES", "NO", "DENY"), the object's name, the
// permission's code.
QString GrantQuerySQL(int DBVer, bool IsDB);
// The permission codes of sys.database_permissions on a database, with the
// words of their statements.
QList<QPair<QString, QString>> DatabasePermissionCodes();

struct TGrantRow
{
    QString Grantee;
    QString Privilege; // empty for an unknown code
    QString Grantable;
    QString Name;
    QString Code;
};

// What the privilege script depends on besides the rows.
struct TGrantContext
{
    bool IsDB = false;
    bool IsAzure = false;
    int DatabaseOption = 3; // ScriptOption.Database
    int OwnerOption = 2;    // ScriptOption.Owner
    QString Database;
    QString Schema;
    QString CurrentDatabase; // the session's, before the query
    QString DefaultSchema;   // the login's default schema
    QStringList Principals;  // database privileges: the grantees written
};

// The script's lines: an optional "use" entry, then each statement followed
// by "go"; an unknown permission code as a comment line "-- type XX".
QStringList GrantScript(const TGrantContext &context, const QList<TGrantRow> &rows);

// --- Name tables ----------------------------------------------------------------------------

// A name table's line ("t", "s.t", "d.s.t") split at its full stops: with
// none the database and schema given, with one the schema before it, with
// two database and schema; with more the database given, the schema unknown
// (SchemaKnown false), and always the table after the last full stop.
struct TNameTableParts
{
    QString Database;
    QString Schema;
    QString Table;
    bool SchemaKnown = true;
};
TNameTableParts SplitNameTable(const QString &line, const QString &currentDatabase, const QString &defaultSchema);
// The table of a line as the name-table statements name it: database,
// schema and table, each through BracketName; empty for an empty line.
QString QualifiedNameTable(const QString &line, const QString &currentDatabase, const QString &defaultSchema);
// The server's line of ScriptOption.NameTable ("server=line"); empty when
// none.
QString NameTableLine(const QString &server);
void SetNameTableLine(const QString &server, const QString &line);

// --- File names made from object names ------------------------------------------------------

// An object's name as a part of a file name in its reversible form: the
// characters a file name cannot hold, '.', '%' and control characters as %XX
// (%uXXXX past Latin-1); with `letters` every letter that has a case too, so
// that names equal but for case stay apart where case is ignored.
QString EscapedFileNamePart(const QString &name, bool letters = false);

// The paths of one output run named after objects. A part keeps the form
// users know (the characters a file name cannot hold left out; a part that
// filters to nothing raises) unless that path is already taken in the run by
// an object of another name, compared ignoring case (a Windows share or a USB
// stick ignores it); then it takes the reversible form, its letters escaped
// too while that is still taken. Objects of exactly the same name share it.
class TObjectFileNames
{
public:
    // `parent` (ending in "/" or empty) + the part of `name` + `suffix`.
    QString Part(const QString &parent, const QString &name, const QString &suffix = QString());

    // An object whose path took the reversible form, and the one it met.
    struct TClash
    {
        QString Name, Path, OtherName, OtherPath;
    };
    // Those of an object a file of `written` belongs to: its own path, or a
    // file below it when the path is a folder.
    QList<TClash> WrittenClashes(const QSet<QString> &written) const;

private:
    struct TTaken
    {
        QString Name, Path;
    };
    QHash<QString, TTaken> m_taken; // by the case-folded path
    QList<TClash> m_clashes;
};

// The file of a table's rows in a folder of their own, below `path` (ending
// in "/" or empty): DATA/database/schema/name.SQL, or database/schema/DATA/
// name.SQL when databases come first; each part named in `names`. The
// folders to make, in order, go to `folders`.
QString TableDataPath(TObjectFileNames &names, const QString &path, bool databaseFirst, const QString &database,
                      const QString &schema, const QString &name, QStringList *folders = nullptr);

// --- Script output paths --------------------------------------------------------------------

// The last part of an object's file in a script output run.
struct TScriptFileName
{
    QString Name; // the object's
    bool IsIndex = false;
    QString IndexTable; // an index's file is table.name.SQL
    QString ScriptName; // a name table's SCRIPT_NAME: taken as it is
};

// The paths of one script output run: the path P (a file in one-file mode, a
// folder ending in "/" otherwise) and the options' layout. Every part taken from an object is named by TObjectFileNames
// (filtered, an empty one refused, so no object's file lands outside P; two
// objects of different names never share a file of the run).
class TScriptLayout
{
public:
    TScriptLayout(const QString &path, const TScriptOption &options, int treeSort);

    // Before the run, for each object it will write: a name a file name
    // holds as it is takes its file first, so that a name that loses
    // characters (a/b) never takes the file of another object (ab).
    // A table's rows written to a file of their own are named too.
    void Reserve(const QString &database, const QString &schema, const QString &typeWord, const TScriptFileName &file,
                 bool table);
    // The object's file: name + ".SQL", an index's table + "." + name +
    // ".SQL", or the name table's SCRIPT_NAME, whose sub-folders at "\" and
    // "/" stay. Raises for a part that cannot be a file name.
    QString ObjectFile(const QString &database, const QString &schema, const QString &typeWord,
                       const TScriptFileName &file);
    // The privilege file for GrantMode 1 and 2; empty when the privileges go
    // into the object's own file.
    QString GrantFile(const QString &database, const QString &schema, const QString &typeWord,
                      const TScriptFileName &file);
    // The names and files of the run in progress, among which the table
    // editor names and writes its data files; null outside a run. Set for
    // its life by Running.
    static TObjectFileNames *RunNames();
    static TScriptFiles *RunFiles();
    class Running
    {
    public:
        Running(TScriptLayout &layout, TScriptFiles &files);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        TObjectFileNames *m_names;
        TScriptFiles *m_files;
    };
    // For the closing message: "name：file（other は its file）" for each
    // object whose file (or folder) took the reversible form and that has a
    // file among `written`.
    QStringList Clashes(const QSet<QString> &written) const;

private:
    QString folders(const QStringList &parts);
    QString leaf(const QString &folder, const TScriptFileName &file);

    QString m_path;
    QString m_dataPath; // the option Path, where the data files go
    bool m_oneScript;
    bool m_dataFiles;
    bool m_dir;
    int m_grantMode;
    int m_treeSort;
    TObjectFileNames m_names;
};

// The object list's item that a script output run visits.
struct TScriptItem
{
    int ObjectType = 0;
    QString Database;
    QString Schema;
    QString Name;
    QString TypeWord;
    QString IndexTable; // what the list knows of an index's table
};

// What a run wrote, and which objects failed ("db.schema.name: reason").
struct TScriptRunResult
{
    int Total = 0;   // the objects selected
    int Skipped = 0; // indexes that come with their constraint's script
    int Written = 0;
    QStringList Failed;
    bool Escaped = false;
    QStringList Clashes; // as TScriptLayout::Clashes
    QString Lost;        // as TScriptFiles::LostWarning
};

// The headline of a script output run that ESC stopped, with %1 the objects
// selected, %2 those written and %3 those neither written nor failed.
QString ScriptOutputStoppedText();

// --- Source history -------------------------------------------------------------------------

// The file of an object's source history in `folder` (ending in "/"):
// folder + schema + "/" + type word + "/" + N + ".sql", an empty schema left
// out; with numbering N + "_nn" for the first number from 00 whose file does
// not exist (counting on past 99). N is the name table's SCRIPT_NAME when
// given, else the object's name; both filtered as file names.
QString SourceHistoryFile(const QString &folder, const QString &schema, int objectType, const QString &name,
                          bool numbered);
