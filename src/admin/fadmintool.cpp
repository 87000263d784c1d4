/*
 * Holds what the backup, restore and attach windows have in common: paths as the server writes
 * them, a frame with a connection box, an editable database box and a file list. Typing in the
 * database box starts a TzkDebounce, whose handler runs the window's own step through RunSafely,
 * where errors become messages. Text set by code is kept out of that path by m_settingDatabase.
 * The Build and Create methods make the controls that the other methods use without checking, so
 * they come first.
 */
#include "admin/fadmintool.h"

#include "admin/fattach.h"
#include "admin/fbackup.h"
#include "admin/frestore.h"
#include "admin/ftoollist.h"
#include "connection/commitfirst.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zksub.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zkwindows.h"
#include "platform/db/db.h"
#include "platform/db/dbwait.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// The server may run on another system than this program, so the path itself decides. Only a path
// with a slash and no backslash gets a slash; an empty or mixed one gets a backslash.
QChar ServerPathSeparator(const QString &path)
{
    return path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')) ? QLatin1Char('/') : QLatin1Char('\\');
}

// Adds a separator only where the folder lacks one: "C:\" and "a.bak" give "C:\a.bak", "/var/x"
// and "a.bak" give "/var/x/a.bak".
QString JoinServerPath(const QString &folder, const QString &name)
{
    const QChar sep = ServerPathSeparator(folder);
    if (folder.endsWith(sep))
        return folder + name;
    return folder + sep + name;
}

QString ServerFolderOf(const QString &path)
{
    // The later of either separator counts, and it stays in the result: "C:\data\a.mdf" gives
    // "C:\data\". Without a separator both searches give -1, and the result is empty.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.left(cut + 1);
}

QString BackupDirectoryQuery()
{
    // The procedure returns the value through an OUTPUT variable, so the final select is what
    // turns it into a row that can be read.
    return QStringLiteral("declare @BackupDirectory nvarchar(512) \r\n"
                          "exec master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                          "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory', "
                          "@BackupDirectory OUTPUT\r\n"
                          "select @BackupDirectory");
}

QString ReadBackupDirectory(TfrmObject *owner)
{
    TFDQuery *q = owner->OpenSQL(BackupDirectoryQuery());
    // No row or no field gives an empty string. The text is taken before the query is closed.
    const QString folder = q->Eof() || q->FieldCount() == 0 ? QString() : q->Fields(0)->AsString().trimmed();
    q->Close();
    return folder;
}

namespace {

// Keeps one column as wide as the others leave room for. It is a child of the grid, so it lives as
// long as the grid does.
class TColumnStretch : public QObject
{
public:
    explicit TColumnStretch(TzkStringGrid *grid, int col)
        : QObject(grid)
        , m_grid(grid)
        , m_viewport(grid->viewport())
        , m_col(col)
    {
        // The viewport's own resize: the grid's comes before the viewport
        // has its new size.
        m_viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // No call on the grid for other events: the viewport still gets
        // some while the grid around it is being destroyed.
        if (event->type() == QEvent::Resize && watched == m_viewport) {
            int others = 0;
            for (int c = 0; c < m_grid->ColCount(); ++c)
                if (c != m_col)
                    others += m_grid->ColWidths(c);
            // A viewport of 300 with other columns of 100 leaves 198. When 40 or less is left, the
            // column keeps its width and does not collapse.
            const int room = m_grid->viewport()->width() - others - 2;
            if (room > 40)
                m_grid->SetColWidths(m_col, room);
        }
        // The event is only watched; the viewport must still handle its own resize.
        return false;
    }

private:
    TzkStringGrid *m_grid;
    QObject *m_viewport;
    int m_col;
};

} // namespace

void StretchColumn(TzkStringGrid *grid, int col)
{
    // The grid owns the object as its QObject parent, so the pointer need not be kept.
    new TColumnStretch(grid, col);
}

QStringList NonEmptyTrimmed(const QStringList &texts)
{
    // Order and duplicates are kept; only blank texts go.
    QStringList out;
    for (const QString &t : texts)
        if (!t.trimmed().isEmpty())
            out << t.trimmed();
    return out;
}

// --- TzkRadioGroup ----------------------------------------------------------

TzkRadioGroup::TzkRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent)
    , m_group(new QButtonGroup(this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        // The button's id is its item index, which ItemIndex, SetItemIndex and Button rely on.
        m_group->addButton(button, i);
        // Fills row by row: with two columns, item 3 lands in row 1, column 1. The column count
        // must not be 0.
        grid->addWidget(button, i / columns, i % columns);
    }
    if (!items.isEmpty())
        m_group->button(0)->setChecked(true);
    // idClicked comes from clicks, not from setChecked, so SetItemIndex does not raise Clicked.
    connect(m_group, &QButtonGroup::idClicked, this, &TzkRadioGroup::Clicked);
}

int TzkRadioGroup::ItemIndex() const
{
    // Gives -1 when no button is checked, as in a group without items.
    return m_group->checkedId();
}

