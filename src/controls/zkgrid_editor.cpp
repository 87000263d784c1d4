// The string grid's in-place editor: a line edit with an ellipsis button or
// a drop-down pick list, completing typed text from the list.

#include "controls/zkgrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QValidator>

#include <algorithm>

namespace {

// The editor's letter case, kept while typing, pasting or composing.
class CaseValidator : public QValidator
{
public:
    CaseValidator(TEditCharCase charCase, QObject *parent)
        : QValidator(parent)
        , m_case(charCase)
    {
    }
    // QLineEdit takes back the text as changed through the reference, so the conversion happens
    // here and no input is refused. SetCharCase installs this validator just for the two fixed
    // cases; a value other than ecUpperCase gives lower case.
    State validate(QString &input, int &) const override
    {
        input = m_case == ecUpperCase ? input.toUpper() : input.toLower();
        return Acceptable;
    }

private:
    TEditCharCase m_case;
};

QChar asciiUpper(QChar c)
{
    // In ASCII a small letter lies 32 above its capital: 'a' (97) becomes 'A' (65). Accented and
    // other letters pass unchanged and so compare exactly.
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c;
}

// The item begins with the prefix, ASCII letters compared without case.
bool startsWithAscii(const QString &item, const QString &prefix)
{
    // A shorter item cannot match, and the test keeps item.at(i) in range below. An empty prefix
    // matches whatever the item.
    if (item.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (asciiUpper(item.at(i)) != asciiUpper(prefix.at(i)))
            return false;
    }
    return true;
}

} // namespace

// The editor is a child of the grid's viewport, so its geometry is in viewport coordinates. The
// button is a child of the editor and is deleted with it.
TzkInplaceEditor::TzkInplaceEditor(TzkStringGrid *grid)
    : QLineEdit(grid->viewport())
    , m_grid(grid)
    , m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("InplaceEditor"));
    setFrame(false);
    // Reached by a click or by the grid, never by Tab: Tab belongs to the grid.
    setFocusPolicy(Qt::ClickFocus);
    // Drops go on to the grid.
    setAcceptDrops(false);
    // A click on the button leaves the focus in the edit, so it does not run focusOutEvent and
    // write the text to the cell.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, [this] { buttonClicked(); });
}

// The list is built at the first drop-down and then kept. It belongs to the editor, although the
// popup flag makes it a window of its own that can reach beyond the grid.
QListWidget *TzkInplaceEditor::CreatedList()
{
    if (m_list)
        return m_list;
    m_list = new QListWidget(this);
    m_list->setWindowFlags(Qt::Popup);
    m_list->setObjectName(QStringLiteral("PickList"));
    m_list->setFocusProxy(nullptr);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list has the focus while open, so its keys reach the editor through eventFilter.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListWidget::itemClicked, this, [this] { CloseUp(true); });
    m_list->hide();
    return m_list;
}

TzkInplaceEditor::~TzkInplaceEditor() = default;

void TzkInplaceEditor::SetEditStyle(TEditStyle value)
{
    m_editStyle = value;
    m_button->setVisible(value != esSimple);
    if (value == esEllipsis) {
        m_button->setArrowType(Qt::NoArrow);
        m_button->setText(QStringLiteral("..."));
    } else if (value == esPickList) {
        m_button->setText(QString());
        m_button->setArrowType(Qt::DownArrow);
    }
    // The button's width and the text margin depend on the style, so both are worked out again
    // after a change.
    layoutButton();
}

void TzkInplaceEditor::SetMaxLength(int value)
{
    m_maxLength = value;
    // Zero and negative values mean no limit of the caller's own: the edit then gets 32767, the
    // default of QLineEdit, while m_maxLength keeps the value as given.
    setMaxLength(value > 0 ? value : 32767);
}

