#include "tools/tracesession.h"

#include "connection/fobject_open.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "platform/db/dbquery.h"
#include "sqlwindow/fsql.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

namespace {

const QString kFolderTitle = QStringLiteral("トレースファイル格納フォルダの選択");

// Events and columns switched on, in the order sent.
const int kStatementEvents[] = {14, 13, 12, 11, 10, 71, 72, 114};
const int kStatementColumns[] = {27, 1, 10, 6, 11, 18, 16, 17, 13, 9, 12, 31, 35, 14, 15, 2, 34, 37, 40};
const int kLockEvents[] = {23, 24, 25, 26, 27, 59, 60, 148, 189};
const int kLockColumns[] = {13, 15, 32, 22, 1, 10, 18, 9, 35, 11, 6, 16, 12, 14, 17, 2, 57};

struct EventName
{
    int id;
    const char *name;
};

// Servers before version 9 have no sys.trace_events: the names of the
// events they know, by id.
const EventName kEventNames[] = {
    {10, "RPC:Completed"},
    {11, "RPC:Starting"},
    {12, "SQL:BatchCompleted"},
    {13, "SQL:BatchStarting"},
    {14, "Login"},
    {15, "Logout"},
    {16, "Attention"},
    {17, "ExistingConnection"},
    {18, "ServiceControl"},
    {19, "DTCTransaction"},
    {20, "Login Failed"},
    {21, "EventLog"},
    {22, "ErrorLog"},
    {23, "Lock:Released"},
    {24, "Lock:Acquired"},
    {25, "Lock:Deadlock"},
    {26, "Lock:Cancel"},
    {27, "Lock:Timeout"},
    {28, "DOP Event"},
    {33, "Exception"},
    {34, "SP:CacheMiss"},
    {35, "SP:CacheInsert"},
    {36, "SP:CacheRemove"},
    {37, "SP:Recompile"},
    {38, "SP:CacheHit"},
    {39, "SP:ExecContextHit"},
    {40, "SQL:StmtStarting"},
    {41, "SQL:StmtCompleted"},
    {42, "SP:Starting"},
    {43, "SP:Completed"},
    {44, "Reserved "},
    {45, "Reserved "},
    {46, "Object:Created"},
    {47, "Object:Deleted"},
    {48, "Reserved"},
    {49, "Reserved"},
    {50, "SQL Transaction"},
    {51, "Scan:Started"},
    {52, "Scan:Stopped"},
    {53, "CursorOpen"},
    {54, "Transaction Log"},
    {55, "Hash Warning"},
    {58, "Auto Update Stats"},
    {59, "Lock:Deadlock Chain"},
    {60, "Lock:Escalation"},
    {61, "OLE DB Errors"},
    {67, "Execution Warnings"},
    {68, "Execution Plan"},
    {69, "Sort Warnings"},
    {70, "CursorPrepare"},
    {71, "Prepare SQL"},
    {72, "Exec Prepared SQL"},
    {73, "Unprepare SQL"},
    {74, "CursorExecute"},
    {75, "CursorRecompile"},
    {76, "CursorImplicitConversion"},
    {77, "CursorUnprepare"},
    {78, "CursorClose"},
    {79, "Missing Column Statistics"},
    {80, "Missing Join Predicate"},
    {81, "Server Memory Change"},
    {82, "User Configurable"},
    {83, "User Configurable"},
    {84, "User Configurable"},
    {85, "User Configurable"},
    {86, "User Configurable"},
    {87, "User Configurable"},
    {88, "User Configurable"},
    {89, "User Configurable"},
    {90, "User Configurable"},
    {91, "User Configurable"},
    {92, "Data File Auto Grow"},
    {93, "Log File Auto Grow"},
    {94, "Data File Auto Shrink"},
    {95, "Log File Auto Shrink"},
    {96, "Show Plan Text"},
    {97, "Show Plan ALL"},
    {98, "Show Plan Statistics"},
    {99, "Reserved"},
    {100, "RPC Output Parameter"},
    {101, "Reserved"},
    {102, "Audit Statement GDR"},
    {103, "Audit Object GDR"},
    {104, "Audit Add/Drop Login"},
    {105, "Audit Login GDR"},
    {106, "Audit Login Change Property"},
    {107, "Audit Login Change Password"},
    {108, "Audit Add Login to Server Role"},
    {109, "Audit Add DB User"},
    {110, "Audit Add Member to DB"},
    {111, "Audit Add/Drop Role"},
    {112, "App Role Pass Change"},
    {113, "Audit Statement Permission"},
    {114, "Audit Object Permission"},
    {115, "Audit Backup/Restore"},
    {116, "Audit DBCC"},
    {117, "Audit Change Audit"},
    {118, "Audit Object Derived Permission"},
};

QString literal(const QString &text)
{
    return AddNationalPrefix(QuoteSQLStr(text));
}

// The folder part of a text: up to and with its last separator.
QString directoryPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// A server folder names its own separator: a Windows server's has "\".
QString withServerSeparator(QString folder)
{
    const QChar sep = folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    if (!folder.endsWith(QLatin1Char('\\')) && !folder.endsWith(QLatin1Char('/')))
        folder += sep;
    return folder;
}

// The file system's last-write times carry fractions of a second; the
// bound is set to the second.
QDateTime toSecond(const QDateTime &t)
{
    QDateTime local = t.toLocalTime();
    local.setTime(QTime(local.time().hour(), local.time().minute(), local.time().second()));
    return local;
}

} // namespace

