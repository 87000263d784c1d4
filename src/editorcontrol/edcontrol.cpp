/*
 * Builds the editor widget and holds its settings, its caret and selection positions, and the
 * measurements that painting and scrolling use. The text lives in a row list that several editors
 * can share, and this editor registers as one of its clients. Changes to the settings objects
 * arrive at PropertyChanged, which re-measures, resets the scroll bars, redraws the bars and
 * repaints. Changes to the rows arrive at DoChange. Positions exist in two forms, display cells
 * (FRow, FCol, FSelDraw) and character indexes (FSelStr), and the row's cell map converts between
 * them. Caret moves end in NormalizeCaretCol, which needs FRow set before the column.
 */
#include "editorcontrol/edcontrol.h"
#include "editorcontrol/MECSUtils.h"
#include "editorcontrol/edcontrol_p.h"
#include "platform/fonts/fontmap.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

using namespace EdControl;

namespace {

// The arrow over the bars left of the text: the standard arrow turned to
// point up and to the right.
QCursor rightArrowCursor()
{
    // Built on the first call and then reused. The pixmap needs a running QGuiApplication, so the
    // function must not be called before one exists.
    static const QCursor cursor = [] {
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter p(&image);
        const QPolygon arrow(
            {QPoint(15, 0), QPoint(15, 11), QPoint(12, 8), QPoint(9, 13), QPoint(7, 12), QPoint(10, 7), QPoint(5, 7)});
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawPolygon(arrow);
        p.end();
        // The hot spot (15, 0) is the tip of the polygon drawn above; moving one means moving the
        // other.
        return QCursor(image, 15, 0);
    }();
    return cursor;
}

} // namespace

// Values without a case of their own get the plain arrow.
QCursor EdControl::CursorShape(TCursor Cursor)
{
    switch (Cursor) {
    case crIBeam: return Qt::IBeamCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crDragSelCopy: return Qt::DragCopyCursor;
    case crRightArrow: return rightArrowCursor();
    default: return Qt::ArrowCursor;
    }
}

// Turns the cell range Left up to, but not including, Right into a run of characters of one row.
// With one cell per character, Left 2 and Right 4 on "abcdef" give Start 2 and end 4, so Count is
// 2, "cd".
void EdControl::BoxRowRange(QStringView Text, QStringView Map, int Left, int Right, int &Start, int &Count)
{
    const int length = int(Text.size());
    Start = std::min(length, FirstCharAtOrRightOfCol(Map, Left));
    int end = Right > 0 ? CharCoveringCol(Map, Right - 1) + 1 : 0;
    // A box wider than the row takes everything to the row's end. A row of 3 cells with Left 5 and
    // Right 8 gets Start 3 and end 3, so Count is 0 and not negative.
    if (Right - 1 >= Map.size())
        end = length;
    end = std::min(length, end);
    Count = std::max(0, end - Start);
}

// ---- Creation ----

TEditor::TEditor(QWidget *Parent)
    : QAbstractScrollArea(Parent)
{
    resize(185, 89);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    installEventFilter(this);
    viewport()->installEventFilter(this);
    FDelimiters = DefaultDelimiters();

    // The list may question its client from AddClient on, when the caret and speed objects are
    // still null; CellMapOptions and InitBracketsFull check for that.
    FList = CreateEditorScreenStrings();
    FList->AddClient(this);
    FLines = CreateEditorStrings();
    FScreen = CreateEditorScreen();
    FView = CreateEditorViewInfo();

    FColor = clWhite;
    FFont.setFamily(QStringLiteral("FixedSys"));
    FFont.setPointSize(10);
    FFont.SetColor(clBlack);
    FMBCSFont = FFont;

    FCaret = CreateEditorCaret();
    FMarks = CreateEditorMarks();
    FMargin = CreateEditorMargin();
    FImagebar = CreateEditorImagebar();
    FLeftbar = CreateEditorLeftbar();
    FRuler = CreateEditorRuler();
    InitRulerDigitMask();
    // Created last of the settings objects, because PropertyChanged takes a null FSpeed to mean
    // that construction is still going on and ignores the notification.
    FSpeed = CreateEditorSpeed();

    // Kept so that ChangedSelectModeAltKey can go back to them after a temporary box selection.
    FDefaultSelectMode = FSelectionMode;
    FDefaultCaretFreeCaret = FCaret->FreeCaret();

    m_codeAssistTimer.setSingleShot(true);
    connect(&m_codeAssistTimer, &QTimer::timeout, this, [this] { codeAssistDue(); });
    // The bars start hidden but still hold the scroll range and position; SetScrollBars decides
    // whether they show.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TEditor::verticalScrolled);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TEditor::horizontalScrolled);

    // The window exists from here on: measure and build the bars.
    UpdateMetrics();
    UpdateScrollBars();
    InitLeftbarEdge();
    InitRuler();
    DrawOrigin();
}

TEditor::~TEditor()
{
    // Set first, so that SetFountain below just disconnects from the scheme and PropertyChanged
    // returns at once while the parts are being released.
    m_destroying = true;
    m_codeAssistTimer.stop();
    SetFountain(nullptr);
    FScreen.reset();
    FView.reset();
    // The editor detaches from the list and does not delete it itself, since other editors may be
    // showing the same rows.
    FList->RemoveClient(this);
    FList = nullptr;
    FLines.reset();
    FCaret.reset();
    FMarks.reset();
    FMargin.reset();
    FImagebar.reset();
    FLeftbar.reset();
    FRuler.reset();
    FSpeed.reset();
}

namespace {

// A settings object that reports its changes to the editor.
template<class T>
std::unique_ptr<T> notifying(const TNotifyEvent &Handler)
{
    auto object = std::make_unique<T>();
    object->OnChange = Handler;
    return object;
}

} // namespace

