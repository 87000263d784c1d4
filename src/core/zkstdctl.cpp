/*
 * Gives line edits, combo boxes, check boxes and radio buttons data-entry key handling and a saved
 * value to compare with, and adds select-all to a list box. Key events enter through
 * TzkInputControl, which takes Tab, then Enter, then asks the control's MoveOnArrow, and leaves
 * the rest to the Qt class. Text rules work through validators that rewrite text rather than
 * refuse it. TzkStrEdit and the combo box use them for letter case, TzkNumEdit for digits. With
 * the typed-only switch, TzkStrEdit also needs a flag held while a user input handler runs, and
 * the last accepted text.
 */
#include "core/zkstdctl.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Skips characters up to code 32 from both ends; the text is blank when the two positions meet, so
// an empty text counts as blank.
bool isBlankText(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return first == last;
}

bool isTabKey(const QKeyEvent *k)
{
    // Ctrl+Tab and Alt+Tab keep their usual meaning. Shift passes, because Qt reports Shift+Tab as
    // Key_Backtab.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    return k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
}

// Gives a Tab key the control wants to its key handler instead of letting
// the focus move; true when it did.
template<typename Press>
bool keepTabKey(QEvent *e, bool wantTabs, Press press)
{
    if (e->type() != QEvent::KeyPress || !wantTabs || !isTabKey(static_cast<QKeyEvent *>(e)))
        return false;
    press(static_cast<QKeyEvent *>(e));
    // Accepted even when the control ignores it, so no parent moves the focus.
    e->accept();
    return true;
}

bool isReturnKey(const QKeyEvent *k)
{
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

// A disabled field looks like a button face, as the desktop's disabled edits do.
void useButtonFaceWhenDisabled(QWidget *w)
{
    QPalette p = w->palette();
    // The colour is copied when this runs, so a later change of the button colour does not reach
    // the disabled field by itself.
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Button));
    w->setPalette(p);
}

// Rewrites whatever reaches an edit's text: QLineEdit runs it on typed,
// pasted and assigned text alike, and emits one change with the result.
class RewriteValidator : public QValidator
{
public:
    using Rewrite = std::function<QString(const QString &, int &)>;
    RewriteValidator(Rewrite rewrite, QObject *parent)
        : QValidator(parent)
        , m_rewrite(std::move(rewrite))
    {
    }
    State validate(QString &input, int &pos) const override
    {
        input = m_rewrite(input, pos);
        // Always Acceptable, so the edit takes the rewritten text instead of refusing the input.
        return Acceptable;
    }

private:
    Rewrite m_rewrite;
};

QValidator *caseValidator(TEditCharCase charCase, QObject *parent)
{
    if (charCase == ecNormal)
        return nullptr;
    return new RewriteValidator(
        [charCase](const QString &text, int &pos) {
            QString out = charCase == ecUpperCase ? text.toUpper() : text.toLower();
            // Case conversion can change the length ("ß" becomes "SS" in upper case), so the caret
            // is kept within the result.
            pos = qMin<int>(pos, out.size());
            return out;
        },
        parent);
}

// General number form without an exponent, at most 15 significant digits.
QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == 0)
        return QStringLiteral("0");
    // Rounding to 15 digits first removes binary noise: 0.1 + 0.2 becomes 0.3. Its exponent is -1,
    // so 15 decimals are printed and the trailing zeros cut, leaving "0.3". For 1234.5 the
    // exponent is 3 and 11 decimals are printed. Zero has returned before this, as its logarithm
    // is not finite.
    const double rounded = QString::number(value, 'g', 15).toDouble();
    const int exponent = int(std::floor(std::log10(std::fabs(rounded))));
    const int decimals = qBound(0, 14 - exponent, 340);
    QString text = QString::number(rounded, 'f', decimals);
    // Zeros are cut only after a decimal point; from exponent 14 up no decimals are printed, and
    // the zeros at the end belong to the number.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

double TextToFloatDef(const QString &text, double def)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : def;
}

// ---------------------------------------------------------------------------

