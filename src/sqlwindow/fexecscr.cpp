/*
 * Holds an ordered list of SQL script files and runs them one after another on a chosen connection
 * and database, with a viewer for the selected file and a log. ExecScripts prepares the run,
 * disables the other windows and hands the rows to RunFile, which checks a file, selects the
 * database and lets scrMain execute it. Meanwhile scrMain calls back into scrMainSpoolPut, whose
 * counters and message pool RunFile turns into the row's OK or NG and then clears for the next
 * file. Stops go through StopRun, which keeps the first reason and sets the flag that ends the
 * loop over the files. A row whose result is still empty after a stop was not started, and the
 * closing message is built on that.
 */
#include "sqlwindow/fexecscr.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_sql.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_outcome.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/connectionbar.h"
#include "sqlwindow/fexecscrprogress.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <optional>

namespace {

// The window's size is kept under this key, the last file filter under the next one; they are read
// and written at different moments.
const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\EXECSCRIPT");
const QString kDialogKey = ZK_REG_ROOT + QStringLiteral("\\EXECSCRIPT");
// Five characters long, which RunFile relies on: it compares the first five characters of a
// collected line with this head to decide which log lines get an error mark.
const QString kErrorHead = QStringLiteral("《エラー》");
// The read error texts are used twice: the viewer shows them in place of the file's text, and
// CheckScriptFile writes them to the log.
const QString kReadErrorHead = QStringLiteral("《ファイル読込エラー》");
const QString kReadError1 = QStringLiteral("テキストファイル形式の文字コードが一致していない可能性があります。");
const QString kReadError2 =
    QStringLiteral("外部出力オプションのテキストファイル形式と読込ファイルの文字コード形式を一致させてください。");
constexpr int kFileImage = 11;

// The system's millisecond counter: 32 bits, differences modulo 2^32.
quint32 tickCount()
{
    using namespace std::chrono;
    // The steady clock does not follow changes of the system time. Unsigned subtraction survives
    // the wrap: a start of 4294967290 and an end of 10 give 16 ms.
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString number(qint64 n)
{
    return FormatBcdValue(QString::number(n));
}

// The default file picker. On cancel it returns false and leaves files and filterIndex as they
// came; otherwise it fills both and returns whether a file was chosen.
bool runFileDialog(QWidget *owner, const QString &title, const QString &folder, const QString &filter,
                   QStringList &files, int &filterIndex)
{
    QFileDialog dialog(owner, title, folder);
    const QStringList filters = FileDialogFilters(filter);
    dialog.setNameFilters(filters);
    // The incoming index counts from 1, so 2 selects filters.at(1). The stored default 0, or an
    // index beyond the list, leaves the dialog's own first choice.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    files = dialog.selectedFiles();
    filterIndex = FileDialogFilterIndex(filters, dialog.selectedNameFilter());
    return !files.isEmpty();
}

// Runs body, then finally, also when body raises (the exception then goes on).
template<typename Body, typename Finally>
void tryFinally(Body body, Finally finally)
{
    // A return inside body leaves only the lambda, so finally still runs; RunFile depends on this
    // for its early exits. On the normal path finally stands outside the try, so an exception of
    // its own does not make it run twice.
    try {
        body();
    } catch (...) {
        finally();
        throw;
    } finally();
}

// The button takes text, icon and enabled state from its action, so the action's update function
// governs the button too and nothing has to be set on the button itself.
QToolButton *actionButton(QToolBar *bar, const char *name, QAction *action, bool withText)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    if (withText) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setMinimumWidth(78);
    }
    bar->addWidget(button);
    return button;
}

} // namespace

