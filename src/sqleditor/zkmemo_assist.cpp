// The completion popup of the SQL editor and the name before the caret.

#include "sqleditor/zkmemo.h"

#include "core/zksub_text.h"
#include "platform/fonts/fontmap.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSizeGrip>

namespace {

// Delimiters that end a dotted name: a full stop and brackets stay in it.
bool isHardDelimiter(QChar c)
{
    // A closing or opening bracket counts as a delimiter elsewhere, so "[my table].x" is cut here
    // only at the blank, while its brackets stay with the name.
    return TzkMemo::IsDelimiter(c) && c != u'.' && c != u'[' && c != u']';
}

// Only the caption is folded here, so the filter must arrive in upper case already. An empty
// filter matches any caption.
bool startsWithUpper(const QString &caption, const QString &upperFilter)
{
    if (caption.size() < upperFilter.size())
        return false;
    for (qsizetype i = 0; i < upperFilter.size(); ++i) {
        if (caption[i].toUpper() != upperFilter[i])
            return false;
    }
    return true;
}

// Folds one UTF-16 unit at a time, so the length stays the same and the filter can be compared
// with a caption index by index. QString::toUpper() could lengthen the text.
QString upperUnits(QString s)
{
    for (QChar &c : s)
        c = c.toUpper();
    return s;
}

} // namespace

// ---- The name before the caret ----

QString TzkMemo::GetCodeAssistToken()
{
    // The caret may stand on a row past the last one the list holds, as in an empty text. That
    // gives an empty token and not an index error.
    if (ListCount() == 0 || Row() >= ListCount())
        return QString();
    const QString s = ListString(Row());
    if (s.isEmpty())
        return QString();
    // Index of the character just before the caret. It is -1 at the start of a row and past the
    // end when the caret stands beyond the text; both give an empty token.
    const int c = CaretCharIndex() - 1;
    if (c < 0 || c >= s.size())
        return QString();
    const QChar b = s[c];
    const bool hasA = c > 0;
    const QChar a = hasA ? s[c - 1] : QChar();
    // A full stop with nothing, a blank or a control character before it has no name in front, so
    // it is returned alone. TLookup::Run() then puts the default schema in its place.
    if ((!hasA || a.unicode() <= u' ') && b == u'.')
        return QStringLiteral(".");
    // On a row that contains "csv" in any letter case, a full stop after a quote, another full
    // stop or an opening bracket is also returned alone, without the text in front of it.
    if (hasA && b == u'.' && (a == u'\'' || a == u'.' || a == u'[')
        && s.contains(QLatin1String("csv"), Qt::CaseInsensitive))
        return QStringLiteral(".");
    // Right after a delimiter other than a full stop there is no name to complete. Run() reads the
    // empty string as a request for the general list.
    if (b != u'.' && IsDelimiter(b))
        return QString();
    // Walks back to the nearest delimiter that cannot belong to a dotted name. With the caret
    // after "from dbo.Us" it stops at the blank and returns "dbo.Us"; a trailing full stop is
    // kept, because the caller tells a finished name part from one being typed by it.
    int start = c;
    while (start > 0 && !isHardDelimiter(s[start - 1]))
        --start;
    return s.mid(start, c - start + 1);
}

void TzkMemo::CloseCodeAssist()
{
    if (!CodeAssist)
        return;
    TzkCodeAssist *popup = CodeAssist;
    // Cleared before the popup is hidden, so a call that comes back here during hide() or
    // setFocus() finds nothing left to close.
    CodeAssist = nullptr;
    // The size and column widths are kept in the editor, since the popup itself goes away; the
    // constructor of the next popup reads them.
    CASize.Width = popup->width();
    CASize.Height = popup->height();
    CASize.ColumnWidth = {popup->columnWidth(0), popup->columnWidth(1)};
    popup->setEnabled(false);
    popup->hide();
    // A key handler of the popup may be closing it: it goes once that
    // handler has returned.
    popup->deleteLater();
    if (isVisible())
        setFocus();
}

// ---- TzkCodeAssist ----