std::unique_ptr<TEditorCaret> TEditor::CreateEditorCaret()
{
    return notifying<TEditorCaret>(TNotifyEvent(this, &TEditor::PropertyChanged));
}

std::unique_ptr<TEditorImagebar> TEditor::CreateEditorImagebar()
{
    return notifying<TEditorImagebar>(TNotifyEvent(this, &TEditor::PropertyChanged));
}

std::unique_ptr<TEditorLeftbar> TEditor::CreateEditorLeftbar()
{
    return notifying<TEditorLeftbar>(TNotifyEvent(this, &TEditor::PropertyChanged));
}

std::unique_ptr<TEditorMarks> TEditor::CreateEditorMarks()
{
    return notifying<TEditorMarks>(TNotifyEvent(this, &TEditor::PropertyChanged));
}

std::unique_ptr<TEditorMargin> TEditor::CreateEditorMargin()
{
    return notifying<TEditorMargin>(TNotifyEvent(this, &TEditor::PropertyChanged));
}

std::unique_ptr<TEditorRuler> TEditor::CreateEditorRuler()
{
    return notifying<TEditorRuler>(TNotifyEvent(this, &TEditor::PropertyChanged));
}

std::unique_ptr<TEditorSpeed> TEditor::CreateEditorSpeed()
{
    return std::make_unique<TEditorSpeed>();
}

std::unique_ptr<TEditorScreen> TEditor::CreateEditorScreen()
{
    return std::make_unique<TEditorScreen>(this);
}

TEditorScreenStrings *TEditor::CreateEditorScreenStrings()
{
    return new TEditorScreenStrings;
}

std::unique_ptr<TEditorStrings> TEditor::CreateEditorStrings()
{
    return std::make_unique<TEditorStrings>(this);
}

std::unique_ptr<TEditorViewInfo> TEditor::CreateEditorViewInfo()
{
    // The view needs its editor as a constructor argument, so it can't be made by notifying(),
    // which constructs without arguments.
    auto view = std::make_unique<TEditorViewInfo>(this);
    view->OnChange = TNotifyEvent(this, &TEditor::PropertyChanged);
    return view;
}

// An assigned scheme takes precedence over the view's own. FFountain becomes null when its scheme
// is destroyed, so the view's scheme then takes over without further action.
TFountain *TEditor::GetActiveFountain() const
{
    if (FFountain)
        return FFountain;
    return FView->EditorFountain();
}

TCharSet TEditor::DefaultDelimiters() const
{
    return ::DefaultDelimiters();
}

// ---- Events ----

void TEditor::DoCaretMoved()
{
    emit OnCaretMoved();
}

void TEditor::DoDrawLine(QRect &ARect, int X, int Y, const QString &LineStr, int Index, bool Selected)
{
    emit OnDrawLine(LineStr, X, Y, Index, ARect, Selected);
}

void TEditor::DoSelectionChange(bool Selected)
{
    emit OnSelectionChange(Selected);
}

void TEditor::DoSelectionModeChange()
{
    emit OnSelectionModeChange();
}

void TEditor::DoTopColChange()
{
    emit OnTopColChange();
}

void TEditor::DoTopRowChange()
{
    emit OnTopRowChange();
}

// Common handler for all settings objects, told apart by Sender. The order matters: values the
// metrics depend on come first, then the metrics and scroll bars, then the bars drawn from them,
// and the caret last.
void TEditor::PropertyChanged(QObject *Sender)
{
    // Nothing to re-measure while the editor is still being made or going away.
    if (m_destroying || !FSpeed)
        return;
    if (Sender == FMarks.get()) {
        // A visible underline takes one extra pixel per row, which RowHeight adds, so this must
        // precede UpdateMetrics.
        FMargin->SetUnderline(FMarks->Underline()->Visible() ? 1 : 0);
    } else if (Sender == FView.get() || qobject_cast<TFountain *>(Sender)) {
        // Other colours or words can change the state carried from row to row, so the list
        // recomputes it.
        FList->InitBrackets();
    }
    UpdateMetrics();
    UpdateScrollBars();
    if (Sender == FLeftbar.get()) {
        InitLeftbarEdge();
        DrawOrigin();
    } else if (Sender == FMargin.get() || Sender == FRuler.get()) {
        InitRuler();
        DrawOrigin();
    } else if (Sender == FImagebar.get()) {
        DrawOrigin();
    }
    viewport()->update();
    if (Sender == FCaret.get()) {
        // A changed caret setting discards the undo history and redraws the caret without
        // scrolling. Other senders keep the history but may have moved the text under the caret,
        // so they go through the scrolling branch.
        EditorUndoObj()->Clear();
        UpdateCaret();
    } else {
        ScrollCaret();
        SetCaretPosition();
    }
}

// Brings the display up to date first and tells the program last, so that an OnChange handler
// finds current metrics and scroll bars.
void TEditor::DoChange()
{
    FScreen->UpdateScreen();
    if (FLeftbar->Visible() && FLeftbar->ShowNumber() && UpdateLeftbarColumn()) {
        // The old width is saved because LeftbarWidthChanged needs both values. The left bar is
        // part of LeftMargin, so the number of columns that fit has to follow.
        const int oldWidth = FLeftbarWidth;
        UpdateLeftbarWidth();
        DrawOrigin();
        LeftbarWidthChanged(oldWidth, FLeftbarWidth);
        UpdateColCount();
    }
    UpdateScrollBars();
    // The modified flag, the change counter and OnChange depend on NeedUpdate; without it the call
    // just refreshes the display.
    if (FList->DrawInfo().NeedUpdate) {
        FModified = true;
        ++m_textChanges;
        emit OnChange();
    }
}

// ---- Settings ----

