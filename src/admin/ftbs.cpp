/*
 * Drives the editor of one filegroup or one file of a SQL Server database: a grid of files, a
 * script page and, for a filegroup, the objects stored in it. Prepare fixes the mode's column
 * numbers once, and ChangedIsNew and LoadObject both see to it before they touch the grid.
 * LoadDefinition fills the grid from the catalogue and keeps a snapshot of it; ScriptState hands
 * grid and snapshot together to the script builders. Compile runs the resulting script and, when a
 * run stops part way, reloads the server's state and lays the typed values over it. The same class
 * also writes scripts without user messages in script mode, through the registered generator.
 */
#include "admin/ftbs.h"

#include "admin/fdb_rebase.h"

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/fobject_sql.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// These two words are both the text shown and the value kept in the type cell. Drawing, field
// checks, editing rules and file extensions compare the cell with them, so a cell must hold
// exactly one of them or be empty.
const QString kData = QStringLiteral("データ");
const QString kLog = QStringLiteral("ログ");

// Hands back the pointer it was given, with its own type, so that a widget is made, named and
// assigned in one expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The designed columns: header and width; a mode keeps some of them.
struct TTbsColumn
{
    // UTF-8 text; ResetGrid decodes it with fromUtf8.
    const char *Header;
    int Width;
};
// The position in this table is the designed column number. DesignedColumn maps a grid column to
// it and SaveWindowLayout stores widths under it, so moving an entry would change which column a
// stored width belongs to.
const TTbsColumn kColumns[10] = {
    {"データファイル名", 150}, {"ファイルパス", 400}, {"種類", 60},     {"ファイルグループ", 120},
    {"サイズ(M)", 100},        {"増分値", 70},        {"増分単位", 70}, {"最大(M)", 100},
    {"使用済(M)", 100},        {"使用率", 150}};

// A contents row as messages name it: schema.name.
QString ContentsRowName(const TzkListItem &row)
{
    // Gives "dbo.orders" for a row with a schema and plain "orders" without one. popDelClick also
    // uses this text to find rows again, so it serves as a key as well as a label.
    return row.SubItem(0).isEmpty() ? row.Caption : row.SubItem(0) + QLatin1Char('.') + row.Caption;
}

} // namespace

// A kind other than 69 becomes 71, so the rest of the class meets just these two values. SetKind
// applies the same rule; the two must stay in step.
TfrmTBS::TfrmTBS(TfrmObject *owner, int kind)
    : TfrmObjectEditor(owner)
    , m_kind(kind == 69 ? 69 : 71)
{
    SetObjType(m_kind);
    CreateControls();
    setProperty("HelpContext", m_kind == 69 ? 40600 : 11800);
}

TfrmTBS::~TfrmTBS() = default;

// Has to be called before Prepare, which works out the column numbers from the mode a single time.
// A later change of kind would leave the grid laid out for the other mode.
void TfrmTBS::SetKind(int kind)
{
    m_kind = kind == 69 ? 69 : 71;
    SetObjType(m_kind);
}

bool TfrmTBS::eventFilter(QObject *watched, QEvent *event)
{
    // While a cell of the list is being edited, Enter and Delete belong to the edit field; taking
    // them here would open or drop objects in the middle of typing.
    if (watched == lstObject && event->type() == QEvent::KeyPress && !lstObject->IsEditing()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            popOpenClick();
            return true;
        }
        if (key == Qt::Key_Delete) {
            popDelClick();
            return true;
        }
    }
    return TfrmObjectEditor::eventFilter(watched, event);
}

QString TfrmTBS::TypeWord() const
{
    return FileGroupMode() ? QStringLiteral("FILEGROUP") : QStringLiteral("FILE");
}