QString TraceServerFolder()
{
    const QString text = ListToText(TrcOption.Path);
    return text.isEmpty() ? QString() : text.chopped(2);
}

QString TraceClientFolder()
{
    return TrcOption.ClientPath.isEmpty() ? TraceServerFolder() : TrcOption.ClientPath;
}

bool SelectTraceFolder(const TPickTraceFolder &pick)
{
    QString client = pick(directoryPart(TraceClientFolder())).trimmed();
    if (client.isEmpty())
        return false;
    if (!client.endsWith(QLatin1Char('/')))
        client += QLatin1Char('/');
    // The server's name kept so far is proposed for the folder it names:
    // the same one picked again, or the one this machine did not reach. A
    // folder picked in place of one that is here is another folder, proposed
    // under its own name.
    const QString kept = directoryPart(TraceClientFolder());
    const bool sameFolder = kept.isEmpty() || client == kept || !QFileInfo(kept).isDir();
    QString server = TraceServerFolder();
    if (server.isEmpty() || !sameFolder)
        server = client;
    QString owner;
    if (!InputQueryDialog(kFolderTitle, QStringLiteral("SQL Server から見た同じフォルダのパス:"), server, {}, {}, owner,
                          false))
        return false;
    server = server.trimmed();
    server = server.isEmpty() ? client : withServerSeparator(server);
    TrcOption.Path = QStringList{server};
    TrcOption.ClientPath = server == client ? QString() : client;
    StoreSettingsTold();
    return true;
}

std::optional<QStringList> TraceFilesSince(const QDateTime &bound, const TPickTraceFolder &pick)
{
    QString folder = directoryPart(TraceClientFolder());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (!SelectTraceFolder(pick))
            return std::nullopt;
        folder = directoryPart(TraceClientFolder());
    }
    // The folder listed is the one read: with one name for both, the server
    // reads the directory part too. It is kept with its separator.
    QString server = TraceServerFolder();
    server = TrcOption.ClientPath.isEmpty() || server.trimmed().isEmpty() ? folder : withServerSeparator(server);
    TrcOption.Path = QStringList{server};
    if (!TrcOption.ClientPath.isEmpty())
        TrcOption.ClientPath = folder;
    const QDateTime from = toSecond(bound);
    QStringList files;
    const QFileInfoList found =
        QDir(folder).entryInfoList({QStringLiteral("*.trc")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : found) {
        if (toSecond(file.lastModified()) >= from)
            files << server + file.fileName();
    }
    return files;
}

void SelectListedDatabase(QComboBox *combo, const QString &database)
{
    if (database.isEmpty())
        return;
    int index = combo->findText(database, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        combo->insertItem(0, database);
        index = 0;
    }
    combo->setCurrentIndex(index);
}

QWidget *OpenCapturedPlan(TfrmObject *connection, const QString &text, const QString &database)
{
    TOpenArgs args;
    args.Text = text;
    args.Plan = true;
    QWidget *window = CreateRegisteredWindow(QStringLiteral("TfrmSQL"), connection, args);
    // The plan is read after the window's use line: the statement's own
    // database, where its names mean what they meant when it ran.
    if (auto *sql = qobject_cast<TfrmSQL *>(window)) {
        SelectListedDatabase(sql->cmbDatabase, database);
        if (!text.isEmpty())
            sql->actExecExecute();
    }
    return window;
}

TraceSession::TraceSession(TzkForm *window, TTraceVariant variant)
    : QObject(window)
    , m_variant(variant)
{
    auto query = [window](const char *name) {
        auto *q = new TFDQuery(window);
        q->setObjectName(QLatin1String(name));
        // Each text goes as written, one plain batch: a path or an event
        // name such as 'RPC:Completed' must not turn into a parameter.
        q->SetParamCreate(false);
        return q;
    };
    qryTrcGetID = query("qryTrcGetID");
    qryTraceTarget = query("qryTraceTarget");
    qryTrcStart = query("qryTrcStart");
    qryTrcStop = query("qryTrcStop");
    qryTrcEnd = query("qryTrcEnd");
    qryRead = query(variant == TTraceVariant::Capture ? "qryTrcDataSet" : "qryTrcSQLGet");
    PickFolder = [window](const QString &start) {
        return QFileDialog::getExistingDirectory(window, kFolderTitle, start, QFileDialog::ShowDirsOnly);
    };
}

