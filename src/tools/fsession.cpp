/*
 * Shows the processes of an SQL Server in a list, with the last statement of the selected one
 * below it, and can end a session after a question. The free functions build the statements, logon
 * values, captions and cell drawing, and the window class puts them together. A refresh logs on
 * over the window's own connection, learns that session's id, reads the list without it, restores
 * the selection and reads the statement, then logs off again. Between refreshes the connection is
 * closed, so a change of selection or a kill makes its own short logon. A flag set during a
 * refresh keeps the list's change events from starting such a logon in the middle of it.
 */
#include "tools/fsession.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_outcome.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <exception>

namespace {

const QString kTitle = QStringLiteral("プロセス情報");
const QString kAllDatabases = QStringLiteral("(すべて)");
// The one text shown when the list cannot be read, whatever the server's own message was.
const QString kRightsMessage = QStringLiteral("権限が不足している為、情報を表示する事が出来ません。");
// A process without a database counts as one of tempdb.
const QString kDatabaseOfProcess = QStringLiteral("case when dbid = 0 then db_name(2) else db_name(dbid) end");
const QColor kOwnProcessColor(0, 0, 255);
// Used for drawing the cells and for measuring them in OpeningColumnWidth, so that a column opened
// for a sample also has room for its margins.
constexpr int kCellMargin = 5;
constexpr int kSplitterMinSize = 30;

// Without a main form or its image list the icon is empty, and the buttons and actions still work
// by their texts.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// The view without the blanks that pad an nchar value, eight bytes at a
// time: a padded cell is mostly blanks, and the general trim would look at
// each of them on its own.
template<class View, class Unit>
View withoutPadding(View text, quint64 blanks)
{
    // `blanks` must be one 8-byte word filled with blanks of the view's unit: 8 units for Latin-1,
    // 4 for UTF-16. A 128-unit UTF-16 cell holding "sa" shrinks by 4 down to 4 units, where the
    // word "sa" plus two blanks differs. Up to a word's worth of blanks can remain, which is why
    // the callers still trim the result.
    const auto *data = reinterpret_cast<const char *>(text.data());
    qsizetype size = text.size();
    constexpr qsizetype perWord = qsizetype(sizeof(quint64) / sizeof(Unit));
    while (size >= perWord) {
        quint64 word;
        // Copied rather than read through a cast pointer, because the position need not be aligned
        // for a 64-bit value.
        std::memcpy(&word, data + (size - perWord) * qsizetype(sizeof(Unit)), sizeof word);
        if (word != blanks)
            break;
        size -= perWord;
    }
    return text.first(size);
}

// An `ownSpid` of 0 means that the id is not known. Without that test a caption that holds no
// number, which also reads as 0, would count as the own process.
bool isOwnProcess(const TzkListView *list, int item, int ownSpid)
{
    return ownSpid != 0 && item >= 0 && item < list->ItemCount() && ProcessIdOf(list->Item(item).Caption) == ownSpid;
}

// Closes what a monitor step opened, however the step ends.
class TMonitorStep
{
public:
    // Takes no ownership of either object. With `closeConnection` false only the query is
    // released, so that a caller can go on using the open connection.
    TMonitorStep(TFDConnection *connection, TFDQuery *query, bool closeConnection)
        : m_connection(connection)
        , m_query(query)
        , m_closeConnection(closeConnection)
    {
    }
    ~TMonitorStep()
    {
        // The query goes first, while its connection is still open. Clearing its text as well
        // leaves nothing of this step for the next use of the same query object.
        if (m_query) {
            m_query->Close();
            m_query->ClearSQL();
        }
        if (m_closeConnection)
            m_connection->Close();
    }
    TMonitorStep(const TMonitorStep &) = delete;
    TMonitorStep &operator=(const TMonitorStep &) = delete;

private:
    TFDConnection *m_connection;
    TFDQuery *m_query;
    bool m_closeConnection;
};

} // namespace

// --- The monitor connection ------------------------------------------------------

TMonitorLogon MonitorLogonOf(const TzkConnectionWindow *owner)
{
    // The window's own fields come first. When a data module exists its password replaces the
    // window's, and only then are login, server, database and encryption filled in; without one
    // they stay empty.
    TMonitorLogon logon;
    logon.WinAttest = owner->g_Win_Attest;
    logon.Azure = owner->IsAzure;
    logon.UserID = owner->g_UserID;
    logon.Password = owner->g_Password;
    if (const TdmSQLServer *dm = owner->dmSQLServer) {
        logon.Login = dm->Login();
        logon.Password = dm->Password();
        logon.Server = dm->Server();
        logon.DataBase = dm->DataBase();
        // The window's own link: a server reached encrypted is reached so
        // again, whatever the last logon dialog said.
        logon.Encrypt = dm->Connection->Params().Value(QStringLiteral("Encrypt"));
    }
    return logon;
}

