/*
 * Builds the common frame of the list windows (actions, command bar, output menu, connection combo
 * and list) and runs their commands through RunSafely, so that a failure ends in a message. The
 * free functions fill and follow connection combos, keep window sizes in the registry and explain
 * failed reads. RunOnSelectedRows applies a step to the selected rows by way of ForEachSelectedRow
 * and sorts the rows into a TRowRunReport. TToolScriptFiles writes scripts row by row into such a
 * report and corrects it in Finish. BuildFrame has to run before anything that uses the actions,
 * the bar or the panel.
 */
#include "admin/ftoollist.h"

#include "connection/commitfirst.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_script.h"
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
#include "core/zksub_files.h"
#include "core/zksub_outcome.h"
#include "core/zkwaitcursor.h"
#include "platform/encoding/textencoding.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A negative index or a missing main window gives an empty icon; actNew passes -1 for that reason.
QIcon mainImage(int image)
{
    if (image >= 0 && zkMainForm && zkMainForm->imgMain())
        return zkMainForm->imgMain()->Icon(image);
    return QIcon();
}

// A captioned button of `action`, before the button of `before` (at the
// end when there is none).
QToolButton *toolButton(QToolBar *bar, QAction *action, QAction *before = nullptr)
{
    auto *b = new QToolButton(bar);
    // Drops the "act" prefix: actOpen gets the button btnOpen.
    b->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    QAction *at = nullptr;
    for (QAction *item : bar->actions()) {
        const auto *button = before ? qobject_cast<QToolButton *>(bar->widgetForAction(item)) : nullptr;
        if (button && button->defaultAction() == before) {
            at = item;
            break;
        }
    }
    if (at)
        bar->insertWidget(at, b);
    else
        bar->addWidget(b);
    return b;
}

} // namespace

// --- TfrmToolList ----------------------------------------------------------------

TfrmToolList::TfrmToolList(TfrmObject *AOwner, const QString &layoutKey)
    : TzkForm(ToolWindowOwner(AOwner))
    , m_layoutKey(layoutKey)
{
    // Owned by the main window, yet working on the connection it was opened
    // for: its caption names that connection.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    // Kept in a member so that it can be replaced. A false result means cancelled, and nothing is
    // written.
    AskExcelFile = [](QWidget *owner, QString &fileName) { return ShowExcelSaveDialog(owner, fileName); };
}

// Null when there is no owner or when its form is no TfrmObject, so the result needs a test.
TfrmObject *TfrmToolList::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

QString TfrmToolList::ToolCaption(const QString &title, TfrmObject *form)
{
    return ToolWindowCaption(title, form);
}

// Without a hint the tooltip is left unset, and Qt falls back on the action's own text.
QAction *TfrmToolList::AddAction(const char *name, const QString &caption, int image, const QString &hint)
{
    QAction *a = actObject->Add(QLatin1String(name), caption);
    if (image >= 0)
        a->setIcon(mainImage(image));
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    return a;
}

// QIcon has no equality operator, so the cache keys are compared. Setting the same icon again
// would make the action announce a change to its buttons and menus each time.
void TfrmToolList::SetActionImage(QAction *action, int image)
{
    const QIcon icon = mainImage(image);
    if (icon.cacheKey() != action->icon().cacheKey())
        action->setIcon(icon);
}

void TfrmToolList::BindCommand(QAction *action, std::function<void()> run, std::function<void()> update)
{
    // The state is worked out again at the moment of the call, because it may have changed since
    // the last update. If the action turns out disabled, nothing runs.
    actObject->SetOnExecute(action, [action, run, update] {
        update();
        if (action->isEnabled())
            RunSafely(run);
    });
    // Moved only now, after the execute handler has taken its own copy; the other order would
    // leave that handler with an empty function.
    actObject->SetOnUpdate(action, std::move(update));
}