TraceSession::~TraceSession() = default;

void TraceSession::runText(TFDQuery *query, const QString &text)
{
    query->Close();
    query->SetSQL(text);
    query->Open();
    query->Close();
}

void TraceSession::StartCommand()
{
    if (Running())
        return;
    bool withLocks = false;
    if (m_variant == TTraceVariant::Capture) {
        const TzkCheckList checks{{QStringLiteral("ロック情報を含める"), &withLocks}};
        if (ShowCheckMessage(QStringLiteral("トレースを開始します。"), MB_YESNO | MB_ICONINFORMATION, checks) != IDYES)
            return;
    }
    Start(withLocks);
}

bool TraceSession::Start(bool withLocks)
{
    // One trace per window: a second one could never be stopped from here.
    if (Running())
        return false;
    const QString folder = TraceServerFolder();
    const QString fileName =
        TraceFileName(folder.isEmpty() ? folder : withServerSeparator(folder), QDateTime::currentDateTime());
    int created = 0;
    try {
        qryTrcGetID->Close();
        qryTrcGetID->SetSQL(CreateText(fileName));
        qryTrcGetID->Open();
        // A refused create (a file that exists, a folder the server cannot
        // write) is a return code, not an error: the id stays NULL.
        if (!qryTrcGetID->IsEmpty() && !qryTrcGetID->Fields(0)->IsNull())
            created = qryTrcGetID->Fields(0)->AsInteger();
        qryTrcGetID->Close();
        if (created == 0)
            throw std::runtime_error("trace not created");
        runText(qryTraceTarget, SetEventText(m_variant, created, withLocks));
        runText(qryTrcStart, StatusText(created, 1));
    } catch (const std::exception &) {
        for (TFDQuery *q : {qryTrcGetID, qryTraceTarget, qryTrcStart})
            q->Close();
        // A created trace that did not start would stay on the server.
        if (created != 0) {
            try {
                runText(qryTrcEnd, StatusText(created, 2));
            } catch (const std::exception &) {
                qryTrcEnd->Close();
            }
        }
        ShowAppMessage(QStringLiteral("トレース開始に失敗しました。"), MB_ICONINFORMATION);
        return false;
    }
    G_intTraceID = created;
    G_intTraceFlg = 1;
    ShowAppMessage(QStringLiteral("トレースを開始しました。"), MB_ICONINFORMATION);
    return true;
}

void TraceSession::endTrace()
{
    if (!m_stopped) {
        runText(qryTrcStop, StatusText(G_intTraceID, 0));
        // Stopped: a second try only closes it.
        m_stopped = true;
    }
    runText(qryTrcEnd, StatusText(G_intTraceID, 2));
    // Closed: nothing of this window's is left on the server.
    G_intTraceID = 0;
    G_intTraceFlg = 0;
    m_stopped = false;
}

QString TraceSession::EndFailureText(const QString &error, bool exiting) const
{
    const QString id = QString::number(G_intTraceID);
    QString text = m_stopped
                       ? QStringLiteral("トレース（ID: %1）は停止しましたが、閉じることができませんでした。").arg(id)
                       : QStringLiteral("トレース（ID: %1）を停止できませんでした。").arg(id);
    if (exiting)
        text += m_stopped ? QStringLiteral("\nトレースの定義はサーバーに残ります。")
                          : QStringLiteral("\nトレースはサーバー上で実行されたままです。");
    return text + QStringLiteral("\n") + error;
}

void TraceSession::Stop()
{
    // The server answers an unknown id with a return code, not an error:
    // without a trace of ours there is nothing to send.
    if (G_intTraceID == 0) {
        G_intTraceFlg = 0;
        ShowAppMessage(QStringLiteral("トレースが開始されていません。"), MB_ICONINFORMATION);
        return;
    }
    try {
        endTrace();
    } catch (const std::exception &e) {
        qryTrcStop->Close();
        qryTrcEnd->Close();
        // Still ours on the server: known as running, so that the stop can
        // be tried again and no second trace is started over it.
        ShowAppMessage(EndFailureText(QString::fromUtf8(e.what()), false), MB_ICONERROR);
        return;
    }
    ShowAppMessage(QStringLiteral("トレースを停止しました。"), MB_ICONINFORMATION);
}

void TraceSession::Close()
{
    if (!Running())
        return;
    try {
        endTrace();
    } catch (const std::exception &e) {
        qryTrcStop->Close();
        qryTrcEnd->Close();
        // Nobody could stop it from here any more: the user hears its id.
        ShowAppMessage(EndFailureText(QString::fromUtf8(e.what()), true), MB_ICONERROR);
        G_intTraceFlg = 0;
        G_intTraceID = 0;
        m_stopped = false;
    }
}

