/*
 * Shows stored SQL texts in a modal dialog whose two tabs share one list view, and hands back the
 * chosen entry as a tab letter and a position. RebuildList copies the active index list into
 * m_rows, one row per entry in the same order, so a list row number also indexes m_rows. Choosing,
 * deleting, moving, registering and renaming first pass RowsStillShown, which rebuilds the list
 * and stops the command when an entry or its file has changed. Deletes, moves and renames alter
 * the shared SQLLogList or SQLLogFList in memory and set a changed flag. done() then writes the
 * flagged indexes and works out the answer, in that order.
 */
#include "sqlwindow/fsqllog.h"

#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "core/zksub_datetime.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "core/zkoption.h"
#include "editorcontrol/edundo.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSizeKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\SQLLOG");
const QString kHistoryKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\SQLLOGHIS");
const QString kFavoriteKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\SQLLOGFAV");
constexpr int kDesignWidth = 642;
constexpr int kDesignHeight = 446;
constexpr int kFirstColumnWidth = 160;
// Width kept free beside the two columns. FitTextColumn takes it off the list width together with
// the first column.
constexpr int kColumnMargin = 21;

// The list and the preview show an entry whose file cannot be read as
// empty; choosing it tells why.
QString previewText(const QString &fileName)
{
    try {
        return ReadSQLLogFile(fileName);
    } catch (const std::exception &) {
        return {};
    }
}

// Makes a button owned by the bar. With withText the caption stands beside the icon; otherwise it
// becomes the tool tip and takes the icon's place when there is none.
QToolButton *addButton(QToolBar *bar, const QString &name, const QString &text, int image, bool withText)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // zkMainForm may be null here; the button then simply gets no icon.
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    if (images && images->HasImage(image))
        button->setIcon(images->Icon(image));
    if (withText) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setMinimumWidth(78);
    } else {
        button->setToolTip(text);
        // Without the image the hint is the only way to tell the buttons apart.
        if (button->icon().isNull())
            button->setText(text);
    }
    bar->addWidget(button);
    return button;
}

QString listChangedText(bool history)
{
    return (history ? QStringLiteral("SQL履歴") : QStringLiteral("お気に入りSQL"))
           + QStringLiteral("は、この一覧を表示した後に他の画面で変更されています。\n"
                            "一覧を表示し直しました。もう一度選択して下さい。");
}

// Gives def when the key cannot be opened, so a first start with nothing stored falls back to the
// design sizes.
int readInteger(const QString &key, const QString &name, int def)
{
    TzkRegistry reg;
    if (!reg.OpenKeyReadOnly(key))
        return def;
    return reg.GetInteger(name, def);
}

} // namespace

