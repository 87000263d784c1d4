#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Statement texts as the layer prepares them for the driver. Nothing here
// changes what the server receives beyond the parameter markers: literals,
// comments, "{", "!", "&" and "?" stay as written.

// A statement with its ":NAME" parameter markers replaced by the driver's
// "?" markers. String literals ('...', N'...'), [bracketed] and "quoted"
// names, comments (-- and nested /* */) and the "::" qualifier are skipped.
// A name is letters of any script, digits, "_", "$", "#", and "@" after its
// first character (":名前", ":a@b").
struct TDBMarkers
{
    QString text;
    QStringList names; // one per marker, in text order; a name used twice appears twice
};
TDBMarkers ReplaceParamMarkers(const QString &sql);

// The statement as the server receives a parameterised one: the driver's
// "?" markers (outside literals, quoted names and comments) as @P1, @P2, ...
QString NumberDriverMarkers(const QString &sql);

// The parameter names of a statement, each once, in order of first use.
QStringList ParamNames(const QString &sql);

// Splits the "use <database>" statements at the head of a batch (after
// blanks and comments) from the rest. Parameterised statements reach the
// server through sp_executesql, where a "use" only lasts for the call, so
// the layer sends these heads as a batch of their own. False when the batch
// does not start with "use".
bool SplitLeadingUse(const QString &sql, QString *useBatch, QString *rest);

// Whether a batch may go to the server twice with no change to anything:
// a query (SELECT, or WITH ... SELECT) that neither writes (INTO, a change
// after a WITH), runs code (EXEC), takes a sequence value (NEXT VALUE FOR),
// sets or declares anything nor reaches another server; or "use"
// statements alone or before such a query. Literals, quoted names and comments are skipped. Any
// other batch, one that cannot be told included, is not.
bool IsRepeatableSql(const QString &sql);
// Whether a batch only moves the session to a database or sets its
// options: USE and SET statements, nothing else (literals, quoted names and
// comments skipped).
bool IsSessionSettingsOnly(const QString &sql);

// What the words of a batch may do to the session's transaction, literals,
// quoted names and comments skipped. A batch may change @@TRANCOUNT when it
// holds BEGIN, COMMIT, ROLLBACK or SAVE anywhere, or calls code
// (BatchCallsCode). It may switch implicit transactions when it names
// IMPLICIT_TRANSACTIONS or ANSI_DEFAULTS. No other SET option opens or
// ends a transaction or changes anything the connection keeps: a batch of
// such options is none. What the words cannot tell is the caller's: a
// trigger or a failure that ends the transaction comes with an error, and
// under IMPLICIT_TRANSACTIONS any statement that does work opens one.
enum class TTranWords {
    None,             // no statement that can open or end a transaction
    MayChange,        // one that can
    MaySwitchImplicit // one that can, and it may switch IMPLICIT_TRANSACTIONS
};
TTranWords BatchTransactionWords(const QString &sql);
// Whether a batch runs statements its words do not show, which may commit,
// roll back or begin the caller's transaction: a procedure called by EXEC
// or EXECUTE (sp_executesql among them) or by its bare name as the first
// statement (a word no statement begins with, or a quoted name), or a
// string run by EXEC (...). GRANT EXECUTE and EXECUTE AS call nothing.
bool BatchCallsCode(const QString &sql);
// Whether a batch holds more COMMIT statements than BEGIN TRAN ones, read
// from the same words: only then can its own COMMIT have committed work
// that was open before it.
bool BatchCommitsMoreThanItBegins(const QString &sql);
// Whether a batch may commit: its words hold a COMMIT, or it calls code
// (BatchCallsCode).
bool BatchMayCommit(const QString &sql);
// Whether a batch's words hold a ROLLBACK.
bool BatchRollsBack(const QString &sql);
// Whether an error (`number`, at `line` of the batch, 0 when not known) is
// the refusal of the batch's first COMMIT, which then committed nothing,
// with nothing before it that could have: a batch of that COMMIT alone,
// whatever the error; or the server's 3930 at the line of a COMMIT that
// stands alone on it, with no code called before it (BatchCallsCode).
bool BatchFailedAtItsCommit(const QString &sql, int number, int line);

// A procedure call with a return value, "execute ? = name ?, ? output", as
// the ODBC procedure-call escape "{? = call name(?,?)}". Drivers hand back
// output parameters and the return status of such a call; FreeTDS keeps
// those of a parameterised batch (sent through sp_executesql) to itself.
// False when the statement is no such call (anything besides markers and
// OUTPUT among the arguments, a second statement, ...). *procedure gets the
// name as written.
bool OdbcProcedureCall(const QString &sql, QString *call, QString *procedure = nullptr);

// Where array binding is not to be had: a one-row INSERT,
// "insert into t(c1, c2) values (?, f(?))", as one statement for `rows`
// rows. From server version 10 "values (?, f(?)), (?, f(?))"; below,
// "insert into t(c1, c2) select ?, f(?) union all select ?, f(?)", where a
// DEFAULT value cannot stand: its column leaves the column list (and gets
// its default all the same). Each row repeats the row's text, so its
// markers follow row by row. False when the statement is no such INSERT
// (no VALUES list ending it, several rows already, a DEFAULT without a
// column list below version 10).
bool MultiRowInsertText(const QString &sql, int rows, int serverMajorVersion, QString *out);
// The rows of one such statement: at most 1,000 (the limit of a VALUES
// list) and at most 2,100 parameters (the limit of a call); at least one.
int MultiRowInsertRows(int paramsPerRow);