template<class Base>
bool TzkInputControl<Base>::event(QEvent *e)
{
    // QWidget::event moves the focus on Tab before keyPressEvent is reached, so the key has to be
    // caught here. The call is virtual: a derived class's own key handler sees the Tab too.
    if (keepTabKey(e, m_wantTabs, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return Base::event(e);
}

template<class Base>
void TzkInputControl<Base>::keyPressEvent(QKeyEvent *e)
{
    // Returning without the base handler leaves the event accepted, so a line edit emits no
    // returnPressed and a dialog's default button is not pressed.
    if (isReturnKey(e) && m_wantReturns) {
        this->focusNextPrevChild(true);
        return;
    }
    if (m_wantArrow && MoveOnArrow(e))
        return;
    Base::keyPressEvent(e);
}

template<class Base>
void TzkInputControl<Base>::focusInEvent(QFocusEvent *e)
{
    Base::focusInEvent(e);
    // Focus also comes back when the window is activated again, so with AutoSave IsChanged
    // compares with the value at the latest of these moments, not the first.
    if (m_autoSave)
        SaveNow();
}

// The template's handlers are defined in this source file, so a control with another Base needs
// its own line here or it will not link.
template class TzkInputControl<QLineEdit>;
template class TzkInputControl<QComboBox>;
template class TzkInputControl<QCheckBox>;
template class TzkInputControl<QRadioButton>;

// ---------------------------------------------------------------------------

TzkCustomEdit::TzkCustomEdit(QWidget *parent)
    : TzkInputControl(parent)
{
    useButtonFaceWhenDisabled(this);
}

bool TzkCustomEdit::IsNull() const
{
    return isBlankText(text());
}

// Returning false hands the key to the line edit for normal caret movement. In "abc" Right leaves
// the field with the caret at 3 but not at 2. In an empty field both Left and Right leave. A
// selection starts before the end of the text, so Right with a selection stays in the field.
bool TzkCustomEdit::MoveOnArrow(QKeyEvent *e)
{
    bool next = false;
    switch (e->key()) {
    case Qt::Key_Up: break;
    case Qt::Key_Down: next = true; break;
    case Qt::Key_Left:
        if (cursorPosition() != 0 || hasSelectedText())
            return false;
        break;
    case Qt::Key_Right:
        if ((hasSelectedText() ? selectionStart() : cursorPosition()) != text().size())
            return false;
        next = true;
        break;
    default: return false;
    }
    focusNextPrevChild(next);
    return true;
}

// ---------------------------------------------------------------------------

TzkStrEdit::TzkStrEdit(QWidget *parent)
    : TzkCustomEdit(parent)
{
}

void TzkStrEdit::SetCharCase(TEditCharCase charCase)
{
    // Assigning the text clears the undo history and the selection and moves the caret to the end,
    // so an unchanged case must not get that far.
    if (charCase == m_charCase)
        return;
    m_charCase = charCase;
    applyCase();
    // The text already shown takes the new case as well (not with the
    // switch: it was assigned).
    setText(text());
}

void TzkStrEdit::SetCaseTypedOnly(bool on)
{
    if (on == m_caseTypedOnly)
        return;
    m_caseTypedOnly = on;
    // Connected once and kept when the switch goes off, so turning it on again neither doubles the
    // connection nor finds a stale text. The current text is stored first because the signal tells
    // only of later changes.
    if (on && !m_followsText) {
        m_followsText = true;
        m_acceptedText = text();
        connect(this, &QLineEdit::textChanged, this, [this](const QString &accepted) { m_acceptedText = accepted; });
    }
    applyCase();
}

void TzkStrEdit::applyCase()
{
    // The old validator is deleted only after another, or none, has taken its place, so the edit
    // never points to a deleted one. Without the delete, replaced validators would stay until the
    // edit is destroyed.
    QValidator *old = const_cast<QValidator *>(validator());
    if (!m_caseTypedOnly || m_charCase == ecNormal) {
        setValidator(caseValidator(m_charCase, this));
    } else {
        // The validator sees the whole new text. Only the range the user's
        // input put in (between the parts before and after it that the old
        // text shares) is cased, or every keystroke would re-case the rest.
        setValidator(new RewriteValidator(
            [this](const QString &input, int &pos) {
                if (!m_userInput)
                    return input;
                // The line edit's own text is already the new one here.
                const QString &before = m_acceptedText;
                // Counts the shared characters at the front, then at the back. With "tbl_a" and a
                // typed "x", head is 5, tail is 0, and upper case gives "tbl_aX". The back count
                // stops at shorter - head so the two parts cannot overlap: from "aa" to "aaa" head
                // is 2 and tail must stay 0, or the result would be "aaAaa".
                qsizetype head = 0;
                const qsizetype shorter = qMin(before.size(), input.size());
                while (head < shorter && before.at(head) == input.at(head))
                    ++head;
                qsizetype tail = 0;
                while (tail < shorter - head
                       && before.at(before.size() - 1 - tail) == input.at(input.size() - 1 - tail))
                    ++tail;
                const QString inserted = input.mid(head, input.size() - head - tail);
                // A pure deletion puts nothing in: from "abc" to "ac" head and tail are both 1 and
                // the middle is empty.
                if (inserted.isEmpty())
                    return input;
                const QString cased = m_charCase == ecUpperCase ? inserted.toUpper() : inserted.toLower();
                const QString out = input.left(head) + cased + input.right(tail);
                pos = qMin<int>(pos, out.size());
                return out;
            },
            this));
    }
    delete old;
}

void TzkStrEdit::keyPressEvent(QKeyEvent *e)
{
    // The rollback restores the earlier value however the handler ends, so text assigned
    // afterwards is not taken for typing.
    const QScopedValueRollback userInput(m_userInput, true);
    TzkCustomEdit::keyPressEvent(e);
}

void TzkStrEdit::inputMethodEvent(QInputMethodEvent *e)
{
    // Text composed in an input method, such as Japanese, arrives here and not as key presses.
    const QScopedValueRollback userInput(m_userInput, true);
    TzkCustomEdit::inputMethodEvent(e);
}

void TzkStrEdit::contextMenuEvent(QContextMenuEvent *e)
{
    // The menu runs modally inside: its paste is the user's input.
    const QScopedValueRollback userInput(m_userInput, true);
    TzkCustomEdit::contextMenuEvent(e);
}

void TzkStrEdit::dropEvent(QDropEvent *e)
{
    const QScopedValueRollback userInput(m_userInput, true);
    TzkCustomEdit::dropEvent(e);
}

// ---------------------------------------------------------------------------

TzkNumEdit::TzkNumEdit(QWidget *parent)
    : TzkCustomEdit(parent)
{
    setValidator(new RewriteValidator(
        [this](const QString &text, int &pos) {
            const QString out = NumericText(text);
            // The caret keeps its place among the characters that stay.
            int kept = 0;
            bool dotSeen = false;
            // Marks the characters NumericText keeps, by the same scan from the right; the two
            // must change together or the caret drifts. For "1.234.5" with the caret at 5 the
            // first full stop goes, the text becomes "1234.5" and the caret 4.
            QList<bool> keep(text.size(), false);
            for (qsizetype i = text.size() - 1; i >= 0; --i) {
                const QChar c = text.at(i);
                if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                    keep[i] = true;
                } else if (c == QLatin1Char('.') && !dotSeen) {
                    keep[i] = true;
                    dotSeen = true;
                }
            }
            for (int i = 0; i < pos && i < text.size(); ++i)
                kept += keep[i] ? 1 : 0;
            // The minus is moved to the front, wherever it was typed: "12-" with the caret at 3
            // counts two digits plus the sign and gives "-12" with the caret still at 3.
            if (out.startsWith(QLatin1Char('-')))
                ++kept;
            pos = qMin<int>(kept, out.size());
            return out;
        },
        this));
}

void TzkNumEdit::SetAllowMinus(bool on)
{
    // The validator reads this flag through NumericText at each run, so one validator serves both
    // settings.
    m_allowMinus = on;
    setText(text());
}

QString TzkNumEdit::NumericText(const QString &text) const
{
    QString out;
    out.reserve(text.size() + 1);
    bool dotSeen = false;
    // Scanning from the right makes the first full stop met the one that stays; the result is
    // built backwards and reversed below.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out += c;
        } else if (c == QLatin1Char('.') && !dotSeen) {
            out += c;
            dotSeen = true;
        }
    }
    std::reverse(out.begin(), out.end());
    // A lone "-" is kept so that a negative number can be begun; ValueFloat reads it as 0.
    if (m_allowMinus && text.contains(QLatin1Char('-')))
        out.prepend(QLatin1Char('-'));
    return out;
}

