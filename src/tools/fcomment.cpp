/*
 * Lists the comment lines found in the sources of the database objects that were selected in a
 * connection window. Opening copies the selection into a program list, and a reload then scripts
 * each object in turn, splits the text into lines and turns each line that holds part of a comment
 * into a grid row. A quote and comment state travels from line to line, and each row keeps the
 * state its line began with, so that painting can colour that line alone. Grid row r belongs to
 * entry r - 1 of the row data, which painting and the jump to the source rely on.
 */
#include "tools/fcomment.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_loop.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zkwaitcursor.h"
#include "editorcontrol/edcontrol_settings.h"
#include "editorcontrol/edprops.h"
#include "editors/fobjecteditor.h"
#include "editors/fsourceeditor.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_editor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("コメントチェック");
// Loading and saving the window size must use the same key, or a saved size is not found again.
const QString kLayoutKey = QStringLiteral("COMMENT");
// These two stand in for the comment text when an object gives no comment row. An object whose
// text came back empty gets the second, so that it is not mistaken for one that was checked and
// has no comments.
const QString kNoComment = QStringLiteral("（コメントはありません）");
const QString kUnread = QStringLiteral("（ソースを読み取れませんでした）");
constexpr int kCommentColumn = 3;
constexpr int kRowHeight = 16;

// Gives an empty icon when there is no main form or no image list, so the window can still be
// built then.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// The action supplies text, icon and click handling through setDefaultAction, so the button needs
// no connection of its own. The bar is its parent and deletes it.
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

// Tab-stop columns of a code unit: the characters a double-byte code page
// writes in two bytes count two; half-width katakana and ASCII one; the
// second half of a surrogate pair nothing (the pair is one character).
int columnsOf(QStringView line, qsizetype i)
{
    // "A" counts 1, U+FF71 counts 1 and "あ" counts 2. A surrogate pair counts 2 + 0 = 2, while a
    // low surrogate without its high half counts 2 like other wide characters.
    const char16_t c = line[i].unicode();
    if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F))
        return 1;
    if (QChar::isLowSurrogate(c) && i > 0 && line[i - 1].isHighSurrogate())
        return 0;
    return 2;
}

} // namespace

// --- Scanning -------------------------------------------------------------------------------

bool ScanCommentLine(QStringView Line, TCommentState &State)
{
    // State is read and written: the caller passes the same variable for one line after another,
    // from the first on. A "--" comment ends with its line and is reset here, whereas an open
    // block comment, string or quoted identifier carries over. Therefore a "--" on the second line
    // of a string literal is not taken for a comment.
    if (State == csLineComment)
        State = csNormal;
    bool found = false;
    const QChar *p = Line.data();
    const qsizetype n = Line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        switch (State) {
        case csNormal:
            // A doubled quote needs no case of its own: in 'a''--b' the second quote closes the
            // string and the third opens it again at once, so the "--" is still read inside a
            // string.
            if (c == u'\'') {
                State = csString;
            } else if (c == u'"') {
                State = csQuotedIdentifier;
            } else if (c == u'-' && i + 1 < n && p[i + 1] == u'-') {
                // Nothing after it counts.
                State = csLineComment;
                return true;
            } else if (c == u'/' && i + 1 < n && p[i + 1] == u'*') {
                found = true;
                State = csBlockComment;
                ++i;
            }
            break;
        case csBlockComment:
            if (c == u'*' && i + 1 < n && p[i + 1] == u'/') {
                found = true;
                State = csNormal;
                ++i;
            }
            break;
        case csString:
            if (c == u'\'')
                State = csNormal;
            break;
        case csQuotedIdentifier:
            if (c == u'"')
                State = csNormal;
            break;
        case csLineComment: return true;
        }
    }
    // The state test catches lines wholly inside a block comment, which contain neither mark.
    // Blank lines there count as comment lines as well.
    return found || State == csBlockComment;
}