// The actions come first because the menus and buttons refer to them. The returned layout holds
// only the top row, and the window adds its own content below it.
QVBoxLayout *TfrmToolList::BuildFrame(const QString &menuTitle)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    actObject = new TzkActionList(this, QStringLiteral("actObject"));
    actNew = AddAction("actNew", QStringLiteral("新規(&N)"), -1);
    actOpen = AddAction("actOpen", QStringLiteral("開く(&O)"), 17);
    actScript = AddAction("actScript", QStringLiteral("スクリプト出力(&S)"), 18);
    actOutput = AddAction("actOutput", QStringLiteral("出力(&P)"), 36);
    actOutputToExcelFile = AddAction("actOutputToExcelFile", QStringLiteral("Excel出力(&E)"), 44);
    actOutputToClipboard = AddAction("actOutputToClipboard", QStringLiteral("クリップボード出力(&C)"), 21);
    actDelete = AddAction("actDelete", QStringLiteral("削除(&D)"), 41);
    actRefresh = AddAction("actRefresh", QStringLiteral("最新(&R)"), 16,
                           QStringLiteral("リストの内容を最新の状態に変更します。"));
    actExit = AddAction("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。"));

    const auto selection = [this](QAction *a) {
        // A list that does not exist yet counts as one without a selection.
        actObject->SetOnUpdate(a, [this, a] { a->setEnabled(List() && List()->SelCount() > 0); });
    };
    for (QAction *a : {actOutput, actOutputToExcelFile, actOutputToClipboard})
        selection(a);
    actObject->SetOnExecute(actOutput, [this] { actOutputExecute(); });
    actObject->SetOnExecute(actOutputToExcelFile, [this] { RunSafely([this] { actOutputToExcelFileExecute(); }); });
    actObject->SetOnExecute(actOutputToClipboard, [this] { RunSafely([this] { actOutputToClipboardExecute(); }); });
    actObject->SetOnExecute(actRefresh, [this] { RunSafely([this] { Reload(); }); });
    actObject->SetOnExecute(actExit, [this] { Close(); });

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(actOutputToExcelFile);
    popOutput->addAction(actOutputToClipboard);

    mnuTool = new QMenu(menuTitle, this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));

    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    toolButton(tolCmd, actNew);
    toolButton(tolCmd, actOpen);
    btnOutput = toolButton(tolCmd, actOutput);
    btnOutput->setMenu(popOutput);
    // Splits the button: Qt opens the menu from the arrow, and the button's body triggers
    // actOutput, which opens the same menu through actOutputExecute.
    btnOutput->setPopupMode(QToolButton::MenuButtonPopup);
    toolButton(tolCmd, actDelete);
    toolButton(tolCmd, actRefresh);
    toolButton(tolCmd, actExit);
    // The panel sits beside the bar, not in it: a narrow window folds the
    // bar's buttons, never the connection combo.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(tolCmd, 1);
    pnlName = new QWidget(this);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    m_panel = new QHBoxLayout(pnlName);
    m_panel->setContentsMargins(8, 0, 4, 0);
    cmbConnection = new TzkConnectionComboBox(pnlName);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->setFixedWidth(330);
    // Tab passes the combo by; it takes the focus only from a click.
    cmbConnection->setFocusPolicy(Qt::ClickFocus);
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    AddPanelControl(QStringLiteral("接続"), cmbConnection);
    top->addWidget(pnlName);
    root->addLayout(top);
    return root;
}

QToolButton *TfrmToolList::InsertCommandButton(QAction *action, QAction *before)
{
    return toolButton(tolCmd, action, before);
}

// pnlName becomes the control's parent and so its owner. m_panel must exist, so BuildFrame has to
// come first.
void TfrmToolList::AddPanelControl(const QString &label, QWidget *control)
{
    auto *l = new QLabel(label, pnlName);
    l->setBuddy(control);
    control->setParent(pnlName);
    m_panel->addWidget(l);
    m_panel->addWidget(control);
}

