#include "core/zksub_dialogs.h"

#include "core/zkstdctl.h"
#include "core/zkapp.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/dbwait.h"
#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// ---------------------------------------------------------------------------
// Message dialog

struct ButtonKind
{
    int id;
    const char *name; // object name, as tests and callers find the buttons
    const char *caption;
};

constexpr ButtonKind kButtons[] = {
    {IDOK, "OK", "OK"},
    {IDCANCEL, "Cancel", "キャンセル"},
    {IDABORT, "Abort", "中止(&A)"},
    {IDRETRY, "Retry", "再試行(&R)"},
    {IDIGNORE, "Ignore", "無視(&I)"},
    {IDYES, "Yes", "はい(&Y)"},
    {IDNO, "No", "いいえ(&N)"},
};

const ButtonKind &buttonKind(int id)
{
    for (const ButtonKind &b : kButtons) {
        if (b.id == id)
            return b;
    }
    return kButtons[0];
}

// The buttons of the flags, in their order on screen. The message box has
// the desktop's order; the check dialog makes its buttons in the order Yes,
// No, OK, Cancel, Abort, Retry, Ignore, which differs for Retry and Cancel.
QList<int> buttonsOf(int flags, bool creationOrder)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return creationOrder ? QList<int>{IDCANCEL, IDRETRY} : QList<int>{IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int defaultButtonIndex(int flags, qsizetype count)
{
    const int index = (flags >> 8) & 0xF;
    return index < count ? index : 0;
}

QString plainLines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool hasApplication()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QWidget *dialogParent()
{
    QWidget *active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    return active;
}

// The screen a dialog opens on: its parent's, else the primary one.
QScreen *dialogScreen(const QWidget *w)
{
    if (const QWidget *parent = w->parentWidget())
        return parent->screen();
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

// The window system's frame around a window: the one it has once shown,
// else a title bar and borders as the style draws them.
QMargins windowFrame(const QWidget *w)
{
    if (const QWindow *handle = w->windowHandle(); handle && handle->isVisible()) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    const int border = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 4;
    const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
    return QMargins(border, title + border, border, border);
}

class TzkMessageDialog : public QDialog
{
public:
    TzkMessageDialog(QWidget *parent, const QString &text, QStyle::StandardPixmap icon, bool hasIcon,
                     const QList<int> &buttons, int defaultIndex, const QStringList *captions,
                     const TzkCheckList &checks)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("zkMessageDialog"));
        setWindowTitle(TzkApplication::Title());
        setModal(true);
        TInputQueue::MarkAsking(this);

        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->setSizeConstraint(QLayout::SetFixedSize);

        // The text area on the window colour, the buttons below it.
        auto *body = new QWidget(this);
        body->setBackgroundRole(QPalette::Base);
        body->setAutoFillBackground(true);
        auto *bodyLayout = new QHBoxLayout(body);
        bodyLayout->setContentsMargins(20, 20, 24, 20);
        bodyLayout->setSpacing(14);
        if (hasIcon) {
            auto *image = new QLabel(body);
            image->setObjectName(QStringLiteral("Image"));
            const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            image->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(extent, extent));
            image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
            bodyLayout->addWidget(image, 0, Qt::AlignTop);
        }
        auto *textColumn = new QVBoxLayout;
        textColumn->setSpacing(8);
        // What became of the user's work, not told yet, ends every box.
        auto *message = new QLabel(plainLines(WithNotices(text)), body);
        message->setObjectName(QStringLiteral("Message"));
        message->setTextFormat(Qt::PlainText);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Wide enough for its longest line, up to a limit past which it wraps.
        const QFontMetrics fm(message->font());
        int widest = 0;
        for (const QString &line : message->text().split(QLatin1Char('\n')))
            widest = qMax(widest, fm.horizontalAdvance(line));
        const int limit = fm.averageCharWidth() * 70;
        if (widest > limit) {
            message->setWordWrap(true);
            message->setFixedWidth(limit);
        }
        textColumn->addWidget(message);
        for (int i = 0; i < checks.size(); ++i) {
            auto *box = new QCheckBox(checks.at(i).Caption, body);
            box->setObjectName(QStringLiteral("Check%1").arg(i));
            box->setChecked(checks.at(i).Value && *checks.at(i).Value);
            textColumn->addWidget(box);
            m_checkBoxes << box;
        }
        bodyLayout->addLayout(textColumn, 1);
        // As wide as its caption from the start: the layout that fits the
        // box to its text then stays in charge of its size.
        body->setMinimumWidth(CaptionWidth(this));
        outer->addWidget(body);

        auto *buttonRow = new QHBoxLayout;
        buttonRow->setContentsMargins(20, 10, 20, 10);
        buttonRow->addStretch(1);
        const int buttonWidth = fm.horizontalAdvance(QStringLiteral("キャンセル")) + 32;
        for (int j = 0; j < buttons.size(); ++j) {
            const ButtonKind &kind = buttonKind(buttons.at(j));
            const QString caption =
                captions && j < captions->size() ? captions->at(j) : QString::fromUtf8(kind.caption);
            auto *button = new QPushButton(caption, this);
            button->setObjectName(QString::fromLatin1(kind.name));
            button->setMinimumWidth(buttonWidth);
            // Enter presses the focused button; the flags' default
            // button answers it while no other button has the focus.
            button->setAutoDefault(true);
            const int id = kind.id;
            connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
            buttonRow->addWidget(button);
            m_buttons << button;
        }
        buttonRow->addStretch(1);
        outer->addLayout(buttonRow);

        fitScreen(message, textColumn);

        QPushButton *def = m_buttons.at(defaultIndex);
        def->setDefault(true);
        def->setFocus();
        // Asked while a statement runs (a stop button's question), it is
        // answered by mouse and keys: the wait holds back only the input of
        // the windows under it.
        TDBWait::AllowInput(this, true);
    }

    ~TzkMessageDialog() override
    {
        TDBWait::DisallowInput(this);
        TDBWait::DisallowInput(m_handle);
    }

    // Esc, Alt+F4 and the close button all end here.
    void reject() override { done(IDCANCEL); }