bool TraceSession::SelectFolder()
{
    return SelectTraceFolder(PickFolder);
}

std::optional<QStringList> TraceSession::FilesSince(const QDateTime &bound)
{
    return TraceFilesSince(bound, PickFolder);
}

QString TraceSession::TraceFileName(const QString &folder, const QDateTime &now)
{
    // A fixed form of our own, not the display format: one without seconds
    // would give two traces of a minute the same file, which the server
    // refuses, and no separator or blank may reach the name.
    return folder + QStringLiteral("trace") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString TraceSession::CreateText(const QString &fileName)
{
    return QStringLiteral("declare @trace_id int exec sp_trace_create @trace_id output, 2, N") + QuoteSQLStr(fileName)
           + QStringLiteral(" select @trace_id ") + QStringLiteral("go ");
}

QString TraceSession::SetEventText(TTraceVariant variant, int traceId, bool withLocks)
{
    QString text = QStringLiteral("declare @trace_id int declare @on bit       set @trace_id = ")
                   + QString::number(traceId) + QStringLiteral(" set @on = 1 ");
    for (int event : kStatementEvents) {
        for (int column : kStatementColumns) {
            text += QStringLiteral("exec sp_trace_setevent @trace_id, ") + QString::number(event) + QStringLiteral(", ")
                    + QString::number(column) + (column < 10 ? QStringLiteral(",  @on ") : QStringLiteral(", @on "));
        }
    }
    if (variant == TTraceVariant::Matrix)
        return text + QStringLiteral("select @on\r\ngo");
    if (withLocks) {
        text += QStringLiteral("\r\n");
        for (int event : kLockEvents) {
            for (int column : kLockColumns) {
                text += QStringLiteral("exec sp_trace_setevent @trace_id, ")
                        + QString::number(event).rightJustified(3, QLatin1Char(' ')) + QStringLiteral(", ")
                        + QString::number(column).rightJustified(2, QLatin1Char(' ')) + QStringLiteral(", @on ");
            }
        }
    }
    return text + QStringLiteral("\r\nselect @on\r\ngo");
}

QString TraceSession::StatusText(int traceId, int status)
{
    return QStringLiteral("declare @trace_id int set @trace_id = ") + QString::number(traceId)
           + QStringLiteral(" exec sp_trace_setstatus @trace_id, ") + QString::number(status)
           + QStringLiteral(" select @trace_id\r\ngo");
}

QString TraceSession::CaptureReadText(const QString &serverFile, int version)
{
    const QString textData = version >= 9 ? QStringLiteral("cast(trc.TextData as nvarchar(max)) TextData")
                                          : QStringLiteral("cast(trc.TextData as text) TextData");
    QString text = QStringLiteral("select trc.EventClass, trcev.name, ") + textData
                   + QStringLiteral(", trc.ApplicationName, trc.NTUserName, trc.LoginName, trc.CPU, trc.Reads,"
                                    " trc.Writes, trc.Duration, trc.ClientProcessID, trc.SPID, trc.Error,"
                                    " trc.DatabaseName, trc.StartTime, trc.EndTime, trc.BinaryData\r\n")
                   + QStringLiteral("from ::fn_trace_gettable(") + literal(serverFile) + QStringLiteral(",1) trc\r\n");
    if (version >= 9) {
        text += QStringLiteral("left outer join (select  trace_event_id, name from sys.trace_events\r\n");
    } else {
        bool first = true;
        for (const EventName &e : kEventNames) {
            const QString name = QuoteSQLStr(QString::fromLatin1(e.name));
            text += first ? QStringLiteral("left outer join (select %1 trace_event_id,%2 name\r\n").arg(e.id).arg(name)
                          : QStringLiteral("union select %1,%2\r\n").arg(e.id).arg(name);
            first = false;
        }
    }
    return text
           + QStringLiteral("union select  65534,'Trace Start'\r\n"
                            "union select  65533,'Trace End') trcev\r\n"
                            "on trc.EventClass = trcev.trace_event_id\r\n"
                            "where  trc.EventClass not in (23, 24, 65528)");
}

QString TraceSession::MatrixReadText(const QString &serverFile, const QString &database, int version)
{
    // No nvarchar(max) before version 9.
    const QString type = version >= 9 ? QStringLiteral("nvarchar(max)") : QStringLiteral("ntext");
    return QStringLiteral("select cast(TextData as ") + type + QStringLiteral(") TextData   from ::fn_trace_gettable(")
           + literal(serverFile) + QStringLiteral(",1) ") + QStringLiteral(" where   DatabaseName = N")
           + QuoteSQLStr(database) + QStringLiteral("   and  isnull(Error,0) = 0");
}