// The list is not put into any layout; the caller does that. Double-click and Enter run actOpen,
// Delete runs actDelete.
TzkListView *TfrmToolList::CreateList(QWidget *parent, const char *name)
{
    auto *list = new TzkListView(parent);
    list->setObjectName(QLatin1String(name));
    list->SetViewStyle(vsReport);
    list->SetMultiSelect(true);
    list->SetRowSelect(true);
    list->SetReadOnly(true);
    if (zkMainForm)
        list->SetImages(zkMainForm->imgMain());
    // The handlers test their own action's state: a key or a double-click
    // reaches them while the command is disabled.
    const auto run = [this](QAction *a) {
        // Refreshed first, so that the test below sees the state that fits the present selection.
        actObject->UpdateActions();
        RunSafely([a] {
            if (a->isEnabled())
                a->trigger();
        });
    };
    list->OnDblClick = [this, run] { run(actOpen); };
    list->OnKeyDown = [this, run](QKeyEvent *e) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            run(actOpen);
        else if (e->key() == Qt::Key_Delete)
            run(actDelete);
        return false;
    };
    list->OnContextPopup = [this](const QPoint &pos) {
        // Without this the menu could open with states from an earlier selection.
        actObject->UpdateActions();
        mnuTool->popup(pos);
    };
    return list;
}

// Keeps withoutAzure so that DBChange can refill by the same rule. Signals are blocked because
// clearing and selecting would otherwise look like a choice by the user. The result is the index
// of the window's own connection, or -1.
int TfrmToolList::FillConnections(bool withoutAzure)
{
    m_withoutAzure = withoutAzure;
    const QSignalBlocker block(cmbConnection);
    return FillToolConnections(cmbConnection, OwnerForm(), withoutAzure);
}

bool TfrmToolList::SwitchToChosenConnection()
{
    return SwitchToolConnection(this, cmbConnection, true);
}