// Builds the widgets and hooks up their handlers. The grid gets its columns later, in ResetGrid,
// because their number and meaning depend on the mode.
void TfrmTBS::CreateControls()
{
    resize(800, 420);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->addWidget(CreateColorPanel(this));
    header->addWidget(CreateCommandBar(this), 1);
    pnlName = named(new QWidget(this), "pnlName");
    auto *names = new QHBoxLayout(pnlName);
    names->setContentsMargins(6, 0, 6, 0);
    names->addWidget(new QLabel(QStringLiteral("データベース"), pnlName));
    cmbDatabase = named(new TzkComboBox(pnlName), "cmbDatabase");
    cmbDatabase->setEditable(true);
    cmbDatabase->setMaxVisibleItems(20);
    cmbDatabase->setMinimumWidth(150);
    names->addWidget(cmbDatabase);
    names->addWidget(new QLabel(QStringLiteral("名前"), pnlName));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    txtName->setMinimumWidth(150);
    names->addWidget(txtName);
    header->addWidget(pnlName);
    root->addLayout(header);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);
    tabDefine = named(new QWidget, "tabDefine");
    auto *def = new QVBoxLayout(tabDefine);
    def->setContentsMargins(2, 2, 2, 2);
    grdFile = named(new TzkStringGrid(tabDefine), "grdFile");
    def->addWidget(grdFile);
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));
    tabSource = named(new QWidget, "tabSource");
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    src->addWidget(fraMemo);
    pagObject->addTab(tabSource, QStringLiteral("ソース"));
    tabContents = named(new QWidget, "tabContents");
    auto *con = new QVBoxLayout(tabContents);
    con->setContentsMargins(0, 0, 0, 0);
    lstObject = named(new TzkListView(tabContents), "lstObject");
    lstObject->SetViewStyle(vsReport);
    lstObject->SetMultiSelect(true);
    lstObject->SetRowSelect(true);
    lstObject->SetReadOnly(true);
    lstObject->SetImages(zkMainForm ? zkMainForm->imgMain() : nullptr);
    lstObject->AddColumn(QStringLiteral("オブジェクト名"), 200);
    lstObject->AddColumn(QStringLiteral("所有者"), 100);
    lstObject->AddColumn(QStringLiteral("タイプ"), 120);
    con->addWidget(lstObject);
    pagObject->addTab(tabContents, QStringLiteral("格納オブジェクト"));

    mnuContents = new QMenu(this);
    popOpen = mnuContents->addAction(QStringLiteral("開く(&O)"), this, [this] { popOpenClick(); });
    popDel = mnuContents->addAction(QStringLiteral("削除(&D)"), this, [this] { popDelClick(); });
    lstObject->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstObject, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { mnuContents->popup(lstObject->mapToGlobal(p)); });
    lstObject->OnDblClick = [this] { popOpenClick(); };
    lstObject->installEventFilter(this);

    mnuTool = new QMenu(QStringLiteral("ファイル情報(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(actCompile);
    mnuTool->addAction(actDelete);
    actlst->SetOnExecute(actDelete, [this] { actDeleteExecute(); });
    // The update rule greys the command out for what NeverRemoved names; actDeleteExecute checks
    // the same again, so the rule holds however the command is reached.
    actlst->SetOnUpdate(actDelete, [this] { actDelete->setEnabled(DeleteEnabled() && !NeverRemoved()); });

    grdFile->SetGridMode(geAccess);
    grdFile->SetFixedCols(0);
    // Rows as high as the grid's font needs: a fixed 17 cut the headers and
    // the percentages.
    grdFile->SetDefaultRowHeight(std::max(17, grdFile->fontMetrics().height() + 6));
    // Runs on each cell change to decide whether the cell entered may be typed in, since the grid
    // has one editing switch for all its cells.
    grdFile->OnSelectCell = [this](TzkStringGrid *, int ACol, int ARow, bool &) { grdFileSelectCell(ACol, ARow); };
    grdFile->OnSetEditText = [this](TzkStringGrid *, int ACol, int ARow, const QString &Value) {
        grdFileSetEditText(ACol, ARow, Value);
    };
    grdFile->OnGetPickListitems = [this](int ACol, int ARow, QStringList &Items) {
        grdFileGetPickListitems(ACol, ARow, Items);
    };
    grdFile->OnKeyPress = [this](TzkStringGrid *, QChar &Key) { grdFileKeyPress(Key); };
    grdFile->OnEditButtonClick = [this](TzkStringGrid *) { grdFileEditButtonClick(); };
    grdFile->OnDrawCell = [this](TzkStringGrid *grid, int ACol, int ARow, const QRect &Rect, TGridDrawState) {
        // The header row gets no drawing of its own.
        if (ARow < 1)
            return;
        QPainter *p = grid->Canvas()->Painter;
        // A log file belongs to no filegroup, so that cell is painted as a disabled one. The mode
        // is tested first because the filegroup editor has neither a type nor a filegroup column.
        if (!FileGroupMode() && ACol == C_FG && grid->Cells(C_TYPE, ARow) == kLog)
            p->fillRect(Rect, palette().color(QPalette::Button));
        // A row without a path is the blank entry row or a file not yet described, and has no
        // usage to show.
        if (ACol != C_PER || grid->Cells(C_PATH, ARow).isEmpty())
            return;
        // The bar keeps its height, in the middle of a taller row.
        const int top = Rect.top() + std::max(0, (Rect.height() - 17) / 2);
        p->fillRect(QRect(QPoint(Rect.left(), top + 2), QPoint(Rect.right(), top + 14)), QColor(0xC0, 0xC0, 0xC0));
        // The cell holds the usage in thousandths, as LoadDefinition writes it. With 250 in a cell
        // 200 wide the blue bar ends 250 * 200 / 1000 = 50 to the right of the cell's left edge.
        const double v = TextToFloatDef(grid->Cells(ACol, ARow), 0);
        if (v > 0) {
            const int right = Rect.left() + static_cast<int>(std::nearbyint(v * Rect.width() / 1000.0));
            p->fillRect(QRect(QPoint(Rect.left(), top + 4), QPoint(right, top + 12)), Qt::blue);
        }
    };
    PickFolder = [this](const QString &start) {
        // Browses this machine: of use for a local server only; the path is
        // the server's, typed into the cell as a rule.
        return QFileDialog::getExistingDirectory(this, QStringLiteral("ファイル作成先を選択して下さい。"), start,
                                                 QFileDialog::ShowDirsOnly);
    };
    // The check box writes straight into the caller's variable. It is offered for a filegroup
    // only, so for a file the variable keeps the caller's value.
    AskDelete = [this](bool *withFileGroup) {
        TzkCheckList checks;
        if (FileGroupMode())
            checks << TzkCheckItem{QStringLiteral("ファイルグループも削除する"), withFileGroup};
        return ShowCheckMessage(QStringLiteral("オブジェクトを削除しますか？"),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, checks);
    };
    // The databases are listed on drop-down; another database empties the name.
    cmbDatabase->OnDropDown = [this] {
        QStringList names;
        Connection()->GetDatabase(names);
        const QString current = cmbDatabase->currentText();
        // Clearing and refilling the combo would otherwise raise currentTextChanged, whose handler
        // marks the window as modified although the text ends up as it was.
        const QSignalBlocker block(cmbDatabase);
        cmbDatabase->clear();
        cmbDatabase->addItems(names);
        cmbDatabase->setCurrentText(current);
        txtName->clear();
    };
    // textEdited comes from typing alone, so the setText in Prepare and the clear on drop-down do
    // not mark the window as modified.
    connect(txtName, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    connect(cmbDatabase, &QComboBox::currentTextChanged, this, [this] {
        // Prepare sets m_prepared before it fills the combo, so its own filling also counts as a
        // change here; the SetModified(false) that ends LoadDefinition takes that back.
        if (m_prepared)
            SetModified(true);
    });
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { SetModified(true); });
}

// Must run once, after the kind and the open mode are set. The column numbers come first because
// ResetGrid, called further down, already uses them, as do all later reads of the grid.
void TfrmTBS::Prepare()
{
    m_prepared = true;
    const bool fg = FileGroupMode();
    if (fg) {
        C_NAME = 0, C_PATH = 1, C_SIZE = 2, C_NEXT = 3, C_UNINEXT = 4, C_MAX = 5, C_USED = 6, C_PER = 7;
    } else {
        // The file editor has no name column; its path column is the first.
        C_PATH = 0, C_TYPE = 1, C_FG = 2, C_SIZE = 3, C_NEXT = 4, C_UNINEXT = 5, C_MAX = 6, C_USED = 7, C_PER = 8;
    }
    cmbDatabase->addItem(Database());
    cmbDatabase->setCurrentText(Database());
    txtName->setText(ObjectName().trimmed());
    ResetGrid();
    // The open mode picks the first page only for an object that exists. A new one starts on the
    // definition page, the other two being hidden for it by ChangedIsNew.
    if (m_openMode == omSource && !IsNew())
        pagObject->setCurrentWidget(tabSource);
    else if ((m_openMode == omCross || m_openMode == omGrant) && fg && !IsNew())
        pagObject->setCurrentWidget(tabContents);
    else
        pagObject->setCurrentWidget(tabDefine);
}

// Brings the grid back to an empty state for the mode: a header and one blank row, with widths,
// captions and editors set anew. LoadDefinition calls it before each load, so widths changed by
// the user return to the designed ones there.
void TfrmTBS::ResetGrid()
{
    const bool fg = FileGroupMode();
    grdFile->Clear();
    grdFile->SetColCount(fg ? 8 : 9);
    grdFile->SetRowCount(2);
    grdFile->SetFixedRows(1);
    grdFile->SetFixedCols(0);
    QStringList header;
    for (int c = 0; c < (fg ? 8 : 9); ++c) {
        const TTbsColumn &d = kColumns[DesignedColumn(c)];
        grdFile->SetColWidths(c, d.Width);
        header << QString::fromUtf8(d.Header);
    }
    grdFile->SetHeader(header);
    // Plain text is the default for each column; the lines below then replace it for the columns
    // with a button or a list.
    for (int c = 0; c < grdFile->ColCount(); ++c)
        grdFile->SetEditStyles(c, geSimple);
    grdFile->SetEditStyles(C_PATH, geEllipsis);
    if (!fg) {
        grdFile->SetEditStyles(C_TYPE, geDropList);
        grdFile->SetEditStyles(C_FG, gePickList);
    }
    grdFile->SetEditStyles(C_UNINEXT, geDropList);
}

// The filegroup editor leaves out designed columns 2 and 3 (type and filegroup): its column 2, the
// size, is designed column 4. The file editor leaves out column 0 (the name): its size is column
// 3, and 3 + 1 gives 4 as well.
int TfrmTBS::DesignedColumn(int col) const
{
    if (FileGroupMode())
        return col < 2 ? col : col + 2;
    return col + 1;
}

void TfrmTBS::SaveWindowLayout()
{
    TfrmObjectEditor::SaveWindowLayout();
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + LayoutKey(), true))
        return;
    // Widths are stored by designed number, not by grid position. The size column is therefore
    // COL4 in both modes, although it is the third column in one and the fourth in the other.
    for (int c = 0; c < grdFile->ColCount(); ++c)
        reg.WriteInteger(QStringLiteral("COL%1").arg(DesignedColumn(c)), grdFile->ColWidths(c));
}