protected:
    void showEvent(QShowEvent *e) override
    {
        QDialog::showEvent(e);
        // The window system's close and the keys come through the handle.
        if (!m_handle && windowHandle()) {
            m_handle = windowHandle();
            TDBWait::AllowInput(m_handle, true);
        }
    }

    // As in the desktop's message boxes, a button's underlined letter works
    // without Alt too: Y and N answer a question straight away.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
            for (QPushButton *button : std::as_const(m_buttons)) {
                const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
                if (!mnemonic.isEmpty() && mnemonic[0].key() == e->key()) {
                    button->click();
                    return;
                }
            }
        }
        QDialog::keyPressEvent(e);
    }

private:
    // A text too tall for the screen (a summary of long server texts) scrolls
    // in an area of the height that is left: the box stays on the screen with
    // its buttons.
    void fitScreen(QLabel *message, QVBoxLayout *column)
    {
        const QScreen *screen = dialogScreen(this);
        if (!screen)
            return;
        const QMargins frame = windowFrame(this);
        layout()->activate();
        const int excess = sizeHint().height() + frame.top() + frame.bottom() - screen->availableGeometry().height();
        if (excess <= 0)
            return;
        const int width = message->wordWrap() ? message->maximumWidth() : message->sizeHint().width();
        const int height = message->wordWrap() ? message->heightForWidth(width) : message->sizeHint().height();
        auto *area = new QScrollArea(message->parentWidget());
        area->setObjectName(QStringLiteral("MessageArea"));
        area->setFrameShape(QFrame::NoFrame);
        area->setBackgroundRole(QPalette::Base);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setWidgetResizable(true);
        delete column->replaceWidget(message, area);
        area->setWidget(message);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        area->setFixedSize(width + bar, std::max(message->fontMetrics().height() * 3, height - excess));
    }

public:
    void writeBack(const TzkCheckList &checks) const
    {
        for (int i = 0; i < checks.size() && i < m_checkBoxes.size(); ++i) {
            if (checks.at(i).Value)
                *checks.at(i).Value = m_checkBoxes.at(i)->isChecked();
        }
    }

private:
    QList<QPushButton *> m_buttons;
    QList<QCheckBox *> m_checkBoxes;
    QPointer<QWindow> m_handle;
};

// ---------------------------------------------------------------------------
// Run-time dialogs