// Splits one line into alternating runs of code and comment for drawing. It follows the same quote
// and comment rules as ScanCommentLine, so a change to the rules has to be made in both, or rows
// would be listed whose colours disagree. Runs join up without gaps, and an empty line gives an
// empty list.
QList<TCommentSegment> CommentSegments(QStringView line, TCommentState startState, int tabWidth)
{
    // A width of zero would divide by zero in the tab calculation below.
    tabWidth = std::max(tabWidth, 1);
    QList<TCommentSegment> out;
    TCommentState state = startState == csLineComment ? csNormal : startState;
    int column = 0;
    // Adds one code unit to the last run, or starts a new run when the kind changes. Start and
    // Length count code units of the original line, while Text has its tabs expanded and can be
    // longer. With a tab width of 4, "ab", a tab and "--x" give a code run with Start 0, Length 3
    // and Text "ab" plus two blanks, then a comment run with Start 3 and Length 3.
    auto put = [&](qsizetype i, bool comment) {
        if (out.isEmpty() || out.last().Comment != comment) {
            TCommentSegment s;
            s.Start = int(i);
            s.Comment = comment;
            out.append(s);
        }
        TCommentSegment &s = out.last();
        ++s.Length;
        const QChar c = line[i];
        if (c == QLatin1Char('\t')) {
            // Blanks up to the next tab stop: at column 2 with width 4 that is 4 - 2 = 2, and at
            // column 4 it is a full 4. The column runs on across runs, so a tab after a comment
            // still lines up with the whole line.
            const int blanks = tabWidth - column % tabWidth;
            s.Text.append(QString(blanks, QLatin1Char(' ')));
            column += blanks;
        } else {
            s.Text.append(c);
            column += columnsOf(line, i);
        }
    };
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = line[i].unicode();
        if (c == u'\r' || c == u'\n')
            break;
        const bool pair = i + 1 < n;
        switch (state) {
        case csNormal:
            if (c == u'-' && pair && line[i + 1] == u'-') {
                state = csLineComment;
                put(i, true);
            } else if (c == u'/' && pair && line[i + 1] == u'*') {
                state = csBlockComment;
                put(i, true);
                // Both characters of the mark are consumed here, for the same reason as in
                // ScanCommentLine: the asterisk must not be reused for a closing mark.
                put(++i, true);
            } else {
                if (c == u'\'')
                    state = csString;
                else if (c == u'"')
                    state = csQuotedIdentifier;
                // The opening quote is put as code, and so are the string's content and closing
                // quote: just two kinds of run exist.
                put(i, false);
            }
            break;
        case csBlockComment:
            put(i, true);
            if (c == u'*' && pair && line[i + 1] == u'/') {
                put(++i, true);
                state = csNormal;
            }
            break;
        case csLineComment: put(i, true); break;
        case csString:
            if (c == u'\'')
                state = csNormal;
            put(i, false);
            break;
        case csQuotedIdentifier:
            if (c == u'"')
                state = csNormal;
            put(i, false);
            break;
        }
    }
    return out;
}

// Appends the rows of one object and leaves those already in the vector alone. At least one row is
// added for each call: if no comment is found, a single row with "-" as its line number says so,
// or says that the text could not be read, followed by the reason if there is one.
void AppendCommentRows(const TCommentProgram &program, const QString &script, int firstLine,
                       std::vector<TCommentRow> &rows, const QString &reason)
{
    // The text up to a zero character, as a stream read as a string ends there.
    QStringView text(script);
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        text = text.left(zero);
    // Marks where this object's rows begin. Comparing the size with it tells whether a row is the
    // object's first, and at the end whether there was one at all.
    const size_t before = rows.size();
    TCommentState state = csNormal;
    const QChar *p = text.data();
    const qsizetype n = text.size();
    qsizetype start = 0;
    int index = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && p[end] != u'\r' && p[end] != u'\n')
            ++end;
        const QStringView line = text.mid(start, end - start);
        if (state == csLineComment)
            state = csNormal;
        // Has to be copied before the scan, which moves the state on to the end of the line.
        // Drawing needs the state at the start.
        const TCommentState atStart = state;
        if (ScanCommentLine(line, state)) {
            TCommentRow row;
            // Name and type are shown on the object's first row alone; the later rows leave both
            // cells blank. The row data below names the object on every row, so code that needs
            // the object must take it from there and not from the cells.
            if (rows.size() == before) {
                row.Texts[0] = program.ObjectName;
                row.Texts[1] = program.TypeName;
            }
            // The index counts every line, with or without a comment. For "a", CR LF, "--b" and a
            // first line of 3, the comment row gets 1 + 3 = 4.
            row.Texts[2] = QString::number(index + firstLine);
            row.Texts[3] = line.toString();
            row.Data = {program.ObjectName, program.ObjectType, program.Schema, program.DataBase, atStart, false};
            rows.push_back(std::move(row));
        }
        // CR LF is one break; a lone CR or LF one each.
        start = end;
        if (start < n)
            start += p[start] == u'\r' && start + 1 < n && p[start + 1] == u'\n' ? 2 : 1;
        ++index;
    }
    if (rows.size() == before) {
        // Every readable module has a text: none at all is no verdict on
        // its comments.
        const bool unread = text.trimmed().isEmpty();
        TCommentRow row;
        row.Texts[0] = program.ObjectName;
        row.Texts[1] = program.TypeName;
        row.Texts[2] = QStringLiteral("-");
        row.Texts[3] = !unread ? kNoComment : reason.isEmpty() ? kUnread : kUnread + QLatin1Char(' ') + reason;
        row.Data = {
            program.ObjectName, program.ObjectType, program.Schema, program.DataBase, csNormal, !unread, unread};
        rows.push_back(std::move(row));
    }
}