void TzkInplaceEditor::SetCharCase(TEditCharCase value)
{
    if (value == m_charCase)
        return;
    m_charCase = value;
    // The old validator is deleted after the edit has been given the new one, so the edit does not
    // point at a deleted object in between.
    QValidator *old = const_cast<QValidator *>(validator());
    setValidator(value == ecNormal ? nullptr : new CaseValidator(value, this));
    delete old;
    // Text already in the edit is converted too. A return to ecNormal leaves it in the case it
    // has.
    if (value != ecNormal)
        setText(value == ecUpperCase ? text().toUpper() : text().toLower());
}

void TzkInplaceEditor::layoutButton()
{
    // The button is square up to 16 pixels: an edit 12 high gets a width of 12, one 20 high gets
    // 16. The right text margin of the same width keeps the text from running under it.
    const int w = m_editStyle == esSimple ? 0 : std::min(16, height());
    setTextMargins(0, 0, w, 0);
    if (w > 0)
        m_button->setGeometry(width() - w, 0, w, height());
}

void TzkInplaceEditor::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutButton();
}

// Loads the editor for the cell in m_inplaceCol and m_inplaceRow, which must be set before the
// call. Typed text not yet written to the grid is replaced.
void TzkInplaceEditor::UpdateContents()
{
    const int col = m_grid->m_inplaceCol;
    const int row = m_grid->m_inplaceRow;
    setText(m_grid->Cells(col, row));
    setModified(false);
    // The pick list may differ from cell to cell, so it is dropped here and fetched again when
    // next needed.
    m_items.clear();
    m_itemsLoaded = false;
    const bool dropList = m_grid->EditStyles(col) == geDropList;
    SetMaxLength(dropList ? -1 : 0);
    // From now on focusInEvent of the grid may call OnShowEditor as well; it tests this flag
    // first.
    m_grid->m_editorCreated = true;
    if (m_grid->OnShowEditor) {
        m_grid->OnShowEditor(m_grid, m_grid->Col(), m_grid->Row(), this);
        // A drop-down list keeps no length limit, whatever the handler set.
        if (dropList)
            SetMaxLength(-1);
    }
}

// Fetches the items on demand, the editor's own handler going before the grid's. The reference is
// to m_items, which UpdateContents clears, so callers that go on to change the text work on a
// copy.
const QStringList &TzkInplaceEditor::PickListItems()
{
    if (!m_itemsLoaded) {
        m_items.clear();
        const TOnGetPickListItems &handler = OnGetPickListItems ? OnGetPickListItems : m_grid->OnGetPickListitems;
        if (handler)
            handler(m_grid->Col(), m_grid->Row(), m_items);
        // An empty answer does not count as loaded, so the handler is asked again at the next
        // call.
        m_itemsLoaded = !m_items.isEmpty();
    }
    return m_items;
}

bool TzkInplaceEditor::ListVisible() const
{
    return m_list && m_list->isVisible();
}

void TzkInplaceEditor::DropDown()
{
    if (m_editStyle != esPickList || ListVisible())
        return;
    const QStringList items = PickListItems();
    if (items.isEmpty())
        return;
    CreatedList()->clear();
    m_list->addItems(items);
    m_list->setFont(font());
    // The search is exact, with case. Text that is not in the list gives -1, and then there is no
    // row to select or scroll to.
    const int current = int(items.indexOf(text()));
    m_list->setCurrentRow(current);
    // With 20 items and DropDownRows() at 8, the list is 8 rows high plus its frame, and is
    // widened by the scroll bar so that the bar does not cover the text.
    const int rows = std::min<int>(int(items.size()), DropDownRows());
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height());
    const int frame = 2 * m_list->frameWidth();
    int width = std::max(this->width(), m_list->sizeHintForColumn(0) + frame + 4);
    if (int(items.size()) > rows)
        width += m_list->verticalScrollBar()->sizeHint().width();
    const QSize size(width, rows * rowHeight + frame);
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        // The list goes above the edit when it does not fit below. With the edit's top at 1000,
        // its height 20, a list of 160 and a screen bottom of 1079, 1020 + 160 is too far down, so
        // the list starts at 840.
        if (pos.y() + size.height() > avail.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        // std::clamp needs an upper bound not below the lower one. The inner std::max ensures that
        // for a list wider than the screen, which then starts at the left edge.
        pos.setX(std::clamp(pos.x(), avail.left(), std::max(avail.left(), avail.right() - size.width())));
    }
    m_list->setGeometry(QRect(pos, size));
    m_list->show();
    // The popup reason tells focusOutEvent that the edit is not being left, so the text is not
    // written to the cell yet.
    m_list->setFocus(Qt::PopupFocusReason);
    if (current >= 0)
        m_list->scrollToItem(m_list->item(current));
}