void TzkRadioGroup::SetItemIndex(int index)
{
    // An index without a button leaves the choice as it was.
    if (QAbstractButton *b = m_group->button(index))
        b->setChecked(true);
}

QRadioButton *TzkRadioGroup::Button(int index) const
{
    return qobject_cast<QRadioButton *>(m_group->button(index));
}

// --- TfrmAdminTool ----------------------------------------------------------

namespace {

QToolButton *toolButton(QToolBar *bar, const char *name, const QString &caption, int image)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    // Without a main form or its image list the button shows its caption alone.
    if (zkMainForm && zkMainForm->imgMain())
        b->setIcon(zkMainForm->imgMain()->Icon(image));
    bar->addWidget(b);
    return b;
}

} // namespace

TfrmAdminTool::TfrmAdminTool(TfrmObject *AOwner, const QString &layoutKey)
    : TzkForm(ToolWindowOwner(AOwner))
    , m_layoutKey(layoutKey)
{
    // Owned by the main window, yet working on the connection it was opened
    // for: its caption names that connection.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
}

// Looked up at each call, so it follows a change of the owner form. Null when there is no owner
// form or its form is not a TfrmObject.
TfrmObject *TfrmAdminTool::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

QString TfrmAdminTool::ToolCaption(const QString &title, TfrmObject *form)
{
    return ToolWindowCaption(title, form);
}

// Returns the window's root layout with the toolbar already in it, for the caller to add its own
// controls below. The exit button is connected here, btnExec is not.
QVBoxLayout *TfrmAdminTool::BuildFrame()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExec = toolButton(tolCmd, "btnExec", QStringLiteral("実行(&E)"), 28);
    btnExit = toolButton(tolCmd, "btnExit", QStringLiteral("終了(&X)"), 42);
    tolCmd->addSeparator();
    pnlName = new QWidget(tolCmd);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *name = new QHBoxLayout(pnlName);
    name->setContentsMargins(4, 0, 4, 0);
    name->addWidget(new QLabel(QStringLiteral("接続"), pnlName));
    cmbConnection = new TzkConnectionComboBox(pnlName);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->setFixedWidth(330);
    // Reached by mouse only, so that Tab does not stop on the connection box.
    cmbConnection->setFocusPolicy(Qt::ClickFocus);
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    name->addWidget(cmbConnection);
    tolCmd->addWidget(pnlName);
    root->addWidget(tolCmd);
    connect(btnExit, &QToolButton::clicked, this, [this] { Close(); });
    return root;
}

TzkComboBox *TfrmAdminTool::CreateDatabaseCombo(QWidget *parent, std::function<void()> changed)
{
    m_database = new TzkComboBox(parent);
    m_database->setObjectName(QStringLiteral("cmbDatabase"));
    m_database->SetEditable(true);
    m_database->setMaxVisibleItems(20);
    // Each keystroke changes the text: the statements behind it run once
    // the typing pauses.
    DatabaseTyped = new TzkDebounce(this, [changed = std::move(changed)] { RunSafely(changed); });
    // Text set by SetDatabaseText or SetDatabaseItems must not start the handler, hence the flag.
    connect(m_database, &QComboBox::editTextChanged, this, [this] {
        if (!m_settingDatabase)
            DatabaseTyped->Trigger();
    });
    // A pick from the list also changes the text and so starts the timer; Flush runs the handler
    // at once, and does nothing if the same entry was picked again.
    connect(m_database, &QComboBox::activated, this, [this] { DatabaseTyped->Flush(); });
    // The names are read anew at each drop-down, and the text already typed is carried over.
    m_database->OnDropDown = [this] {
        RunSafely([this] {
            QStringList list;
            Connection()->GetDatabase(list);
            SetDatabaseItems(list, m_database->currentText());
        });
    };
    return m_database;
}

void TfrmAdminTool::SetDatabaseText(const QString &text)
{
    m_settingDatabase = true;
    m_database->setEditText(text);
    m_settingDatabase = false;
    // Remembered because the list may not be filled yet: DatabaseFromCatalogue then still knows
    // the name.
    if (!m_filledDatabases.contains(text))
        m_filledDatabases << text;
}

bool TfrmAdminTool::DatabaseFromCatalogue(const QString &text) const
{
    // MatchFixedString alone ignores case; with the second flag "Sales" does not pass for "SALES".
    return m_filledDatabases.contains(text)
           || (m_database && m_database->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0);
}

void TfrmAdminTool::SetDatabaseItems(const QStringList &items, const QString &text)
{
    m_settingDatabase = true;
    m_database->clear();
    m_database->addItems(items);
    const int index = int(items.indexOf(text));
    // Filling an empty box selects its first entry, so the index is set explicitly. For a text not
    // in the list it is -1, which clears the edit field, and the text is then put back.
    m_database->setCurrentIndex(index);
    if (index < 0)
        m_database->setEditText(text);
    m_settingDatabase = false;
}