// ECommitRefused has to be caught before std::exception, since handlers are tried in order and the
// general one would take it.
void TfrmToolList::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const ECommitRefused &e) {
        // Nothing of the command went after it: the box's notice says what
        // became of the user's work.
        ShowAppMessage(CommitRefusedText(QStringLiteral("変更は実行していません。"), e), MB_ICONERROR);
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// A negative index means that the window's own connection is no longer in the list, so the window
// has nothing left to work on.
void TfrmToolList::DBChange()
{
    if (FillConnections(m_withoutAzure) < 0)
        Close();
}

void TfrmToolList::LoadWindowLayout()
{
    LoadToolWindowSize(this, m_layoutKey);
}

void TfrmToolList::SaveWindowLayout()
{
    SaveToolWindowSize(this, m_layoutKey);
}

void TfrmToolList::actOutputExecute()
{
    btnOutput->showMenu();
}

void TfrmToolList::actOutputToClipboardExecute()
{
    TzkListView *list = List();
    if (!list || list->SelCount() == 0)
        return;
    TzkListOutput options;
    options.IsSelectedItemOnly = true;
    CopyListToClipboard(list, options);
}

void TfrmToolList::actOutputToExcelFileExecute()
{
    TzkListView *list = List();
    if (!list || list->SelCount() == 0)
        return;
    // Proposes a name from the option's folder and extension; the dialog may replace it through
    // the reference.
    QString fileName = MakeUniqueFileName(zkOption.ExcelDir + ExcelListName() + zkOption.ExcelExt.toLower());
    if (!AskExcelFile(this, fileName))
        return;
    {
        // The block ends the wait cursor before the message box below opens.
        TSQLWaitCursor wait;
        list->OutputToExcelFile(fileName, zkOption.ExcelHeader, true);
    }
    ShowAppMessage(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
}

// --- What every tool window of the main window shares -------------------------

QObject *ToolWindowOwner(TfrmObject *owner)
{
    if (zkMainForm)
        return zkMainForm->Window();
    return owner;
}

// "Refresh|Reads the list again" gives the tooltip "Refresh" and the status text "Reads the list
// again". Without a bar both get the whole hint, and only the first bar splits.
void SetToolActionHint(QAction *action, const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// The form must not be null. Title "Jobs", login "sa", server "SRV" and database "DB1" give "Jobs
// - sa @ SRV.DB1".
QString ToolWindowCaption(const QString &title, TfrmObject *form)
{
    // Trimmed as GetConnectInfo trims, so that the caption looked for and
    // the caption shown of the same window agree.
    const TdmSQLServer *dm = form->dmSQLServer;
    return title + QStringLiteral(" - ") + dm->Login().trimmed() + QStringLiteral(" @ ") + dm->Server().trimmed()
           + QLatin1Char('.') + dm->DataBase().trimmed();
}

// Returns false and changes nothing when the chosen entry has no connection window. Otherwise the
// owner is set before SwitchConnectionDisplay, so that the display is drawn for the new
// connection.
bool SwitchToolConnection(TzkForm *form, QComboBox *combo, bool selectInMain)
{
    TzkConnectionWindow *chosen = ComboConnection(combo, combo->currentIndex());
    if (!chosen)
        return false;
    if (selectInMain && zkMainForm) {
        QComboBox *main = zkMainForm->cmbDBName();
        const int index = ComboIndexOf(main, chosen);
        // An index of -1 means the main box does not list the connection; passing it on would
        // clear the choice there.
        if (index >= 0 && index != main->currentIndex())
            main->setCurrentIndex(index);
        zkMainForm->MenuUpdate();
    }
    if (chosen != form->OwnerForm())
        form->SetOwnerForm(chosen);
    form->SwitchConnectionDisplay();
    // The closed box paints in the colours of the connection it now shows.
    combo->update();
    return true;
}

// Copies the main window's entries in their order, then finds the own connection by its session
// id: entries left out shift the positions, so an index of the main box would not fit. With no
// owner, or one that was left out, the result is -1 and the combo shows no choice.
int FillToolConnections(QComboBox *combo, const TzkConnectionWindow *own, bool withoutAzure)
{
    combo->clear();
    if (zkMainForm && zkMainForm->cmbDBName()) {
        const QComboBox *main = zkMainForm->cmbDBName();
        for (int i = 0; i < main->count(); ++i) {
            TzkConnectionWindow *form = ComboConnection(main, i);
            if (form && !(withoutAzure && form->IsAzure))
                AddComboConnection(combo, main->itemText(i), form);
        }
    }
    const int index = own ? TzkForm::GetItemIndexHasSessionID(combo, own->MYSID) : -1;
    combo->setCurrentIndex(index);
    return index;
}

void LoadToolWindowSize(QWidget *form, const QString &key)
{
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + key, true))
        return;
    // The present size is the default, so a window without stored values keeps the size it has.
    form->resize(reg.GetInteger(QStringLiteral("Width"), form->width()),
                 reg.GetInteger(QStringLiteral("Height"), form->height()));
}

// An empty result means that there is nothing to tell the user. Errors that are not from the
// database, and kinds not named below, get the text about missing rights.
QString ListReadFailureText(const std::exception &e)
{
    const QString rights = QStringLiteral("権限が不足している為、情報を表示する事が出来ません。");
    const auto *db = dynamic_cast<const EDBError *>(&e);
    if (!db)
        return rights;
    // The read went through; the commit that ends its transaction did not.
    if (dynamic_cast<const ECommitRefused *>(db))
        return QStringLiteral("情報は読み込みましたが、読み込み後のコミットがサーバーに拒否されました。\n")
               + db->message();
    switch (db->Kind()) {
    case TDBErrorKind::Cancelled: return QString();
    case TDBErrorKind::LinkLost: {
        const QString head = QStringLiteral("サーバーとの接続が切断されたため、情報を表示する事が出来ません。");
        const QString loss = LinkLossText(*db);
        // The bare loss says no more than the headline.
        return loss == LinkLostText() ? head : head + QLatin1Char('\n') + loss;
    }
    case TDBErrorKind::NotConnected:
        return QStringLiteral("データベースに接続されていないため、情報を表示する事が出来ません。");
    case TDBErrorKind::Server: {
        const QList<TDBMessage> &errors = db->Errors();
        // 1205 is SQL Server's error for a deadlock victim. Rights have nothing to do with it and
        // a second try may succeed, so it gets its own text.
        if (std::any_of(errors.cbegin(), errors.cend(), [](const TDBMessage &m) { return m.number == 1205; }))
            return QStringLiteral("デッドロックが発生したため、情報を表示する事が出来ません。"
                                  "もう一度読み込んでください。\n")
                   + db->message();
        return rights;
    }
    default: return rights;
    }
}

// Returns true when the read went through, and false once the failure has been shown. EAbort is
// passed on to the caller without a message.
bool RunListRead(TFDConnection *connection, const std::function<void()> &read)
{
    std::exception_ptr failure;
    {
        const TFDProgramRead reads(connection);
        try {
            read();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            // Only stored here. The message box waits until `reads` has left its scope, so that it
            // is not held while the user leaves the box open.
            failure = std::current_exception();
        }
    }
    if (!failure)
        return true;
    try {
        // Rethrowing brings back the exception's real type, which ShowListReadFailure needs for
        // its casts.
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        ShowListReadFailure(e);
    }
    return false;
}

void ShowListReadFailure(const std::exception &e)
{
    // A refusal of the program's own, not the server's: its own text.
    if (const auto *db = dynamic_cast<const EDBError *>(&e); db && db->Kind() == TDBErrorKind::Busy) {
        TzkApplication::HandleException(e);
        return;
    }
    // The user's ESC stopped it: what was read stays, nothing to explain.
    const QString text = ListReadFailureText(e);
    if (!text.isEmpty())
        ShowAppMessage(text, MB_ICONWARNING);
}

void SaveToolWindowSize(QWidget *form, const QString &key)
{
    // An MDI child is maximised or minimised through its frame.
    const auto *frame = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    const Qt::WindowStates state = frame ? frame->windowState() : form->windowState();
    // A minimised or maximised size is not the one to open with next time, so the stored values
    // stay.
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + key, true))
        return;
    reg.WriteInteger(QStringLiteral("Width"), form->width());
    reg.WriteInteger(QStringLiteral("Height"), form->height());
}