void TzkInplaceEditor::CloseUp(bool Accept)
{
    if (!ListVisible())
        return;
    // The choice is read before the list closes.
    const int index = m_list->currentRow();
    // The list is hidden before the text changes and the handler runs, so ListVisible() is false
    // there and a nested CloseUp returns at once.
    m_list->hide();
    const bool accepted = Accept && index >= 0;
    if (accepted) {
        setText(m_list->item(index)->text());
        setModified(true);
        selectAll();
    }
    if (isVisible())
        setFocus(Qt::PopupFocusReason);
    // The handler runs last, when the edit already holds the chosen text. The choice is put in the
    // edit alone; InputComplite writes it to the cell later.
    if (accepted && m_grid->OnSelectListItems)
        m_grid->OnSelectListItems(m_grid, m_grid->Col(), m_grid->Row(), index);
}

// Returning true keeps a key from the list. Plain Up and Down fall through to the list and move
// its current row; with Alt they accept the row and close it.
bool TzkInplaceEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: CloseUp(true); return true;
        case Qt::Key_Escape: CloseUp(false); return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (key->modifiers() & Qt::AltModifier) {
                CloseUp(true);
                return true;
            }
            break;
        case Qt::Key_F4: CloseUp(true); return true;
        default: break;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

void TzkInplaceEditor::buttonClicked()
{
    if (m_editStyle == esPickList) {
        // A press on the button while the list is open closes it without taking the current row.
        if (ListVisible())
            CloseUp(false);
        else
            DropDown();
        return;
    }
    if (m_grid->OnEditButtonClick)
        m_grid->OnEditButtonClick(m_grid);
    if (OnEditButtonClick)
        OnEditButtonClick(this);
}

// Writes the text to the grid's current cell, so it must run before the current cell moves.
// Unchanged text is not written, which spares the grid a needless SetEditText.
void TzkInplaceEditor::InputComplite()
{
    const int col = m_grid->Col();
    const int row = m_grid->Row();
    if (text() != m_grid->Cells(col, row))
        m_grid->SetEditText(col, row, text());
}

void TzkInplaceEditor::selectionBounds(int &start, int &end) const
{
    if (hasSelectedText()) {
        start = selectionStart();
        end = selectionEnd();
    } else {
        // selectionStart() is -1 without a selection, so the caret stands for both ends and
        // callers can compare positions directly.
        start = end = cursorPosition();
    }
}

bool TzkInplaceEditor::Complete(QChar ch)
{
    if (m_editStyle != esPickList)
        return false;
    const ushort code = ch.unicode();
    // Backspace, Tab and Escape are not text to complete.
    if (code == 8 || code == 9 || code == 27)
        return false;
    // The selected rest of an earlier completion does not count as typed. With the items Berlin
    // and Bern, "Be" and then "r" gives "Berlin" with "lin" selected; a following "n" makes the
    // prefix "Bern" and finds the second item.
    const QString prefix = (hasSelectedText() ? text().left(selectionStart()) : text()) + ch;
    const QStringList items = PickListItems();
    for (const QString &item : items) {
        if (!startsWithAscii(item, prefix))
            continue;
        // The whole item is taken, so typed letters change to the item's own case.
        setText(item);
        setModified(true);
        // The caret after the prefix, the rest of the item selected.
        setCursorPosition(int(item.size()));
        cursorBackward(true, int(item.size() - prefix.size()));
        return true;
    }
    return false;
}