QString TfrmTBS::WindowCaption() const
{
    const TdmSQLServer *dm = Connection()->dmSQLServer;
    const QString db = m_prepared ? cmbDatabase->currentText() : Database();
    const QString name = m_prepared ? txtName->text() : ObjectName();
    if (m_prepared && IsNew())
        return TypeWord() + QStringLiteral(" - 新規");
    return TypeWord() + QStringLiteral(" - ") + db + QLatin1Char('.') + name + QStringLiteral(" @ ") + dm->Server()
           + QLatin1Char('.') + dm->DataBase();
}

// Brings captions, name fields and pages in line with IsNew. Only a new object is loaded from
// here, which just empties the grid; an existing one gets its rows from LoadObject.
// FinishIncompleteRun relies on this, as its typed cells must survive the call.
void TfrmTBS::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    setWindowTitle(WindowCaption());
    SetTaskCaption(IsNew() ? QStringLiteral("新規") : txtName->text());
    EnableNameFields(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabContents), !IsNew() && FileGroupMode());
    if (IsNew())
        LoadDefinition(false);
}

QWidget *TfrmTBS::DatabaseField() const
{
    return cmbDatabase;
}

QWidget *TfrmTBS::NameField() const
{
    return txtName;
}

void TfrmTBS::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

bool TfrmTBS::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

// The source page can be run without a change, since its text is a complete script of its own.
bool TfrmTBS::CompileEnabled() const
{
    return Modified() || SourceTabActive();
}

TzkMemo *TfrmTBS::SourceEditor() const
{
    return fraMemo->txtSQL;
}

// On the source page the text describes the whole object, so scripts are built as for a creation
// even when the object exists. On the definition page an existing object gets the alter script
// instead, unless a script is being generated.
bool TfrmTBS::IsCreateMode() const
{
    return IsNew() || ScriptMode() || SourceTabActive();
}

// --- Loading ---------------------------------------------------------------

bool TfrmTBS::LoadObject()
{
    // LoadObject may be reached with or without ChangedIsNew having run, so it makes sure of the
    // column numbers itself.
    if (!m_prepared)
        Prepare();
    LoadDefinition(false);
    // The objects stored in the filegroup are read only when their page is in front, as the list
    // can be long; a script run does not need them.
    if (pagObject->currentWidget() == tabContents && !ScriptMode())
        LoadContents();
    return true;
}