// Both hooks are static and can be replaced, for instance to run without real dialogs. Their
// callers check for an empty function first: an empty FileDialog acts like a cancel, an empty
// OpenDocument opens nothing.
TfrmExecScript::TFileDialog TfrmExecScript::FileDialog = runFileDialog;
std::function<bool(const QString &)> TfrmExecScript::OpenDocument = [](const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

// The constructor builds, connects and also shows the window, so there is no second call to make
// afterwards.
TfrmExecScript *TfrmExecScript::ShowWindow(TfrmObject *AOwner)
{
    return new TfrmExecScript(AOwner);
}

// The main form is the parent when it is a QObject, otherwise the opening window is. The
// connection in use is therefore kept separately as the owner form, and it can change later
// through the connection box.
TfrmExecScript::TfrmExecScript(TfrmObject *AOwner)
    : TzkForm(dynamic_cast<QObject *>(zkMainForm) ? dynamic_cast<QObject *>(zkMainForm)
                                                  : static_cast<QObject *>(AOwner))
{
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmExecScript"));
    setProperty("HelpContext", 30200);
    setWindowTitle(QStringLiteral("スクリプト実行"));
    {
        // The block closes the registry object before the rest of the window is built. Without a
        // stored value the index is 0, which preselects no filter.
        TzkRegistry reg;
        if (reg.OpenKey(kDialogKey, true))
            FLastDialogFilterIndex = reg.GetInteger(QStringLiteral("LastDialogFilterIndex"), 0);
    }
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;

    actList = new TzkActionList(this, QStringLiteral("actList"));
    // Builds one action. The hint has the form "short|long": the part before the bar becomes the
    // tool tip, the part after it the status text. A hint without a bar, such as that of actAdd,
    // serves as both.
    auto action = [&](const char *name, const QString &caption, int image, const QString &hint,
                      std::function<void()> run, std::function<bool()> enabled) {
        QAction *a = actList->Add(QLatin1String(name), caption);
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.section(QLatin1Char('|'), -1));
        a->setProperty("ImageIndex", image);
        if (images)
            a->setIcon(images->Icon(image));
        // The exception is handled here because it must not travel through Qt's signal delivery.
        // The handlers of the buttons, menus and keys can raise freely as long as they are reached
        // through their action.
        actList->SetOnExecute(a, [this, run = std::move(run)] {
            try {
                run();
            } catch (const std::exception &e) {
                TzkApplication::HandleException(e);
            }
        });
        // An action made with an empty function gets no update handler and so stays enabled, as
        // actAdd and actExit do.
        if (enabled)
            actList->SetOnUpdate(a, [a, enabled = std::move(enabled)] { a->setEnabled(enabled()); });
        return a;
    };
    // True when exactly one row is selected and it is not the excluded one, the end of the list it
    // cannot pass: row 0 for moving up, and with three rows row 2 for moving down. lstFile is read
    // when the lambda runs, since the list is created further below.
    auto oneSelected = [this](int excluded) {
        const QList<int> selected = lstFile->SelectedItems();
        return selected.size() == 1 && selected.first() != excluded;
    };
    // Enabled only with files in the list and no run in progress; ExecScripts tests the same two
    // conditions again for callers that do not come through the action.
    actExec = action(
        "actExec", QStringLiteral("実行(&E)"), 28, QStringLiteral("実行|選択したスクリプトファイルを実行します。"),
        [this] { actExecExecute(); }, [this] { return lstFile->ItemCount() > 0 && !m_running; });
    actAdd = action("actAdd", QStringLiteral("追加"), 39, QStringLiteral("追加"), [this] { actAddExecute(); }, {});
    actRemove = action(
        "actRemove", QStringLiteral("リストから外す(&D)"), 41,
        QStringLiteral("リストから外す|選択したスクリプトファイルを実行予定リストより削除します。"),
        [this] { actRemoveExecute(); }, [this] { return lstFile->SelCount() > 0; });
    actUp = action(
        "actUp", QStringLiteral("上に移動"), 35,
        QStringLiteral("上に移動|選択したスクリプトファイルを上に移動します。"), [this] { actUpExecute(); },
        [oneSelected] { return oneSelected(0); });
    actDown = action(
        "actDown", QStringLiteral("下に移動"), 36,
        QStringLiteral("下に移動|選択したスクリプトファイルを下に移動します。"), [this] { actDownExecute(); },
        [this, oneSelected] { return oneSelected(lstFile->ItemCount() - 1); });
    actOpenFile = action(
        "actOpenFile", QStringLiteral("ファイルを開く(&O)"), 99, QStringLiteral("ファイルを開く"),
        [this] { actOpenFileExecute(); }, [this] { return lstFile->SelCount() > 0; });
    actExit = action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("終了|画面を閉じます。"),
                     [this] { Close(); }, {});

    mnuTool = new QMenu(QStringLiteral("スクリプト実行(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(actExec);
    popList = new QMenu(this);
    popList->setObjectName(QStringLiteral("popList"));
    popList->addAction(actOpenFile);
    popList->addSeparator();
    popList->addAction(actRemove);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    tolCmd = new QToolBar(header);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setMovable(false);
    tolCmd->setIconSize(QSize(16, 16));
    btnExec = actionButton(tolCmd, "btnExec", actExec, true);
    btnExit = actionButton(tolCmd, "btnExit", actExit, true);
    tolCmd->addSeparator();
    QWidget *pnlName = CreateConnectionPanel(tolCmd, cmbConnection, cmbDatabase);
    tolCmd->addWidget(pnlName);
    headerLayout->addWidget(tolCmd, 1);
    root->addWidget(header);

    splFile = new QSplitter(Qt::Vertical, this);
    splFile->setObjectName(QStringLiteral("splFile"));
    splFile->setChildrenCollapsible(false);
    pnlFileList = new QWidget(splFile);
    pnlFileList->setObjectName(QStringLiteral("pnlFileList"));
    pnlFileList->setMinimumHeight(30);
    auto *fileLayout = new QVBoxLayout(pnlFileList);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(0);
    auto *tolFile = new QToolBar(pnlFileList);
    tolFile->setObjectName(QStringLiteral("tolFile"));
    tolFile->setMovable(false);
    tolFile->setIconSize(QSize(16, 16));
    btnAdd = actionButton(tolFile, "btnAdd", actAdd, false);
    btnRemove = actionButton(tolFile, "btnRemove", actRemove, false);
    btnUp = actionButton(tolFile, "btnUp", actUp, false);
    btnDown = actionButton(tolFile, "btnDown", actDown, false);
    btnOpenFile = actionButton(tolFile, "btnOpenFile", actOpenFile, false);
    fileLayout->addWidget(tolFile);
    lstFile = new TzkListView(pnlFileList);
    lstFile->setObjectName(QStringLiteral("lstFile"));
    lstFile->SetViewStyle(vsReport);
    lstFile->SetMultiSelect(true);
    lstFile->SetRowSelect(true);
    lstFile->SetReadOnly(true);
    // The order of the rows is the order of execution, so a click on a header must not rearrange
    // them.
    lstFile->SetSortOnHeaderClick(false);
    lstFile->SetSortID(0);
    lstFile->SetImages(images);
    // The caption is the running number and the next three columns show name, extension and
    // folder. The rows carry two more sub items without a column: the full path and the result of
    // the last run.
    lstFile->AddColumn(QStringLiteral("No."), 60);
    lstFile->AddColumn(QStringLiteral("名前"), 280);
    lstFile->AddColumn(QStringLiteral("拡張子"), 60);
    lstFile->AddColumn(QStringLiteral("フォルダ"), 400);
    lstFile->OnChange = [this] { lstFileSelectItem(); };
    lstFile->OnDblClick = [this] { actOpenFile->trigger(); };
    lstFile->OnKeyDown = [this](QKeyEvent *event) { return lstFileKeyDown(event); };
    lstFile->OnContextPopup = [this](const QPoint &pos) { popList->exec(pos); };
    fileLayout->addWidget(lstFile, 1);

    pagBottomArea = new QTabWidget(splFile);
    pagBottomArea->setObjectName(QStringLiteral("pagBottomArea"));
    pagBottomArea->setTabPosition(QTabWidget::South);
    // Takes the memo pointer by reference, so the call sets the member itself. The tab is created
    // without a parent and gets its owner when addTab takes it in.
    auto page = [this](const char *name, TzkMemo *&memo, const char *memoName) {
        auto *tab = new QWidget;
        tab->setObjectName(QLatin1String(name));
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        memo = new TzkMemo(tab);
        memo->setObjectName(QLatin1String(memoName));
        TzkForm::ApplyControlSettings(memo);
        memo->SetReadOnly(true);
        memo->Imagebar()->SetVisible(true);
        layout->addWidget(memo);
        return tab;
    };
    tabViewer = page("tabViewer", txtSQL, "txtSQL");
    tabLog = page("tabLog", txtLog, "txtLog");
    pagBottomArea->addTab(tabViewer, QStringLiteral("未選択"));
    pagBottomArea->addTab(tabLog, QStringLiteral("実行ログ"));
    splFile->addWidget(pnlFileList);
    splFile->addWidget(pagBottomArea);
    // The lower pane has the stretch factor, so extra height from enlarging the window goes to the
    // viewer and log rather than to the file list.
    splFile->setStretchFactor(1, 1);
    splFile->setSizes({180, 300});
    root->addWidget(splFile, 1);

    scrMain = new TFDScript(this);
    scrMain->setObjectName(QStringLiteral("scrMain"));
    scrMain->EchoCommandTrim = 80;
    // Both callbacks run while ExecuteScript or ExecuteFile is still at work, in the middle of
    // RunFile.
    scrMain->OnSpoolPut = [this](TFDScript *, const QString &message, TFDScriptOutputKind kind) {
        scrMainSpoolPut(message, kind);
    };
    scrMain->OnProgress = [this](TFDScript *) { scrMainProgress(); };

    resize(828, 483);
    setAcceptDrops(true);
    // Qt sends activated only for a choice by the user, not for setCurrentIndex. Code that sets
    // the index has to call cmbConnectionChange itself when it needs the effect, as the
    // constructor does below.
    connect(cmbConnection, &QComboBox::activated, this, [this] { cmbConnectionChange(); });

    InitForm();
    // After InitForm, which gives every editor of the form the shared
    // settings: the viewer without scroll bars, the log plain text.
    txtSQL->SetScrollBars(ssNone);
    txtLog->SetScrollBars(ssBoth);
    // One log line is one row: the error marks go by line.
    txtLog->SetWordWrap(false);
    if (zkMainForm)
        txtLog->SetCaretPosBar(zkMainForm->stsMain());
    {
        SetPlainTextFountain(txtLog);
        txtLog->Marks()->SpaceMark()->SetVisible(false);
    }
    CreateTaskButton();
    SetIcon(kFileImage);
    pagBottomArea->setCurrentWidget(tabViewer);
    FillConnectionCombo(cmbConnection);
    // Preselects the connection the window was opened from by its session ID. Without an owner the
    // box keeps the position that filling gave it.
    if (OwnerForm())
        cmbConnection->setCurrentIndex(GetItemIndexHasSessionID(cmbConnection, OwnerForm()->MYSID));
    // Needed before the window is shown: it gives scrMain its connection, sets the titles and
    // fills the database box.
    cmbConnectionChange();
    ShowMDIChild();
}

TfrmExecScript::~TfrmExecScript()
{
    // The progress window is created without a parent, so Qt does not delete it with this form.
    // After a finished run the pointer is null, and deleting null does nothing.
    delete frmExecScrProgress.data();
}

// --- Connection and database ---------------------------------------------------------------

void TfrmExecScript::cmbConnectionChange()
{
    // Without a valid choice nothing changes: the earlier connection, the titles and the database
    // list stay as they are.
    const int index = cmbConnection->currentIndex();
    TzkConnectionWindow *form = index >= 0 ? ComboConnection(cmbConnection, index) : nullptr;
    if (!form)
        return;
    // The owner and its display are switched only for a different connection, while the steps
    // below run also for the same one, which refills the database list.
    if (form != OwnerForm()) {
        SetOwnerForm(form);
        SwitchConnectionDisplay();
    }
    // A connection window without its data module leaves the script without a connection instead
    // of with the previous one.
    scrMain->SetConnection(form->dmSQLServer ? form->dmSQLServer->Connection : nullptr);
    const QString info = form->GetConnectInfo(QString(), QString(), true);
    setWindowTitle(QStringLiteral("スクリプト実行 - ") + info);
    SetTaskCaption(QStringLiteral("スクリプト実行"), info);
    FillDatabaseCombo(cmbDatabase, form);
}

void TfrmExecScript::DBChange()
{
    // The owner is read before the box is refilled and then looked up again by session ID, because
    // its position can have shifted. If it is no longer listed the window has nothing to run on
    // and closes.
    const TzkConnectionWindow *own = OwnerForm();
    FillConnectionCombo(cmbConnection);
    const int index = own ? GetItemIndexHasSessionID(cmbConnection, own->MYSID) : -1;
    cmbConnection->setCurrentIndex(index);
    if (index < 0)
        Close();
}

// --- The list ------------------------------------------------------------------------------

void TfrmExecScript::AddFile(const QString &path)
{
    // Appends one row without a number; the caller must run RenumberFiles afterwards. Paths are
    // not compared with those already listed, so a file added twice has two rows and is executed
    // twice.
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The extension keeps its dot and starts at the last one: "a.b.sql" gives ".sql". A name
    // without a dot gives an empty extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    lstFile->AddItem(QString(), kFileImage, {name, ext, folder, path, QString()});
    // Each added file overwrites the folder, so after a batch the last file's folder is where the
    // next file dialog starts.
    zkOption.ScrExecDir = folder;
}

// Rewrites the numbers from 1 in row order. It belongs after each change of the list: adding,
// removing, moving, and the deletion of finished files at the end of a run.
void TfrmExecScript::RenumberFiles()
{
    lstFile->BeginUpdate();
    for (int i = 0; i < lstFile->ItemCount(); ++i)
        lstFile->SetItemCaption(i, QString::number(i + 1));
    lstFile->EndUpdate();
}

void TfrmExecScript::AddDroppedFiles(QStringList paths)
{
    // Dropped files are put in order of their whole path without regard to case, which then is
    // their execution order: "C:/a/2.sql" comes before "C:/B/1.sql". Paths that differ only in
    // case keep the order of the drop.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    lstFile->BeginUpdate();
    for (const QString &path : std::as_const(paths))
        AddFile(path);
    lstFile->EndUpdate();
    RenumberFiles();
}

void TfrmExecScript::actAddExecute()
{
    // The test for an empty string is needed because a QDir of an empty path means the current
    // directory, which exists.
    const QString folder =
        QDir(zkOption.ScrExecDir).exists() && !zkOption.ScrExecDir.isEmpty() ? zkOption.ScrExecDir : QString();
    const QString filter = QStringLiteral("SQLファイル(*.sql)|*.sql") + QStringLiteral("|")
                           + QStringLiteral("テキストファイル(*.txt)|*.txt") + QStringLiteral("|")
                           + QStringLiteral("すべてのファイル(*.*)|*.*");
    QStringList files;
    // Works on a copy, so a cancelled dialog leaves the remembered filter unchanged.
    int filterIndex = FLastDialogFilterIndex;
    if (!FileDialog || !FileDialog(this, QStringLiteral("ファイルの選択"), folder, filter, files, filterIndex))
        return;
    FLastDialogFilterIndex = filterIndex;
    lstFile->BeginUpdate();
    // Chosen files keep the order in which the dialog returns them; only dropped files are sorted.
    for (const QString &file : std::as_const(files))
        AddFile(file);
    lstFile->EndUpdate();
    RenumberFiles();
}

void TfrmExecScript::actRemoveExecute()
{
    // Deletes from the last selected row to the first. With rows 1 and 3 selected, deleting 3
    // first leaves index 1 valid, whereas deleting 1 first would turn row 3 into row 2.
    const QList<int> selected = lstFile->SelectedItems();
    lstFile->BeginUpdate();
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        lstFile->DeleteItem(*it);
    lstFile->EndUpdate();
    RenumberFiles();
    // The viewer may hold the text of a file that has just left the list.
    txtSQL->Lines()->Clear();
}

// Moves the one selected row by delta, -1 for up and 1 for down. Several selected rows get a
// message; no selection, or a target outside the list, is silently ignored.
void TfrmExecScript::MoveSelected(int delta)
{
    const QList<int> selected = lstFile->SelectedItems();
    if (selected.size() > 1) {
        ShowAppMessage(QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    if (selected.isEmpty())
        return;
    const int from = selected.first();
    const int to = from + delta;
    if (to < 0 || to >= lstFile->ItemCount())
        return;
    lstFile->MoveItem(from, to);
    // The selection and the focus follow the moved row, so repeating the command carries the same
    // file further: from index 3 to 2, then to 1.
    lstFile->ClearSelection();
    lstFile->SetSelected(to, true);
    lstFile->SetItemFocused(to);
    RenumberFiles();
}

void TfrmExecScript::actUpExecute()
{
    MoveSelected(-1);
}

void TfrmExecScript::actDownExecute()
{
    MoveSelected(1);
}

void TfrmExecScript::actOpenFileExecute()
{
    for (int index : lstFile->SelectedItems())
        if (OpenDocument)
            OpenDocument(lstFile->Item(index).SubItem(siPath));
}

bool TfrmExecScript::lstFileKeyDown(QKeyEvent *event)
{
    // Delete and the two Enter keys trigger the actions instead of calling the methods, so
    // exceptions end in the actions' handler. Other keys return false.
    switch (event->key()) {
    case Qt::Key_Delete: actRemove->trigger(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: actOpenFile->trigger(); return true;
    default: return false;
    }
}

void TfrmExecScript::lstFileSelectItem()
{
    // With several rows selected, the focused one is shown if it belongs to the selection,
    // otherwise the first selected. With no selection the viewer keeps its text.
    int index = lstFile->ItemFocused();
    if (index < 0 || !lstFile->IsSelected(index)) {
        const QList<int> selected = lstFile->SelectedItems();
        if (selected.isEmpty())
            return;
        index = selected.first();
    }
    const QString path = lstFile->Item(index).SubItem(siPath);
    TSQLWaitCursor wait;
    // Cleared before the file is looked up, so a file that has since disappeared leaves an empty
    // viewer, not the text of the previous one.
    txtSQL->Lines()->Clear();
    if (!QFileInfo::exists(path))
        return;
    pagBottomArea->setTabText(pagBottomArea->indexOf(tabViewer), lstFile->Item(index).SubItem(siName));
    // Reads exactly as CheckScriptFile does, with the encoding from the options. A file that shows
    // the error text here is therefore one that a run would reject with the same settings.
    try {
        txtSQL->SetLines(TextFileLines(ReadTextFileStrict(path, GetFileEncoding())));
    } catch (const std::exception &) {
        txtSQL->SetLines({kReadErrorHead, kReadError1, kReadError2});
    }
}

void TfrmExecScript::dragEnterEvent(QDragEnterEvent *event)
{
    // No files are taken in during a run, because ExecScripts walks the list by index and counts
    // its rows at the end.
    if (event->mimeData()->hasUrls() && !m_running)
        event->acceptProposedAction();
}

void TfrmExecScript::dropEvent(QDropEvent *event)
{
    // Qt hands over whole paths, however long.
    QStringList paths;
    // Only local files count; web addresses in the same drop are skipped. If nothing remains, the
    // drop is not accepted.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    AddDroppedFiles(paths);
}

// --- The run -------------------------------------------------------------------------------

void TfrmExecScript::Log(const QString &line)
{
    // Adds at the end of the log. Callers that want an error mark on the line must set it directly
    // afterwards, while Count() - 1 is still that line's index.
    txtLog->Lines()->Add(line);
}

void TfrmExecScript::MarkLogLine(int line)
{
    // Marks are kept by display row, so the line index is converted first. The new bit is added to
    // the row's existing marks rather than replacing them.
    const int row = txtLog->Lines()->LinesToRow(line);
    txtLog->SetListRowMarks(row, txtLog->ListRowMarks(row) | RowMarkBit(rm1));
}

// Stores "OK", "NG" or an empty string in the row's result. The empty string is meaningful: after
// a stop ExecScripts takes such rows as not started.
void TfrmExecScript::SetResult(int index, const QString &result)
{
    QStringList subItems = lstFile->Item(index).SubItems;
    // Pads a short sub item list with empty entries so that the position of the result exists
    // before it is written.
    while (subItems.size() <= siResult)
        subItems.append(QString());
    subItems[siResult] = result;
    lstFile->SetItemSubItems(index, subItems);
}

// Returns false, with the reason already in the log, for a file that cannot be decoded, contains a
// NUL character or holds only blanks. The text read here is thrown away; ExecuteFile opens the
// file again, which is why ExecScripts gives scrMain the same encoding.
bool TfrmExecScript::CheckScriptFile(const QString &path)
{
    QString text;
    try {
        text = ReadTextFileStrict(path, GetFileEncoding());
    } catch (const std::exception &) {
        Log(kReadErrorHead);
        MarkLogLine(txtLog->Lines()->Count() - 1);
        // Draws at once, since no events need be handled between here and the next file.
        txtLog->viewport()->repaint();
        Log(path);
        Log(kReadError1);
        Log(kReadError2);
        txtLog->setFocus();
        txtLog->SetRowCol(txtLog->Lines()->LinesToRow(txtLog->Lines()->Count() - 1), 0);
        return false;
    }
    // Checked before the first batch: a script is run whole or not at all.
    if (const int nul = NulCharLine(TextFileLines(text)); nul >= 0) {
        Log(kErrorHead);
        MarkLogLine(txtLog->Lines()->Count() - 1);
        Log(path);
        for (const QString &line : TextFileLines(NulCharMessage(nul + 1)))
            Log(line);
        txtLog->setFocus();
        txtLog->SetRowCol(txtLog->Lines()->LinesToRow(txtLog->Lines()->Count() - 1), 0);
        return false;
    }
    // An empty file is not a silent success: false makes RunFile mark it NG and count one error.
    if (!TrimBlanks(text).isEmpty())
        return true;
    Log(kErrorHead);
    MarkLogLine(txtLog->Lines()->Count() - 1);
    txtLog->viewport()->repaint();
    Log(path);
    Log(QStringLiteral("ファイルの中身がありません。"));
    return false;
}

// Called with false when a run begins and with true when it ends, also when it ends by an
// exception. Input to the other windows could otherwise change the list or use the connection
// while the script engine is working.
void TfrmExecScript::EnableWindows(bool enable)
{
    if (!zkMainForm)
        return;
    // The progress window is a top-level window of its own, outside all of
    // these, so it stays usable.
    if (QMainWindow *main = zkMainForm->Window())
        main->setEnabled(enable);
    if (QMdiArea *area = zkMainForm->MDIClient()) {
        for (QMdiSubWindow *frame : area->subWindowList()) {
            // The first 18 characters are exactly "frmExecScrProgress", so a window whose name
            // adds a suffix to it is left alone as well.
            QWidget *child = frame->widget();
            if (!child || child->objectName().left(18) == QLatin1String("frmExecScrProgress"))
                continue;
            child->setEnabled(enable);
            // An object window's field window is switched separately, as it is not reached by
            // disabling its owner.
            if (auto *object = dynamic_cast<TfrmObject *>(child); object && object->FieldWindow)
                object->FieldWindow->setEnabled(enable);
        }
    }
}

void TfrmExecScript::actExecExecute()
{
    // The two check boxes are handed the addresses of the options. ScriptCompDel is read at the
    // end of ExecScripts, ScriptErrStop there and in RunFile.
    const int answer =
        ShowCheckMessage(QStringLiteral("スクリプトを実行しますか？"), MB_YESNO | MB_ICONQUESTION,
                         {{QStringLiteral("正常終了したスクリプトをリストから削除する"), &zkOption.ScriptCompDel},
                          {QStringLiteral("エラーが発生した時点で処理を中断する"), &zkOption.ScriptErrStop}});
    if (answer != IDYES)
        return;
    ExecScripts();
}

void TfrmExecScript::ExecScripts()
{
    // The window handles input while a run is on the stack, so a second call has to be turned away
    // here.
    if (m_running || lstFile->ItemCount() == 0)
        return;
    // These members carry the outcome from RunFile to the closing message. Left over from the
    // previous run, they would stop this one before its first file or report a stop that did not
    // happen.
    FAbortExecScript = false;
    m_runStop = TFDScriptStop::None;
    m_batchesLeft = false;
    m_batchCut = false;
    m_selectFailure.clear();
    m_notStarted.clear();
    frmExecScrProgress = new TfrmExecScrProgress;
    frmExecScrProgress->OwnerForm = this;
    frmExecScrProgress->SetTotalFileCount(lstFile->ItemCount());
    if (QWidget *main = zkMainForm ? zkMainForm->Window() : nullptr) {
        const QRect outer = main->frameGeometry();
        // Centres the progress window on the main window: with a centre at (500, 400) and a size
        // of 300 by 200 its corner goes to (350, 300).
        frmExecScrProgress->move(outer.center()
                                 - QPoint(frmExecScrProgress->width() / 2, frmExecScrProgress->height() / 2));
    }
    frmExecScrProgress->show();
    // Its stop button and close box act while a batch runs.
    TDBWait::AllowInput(frmExecScrProgress);
    // The native handle is read after show, because a widget has none before its window is
    // created. The QPointer becomes null if that window goes away before the final step uses it.
    QPointer<QWindow> progressHandle = frmExecScrProgress->windowHandle();
    TDBWait::AllowInput(progressHandle);
    m_running = true;
    // The files are the user's SQL: a COMMIT of theirs holds until the run
    // ends, a transaction the server ended begins again for the next batch.
    const TFDUserRun userRun(scrMain->Connection());
    // Optional, so that the wait cursor can begin inside the guarded part and end before the
    // message box appears.
    std::optional<TSQLWaitCursor> cursor;
    tryFinally(
        [&] {
            EnableWindows(false);
            cursor.emplace();
            txtLog->Lines()->Clear();
            pagBottomArea->setCurrentWidget(tabLog);
            int runSuccess = 0;
            int runErrors = 0;
            scrMain->BreakOnError = zkOption.ScriptErrStop;
            const TEncoding *encoding = GetFileEncoding();
            // The encodings are told apart by address. One that is neither UTF-8 nor ANSI becomes
            // seDefault, and DefaultEncoding below then names the actual one.
            scrMain->Encoding = encoding == TEncoding::GetUTF8()   ? seUTF8
                                : encoding == TEncoding::GetANSI() ? seANSI
                                                                   : seDefault;
            // What CheckScriptFile read: the mark, else the option's encoding.
            scrMain->DefaultEncoding = encoding;
            // Results of an earlier run would make files that this run never reaches look as if
            // they had been started.
            for (int i = 0; i < lstFile->ItemCount(); ++i)
                SetResult(i, QString());
            const quint32 runStart = tickCount();
            Log(QStringLiteral("スクリプト実行 開始"));
            tryFinally(
                [&] {
                    // The flag is tested before each file. A stop therefore lets RunFile write its
                    // closing lines for the current file and keeps the next from starting.
                    for (int i = 0; i < lstFile->ItemCount() && !FAbortExecScript; ++i)
                        RunFile(i, runSuccess, runErrors);
                },
                [&] {
                    Log(QString(80, QLatin1Char('-')));
                    Log(QStringLiteral("スクリプト実行 終了"));
                    // Covers the whole run, including the checks and database selections between
                    // the scripts.
                    Log(QStringLiteral("　　総実行時間　：") + number(quint32(tickCount() - runStart))
                        + QStringLiteral(" ms"));
                    Log(QStringLiteral("　　総正常終了数：") + number(runSuccess));
                    Log(QStringLiteral("　　総エラー数　：") + number(runErrors));
                    // A stop leaves the files after it without a result:
                    // they are named, in the log and in the message.
                    if (m_runStop != TFDScriptStop::None) {
                        for (int i = 0; i < lstFile->ItemCount(); ++i)
                            if (lstFile->Item(i).SubItem(siResult).isEmpty())
                                m_notStarted << lstFile->Item(i).SubItem(siPath);
                        if (!m_notStarted.isEmpty()) {
                            Log(QStringLiteral("　　実行しなかったファイル："));
                            for (const QString &path : std::as_const(m_notStarted))
                                Log(QStringLiteral("　　　") + path);
                        }
                    }
                    // Must be computed before the deletion below shrinks the list. With five
                    // files, two of them not started, this gives 3.
                    m_started = lstFile->ItemCount() - int(m_notStarted.size());
                    // Happens after a stop too: the finished files leave the list, while the
                    // failed and unstarted ones remain for another run. The loop goes backwards so
                    // that a deletion does not shift rows still to be tested.
                    if (zkOption.ScriptCompDel) {
                        lstFile->BeginUpdate();
                        for (int i = lstFile->ItemCount() - 1; i >= 0; --i)
                            if (lstFile->Item(i).SubItem(siResult) == QLatin1String("OK"))
                                lstFile->DeleteItem(i);
                        lstFile->EndUpdate();
                        RenumberFiles();
                    }
                });
            cursor.reset();
            // The message waits until the windows are usable again.
            m_finalErrors = runErrors;
        },
        [&] {
            // Runs also when the run raised an exception. Without it the application's windows
            // would stay disabled, and m_running would refuse both a further run and the closing
            // of this window.
            EnableWindows(true);
            TDBWait::DisallowInput(frmExecScrProgress);
            TDBWait::DisallowInput(progressHandle);
            // The window may already have been destroyed, in which case the QPointer is null and
            // only the remaining state is reset.
            if (frmExecScrProgress) {
                frmExecScrProgress->hide();
                delete frmExecScrProgress.data();
            }
            frmExecScrProgress = nullptr;
            m_running = false;
            cursor.reset();
        });
    // A stop that cut a batch is a stop, also in the last batch of the last
    // file; one that came after the last batch had ended stopped nothing.
    const bool stopped = m_runStop != TFDScriptStop::None && (m_batchCut || m_batchesLeft || !m_notStarted.isEmpty());
    // The total is rebuilt from the two counts because the list may have lost its finished files
    // by now: 3 started and 2 not started give 5, whatever is still listed.
    const int files = m_started + int(m_notStarted.size());
    // A failed database selection has a message of its own, with the reason, and takes precedence
    // over the general text for a stop.
    if (!m_selectFailure.isEmpty()) {
        ShowAppMessage(ScriptSelectFailedText(cmbDatabase->currentText(), m_selectFailure, files, m_started,
                                              m_finalErrors, m_notStarted),
                       MB_OK | MB_ICONERROR);
        return;
    }
    // A stop that cut nothing short is reported as None, with the text and the icon of a normal
    // end.
    ShowAppMessage(
        ScriptRunOutcomeText(stopped ? m_runStop : TFDScriptStop::None, files, m_started, m_finalErrors, m_notStarted),
        MB_OK | (stopped ? MB_ICONWARNING : MB_ICONINFORMATION));
}

namespace {

// Without errors this is an empty string, so the callers can append it unconditionally.
QString ScriptErrorLine(int errors)
{
    return errors > 0 ? QStringLiteral("\r\n( ") + GroupedCount(errors) + QStringLiteral("個のエラーが発生しました )")
                      : QString();
}

// Brings its own blank line and heading and is empty for an empty list, so it too can be appended
// without a test.
QString NotStartedLines(const QStringList &notStarted)
{
    return notStarted.isEmpty() ? QString()
                                : QStringLiteral("\r\n\r\n実行しなかったファイル：\r\n") + NamedLines(notStarted);
}

} // namespace

// Two wordings: with no file started the scripts could not be run at all; otherwise the run was
// interrupted and the counts follow. The file at which the selection failed has no result and so
// counts as not started.
QString ScriptSelectFailedText(const QString &database, const QString &why, int files, int started, int errors,
                               const QStringList &notStarted)
{
    const QString what = database.isEmpty() ? QStringLiteral("データベースを選択できないため、")
                                            : QStringLiteral("データベース %1 を選択できないため、").arg(database);
    QString text = started == 0 ? what + QStringLiteral("スクリプトを実行できませんでした。")
                                : what + QStringLiteral("スクリプトの実行を中断しました。")
                                      + CountLine(files, started, QStringLiteral("実行しました"));
    text += ScriptErrorLine(errors);
    // First reduces CR LF to LF, then turns each LF into CR LF. Mixed input such as "a\r\nb\nc"
    // ends up uniform; with the second step alone the existing CR would be doubled.
    text += QStringLiteral("\r\n\r\n")
            + QString(why)
                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                  .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text + NotStartedLines(notStarted);
}

// Only the texts for a stop name the counts and the files not started. For None the function
// returns early with the error count alone.
QString ScriptRunOutcomeText(TFDScriptStop stop, int files, int started, int errors, const QStringList &notStarted)
{
    const QString errorLine = ScriptErrorLine(errors);
    const QString did = QStringLiteral("実行しました");
    QString text;
    switch (stop) {
    case TFDScriptStop::None: return QStringLiteral("スクリプトの実行を終了しました。") + errorLine;
    case TFDScriptStop::Cancelled: text = EscapeStopLine(files, started, did); break;
    case TFDScriptStop::LinkLost:
        text = QStringLiteral("サーバーとの接続が切断されたため、スクリプトの実行を中断しました。")
               + CountLine(files, started, did);
        break;
    case TFDScriptStop::OnError:
        text =
            QStringLiteral("エラーが発生したため、スクリプトの実行を中断しました。") + CountLine(files, started, did);
        break;
    case TFDScriptStop::Aborted:
    case TFDScriptStop::Failed:
        text = QStringLiteral("スクリプトの実行を中断しました。") + CountLine(files, started, did);
        break;
    }
    return text + errorLine + NotStartedLines(notStarted);
}

// Runs one row and adds its figures to the totals of the run. The outer tryFinally opens and
// closes the file's log section, the inner one evaluates what the script engine reports; an early
// return in either still passes through the closing part.
void TfrmExecScript::RunFile(int index, int &runSuccess, int &runErrors)
{
    const TzkListItem item = lstFile->Item(index);
    const QString path = item.SubItem(siPath);
    if (frmExecScrProgress) {
        frmExecScrProgress->SetCurrentFileIndex(index);
        frmExecScrProgress->SetCurrentFileName(item.SubItem(siName));
        frmExecScrProgress->SetCurrentFileProgress(0);
    }
    // A stop while the progress window took it in: this file does not begin.
    if (FAbortExecScript)
        return;
    const quint32 fileStart = tickCount();
    // Paired with EndUpdate in the closing part below; the log is redrawn once per file rather
    // than once per line.
    txtLog->BeginUpdate();
    int fileErrors = 0;
    // Set when the run ends during the database selection. The inner closing part then skips its
    // evaluation, which would otherwise give OK or NG to a file that never ran.
    bool stoppedBeforeFile = false;
    tryFinally(
        [&] {
            Log(QString(80, QLatin1Char('-')));
            Log(QStringLiteral("実行 [ ") + path + QStringLiteral(" ]"));
            // A rejected file counts as exactly one error and gets NG, and nothing of it reaches
            // the server. Whether the following files still run depends on the option to stop on
            // errors.
            if (!CheckScriptFile(path)) {
                if (zkOption.ScriptErrStop)
                    StopRun(TFDScriptStop::OnError);
                SetResult(index, QStringLiteral("NG"));
                ++runErrors;
                if (frmExecScrProgress)
                    frmExecScrProgress->SetTotalErrorCount(runErrors);
                fileErrors = 1;
                return;
            }
            tryFinally(
                [&] {
                    // The database selection is not one of the file's statements.
                    const int execCount = FExecCount;
                    const int successCount = FSuccessCount;
                    auto *object = dynamic_cast<TfrmObject *>(OwnerForm());
                    const QString use = object ? object->Use(cmbDatabase->currentText()) : QString();
                    const bool selected = scrMain->ExecuteScript(TextFileLines(use));
                    FSuccessCount = successCount;
                    FExecCount = execCount;
                    // The selection is the program's, not the file's: its
                    // failure is no error of the file, which is not run and
                    // keeps no result. A stop during it (which it may have
                    // cancelled) ends the run there; any other failure too,
                    // told with its reason.
                    const TFDScriptStop selectStop = scrMain->StoppedBy();
                    // The flag covers a stop from the progress window, the other two a stop that
                    // the engine itself noticed. A cancel keeps its own reason; the rest is
                    // recorded as Aborted.
                    if (FAbortExecScript || selectStop == TFDScriptStop::Cancelled
                        || selectStop == TFDScriptStop::Aborted) {
                        StopRun(selectStop == TFDScriptStop::Cancelled ? selectStop : TFDScriptStop::Aborted);
                        stoppedBeforeFile = true;
                        return;
                    }
                    if (!selected) {
                        // The engine keeps its error rather than raising it, so it is raised here
                        // just to obtain the text. If that yields nothing, the general sentence
                        // below is used, because an empty m_selectFailure would mean to
                        // ExecScripts that the selection had worked.
                        try {
                            scrMain->RaiseFirstError();
                        } catch (const std::exception &e) {
                            m_selectFailure = QString::fromUtf8(e.what());
                        }
                        if (m_selectFailure.isEmpty())
                            m_selectFailure = QStringLiteral("データベースを選択できませんでした。");
                        Log(kErrorHead + QStringLiteral(" データベースを選択できませんでした。"));
                        MarkLogLine(txtLog->Lines()->Count() - 1);
                        for (const QString &line : TextFileLines(m_selectFailure))
                            Log(line);
                        Log(QString());
                        StopRun(TFDScriptStop::Failed);
                        stoppedBeforeFile = true;
                        return;
                    }
                    try {
                        scrMain->ExecuteFile(path);
                    } catch (const std::exception &) {
                        // The engine's error count decides the result.
                    }
                },
                [&] {
                    if (stoppedBeforeFile)
                        return;
                    // FSuccessCount was raised by scrMainSpoolPut during the execution and is
                    // added here before the outer closing part sets it to 0.
                    runSuccess += FSuccessCount;
                    if (frmExecScrProgress)
                        frmExecScrProgress->SetTotalSuccessCount(runSuccess);
                    fileErrors = scrMain->TotalErrors();
                    // A cancel or a lost link ends the run: the next file
                    // would run on a session whose state is not known.
                    const TFDScriptStop stop = scrMain->StoppedBy();
                    // Aborted is missing here because AbortExec has already recorded it. An error
                    // that ended the file goes through the option test further below.
                    if (stop == TFDScriptStop::Cancelled || stop == TFDScriptStop::LinkLost
                        || stop == TFDScriptStop::Failed)
                        StopRun(stop);
                    // A batch the stop or the loss cut short.
                    m_batchCut = m_batchCut || stop == TFDScriptStop::Cancelled || stop == TFDScriptStop::Aborted
                                 || stop == TFDScriptStop::LinkLost || stop == TFDScriptStop::Failed;
                    const int notRun = scrMain->BatchesNotRun();
                    m_batchesLeft = m_batchesLeft || notRun > 0;
                    // OK needs both no errors and no batch left over. A file stopped after its
                    // third of five batches without an error is NG, yet adds 0 to the error total.
                    if (fileErrors < 1 && notRun == 0) {
                        SetResult(index, QStringLiteral("OK"));
                        return;
                    }
                    // Only real errors give this reason; batches that were merely left over by a
                    // stop already have theirs.
                    if (zkOption.ScriptErrStop && fileErrors > 0)
                        StopRun(TFDScriptStop::OnError);
                    SetResult(index, QStringLiteral("NG"));
                    runErrors += fileErrors;
                    if (frmExecScrProgress)
                        frmExecScrProgress->SetTotalErrorCount(runErrors);
                    // The messages collected during the execution reach the log only now,
                    // together. Lines beginning with the error head are marked, so each failed
                    // statement has one mark.
                    for (const QString &line : std::as_const(FSpoolMessagePool)) {
                        Log(line);
                        if (line.left(5) == kErrorHead)
                            MarkLogLine(txtLog->Lines()->Count() - 1);
                    }
                    if (notRun > 0) {
                        Log(BatchesNotRunLine(notRun));
                        MarkLogLine(txtLog->Lines()->Count() - 1);
                    }
                });
        },
        [&] {
            // Includes the check of the file and the database selection, not only the execution of
            // the script.
            const quint32 elapsed = tickCount() - fileStart;
            Log(QStringLiteral("終了 [ ") + path + QStringLiteral(" ]"));
            Log(QStringLiteral("　　実行時間　：") + number(elapsed) + QStringLiteral(" ms"));
            Log(QStringLiteral("　　正常終了数：") + number(FSuccessCount));
            Log(QStringLiteral("　　エラー数　：") + number(fileErrors));
            Log(QString());
            txtLog->EndUpdate();
            // Paints immediately, so the finished file's lines are visible before the next file
            // occupies the thread.
            txtLog->viewport()->repaint();
            // Cleared after the lines above have used the counters. The pool may also hold lines
            // from a failed database selection, which are dropped here without being logged.
            FSpoolMessagePool.clear();
            FSuccessCount = 0;
            FExecCount = 0;
        });
}

// Receives the engine's output while a script runs. Errors are collected in the pool in the order
// head, statement, error text, notices, blank line, and RunFile writes them to the log when the
// file has ended.
void TfrmExecScript::scrMainSpoolPut(const QString &message, TFDScriptOutputKind kind)
{
    switch (kind) {
    case soEcho: FLastScriptEcho = message; break;
    case soError:
        ++FExecCount;
        // The number counts successes and errors together: after two successful statements a
        // failing one is number 3 and gets the line "《エラー》 3番目のクエリ".
        FSpoolMessagePool << kErrorHead + QLatin1Char(' ') + number(FExecCount) + QStringLiteral("番目のクエリ");
        // Never cleared: an error without an echo of its own repeats the last.
        if (!FLastScriptEcho.isEmpty())
            FSpoolMessagePool << TextFileLines(FLastScriptEcho);
        FSpoolMessagePool << TextFileLines(message);
        // What the failure did to the user's work, below its error.
        for (const QString &notice : TakeNoticeLines(scrMain->Connection(), message))
            FSpoolMessagePool << TextFileLines(notice);
        FSpoolMessagePool << QString();
        break;
    case soCommand:
        // Only command messages with a "[" in them count as an executed statement; the others
        // change neither counter.
        if (message.contains(QLatin1Char('['))) {
            ++FExecCount;
            ++FSuccessCount;
        }
        break;
    default: break;
    }
}

void TfrmExecScript::scrMainProgress()
{
    // The progress window exists only during a run, and its pointer becomes null if it is
    // destroyed earlier.
    if (frmExecScrProgress)
        frmExecScrProgress->SetCurrentFileProgress(scrMain->TotalPct10Done());
}

// Two steps are needed: AbortJob addresses the script being executed, StopRun keeps ExecScripts
// from going on to the next file.
void TfrmExecScript::AbortExec()
{
    scrMain->AbortJob();
    StopRun(TFDScriptStop::Aborted);
}

// Only records the stop and interrupts nothing by itself. After Aborted, a later Cancelled leaves
// the reason as Aborted but still sets the flag.
void TfrmExecScript::StopRun(TFDScriptStop why)
{
    // The first reason holds: a cancel that follows a stop is its echo.
    if (m_runStop == TFDScriptStop::None)
        m_runStop = why;
    FAbortExecScript = true;
}

// --- Layout and closing --------------------------------------------------------------------

void TfrmExecScript::LoadWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // Missing values fall back to the present size, so a first start keeps what the constructor
    // set.
    if (windowState() == Qt::WindowNoState)
        resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
}

void TfrmExecScript::SaveWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // The size of a maximized or minimized window is not written, so the last normal size stays
    // stored.
    if (windowState() == Qt::WindowNoState) {
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
}

bool TfrmExecScript::FormCloseQuery()
{
    // A run on the stack finishes first: the stop button ends it.
    return !m_running;
}

void TfrmExecScript::FormClose(TCloseAction &Action)
{
    Q_UNUSED(Action)
    TzkRegistry reg;
    // Counterpart of the read in the constructor: a filter chosen in this window is preselected in
    // the next one opened.
    if (reg.OpenKey(kDialogKey, true))
        reg.WriteInteger(QStringLiteral("LastDialogFilterIndex"), FLastDialogFilterIndex);
}

// Ties the class name to a function that creates the window for an owner; the open arguments are
// not used. It has to run before the window is requested by that name.
void RegisterExecScriptWindow()
{
    RegisterWindow(QStringLiteral("TfrmExecScript"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmExecScript::ShowWindow(owner); });
}