// --- The window -------------------------------------------------------------------------------

TfrmComment *TfrmComment::ShowWindow(TfrmObject *AOwner)
{
    // Without a connection window or its object list there is no selection to read, so nothing is
    // created.
    if (!AOwner || !AOwner->lstObject)
        Abort();
    QList<TCommentProgram> programs;
    for (int item : AOwner->lstObject->SelectedItems()) {
        const TzkListItem &listed = AOwner->lstObject->Item(item);
        // The values are matched to the fields of TCommentProgram by position, so a change in the
        // order of its fields must be followed here.
        programs.append({listed.ImageIndex, listed.SubItem(0), listed.SubItem(1), listed.Caption, listed.SubItem(2)});
    }
    auto *w = new TfrmComment(AOwner);
    try {
        w->SetProgramList(programs);
        w->InitForm();
        w->CreateTaskButton();
        w->SetIcon(88);
        w->ShowMDIChild();
    } catch (...) {
        // A window that could not be set up is deleted before the exception goes on to the caller.
        // Once it has been shown, a failure no longer removes it.
        delete w;
        throw;
    }
    // The window stays with what it read; the failure is shown.
    RunSafely([w] { w->Reload(); });
    return w;
}

TfrmComment::TfrmComment(TfrmObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmComment"));
    setWindowTitle(kTitle);
    SetHelpContext(40700);
    resize(900, 500);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    actRefresh = actList->Add(QStringLiteral("actRefresh"), QStringLiteral("最新(&R)"));
    actRefresh->setIcon(mainImage(16));
    SetToolActionHint(actRefresh,
                      QStringLiteral("一覧の内容を最新の状態に更新します。|一覧の内容を最新の状態に更新します。"));
    actExit = actList->Add(QStringLiteral("actExit"), QStringLiteral("終了(&X)"));
    actExit->setIcon(mainImage(42));
    SetToolActionHint(actExit, QStringLiteral("終了|画面を閉じます。"));
    actList->SetOnExecute(actRefresh, [this] { RunSafely([this] { Reload(); }); });
    actList->SetOnExecute(actExit, [this] { actExitExecute(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *headerLayout = new QHBoxLayout(pnlHeader);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(pnlHeader);
    if (AOwner)
        ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);
    headerLayout->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(pnlHeader);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    headerLayout->addWidget(tolCmd, 1);
    root->addWidget(pnlHeader);

    pnlDesc = new QWidget(this);
    pnlDesc->setObjectName(QStringLiteral("pnlDesc"));
    auto *descLayout = new QHBoxLayout(pnlDesc);
    descLayout->setContentsMargins(8, 4, 8, 4);
    auto *lblComment1 =
        new QLabel(QStringLiteral("ソースからコメント行のみ抽出し一覧表示します。"
                                  "※不要なコメントの消し忘れや、コメント規約の確認などに使用することができます。"),
                   pnlDesc);
    lblComment1->setObjectName(QStringLiteral("lblComment1"));
    lblComment1->setWordWrap(true);
    descLayout->addWidget(lblComment1);
    root->addWidget(pnlDesc);

    grdComment = new TzkStringGrid(this);
    grdComment->setObjectName(QStringLiteral("grdComment"));
    grdComment->SetColCount(4);
    grdComment->SetFixedCols(0);
    grdComment->SetFixedRows(1);
    // The header and one data row, which is blank while nothing is listed. RowData gives null for
    // that blank row.
    grdComment->SetRowCount(2);
    // The rows are read, never edited; their widths are the user's to change.
    grdComment->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing);
    grdComment->SetDefaultRowHeight(std::max(kRowHeight, grdComment->fontMetrics().height() + 2));
    grdComment->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse presses arrive at the viewport and the grid's own resize at the grid, so the filter is
    // needed on both.
    grdComment->viewport()->installEventFilter(this);
    grdComment->installEventFilter(this);
    root->addWidget(grdComment, 1);

    // Takes the grid and the action list, so both must exist by now. The output button further
    // down is made from it in turn.
    Export = new ToolListExport(this, actList, std::make_unique<TzkGridExportTable>(grdComment), CommentExportOption());
    SetToolActionHint(
        Export->actCopy,
        QStringLiteral("表の内容をクリップボードにコピーします。|表の内容をクリップボードにコピーします。"));

    btnRefresh = toolButton(tolCmd, actRefresh, "btnRefresh");
    btnOutput = Export->CreateOutputButton(tolCmd);
    btnOutput->setMinimumWidth(78);
    tolCmd->addWidget(btnOutput);
    btnExit = toolButton(tolCmd, actExit, "btnExit");

    popComment = new QMenu(this);
    popComment->setObjectName(QStringLiteral("popComment"));
    mnuSource = popComment->addAction(QStringLiteral("ソースを表示(&V)"));
    mnuSource->setObjectName(QStringLiteral("mnuSource"));
    SetToolActionHint(mnuSource, QStringLiteral("該当のソースを表示します。|該当のソースを表示します。"));
    connect(mnuSource, &QAction::triggered, this, [this] { RunSafely([this] { mnuSourceClick(); }); });
    // A scroll area reports the position of a context menu in viewport coordinates, hence the
    // mapping through the viewport and not through the grid.
    connect(grdComment, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popComment->popup(grdComment->viewport()->mapToGlobal(pos)); });
    grdComment->OnDblClick = [this](TzkStringGrid *) { RunSafely([this] { mnuSourceClick(); }); };
    grdComment->OnDrawCell = [this](TzkStringGrid *sender, int col, int row, const QRect &rect, TGridDrawState) {
        grdCommentDrawCell(sender, col, row, rect);
    };
    SetHeader();
}