// Reads the files into the grid, takes the snapshot, refreshes the source page if it is in front
// and clears the modified flag, in that order. `Drop` only chooses which script the source page
// shows. A new object skips the query and keeps the blank grid. A file that is not found ends in
// EAbort, with a message unless in script mode.
void TfrmTBS::LoadDefinition(bool Drop)
{
    TSQLWaitCursor wait;
    const bool fg = FileGroupMode();
    ResetGrid();
    // Cleared first, so that a new file or a failed load never keeps the answer of the previous
    // one; NeverRemoved depends on it.
    m_primaryDataFile = false;
    if (!IsNew()) {
        TfrmObject *owner = Connection();
        const int ver = owner->DBVer;
        // The order matters: the name is the first parameter, and the database follows only for
        // version 9 and later.
        QStringList params{txtName->text()};
        if (ver >= 9)
            params << Database();
        TFDQuery *q = OpenCatalogSQL(TbsFileQuery(ver, fg), params);
        int row = 1;
        // The file editor holds its one file.
        for (q->First(); !q->Eof() && (fg || row == 1); q->Next(), ++row) {
            auto field = [q](int i) { return q->Fields(i)->AsString(); };
            if (grdFile->RowCount() <= row)
                grdFile->SetRowCount(row + 1);
            if (fg)
                grdFile->SetCells(C_NAME, row, field(0).trimmed());
            grdFile->SetCells(C_PATH, row, field(1).trimmed());
            if (!fg) {
                const QString log = field(9).trimmed();
                grdFile->SetCells(C_TYPE, row, log == QLatin1String("1") ? kLog : kData);
                grdFile->SetCells(C_FG, row, field(2));
                // The query need not return file_id; without that field the file simply does not
                // count as the primary one.
                const TField *id = q->FindField(QStringLiteral("file_id"));
                m_primaryDataFile = id && id->AsString().trimmed() == QLatin1String("1");
            }
            grdFile->SetCells(C_SIZE, row, FormatMB(PagesToMB(field(3)), 0));
            // Growth in percent is a plain number and is shown unchanged, while growth by size is
            // a count of pages and has to be converted. The unit cell records which of the two the
            // number is, so both cells must always be written together.
            if (TbsIsPercent(field(8))) {
                grdFile->SetCells(C_NEXT, row, field(4));
                grdFile->SetCells(C_UNINEXT, row, QStringLiteral("%"));
            } else {
                grdFile->SetCells(C_NEXT, row, FormatMB(PagesToMB(field(4)), 0));
                grdFile->SetCells(C_UNINEXT, row, QStringLiteral("MB"));
            }
            // A maximum of -1 means growth without limit and is shown as a word; converting it
            // like a page count would give a meaningless size.
            grdFile->SetCells(C_MAX, row,
                              field(5).trimmed() == QLatin1String("-1") ? QStringLiteral("UNLIMITED")
                                                                        : FormatMB(PagesToMB(field(5)), 0));
            grdFile->SetCells(C_USED, row, FormatMB(PagesToMB(field(6)), 2));
            // Kept in thousandths of the file's size; OnDrawCell turns it into the length of the
            // bar.
            grdFile->SetCells(C_PER, row, QString::number(UsagePerMille(field(6), field(3))));
        }
        q->Close();
        if (fg) {
            // Leaves one blank entry row after the files. With three files `row` ends at 4 and the
            // grid gets 5 rows: header, three files, entry row. With no files it stays at the
            // minimum of 2. ScriptState counts the loaded files by this layout.
            grdFile->SetRowCount(row + 1 > 2 ? row + 1 : 2);
            grdFile->SetRows(grdFile->RowCount() - 1, QStringList(grdFile->ColCount()));
        } else if (row == 1) {
            // No such file: nothing to edit.
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            // EAbort ends the load without a further message; in script mode nothing has been
            // shown, as nobody is there to answer.
            throw EAbort();
        }
    }
    grdFileSelectCell(grdFile->Col(), grdFile->Row());
    // The snapshot is what later edits are measured against. It has to be taken once the rows are
    // complete and before a script is built, because ScriptState reads it.
    grdFile->Save();
    if (SourceTabActive() && !ScriptMode()) {
        TzkMemo *memo = fraMemo->txtSQL;
        memo->Lines()->Assign(Drop ? BuildDropScript() : BuildCreateScript());
        // Without this, undo would take the user back past the loaded text to the one that was
        // there before.
        memo->EditorUndoObj()->Clear();
        memo->SetRow(0);
        memo->SetCol(0);
    }
    // Stays last: filling the memo above raises its change event, which marks the window as
    // modified.
    SetModified(false);
}

// --- Scripts -----------------------------------------------------------------

TTbsRow TfrmTBS::GridRow(int row, bool saved) const
{
    // Column number 99 marks a column the current mode does not have; it yields an empty text
    // instead of a read outside the grid.
    auto cell = [&](int col) {
        if (col == 99)
            return QString();
        return saved ? grdFile->SaveCells(col, row) : grdFile->Cells(col, row);
    };
    TTbsRow r;
    r.Name = FileGroupMode() ? cell(C_NAME) : QString();
    r.Path = cell(C_PATH);
    r.Type = cell(C_TYPE);
    r.FileGroup = cell(C_FG);
    r.Size = cell(C_SIZE);
    r.Next = cell(C_NEXT);
    r.UniNext = cell(C_UNINEXT);
    r.Max = cell(C_MAX);
    return r;
}

// Collects all that the script builders need, so that they depend on neither the window nor the
// grid. Rows are those on the screen, Saved those of the last snapshot, both without the header.
TTbsScriptState TfrmTBS::ScriptState() const
{
    TTbsScriptState s;
    s.FileGroupMode = FileGroupMode();
    s.Database = cmbDatabase->currentText().trimmed();
    s.Name = txtName->text();
    s.CreateMode = IsCreateMode();
    s.CatalogueNames = !IsNew();
    s.DBVer = Connection()->DBVer;
    for (int r = 1; r < grdFile->RowCount(); ++r)
        s.Rows << GridRow(r, false);
    const int savedRows = grdFile->SaveRowCount();
    for (int r = 1; r < savedRows; ++r)
        s.Saved << GridRow(r, true);
    // The snapshot's rows less the header and the entry row: 5 saved rows mean 3 loaded files. The
    // lower bound covers a grid that has not been saved yet. The file editor counts its one file.
    s.Loaded = FileGroupMode() ? std::max(0, savedRows - 2) : 1;
    return s;
}

QStringList TfrmTBS::BuildCreateScript() const
{
    TSQLWaitCursor wait;
    return TbsCreateScript(ScriptState());
}

QStringList TfrmTBS::BuildAlterScript() const
{
    TSQLWaitCursor wait;
    return TbsAlterScript(ScriptState());
}

QStringList TfrmTBS::BuildDropScript() const
{
    TSQLWaitCursor wait;
    TfrmObject *owner = Connection();
    const TTbsScriptState s = ScriptState();
    // Outside script mode the script goes through master. In script mode the option decides: 0
    // does so for each database, 1 only when the database differs from the connection's current
    // one (compared without case), and other values never. Azure is left out in script mode
    // whatever the option says.
    bool useMaster = true;
    if (ScriptMode()) {
        const int database = Options().Database;
        useMaster =
            !owner->IsAzure
            && (database == 0
                || (database == 1 && s.Database.compare(owner->dmSQLServer->DataBase(), Qt::CaseInsensitive) != 0));
    }
    QStringList files;
    // A filegroup's files are asked from the server and not read from the grid, so the drop script
    // names the files that are there now, whatever has been typed since.
    if (FileGroupMode()) {
        TFDQuery *q = owner->OpenSQL(TbsDropFilesQuery(owner->Use(s.Database), s.Name));
        for (q->First(); !q->Eof(); q->Next())
            files << q->Fields(0)->AsString();
        q->Close();
    }
    return TbsDropScript(s, useMaster, files);
}

QStringList TfrmTBS::BuildScript(bool drop) const
{
    return drop ? BuildDropScript() : BuildCreateScript();
}