TzkCodeAssist::TzkCodeAssist(TzkMemo *AEdit, QWidget *AOwner, int X, int Y)
    : QTreeWidget(AOwner)
    , FOwner(AEdit)
{
    setObjectName(QStringLiteral("CodeAssist"));
    hide();
    // A sub-window, so the size grip resizes the popup and not the form.
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    setFrameShape(QFrame::Box);
    // Neither the list nor its parts may take the focus on a click, since typing has to go on in
    // the editor.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    header()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setMinimumSize(200, 100);
    setFont(QFont(FontMap::substitute(QStringLiteral("ＭＳ ゴシック")), 10));
    setColumnCount(2);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(true);

    const TzkCodeAssistSize &size = AEdit->CASize;
    // The size saved at the last close, raised to the same minimum as set above. On the first
    // opening there are no saved column widths, and the defaults stay.
    int width = std::max(size.Width, 200);
    const int height = std::max(size.Height, 100);
    if (size.ColumnWidth.size() >= 2) {
        setColumnWidth(0, size.ColumnWidth[0]);
        setColumnWidth(1, size.ColumnWidth[1]);
    }
    // Below the caret row, kept inside the editor's width.
    const QPoint caret = AEdit->viewport()->mapTo(AOwner, QPoint(X, Y + AEdit->RowHeight() + 2));
    const QPoint editorLeft = AEdit->mapTo(AOwner, QPoint(0, 0));
    const int editorWidth = AEdit->width();
    // An editor narrower than 200 pixels still gets a popup of 200, which then reaches past its
    // right edge.
    if (width > editorWidth)
        width = std::max(editorWidth, 200);
    int left = caret.x();
    // How far the popup, with a margin of 30, would pass the editor's right edge. With the caret
    // 500 from the left edge, a width of 300 and an editor of 600, this is 500 + 300 + 30 - 600 =
    // 230, so the popup moves left to 270. It never starts left of the editor.
    const int excess = (caret.x() - editorLeft.x()) + width + 30 - editorWidth;
    if (excess > 0)
        left = std::max(editorLeft.x(), left - excess);
    setGeometry(left, caret.y(), width, height);

    // Never shown: it holds the filter text and its own cursor position, which HandleKey() moves
    // along with the keys typed in the editor.
    Buf = new QLineEdit(this);
    Buf->setObjectName(QStringLiteral("Buf"));
    Buf->hide();
    m_grip = new QSizeGrip(this);
    m_grip->setFocusPolicy(Qt::NoFocus);
    m_grip->resize(m_grip->sizeHint());

    // The tree holds only the rows made so far, so a scroll by the user has to bring in more. One
    // call of AddItems() makes at most one row.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        for (int i = 0; i < 6; ++i)
            AddItems();
    });
}

TzkCodeAssist::~TzkCodeAssist()
{
    // CloseCodeAssist() has usually cleared the pointer by now, and since the deletion is deferred
    // a newer popup may already be registered. Only a pointer to this object is reset.
    if (FOwner && FOwner->CodeAssist == this)
        FOwner->CodeAssist = nullptr;
}

void TzkCodeAssist::SetBuffer(const QString &buffer)
{
    // Sets the filter without applying it; ShowItems() has to follow. The cursor goes to the end,
    // where further typing continues the name.
    Buf->setText(buffer);
    Buf->end(false);
}

QString TzkCodeAssist::Buffer() const
{
    return Buf->text();
}

// Index counts in the filtered lists, which must hold an entry for it in all three. A negative
// image number or a missing ImageOf leaves the row without an icon.
void TzkCodeAssist::addRow(int Index)
{
    auto *item = new QTreeWidgetItem(QStringList{CaptionListW[Index], SubItemListW[Index]});
    const int image = ImageListW[size_t(Index)];
    if (image >= 0 && ImageOf)
        item->setIcon(0, ImageOf(image));
    addTopLevelItem(item);
}