// A statement holding U+0000 is refused before anything is sent: the driver
// hands the text to its protocol layer as a C string, which ends there, so
// the rest would never reach the server and the run would be told as done.
// The place of the first U+0000 in a text's lines: its line (from 0), and
// its index in that line in *column; -1 when there is none.
int NulCharLine(const QStringList &lines, int *column = nullptr);
// The line (from 1) that holds `offset` of a text, as the server counts
// lines: CR LF, LF or CR ends one.
int TextLineAt(const QString &text, qsizetype offset);
// "SQL に NUL 文字 (U+0000) が含まれているため実行できません。", naming the
// line (from 1) when it is above 0.
QString NulCharMessage(int line = 0);

// Whether a line reads "go" by the program's rule: blanks, tabs, CR and LF
// trimmed from both ends, any case. "go 2", "go;" and "go -- x" do not.
bool IsGoLine(const QString &line);

// A runner's own reading of a separator line (the SQL window trims every
// control character, the DDL log window nothing).
using TGoLineRule = bool (*)(const QString &line);

// The lines (indexes from 0, ascending) that separate a script's batches:
// lines the rule reads as "go" that start where no string literal ('...',
// N'...', "''" inside), [bracketed] name ("]]" inside), "quoted" name ('""'
// inside) or block comment (nested /* */) is open. A "--" comment ends with
// its line. A name or literal may hold line breaks and a line "go", and must
// never cut its batch there. Where something is still open at the end of the
// text (a stray quote the user typed), the lines after the place where it
// opened are judged by the rule alone, so that a typo never swallows the
// rest of a script into one batch. One pass over the characters.
QList<int> ScriptSeparatorLines(const QStringList &Lines, TGoLineRule isGo = IsGoLine);

// The lines of a script text, to be joined again with CR LF: cut at every
// CR LF, and at a lone CR or LF where no literal or quoted name is open. A
// name or literal keeps a lone line break as it is (it is another name with
// CR LF); between statements line breaks follow the script's convention. A
// final line break adds no empty line.
QStringList SplitScriptLines(const QString &text);

// For each line of a script, whether it starts where nothing is open: the
// lines that go on with a literal, quoted name or block comment of a line
// before are false. With the same fallback for a stray quote as
// ScriptSeparatorLines. For rewrites of scripts by line, which must take a
// line inside a name for no statement.
QList<bool> ScriptCodeLines(const QStringList &Lines);

// The batches of a script: its lines up to each separator line
// (ScriptSeparatorLines with IsGoLine), and after the last one, each batch as
// its lines followed by CR LF. The "go" lines are never part of a batch, and
// batches of blanks only are left out.
QStringList SplitScriptBatches(const QStringList &Lines);

// One batch of a script with the index (from 0) of its first line among the
// script's lines: the server counts a batch's lines from 1 at that line.
struct TScriptBatch
{
    QString Text;
    int FirstLine = 0;

    bool operator==(const TScriptBatch &) const = default;
};
// As SplitScriptBatches, each batch with its first line.
QList<TScriptBatch> SplitScriptBatchesAt(const QStringList &Lines);

// One piece of a statement text, for the small readers that look for a few
// words in what the user typed (the source pages, the SQL window's checks).
struct TSqlToken
{
    enum TType { ttWord, ttName, ttString, ttHex, ttNumber, ttOther } Type = ttOther;
    QString Value; // a name or string literal: its text unquoted; else as written
    QString Raw;   // as written
};
// The tokens of a text. Blanks and comments (--, nested /* */) are left
// out. A [bracketed] or "quoted" name and a string literal ('...', N'...')
// are one token each, a doubled closing character standing for itself; one
// left open runs to the end of the text. 0x... is one binary literal; a run
// of the digits 0-9 a number; letters of any script, other digits, "_", "@",
// "#" and "$" a word; any other character a token of its own.
QList<TSqlToken> SqlTokens(const QString &text);
// The lines (from 0, the text cut at LF) on which a -- comment begins:
// outside literals, quoted names and block comments, which may span lines.
QList<int> SqlLineCommentLines(const QString &text);

// Reads the statements of a text token by token. A copy is a look-ahead,
// taken by assigning it back.
class TSqlTokenReader
{
public:
    explicit TSqlTokenReader(const QString &text)
        : m_t(SqlTokens(text))
    {
    }
    bool AtEnd() const { return m_i >= m_t.size(); }
    // The word, in any case.
    bool Word(const char *word);
    // The character, outside names and literals.
    bool Char(char c);
    // A word or a quoted name, unquoted.
    bool Name(QString *out);
    const TSqlToken *Take(TSqlToken::TType type);
    // ON or OFF.
    bool OnOff(std::optional<bool> *out);
    // The end of a statement: an optional ";".
    void EndStatement() { Char(';'); }

private:
    QList<TSqlToken> m_t;
    qsizetype m_i = 0;
};