// Builds the controls and connects them, but reads no entries. The list stays without columns
// until the first showEvent calls ShowStoredList.
TfrmSQLLog::TfrmSQLLog(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmSQLLog"));
    setWindowTitle(QStringLiteral("SQL 一覧"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    if (AOwner)
        setWindowIcon(AOwner->window()->windowIcon());
    QFont f = font();
    f.setFamily(QStringLiteral("ＭＳ ゴシック"));
    f.setPixelSize(13);
    setFont(f);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnSelect = addButton(tolCmd, QStringLiteral("btnSelect"), QStringLiteral("選択(&S)"), 15, true);
    btnRegist = addButton(tolCmd, QStringLiteral("btnRegist"), QStringLiteral("登録(&R)"), 103, true);
    btnDel = addButton(tolCmd, QStringLiteral("btnDel"), QStringLiteral("削除(&D)"), 41, true);
    btnExit = addButton(tolCmd, QStringLiteral("btnExit"), QStringLiteral("終了(&X)"), 42, true);
    tolOption = new QToolBar(this);
    tolOption->setObjectName(QStringLiteral("tolOption"));
    btnUp = addButton(tolOption, QStringLiteral("btnUp"), QStringLiteral("上に移動"), 35, false);
    btnDown = addButton(tolOption, QStringLiteral("btnDown"), QStringLiteral("下に移動"), 36, false);
    tolOption->addSeparator();
    btnFind = addButton(tolOption, QStringLiteral("btnFind"), QStringLiteral("検索"), 23, false);
    pnlFind = new QWidget(this);
    pnlFind->setObjectName(QStringLiteral("pnlFind"));
    auto *findLayout = new QHBoxLayout(pnlFind);
    findLayout->setContentsMargins(2, 2, 2, 2);
    txtFind = new TzkStrEdit(pnlFind);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->SetCharCase(ecUpperCase);
    findLayout->addWidget(txtFind);
    // The tool bars keep every button; the search field takes the rest.
    for (QToolBar *bar : {tolCmd, tolOption}) {
        bar->setMinimumWidth(bar->sizeHint().width());
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    top->addWidget(tolCmd);
    top->addWidget(tolOption);
    top->addWidget(pnlFind, 1);

    pagSQLList = new QTabWidget(this);
    pagSQLList->setObjectName(QStringLiteral("pagSQLList"));
    // The order of the captions matters: IsHistoryTab and SetHistoryTab take page 0 as the history
    // and page 1 as the favourites.
    for (const QString &caption : {QStringLiteral("SQL履歴"), QStringLiteral("お気に入りSQL")}) {
        auto *page = new QWidget(pagSQLList);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        pagSQLList->addTab(page, caption);
    }
    pagSQLList->widget(0)->setObjectName(QStringLiteral("tabSQLHistory"));
    pagSQLList->widget(1)->setObjectName(QStringLiteral("tabFavoriteSQL"));

    // One list view serves both tabs. It starts on the history page, and RebuildList moves it to
    // whichever page is current.
    lstSQL = new TzkListView(pagSQLList->widget(0));
    lstSQL->setObjectName(QStringLiteral("lstSQL"));
    lstSQL->SetViewStyle(vsReport);
    lstSQL->SetMultiSelect(true);
    lstSQL->SetRowSelect(true);
    lstSQL->SetSortID(0);
    // Row numbers index m_rows, so a click on a header must not put the rows in another order.
    lstSQL->SetSortOnHeaderClick(false);
    pagSQLList->widget(0)->layout()->addWidget(lstSQL);

    txtSQL = new TzkMemo(this);
    txtSQL->setObjectName(QStringLiteral("txtSQL"));
    TzkForm::ApplyControlSettings(txtSQL);
    txtSQL->SetReadOnly(true);

    spl1 = new QSplitter(Qt::Vertical, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->addWidget(pagSQLList);
    spl1->addWidget(txtSQL);
    // Extra height goes to the list while the preview keeps its own; at the design height of 446
    // the split starts as 326 and 120.
    spl1->setStretchFactor(0, 1);
    spl1->setStretchFactor(1, 0);
    spl1->setChildrenCollapsible(false);
    spl1->setSizes({kDesignHeight - 120, 120});

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addLayout(top);
    main->addWidget(spl1, 1);

    popSqlLogMenu = new QMenu(this);
    popSqlLogMenu->setObjectName(QStringLiteral("popSqlLogMenu"));
    mnuRename = popSqlLogMenu->addAction(QStringLiteral("名前の変更(&M)"));
    mnuRename->setObjectName(QStringLiteral("mnuRename"));
    mnuRename->setStatusTip(QStringLiteral("名前の変更|選択中のオブジェクトの名前を変更します。"));

    connect(btnSelect, &QToolButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnRegist, &QToolButton::clicked, this, [this] { btnRegistClick(); });
    connect(btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    connect(btnUp, &QToolButton::clicked, this, [this] { btnUpClick(); });
    connect(btnDown, &QToolButton::clicked, this, [this] { btnDownClick(); });
    connect(btnFind, &QToolButton::clicked, this, [this] { btnFindClick(); });
    connect(mnuRename, &QAction::triggered, this, [this] { mnuRenameClick(); });
    connect(txtFind, &QLineEdit::returnPressed, this, [this] { btnFindClick(); });
    // Before the first show a tab change loads nothing, so SetHistoryTab can pick the tab
    // beforehand and showEvent reads the list once.
    connect(pagSQLList, &QTabWidget::currentChanged, this, [this] {
        if (m_shown)
            ShowStoredList();
    });

    lstSQL->OnChange = [this] {
        ShowPreview();
        UpdateButtons();
    };
    lstSQL->OnClick = [this] { ShowPreview(); };
    lstSQL->OnDblClick = [this] { btnSelectClick(); };
    lstSQL->OnKeyDown = [this](QKeyEvent *event) {
        // The Enter that ends a rename reaches the list while the editor is
        // still open; it must not choose the entry.
        if (lstSQL->IsEditing())
            return false;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: btnSelectClick(); return true;
        case Qt::Key_Delete: btnDelClick(); return true;
        case Qt::Key_F2: mnuRenameClick(); return true;
        default: return false;
        }
    };
    // A history row's caption is the time of its file, not a stored name, so there is nothing to
    // rename on that tab.
    lstSQL->OnEditing = [this](int) { return !IsHistoryTab(); };
    // A favourite's entry is its file name, a blank and its name. Renaming keeps the file part and
    // replaces the rest: file part "A" with the new name "Totals" gives "A Totals". An entry that
    // has left the index list refuses the edit. ListPosition has already checked item against
    // m_rows, so the accesses below stay in range.
    lstSQL->OnEdited = [this](int item, QString &text) {
        const int at = IsHistoryTab() ? -1 : ListPosition(item);
        if (at < 0)
            return false;
        text = TrimBlanks(text);
        SQLLogFList[at] = SQLLogFFileName(m_rows.at(item).Entry).trimmed() + QLatin1Char(' ') + text;
        // ListPosition finds a row by comparing whole entries, so the row must take the new text
        // as well; with the old one it would count as gone at the next command.
        m_rows[item].Entry = SQLLogFList.at(at);
        m_favoritesChanged = true;
        return true;
    };
    lstSQL->OnContextPopup = [this](const QPoint &globalPos) {
        mnuRename->setVisible(!IsHistoryTab());
        mnuRename->setEnabled(lstSQL->SelectedIndex() >= 0);
        if (!IsHistoryTab())
            popSqlLogMenu->popup(globalPos);
    };

    // Comes last because a resize leads to resizeEvent, which uses lstSQL through FitTextColumn.
    LoadSize();
}

TfrmSQLLog::~TfrmSQLLog() = default;

QString TfrmSQLLog::ShowWindow(QWidget *AOwner)
{
    TfrmSQLLog dialog(AOwner);
    if (AOwner) {
        // The caller's client-area origin, moved right by a caption height.
        const QPoint origin = AOwner->mapToGlobal(QPoint(0, 0));
        const int caption = AOwner->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, AOwner);
        dialog.move(origin.x() + caption, origin.y());
    }
    // Returns once done() has reached QDialog::done. When done() finds the chosen entry changed it
    // returns early, and the dialog keeps running inside this call.
    dialog.exec();
    return dialog.Answer();
}

QString TfrmSQLLog::Answer() const
{
    return m_answer;
}

bool TfrmSQLLog::IsHistoryTab() const
{
    return pagSQLList->currentIndex() == 0;
}

void TfrmSQLLog::SetHistoryTab(bool history)
{
    // Once the dialog has been shown, a change of tab here also reloads the list through
    // currentChanged.
    pagSQLList->setCurrentIndex(history ? 0 : 1);
}

// Gives the shared list itself, not a copy: what a caller removes or swaps is changed for the
// whole program at once. The reference belongs to the tab current at the call and does not follow
// a later tab change.
QStringList &TfrmSQLLog::ActiveList() const
{
    return IsHistoryTab() ? SQLLogList : SQLLogFList;
}

void TfrmSQLLog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can get further show events, for instance when restored from minimised; those must
    // not reload the list and lose the selection.
    if (!m_shown) {
        m_shown = true;
        ShowStoredList();
    }
}

void TfrmSQLLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FitTextColumn();
}

// Gives the second column what the first leaves over: a list 600 wide with a first column of 160
// gets 600 - 160 - 21 = 419. A list too narrow for that gets 0 rather than a negative width.
// Resizes that come before RebuildList has added the columns are ignored.
void TfrmSQLLog::FitTextColumn()
{
    if (lstSQL->ColumnCount() >= 2)
        lstSQL->SetColumnWidth(1, qMax(0, lstSQL->width() - lstSQL->ColumnWidth(0) - kColumnMargin));
}

void TfrmSQLLog::ShowStoredList()
{
    // What another copy of the program stored since is listed too.
    RefreshSQLLogLists();
    RebuildList();
}

// A history entry is itself the file name, while a favourite's has to be taken out of the entry. A
// row out of range gives an empty string.
QString TfrmSQLLog::RowFile(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const QString &entry = m_rows.at(row).Entry;
    return IsHistoryTab() ? entry : SQLLogFFileName(entry);
}

int TfrmSQLLog::ListPosition(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return -1;
    const QStringList &list = ActiveList();
    const QString &entry = m_rows.at(row).Entry;
    // Tries the same position first and searches the list only when the entry has moved. Row 2,
    // whose entry now stands at 4, gives 4; an entry no longer listed gives -1.
    return row < list.size() && list.at(row) == entry ? row : int(list.indexOf(entry));
}

// A row passes when its entry is still in the index list and its file's stamp equals the one taken
// when the list was built. Rows out of range are skipped. The first row that fails rebuilds the
// list, so after false the caller's row numbers no longer fit and it has to stop.
bool TfrmSQLLog::RowsStillShown(const QList<int> &rows)
{
    for (int row : rows) {
        if (row < 0 || row >= m_rows.size())
            continue;
        if (ListPosition(row) >= 0 && SQLLogFileStamp(RowFile(row)) == m_rows.at(row).Stamp)
            continue;
        const bool history = IsHistoryTab();
        ShowStoredList();
        ShowAppMessage(listChangedText(history), MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void TfrmSQLLog::RebuildList()
{
    const bool history = IsHistoryTab();
    QWidget *page = pagSQLList->currentWidget();
    if (lstSQL->parentWidget() != page) {
        // setParent hides a widget, so it has to be shown again on its new page.
        lstSQL->setParent(page);
        page->layout()->addWidget(lstSQL);
        lstSQL->show();
    }
    lstSQL->BeginUpdate();
    lstSQL->ClearItems();
    lstSQL->ClearColumns();
    txtSQL->Lines()->Clear();
    lstSQL->SetReadOnly(history);
    const int first = readInteger(history ? kHistoryKey : kFavoriteKey, QStringLiteral("INDEX1"), kFirstColumnWidth);
    lstSQL->AddColumn(history ? QStringLiteral("発行日時") : QStringLiteral("SQL名"), first);
    // The width of 100 is provisional; FitTextColumn replaces it at the end.
    lstSQL->AddColumn(QStringLiteral("SQL文"), 100);
    // The file is taken as it is before it is read: a file another copy
    // writes meanwhile then counts as changed, never as the one shown.
    m_rows.clear();
    // Each entry adds exactly one row, even when its file cannot be read, which keeps row numbers
    // and index positions equal.
    for (const QString &entry : std::as_const(ActiveList())) {
        const QString file = history ? entry : SQLLogFFileName(entry);
        const TSQLLogStamp stamp = SQLLogFileStamp(file);
        m_rows.append({entry, previewText(file), stamp});
    }
    // A missing entry file shows an empty text rather than hiding the entries
    // after it.
    for (const TRow &row : std::as_const(m_rows)) {
        if (history) {
            const QFileInfo info(zkOption.TempDir + row.Entry);
            const QDateTime written = info.exists() ? info.lastModified() : QDateTime();
            // A history row is captioned with the time its file was last modified; without the
            // file the caption stays empty.
            const QString caption = written.isValid()
                                        ? DateToStr(written.date()) + QLatin1Char(' ') + TimeToStr(written.time())
                                        : QString();
            lstSQL->AddItem(caption, -1, {SQLLogOneLine(row.Text)});
        } else {
            lstSQL->AddItem(SQLLogFName(row.Entry), -1, {SQLLogOneLine(row.Text)});
        }
    }
    lstSQL->EndUpdate();
    FitTextColumn();
    UpdateButtons();
}

// btnSelect and btnDel stay enabled when there are rows but none is selected; their handlers
// return by themselves in that case.
void TfrmSQLLog::UpdateButtons()
{
    const bool items = lstSQL->ItemCount() > 0;
    const bool selected = items && lstSQL->SelectedIndex() >= 0;
    btnSelect->setEnabled(items);
    btnDel->setEnabled(items);
    btnUp->setEnabled(items);
    btnDown->setEnabled(selected);
    btnRegist->setEnabled(selected && IsHistoryTab());
}

void TfrmSQLLog::ShowPreview()
{
    // The text the row shows, read when the list was: the file may hold
    // another copy's entry by now.
    const int index = lstSQL->SelectedIndex();
    // Without a selection, or with an index beyond m_rows, the preview becomes empty.
    const QString text = index >= 0 && index < m_rows.size() ? m_rows.at(index).Text : QString();
    txtSQL->Lines()->BeginUpdate();
    txtSQL->Lines()->SetTextStr(text);
    txtSQL->Lines()->EndUpdate();
    // The same editor shows one entry after another, so the undo steps of the previous text are
    // dropped.
    txtSQL->EditorUndoObj()->Clear();
    txtSQL->SetRowCol(0, 0);
}

void TfrmSQLLog::btnSelectClick()
{
    if (lstSQL->SelectedIndex() < 0 || !RowsStillShown({lstSQL->SelectedIndex()}))
        return;
    // Must be set before accept(), which runs done(): without it done() clears the selection and
    // answers -1.
    FIsSelect = true;
    accept();
}

void TfrmSQLLog::btnExitClick()
{
    lstSQL->ClearSelection();
    // Ends in done() with FIsSelect still false, so the position in the answer is -1. Escape and
    // the window's close button take the same way through reject().
    reject();
}

// Takes the entries out of the index list, m_rows and the view together. The entries' files are
// not touched here, and the index file is written only in done().
void TfrmSQLLog::btnDelClick()
{
    QStringList &list = ActiveList();
    const QList<int> selected = lstSQL->SelectedItems();
    if (selected.isEmpty() || !RowsStillShown(selected))
        return;
    lstSQL->BeginUpdate();
    // Runs from the last selected row to the first so that a removal does not shift rows still to
    // come: with rows 1 and 3 selected, 3 goes first and 1 keeps its number. This relies on
    // SelectedItems giving the rows in ascending order.
    for (qsizetype i = selected.size() - 1; i >= 0; --i) {
        const int index = selected.at(i);
        // Has to come before the row leaves m_rows, because ListPosition reads the entry from
        // there.
        if (const int at = ListPosition(index); at >= 0)
            list.removeAt(at);
        if (index < m_rows.size())
            m_rows.removeAt(index);
        lstSQL->DeleteItem(index);
    }
    lstSQL->EndUpdate();
    (IsHistoryTab() ? m_historyChanged : m_favoritesChanged) = true;
    txtSQL->Lines()->Clear();
    UpdateButtons();
}

// Swaps the selected row with the one delta rows away. A swap equals a move only between
// neighbours, which holds for the -1 and 1 that btnUpClick and btnDownClick pass.
void TfrmSQLLog::MoveSelected(int delta)
{
    if (lstSQL->SelCount() > 1) {
        ShowAppMessage(QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    const int index = lstSQL->SelectedIndex();
    const int target = index + delta;
    // The index needs its own test: with nothing selected it is -1, and a step of 1 would give the
    // valid target 0. The first row cannot go up nor the last one down.
    if (index < 0 || target < 0 || target >= lstSQL->ItemCount() || target >= m_rows.size())
        return;
    // Both rows are checked because the swap changes the place of both entries.
    if (!RowsStillShown({index, target}))
        return;
    const int from = ListPosition(index);
    const int to = ListPosition(target);
    if (from < 0 || to < 0)
        return;
    // The index list, m_rows and the view change together; if one were left out, later commands
    // would act on the wrong entry.
    ActiveList().swapItemsAt(from, to);
    m_rows.swapItemsAt(index, target);
    lstSQL->MoveItem(index, target);
    lstSQL->SetSelected(target, true);
    lstSQL->SetItemFocused(target);
    lstSQL->MakeVisible(target);
    lstSQL->setFocus();
    (IsHistoryTab() ? m_historyChanged : m_favoritesChanged) = true;
}

void TfrmSQLLog::btnUpClick()
{
    MoveSelected(-1);
}

void TfrmSQLLog::btnDownClick()
{
    MoveSelected(1);
}

void TfrmSQLLog::btnRegistClick()
{
    if (!IsHistoryTab())
        return;
    // Collects the entries themselves, not row numbers, since that is what RegistSQLLogFavorites
    // is given.
    const QList<int> selected = lstSQL->SelectedItems();
    QStringList entries;
    for (int index : selected)
        if (index < m_rows.size())
            entries << m_rows.at(index).Entry;
    if (entries.isEmpty() || !RowsStillShown(selected))
        return;
    // Filled in by the call through its pointer, so the count is still known after an exception.
    // With 5 selected and 2 registered the message reports 5, 2 and a remainder of 3; with 0 it
    // says that nothing was registered.
    int registered = 0;
    try {
        RegistSQLLogFavorites(entries, &registered);
    } catch (const EFileWriteError &e) {
        // What stopped, with the file and the cause; the entries written
        // before it stay registered.
        const QString left =
            registered == 0
                ? QStringLiteral("お気に入りSQLには登録していません。")
                : QStringLiteral("選択した %1 件のうち %2 件を登録しました。残りの %3 件は登録していません。")
                      .arg(entries.size())
                      .arg(registered)
                      .arg(entries.size() - registered);
        ShowAppMessage(QStringLiteral("ファイルの書き込みに失敗しました。\n") + e.message() + QLatin1Char('\n') + left,
                       MB_OK | MB_ICONERROR);
        return;
    } catch (const Exception &e) {
        // A history file that cannot be read: nothing was registered.
        ShowAppMessage(e.message(), MB_OK | MB_ICONERROR);
        return;
    }
    ShowAppMessage(QStringLiteral("お気に入りSQLに登録しました。"), MB_OK | MB_ICONINFORMATION);
}

void TfrmSQLLog::btnFindClick()
{
    // A search text of blanks does nothing.
    if (TrimBlanks(txtFind->text()).isEmpty())
        return;
    FindInListView(txtFind, lstSQL);
}

void TfrmSQLLog::mnuRenameClick()
{
    const int index = lstSQL->SelectedIndex();
    // F2 reaches this on the history tab too, where the menu is not shown, so the tab is tested
    // here as well. The file is checked before the editor opens, and the lstSQL->OnEdited handler
    // then stores the new name.
    if (IsHistoryTab() || index < 0 || !RowsStillShown({index}))
        return;
    lstSQL->EditCaption(index);
}

// Each way of closing passes here, through accept() or reject(). The order counts: note the chosen
// entry, write the changed indexes, check that the entry is still the one shown, then find its
// position. Writing later would leave the answer pointing at a position from before the write.
void TfrmSQLLog::done(int result)
{
    // Unless btnSelectClick set the flag, the rows are emptied, so chosen becomes -1 and the
    // answer is "H-1" or "F-1".
    if (!FIsSelect) {
        lstSQL->ClearSelection();
        lstSQL->ClearItems();
        m_rows.clear();
    }
    const int chosen = lstSQL->SelectedIndex();
    const bool known = chosen >= 0 && chosen < m_rows.size();
    // Copied now, as the write below can move the entry to another position.
    const QString entry = known ? m_rows.at(chosen).Entry : QString();
    // Reset at once: if the dialog stays open after the check below, a later close must not count
    // as a choice.
    FIsSelect = false;
    // What the dialog changed reaches the index files now, so a program that
    // ends before the next SQL window keeps it.
    try {
        // Each flag is cleared only after its own write. When the history write throws, the
        // favourites are not tried and their flag stays set as well.
        if (m_historyChanged)
            WriteSQLLogIndex();
        m_historyChanged = false;
        if (m_favoritesChanged)
            WriteSQLLogFIndex();
        m_favoritesChanged = false;
    } catch (const std::exception &e) {
        ShowAppMessage(QStringLiteral("ファイルの書き込みに失敗しました。\n") + QString::fromUtf8(e.what())
                           + QStringLiteral("\nSQL一覧の変更はまだ保存していません。"),
                       MB_OK | MB_ICONERROR);
    }
    // The write takes in what another copy stored meanwhile: an entry whose
    // number that copy gave to a new one since is not the one chosen. The
    // dialog stays open on the list as it is now.
    if (known && SQLLogListedStamp(entry, !IsHistoryTab()) != m_rows.at(chosen).Stamp) {
        const bool history = IsHistoryTab();
        ShowStoredList();
        ShowAppMessage(listChangedText(history), MB_OK | MB_ICONWARNING);
        return;
    }
    // The write takes in what another copy stored meanwhile, which moves
    // the entries: the answer names the chosen entry where it now stands.
    m_answer = (IsHistoryTab() ? QStringLiteral("H") : QStringLiteral("F"))
               + QString::number(entry.isEmpty() ? -1 : int(ActiveList().indexOf(entry)));
    m_historyChanged = m_favoritesChanged = false;
    SaveSize();
    QDialog::done(result);
}

void TfrmSQLLog::LoadSize()
{
    resize(readInteger(kSizeKey, QStringLiteral("Width"), kDesignWidth),
           readInteger(kSizeKey, QStringLiteral("Height"), kDesignHeight));
}

void TfrmSQLLog::SaveSize()
{
    // A maximised or minimised window keeps the size saved earlier, so the next dialog does not
    // open with those dimensions.
    if (windowState() != Qt::WindowNoState)
        return;
    TzkRegistry reg;
    // If the key cannot be opened the size is not saved, and closing goes on without a message.
    if (!reg.OpenKey(kSizeKey, true))
        return;
    reg.WriteInteger(QStringLiteral("Width"), width());
    reg.WriteInteger(QStringLiteral("Height"), height());
}