// Checks from the outside in (database, name, then row by row) and stops at the first problem by
// throwing EAbort with the focus on the cell in question, so no script is built from incomplete
// input.
void TfrmTBS::CheckFields()
{
    if (cmbDatabase->currentText().trimmed().isEmpty())
        FieldError(QStringLiteral("データベース名を入力して下さい。"), cmbDatabase);
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    auto cellError = [this](const QString &text, int col, int row) {
        Ask(text, MB_OK | MB_ICONWARNING);
        grdFile->setFocus();
        grdFile->SetCol(col);
        grdFile->SetRow(row);
        throw EAbort();
    };
    const bool fg = FileGroupMode();
    int rows = 0;
    for (int r = 1; r < grdFile->RowCount(); ++r) {
        if (fg) {
            // Wholly blank rows, such as the entry row at the end, are passed over; a row with a
            // single cell filled has to be complete. The file editor has one row and it is always
            // checked.
            bool empty = true;
            for (int c = 0; c < grdFile->ColCount() && empty; ++c)
                empty = grdFile->Cells(c, r).trimmed().isEmpty();
            if (empty)
                continue;
        }
        ++rows;
        if (fg && grdFile->IsNull(C_NAME, r))
            cellError(QStringLiteral("データファイル名を指定して下さい。"), C_NAME, r);
        if (grdFile->IsNull(C_PATH, r))
            cellError(QStringLiteral("ファイルパスを指定して下さい。"), C_PATH, r);
        if (!fg && grdFile->IsNull(C_TYPE, r))
            cellError(QStringLiteral("種別を指定して下さい。"), C_TYPE, r);
        // Only a data file needs a filegroup; a log file has none.
        if (!fg && grdFile->Cells(C_TYPE, r).trimmed() == kData && grdFile->IsNull(C_FG, r))
            cellError(QStringLiteral("ファイルグループを指定して下さい。"), C_FG, r);
    }
    // A filegroup without files is allowed but rarely meant, so it takes a confirmation. Any
    // answer but yes stops the compile.
    if (fg && rows == 0
        && Ask(QStringLiteral("データファイルの入力がありません。\nファイルグループを新規作成しますか？"),
               MB_YESNO | MB_ICONQUESTION)
               != IDYES)
        throw EAbort();
}

// The page in front decides what runs: the source text exactly as typed, nothing for the list of
// stored objects, or a script built from the grid.
QStringList TfrmTBS::BuildCompileScript()
{
    QWidget *page = pagObject->currentWidget();
    if (page == tabSource)
        return TextToList(fraMemo->txtSQL->Lines()->GetTextStr());
    if (page == tabContents)
        return {};
    return IsCreateMode() ? BuildCreateScript() : BuildAlterScript();
}

TfrmObjectEditor::TCompileNames TfrmTBS::CompileNames() const
{
    return {cmbDatabase->currentText(), cmbDatabase->currentText(), QString(), txtName->text(), m_kind};
}

// Reads m_withFileGroup, so actDeleteExecute has to store the user's choice before it calls this.
QStringList TfrmTBS::DeleteScript() const
{
    return TbsDeleteScript(ScriptState(), m_withFileGroup);
}

void TfrmTBS::RunDrop(const QStringList &sql)
{
    // ALTER DATABASE refuses a transaction.
    const TCommitFirst first(SessionConnection(Connection()));
    Connection()->ExecuteSQL(sql, false);
}

// Compared without case and surrounding blanks, so "primary" is recognised too. A new object is
// not meant, even if that name has been typed for it.
bool TfrmTBS::PrimaryFileGroup() const
{
    return FileGroupMode() && !IsNew()
           && txtName->text().trimmed().compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0;
}

// Covers what cannot be removed from a database: the PRIMARY filegroup and the primary data file,
// the latter known from the file id found by LoadDefinition.
bool TfrmTBS::NeverRemoved() const
{
    return PrimaryFileGroup() || (!FileGroupMode() && !IsNew() && m_primaryDataFile);
}