int mulDiv(int a, int b, int c)
{
    return int(std::lround(double(a) * b / c));
}

QPushButton *addOkCancel(QDialog *dialog, QVBoxLayout *layout, QPoint units)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 14 - layout->spacing(), 0, 0);
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {ok, cancel}) {
        b->setFixedSize(mulDiv(50, units.x(), 4), qMax(mulDiv(14, units.y(), 8), b->sizeHint().height()));
        row->addWidget(b);
    }
    row->setSpacing(mulDiv(92 - 38 - 50, units.x(), 4));
    row->addStretch(1);
    layout->addLayout(row);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}

// An input form whose OK may first be refused: `CanAccept` (when set)
// says whether the form may close, telling the user why not itself.
class TzkInputForm : public QDialog
{
public:
    using QDialog::QDialog;
    std::function<bool()> CanAccept;

    void accept() override
    {
        if (!CanAccept || CanAccept())
            QDialog::accept();
    }
};

std::unique_ptr<TzkInputForm> makeInputForm(const QString &caption, QPoint *units)
{
    auto dialog = std::make_unique<TzkInputForm>(dialogParent());
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    *units = GetAverageCharWidth(dialog->font());
    return dialog;
}

QLabel *addPrompt(QDialog *dialog, QVBoxLayout *layout, const QString &prompt, QPoint units)
{
    auto *label = new QLabel(prompt, dialog);
    label->setObjectName(QStringLiteral("lblPrompt"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(mulDiv(164, units.x(), 4));
    layout->addWidget(label);
    return label;
}

QVBoxLayout *formLayout(QDialog *dialog, QPoint units)
{
    auto *layout = new QVBoxLayout(dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const int margin = mulDiv(8, units.x(), 4);
    layout->setContentsMargins(margin, mulDiv(8, units.y(), 8), margin, 13);
    layout->setSpacing(5);
    return layout;
}

// Centres a dialog, title bar included, on the free area of its screen,
// with `frame` taken as the window system's frame around it. The client
// area's geometry is given: a window system takes a position moved to
// before a window is shown as its frame's or as its client's, as it likes,
// and the latter put the title bar of a tall box above the screen.
void placeCentred(QWidget *w, const QMargins &frame)
{
    if (const QScreen *screen = dialogScreen(w))
        w->setGeometry(QRect(CentredClientPosition(screen->availableGeometry(), w->size(), frame), w->size()));
}

// Places a dialog again as it is shown, and once more after its first
// paint, when its size is final and the window system has framed it (by the
// frame it really has, where the window system tells it). Then the dialog
// stays where the user moves it.
class TFramePlacer : public QObject
{
public:
    explicit TFramePlacer(QWidget *w)
        : QObject(w)
    {
        setObjectName(QStringLiteral("zkFramePlacer"));
        w->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        if (event->type() == QEvent::Show) {
            m_assumed = windowFrame(w);
            placeCentred(w, m_assumed);
        } else if (event->type() == QEvent::Paint && w->isVisible()) {
            // Placed once the paint is done: a window's geometry changed
            // while it paints is not always taken.
            w->removeEventFilter(this);
            const QWindow *handle = w->windowHandle();
            const QMargins frame = handle && !handle->frameMargins().isNull() ? handle->frameMargins() : m_assumed;
            QTimer::singleShot(0, w, [w, frame] { placeCentred(w, frame); });
            deleteLater();
        }
        return false;
    }

private:
    QMargins m_assumed;
};

void centreOnScreen(QWidget *w)
{
    // The size its layout gives now: a scroll area put in for a tall text
    // changed what the last layout pass worked out.
    if (QLayout *layout = w->layout()) {
        layout->invalidate();
        layout->activate();
    }
    w->adjustSize();
    placeCentred(w, windowFrame(w));
    if (!w->findChild<QObject *>(QStringLiteral("zkFramePlacer"), Qt::FindDirectChildrenOnly))
        new TFramePlacer(w);
}

QWidget *findMainForm()
{
    QWidget *candidate = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(w)) {
            if (w->isVisible())
                return w;
            if (!candidate)
                candidate = w;
        }
    }
    return candidate;
}

// ---------------------------------------------------------------------------
// Format

[[noreturn]] void formatError(const QString &format)
{
    throw Exception(QStringLiteral("書式 \"%1\" が不正か、引数と合いません。").arg(format));
}

QString groupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

bool isIntegerArg(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

bool isNumberArg(const QVariant &v)
{
    return isIntegerArg(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

QString formatFloat(QChar type, double value, int prec)
{
    switch (type.unicode()) {
    case 'f': return QString::number(value, 'f', prec < 0 ? 2 : prec);
    case 'n': {
        QString text = QString::number(std::fabs(value), 'f', prec < 0 ? 2 : prec);
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        const QString whole = dot < 0 ? text : text.left(dot);
        text = groupThousands(whole) + (dot < 0 ? QString() : text.mid(dot));
        return value < 0 ? QLatin1Char('-') + text : text;
    }
    case 'e': {
        // d.ddd…E+ddd: the precision counts every digit, the exponent has three.
        QString text = QString::number(value, 'e', qMax(0, (prec < 0 ? 15 : prec) - 1)).toUpper();
        const qsizetype e = text.indexOf(QLatin1Char('E'));
        QString exponent = text.mid(e + 2);
        while (exponent.size() < 3)
            exponent.prepend(QLatin1Char('0'));
        return text.left(e + 2) + exponent;
    }
    default: { // g
        QString text = QString::number(value, 'g', prec < 0 ? 15 : qMax(1, prec)).toUpper();
        text.replace(QLatin1String("E+0"), QLatin1String("E+")).replace(QLatin1String("E-0"), QLatin1String("E-"));
        return text;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    int next = 0;
    const qsizetype n = format.size();
    auto takeArg = [&](int index) -> const QVariant & {
        if (index < 0 || index >= args.size())
            formatError(format);
        return args.at(index);
    };
    auto readNumber = [&](qsizetype &i, int *value) -> bool {
        if (i < n && format.at(i) == QLatin1Char('*')) {
            const QVariant &v = takeArg(next++);
            if (!isIntegerArg(v))
                formatError(format);
            *value = v.toInt();
            ++i;
            return true;
        }
        const qsizetype start = i;
        while (i < n && format.at(i).isDigit())
            ++i;
        if (i == start)
            return false;
        *value = format.mid(start, i - start).toInt();
        return true;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        ++i;
        if (i >= n)
            formatError(format);
        if (format.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // An argument index: digits followed by ":".
        qsizetype digitsEnd = i;
        while (digitsEnd < n && format.at(digitsEnd).isDigit())
            ++digitsEnd;
        if (digitsEnd > i && digitsEnd < n && format.at(digitsEnd) == QLatin1Char(':')) {
            next = format.mid(i, digitsEnd - i).toInt();
            i = digitsEnd + 1;
        }
        bool left = false;
        if (i < n && format.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = -1;
        readNumber(i, &width);
        int prec = -1;
        if (i < n && format.at(i) == QLatin1Char('.')) {
            ++i;
            if (!readNumber(i, &prec))
                prec = 0;
        }
        if (i >= n)
            formatError(format);
        const QChar type = format.at(i).toLower();
        const QVariant &arg = takeArg(next++);
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (!isIntegerArg(arg))
                formatError(format);
            const qlonglong v = arg.toLongLong();
            if (type == QLatin1Char('x'))
                text = QString::number(quint64(v), 16).toUpper();
            else if (type == QLatin1Char('u'))
                text = QString::number(quint64(v < 0 ? quint32(v) : v));
            else
                text = QString::number(v < 0 ? -quint64(v) : quint64(v));
            while (prec > 0 && text.size() < prec)
                text.prepend(QLatin1Char('0'));
            if (type == QLatin1Char('d') && v < 0)
                text.prepend(QLatin1Char('-'));
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
            if (!isNumberArg(arg))
                formatError(format);
            text = formatFloat(type, arg.toDouble(), prec);
            break;
        case 's':
            if (!arg.canConvert<QString>() || isNumberArg(arg))
                formatError(format);
            text = arg.toString();
            if (prec >= 0)
                text.truncate(prec);
            break;
        default: formatError(format);
        }
        if (width > text.size())
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
    }
    return out;
}

int ShowAppMessage(const QString &text, int flags)
{
    if (!hasApplication())
        return IDCANCEL;
    QCoreApplication::processEvents();
    flags &= 0xFFFF;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    bool hasIcon = true;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QStyle::SP_MessageBoxCritical; break;
    case MB_ICONQUESTION: icon = QStyle::SP_MessageBoxQuestion; break;
    case MB_ICONWARNING: icon = QStyle::SP_MessageBoxWarning; break;
    case MB_ICONINFORMATION: icon = QStyle::SP_MessageBoxInformation; break;
    default: hasIcon = false; break;
    }
    const QList<int> buttons = buttonsOf(flags, false);
    TzkMessageDialog dialog(dialogParent(), text, icon, hasIcon, buttons, defaultButtonIndex(flags, buttons.size()),
                            nullptr, {});
    // As the desktop's message box: centred on the screen by its final size.
    centreOnScreen(&dialog);
    return dialog.exec();
}

int ShowAppMessageFmt(const QString &format, const QVariantList &args, int flags)
{
    return ShowAppMessage(FormatText(format, args), flags);
}

int ShowCheckMessage(const QString &text, int flags, const TzkCheckList &checks, const QStringList *buttonCaptions)
{
    if (!hasApplication())
        return IDCANCEL;
    QCoreApplication::processEvents();
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QStyle::SP_MessageBoxCritical; break;
    case MB_ICONQUESTION: icon = QStyle::SP_MessageBoxQuestion; break;
    case MB_ICONWARNING: icon = QStyle::SP_MessageBoxWarning; break;
    default: break;
    }
    const QList<int> buttons = buttonsOf(flags, true);
    TzkMessageDialog dialog(dialogParent(), text, icon, true, buttons, defaultButtonIndex(flags, buttons.size()),
                            buttonCaptions, checks);
    centreOnScreen(&dialog);
    const int result = dialog.exec();
    dialog.writeBack(checks);
    return result;
}

bool InputQueryDialog(const QString &caption, const QString &prompt, QString &value, const TzkCheckList &checks,
                      const QStringList &owners, QString &owner, bool numeric, TzkInputCheck check)
{
    QPoint units;
    const std::unique_ptr<TzkInputForm> dialog = makeInputForm(caption, &units);
    QVBoxLayout *layout = formLayout(dialog.get(), units);
    dialog->setMinimumWidth(mulDiv(180, units.x(), 4));
    addPrompt(dialog.get(), layout, prompt, units);

    QLineEdit *edit = nullptr;
    if (numeric) {
        auto *num = new TzkNumEdit(dialog.get());
        num->setMaxLength(9);
        edit = num;
    } else {
        edit = new QLineEdit(dialog.get());
        edit->setMaxLength(255);
    }
    edit->setObjectName(QStringLiteral("txtValue"));
    edit->setFixedWidth(mulDiv(164, units.x(), 4));
    edit->setText(value);
    edit->selectAll();
    layout->addWidget(edit);

    QComboBox *ownerCombo = nullptr;
    if (!owners.isEmpty()) {
        layout->addSpacing(5);
        auto *label = new QLabel(QStringLiteral("コピー先所有者"), dialog.get());
        label->setObjectName(QStringLiteral("lblOwner"));
        label->setWordWrap(true);
        label->setMaximumWidth(mulDiv(164, units.x(), 4));
        layout->addWidget(label);
        ownerCombo = new QComboBox(dialog.get());
        ownerCombo->setObjectName(QStringLiteral("cmbOwner"));
        ownerCombo->setEditable(true);
        ownerCombo->setInsertPolicy(QComboBox::NoInsert);
        ownerCombo->setFixedWidth(mulDiv(164, units.x(), 4));
        ownerCombo->addItems(owners);
        ownerCombo->setCurrentIndex(owners.indexOf(owner));
        layout->addWidget(ownerCombo);
    }

    QList<QCheckBox *> boxes;
    if (!checks.isEmpty())
        layout->addSpacing(2);
    for (int i = 0; i < checks.size(); ++i) {
        auto *box = new QCheckBox(checks.at(i).Caption, dialog.get());
        box->setObjectName(QStringLiteral("Check%1").arg(i));
        box->setChecked(checks.at(i).Value && *checks.at(i).Value);
        layout->addWidget(box);
        boxes << box;
    }
    addOkCancel(dialog.get(), layout, units);
    if (check != TzkInputCheck::None) {
        // A pasted tab or line break shows as a blank in the edit, yet the
        // object would carry it: the box stays, the name there to mend.
        dialog->CanAccept = [edit, ownerCombo, check] {
            if (check != TzkInputCheck::NameOrBlank || !TrimBlanks(edit->text()).isEmpty()) {
                if (const QString message = NameFieldMessage(edit->text()); !message.isEmpty()) {
                    ShowAppMessage(message, MB_ICONWARNING);
                    edit->setFocus();
                    edit->selectAll();
                    return false;
                }
            }
            // The owner names the object too. An empty one is the caller's
            // to refuse.
            if (ownerCombo && !TrimBlanks(ownerCombo->currentText()).isEmpty()
                && !NameFieldMessage(ownerCombo->currentText()).isEmpty()) {
                ShowAppMessage(QStringLiteral("コピー先所有者に改行やタブなどの制御文字は使用できません。"),
                               MB_ICONWARNING);
                ownerCombo->setFocus();
                ownerCombo->lineEdit()->selectAll();
                return false;
            }
            return true;
        };
    }
    edit->setFocus();
    centreOnScreen(dialog.get());

    if (dialog->exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    if (ownerCombo)
        owner = ownerCombo->currentText();
    for (int i = 0; i < checks.size(); ++i) {
        if (checks.at(i).Value)
            *checks.at(i).Value = boxes.at(i)->isChecked();
    }
    return true;
}

bool ShowCopyDatabaseDialog(const QString &caption, const QString &prompt, QString &source, QString &target)
{
    QPoint units;
    const std::unique_ptr<TzkInputForm> dialog = makeInputForm(caption, &units);
    QVBoxLayout *layout = formLayout(dialog.get(), units);
    dialog->setMinimumWidth(mulDiv(180, units.x(), 4));
    addPrompt(dialog.get(), layout, prompt, units);
    layout->addSpacing(10);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    auto addRow = [&](int row, const QString &caption, const char *name, const QString &text) {
        auto *label = new QLabel(caption, dialog.get());
        auto *edit = new QLineEdit(text, dialog.get());
        edit->setObjectName(QString::fromLatin1(name));
        edit->setFixedWidth(mulDiv(100, units.x(), 4));
        edit->selectAll();
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    QLineEdit *sourceEdit = addRow(0, QStringLiteral("コピー元DB"), "txtSource", source);
    QLineEdit *targetEdit = addRow(1, QStringLiteral("コピー先DB"), "txtTarget", target);
    layout->addLayout(grid);
    addOkCancel(dialog.get(), layout, units);
    sourceEdit->setFocus();
    centreOnScreen(dialog.get());

    if (dialog->exec() != QDialog::Accepted)
        return false;
    source = sourceEdit->text();
    target = targetEdit->text();
    return true;
}

bool ConfirmClipboardCopy()
{
    bool header = zkOption.PasteHeader;
    bool comma = zkOption.PasteColumn == 1;
    const TzkCheckList checks = {
        {QStringLiteral("列タイトルを出力する"), &header},
        {QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"), &comma},
    };
    if (ShowCheckMessage(QStringLiteral("結果をクリップボードにコピーしますか？"), MB_YESNO | MB_ICONQUESTION, checks)
        != IDYES)
        return false;
    zkOption.PasteHeader = header;
    zkOption.PasteColumn = comma ? 1 : 0;
    return true;
}

bool ShowExcelSaveDialog(QWidget *owner, QString &fileName, bool macro)
{
    const QString ext = macro                         ? QStringLiteral(".xlsm")
                        : zkOption.ExcelExt.isEmpty() ? QStringLiteral(".xlsx")
                                                      : zkOption.ExcelExt.toLower();
    // The filters the main window set at start-up; before it (tests, tools)
    // the same texts from the option.
    QString filter = macro ? ExcelMacroFilter : ExcelFilter;
    if (filter.isEmpty())
        filter = macro ? QStringLiteral("Excel ファイル マクロ有効(*.xlsm)|*.xlsm")
                       : QStringLiteral("Excelファイル(*%1)|*%1").arg(ext);

    QFileDialog dialog(owner ? owner : dialogParent(), QStringLiteral("名前を付けて保存"));
    dialog.setObjectName(QStringLiteral("dlgExcelSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(FileDialogFilters(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QFileInfo given(fileName);
    if (!fileName.isEmpty() && given.dir().exists() && given.fileName() != fileName)
        dialog.setDirectory(given.absolutePath());
    dialog.selectFile(given.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;

    const QString chosen = dialog.selectedFiles().constFirst();
    const QString named = WithKnownFileExt(chosen, ext);
    if (QFileInfo(named).completeBaseName().trimmed().isEmpty()) {
        ShowAppMessage(QStringLiteral("ファイル名を入力して下さい。"), MB_ICONWARNING);
        return false;
    }
    // No workbook of the old binary format can be written here.
    if (TXlsxTemplate::IsXlsFile(named)) {
        ShowAppMessage(TXlsxTemplate::XlsRefusedMessage(named), MB_ICONWARNING);
        return false;
    }
    const QString completed = ConfirmSaveFileName(chosen, named);
    if (completed.isEmpty())
        return false;
    fileName = completed;
    return true;
}

QString WithKnownFileExt(const QString &chosen, const QString &extension)
{
    return HasKnownFileExt(chosen) ? chosen : chosen + extension;
}

QString CompleteSaveFileName(const QString &chosen, const QString &extension)
{
    return ConfirmSaveFileName(chosen, WithKnownFileExt(chosen, extension));
}

QString ConfirmSaveFileName(const QString &chosen, const QString &name)
{
    // The dialog's own question covered the name as it was chosen.
    if (name == chosen || !QFileInfo::exists(name))
        return name;
    if (ShowAppMessage(QStringLiteral("%1 は既に存在します。置き換えますか？").arg(QDir::toNativeSeparators(name)),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
        != IDYES)
        return QString();
    return name;
}

namespace {

// Keeps a window's frame at the corner it was placed at once the window
// manager has framed it. A window placed while its frame is not known yet
// (on X11 a shown window is framed a moment later, and no event need tell
// of it) gets its client area at the corner instead, and its frame, which
// is what is saved, would sit a title bar higher at every save and restore.
class TFrameCorner : public QObject
{
public:
    TFrameCorner(QWidget *form, QPoint corner)
        : QObject(form)
        , m_form(form)
        , m_corner(corner)
    {
        setObjectName(QStringLiteral("zkFrameCorner"));
        form->installEventFilter(this);
        m_timer = startTimer(kLookMs);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form) {
            if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
                deleteLater();
            else if (event->type() == QEvent::Move || event->type() == QEvent::Show)
                look();
        }
        return false;
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        if (++m_looks * kLookMs > kGiveUpMs)
            deleteLater();
        else
            look();
    }

private:
    static constexpr int kLookMs = 20;
    static constexpr int kGiveUpMs = 5000;

    void look()
    {
        if (m_done || !m_form->isVisible() || m_form->frameGeometry().topLeft() == m_form->geometry().topLeft())
            return;
        // Framed now: once corrected (when needed), the window is the user's.
        m_done = true;
        killTimer(m_timer);
        m_form->removeEventFilter(this);
        if (m_form->pos() != m_corner)
            m_form->move(m_corner);
        deleteLater();
    }

    QWidget *m_form;
    QPoint m_corner;
    int m_timer = 0;
    int m_looks = 0;
    bool m_done = false;
};

} // namespace

void PlaceForm(QWidget *form, int top, int left)
{
    if (!form)
        return;
    QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    const bool stored = !(top == -1 && left == -1);
    if (stored && top >= desktop.top() && top <= desktop.top() + desktop.height() && left >= desktop.left()
        && left <= desktop.left() + desktop.width()) {
        // A placement before it is the one that counts no longer.
        delete form->findChild<QObject *>(QStringLiteral("zkFrameCorner"), Qt::FindDirectChildrenOnly);
        form->move(left, top);
        if (form->frameGeometry().topLeft() == form->geometry().topLeft()
            && !(form->windowFlags() & Qt::FramelessWindowHint))
            new TFrameCorner(form, QPoint(left, top));
        return;
    }
    // Centring needs the size: a form never sized yet takes its layout's now,
    // not at its first showing.
    if (!form->testAttribute(Qt::WA_Resized) && form->layout())
        form->adjustSize();
    const QRect frame = form->frameGeometry();
    QWidget *main = findMainForm();
    if (!main || main == form) {
        form->move((desktop.width() - frame.width()) / 2, (desktop.height() - frame.height()) / 2);
        return;
    }
    const QRect mainFrame = main->frameGeometry();
    form->move(mainFrame.left() + int(std::trunc(mainFrame.width() / 2.0 - frame.width() / 2.0)),
               mainFrame.top() + int(std::trunc(mainFrame.height() / 2.0 - frame.height() / 2.0)));
}

int CaptionWidth(const QWidget *window)
{
    if (!window || window->windowTitle().isEmpty())
        return 0;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics fm(font);
    // The window manager draws the caption in a face of its own, which may
    // run a fifth wider than ours; its icon, minimise, maximise and close
    // buttons, their gaps and the frame take about eight text heights.
    return fm.horizontalAdvance(window->windowTitle()) * 6 / 5 + 8 * fm.height();
}

namespace {

// Set on a fixed-size dialog once it was widened to its caption: its layout
// no longer sizes it, so its height follows the layout's at each layout pass.
const char *const kFittedFixed = "zkFittedToCaption";

// The height a dialog's layout asks for at the width: never the dialog's
// present height, which may be from before the dialog had its text and
// buttons (a window of its caption only).
int layoutHeight(const QLayout *layout, int width)
{
    const int natural =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    return std::max(natural, layout->totalMinimumSize().height());
}

} // namespace

void FitToCaption(QWidget *dialog)
{
    if (!dialog || !dialog->isWindow())
        return;
    QLayout *layout = dialog->layout();
    const int needed = CaptionWidth(dialog);
    if (dialog->property(kFittedFixed).toBool()) {
        // A box that sizes itself (Qt's) may have narrowed it again.
        const QSize size(std::max(dialog->width(), needed),
                         layout ? layoutHeight(layout, std::max(dialog->width(), needed)) : dialog->height());
        if (size != dialog->size())
            dialog->setFixedSize(size);
        return;
    }
    if (dialog->width() >= needed)
        return;
    const bool fixed = dialog->minimumSize() == dialog->maximumSize();
    // A width fixed on its own stays fixed too, at the caption's width.
    if (!fixed && dialog->minimumWidth() == dialog->maximumWidth())
        dialog->setMaximumWidth(needed);
    // A layout that sizes the dialog to its contents would narrow it again.
    if (layout && layout->sizeConstraint() == QLayout::SetFixedSize)
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (fixed) {
        // A message box grows to both sides: placed centred, it stays so.
        const int left = dialog->x() - (needed - dialog->width()) / 2;
        dialog->setFixedSize(needed, layout ? layoutHeight(layout, needed) : dialog->height());
        dialog->setProperty(kFittedFixed, true);
        dialog->move(left, dialog->y());
    } else {
        // A window the user sizes opens wide enough and keeps the place the
        // program gave it (a picker under the pointer); narrowed again by
        // the user, it stays as the user left it.
        int height = dialog->height();
        if (layout && layout->hasHeightForWidth())
            height = layoutHeight(layout, needed);
        else if (layout)
            height = std::max(height, layout->totalMinimumSize().height());
        dialog->resize(needed, height);
    }
}

QPoint CentredClientPosition(const QRect &area, const QSize &client, const QMargins &frame)
{
    const QSize outer = client.grownBy(frame);
    const int x = std::max(area.left(), area.left() + (area.width() - outer.width()) / 2);
    const int y = std::max(area.top(), area.top() + (area.height() - outer.height()) / 2);
    return {x + frame.left(), y + frame.top()};
}

QPoint GetAverageCharWidth(const QFont &font)
{
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QPoint(width / 52, fm.height());
}

QStringList FileDialogFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i);
        const qsizetype open = desc.lastIndexOf(QLatin1Char('('));
        if (open > 0 && desc.endsWith(QLatin1Char(')')))
            desc.truncate(open);
        QStringList patterns;
        for (const QString &p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
        filters << desc + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

int FileDialogFilterIndex(const QStringList &filters, const QString &chosen)
{
    const qsizetype at = filters.indexOf(chosen);
    return at < 0 ? 0 : int(at) + 1;
}
