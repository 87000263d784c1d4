#pragma once

// Server-side traces of the SQL capture window and the table-access matrix:
// create, configure, start, stop and close a trace on the window's session,
// choose the trace folder, and find the trace files to read back.
//
// The server writes the trace files; the client never parses them. It lists
// the folder as mounted here (TrcOption.ClientPath, or Path itself when that
// is empty) and hands each file to ::fn_trace_gettable by the server's name
// for it (Path + the file name), so the events come back as an ordinary
// result on the window's session.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QWidget;
class TFDQuery;
class TfrmObject;
class TzkForm;

// The two windows' text layouts: the capture window records lock events on
// request and puts "select @on" on a line of its own; the matrix never
// records locks and ends its last call with "select @on".
enum class TTraceVariant { Capture, Matrix };

// The system's folder dialog, or a test's stand-in: the folder picked from
// `start`, empty when cancelled.
using TPickTraceFolder = std::function<QString(const QString &start)>;

// The trace folder as the server names it: Path's text without its final
// line break; empty when none is set.
QString TraceServerFolder();
// The same folder as this machine reaches it: ClientPath, else Path's text.
QString TraceClientFolder();

// Picks the folder as mounted here, then asks for the server's name of it
// (prefilled from Path when the folder it names was picked, else with the
// picked folder). Both get a trailing
// separator: "/" here, the server's own ("\" when its name has one) there.
// ClientPath is left empty when both names are the same. Cancelling either
// step changes nothing and gives false.
bool SelectTraceFolder(const TPickTraceFolder &pick);

// The server's names of the "*.trc" files of the trace folder whose
// last-write time (to the second, local time) is at or after `bound`, by
// name. When the folder is not there on this machine the folder is chosen
// first (SelectTraceFolder); nullopt when that was cancelled.
std::optional<QStringList> TraceFilesSince(const QDateTime &bound, const TPickTraceFolder &pick);

// Chooses `database` in a window's database list (filled from the
// connection): the item of that exact name, added first when the list lacks
// it, so that the server, not the list, tells whether it can be used.
// Nothing changes for an empty name.
void SelectListedDatabase(QComboBox *combo, const QString &database);
// A captured statement's estimated plan in a new SQL window on
// `connection`, planned in the database the statement ran in (`database`;
// the window's own choice when empty). The window, or null.
QWidget *OpenCapturedPlan(TfrmObject *connection, const QString &text, const QString &database);

// One window's trace. Its queries are children of the window, so the
// window's query binding puts them on its connection window's session; each
// sends its text as one plain batch, exactly as written (no parameter
// markers). The window calls Close() when it closes.
class TraceSession : public QObject
{
    Q_OBJECT
public:
    TraceSession(TzkForm *window, TTraceVariant variant);
    ~TraceSession() override;

    TTraceVariant Variant() const { return m_variant; }
    // The id of this window's trace on the server; 0 when there is none to
    // stop.
    int TraceID() const { return G_intTraceID; }
    // 1 while a trace started here runs, else 0.
    int TraceFlg() const { return G_intTraceFlg; }
    bool Running() const { return G_intTraceFlg == 1; }

    // The start command: nothing while a trace runs; the capture window
    // asks first, with the lock events as a choice; then Start.
    void StartCommand();
    // Creates, configures and starts a trace writing to the trace folder,
    // and tells the user how it went. Refused (false, nothing sent) while
    // one runs. A failure after the create closes the created trace.
    bool Start(bool withLocks);
    // Stops and closes the trace, telling the user. A refusal shows the
    // server's message and keeps the trace known as running (the flag 1,
    // its id kept), so that the stop can be tried again; a trace stopped
    // but not closed is only closed by the next try.
    void Stop();
    // A closing window: stops and closes a running trace, silently unless
    // that is refused, which is told naming the trace's id.
    void Close();

    // The trace folder command (SelectTraceFolder with PickFolder).
    bool SelectFolder();
    // The trace files to read (TraceFilesSince with PickFolder).
    std::optional<QStringList> FilesSince(const QDateTime &bound);

    // The folder dialog; tests replace it.
    TPickTraceFolder PickFolder;

    TFDQuery *qryTrcGetID = nullptr;
    TFDQuery *qryTraceTarget = nullptr;
    TFDQuery *qryTrcStart = nullptr;
    TFDQuery *qryTrcStop = nullptr;
    TFDQuery *qryTrcEnd = nullptr;
    // The read query: qryTrcDataSet (capture) or qryTrcSQLGet (matrix).
    TFDQuery *qryRead = nullptr;

    // --- Statement texts ---------------------------------------------------
    // Each select ends in a trailing "go" that the server reads as the
    // select's column alias, which is what makes the texts valid as one
    // batch: send them as they are.

    // folder + "trace" + yyyyMMddHHmmss of `now` (the server adds ".trc").
    static QString TraceFileName(const QString &folder, const QDateTime &now);
    static QString CreateText(const QString &fileName);
    // The events and columns switched on; the lock group only for the
    // capture window and when asked for.
    static QString SetEventText(TTraceVariant variant, int traceId, bool withLocks);
    // sp_trace_setstatus: 1 start, 0 stop, 2 close.
    static QString StatusText(int traceId, int status);
    // One trace file's events as the capture window lists them (lock
    // acquisitions and releases left out), named through sys.trace_events
    // from version 9, through an inline table before.
    static QString CaptureReadText(const QString &serverFile, int version);
    // The statements of one database that ended without error.
    static QString MatrixReadText(const QString &serverFile, const QString &database, int version);

private:
    void runText(TFDQuery *query, const QString &text);
    // Status 0 (unless stopped already) then 2; the flag and id cleared
    // once closed. Errors reach the caller.
    void endTrace();
    // A refused stop or close as told, naming the trace.
    QString EndFailureText(const QString &error, bool exiting) const;

    TTraceVariant m_variant;
    int G_intTraceID = 0;
    int G_intTraceFlg = 0;
    // The trace was stopped but its close was refused.
    bool m_stopped = false;
};
