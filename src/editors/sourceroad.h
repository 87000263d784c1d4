#pragma once

// The road of the editors whose object is its T-SQL source (trigger,
// procedure and function, synonym): reading a stored source in slices,
// finding its header, the drop script, and re-creating the object in a
// transaction with the server's errors as a list. No window here; the
// editors (TfrmSourceEditor) and tests call these.

#include "platform/db/dberror.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class EDBError;
class TFDConnection;
class TFDQuery;

// --- Error list ------------------------------------------------------------------

// The items of the error list for a failed batch: one per error record,
// "行番号" + line + ": " + text, the line counted in the editor (the
// server's line in the batch + lineOffset). A record without a line keeps
// its text alone; a failure without records (a driver failure) gives its
// message split at its line breaks.
QStringList SourceErrorItems(const EDBError &error, int lineOffset);
// The line number an error-list item names: its characters from the 4th up
// to the one before its first ":", trimmed; 0 when that is no number or the
// item has no ":".
int SourceErrorItemLine(const QString &item);

// --- Keywords of the header ------------------------------------------------------

// Whether `word` found at position p (from 1) of the upper-cased text is a
// keyword of the statement: outside comments, literals and quoted names,
// and, for ON, AS, RETURNS, WITH and FOR, standing as a whole word (blank,
// tab, line break, a quote, a bracket or a comment on either side).
bool IsSourceKeywordAt(const QString &upper, const QString &word, int p);
// The first position (from 1) at or after `from` where the test above
// accepts `word`; 0 when none does.
int FindSourceKeyword(const QString &upper, const QString &word, int from = 1);
// The header of a trigger's stored text replaced: from its first accepted
// CREATE up to its first accepted ON after it, by `header` (which ends
// with CR LF). False, and the text unchanged, when either is missing.
bool RewriteTriggerHeader(QString &text, const QString &header);

// --- Reading a stored source -----------------------------------------------------

struct TSourceReadSpec
{
    QString Use;    // the "use" text of the object's database, put before every statement
    QString Schema; // as the catalogue has them (quoted in the statements)
    QString Name;
    bool Azure = false; // one piece from sys.sql_modules
    QString SliceType;  // the type a slice is cast to ("nvarchar(max)"); empty: none
};

enum class TSourceReadResult {
    Ok,
    NotFound,     // no object, or its source is unreadable (encrypted, no permission)
    MissingSlice, // a piece vanished while it was read
};

// The object's stored text: on Azure its definition; otherwise its rows of
// syscomments in order, each read in slices of 100 characters up to its own
// length. Raises what the server raises. `pieces`, when given, receives the
// number of rows syscomments holds (0 also on Azure): NotFound with rows is
// an object whose text cannot be read.
TSourceReadResult ReadStoredSource(TFDQuery &query, const TSourceReadSpec &spec, QString &text, int *pieces = nullptr);
// The statements ReadStoredSource sends (without the use text), for the
// benchmark and the tests.
QString SourcePieceCountSQL();
QString SourcePieceLengthSQL();
QString SourceSliceSQL(int start, const QString &sliceType);
QString SourceDefinitionSQL();

// --- Scripts ---------------------------------------------------------------------------

// The drop script of a script output: the guard, the drop (keyword
// "TRIGGER", "PROCEDURE", ...) and "go". Names as the catalogue has them.
QStringList SourceDropScript(const QString &keyword, const QString &schema, const QString &name);
// The compile's drop: `drop` (which names the object as `object` does,
// "schema.name" in the form the statement writes it) under the guard that
// the object is there, so that nothing to drop is no refusal.
QString GuardedSourceDrop(const QString &object, const QString &drop);

// --- Compile ---------------------------------------------------------------------------

struct TSourceCompile
{
    // Runs one statement without parameters (TfrmObject::ExecuteSQL).
    std::function<void(const QString &sql)> Execute;
    TFDConnection *Connection = nullptr;
    // The use line and the drop of the old object, guarded so that it runs
    // only where the object is there; run first. A refusal of it rolls back
    // and ends the compile, nothing after it sent. Empty: none.
    QString Drop;
    // The drop statement as the error list names it.
    QString DropText;
    QStringList Lines; // the editor's lines
    // Run after the lines in the same transaction (the permissions the
    // dropped object had); their errors name no editor line.
    QStringList After;
    // Error lines counted from the editor's first line (each batch's first
    // line added to the server's); false: as the server counts them.
    bool EditorLines = true;
    // The savepoint used inside a transaction that was open already.
    QString SavePoint = QStringLiteral("zkSourceCompile");
};

// The link went during a compile: the loss as the connection raised it.
// Before the commit the compile went with the session's transaction
// (nothing of it stands); at the commit, whether it stands is not known.
class ESourceCompileLost : public EDBError
{
public:
    ESourceCompileLost(const EDBError &loss, bool atCommit)
        : EDBError(loss)
        , AtCommit(atCommit)
    {
    }
    bool AtCommit;
};

// Drops the object and runs the lines batch by batch, all in one
// transaction: its own (committed on success), or, inside one that was open
// already, under a savepoint (no commit: the open work stays the user's).
// A failing batch, the drop's included, rolls everything back (to the
// savepoint) and gives the error list's items; an empty list: success. A batch the user stopped is
// rolled back the same way and its cancel raised; a lost link raises
// ESourceCompileLost. Raises what is no error of a batch (starting or
// committing the transaction).
QStringList RunSourceCompile(const TSourceCompile &compile);