TfrmComment::~TfrmComment() = default;

// Null if there is no owner form or it is not a connection window; callers test for that before
// using it.
TfrmObject *TfrmComment::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

const TCommentRowData *TfrmComment::RowData(int row) const
{
    // Row 0 is the header, so grid row 1 is entry 0. Null means that the row has no object behind
    // it, as with the header or the blank row of an empty list. The pointer goes into a vector and
    // is valid until rows are added or cleared.
    if (row < 1 || row > m_usedRows || size_t(row - 1) >= m_rowData.size())
        return nullptr;
    return &m_rowData[size_t(row - 1)];
}

// The wrapper for work started by menus, buttons and double clicks: an exception must not travel
// out through Qt's event handling, so it is shown here. Exceptions not derived from std::exception
// still pass.
void TfrmComment::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

void TfrmComment::SetHeader()
{
    grdComment->SetHeader({QStringLiteral("プログラム名"), QStringLiteral("タイプ"), QStringLiteral("行番号"),
                           QStringLiteral("コメント")});
    // Reload comes through here as well, so a refresh puts the first three columns back to these
    // widths.
    grdComment->SetColWidths(0, 150);
    grdComment->SetColWidths(1, 100);
    grdComment->SetColWidths(2, 50);
    FormResize();
}

void TfrmComment::FormResize()
{
    // The comment column takes what the others leave: with 150 + 100 + 50 and a viewport of 880 it
    // gets 880 - 300 - 3 = 577. It does not go below 50, however narrow the window.
    const int others = grdComment->ColWidths(0) + grdComment->ColWidths(1) + grdComment->ColWidths(2);
    grdComment->SetColWidths(kCommentColumn, std::max(grdComment->viewport()->width() - others - 3, 50));
}

void TfrmComment::resizeEvent(QResizeEvent *event)
{
    TzkForm::resizeEvent(event);
    FormResize();
}

void TfrmComment::showEvent(QShowEvent *event)
{
    TzkForm::showEvent(event);
    // The first showing alone fits the column again; later changes of size come through
    // resizeEvent and the event filter.
    if (m_shown)
        return;
    m_shown = true;
    FormResize();
}