// Runs the grid's character step first, then completion, then plain typing. The grid passes
// gridDone when it has already run KeyPress for the character, which would otherwise happen twice.
// Without a key event the character is inserted directly.
void TzkInplaceEditor::CharStage(QChar ch, QKeyEvent *event, bool gridDone)
{
    if (!gridDone && m_grid->KeyPress(ch))
        return;
    // The grid may have closed the editor or moved on.
    if (!isVisible() || ch.isNull())
        return;
    if (Complete(ch))
        return;
    if (event)
        QLineEdit::keyPressEvent(event);
    else
        insert(QString(ch));
}

bool TzkInplaceEditor::event(QEvent *event)
{
    // Tab is a key of the grid's tables, never a focus move of the edit.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Handled before QLineEdit::event, where Tab could become a focus move.
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

// The order matters: OnKeyDown may change the key or set it to 0 to swallow it, then come the keys
// of the grid's mode, the standard editor keys and the character step. What none of them takes
// goes to QLineEdit.
void TzkInplaceEditor::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    const Qt::KeyboardModifiers shift = event->modifiers();
    event->accept();
    if (m_grid->OnKeyDown) {
        m_grid->OnKeyDown(m_grid, key, shift);
        if (!key)
            return;
    }
    // This step may close the editor, so the standard keys are tried just while it is still
    // visible.
    bool taken = m_grid->EditorKeyDown(key, shift);
    if (!taken && isVisible())
        taken = m_grid->editorStandardKeyDown(key, shift);
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter runs its character step even when the key-down step has taken it, because KeyPress is
    // where the editor is closed.
    if (enter) {
        QChar ch(u'\r');
        if (!m_grid->KeyPress(ch) && isVisible()) {
            // Enter left to the edit switches between all and nothing selected.
            if (selectionStart() == 0 && selectedText().size() == text().size())
                deselect();
            else
                selectAll();
        }
        return;
    }
    if (taken)
        return;
    const QString text = event->text();
    // Backspace has code 8 but takes part in the character step. Delete, whose text may be code
    // 127, and keys with Ctrl or Alt go on to QLineEdit.
    const bool typed = !text.isEmpty() && !(shift & (Qt::ControlModifier | Qt::AltModifier))
                       && (text.at(0).unicode() >= 32 || key == Qt::Key_Backspace) && text.at(0).unicode() != 127;
    if (typed) {
        CharStage(key == Qt::Key_Backspace ? QChar(u'\b') : text.at(0), event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TzkInplaceEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // A finished composition arrives as its characters, each through the
    // character step, so the pick list completes from it as from keys.
    if (!event->commitString().isEmpty() && event->preeditString().isEmpty() && event->replacementLength() == 0) {
        const QString commit = event->commitString();
        for (QChar ch : commit) {
            // The grid's step for one character may close the editor; the rest of the composition
            // is then dropped.
            if (!isVisible())
                break;
            CharStage(ch, nullptr);
        }
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TzkInplaceEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_editStyle != esPickList) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    // A double-click steps to the next item of a list of two or more.
    const QStringList items = PickListItems();
    if (items.size() < 2)
        return;
    // Text not in the list gives -1 + 1 = 0, the first item. From the last of three items, (2 + 1)
    // % 3 is 0 again.
    const int index = int((items.indexOf(text()) + 1) % items.size());
    setText(items.at(index));
    setModified(true);
    selectAll();
}

void TzkInplaceEditor::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Opening the pick list or another popup is not leaving the editor. Otherwise the grid decides
    // from the new focus widget whether to write the text.
    if (event->reason() != Qt::PopupFocusReason && !ListVisible())
        m_grid->focusLeft(QApplication::focusWidget());
}
