/*
 * Turns help requests into pages of a single browser window. An application-wide event filter
 * finds the help context of the widget concerned and sends commands through ApplicationHelp to one
 * global handler, which a THTMLHelp object sets when it is constructed and clears when it is
 * destroyed. That object looks up the page among files or built-in resources, creates the window
 * on first use and moves it under the running modal dialog so that it keeps taking input. Popup
 * requests come as two commands, the position first and then the context.
 */
#include "platform/help/zkhhelp.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWhatsThis>

// The one help window: a page browser with contents, back and forward.
class THelpWindow : public QWidget
{
public:
    // The window belongs to the owner (the main window): it stays in front
    // of it, as a window the owner opened.
    explicit THelpWindow(QWidget *owner)
        : QWidget(owner, Qt::Window)
        , m_owner(owner)
    {
        setObjectName(QStringLiteral("frmHelp"));
        setWindowTitle(QStringLiteral("Zekalon ヘルプ"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        auto *buttons = new QHBoxLayout;
        auto button = [this, buttons](const char *name, const QString &caption) {
            auto *b = new QPushButton(caption, this);
            b->setObjectName(QLatin1String(name));
            b->setAutoDefault(false);
            buttons->addWidget(b);
            return b;
        };
        QPushButton *home = button("btnContents", QStringLiteral("目次"));
        QPushButton *back = button("btnBack", QStringLiteral("戻る"));
        QPushButton *forward = button("btnForward", QStringLiteral("進む"));
        buttons->addStretch(1);
        layout->addLayout(buttons);
        txtHelp = new QTextBrowser(this);
        txtHelp->setObjectName(QStringLiteral("txtHelp"));
        // Addresses outside the help (the product's pages) go to the browser.
        txtHelp->setOpenExternalLinks(true);
        layout->addWidget(txtHelp, 1);
        // The history is empty at first; the browser's two signals below switch these buttons from
        // then on.
        back->setEnabled(false);
        forward->setEnabled(false);
        connect(home, &QPushButton::clicked, txtHelp, &QTextBrowser::home);
        connect(back, &QPushButton::clicked, txtHelp, &QTextBrowser::backward);
        connect(forward, &QPushButton::clicked, txtHelp, &QTextBrowser::forward);
        connect(txtHelp, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
        connect(txtHelp, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
        // The page is already loaded when this signal comes, so the title read is the new page's;
        // a page without one leaves the plain caption.
        connect(txtHelp, &QTextBrowser::sourceChanged, this, [this] {
            const QString title = txtHelp->documentTitle();
            setWindowTitle(title.isEmpty() ? QStringLiteral("Zekalon ヘルプ")
                                           : QStringLiteral("Zekalon ヘルプ - ") + title);
        });
        resize(760, 560);
    }

    QTextBrowser *txtHelp = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window lives in a modal dialog while that runs (a blocked
        // window would take no input); it stays open when the dialog goes.
        if (event->type() == QEvent::Hide && watched == parentWidget() && isVisible()) {
            // Reparenting hides a window and can move it, so the geometry is kept and the window
            // shown again. The event itself is passed on, and the dialog hides as usual.
            const QRect frame = geometry();
            watched->removeEventFilter(this);
            setParent(m_owner, Qt::Window);
            setGeometry(frame);
            show();
        }
        return false;
    }

public:
    // Lets the window take input while a modal dialog runs.
    void FollowModal()
    {
        // Without a modal dialog the window goes back to its owner. Nothing is done when the
        // parent is already right, or when the help window itself is the modal one, which cannot
        // be its own parent.
        QWidget *modal = QApplication::activeModalWidget();
        QWidget *parent = modal ? modal : m_owner.data();
        if (modal == this || parentWidget() == parent)
            return;
        // The former dialog must no longer drive this window; for a parent that was never watched
        // the call does nothing.
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        // Changing the parent hides the window, and this method does not show it again: ShowPage
        // calls Bring afterwards.
        const bool shown = isVisible();
        const QRect frame = geometry();
        setParent(parent, Qt::Window);
        if (shown)
            setGeometry(frame);
        // Only a dialog is watched, as only its closing calls for a move back to the owner.
        if (modal)
            modal->installEventFilter(this);
    }

    // Shown in front and active, also when it was minimized.
    void Bring()
    {
        // Clears the minimized bit alone, so a maximized window comes back maximized.
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }

private:
    // The owner can be destroyed while the window hangs under another parent; the pointer then
    // turns null and the window is left without a parent instead of using a dead one.
    QPointer<QWidget> m_owner;
};

namespace {

// Empty means that no help is attached: the filter then lets every event pass and HelpCommand
// returns false.
THelpEvent g_onHelp;
QString g_helpFile;

// F1, Shift+F1 and "What's this" clicks become requests of the handler.
class THelpKeyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application sees the events of every object, so others than widgets are
        // passed over before the cast below.
        if (!g_onHelp || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // F1 counts alone or with Shift; the keypad flag is ignored, while Ctrl+F1 or Alt+F1
            // goes on to the control.
            if (key->key() != Qt::Key_F1 || (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
                return false;
            // The key goes to the focused control.
            QWidget *focus = widget;
            // Zero means that neither the control nor a parent has a context, and the key stays
            // unhandled.
            const int context = ApplicationHelp::ContextOf(focus);
            if (context == 0)
                return false;
            if (key->modifiers() & Qt::ShiftModifier)
                popup(focus->mapToGlobal(focus->rect().center()), context);
            else
                ApplicationHelp::HelpContext(context);
            return true;
        }
        case QEvent::QueryWhatsThis:
            if (ApplicationHelp::ContextOf(widget) == 0)
                return false;
            // Accepting the query tells Qt that there is help for this widget.
            event->accept();
            return true;
        case QEvent::WhatsThis: {
            const int context = ApplicationHelp::ContextOf(widget);
            if (context == 0)
                return false;
            popup(static_cast<QHelpEvent *>(event)->globalPos(), context);
            return true;
        }
        default: return false;
        }
    }

private:
    static void popup(const QPoint &pos, int context)
    {
        // Both coordinates travel in one value, y in the upper 16 bits and x in the lower. For x =
        // -5 and y = 300 that is 0x012CFFFB; the receiver casts each half back to a signed 16-bit
        // number, so negative screen positions survive.
        const qintptr packed = (qintptr(quint16(pos.y())) << 16) | quint16(pos.x());
        // The position has to go first, because the popup command uses the one stored last.
        ApplicationHelp::HelpCommand(HELP_SETPOPUP_POS, packed);
        ApplicationHelp::HelpCommand(HELP_CONTEXTPOPUP, context);
    }
};

// Installs at most one filter per application object. The filter is the application's child, so
// the pointer turns null with it and a later application gets a new one. Without an application
// nothing is installed, so a handler should be set once it exists.
void installKeyFilter()
{
    static QPointer<THelpKeyFilter> filter;
    if (!filter && qApp) {
        filter = new THelpKeyFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

QString pageOf(int context)
{
    return QString::number(context) + QStringLiteral(".html");
}

} // namespace

namespace ApplicationHelp {

void SetOnHelp(THelpEvent handler)
{
    // Clearing the handler leaves the filter installed but idle, and setting another one reuses
    // it.
    g_onHelp = std::move(handler);
    if (g_onHelp)
        installKeyFilter();
}

bool HasOnHelp()
{
    return bool(g_onHelp);
}

bool HelpCommand(quint16 Command, qintptr Data)
{
    if (!g_onHelp)
        return false;
    bool callHelp = true;
    // A copy: the handler may detach itself.
    const THelpEvent handler = g_onHelp;
    return handler(Command, Data, callHelp);
}

bool HelpContext(int Context)
{
    return HelpCommand(HELP_CONTEXT, Context);
}

QString HelpFile()
{
    return g_helpFile;
}

void SetHelpFile(const QString &path)
{
    g_helpFile = path;
}

// The nearest context wins: a field without one inside a group with 120 gives 120. A missing
// property reads as 0 and the search climbs on, also from a dialog to its parent window.
int ContextOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const int context = w->property("HelpContext").toInt();
        if (context != 0)
            return context;
    }
    return 0;
}

} // namespace ApplicationHelp

THTMLHelp::THTMLHelp(QObject *AOwner)
    : QObject(AOwner)
{
    setObjectName(QStringLiteral("hlpMain"));
    Attach();
}

THTMLHelp::~THTMLHelp()
{
    // No request may reach a destroyed component.
    ApplicationHelp::SetOnHelp(nullptr);
    // The window's parent is a widget or none, not this component, so it would not go along by
    // itself.
    delete m_window;
}

void THTMLHelp::Attach()
{
    // The handler holds a bare pointer to this object, which is why the destructor has to clear
    // it.
    ApplicationHelp::SetOnHelp(
        [this](quint16 command, qintptr data, bool &callHelp) { return OnApplicationHelp(command, data, callHelp); });
}

QWidget *THTMLHelp::Window() const
{
    return m_window;
}

QString THTMLHelp::CurrentPage() const
{
    return m_window ? QFileInfo(m_window->txtHelp->source().path()).fileName() : QString();
}

QString THTMLHelp::Source() const
{
    // A path that was set is used as a folder, to which the callers append "/" and a file name.
    const QString file = ApplicationHelp::HelpFile();
    if (file.isEmpty()) {
        // The pages live in this static library's resources, which it must
        // register itself.
        static const bool registered = [] {
            Q_INIT_RESOURCE(help);
            return true;
        }();
        Q_UNUSED(registered)
        return QStringLiteral(":/help");
    }
    return file;
}

bool THTMLHelp::ShowPage(const QString &page)
{
    const QString source = Source();
    const auto urlOf = [&source](const QString &name) {
        const QString path = source + QLatin1Char('/') + name;
        // The browser needs a URL: ":/help/120.html" becomes "qrc:/help/120.html", and other paths
        // become file URLs.
        return path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
    };
    // Checked before the window is touched, so a missing page neither opens it nor changes what it
    // shows.
    if (!QFileInfo(source + QLatin1Char('/') + page).isFile())
        return false;
    if (!m_window) {
        auto *owner = qobject_cast<QWidget *>(parent());
        m_window = new THelpWindow(owner ? owner->window() : nullptr);
        // The contents first: the window's contents button leads there.
        if (QFileInfo(source + QStringLiteral("/index.html")).isFile())
            m_window->txtHelp->setSource(urlOf(QStringLiteral("index.html")));
    }
    // The parent is settled before Bring, since the change of parent may hide the window.
    m_window->FollowModal();
    m_window->txtHelp->setSource(urlOf(page));
    m_window->Bring();
    return true;
}

// Collects the lines between ".topic <id>" and the next ".topic" line, so ".topic 12" starts the
// text for 12. An unreadable file or an unknown id gives an empty text.
QString THTMLHelp::PopupText(int id) const
{
    QFile file(Source() + QStringLiteral("/cshelp.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QStringList text;
    bool inTopic = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1String(".topic"))) {
            if (inTopic)
                break;
            bool ok = false;
            // The ok flag keeps a heading without a valid number, which converts to 0, from
            // matching id 0.
            inTopic = line.mid(6).trimmed().toInt(&ok) == id && ok;
        } else if (inTopic) {
            text << line;
        }
    }
    return text.join(QLatin1Char('\n')).trimmed();
}

void THTMLHelp::ReportError(const QString &text)
{
    if (OnError)
        OnError(text);
    else
        QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), text);
}