// Builds the filtered lists anew from the full ones, which stay untouched, so deleting a character
// brings rows back. Up to ItemMax rows become tree items at once; the rest wait in the filtered
// lists for AddItems().
void TzkCodeAssist::ShowItems()
{
    const QString text = Buf->text();
    const QString trimmed = text.trimmed();
    // setText() moves the cursor to the end, so it is called only when trimming has changed
    // something. Otherwise a cursor in the middle of the filter would be lost.
    if (trimmed != text)
        Buf->setText(trimmed);
    const QString filter = upperUnits(trimmed);
    setUpdatesEnabled(false);
    clear();
    CaptionListW.clear();
    SubItemListW.clear();
    ImageListW.clear();
    for (qsizetype i = 0; i < CaptionList.size(); ++i) {
        if (!filter.isEmpty() && !startsWithUpper(CaptionList[i], filter))
            continue;
        CaptionListW.append(CaptionList[i]);
        // The type and image lists may be shorter than the captions. Filling the gaps with an
        // empty text and -1 keeps the three filtered lists equally long, as addRow() needs.
        SubItemListW.append(i < SubItemList.size() ? SubItemList[i] : QString());
        ImageListW.push_back(size_t(i) < ImageList.size() ? ImageList[size_t(i)] : -1);
        if (topLevelItemCount() < ItemMax)
            addRow(int(CaptionListW.size()) - 1);
    }
    // Accept() takes the current row, so the first match is made current after each filtering.
    if (topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
    setUpdatesEnabled(true);
}

void TzkCodeAssist::AddItems()
{
    // Tree rows are made in the order of the filtered lists, so the number of rows is also the
    // index of the next entry. Once all are made, the call does nothing.
    const int rows = topLevelItemCount();
    if (rows < CaptionListW.size())
        addRow(rows);
}

void TzkCodeAssist::moveCurrent(int Delta)
{
    const int rows = topLevelItemCount();
    if (rows == 0)
        return;
    // Clamping lets callers pass a step that is too large: Home and End pass the row count. With
    // no current row the index is -1, and a step of 1 lands on row 0.
    const int index = std::clamp(indexOfTopLevelItem(currentItem()) + Delta, 0, rows - 1);
    setCurrentItem(topLevelItem(index));
    scrollToItem(topLevelItem(index));
}

// Replaces the name part around the caret with the current row, closes the popup and then types
// Ch. Without a selected row it only closes and types; 13 stands for accepting without typing
// anything.
void TzkCodeAssist::Accept(char16_t Ch)
{
    QPointer<TzkMemo> memo = FOwner;
    if (!memo)
        return;
    QTreeWidgetItem *item = currentItem();
    if (item && item->isSelected() && memo->Row() < memo->ListCount()) {
        const QString s = memo->ListString(memo->Row());
        const int c = std::min(memo->CaretCharIndex(), int(s.size()));
        // The part to replace reaches to the nearest delimiter on both sides, taking in a closing
        // bracket on the right and an opening one on the left. In "dbo.[User]" with the caret
        // after "Us", three characters go on each side, which removes "[User]" and keeps "dbo.".
        int right = c;
        while (right < s.size() && (!TzkMemo::IsDelimiter(s[right]) || s[right] == u']'))
            ++right;
        int left = c - 1;
        while (left >= 0 && (!TzkMemo::IsDelimiter(s[left]) || s[left] == u'['))
            --left;
        // The name part around the caret goes through the editor's own keys,
        // so each removal can be undone as typing can.
        for (int i = c; i < right; ++i)
            memo->EditorKeyDown(Qt::Key_Delete, Qt::NoModifier);
        for (int i = left + 1; i < c; ++i)
            memo->EditorKeyChar(8, Qt::NoModifier);
        // The rows are keywords or names read from the catalogue: a name
        // that looks bracketed ("[x]") is a name of its own, written [[x]]].
        QString text = item->text(0);
        // The star and the words of the reserved-word table go in as they are; brackets would turn
        // them into plain names.
        if (text != QLatin1String("*") && !FRWTable.contains(text))
            text = BracketCatalogName(text, FUseBQuote);
        memo->PutStringToLine(text);
    }
    // Closed before Ch is sent, so that the character is ordinary typing and does not come back to
    // this popup.
    memo->CloseCodeAssist();
    if (Ch != 13 && memo)
        memo->EditorKeyChar(Ch, Qt::NoModifier);
}

bool TzkCodeAssist::WantsShortcut(const QKeyEvent *Event) const
{
    // Shift and the keypad flag do not matter here: Shift+End or a keypad arrow is judged like the
    // plain key. Alt and the other modifiers still rule a key out.
    const Qt::KeyboardModifiers mods = Event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    switch (Event->key()) {
    case Qt::Key_V:
    case Qt::Key_X: return mods == Qt::ControlModifier;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Space: return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    default: return mods == Qt::NoModifier && !Event->text().isEmpty();
    }
}

// Returns true when the key is used up here, and false when it is also meant for the text. Typed
// characters, Backspace, Delete, Left and Right change Buf and return false, which keeps the
// filter in step with the editor.
bool TzkCodeAssist::HandleKey(QKeyEvent *Event)
{
    const int key = Event->key();
    const Qt::KeyboardModifiers mods = Event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    QPointer<TzkCodeAssist> self(this);
    // Rows in one page less one, so a row of the old page stays in view: 200 pixels with rows of
    // 20 give 9. The inner limit avoids dividing by zero or by the -1 of an empty list.
    const int page = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)) - 1);
    switch (key) {
    case Qt::Key_PageDown:
        // Rows are made before the move, because moveCurrent() cannot go past the rows that exist.
        for (int i = 0; i < 8; ++i)
            AddItems();
        moveCurrent(page);
        return true;
    case Qt::Key_End:
        // The last match may not have a tree row yet, so all remaining ones are made first.
        while (topLevelItemCount() < CaptionListW.size())
            AddItems();
        moveCurrent(topLevelItemCount());
        return true;
    case Qt::Key_PageUp: moveCurrent(-page); return true;
    case Qt::Key_Home:
        Buf->home(false);
        moveCurrent(-topLevelItemCount());
        return true;
    case Qt::Key_Down:
        AddItems();
        moveCurrent(1);
        return true;
    case Qt::Key_Up: moveCurrent(-1); return true;
    case Qt::Key_Left:
        // At the start of the filter a further step left takes the caret out of the name part, so
        // the popup closes.
        if (Buf->cursorPosition() > 0)
            Buf->cursorBackward(false);
        else if (FOwner)
            FOwner->CloseCodeAssist();
        return false;
    case Qt::Key_Right:
        if (Buf->cursorPosition() >= Buf->text().size()) {
            if (FOwner)
                FOwner->CloseCodeAssist();
        } else {
            Buf->cursorForward(false);
        }
        return false;
    case Qt::Key_Delete:
        Buf->del();
        ShowItems();
        return false;
    case Qt::Key_V:
        // Without Ctrl this is the letter v, which falls through to the typed characters below; X
        // works the same way.
        if (ctrl && !alt) {
            if (FOwner)
                FOwner->WMPaste();
            return true;
        }
        break;
    case Qt::Key_X:
        if (ctrl && !alt) {
            if (FOwner)
                FOwner->WMCut();
            return true;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: Accept(9); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: Accept(13); return true;
    case Qt::Key_Escape:
        if (FOwner)
            FOwner->CloseCodeAssist();
        return true;
    case Qt::Key_Backspace:
        // With the filter's cursor at its start, Backspace removes text in front of the name part.
        // The popup no longer fits then and closes, and the key goes on to the editor.
        if (Buf->cursorPosition() == 0) {
            if (FOwner)
                FOwner->CloseCodeAssist();
            return false;
        }
        Buf->backspace();
        ShowItems();
        return false;
    case Qt::Key_Space:
        // Ctrl+Space is used up without any effect while the popup is open.
        if (!ctrl)
            Accept(u' ');
        return true;
    default: break;
    }
    const QString text = Event->text();
    if (text.size() != 1 || ctrl || alt || text[0].unicode() < u' ')
        return false;
    const QChar ch = text[0];
    // These characters end a name, so they take the current row and are typed after it. A full
    // stop on the row "dbo" gives "dbo.".
    if (ch == u'%' || ch == u',' || ch == u'.' || ch == u';') {
        Accept(ch.unicode());
        return true;
    }
    Buf->insert(text);
    ShowItems();
    return false;
}

void TzkCodeAssist::HandleCommit(const QString &Text)
{
    // Committed text may be several characters long and goes into the filter whole; unlike a typed
    // character, a full stop or comma in it accepts nothing.
    Buf->insert(Text);
    ShowItems();
}

void TzkCodeAssist::resizeEvent(QResizeEvent *Event)
{
    QTreeWidget::resizeEvent(Event);
    // The constructor sets the geometry before it makes the grip, so a resize has to cope without
    // one.
    if (m_grip)
        m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    if (m_grip)
        m_grip->raise();
}

void TzkCodeAssist::wheelEvent(QWheelEvent *Event)
{
    // Rows are added first, so the scroll range has already grown when the base class handles the
    // wheel.
    for (int i = 0; i < 8; ++i)
        AddItems();
    QTreeWidget::wheelEvent(Event);
}

void TzkCodeAssist::mouseDoubleClickEvent(QMouseEvent *Event)
{
    Event->accept();
    // A double click takes the row as Enter does, with no character typed after it.
    Accept(13);
}

void TzkCodeAssist::focusInEvent(QFocusEvent *Event)
{
    // The editor keeps the focus while the popup is open.
    QTreeWidget::focusInEvent(Event);
    if (FOwner)
        FOwner->setFocus();
}