void TEditor::SetBorderStyle(TBorderStyle Value)
{
    if (FBorderStyle == Value)
        return;
    FBorderStyle = Value;
    setFrameStyle(Value == bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    RefreshMetrics();
}

void TEditor::SetColor(TColor Value)
{
    if (FColor == Value)
        return;
    FColor = Value;
    InitRuler();
    DrawOrigin();
    viewport()->update();
}

// Replaces the scheme without taking ownership. The notification and the destroyed connection of
// the old one are removed before the new one is attached, so a scheme no longer in use can't
// trigger recolouring here.
void TEditor::SetFountain(TFountain *Value)
{
    if (FFountain == Value)
        return;
    const TNotifyEvent handler(this, &TEditor::PropertyChanged);
    if (FFountain) {
        FFountain->NotifyEventList()->Remove(handler);
        disconnect(FFountain, &QObject::destroyed, this, nullptr);
    }
    FFountain = Value;
    if (Value) {
        Value->NotifyEventList()->Add(handler);
        // A scheme that goes away is forgotten (the guarded pointer is null by then).
        connect(Value, &QObject::destroyed, this, [this] {
            FList->InitBrackets();
            viewport()->update();
        });
    }
    // During destruction detaching is enough; recomputing the shared list's colouring or
    // repainting would serve nothing.
    if (m_destroying)
        return;
    FList->InitBrackets();
    viewport()->update();
}

void TEditor::SetFont(const TFont &Value)
{
    FFont = Value;
    // The horizontal scroll offset is measured in pixels of the old font's cells, so a scrolled
    // view puts its caret at column 0 before the cell width changes.
    if (FLeftScrollWidth > 0)
        SetCol(0);
    UpdateMetrics();
    UpdateScrollBars();
    InitRuler();
    DrawOrigin();
    UpdateCaret();
    viewport()->update();
}

// A selection made under the old style is removed while that style is still in force.
void TEditor::SetHitStyle(TEditorHitStyle Value)
{
    if (FHitStyle == Value)
        return;
    if (SelectedData())
        CleanSelection();
    FHitStyle = Value;
}

void TEditor::SetImageDigits(TImageList *Value)
{
    FImageDigits = Value;
    if (FImagebar->Visible())
        viewport()->update();
}

void TEditor::SetImageMarks(TImageList *Value)
{
    FImageMarks = Value;
    if (FImagebar->Visible())
        viewport()->update();
}

// Puts CR LF after each line, the last one too: the lines "a" and "b" become "a\r\nb\r\n", and an
// empty list gives an empty text.
void TEditor::SetLines(const QStringList &Value)
{
    QString text;
    for (const QString &line : Value)
        text += line + QLatin1String("\r\n");
    FLines->SetTextStr(text);
    FList->RefreshClients();
}

// Ignored while a selection is being dragged. Input methods are switched off with editing, so no
// composition can start in a read-only text.
void TEditor::SetReadOnly(bool Value)
{
    if (FSelDragState != sdNone)
        return;
    FReadOnly = Value;
    setAttribute(Qt::WA_InputMethodEnabled, !Value);
    // The pointer may be showing its shape for hovering over a selection, so it returns to the
    // default one.
    if (Value && Selected())
        viewport()->setCursor(CursorShape(FCaret->Cursors()->DefaultCursor()));
}

QStringList TEditor::ReserveWordList() const
{
    return FView->EditorFountain()->ReserveWordList();
}

void TEditor::SetReserveWordList(const QStringList &Value)
{
    TEditorFountain *fountain = FView->EditorFountain();
    // The new words go through the same list type as the scheme's own, so the two compare in the
    // same form and an unchanged list causes no recolouring.
    TSortedStringList list;
    list.Assign(Value);
    if (list == fountain->WordList())
        return;
    // The scheme reports the change; the view recomputes and repaints.
    fountain->SetReserveWordList(Value);
}

void TEditor::SetScrollBars(TScrollStyle Value)
{
    FScrollBars = Value;
    const bool horizontal = Value == ssHorizontal || Value == ssBoth;
    const bool vertical = Value == ssVertical || Value == ssBoth;
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    UpdateMetrics();
    UpdateScrollBars();
}

int TEditor::UndoListMax() const
{
    return EditorUndoObj()->ListMax();
}

void TEditor::SetUndoListMax(int Value)
{
    EditorUndoObj()->SetListMax(Value);
}

void TEditor::SetView(const TEditorViewInfo *Value)
{
    FView->Assign(Value);
    ScrollCaret();
    SetCaretPosition();
}

bool TEditor::WordWrap() const
{
    return FList->WordWrap();
}

// Wrapping belongs to the list, so this changes the rows of all editors that share it.
void TEditor::SetWordWrap(bool Value)
{
    FList->SetWordWrap(Value);
}

TEditorWrapOption *TEditor::WrapOption() const
{
    return FList->WrapOption();
}

// Measured even when the second font is not in use, since UpdateMetrics also scales it to the main
// font's cell height; just the repaint depends on its use.
void TEditor::SetMBCSFont(const TFont &Value)
{
    FMBCSFont = Value;
    UpdateMetrics();
    UpdateScrollBars();
    if (FUseMBCSFont)
        viewport()->update();
}

void TEditor::SetUseMBCSFont(bool Value)
{
    if (FUseMBCSFont == Value)
        return;
    FUseMBCSFont = Value;
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
}

void TEditor::SetHitText(const QString &Value)
{
    if (FHitText == Value)
        return;
    FHitText = Value;
    viewport()->update();
}

void TEditor::SetOverWrite(bool Value)
{
    FOverWrite = Value;
    UpdateCaret();
}

void TEditor::SetCursorState(TEditorMouseCursorState Value)
{
    if (FCursorState == Value)
        return;
    // The state is recorded even with AutoCursor off, when the pointer keeps the shape it has.
    FCursorState = Value;
    if (!FCaret->AutoCursor())
        return;
    const TEditorCursors *cursors = FCaret->Cursors();
    switch (Value) {
    case mcClient: viewport()->setCursor(CursorShape(cursors->DefaultCursor())); break;
    case mcLeftMargin: viewport()->setCursor(CursorShape(cursors->LeftMarginCursor())); break;
    case mcTopMargin: viewport()->setCursor(CursorShape(cursors->TopMarginCursor())); break;
    case mcInSel: viewport()->setCursor(CursorShape(cursors->InSelCursor())); break;
    case mcDragging: viewport()->setCursor(CursorShape(cursors->DragSelCursor())); break;
    case mcDraggingCopy: viewport()->setCursor(CursorShape(cursors->DragSelCopyCursor())); break;
    }
}

// Distance from one row to the next: a font height of 16, 1 for the underline and 2 for line
// spacing make 19.
int TEditor::RowHeight() const
{
    return FFontHeight + FMargin->Underline() + FMargin->Line();
}

// Refused during a drag, which relies on the mode it began with. An existing selection is kept,
// and UpdateSelection adapts it to the new mode.
void TEditor::SetSelectionMode(TEditorSelectionMode Value)
{
    if (FSelectionMode == Value || FSelDragState != sdNone)
        return;
    FSelectionMode = Value;
    if (Selected()) {
        if (Value == smBox)
            viewport()->setCursor(CursorShape(FCaret->Cursors()->DefaultCursor()));
        UpdateSelection();
        viewport()->update();
    }
    DoSelectionModeChange();
}

// Switches to box selection for the time being, with a free caret so that the box can reach past
// the ends of short rows. A selection that already exists keeps its mode.
void TEditor::ChangingSelectModeAltKey()
{
    if (!SelectedData() && FDefaultSelectMode == smLine) {
        SetSelectionMode(smBox);
        FCaret->SetFreeCaret(true);
    }
}

// Ends the temporary box mode, but not while there is still a selection, which would otherwise
// change its shape.
void TEditor::ChangedSelectModeAltKey()
{
    if (!SelectedData() && FSelectionMode != FDefaultSelectMode) {
        SetSelectionMode(FDefaultSelectMode);
        FCaret->SetFreeCaret(FDefaultCaretFreeCaret);
    }
}

// ---- Rows ----

int TEditor::ListBracket(int Index) const
{
    // Here and in the accessors below, an index outside the list yields a neutral value, so
    // callers may look at the row before the first or after the last.
    return Index >= 0 && Index < FList->Count() ? FList->GetBrackets(Index) : 0;
}

TRowAttributeData TEditor::ListData(int Index) const
{
    if (Index >= 0 && Index < FList->Count())
        return FList->GetRowData(Index);
    // Beyond the list a row reads as the end of the text.
    TRowAttributeData data;
    data.RowAttribute = raEof;
    return data;
}

QString TEditor::ListDataString(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetDataStr(Index) : QString();
}

int TEditor::ListElement(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetElements(Index) : 0;
}

TRowAttribute TEditor::ListPrevRow(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetPrevRows(Index) : raEof;
}

char16_t TEditor::ListPrevToken(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetPrevTokens(Index) : 0;
}

int TEditor::ListRemain(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetRemains(Index) : 0;
}

TRowAttribute TEditor::ListRow(int Index) const
{
    return RowAttrAt(*FList, Index);
}

QString TEditor::ListString(int Index) const
{
    return RowTextAt(*FList, Index);
}

char16_t TEditor::ListToken(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetTokens(Index) : 0;
}

int TEditor::ListWrappedByte(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetWrappedBytes(Index) : 0;
}

TRowMarks TEditor::ListRowMarks(int Index) const
{
    return Index >= 0 && Index < FList->Count() ? FList->GetRowMarks(Index) : 0;
}

void TEditor::SetListRowMarks(int Index, TRowMarks Value)
{
    if (Index < 0 || Index >= FList->Count())
        return;
    const TRowMarks old = FList->GetRowMarks(Index);
    if (old == Value)
        return;
    // The list is told just the bits that differ. Old marks 0011 and new marks 0110 include 0100
    // and exclude 0001; the shared bit 0010 is left alone.
    FList->IncludeRowMarks(TRowMarks(Value & ~old));
    FList->ExcludeRowMarks(TRowMarks(old & ~Value));
    FList->SetRowMarks(Index, Value);
    // Marks 1 and 2 colour the row's text background, so the whole band goes.
    InvalidateRows(Index, Index);
}

QString TEditor::RowCellMap(int Index) const
{
    return CellMap(RowTextAt(*FList, Index), CellMapOptions());
}

int TEditor::RowCells(int Index) const
{
    return RowCellCount(*FList, CellMapOptions(), Index);
}

TCellMapOptions TEditor::CellMapOptions() const
{
    TCellMapOptions options;
    // The list can ask for these options before the constructor has made the caret; tabs count as
    // 8 until then.
    options.TabSpaceCount = FCaret ? FCaret->TabSpaceCount() : 8;
    options.Delimiters = FDelimiters;
    options.AmbiguousWide = DefaultAmbiguousWide();
    options.WordWrap = FList->WordWrap();
    options.WrapByte = FList->WrapOption()->WrapByte();
    return options;
}

// ---- Positions ----

int TEditor::TopMargin() const
{
    // The ruler takes up height just while it is visible. UpdateMetrics therefore sets its height
    // before it works out the number of rows.
    return FMargin->Top() + (FRuler->Visible() ? FRulerHeight : 0);
}

int TEditor::LeftMargin() const
{
    return FMargin->Left() + (FImagebar->Visible() ? FImagebarWidth : 0) + (FLeftbar->Visible() ? FLeftbarWidth : 0);
}

// Snapshot of the margins, cell size and scroll position for the conversion functions, which know
// nothing of the widget.
TEditorGeometry TEditor::editorGeometry() const
{
    TEditorGeometry geometry;
    geometry.LeftMargin = LeftMargin();
    geometry.TopMargin = TopMargin();
    geometry.FontWidth = FFontWidth;
    geometry.RowHeight = RowHeight();
    geometry.TopRow = FTopRow;
    geometry.TopCol = FTopCol;
    return geometry;
}

void TEditor::PosToRowCol(int XPos, int YPos, int &ARow, int &ACol, bool Split) const
{
    const TRowCol rc = ::PosToRowCol(editorGeometry(), XPos, YPos, Split);
    ARow = rc.Row;
    ACol = rc.Col;
}

// Moves row and column as one step, with a single caret update at the end. The row goes first
// because the column is checked against the new row's cells.
void TEditor::SetRowCol(int ARow, int ACol)
{
    if (ARow == FRow && ACol == FCol)
        return;
    // The previous flag is saved, not assumed false, so calls may nest inside a caller that is
    // already holding the caret.
    const bool held = FCaretNoMove;
    FCaretNoMove = true;
    try {
        SetRow(ARow);
        const QString map = RowCellMap(FRow);
        int col = ACol;
        // A jump lands on the start of a character. SetCol alone would follow the direction of
        // travel: for a wide character in cells 4 and 5, going from column 0 to 5 would end at 6,
        // while this gives 4.
        if (isWideHalf(map, col))
            --col;
        if (!FCaret->InTab()) {
            // Back to the first cell of the tab: with fillers in cells 4 to 7, column 6 becomes 3.
            while (col > 0 && isTabFiller(map, col))
                --col;
        }
        SetCol(col);
    } catch (...) {
        // Without this an exception would leave the caret frozen for good.
        FCaretNoMove = held;
        UpdateCaret();
        throw;
    }
    FCaretNoMove = held;
    UpdateCaret();
}

void TEditor::SetRowColFromIndex(int StartRow, int Index)
{
    const TRowCol rc = RowColFromIndex(*FList, CellMapOptions(), StartRow, Index);
    const bool held = FCaretNoMove;
    FCaretNoMove = true;
    try {
        SetRow(rc.Row);
        SetCol(rc.Col);
    } catch (...) {
        FCaretNoMove = held;
        throw;
    }
    FCaretNoMove = held;
    // A caller that was already holding the caret updates it itself when it lets go.
    if (!held)
        UpdateCaret();
}

int TEditor::RowColToIndex(int StartRow, int ARow, int ACol) const
{
    return ::RowColToIndex(*FList, CellMapOptions(), StartRow, ARow, ACol);
}

void TEditor::SetCol(int Value)
{
    // One cell beyond MaxLineCells is let through here; NormalizeCaretCol decides whether it may
    // stay.
    Value = std::clamp(Value, 0, MaxLineCells + 1);
    const bool ruler = FRuler->Visible();
    // The mark is erased at the old column before FCol changes and drawn again at the column left
    // after normalizing, which may differ from Value.
    if (ruler)
        EraseRulerMark(FCol);
    const int old = FCol;
    FCol = Value;
    // The direction of travel decides on which side of a wide character or tab the caret comes
    // out: to the right when moving right, otherwise to the left.
    NormalizeCaretCol(false, Value > old ? 1 : -1);
    if (ruler)
        DrawRulerMark(FCol);
}

void TEditor::SetRow(int Value)
{
    const int count = FList->Count();
    // A caret on the position after the last row is checked again even if the row stays the same,
    // because the rows before it may have changed.
    if (Value == FRow && FRow != count)
        return;
    UnderlineHold underline(*this);
    int row = std::clamp(Value, 0, count);
    // That position exists just when the last row ends in a line break. With 10 rows, SetRow(10)
    // stays 10 then, but becomes 9 if row 9 is the end of the text.
    if (row == count && count > 0 && FList->RowAttr(count - 1) == raEof)
        --row;
    FRow = row;
    const int oldCol = FCol;
    // A vertical move tries to keep the column the user was in, so KeepCol is true.
    NormalizeCaretCol(true, -1);
    if (FRuler->Visible() && FCol != oldCol) {
        EraseRulerMark(oldCol);
        DrawRulerMark(FCol);
    }
}

// Makes FCol a legal caret position in row FRow. With KeepCol, the column wanted before the first
// correction is kept in FColBuf and tried again on later rows: with KeepCaret on, column 20
// becomes 5 on a row of 5 cells and 20 again on a following row of 30. A call without KeepCol
// forgets it. The steps build on each other, since a column limited by one can still fall inside a
// wide character or tab.
void TEditor::NormalizeCaretCol(bool KeepCol, int Direction)
{
    const QString map = RowCellMap(FRow);
    const int w = int(map.size());
    // Just the first correction is stored, so later steps and later rows don't replace the wanted
    // column with an already corrected one.
    auto remember = [&](int c) {
        if (KeepCol && !FColKeeping) {
            FColBuf = c;
            FColKeeping = true;
        }
    };
    if (!KeepCol)
        FColKeeping = false;
    else if (FColKeeping)
        FCol = FColBuf;

    // With the left button down, a position past the row's end counts as its end, so that is the
    // column remembered for following vertical moves.
    const bool leftButton = QGuiApplication::mouseButtons() & Qt::LeftButton;
    if (!FCaret->FreeCaret() && FCol > w) {
        if (FCaret->KeepCaret())
            remember(leftButton ? w : FCol);
        // With FreeRow, a vertical move without the mouse button may leave the caret beyond the
        // row's end; otherwise it stops there.
        if (!(FCaret->FreeRow() && KeepCol && !leftButton))
            FCol = w;
    }
    if (isWideHalf(map, FCol)) {
        remember(FCol);
        FCol += Direction;
    }
    if (!FCaret->InTab() && isTabFiller(map, FCol)) {
        remember(FCol);
        while (isTabFiller(map, FCol))
            FCol += Direction;
    }
    if (FList->WordWrap() && FCol >= w) {
        remember(FCol);
        const int wrap = FList->WrapOption()->WrapByte();
        // The end of a wrapped row is the same text position as the start of the next row, so the
        // caret stops on the last cell.
        if (RowAttrAt(*FList, FRow) == raWrapped)
            FCol = std::max(0, w - 1);
        else if (FCol >= wrap)
            FCol = std::max(w, wrap - 1);
        // The limits above may have hit the middle of a wide character or a tab. These corrections
        // go left whatever the Direction, as going right would leave the allowed range again.
        if (isWideHalf(map, FCol))
            --FCol;
        if (!FCaret->InTab()) {
            while (FCol > 0 && isTabFiller(map, FCol))
                --FCol;
        }
    }
    // A column past MaxLineCells stays only if the map has '4' in cell MaxLineCells - 1.
    if (FCol > MaxLineCells && !(map.size() > MaxLineCells - 1 && map[MaxLineCells - 1] == QLatin1Char('4')))
        FCol = MaxLineCells;
    FCol = std::max(0, FCol);
    if (!FCaretNoMove)
        UpdateCaret();
}

void TEditor::ExchangeList(TEditor *Source)
{
    if (!Source || Source->FList == FList)
        return;
    // The selection holds positions in the old rows, so it must go while FList still points to
    // them.
    if (SelectedData())
        CleanSelection();
    FList->RemoveClient(this);
    FList = Source->FList;
    FList->AddClient(this);
    FList->AdjustClientRows();
    UpdateMetrics();
    UpdateScrollBars();
    DrawOrigin();
    viewport()->update();
}

// ---- Character offsets and the selection as text ----

int TEditor::SelStart() const
{
    if (FList->Count() == 0)
        return 0;
    int row = FRow;
    int index = 0;
    if (SelectedData()) {
        row = FSelStr.Sr;
        index = FSelStr.Sc;
    } else {
        index = std::min(charIndexAtCaret(), int(RowTextAt(*FList, FRow).size()));
    }
    // Adds up the rows above, with 2 for a CR LF and nothing for a wrapped row's end. With "abc"
    // and a line break in row 0, index 1 in row 1 gives 3 + 2 + 1 = 6. The cost grows with the row
    // number.
    int offset = 0;
    for (int r = 0; r < row && r < FList->Count(); ++r)
        offset += int(FList->RowText(r).size()) + (FList->RowAttr(r) == raCrlf ? 2 : 0);
    return offset + index;
}

void TEditor::SetSelStart(int Value)
{
    if (SelectedData())
        CleanSelection();
    if (FList->Count() == 0)
        return;
    // Zero and negative offsets mean the start of the text.
    if (Value <= 0) {
        SetRowCol(0, 0);
        return;
    }
    SetRowColFromIndex(0, Value);
}

int TEditor::SelLength() const
{
    if (!Selected())
        return 0;
    // Ec is the last selected character, not the one after it: Sc 2 and Ec 4 make 3 characters.
    if (FSelStr.Sr == FSelStr.Er)
        return FSelStr.Ec - FSelStr.Sc + 1;
    int length = 0;
    if (FSelectionMode == smBox) {
        for (int r = FSelDraw.Sr; r <= FSelDraw.Er; ++r) {
            const QString text = RowTextAt(*FList, r);
            int start = 0;
            int count = 0;
            BoxRowRange(text, CellMap(text, CellMapOptions()), FSelDraw.Sc, FSelDraw.Ec, start, count);
            // Two more per row for the CR LF that SelText puts after each row of a box, the last
            // one included.
            length += count + 2;
        }
        return length;
    }
    for (int r = FSelStr.Sr; r <= FSelStr.Er; ++r) {
        const int n = int(RowTextAt(*FList, r).size());
        if (r == FSelStr.Sr)
            length += n - FSelStr.Sc;
        else if (r == FSelStr.Er)
            length += FSelStr.Ec + 1;
        else
            length += n;
        // Rows split by wrapping have no line break in the text, and the break after the last
        // selected row is not part of the selection.
        if (r != FSelStr.Er && RowAttrAt(*FList, r) == raCrlf)
            length += 2;
    }
    return length;
}

// Selects Value characters from the start of the present selection, or from the caret if there is
// none. A box selection becomes a stream first.
void TEditor::SetSelLength(int Value)
{
    if (FList->Count() == 0)
        return;
    if (FSelectionMode == smBox)
        SetSelectionMode(smLine);
    if (Value <= 0) {
        if (SelectedData()) {
            const int row = FSelStr.Sr;
            // Read before CleanSelection, which ends the selection these values come from; the
            // caret then goes to where it began.
            const int col = ColOfCharIndex(RowCellMap(row), FSelStr.Sc);
            CleanSelection();
            SetRowCol(row, col);
        }
        return;
    }
    const bool held = FCaretNoMove;
    FCaretNoMove = true;
    try {
        if (SelectedData()) {
            // Both values are copied before the caret moves, so that SetRow can't affect the index
            // used for the column.
            const int row = FSelStr.Sr;
            const int index = FSelStr.Sc;
            SetRow(row);
            SetCol(ColOfCharIndex(RowCellMap(row), index));
        }
        StartSelection();
        // A length selects a stream, also where new selections default to boxes.
        if (FSelectionMode == smBox)
            SetSelectionMode(smLine);
        // The end is counted from the start of the caret's row: from index 2, a Value of 5 leads
        // to offset 7.
        const TRowCol rc = RowColFromIndex(*FList, CellMapOptions(), FRow, charIndexAtCaret() + Value);
        SetRow(rc.Row);
        SetCol(rc.Col);
    } catch (...) {
        FCaretNoMove = held;
        UpdateCaret();
        throw;
    }
    FCaretNoMove = held;
    UpdateCaret();
    // Comes after the caret has been placed and released, because the selection is extended to
    // where it now stands.
    ExtendSelection();
}

QString TEditor::SelText() const
{
    if (!Selected())
        return QString();
    // The lower bound matters: QString::mid takes -1 as "to the end", so an empty range must not
    // turn negative.
    if (FSelStr.Sr == FSelStr.Er)
        return RowTextAt(*FList, FSelStr.Sr).mid(FSelStr.Sc, std::max(0, FSelStr.Ec - FSelStr.Sc + 1));
    QString text;
    if (FSelectionMode == smBox) {
        for (int r = FSelDraw.Sr; r <= FSelDraw.Er; ++r) {
            const QString row = RowTextAt(*FList, r);
            int start = 0;
            int count = 0;
            BoxRowRange(row, CellMap(row, CellMapOptions()), FSelDraw.Sc, FSelDraw.Ec, start, count);
            // Rows too short to reach the box still add their CR LF, so the text keeps one line
            // per row of the box.
            text += row.mid(start, count) + QLatin1String("\r\n");
        }
        return text;
    }
    for (int r = FSelStr.Sr; r <= FSelStr.Er; ++r) {
        const QString row = RowTextAt(*FList, r);
        if (r == FSelStr.Sr)
            text += row.mid(FSelStr.Sc);
        else if (r == FSelStr.Er)
            text += row.left(FSelStr.Ec + 1);
        else
            text += row;
        if (r != FSelStr.Er && RowAttrAt(*FList, r) == raCrlf)
            text += QLatin1String("\r\n");
    }
    return text;
}

// Marks a search hit in the way FHitStyle asks for. FHitSelecting is set just while SetSelLength
// runs, to tell a hit from an ordinary selection.
void TEditor::SetHitSelLength(int Value)
{
    switch (FHitStyle) {
    case hsSelect: SetSelLength(Value); break;
    case hsDraw:
        FHitSelecting = true;
        SetSelLength(Value);
        FHitSelecting = false;
        break;
    case hsCaret:
        if (Value > 0) {
            FHitSelecting = true;
            SetSelLength(Value);
            FHitSelecting = false;
            if (Focused()) {
                const int row = FSelDraw.Sr;
                const int start = FSelDraw.Sc;
                // A hit that runs over several rows is shown on its first row alone, up to that
                // row's last cell.
                const int end = FSelDraw.Sr == FSelDraw.Er ? FSelDraw.Ec : RowCells(FSelDraw.Sr);
                SetRowCol(row, start);
                // The hit shows as a block caret over its cells.
                invalidateCaret();
                // From cell 4 to 9 at 8 pixels a cell the block is 40 pixels wide; a hit without
                // cells still gets 2, so something shows.
                m_caretRect.setWidth(std::max(2, FFontWidth * (end - start)));
                m_caretRect.setHeight(FFontHeight);
                // Invalidated before and after the change of size, so that both the old caret's
                // area and the new block are repainted.
                invalidateCaret();
            }
        } else {
            SetSelLength(Value);
        }
        break;
    }
    FHitSelLength = Value;
}

// ---- Metrics ----

namespace {

// Widths of the ASCII characters and of a wide character in the font last
// measured, for centring glyphs in their cells (other characters are drawn
// where their cell begins). Shared by all editors: the last one measured
// decides (they all use one font in practice).
int g_charWidths[128];
int g_wideWidth = 0;
QString g_measuredFont; // key of the font they were measured in

} // namespace

// Codes below 32 give 0, as they are not measured, and everything from 128 up counts as wide.
// Before the first measurement all widths are 0.
int EdControlCharWidth(char16_t Ch)
{
    return Ch < 128 ? g_charWidths[Ch] : g_wideWidth;
}

void TEditor::PreloadFont()
{
    QFont font(FontMap::substitute(QStringLiteral("FixedSys")));
    font.setStyleHint(QFont::TypeWriter);
    // Asking for a height makes Qt load the font now instead of at its first real use.
    const QFontMetrics fm(font);
    (void)fm.height();
}

void TEditor::measureCharWidths()
{
    // Measured when painting, in the font painted with: an editor's first
    // font is mostly replaced by its settings before it is ever shown, and
    // each measure loads a hundred glyphs.
    if (const QString key = m_drawFont.key(); key != g_measuredFont) {
        const QFontMetrics fm(m_drawFont);
        for (int c = 32; c < 128; ++c)
            g_charWidths[c] = fm.horizontalAdvance(QChar(c));
        // One hiragana letter stands for all wide characters.
        g_wideWidth = fm.horizontalAdvance(QChar(0x3042));
        g_measuredFont = key;
    }
}

// Derives the fonts used for drawing. FFont and FMBCSFont keep the names the program set, while
// the substitutes go into the copies. Kerning is off because characters are placed by cell.
void TEditor::updateDrawFonts()
{
    m_drawFont = FFont;
    m_drawFont.setFamily(FontMap::substitute(FFont.family()));
    if (FontMap::isFixedPitchName(FFont.family()))
        m_drawFont.setStyleHint(QFont::TypeWriter);
    m_drawFont.setKerning(false);
    m_drawFont.setUnderline(false);
    m_drawMbcsFont = FMBCSFont;
    m_drawMbcsFont.setFamily(FontMap::substitute(FMBCSFont.family()));
    m_drawMbcsFont.setKerning(false);
    m_drawMbcsFont.setUnderline(false);
    // The raw fonts were made from the previous drawing fonts, so they count as not ready.
    for (auto &row : m_rawFontsReady)
        std::fill(std::begin(row), std::end(row), false);
}

// Works from the inside out: fonts, cell size, sizes of the bars, then the rows and columns that
// fit. The last two depend on margins that include the bars.
void TEditor::UpdateMetrics()
{
    updateDrawFonts();
    const QFontMetrics fm(m_drawFont);
    // Some fonts report a negative leading, which would make rows overlap.
    FFontHeight = fm.height() + std::max(0, fm.leading());
    FFontAscent = fm.ascent();
    // The second font gets the same cell height.
    {
        const QFontMetrics mbcs(m_drawMbcsFont);
        // Scales just a font given in points, whose pixelSize() is -1. A size of 15 pixels with
        // height 20 beside a main height of 16 becomes 15 * 16 / 20 = 12.
        if (mbcs.height() > 0 && m_drawMbcsFont.pixelSize() <= 0) {
            const qreal size = QFontInfo(m_drawMbcsFont).pixelSize();
            m_drawMbcsFont.setPixelSize(std::max(1, int(size * fm.height() / mbcs.height())));
        }
    }
    // Cell width is the mean of a wide, a wider and a narrow letter plus the extra spacing: 10, 11
    // and 3 with spacing 1 give 9. It is at least 1 because it is used as a divisor.
    FFontWidth = std::max(1, (fm.horizontalAdvance(QLatin1Char('W')) + fm.horizontalAdvance(QLatin1Char('M'))
                              + fm.horizontalAdvance(QLatin1Char('i')))
                                     / 3
                                 + FMargin->Character());

    if (FRuler->Visible())
        UpdateRulerHeight();
    if (FLeftbar->Visible()) {
        UpdateLeftbarColumn();
        UpdateLeftbarWidth();
    }
    UpdateImagebarWidth();

    const int scrollExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool horizontal = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
    // Counts whole rows: 305 pixels with no top margin or scroll bar and 20 per row give 15. At
    // least one row is assumed, however small the window.
    FRowCount = std::max(1, (height() - TopMargin() - 5 - (horizontal ? scrollExtent : 0)) / std::max(1, RowHeight()));
    UpdateColCount();
}

// Separate from UpdateMetrics so that DoChange can use it when just the left bar's width changed.
// Width 400, left margin 20 and cells of 8 give (400 - 20 - 4) / 8 = 47.
void TEditor::UpdateColCount()
{
    const int scrollExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool vertical = FScrollBars == ssVertical || FScrollBars == ssBoth;
    FColCount = std::max(0, (width() - LeftMargin() - FFontWidth / 2 - (vertical ? scrollExtent : 0)) / FFontWidth);
}

void TEditor::UpdateScrollBars()
{
    // The list pointer is null once the destructor has detached from it.
    if (!FList)
        return;
    FVScrollMax = std::max(0, FList->Count() + FRowCount - 1);
    if (FTopRow > FVScrollMax) {
        FTopRow = FVScrollMax;
        viewport()->update();
    }
    FHScrollMax = FList->WordWrap() ? FList->WrapOption()->WrapByte() : MaxLineCells;
    // Scrolling right stops when the limit is about mid-window: at wrap width 80 with 40 columns
    // showing, the first column is at most 60.
    const int topColMax = std::max(0, FHScrollMax - FColCount / 2);
    if (FTopCol > topColMax) {
        FTopCol = topColMax;
        viewport()->update();
    }
    FLeftScrollWidth = FTopCol * FFontWidth;
    // Setting ranges and values makes the bars emit valueChanged; the flag marks these signals as
    // the editor's own and not a user's scrolling.
    m_settingScrollBars = true;
    QScrollBar *vbar = verticalScrollBar();
    // The text can be scrolled until it has left the window: 100 rows with 20 showing give
    // FVScrollMax 119 and a range of 0 to 100.
    vbar->setRange(0, std::max(0, std::max(FRowCount, FVScrollMax) - FRowCount + 1));
    vbar->setPageStep(FRowCount);
    vbar->setSingleStep(1);
    vbar->setValue(FTopRow);
    QScrollBar *hbar = horizontalScrollBar();
    hbar->setRange(0, std::max(0, FColCount / 2 + FHScrollMax - FColCount + 1));
    hbar->setPageStep(std::max(1, FColCount));
    hbar->setSingleStep(1);
    hbar->setValue(FTopCol);
    m_settingScrollBars = false;
}

void TEditor::RefreshMetrics()
{
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
}

// Wrapping comes before the colouring state, which is kept per row. The modified flag is cleared
// last, since changes made while loading may have set it.
void TEditor::Loaded()
{
    if (FList->WordWrap())
        FList->WrapAllRows();
    FList->InitBrackets();
    FModified = false;
}

// ---- The model's requests ----

bool TEditor::Focused() const
{
    return hasFocus();
}

void TEditor::SetRedraw(bool Value)
{
    viewport()->setUpdatesEnabled(Value);
}

// Without a scheme there is no parser, which tells the list that nothing is to be coloured.
std::unique_ptr<TRowStateParser> TEditor::CreateRowStateParser()
{
    TFountain *fountain = ActiveFountain();
    if (!fountain)
        return nullptr;
    return fountain->CreateParser();
}

int TEditor::DisplayHeight() const
{
    const QScreen *s = screen();
    return s ? s->geometry().height() : 1080;
}

bool TEditor::InitBracketsFull() const
{
    // The list may ask before the constructor has made the speed object.
    return FSpeed && FSpeed->InitBracketsFull();
}

TEditorClient::TLeftbarNumbers TEditor::LeftbarNumbers() const
{
    if (!FLeftbar->Visible() || !FLeftbar->ShowNumber())
        return lnNone;
    return FLeftbar->ShowNumberMode() == nmLine ? lnLines : lnRows;
}

// Character index under the caret, converted from its cell. After a leading tab of 8 cells, column
// 8 is index 1; a caret beyond the row's end gives the text's length.
int TEditor::charIndexAtCaret() const
{
    const QString text = RowTextAt(*FList, FRow);
    return std::min(int(text.size()), CharIndexOfCol(CellMap(text, CellMapOptions()), FCol));
}

// A continuation row gives the row just above it, not the first of its line: for a line in rows 4
// to 6, row 4 gives 4 and row 6 gives 5.
int TEditor::baseRowOf(int ARow) const
{
    return FList->FirstRowOfLine(ARow) == ARow ? ARow : ARow - 1;
}