bool TfrmComment::eventFilter(QObject *watched, QEvent *event)
{
    if (!grdComment) {
        // Events of the controls built before the grid.
    } else if (watched == grdComment && event->type() == QEvent::Resize) {
        FormResize();
    } else if (watched == grdComment->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A right click makes the cell under the mouse current, so that the
        // pop-up acts on that row.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint pos = mouse->position().toPoint();
            const TGridCoord cell = grdComment->MouseCoord(pos.x(), pos.y());
            // A press on the header row leaves the current cell as it was.
            if (cell.X >= grdComment->FixedCols() && cell.Y >= grdComment->FixedRows()) {
                grdComment->SetCol(cell.X);
                grdComment->SetRow(cell.Y);
            }
        }
    }
    // The press is passed on after the cell was moved, so the grid still handles it as usual.
    return TzkForm::eventFilter(watched, event);
}

void TfrmComment::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmComment::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

void TfrmComment::actExitExecute()
{
    Close();
}

// Reads all programs of the stored list again from the server; the present selection of the
// connection window is not consulted. Old rows are dropped first and new ones added object by
// object. ESC ends the run with a message on how far it got, while another failure leaves as an
// exception for RunSafely to show. In both cases the rows added so far stay.
void TfrmComment::Reload()
{
    TfrmObject *owner = Connection();
    if (!owner)
        return;
    setWindowTitle(ToolWindowCaption(kTitle, owner));
    SetTaskCaption(kTitle, owner->GetConnectInfo(QString(), QString(), false));
    int checked = 0;
    bool escaped = false;
    QString stoppedAt; // the object whose read ESC cancelled
    {
        // Lives until the end of this block, so the stop message after it is shown when the wait
        // cursor object is already gone.
        TSQLWaitCursor wait;
        grdComment->SetEditorMode(false);
        SetHeader();
        grdComment->Clear();
        grdComment->SetRowCount(2);
        // The data and the count are emptied together with the grid; a leftover entry would tie an
        // old object to a new row.
        m_rowData.clear();
        m_usedRows = 0;

        const int firstLine = prpEditor && prpEditor->Leftbar()->ZeroBase() ? 2 : 3;
        // Blank lines stay in the text, so that the numbers are the editor's.
        TScriptOption options(ScriptOption);
        options.NullLine = false;
        // An ESC from before this run would otherwise count as a stop of the first object that
        // fails.
        ResetEscapeLatch();
        std::vector<TCommentRow> rows;
        for (const TCommentProgram &program : std::as_const(m_programs)) {
            if (IsEscapePressed()) {
                escaped = true;
                break;
            }
            TMemoryScriptSink sink;
            QString error;
            // A box of the editors while the text is read would name no
            // object: its word goes into the object's row.
            QString reason;
            TEditorServices &services = EditorServices();
            const auto message = services.Message;
            services.Message = [&reason, &message](const QString &text, int flags) {
                // The low four bits tell which buttons a box has. One with just OK is swallowed
                // and its text kept, a later one replacing an earlier; one that asks the user to
                // choose still goes to the real handler, since it needs a true answer.
                if ((flags & 0x0F) != MB_OK)
                    return message(text, flags);
                reason = text;
                return IDOK;
            };
            bool written = false;
            {
                // The replacement refers to local variables of this pass, so it must be gone
                // before they are. The guard puts the old handler back even if OutputScript
                // throws.
                const auto restore = qScopeGuard([&services, &message] { services.Message = message; });
                written = owner->OutputScript(program.ObjectType, program.DataBase, program.Schema, program.ObjectName,
                                              sink, QString(), QString(), false, QString(), &error, &options);
            }
            if (!written) {
                // ESC cancelled one of its statements: a stop, not the
                // object's failure.
                if (IsEscapeLatched()) {
                    escaped = true;
                    stoppedAt =
                        program.DataBase + QLatin1Char('.') + program.Schema + QLatin1Char('.') + program.ObjectName;
                    break;
                }
                // Ends the whole run, not just this object: the programs after it are not read.
                throw Exception(error);
            }
            rows.clear();
            AppendCommentRows(program, sink.Text, firstLine, rows, reason);
            AddRows(rows);
            // Counted after the rows are in, so the object that ESC cancelled is not included:
            // stopped during the third of five, the message is given 5 and 2 along with the third
            // one's name.
            ++checked;
        }
    }
    // The rows of the objects checked stay, and how far it got is told.
    if (escaped)
        ShowAppMessage(SelectionStopText(int(m_programs.size()), checked, QStringLiteral("確認しました"),
                                         QStringLiteral("確認していません"), stoppedAt),
                       MB_ICONWARNING);
}