// There are three kinds of logon. Azure wins over Windows authentication and builds "app@srv1"
// from the user id "app" and the server "srv1"; otherwise Windows authentication sends neither
// user nor password; otherwise the SQL login is used. Every value is set each time, since the
// parameters may still hold those of another connection.
void SetMonitorParams(TFDConnectionParams &params, const TMonitorLogon &logon)
{
    const bool osAuthent = logon.WinAttest && !logon.Azure;
    QString user;
    if (logon.Azure)
        // The connection's own user name ends in "@server" there already.
        user = logon.UserID + QLatin1Char('@') + logon.Server;
    else if (!osAuthent)
        user = logon.Login;
    params.SetValue(QStringLiteral("DriverID"), QStringLiteral("MSSQL"));
    params.SetValue(QStringLiteral("ApplicationName"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    params.SetValue(QStringLiteral("User_Name"), user);
    params.SetValue(QStringLiteral("Password"), osAuthent ? QString() : logon.Password);
    params.SetValue(QStringLiteral("OSAuthent"), osAuthent ? QStringLiteral("Yes") : QStringLiteral("No"));
    params.SetValue(QStringLiteral("Server"), logon.Server);
    params.SetValue(QStringLiteral("DataBase"), logon.DataBase);
    // Only "Yes", in any case of letters, turns encryption on; an empty or other value becomes
    // "No".
    params.SetValue(QStringLiteral("Encrypt"), logon.Encrypt.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0
                                                   ? QStringLiteral("Yes")
                                                   : QStringLiteral("No"));
}

// Leaves the connection open on success; closing it is the caller's task. A failed logon raises to
// the caller.
void ConnectMonitor(TFDConnection *connection, const TzkConnectionWindow *owner)
{
    if (!owner)
        Abort();
    // The connection object is reused for each logon, so it is closed before its parameters
    // change; the new ones then take effect with the Open below.
    connection->Close();
    SetMonitorParams(connection->Params(), MonitorLogonOf(owner));
    // A logon cannot be cancelled (its time-out ends it): the hourglass says
    // that the window waits.
    TSQLWaitCursor wait;
    connection->Open();
}

// Returns the id of the monitor's own session, or 0 when the statement gives no row. The
// connection stays open on return, so that the caller's next statements run in the session whose
// id was read; a new logon could get another id.
int MonitorConnection(TFDConnection *connection, TFDQuery *qryGetspid, const TzkConnectionWindow *owner)
{
    ConnectMonitor(connection, owner);
    qryGetspid->SetConnection(connection);
    // Releases just the query, also when the statement raises.
    TMonitorStep step(connection, qryGetspid, false);
    qryGetspid->Open(QStringLiteral("select @@SPID"));
    return qryGetspid->Eof() || qryGetspid->FieldCount() == 0 ? 0 : qryGetspid->Fields(0)->AsInteger();
}

// --- The process list --------------------------------------------------------------

int ProcessIdOf(const QString &caption)
{
    // Undoes the padding of ProcessCaption: "      53" gives 53. Text that is not a number gives
    // 0, which the callers treat as no process.
    bool ok = false;
    const int id = caption.trimmed().toInt(&ok);
    return ok ? id : 0;
}

// The caption doubles as the key of a row: ProcessIdOf reads the number back from it and Reload
// finds the former selection by it. The equal length makes text order agree with number order, so
// 9 comes before 53.
QString ProcessCaption(int spid)
{
    // "%8d", without the cost of a format per row.
    return QString::number(spid).rightJustified(8, QLatin1Char(' '));
}

QString SessionWhereClause(bool user, bool background, int databaseIndex, const QString &database, int ownSpid)
{
    // Both index and text are tested, so a database that really bears the name of the first entry
    // is still filtered when it is chosen further down.
    const bool filtered = databaseIndex != 0 || database != kAllDatabases;
    // No item selected leaves the text empty: no process works in a database
    // of that name, so the list stays empty rather than unfiltered. The name
    // is compared as it is, never as a pattern: "A_B" is not "AxB".
    const QString filter =
        filtered ? QStringLiteral(" and ") + kDatabaseOfProcess + QStringLiteral(" = N") + QuoteSQLStr(database)
                 : QString();
    const QString notOwn = QStringLiteral("spid <> ") + QString::number(ownSpid);
    // With both kinds wanted the status is not tested at all. With only users wanted, database
    // "Sales" and own id 57, the last return gives status <> 'background', then the database
    // comparison with N'Sales', then spid <> 57. Neither kind wanted gives the same as users only.
    if (user && background)
        return notOwn + filter;
    if (background)
        return QStringLiteral("status = 'background'") + filter + QStringLiteral(" and ") + notOwn;
    return QStringLiteral("status <> 'background'") + filter + QStringLiteral(" and ") + notOwn;
}

// Reload reads the result by position, 0 for spid up to 8 for cmd. A column added, removed or
// moved here needs the same change there.
QString SessionListSQL(bool user, bool background, int databaseIndex, const QString &database, int ownSpid)
{
    return QStringLiteral("select spid, status, loginame, ") + kDatabaseOfProcess
           + QStringLiteral(" dbname, nt_domain, nt_username, hostname, program_name, cmd "
                            "from master..sysprocesses where ")
           + SessionWhereClause(user, background, databaseIndex, database, ownSpid);
}

// Gives an empty text when the caption holds no positive number, which ShowInputBuffer takes as
// nothing to ask. Otherwise only the parsed number is used: "      53" becomes "dbcc inputbuffer
// (53)".
QString InputBufferSQL(const QString &caption)
{
    const int id = ProcessIdOf(caption);
    if (id <= 0)
        return QString();
    return QStringLiteral("dbcc inputbuffer (") + QString::number(id) + QLatin1Char(')');
}

QString ShortProgramName(const QString &programName)
{
    const QString name = programName.trimmed();
    // The later of the two separators decides, so "C:\Tools\app.exe" gives "app.exe". With neither
    // present both searches give -1, and the cut at 0 keeps the whole name.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':')));
    return name.mid(cut + 1);
}

// Changes just the text colour in the option and draws nothing; the list's own drawing then uses
// that palette.
void DrawProcessCaption(QStyleOptionViewItem &option, const TzkListView *list, int item, int ownSpid)
{
    if (isOwnProcess(list, item, ownSpid))
        option.palette.setColor(QPalette::Text, kOwnProcessColor);
}

// Paints the whole cell, background included, and turns the list's drawing off through
// `defaultDraw`. `column` counts the caption as 0, so column 1 shows sub-item 0. An item index
// outside the list leaves everything to the default drawing.
void DrawProcessSubItem(QPainter *painter, const QStyleOptionViewItem &option, const TzkListView *list, int item,
                        int column, int ownSpid, bool &defaultDraw, const QColor &unselectedText)
{
    if (item < 0 || item >= list->ItemCount())
        return;
    defaultDraw = false;
    const bool selected = option.state & QStyle::State_Selected;
    QColor text;
    // The colours have a fixed precedence: the highlight colour for a selected row, then the
    // caller's `unselectedText` if valid, then blue for the own process, then the palette's text
    // colour.
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
        text = option.palette.color(QPalette::HighlightedText);
    } else {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        text = unselectedText.isValid()            ? unselectedText
               : isOwnProcess(list, item, ownSpid) ? kOwnProcessColor
                                                   : option.palette.color(QPalette::Text);
    }
    // A column 113 pixels wide leaves 103 for the text. At 10 pixels or less nothing is left, and
    // the cell keeps only its background.
    const QRect cell = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
    if (cell.width() <= 0)
        return;
    painter->setFont(option.font);
    painter->setPen(text);
    // Only the horizontal part of the column's alignment is taken; the vertical one is always
    // centred below.
    const Qt::Alignment horizontal = list->ColumnAlignment(column) & Qt::AlignHorizontal_Mask;
    // One line: a line break inside the text would otherwise start a second.
    QString value = list->Item(item).SubItem(column - 1);
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = option.fontMetrics.elidedText(value, Qt::ElideRight, cell.width());
    painter->drawText(cell, int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

QString ProcessTargetName(int spid, const QString &user, const QString &database, const QString &machine)
{
    QStringList parts;
    const auto add = [&parts](const QString &label, const QString &value) {
        if (!value.trimmed().isEmpty())
            parts << label + value.trimmed();
    };
    add(QStringLiteral("ユーザー："), user);
    add(QStringLiteral("データベース："), database);
    add(QStringLiteral("マシン名："), machine);
    const QString id = QStringLiteral("プロセスID ") + QString::number(spid);
    return parts.isEmpty() ? id : id + QStringLiteral("（") + parts.join(QStringLiteral("　")) + QStringLiteral("）");
}

// Returns true only when the KILL statement ran without an error; false means that nothing was
// sent, because of a missing id or window, the window's own session, or a refused question. An
// error of the logon or the statement is raised after the refresh.
bool KillProcess(TFDConnection *connection, const TzkConnectionWindow *owner, const QString &caption,
                 const QString &target, const std::function<void()> &refresh)
{
    const int spid = ProcessIdOf(caption);
    if (spid <= 0 || !owner)
        return false;
    // The connection window works in that session, so ending it would cut off the window the
    // monitor depends on. An SPID of 0 is unknown and matches nothing.
    if (owner->SPID != 0 && spid == owner->SPID) {
        ShowAppMessage(QStringLiteral("このプロセスは接続ウィンドウ自身のセッションのため、切断できません。"),
                       MB_ICONWARNING);
        return false;
    }
    if (ShowAppMessage(TargetQuestion(QStringLiteral("指定したセッションを切断しますか？"), {target}),
                       MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return false;
    // The error is held back so that the list is refreshed after a failure as well; the process
    // may have ended by itself in the meantime.
    std::exception_ptr error;
    try {
        ConnectMonitor(connection, owner);
        // The id is an integer at this point, so no text of the list reaches the statement.
        connection->ExecSQL(QStringLiteral("KILL ") + QString::number(spid));
    } catch (...) {
        error = std::current_exception();
    }
    // Closed before the refresh, which makes its own logon on the same connection object.
    connection->Close();
    refresh();
    if (error)
        std::rethrow_exception(error);
    return true;
}

// --- The window ---------------------------------------------------------------------

namespace {

QToolButton *toolButton(QToolBar *bar, QAction *action, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    bar->addWidget(b);
    return b;
}

// The hint goes to the tool tip and the status bar, as the button shows no text. What a press does
// is connected by the window's constructor.
QToolButton *toggleButton(QToolBar *bar, const char *name, const QString &hint, int image, bool pressed)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setChecked(pressed);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setIcon(mainImage(image));
    bar->addWidget(b);
    return b;
}

} // namespace

// --- Opening widths of list columns -----------------------------------------------

QString SampleDateTimeText()
{
    // 2026-12-31 23:59:59.997: every digit of the form at its widest.
    const qint64 day = dbtext::DaysFromCivil(2026, 12, 31);
    // One day's length less 30000 ticks is 3 ms before midnight, a tick being 100 ns, which gives
    // the .997 at the end; the 3 asks for three decimals.
    return dbtext::FormatDateTime(day * dbtext::TicksPerDay + dbtext::TicksPerDay - 30000, 3);
}

// `width` is a lower limit, and the result is the largest of three values. With a width of 88, a
// caption of 70 pixels and a sample of 80, the caption needs 94 and the sample 80 + 18 = 98, so
// the column opens at 98.
int OpeningColumnWidth(const QWidget *list, int width, const QString &caption, const QString &sample)
{
    const QFontMetrics metrics = list->fontMetrics();
    // The header's sort mark and padding; the cells' margins either side.
    constexpr int kHeaderRoom = 24;
    constexpr int kCellRoom = 2 * kCellMargin + 8;
    width = std::max(width, metrics.horizontalAdvance(caption) + kHeaderRoom);
    if (!sample.isEmpty())
        width = std::max(width, metrics.horizontalAdvance(sample) + kCellRoom);
    return width;
}

QList<TzkColumnDef> WidenedColumns(const QWidget *list, QList<TzkColumnDef> columns, const QStringList &samples)
{
    // `samples` may be shorter than `columns`: a position beyond its end gives an empty text, and
    // that column is measured by its caption alone.
    for (int c = 0; c < columns.size(); ++c)
        columns[c].Width = OpeningColumnWidth(list, columns[c].Width, columns[c].Caption, samples.value(c));
    return columns;
}

// --- What both monitors' windows share ------------------------------------------

void FillMonitorDatabases(QComboBox *combo, TfrmObject *connection, const QString &select)
{
    // Without a connection the names stay empty and the combo offers only the entry for all
    // databases.
    QStringList names;
    if (connection)
        connection->GetDatabase(names);
    // Refilling must not look like a choice made by the user to whoever listens to the combo.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(kAllDatabases);
    combo->addItems(names);
    // The entry for all databases shifts the names by one: "Sales" at position 2 of the names
    // becomes index 3. A name that is not found selects nothing, and the empty text then makes
    // SessionWhereClause match no process instead of dropping the filter.
    const int found = int(names.indexOf(select));
    combo->setCurrentIndex(select.isEmpty() ? 0 : found < 0 ? -1 : found + 1);
}

void OutputMonitorListToExcel(QWidget *owner, TzkListView *list, const QString &stem,
                              const std::function<bool(QWidget *owner, QString &fileName)> &ask,
                              const QList<TzkCellKind> &kinds)
{
    if (list->ItemCount() == 0)
        return;
    // Only a proposal: `ask` receives the name by reference and may change it, and its false ends
    // the output without a message.
    QString fileName = MakeUniqueFileName(zkOption.ExcelDir + stem + zkOption.ExcelExt.toLower());
    if (!ask(owner, fileName))
        return;
    {
        // The inner block ends the hourglass before the message box appears. An error during the
        // output skips that message.
        TSQLWaitCursor wait;
        TzkListOutput options;
        options.HasTitle = zkOption.ExcelHeader;
        options.Kinds = kinds;
        list->OutputToExcelFile(fileName, options);
    }
    ShowAppMessage(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
}

void OutputMonitorListToClipboard(TzkListView *list)
{
    // An empty list leaves the clipboard as it was.
    if (list->ItemCount() == 0)
        return;
    TzkListOutput options;
    options.QuoteValues = true;
    CopyListToClipboard(list, options);
}

// Aborts without an owner, or when FindWindow reports a window for this owner's caption. The new
// window is shown before Start reads the list, so the user sees it while the server is asked.
TfrmSession *TfrmSession::ShowWindow(TfrmObject *AOwner, const QString &Database)
{
    if (!AOwner)
        Abort();
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, ToolWindowCaption(kTitle, AOwner), true, AOwner))
        Abort();
    auto *w = new TfrmSession(AOwner, Database);
    try {
        w->ShowMDIChild();
        w->Start();
    } catch (...) {
        // A window whose first steps fail is closed again, and the error goes on to the caller.
        w->Close();
        throw;
    }
    return w;
}

TfrmSession::TfrmSession(TfrmObject *AOwner, const QString &Database)
    : TzkForm(ToolWindowOwner(AOwner))
    , m_database(Database.trimmed())
{
    // Owned by the main window, yet working on the connection it was opened
    // for.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    // Held as a function so that the file dialog can be replaced without touching the output
    // itself.
    AskExcelFile = [](QWidget *owner, QString &fileName) { return ShowExcelSaveDialog(owner, fileName); };
    setObjectName(QStringLiteral("frmSession"));
    setWindowTitle(kTitle);
    resize(1100, 560);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    const auto action = [this](const char *name, const QString &caption, int image, const QString &hint) {
        QAction *a = actList->Add(QLatin1String(name), caption);
        a->setIcon(mainImage(image));
        if (!hint.isEmpty()) {
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
        return a;
    };
    actKill = action("actKill", QStringLiteral("切断(&D)"), 41, QStringLiteral("選択したセッションを切断します。"));
    actRefresh =
        action("actRefresh", QStringLiteral("最新(&R)"), 16, QStringLiteral("リストの内容を最新の状態に変更します。"));
    actExit = action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。"));
    actOutputToExcelFile = action("actOutputToExcelFile", QStringLiteral("Excel出力(&E)"), 44, QString());
    actOutputToClipboard = action("actOutputToClipboard", QStringLiteral("クリップボード出力(&C)"), 21, QString());
    // The enabled state is worked out afresh right before the action runs, so a state left from
    // before the last selection change cannot let it through. The exit action is set without this
    // and can always run.
    const auto bind = [this](QAction *a, std::function<void()> run) {
        actList->SetOnExecute(a, [this, a, run = std::move(run)] {
            UpdateActions();
            if (a->isEnabled())
                RunSafely(run);
        });
        actList->SetOnUpdate(a, [this] { UpdateActions(); });
    };
    bind(actKill, [this] { actKillExecute(); });
    bind(actRefresh, [this] { Reload(); });
    bind(actOutputToExcelFile, [this] { actOutputToExcelFileExecute(); });
    bind(actOutputToClipboard, [this] { actOutputToClipboardExecute(); });
    actList->SetOnExecute(actExit, [this] { Close(); });

    mnuSession = new QMenu(QStringLiteral("プロセス情報(&O)"), this);
    mnuSession->setObjectName(QStringLiteral("mnuSession"));
    mnuSession->addAction(actKill);
    popSession = new QMenu(this);
    popSession->setObjectName(QStringLiteral("popSession"));
    popSession->addAction(actKill);
    popCursor = new QMenu(this);
    popCursor->setObjectName(QStringLiteral("popCursor"));
    // The copy action belongs to the main form. Without it this menu stays empty, and the context
    // menu handler below then shows none.
    if (QAction *copy = zkMainForm ? zkMainForm->Action(QStringLiteral("actEditCopy")) : nullptr)
        popCursor->addAction(copy);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnKill = toolButton(tolCmd, actKill, "btnKill");
    btnRefresh = toolButton(tolCmd, actRefresh, "btnRefresh");
    btnExit = toolButton(tolCmd, actExit, "btnExit");
    tolCmd->addSeparator();
    // Opens with user processes shown and background ones hidden, which meets the rule in
    // ToggleClicked that one of the two is on.
    btnUser = toggleButton(tolCmd, "btnUser", QStringLiteral("ユーザープロセスを表示"), 3, true);
    btnBG = toggleButton(tolCmd, "btnBG", QStringLiteral("バックグラウンドプロセスを表示"), 5, false);
    top->addWidget(tolCmd);

    // The combos sit beside the bar, not in it: a narrow window folds the
    // bar's buttons, never the combos.
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlName"));
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 0, 4, 0);
    cmbConnection = new TzkConnectionComboBox(panel);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->setFixedWidth(330);
    cmbConnection->setFocusPolicy(Qt::ClickFocus);
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    auto *connectionLabel = new QLabel(QStringLiteral("接続"), panel);
    connectionLabel->setBuddy(cmbConnection);
    panelLayout->addWidget(connectionLabel);
    panelLayout->addWidget(cmbConnection);
    Cmbdatabase = new QComboBox(panel);
    Cmbdatabase->setObjectName(QStringLiteral("Cmbdatabase"));
    Cmbdatabase->setMinimumWidth(160);
    Cmbdatabase->setMaxVisibleItems(20);
    auto *databaseLabel = new QLabel(QStringLiteral("データベース"), panel);
    databaseLabel->setBuddy(Cmbdatabase);
    panelLayout->addSpacing(8);
    panelLayout->addWidget(databaseLabel);
    panelLayout->addWidget(Cmbdatabase);
    top->addWidget(panel);
    top->addStretch(1);
    root->addLayout(top);

    splSession = new QSplitter(Qt::Vertical, this);
    splSession->setObjectName(QStringLiteral("splSession"));
    splSession->setChildrenCollapsible(false);
    auto *listPanel = new QWidget(splSession);
    listPanel->setObjectName(QStringLiteral("pnlSession"));
    listPanel->setMinimumHeight(kSplitterMinSize);
    auto *listLayout = new QHBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    lstSession = new TzkListView(listPanel);
    lstSession->setObjectName(QStringLiteral("lstSession"));
    lstSession->SetViewStyle(vsReport);
    lstSession->SetMultiSelect(false);
    lstSession->SetRowSelect(true);
    lstSession->SetReadOnly(true);
    // The last list holds sample texts by column position, empty where the caption and the given
    // width suffice. 32767 is the largest value of a smallint, the type of spid in sysprocesses.
    lstSession->SetColumns(WidenedColumns(lstSession,
                                          {{QStringLiteral("ﾌﾟﾛｾｽID"), 88},
                                           {QStringLiteral("状態"), 88},
                                           {QStringLiteral("ユーザー"), 113},
                                           {QStringLiteral("データベース"), 138},
                                           {QStringLiteral("OSユーザー"), 113},
                                           {QStringLiteral("マシン名"), 125},
                                           {QStringLiteral("実行プログラム"), 150},
                                           {QStringLiteral("実行コマンド"), 250}},
                                          {ProcessCaption(32767), QStringLiteral("background"), QString(), QString(),
                                           QString(), QString(), QString(), QStringLiteral("AWAITING COMMAND")}));
    listLayout->addWidget(lstSession, 1);
    auto *outputBar = new QToolBar(listPanel);
    outputBar->setObjectName(QStringLiteral("tolOutput"));
    outputBar->setOrientation(Qt::Vertical);
    outputBar->addAction(actOutputToExcelFile);
    outputBar->addAction(actOutputToClipboard);
    listLayout->addWidget(outputBar);
    lstCursor = new TzkListView(splSession);
    lstCursor->setObjectName(QStringLiteral("lstCursor"));
    lstCursor->SetViewStyle(vsReport);
    lstCursor->SetMultiSelect(true);
    lstCursor->SetRowSelect(true);
    lstCursor->SetReadOnly(true);
    lstCursor->SetSortOnHeaderClick(false);
    lstCursor->SetColumns({{QStringLiteral("最後に実行したSQL"), 400}});
    lstCursor->Header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lstCursor->setMinimumHeight(kSplitterMinSize);
    splSession->addWidget(listPanel);
    splSession->addWidget(lstCursor);
    // The list keeps its height when the window grows; the statement takes
    // the rest.
    splSession->setStretchFactor(0, 0);
    splSession->setStretchFactor(1, 1);
    root->addWidget(splSession, 1);

    // Separate from the connection window's own link, so a refresh or kill does not disturb what
    // runs there. The parameters are set in full at each logon.
    Connection2 = new TFDConnection(this);
    Connection2->setObjectName(QStringLiteral("Connection2"));
    Connection2->Params().SetValue(QStringLiteral("DriverID"), QStringLiteral("MSSQL"));
    const auto query = [this](const char *name) {
        auto *q = new TFDQuery(this);
        q->setObjectName(QLatin1String(name));
        // Texts go to the server as written: a database name may hold ":".
        q->SetParamCreate(false);
        return q;
    };
    qryGetspid = query("qryGetspid");
    qrySession = query("qrySession");
    qryCursor = query("qryCursor");

    // The owner is asked at each drawing rather than once: it can change through the connection
    // combo or be gone, in which case 0 marks no row.
    lstSession->OnCustomDrawItem = [this](QPainter *, QStyleOptionViewItem &option, int item, bool &) {
        DrawProcessCaption(option, lstSession, item, OwnerForm() ? OwnerForm()->SPID : 0);
    };
    lstSession->OnCustomDrawSubItem = [this](QPainter *painter, const QStyleOptionViewItem &option, int item,
                                             int column, bool &defaultDraw) {
        DrawProcessSubItem(painter, option, lstSession, item, column, OwnerForm() ? OwnerForm()->SPID : 0, defaultDraw);
    };
    // A refresh clears and reselects rows itself and reads the statement once at its end, so the
    // events it causes are ignored here.
    lstSession->OnChange = [this] {
        if (!m_refreshing)
            RunSafely([this] { ShowInputBuffer(); });
    };
    lstSession->OnKeyDown = [this](QKeyEvent *event) {
        // Delete counts as handled even with nothing selected; other keys stay with the list.
        if (event->key() != Qt::Key_Delete)
            return false;
        if (lstSession->SelCount() > 0)
            RunSafely([this] { actKillExecute(); });
        return true;
    };
    lstSession->OnContextPopup = [this](const QPoint &pos) {
        UpdateActions();
        popSession->popup(pos);
    };
    lstCursor->OnContextPopup = [this](const QPoint &pos) {
        if (!popCursor->isEmpty())
            popCursor->popup(pos);
    };

    InitForm();
    CreateTaskButton();
    SetIcon(124);
    {
        // The combo is filled before its handler is connected and with its signals blocked, so
        // opening the window does not count as a change of connection.
        const QSignalBlocker block(cmbConnection);
        FillToolConnections(cmbConnection, OwnerForm(), true);
    }

    // `activated` and `clicked` are sent for the user's actions only. Filling the combos or
    // setting a button from code therefore starts no refresh.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
    connect(Cmbdatabase, &QComboBox::activated, this, [this] { RunSafely([this] { Reload(); }); });
    connect(btnUser, &QToolButton::clicked, this, [this] { ToggleClicked(btnUser); });
    connect(btnBG, &QToolButton::clicked, this, [this] { ToggleClicked(btnBG); });
}

// Null when the owner is gone or its form is of another type, so callers must test the result.
TfrmObject *TfrmSession::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Steps started from Qt signals and list callbacks run through here, because an exception must not
// travel through Qt's event loop.
void TfrmSession::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// Called when an action asks for its state, again right before it runs, and before the context
// menu opens. Refresh stays enabled with an empty list, since it is the way to fill it.
void TfrmSession::UpdateActions()
{
    actKill->setEnabled(lstSession->SelCount() > 0);
    const bool items = lstSession->ItemCount() > 0;
    actOutputToExcelFile->setEnabled(items);
    actOutputToClipboard->setEnabled(items);
    actRefresh->setEnabled(true);
}

void TfrmSession::ToggleClicked(QToolButton *button)
{
    // At least one kind of process is always shown.
    if (!btnUser->isChecked() && !btnBG->isChecked())
        button->setChecked(true);
    RunSafely([this] { Reload(); });
}

void TfrmSession::Start()
{
    // With no database given, the window starts the way a choice in the connection combo does,
    // ending with all databases selected. A given database is selected straight away on the
    // owner's connection.
    if (m_database.isEmpty()) {
        cmbConnectionChange();
        return;
    }
    FillDatabases(m_database);
    CaptionConnection();
    Reload();
}

void TfrmSession::FillDatabases(const QString &select)
{
    FillMonitorDatabases(Cmbdatabase, Connection(), select);
}

void TfrmSession::CaptionConnection()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    setWindowTitle(kTitle + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
}

void TfrmSession::cmbConnectionChange()
{
    // On false the databases, title and list stay as they are. After a real switch the database
    // choice goes back to all, as the former name may not exist on the new server.
    if (!SwitchToolConnection(this, cmbConnection, false))
        return;
    FillDatabases(QString());
    CaptionConnection();
    Reload();
}

void TfrmSession::DBChange()
{
    // The index outlives the inner block so that the combo's signals are released before the
    // window closes. A negative index means that there is no connection left to select for this
    // window.
    int index;
    {
        const QSignalBlocker block(cmbConnection);
        index = FillToolConnections(cmbConnection, OwnerForm(), true);
    }
    if (index < 0)
        Close();
}

void TfrmSession::Reload()
{
    // The connection window may have gone while the monitor stays.
    TzkConnectionWindow *owner = OwnerForm();
    if (!owner)
        return;
    // The title is renewed with each refresh, so it follows changes in the connection's
    // description.
    CaptionConnection();
    bool failed = false;
    bool cancelled = false;
    {
        TSQLWaitCursor wait;
        m_refreshing = true;
        // Its destructor runs at the end of the block on every path, also when an exception leaves
        // it. Query and connection are thus closed and the flag reset before the message at the
        // end is shown.
        struct End
        {
            TfrmSession *w;
            ~End()
            {
                w->m_refreshing = false;
                w->qrySession->Close();
                w->Connection2->Close();
            }
        } end{this};

        // Stays 0 when the logon fails, which puts a harmless spid <> 0 into the statement built
        // below.
        int own = 0;
        try {
            own = MonitorConnection(Connection2, qryGetspid, owner);
        } catch (const std::exception &) {
            // The list statement below fails on the closed connection and
            // says why the list is empty.
        }
        qrySession->SetConnection(Connection2);
        qryCursor->SetConnection(Connection2);

        // The caption is copied before the list is cleared, as row positions mean nothing after
        // the refill.
        const QList<int> selection = lstSession->SelectedItems();
        const QString selected = selection.isEmpty() ? QString() : lstSession->Item(selection.first()).Caption;
        lstSession->BeginUpdate();
        lstSession->ClearItems();
        try {
            qrySession->SetSQL(SessionListSQL(btnUser->isChecked(), btnBG->isChecked(), Cmbdatabase->currentIndex(),
                                              Cmbdatabase->currentText(), own));
            qrySession->Open();
            // Read from the result itself: every cell trimmed into a string
            // of its own size, never a copy of the padded nchar text first.
            const TDBResultSet *rows = qrySession->Result();
            // TextCell gives views into the result without copying, wide or Latin-1 depending on
            // the cell. When it gives none, the text is built by the slower general way.
            const auto text = [rows](int column, TRecordId id) {
                QStringView wide;
                QLatin1StringView latin1;
                if (!rows->TextCell(column, id, &wide, &latin1))
                    return rows->Text(column, id).trimmed();
                if (!latin1.isNull())
                    return QString(withoutPadding<QLatin1StringView, char>(latin1, 0x2020202020202020ULL).trimmed());
                return withoutPadding<QStringView, char16_t>(wide, 0x0020002000200020ULL).trimmed().toString();
            };
            for (qint64 position = 0; rows && position < rows->RecordCount(); ++position) {
                const TRecordId id = rows->RecordId(position);
                // Domain and user are separate columns: "CORP" and "tanaka" show as "CORP\tanaka",
                // and with an empty domain the user stands alone without a backslash.
                const QString domain = text(4, id);
                const QString osUser = domain.isEmpty() ? text(5, id) : domain + QLatin1Char('\\') + text(5, id);
                // Nine result columns become a caption and seven sub-items, since columns 4 and 5
                // share one. The order must match the columns set in the constructor and the
                // sub-item numbers used in actKillExecute.
                lstSession->AddItem(ProcessCaption(int(rows->AsInt64(0, id))), -1,
                                    {text(1, id), text(2, id), text(3, id), osUser, text(6, id),
                                     ShortProgramName(text(7, id)), text(8, id)});
            }
        } catch (const EDBError &e) {
            failed = true;
            // The user's ESC ended the statement: nothing to explain.
            cancelled = e.Kind() == TDBErrorKind::Cancelled;
        } catch (const std::exception &) {
            failed = true;
        }
        // Reached after a failure too, because the handlers above do not rethrow; otherwise the
        // list would stay in its update state.
        lstSession->EndUpdate();
        if (!failed) {
            // Sorting comes before the search, because it moves the rows and an index found
            // earlier would point to another process. If the former process has ended, nothing is
            // selected and the statement below stays empty.
            lstSession->AlphaSort();
            for (int i = 0; i < lstSession->ItemCount() && !selected.isEmpty(); ++i)
                if (lstSession->Item(i).Caption == selected) {
                    lstSession->SetSelected(i, true);
                    lstSession->SetItemFocused(i);
                    lstSession->MakeVisible(i);
                    break;
                }
            // On the refresh's own connection: one logon per refresh.
            ShowInputBuffer();
        } else {
            // Without a process list, a statement left from the last refresh would belong to no
            // visible row.
            lstCursor->ClearItems();
        }
    }
    if (failed && !cancelled)
        ShowAppMessage(kRightsMessage, MB_ICONWARNING);
}

// Serves two callers. Reload calls it with the connection open, and it is then used and left open;
// a change of selection finds it closed, and the step logs on and off by itself.
void TfrmSession::ShowInputBuffer()
{
    TSQLWaitCursor wait;
    // Emptied first, so each early return below leaves no statement of the process selected
    // before.
    lstCursor->BeginUpdate();
    lstCursor->ClearItems();
    lstCursor->EndUpdate();
    const QList<int> selection = lstSession->SelectedItems();
    if (selection.isEmpty())
        return;
    // Only the number goes into the statement.
    const QString sql = InputBufferSQL(lstSession->Item(selection.first()).Caption);
    if (sql.isEmpty() || !OwnerForm())
        return;
    // Must be read before the logon below, which would make the connection look like one opened by
    // Reload.
    const bool ownLogon = !Connection2->Connected();
    // Set up before the logon, so that the query and an own connection are released even when the
    // logon raises.
    TMonitorStep step(Connection2, qryCursor, ownLogon);
    // A failed logon is told; a failed statement is not.
    if (ownLogon)
        ConnectMonitor(Connection2, OwnerForm());
    qryCursor->SetConnection(Connection2);
    try {
        qryCursor->Open(sql);
        // The third column of this command's result holds the statement text. A process without a
        // buffer or a shorter result leaves the lower list empty.
        if (!qryCursor->Eof() && qryCursor->FieldCount() >= 3) {
            QString text = qryCursor->Fields(2)->AsString();
            // The pair goes first so that it becomes one blank; replaced singly, "a\r\nb" would
            // get two.
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            lstCursor->AddItem(text);
        }
    } catch (const std::exception &) {
        // A refused or failed statement, for example because the process has just ended, leaves
        // the list empty without a message.
        lstCursor->ClearItems();
    }
}

void TfrmSession::actKillExecute()
{
    const QList<int> selection = lstSession->SelectedItems();
    if (selection.isEmpty())
        return;
    // Sub-items: state, user, database, OS user, machine, ...
    const TzkListItem &row = lstSession->Item(selection.first());
    // KillProcess is done with the caption before it calls the refresh, and this must stay so:
    // Reload clears the list that `row` comes from.
    KillProcess(Connection2, OwnerForm(), row.Caption,
                ProcessTargetName(ProcessIdOf(row.Caption), row.SubItem(1), row.SubItem(2), row.SubItem(4)),
                [this] { Reload(); });
}

void TfrmSession::actOutputToExcelFileExecute()
{
    // The process id a number; the rest texts.
    OutputMonitorListToExcel(this, lstSession, QStringLiteral("PROCESS_LIST"), AskExcelFile, {TzkCellKind::Number});
}

void TfrmSession::actOutputToClipboardExecute()
{
    OutputMonitorListToClipboard(lstSession);
}

void TfrmSession::LoadWindowLayout()
{
    // The window's size comes first, since the split below is worked out from its height.
    LoadToolWindowSize(this, QStringLiteral("SESSION"));
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\SESSION"), true))
        return;
    // About 60 pixels are kept for the bar above the splitter. At a height of 560 this leaves 500,
    // so without a stored value both parts get 250. A stored 700 is kept for the list, and the
    // statement gets its minimum of 30.
    const int client = std::max(height() - 60, 2 * kSplitterMinSize);
    const int list = std::max(reg.GetInteger(QStringLiteral("ListHeight"), client / 2), kSplitterMinSize);
    splSession->setSizes({list, std::max(client - list, kSplitterMinSize)});
}

void TfrmSession::SaveWindowLayout()
{
    SaveToolWindowSize(this, QStringLiteral("SESSION"));
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\SESSION"), true))
        return;
    // Only the upper part's height is stored, as loading works out the lower one from the window.
    // A value below the minimum is raised to it on loading.
    reg.WriteInteger(QStringLiteral("ListHeight"), splSession->sizes().value(0));
}

// --- Opening --------------------------------------------------------------------

void RegisterSessionWindow()
{
    // The database of the open arguments becomes the first selection, and an empty one leads Start
    // to the list of all databases.
    RegisterWindow(QStringLiteral("TfrmSession"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmSession::ShowWindow(owner, a.DataBase);
    });
}