double TzkNumEdit::ValueFloat() const
{
    return TextToFloatDef(text(), 0);
}

void TzkNumEdit::showNumber(const QString &digits)
{
    // An empty field already reads as 0, so writing "0" would add nothing; a field showing "5"
    // does change to "0".
    if (!text().isEmpty() || digits != QLatin1String("0"))
        setText(digits);
}

void TzkNumEdit::SetValueFloat(double value)
{
    showNumber(plainNumber(value));
}

int TzkNumEdit::ValueInt() const
{
    const double value = ValueFloat();
    // nearbyint rounds halves to the even neighbour in the default mode.
    const double rounded = std::nearbyint(value);
    // Clamped before the cast, since converting a double outside the int range is undefined.
    // 9999999999 gives the largest int, while 2.5 gives 2 and 3.5 gives 4.
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

void TzkNumEdit::SetValueInt(int value)
{
    showNumber(QString::number(value));
}

void TzkNumEdit::focusInEvent(QFocusEvent *e)
{
    TzkCustomEdit::focusInEvent(e);
    // Selects the whole number, so that typing replaces it.
    selectAll();
}

// ---------------------------------------------------------------------------

TzkComboBox::TzkComboBox(QWidget *parent)
    : TzkInputControl(parent)
{
    setMaxVisibleItems(20);
    setInsertPolicy(QComboBox::NoInsert);
    // Editable through a line edit of its own: setEditable also builds the
    // drop-down list's window, which most combo boxes never open. The list
    // is built as usual when it first opens.
    auto *edit = new QLineEdit(this);
    edit->setPalette(palette());
    setLineEdit(edit);
    adjustSize();
    setupEdit();
    useButtonFaceWhenDisabled(this);
}

// Must run again whenever the combo may have got a new line edit, because the validator and the
// completer belong to that edit. A drop-down list has none, and the case then waits in m_charCase
// until the combo becomes editable.
void TzkComboBox::setupEdit()
{
    QLineEdit *edit = lineEdit();
    if (!edit)
        return;
    // No completion from the items while typing.
    if (edit->completer())
        setCompleter(nullptr);
    QValidator *old = const_cast<QValidator *>(edit->validator());
    edit->setValidator(caseValidator(m_charCase, edit));
    delete old;
}

void TzkComboBox::SetEditable(bool editable)
{
    setEditable(editable);
    setupEdit();
}

void TzkComboBox::SetCharCase(TEditCharCase charCase)
{
    m_charCase = charCase;
    setupEdit();
    if (lineEdit())
        lineEdit()->setText(lineEdit()->text());
}

void TzkComboBox::SetText(const QString &text)
{
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (isEditable()) {
        if (index >= 0)
            setCurrentIndex(index);
        // Comes after setCurrentIndex, which puts the item's text into the edit. A text not in the
        // list is still shown, with the current index left alone; a drop-down list shows no item
        // instead.
        setEditText(text);
    } else {
        setCurrentIndex(index);
    }
}

void TzkComboBox::showPopup()
{
    // Tested first because calling an empty std::function throws. The handler runs before the base
    // opens the list, so refilled items are shown at once.
    if (OnDropDown)
        OnDropDown();
    TzkInputControl<QComboBox>::showPopup();
}

bool TzkComboBox::IsNull() const
{
    return isBlankText(currentText());
}

bool TzkComboBox::MoveOnArrow(QKeyEvent *e)
{
    // Up and Down stay with the combo: they change the item.
    if (e->key() != Qt::Key_Left && e->key() != Qt::Key_Right)
        return false;
    const QLineEdit *edit = isEditable() ? lineEdit() : nullptr;
    const bool next = e->key() == Qt::Key_Right;
    // Without an edit there is no caret to move, so Left and Right always leave the combo.
    bool move = !edit;
    if (edit && !next)
        move = edit->cursorPosition() == 0 && !edit->hasSelectedText();
    else if (edit)
        move = (edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition()) == edit->text().size();
    if (move)
        focusNextPrevChild(next);
    return move;
}

// ---------------------------------------------------------------------------

TzkCheckBox::TzkCheckBox(QWidget *parent)
    : TzkInputControl(parent)
{
}

TzkCheckBox::TzkCheckBox(const QString &text, QWidget *parent)
    : TzkInputControl(parent)
{
    // The shared base constructor takes only a parent, so the label is set here.
    setText(text);
}

// ---------------------------------------------------------------------------

TzkRadioButton::TzkRadioButton(QWidget *parent)
    : TzkInputControl(parent)
{
}

TzkRadioButton::TzkRadioButton(const QString &text, QWidget *parent)
    : TzkInputControl(parent)
{
    setText(text);
}

// ---------------------------------------------------------------------------

TzkListBox::TzkListBox(QWidget *parent)
    : QListWidget(parent)
{
}

void TzkListBox::SetSel(int start, int end)
{
    if (start != 0 || end != -1)
        return;
    // Modes that allow at most one selected item, or none, fall to the default and keep their
    // selection.
    switch (selectionMode()) {
    case QAbstractItemView::MultiSelection:
    case QAbstractItemView::ExtendedSelection:
    case QAbstractItemView::ContiguousSelection: selectAll(); break;
    default: break;
    }
}