void TfrmComment::AddRows(std::vector<TCommentRow> &rows)
{
    if (rows.empty())
        return;
    const int first = m_usedRows + 1;
    // The header takes one row, so with 5 rows used and 3 new ones the first goes to row 6 and the
    // count becomes 6 + 3 = 9.
    grdComment->SetRowCount(std::max(2, first + int(rows.size())));
    m_rowData.reserve(m_rowData.size() + rows.size());
    int row = first;
    for (TCommentRow &r : rows) {
        grdComment->SetRows(row++, {r.Texts[0], r.Texts[1], r.Texts[2], r.Texts[3]});
        m_rowData.push_back(std::move(r.Data));
    }
    // Raised last. Until then RowData gives null for the new rows, so a half-filled row is not
    // looked up.
    m_usedRows += int(rows.size());
}

// Opens the source of the current row's object, or uses the window already open for it, and jumps
// to the row's line. It serves both the menu and the double click.
void TfrmComment::mnuSourceClick()
{
    const int row = grdComment->Row();
    const TCommentRowData *data = RowData(row);
    TfrmObject *owner = Connection();
    if (!data || !owner)
        return;
    // The caption is the key by which an open window is searched, so it must be built just as the
    // object windows build theirs.
    const QString caption = ObjectWindowCaption(ObjTypeToName(data->ObjectType), data->DataBase, data->Schema,
                                                data->ObjectName, owner->g_Server, owner->g_DataBase);
    QWidget *window = zkMainForm ? zkMainForm->FindWindow(TzkForm::staticMetaObject, caption, true, owner) : nullptr;
    if (!window)
        window = owner->OpenObject(data->ObjectType, data->DataBase, data->Schema, data->ObjectName, omSource, false, 0,
                                   QString());
    bool isNumber = false;
    const int line = grdComment->Cells(2, row).toInt(&isNumber);
    auto *editor = qobject_cast<TfrmSourceEditor *>(window);
    // The "-" of a row without a comment is no number: the source is shown, but there is no line
    // to jump to.
    if (!isNumber || !editor || !editor->fraMemo || !editor->fraMemo->txtSQL)
        return;
    editor->fraMemo->txtSQL->Jump(line);
}

void TfrmComment::grdCommentDrawCell(TzkStringGrid *Sender, int ACol, int ARow, const QRect &Rect)
{
    // The other columns and the header keep the grid's own drawing.
    if (ACol != kCommentColumn || ARow < Sender->FixedRows())
        return;
    const TCommentRowData *data = RowData(ARow);
    if (!data)
        return;
    TzkGridCanvas *canvas = Sender->Canvas();
    canvas->FillRect(Rect);
    const TColor code = canvas->FontColor;
    const int y = Rect.top() + 1;
    int x = Rect.left() + 2;
    // These texts are messages of the window and not source, so they are drawn whole in red and
    // not split.
    if (data->NoComment || data->Unread) {
        canvas->FontColor = clRed;
        canvas->TextOut(x, y, Sender->Cells(ACol, ARow));
        canvas->FontColor = code;
        return;
    }
    const int tabWidth = prpEditor ? prpEditor->Caret()->TabSpaceCount() : 8;
    // Green on the selection's colour could not be read: a light green there.
    const TColor comment = canvas->BrushColor == clHighlight ? TColor(0x90EE90) : clGreen;
    const QString line = Sender->Cells(ACol, ARow);
    for (const TCommentSegment &s : CommentSegments(line, data->State, tabWidth)) {
        // Runs that would begin past the right edge are not measured or drawn, which spares work
        // on long lines.
        if (x > Rect.right())
            break;
        canvas->FontColor = s.Comment ? comment : code;
        canvas->TextOut(x, y, s.Text);
        x += canvas->TextWidth(s.Text);
    }
    // Puts back the colour found on entry, as the early return above does, so that green or red
    // does not stay set on the canvas.
    canvas->FontColor = code;
}

// Must run before the window can be opened by its name. The opening arguments are ignored, since
// the selection of the connection window decides what is read.
void RegisterCommentWindow()
{
    RegisterWindow(QStringLiteral("TfrmComment"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmComment::ShowWindow(owner); });
}