// --- The loop over the selected rows ---------------------------------------------

bool ForEachSelectedRow(TzkListView *list, const std::function<void(int item)> &step, bool scroll)
{
    // Its destructor puts the main window's message back on each way out: the end of the list,
    // ESC, or an exception from a step.
    struct Restore
    {
        ~Restore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore;
    // An ESC from before the loop must not stop it at the first row.
    ResetEscapeLatch();
    // Counted in advance, because the loop deselects rows as it goes and SelCount shrinks with
    // them.
    const int total = list->SelCount();
    int count = 0;
    // From the row after the last one done: a step may change the selection
    // of rows it has passed, never make the loop visit a row twice.
    for (int item = 0; item < list->ItemCount(); ++item) {
        if (!list->IsSelected(item))
            continue;
        if (IsEscapePressed())
            return false;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(++count, total);
        if (scroll)
            list->MakeVisible(item);
        step(item);
        // A step may have shortened the list, so the index is tested again. Deselecting marks the
        // row as handled; after a stop, the selection shows what is left.
        if (item < list->ItemCount())
            list->SetSelected(item, false);
    }
    return true;
}

// Runs the step for each selected row and files the row's name by outcome. A name in Done is not
// final: a later error can move it to RolledBack or NotKnown. After a stop by refusal the loop
// goes on only to collect names for NotTried, while ESC or a cancelled statement leaves the loop.
// EAbort passes through, and the caller then gets no report.
TRowRunReport RunOnSelectedRows(TzkListView *list, const std::function<void(int item)> &step,
                                const std::function<QString(const TzkListItem &row)> &name, bool stopAtRefusal,
                                TFDConnection *connection)
{
    TRowRunReport report;
    report.Total = list->SelCount();
    const auto nameOf = [&name](const TzkListItem &row) { return name ? name(row) : row.Caption; };
    TRowRunTransaction transaction(connection);
    // The rows done, by item, beside their names in report.Done; those the
    // server undid.
    QList<int> done;
    // These rows are selected again further down, so the closing scan has to know them, or it
    // would list them as not tried as well.
    QList<int> undoneRows;
    // Thrown past ForEachSelectedRow so that the cancelled row and those
    // after it stay selected, as after ESC between rows.
    struct TCancelled
    {
        int item;
    };
    int cancelled = -1;
    bool refused = false;
    bool finished = true;
    try {
        finished = ForEachSelectedRow(list, [&](int item) {
            if (refused) {
                report.NotTried << nameOf(list->Item(item));
                return;
            }
            // Named before the step: a step may change the list.
            const QString named = nameOf(list->Item(item));
            transaction.RowStarts();
            try {
                step(item);
                transaction.RowDone(item);
                done << item;
                report.Done << named;
            } catch (const EAbort &) {
                throw;
            } catch (const std::exception &e) {
                // What it sent may stand, with the rows its lost commit was
                // for: named apart, and the run stops.
                QList<int> waiting;
                if (transaction.NotKnown(e, &waiting)) {
                    for (int k : std::as_const(waiting)) {
                        // done and report.Done grow together, so a position in one is the same row
                        // in the other. With done holding 0, 2, 5 and k = 2, position 1 is removed
                        // from both; removing from only one would attach later names to the wrong
                        // rows.
                        const qsizetype at = done.indexOf(k);
                        done.removeAt(at);
                        report.NotKnown << report.Done.takeAt(at);
                        // The empty text keeps NotKnownTexts in step with NotKnown, entry by
                        // entry.
                        report.NotKnownTexts << QString();
                    }
                    const auto *error = dynamic_cast<const Exception *>(&e);
                    report.NotKnown << named;
                    // Exception carries its message as a QString; any other std::exception is read
                    // as UTF-8.
                    report.NotKnownTexts << (error ? error->message() : QString::fromUtf8(e.what()));
                    refused = true;
                    report.Stopped = true;
                    return;
                }
                // The server ended the transaction with it: the rows done in
                // it went too, and the rows after it would each be kept at
                // once.
                QList<int> undone;
                // Asked before the cancel and link tests, so that rows lost with the transaction
                // are recorded whichever way this row ends.
                const bool ended = transaction.Ended(e, &undone);
                for (int k : std::as_const(undone)) {
                    const qsizetype at = done.indexOf(k);
                    done.removeAt(at);
                    report.RolledBack << report.Done.takeAt(at);
                    // Selected again because their work is gone. They lie behind the loop, which
                    // only moves forward, so it does not run them a second time.
                    list->SetSelected(k, true);
                    undoneRows << k;
                }
                if (IsStatementCancelled(e)) {
                    report.Cancelled << named;
                    throw TCancelled{item};
                }
                // A lost link the session's transaction did not take back:
                // whether the server carried the row out is not known, and
                // the rows after it are not tried.
                if (const auto *db = dynamic_cast<const EDBError *>(&e);
                    !ended && db && db->Kind() == TDBErrorKind::LinkLost) {
                    report.NotKnown << named;
                    report.NotKnownTexts << LinkLossText(*db);
                    refused = true;
                    report.Stopped = true;
                    return;
                }
                const auto *error = dynamic_cast<const Exception *>(&e);
                report.Failed << named;
                report.Errors << (error ? error->message() : QString::fromUtf8(e.what()));
                // A failure that ended the transaction stops the run even without stopAtRefusal;
                // only that case sets Stopped here.
                refused = stopAtRefusal || ended;
                report.Stopped = ended;
            }
        });
    } catch (const TCancelled &c) {
        cancelled = c.item;
    }
    report.Escaped = !finished || cancelled >= 0;
    if (report.Escaped) {
        // Three sorts of rows can still be selected: the cancelled one, those the server undid,
        // and those never reached. The first two are already in the report, so only the third goes
        // to NotTried.
        for (int item : list->SelectedItems())
            if (item != cancelled && !undoneRows.contains(item))
                report.NotTried << nameOf(list->Item(item));
    }
    return report;
}

// Lives as long as a list is being filled from the query; its destructor ends the update, closes
// the query and restores the main message, also when the filling throws. The progress option is
// copied once, so that BeginUpdate and EndUpdate stay paired even if the option changes meanwhile.
TToolListLoad::TToolListLoad(TzkListView *list, TFDQuery *query, bool loopMessage)
    : m_list(list)
    , m_query(query)
    , m_progress(zkOption.Progress)
{
    if (loopMessage && zkMainForm)
        zkMainForm->SetLoopMessage(0, 0);
    if (!m_progress)
        m_list->BeginUpdate();
    ResetEscapeLatch();
}

TToolListLoad::~TToolListLoad()
{
    if (!m_progress)
        m_list->EndUpdate();
    m_query->Close();
    if (zkMainForm)
        zkMainForm->SetDefMessage();
}

TServerStateCommand::TServerStateCommand(TfrmObject *form)
    : m_first(form->dmSQLServer->Connection)
{
}

// --- Script files of a run ----------------------------------------------------

TToolScriptFiles::TToolScriptFiles(const QString &path, bool oneScript, bool overwrite)
    : m_path(QDir::fromNativeSeparators(path))
    , m_oneScript(oneScript)
    , m_overwrite(overwrite)
    , m_files(GetFileEncoding())
{
    // With one script m_path is the file itself. Otherwise it is a folder and needs the slash,
    // because names are appended directly and the sections below cut the folder off by its length.
    if (!m_oneScript && !m_path.isEmpty() && !m_path.endsWith(QLatin1Char('/')))
        m_path += QLatin1Char('/');
}

TToolScriptFiles::~TToolScriptFiles()
{
    // A run that an exception ended before Finish still commits the objects completed so far.
    if (!m_finished)
        m_files.Commit();
}

// Builds the path part by part, each result being the base of the next, and skips empty folders.
// The parts go through m_names, which also holds the clashes that ClashSection reports.
QString TToolScriptFiles::FileOf(const QStringList &folders, const QString &name, const QString &extension)
{
    if (m_oneScript)
        return m_path;
    QString file = m_path;
    for (const QString &folder : folders)
        if (!folder.isEmpty())
            file = m_names.Part(file, folder, QStringLiteral("/"));
    return m_names.Part(file, name, extension);
}

// Calls FileOf only for its effect on m_names and drops the path. Names with characters that a
// file cannot take are left out, so only names that fit unchanged claim their path in advance.
void TToolScriptFiles::Reserve(const QStringList &folders, const QString &name, const QString &extension)
{
    if (m_oneScript)
        return;
    try {
        for (const QString &part : folders + QStringList{name})
            if (RemoveInvalidFileChars(part) != part)
                return;
        FileOf(folders, name, extension);
    } catch (const Exception &) {
        // A name no file can take is told of by its own row.
    }
}

TRowRunSection TToolScriptFiles::ClashSection() const
{
    TRowRunSection section{
        QStringLiteral("ファイル名が他のオブジェクトと重なるため、別の名前で出力したオブジェクト："), {}, {}};
    const auto shown = [this](const QString &path) {
        // Paths below the output folder are shown relative to it: with "C:/out/", the file
        // "C:/out/dbo/T1.sql" appears as "dbo\T1.sql" on Windows.
        return QDir::toNativeSeparators(path.startsWith(m_path) ? path.mid(m_path.size()) : path);
    };
    // Limited to files that were really written, so a clash of a row that failed is not listed.
    for (const TObjectFileNames::TClash &c : m_names.WrittenClashes(m_files.Written())) {
        section.Names << c.Name;
        section.Texts << QStringLiteral("%1（%2 は %3）").arg(shown(c.Path), c.OtherName, shown(c.OtherPath));
    }
    return section;
}

TRowRunSection TToolScriptFiles::LostSection() const
{
    const TEncoding *encoding = GetFileEncoding();
    TRowRunSection section{
        QStringLiteral("%1 で書けない文字を置き換えて出力したファイル：").arg(encoding->ShownName()), {}, {}};
    for (const TScriptFiles::TLost &lost : m_files.Lost()) {
        // A file can have both kinds of loss, characters turned into "?" and characters turned
        // into others; the two counts then share one line.
        QStringList counts;
        if (lost.Replaced > 0)
            counts << QStringLiteral("\"?\" に置き換えた文字 %1 個（最初は「%2」）")
                          .arg(lost.Replaced)
                          .arg(lost.FirstReplaced);
        if (lost.Changed > 0)
            counts << QStringLiteral("別の文字に置き換えた文字 %1 個（最初は「%2」を「%3」として出力）")
                          .arg(lost.Changed)
                          .arg(lost.FirstChanged, encoding->ReadsBackAs(lost.FirstChanged));
        // With one script m_path is the whole file name, and cutting it off would leave nothing to
        // show.
        section.Names << QDir::toNativeSeparators(
            lost.File.startsWith(m_path) && !m_oneScript ? lost.File.mid(m_path.size()) : lost.File);
        section.Texts << counts.join(QStringLiteral("、"));
    }
    return section;
}

TScriptSink &TToolScriptFiles::Open(const QString &fileName)
{
    return m_files.Sink(fileName, !m_overwrite);
}

// Treats the row's output as one object: either all of it stays, or TakeBackObject removes it and
// the row counts as failed. A `write` that returns false should fill `error`, since that text goes
// into the report.
void TToolScriptFiles::WriteRow(TRowRunReport &report, const QString &name,
                                const std::function<bool(QString &error)> &write)
{
    QString error;
    bool written = false;
    m_files.BeginObject();
    try {
        written = write(error);
        if (written)
            m_files.EndObject();
    } catch (const EAbort &) {
        // An abort takes the partial output back but files no result, because it ends the run and
        // not just this row.
        m_files.TakeBackObject();
        throw;
    } catch (const Exception &e) {
        // EndObject can throw after `written` has become true, so it is set back here; otherwise
        // the row would count as done.
        written = false;
        error = e.message();
    }
    if (written) {
        report.Done << name;
        // The files are kept with the name because the commit in Finish can still refuse them.
        m_rows.append({name, m_files.ObjectFiles()});
    } else {
        m_files.TakeBackObject();
        report.Failed << name;
        report.Errors << error;
    }
}

// Call it after the last row and before the report is shown: rows that WriteRow filed as done move
// to Failed when one of their files is refused at the commit.
void TToolScriptFiles::Finish(TRowRunReport &report)
{
    // Set before the commit, so that the destructor does not commit again if this one throws.
    m_finished = true;
    m_files.Commit();
    for (const auto &[name, files] : std::as_const(m_rows)) {
        const QString error = m_files.Refused(files);
        if (error.isEmpty())
            continue;
        // Removes a single entry, so of two rows with the same name only the refused one leaves
        // Done.
        report.Done.removeOne(name);
        report.Failed << name;
        report.Errors << error;
    }
    m_rows.clear();
}

QString EmptyScriptText()
{
    return QStringLiteral("スクリプトが空です (オブジェクトを読み込めませんでした)。");
}

namespace {

// Shared by the two functions below, so that the returned text and the box shown use the same
// wording.
TRowRunTexts scriptTexts()
{
    TRowRunTexts t;
    t.Done = QStringLiteral("スクリプトが出力されました。");
    t.PartlyDone = QStringLiteral("一部のオブジェクトのスクリプトを出力できませんでした。");
    t.NoneDone = QStringLiteral("スクリプトを出力できませんでした。");
    t.DoneHeading = QStringLiteral("出力したオブジェクト：");
    t.FailedHeading = QStringLiteral("出力できなかったオブジェクト：");
    t.Escaped = ScriptOutputStoppedText();
    return t;
}

} // namespace

QString ScriptCompletionText(const TRowRunReport &report, const QList<TRowRunSection> &more)
{
    return RowRunSummary(report, scriptTexts(), more);
}

void ShowScriptCompletion(const TRowRunReport &report, const QList<TRowRunSection> &more)
{
    ShowRowRunSummary(report, scriptTexts(), more);
}