// Handles each command itself and clears CallHelp. The result is false even after a page was
// shown, so it does not tell success; failures go through ReportError.
bool THTMLHelp::OnApplicationHelp(quint16 Command, qintptr Data, bool &CallHelp)
{
    CallHelp = false;
    switch (Command) {
    case HELP_CONTEXT:
        if (!ShowPage(pageOf(int(Data))))
            ReportError(QStringLiteral("ヘルプ トピックが見つかりません。(コンテキスト番号: %1)").arg(Data));
        break;
    case HELP_CONTENTS:
    case HELP_FINDER:
        if (!ShowPage(QStringLiteral("index.html")))
            ReportError(QStringLiteral("ヘルプの目次が見つかりません。"));
        break;
    case HELP_CONTEXTPOPUP:
        if (!ShowPage(pageOf(int(Data)))) {
            // A context without a page shows its short text; one without a
            // text shows nothing.
            const QString text = PopupText(int(Data));
            if (!text.isEmpty())
                QWhatsThis::showText(FPopupPos, text, QApplication::activeWindow());
        }
        break;
    // Only stores the point, which stays in force for later popups until another one is set.
    case HELP_SETPOPUP_POS: FPopupPos = QPoint(qint16(Data & 0xFFFF), qint16((Data >> 16) & 0xFFFF)); break;
    default: break;
    }
    return false;
}