TzkStringGrid *TfrmAdminTool::CreateFileList(QWidget *parent, QVBoxLayout *layout, const char *name)
{
    auto *bar = new QToolBar(parent);
    btnColInsert = new QToolButton(bar);
    btnColInsert->setObjectName(QStringLiteral("btnColInsert"));
    btnColInsert->setToolTip(QStringLiteral("列の追加"));
    btnColDelete = new QToolButton(bar);
    btnColDelete->setObjectName(QStringLiteral("btnColDelete"));
    btnColDelete->setToolTip(QStringLiteral("列の削除"));
    if (zkMainForm && zkMainForm->imgMain()) {
        btnColInsert->setIcon(zkMainForm->imgMain()->Icon(39));
        btnColDelete->setIcon(zkMainForm->imgMain()->Icon(40));
    }
    bar->addWidget(btnColInsert);
    bar->addWidget(btnColDelete);
    layout->addWidget(bar);
    auto *grid = new TzkStringGrid(parent);
    grid->setObjectName(QLatin1String(name));
    grid->SetFixedCols(0);
    grid->SetFixedRows(0);
    grid->SetColCount(1);
    grid->SetRowCount(1);
    grid->SetDefaultRowHeight(22);
    // The button is a helper for a server on this computer; paths are typed.
    grid->SetEditStyles(0, geEllipsis);
    grid->SetOptions(grid->Options() | goEditing | goTabs);
    grid->SetGridMode(geAccess);
    grid->SetScrollBars(ssVertical);
    grid->setMinimumHeight(70);
    // The single column takes the whole width and follows later resizes.
    StretchColumn(grid, 0);
    layout->addWidget(grid);
    return grid;
}

void TfrmAdminTool::DeleteFileRow(TzkStringGrid *grid)
{
    const int row = grid->Row();
    grid->SetCells(0, row, QString());
    // The last row is only emptied, never removed, so there is always one to type in.
    if (grid->RowCount() > 1)
        grid->DeleteRow(row);
    grid->viewport()->update();
}

void TfrmAdminTool::CaptionConnection(const QString &title)
{
    // Needs a live connection: the pointer is used unchecked.
    TfrmObject *c = Connection();
    setWindowTitle(title + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(title, c->GetConnectInfo(QString(), QString(), false));
}

int TfrmAdminTool::FillConnections()
{
    return FillToolConnections(cmbConnection, OwnerForm(), true);
}

bool TfrmAdminTool::SwitchToChosenConnection()
{
    return SwitchToolConnection(this, cmbConnection, false);
}

// Runs a step from a signal or callback, where an exception must not escape into Qt's event loop.
// A refused commit has its own message and is caught ahead of the general case; something not
// derived from std::exception still passes through.
void TfrmAdminTool::RunSafely(const std::function<void()> &step)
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

void TfrmAdminTool::DBChange()
{
    // A negative count means there is no connection left for this window to work on.
    if (FillConnections() < 0)
        Close();
}

void TfrmAdminTool::LoadWindowLayout()
{
    // Same key as in SaveWindowLayout, or the saved size would not be found.
    LoadToolWindowSize(this, m_layoutKey);
}

void TfrmAdminTool::SaveWindowLayout()
{
    SaveToolWindowSize(this, m_layoutKey);
}

// --- TzkDebounce -------------------------------------------------------------

TzkDebounce::TzkDebounce(QObject *parent, std::function<void()> handler, int milliseconds)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_handler(std::move(handler))
{
    // With a single shot, each start begins the wait again, so it counts from the last keystroke.
    m_timer->setSingleShot(true);
    m_timer->setInterval(milliseconds);
    // The handler runs statements: inside another statement's wait they
    // would be refused as busy, so a pause that ends then runs it after.
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Marks the time between the timer's end and the handler's run, in which Pending must
        // still answer true.
        m_deferred = true;
        TDBWait::WhenNoneWaits(this, [this] {
            // Flush or a new Trigger may have come in between and cleared the flag; this call is
            // then out of date. If two calls are queued, the first clears the flag and the second
            // does nothing.
            if (!m_deferred)
                return;
            // Cleared before the handler runs, so that a Trigger from inside it is not lost.
            m_deferred = false;
            m_handler();
        });
    });
}

void TzkDebounce::Trigger()
{
    // Withdraws a run that is still waiting for its turn; the restarted timer replaces it.
    m_deferred = false;
    m_timer->start();
}

void TzkDebounce::Flush()
{
    if (!Pending())
        return;
    // Both the timer and the flag are cleared first, so the handler does not run a second time for
    // the same change. It runs directly, without waiting for other statements.
    m_timer->stop();
    m_deferred = false;
    m_handler();
}

bool TzkDebounce::Pending() const
{
    return m_timer->isActive() || m_deferred;
}

// --- Opening --------------------------------------------------------------------

void RegisterAdminToolWindows()
{
    // Registers an opener under the window's class name; nothing is created until it is called.
    // Backup and restore start with the database given in the arguments, attach ignores them.
    RegisterWindow(QStringLiteral("TfrmBackup"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmBackup::ShowWindow(owner, a.DataBase);
    });
    RegisterWindow(QStringLiteral("TfrmRestore"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmRestore::ShowWindow(owner, a.DataBase);
    });
    RegisterWindow(QStringLiteral("TfrmAttach"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmAttach::ShowWindow(owner); });
}