// An error from the server leaves through the exception, so the closing message and the closing of
// the window are reached only after the whole script has run.
void TfrmTBS::actDeleteExecute()
{
    if (IsNew() || NeverRemoved())
        return;
    bool withFileGroup = false;
    if (AskDelete(&withFileGroup) != IDYES)
        return;
    // Stored only after the user has agreed, so a refused question leaves the earlier value in
    // place.
    m_withFileGroup = withFileGroup;
    {
        TSQLWaitCursor wait;
        RunDrop(DeleteScript());
    }
    Ask(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
    // Edits to an object that no longer exists are worthless; with the flag cleared the window
    // closes with nothing left to save.
    SetModified(false);
    close();
}

// --- A run that did not end well ---------------------------------------------

void TfrmTBS::Compile()
{
    std::exception_ptr error;
    bool addRefused = false;
    {
        // ADD FILEGROUP or ADD FILE of a name the database holds is refused
        // (5035, 1828); the window would then take that other object for
        // the one it made, and the rest of the run would change it. A taken
        // name stops the compile before its first batch, and a refused ADD
        // (another connection took the name meanwhile) ends the run; so a
        // name held after the run is this run's unless its ADD was refused.
        const auto adds = [this](const QStringList &batch) {
            // Only batches built from the grid are watched for an ADD; text typed on the source
            // page may hold anything and is left to the user.
            return !SourceTabActive() && StorageCreatedBy(batch) != TStorageCreation::None;
        };
        TCompileRunWatch watch(
            [this] {
                // Stops only a new object made from the grid. For an existing one, a name the
                // server holds is the normal case.
                if (!IsNew() || SourceTabActive() || !ServerHoldsObject())
                    return;
                const QString text =
                    FileGroupMode() ? QStringLiteral("ファイルグループ「%1」はデータベース「%2」に既に存在するため、"
                                                     "作成されていません。入力した値はそのままです。")
                                    : QStringLiteral("ファイル「%1」はデータベース「%2」に既に存在するため、"
                                                     "追加されていません。入力した値はそのままです。");
                Ask(text.arg(txtName->text().trimmed(), cmbDatabase->currentText()), MB_OK | MB_ICONWARNING);
                throw EAbort();
            },
            adds);
        try {
            TfrmObjectEditor::Compile();
            return;
        } catch (...) {
            // When the watch reports no incomplete run, the error goes on just as it came and the
            // window keeps its state.
            if (!watch.Incomplete())
                throw;
            // The exception is kept and the block left, which destroys the watch, so the reload
            // and its messages run outside both. It is thrown again at the very end, so callers
            // still see the compile as failed.
            error = std::current_exception();
            addRefused = watch.Refused(FileGroupMode() ? TStorageCreation::FileGroup : TStorageCreation::File);
        }
    }
    // The source page runs its text as typed: that text is what stays.
    // The road's own end (its silent abort) follows what is said here.
    if (!SourceTabActive())
        FinishIncompleteRun(addRefused);
    std::rethrow_exception(error);
}

// Leaves out the header, so index 0 here is grid row 1; code that writes the rows back has to add
// 1.
QList<QStringList> TfrmTBS::GridCells(bool saved) const
{
    QList<QStringList> rows;
    const int count = saved ? grdFile->SaveRowCount() : grdFile->RowCount();
    for (int r = 1; r < count; ++r)
        rows << (saved ? grdFile->SaveRows(r) : grdFile->Rows(r));
    return rows;
}

// Both functions return NULL for an unknown name and look only in the current database. That is
// why the use text goes in front and a null result means the name is free.
bool TfrmTBS::ServerHoldsObject() const
{
    TfrmObject *owner = Connection();
    const QString sql =
        FileGroupMode() ? QStringLiteral("select filegroup_id(:NAME)") : QStringLiteral("select file_id(:NAME)");
    TFDQuery *q = owner->OpenSQL(owner->Use(cmbDatabase->currentText()) + sql, {txtName->text().trimmed()});
    const bool held = !q->Eof() && !q->Fields(0)->IsNull();
    q->Close();
    return held;
}

// Settles the window after a run that stopped part way. Either nothing was created and the input
// stays as it is, or the object exists and the grid is rebuilt: the server's present values become
// the snapshot and the typed values not yet applied go on top. What is still open is then listed,
// and the next compile does just that.
void TfrmTBS::FinishIncompleteRun(bool addRefused)
{
    const bool fg = FileGroupMode();
    const bool wasNew = IsNew();
    if (wasNew) {
        // The name was free when the run began (a taken one stopped it):
        // an object of that name now is this run's, unless its ADD was
        // refused.
        if (addRefused || !ServerHoldsObject()) {
            // The window stays in its new state and the grid is not reloaded, so the user can
            // correct the values and compile again.
            Ask(fg ? QStringLiteral("ファイルグループは作成されていません。入力した値はそのままです。")
                   : QStringLiteral("ファイルは追加されていません。入力した値はそのままです。"),
                MB_OK | MB_ICONWARNING);
            return;
        }
        // The filegroup (or file) is there: from now on the window alters it.
        SetIsNew(false);
        // With IsNew now false this adjusts captions, fields and pages but loads nothing, so the
        // typed cells can still be read below.
        ChangedIsNew();
    }
    // Both copies must be taken before LoadDefinition, which empties the grid and replaces the
    // snapshot.
    const QList<QStringList> typed = GridCells(false);
    const QList<QStringList> before = GridCells(true);
    // The filegroup editor's snapshot ends with its entry row; a new
    // object's holds nothing loaded.
    const int loadedBefore = wasNew ? 0 : fg ? std::max(0, grdFile->SaveRowCount() - 2) : 1;
    const int current = grdFile->Row();
    LoadDefinition(false);
    const QList<QStringList> now = GridCells(false);
    // The cells an alteration may change. The name, path and usage cells are not among them.
    const QList<int> editable{C_SIZE, C_NEXT, C_UNINEXT, C_MAX};
    TGridRebase rebase;
    if (fg) {
        rebase = RebaseTbsRows(typed, before, loadedBefore, now, C_NAME, editable);
    } else if (!now.isEmpty()) {
        // The one file: what was typed over what it was loaded as.
        QStringList row = now.first();
        // A file made by this run had nothing loaded before, so the values the server now holds
        // stand. For an existing file each editable cell is worked out from three values: typed,
        // formerly loaded and present.
        if (loadedBefore > 0 && !typed.isEmpty())
            for (int c : editable)
                row[c] = RebaseValue(typed.first().value(c), before.first().value(c), row.value(c));
        rebase.Shown = {row};
        rebase.Saved = {now.first()};
    }
    if (!rebase.Saved.isEmpty()) {
        // The order matters: the server's rows go in and are saved, and only then do the typed
        // ones replace them on the screen. Saving after the second step would make the typed
        // values look loaded, and BuildAlterScript would find no difference left to apply.
        grdFile->SetRowCount(int(rebase.Saved.size()) + 1);
        for (int r = 0; r < rebase.Saved.size(); ++r)
            grdFile->SetRows(r + 1, rebase.Saved[r]);
        grdFile->Save();
        grdFile->SetRowCount(int(rebase.Shown.size()) + 1);
        for (int r = 0; r < rebase.Shown.size(); ++r)
            grdFile->SetRows(r + 1, rebase.Shown[r]);
    }
    // The reload may leave fewer rows than before; the row is kept within the rows below the
    // header.
    grdFile->SetRow(std::clamp(current, 1, grdFile->RowCount() - 1));
    grdFileSelectCell(grdFile->Col(), grdFile->Row());

    const QStringList statements = ScriptStatements(BuildAlterScript());
    // The window counts as modified only while statements remain. Having the alter script itself
    // decide keeps this flag and the message in agreement with what the next compile would run.
    SetModified(!statements.isEmpty());
    if (!statements.isEmpty())
        Ask(UnappliedText(statements), MB_OK | MB_ICONWARNING);
}

// --- Grid handlers --------------------------------------------------------

void TfrmTBS::SetGridEditing(bool editable)
{
    TGridOptions options = grdFile->Options();
    options.setFlag(goEditing, editable);
    grdFile->SetOptions(options);
    // Turning the option off does not by itself settle an editor that is already open, so that one
    // is closed as well.
    if (!editable)
        grdFile->SetEditorMode(false);
}

// In the filegroup editor with three loaded files the snapshot has 5 rows, so rows 1 to 3 keep
// their name and path and typing is free from row 4, the entry row, onwards. Size, growth and
// maximum can be changed in each row; usage cells match no case and stay closed.
void TfrmTBS::grdFileSelectCell(int ACol, int ARow)
{
    // Files on the server keep their name, place and kind.
    const bool added = ARow >= grdFile->SaveRowCount() - 1 || grdFile->SaveRowCount() == 0;
    bool editable = false;
    if (ACol == C_NAME || ACol == C_PATH)
        editable = added;
    else if (ACol == C_TYPE)
        editable = added && grdFile->SaveCells(C_TYPE, ARow).isEmpty();
    else if (ACol == C_FG)
        editable = grdFile->Cells(C_TYPE, ARow) == kData;
    else if (ACol == C_SIZE || ACol == C_NEXT || ACol == C_UNINEXT || ACol == C_MAX)
        editable = true;
    SetGridEditing(editable);
}

void TfrmTBS::grdFileSetEditText(int ACol, int ARow, const QString &Value)
{
    Q_UNUSED(ACol)
    if (FileGroupMode() && !Value.isEmpty() && ARow == grdFile->RowCount() - 1) {
        // Typing in the last row makes it a real one, so a new blank row is added below. This
        // keeps the rule that the filegroup grid ends with an entry row. Emptying a cell adds
        // nothing.
        grdFile->SetRowCount(grdFile->RowCount() + 1);
        grdFile->SetRows(grdFile->RowCount() - 1, QStringList(grdFile->ColCount()));
    }
    // Changing the type to log empties the filegroup, since a log file has none. The inner test
    // avoids writing a cell that is already empty.
    if (!FileGroupMode() && grdFile->Cells(C_TYPE, ARow) == kLog && !grdFile->Cells(C_FG, ARow).isEmpty())
        grdFile->SetCells(C_FG, ARow, QString());
    // A new type also changes how the filegroup cell is painted, so more than the edited cell has
    // to be redrawn.
    grdFile->viewport()->update();
    SetModified(Modified() || grdFile->IsChanged());
}

void TfrmTBS::grdFileGetPickListitems(int ACol, int ARow, QStringList &Items)
{
    Q_UNUSED(ARow)
    Items.clear();
    if (ACol == C_TYPE) {
        Items = {kData, kLog};
    } else if (ACol == C_FG) {
        // The filegroups are fetched when the list is first opened and then kept for the life of
        // the window; only an empty result is asked for again.
        if (FFileGroup.isEmpty())
            Connection()->GetFileGroup(FFileGroup);
        Items = FFileGroup;
    } else if (ACol == C_UNINEXT) {
        Items = {QStringLiteral("%"), QStringLiteral("MB")};
    } else {
        return;
    }
    grdFile->SetEditStyles(ACol, gePickList);
}

void TfrmTBS::grdFileKeyPress(QChar &Key)
{
    // Sizes and growth are whole numbers; the maximum takes decimals.
    const int col = grdFile->Col();
    // A null character swallows the key.
    if (Key == QLatin1Char('.') && (col == C_SIZE || col == C_NEXT))
        Key = QChar();
}

// Asks the server instance for its own setup folder through the registry. The answer is a path on
// the server's machine, empty when no row or no value comes back; a refused call throws, which the
// caller accepts.
QString TfrmTBS::QueryPath() const
{
    TFDQuery *q = Connection()->OpenSQL(
        QStringLiteral("declare @SmoRoot nvarchar(512)\r\nexec master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                       "N'SOFTWARE\\Microsoft\\MSSQLServer\\Setup', N'SQLPath', @SmoRoot OUTPUT\r\nselect @SmoRoot"));
    const QString root = q->Eof() ? QString() : q->Fields(0)->AsString().trimmed();
    q->Close();
    return root;
}

void TfrmTBS::grdFileEditButtonClick()
{
    const int row = grdFile->Row();
    QString start;
    try {
        start = QueryPath();
    } catch (const std::exception &) {
        // The default folder is only a help; without it the dialog opens anywhere.
    }
    const QString folder = PickFolder(start);
    // A cancelled dialog leaves the cell as it was.
    if (folder.isEmpty())
        return;
    // The server's separator: "/" only for a folder written with it alone.
    const QChar sep =
        folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\')) ? QLatin1Char('/') : QLatin1Char('\\');
    // Avoids a doubled separator when a drive root is chosen: "D:\" stays as it is, while
    // "D:\data" becomes "D:\data\".
    const QString base = folder.endsWith(sep) ? folder : folder + sep;
    QString value = folder;
    // The file name is made from the logical name: folder "D:\data" and name "FG1_1" give
    // "D:\data\FG1_1.ndf". A row without a name gets the folder alone, to be completed by hand.
    if (FileGroupMode()) {
        if (!grdFile->Cells(C_NAME, row).isEmpty())
            value = base + grdFile->Cells(C_NAME, row) + QStringLiteral(".ndf");
    } else if (!txtName->text().isEmpty()) {
        // In the file editor the name comes from the name field and the extension from the type
        // cell, so a type not yet chosen gives a path without extension.
        const QString kind = grdFile->Cells(C_TYPE, row);
        value = base + txtName->text()
                + (kind == kData  ? QStringLiteral(".mdf")
                   : kind == kLog ? QStringLiteral(".ldf")
                                  : QString());
    }
    grdFile->SetEditText(C_PATH, row, value);
}

// --- The contents page ------------------------------------------------------

void TfrmTBS::LoadContents()
{
    if (pagObject->currentWidget() != tabContents)
        return;
    TSQLWaitCursor wait;
    lstObject->ClearItems();
    const bool progress = zkOption.Progress;
    // Undoes the steps below on every way out, including a query that fails and a stop by ESC:
    // closes the query, resets the status message and ends the list's update lock, the last only
    // if it was taken.
    struct Cleanup
    {
        TzkListView *list;
        TFDQuery *q = nullptr;
        bool updating;
        ~Cleanup()
        {
            if (q)
                q->Close();
            if (zkMainForm)
                zkMainForm->SetDefMessage();
            if (updating)
                list->EndUpdate();
        }
    } cleanup{lstObject, nullptr, !progress};
    // Without the option Progress the list is locked and shows the rows in one go at the end. The
    // condition has to match the flag given to the cleanup, or the lock would be left open or
    // released without being held.
    if (!progress)
        lstObject->BeginUpdate();
    if (zkMainForm)
        zkMainForm->SetLoopMessage(0, 0);
    TfrmObject *owner = Connection();
    TFDQuery *q = owner->OpenSQL(
        TbsContentsQuery(owner->Use(cmbDatabase->currentText()), owner->DBVer, zkOption.ShowSysObj), {txtName->text()});
    cleanup.q = q;
    TField *type = q->FieldByName(QStringLiteral("OBJECT_TYPE"));
    TField *desc = q->FieldByName(QStringLiteral("OBJECT_TYPE_DESC"));
    TField *name = q->FieldByName(QStringLiteral("OBJECT_NAME"));
    TField *schema = q->FieldByName(QStringLiteral("SCHEMA_NAME"));
    TField *parent = q->FieldByName(QStringLiteral("PARENT_OBJECT_NAME"));
    // ESC is looked for at the first row and then every few milliseconds
    // (with the option Progress the rows reach the view then); the clock
    // itself is read only every so many rows: a read per row would cost
    // more than the row.
    QElapsedTimer sinceLook;
    sinceLook.start();
    bool first = true;
    unsigned rows = 0;
    // The rows come in runs of one kind and one schema: the kind's word and
    // image are worked out once per run, and a row like the one before it
    // shares its sub-items instead of building a list of its own.
    QString lastType;
    QString lastWord;
    int lastImage = -1;
    QStringList subItems;
    // Null and empty texts count as different, so that a shared list holds
    // exactly what the row's own would.
    const auto same = [](const QString &a, const QString &b) { return a.isNull() == b.isNull() && a == b; };
    for (q->First(); !q->Eof(); q->Next()) {
        // The first row passes at once. After that the counter lets every 64th row through to the
        // clock, and only when 30 ms have gone by is the key looked at. The order of the tests
        // keeps the costly ones rare.
        if (first || ((++rows & 63) == 0 && sinceLook.elapsed() >= 30)) {
            first = false;
            sinceLook.restart();
            // The rows read so far stay in the list and are still sorted.
            if (IsEscapePressed())
                break;
        }
        const QString rawType = type->AsString();
        // lastType starts as null, so the first row always works out its word and image.
        if (lastType.isNull() || rawType != lastType) {
            const QString xtype = rawType.trimmed();
            lastType = rawType;
            lastWord = XTypeToName(xtype);
            lastImage = ObjTypeFromXType(xtype);
        }
        // Declared outside the expression because `word` is a reference: it points either at this
        // text or at lastWord, without a copy, and both have to outlive the row.
        QString ownWord; // a kind without a word of its own shows the catalogue's
        const QString &word = lastWord.isEmpty() ? (ownWord = desc->AsString()) : lastWord;
        const QString owner = schema->AsString();
        const QString over = parent->AsString();
        // The sub-items are owner, kind and parent object, in this order; opening and deleting
        // read the first and third by position. Qt shares the list's data until one copy is
        // changed, so equal rows in a run cost no new list.
        if (subItems.size() != 3 || !same(subItems.at(0), owner) || !same(subItems.at(1), word)
            || !same(subItems.at(2), over))
            subItems = QStringList{owner, word, over};
        // The image index is also the object's type: popOpenClick and popDelClick pass it on as
        // such, so it must not become a mere picture number.
        lstObject->AddItem(TzkListItem{name->AsString(), lastImage, subItems, {}});
    }
    // Runs before the cleanup releases the list, so without Progress the rows appear already
    // sorted.
    lstObject->AlphaSort();
}

// Opens the selected rows one by one and takes the selection off each row once it is open. After
// ESC or an error the rows still selected are those not yet opened, so calling it again goes on
// from there.
void TfrmTBS::popOpenClick()
{
    const QList<int> selected = lstObject->SelectedItems();
    if (selected.isEmpty())
        return;
    // Resets the status message even when opening an object throws.
    struct Restore
    {
        ~Restore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore;
    int n = 0;
    for (int index : selected) {
        if (IsEscapePressed())
            break;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(++n, int(selected.size()));
        // A copy and not a reference, so its texts stay valid whatever the opening does to the
        // list.
        const TzkListItem item = lstObject->Item(index);
        Connection()->OpenObject(item.ImageIndex, cmbDatabase->currentText(), item.SubItem(0), item.Caption,
                                 zkOption.OpenMode, false, 0, item.SubItem(2));
        if (zkMainForm)
            zkMainForm->RecentObjectCheck(item.ImageIndex, cmbDatabase->currentText(), item.SubItem(0), item.Caption,
                                          item.SubItem(2));
        lstObject->SetSelected(index, false);
    }
}

// Splits the selection in two: rows with a drop statement are deleted, the others are only
// reported. The latter are deselected for the deletion and selected again afterwards, so the user
// sees which ones were left.
void TfrmTBS::popDelClick()
{
    if (lstObject->SelCount() == 0)
        return;
    bool ignore = false;
    if (!AskDeleteRows(SelectedRowNames(lstObject, ContentsRowName), true, ignore))
        return;
    TfrmObject *owner = Connection();
    const QString database = cmbDatabase->currentText();
    TRowDeleteOptions options;
    options.IgnoreErrors = ignore;
    // One row alone shows its error; of several, the failures are named at the end.
    options.RaiseWhenLastRow = lstObject->SelCount() == 1;
    // Named by this list's schema column; rows left untried after ESC are
    // no failures.
    options.RowName = ContentsRowName;
    // Views and internal tables have no statement here: they stay listed
    // and are named at the end instead of vanishing as if dropped.
    QStringList undeletable;
    for (int index : lstObject->SelectedItems()) {
        const TzkListItem &row = lstObject->Item(index);
        // Only whether a statement exists is tested here; its text is thrown away. The statement
        // that runs is built below with the server's real version.
        if (TbsContentsDropSQL(row.ImageIndex, database, row.SubItem(0), row.Caption, row.SubItem(2), 9).isEmpty()) {
            undeletable << ContentsRowName(row);
            lstObject->SetSelected(index, false);
        }
    }
    if (lstObject->SelCount() > 0) {
        TRowDeleteResult result =
            DeleteSelectedRows(lstObject, owner->dmSQLServer->Connection, options, [&](int, const TzkListItem &row) {
                owner->ExecuteSQL(TbsContentsDropSQL(row.ImageIndex, database, row.SubItem(0), row.Caption,
                                                     row.SubItem(2), owner->DBVer));
            });
        ShowDeleteCompletion(result);
    }
    if (!undeletable.isEmpty()) {
        // Found again by name, because positions taken before the deletion need not fit the list
        // any more.
        for (int i = 0; i < lstObject->ItemCount(); ++i)
            if (undeletable.contains(ContentsRowName(lstObject->Item(i))))
                lstObject->SetSelected(i, true);
        Ask(QStringLiteral("次のオブジェクトはここでは削除できません。\n") + undeletable.join(QLatin1Char('\n')),
            MB_OK | MB_ICONWARNING);
    }
}

// --- Opening --------------------------------------------------------------

namespace {

// Handles the two kinds this editor knows and leaves the sink untouched for others. The kind is
// set through the callback, since the column layout and the queries depend on it.
void TbsWriteScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options, TScriptSink &sink)
{
    if (request.ObjectType != 69 && request.ObjectType != 71)
        return;
    TfrmObjectEditor::WriteScript<TfrmTBS>(owner, request, options, sink,
                                           [&](TfrmTBS &f) { f.SetKind(request.ObjectType); });
}

} // namespace

// Makes the editor known under its class name, both for opening windows and for script output. It
// has to run before either is asked for by that name.
void RegisterTbsWindow()
{
    RegisterWindow(QStringLiteral("TfrmTBS"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmObjectEditor::Open<TfrmTBS>(
            owner, a.DataBase, QString(), a.ObjectName, [&a](TfrmTBS &f) { f.SetOpenMode(a.OpenMode); }, a.ObjectType);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmTBS"), &TbsWriteScript);
}
