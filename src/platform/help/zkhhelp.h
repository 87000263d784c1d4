#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class THelpWindow;

// The help commands of a help request (the numbers the program's windows
// use for them).
constexpr quint16 HELP_CONTEXT = 0x0001;
constexpr quint16 HELP_CONTENTS = 0x0003;
constexpr quint16 HELP_CONTEXTPOPUP = 0x0008;
constexpr quint16 HELP_FINDER = 0x000B;
constexpr quint16 HELP_SETPOPUP_POS = 0x000D;

// The handler of the application's help requests: the command, its data
// (a context number, a packed position, ...) and whether the caller should
// go on with a help of its own (there is none here). Its result is what the
// request reports.
using THelpEvent = std::function<bool(quint16 Command, qintptr Data, bool &CallHelp)>;

// The application's help: F1 asks for the help context of the focused
// control (the nearest one up its parents that has a "HelpContext"), Shift+F1
// and a "What's this" click for that context's pop-up; menus and buttons ask
// through HelpCommand. Every request goes to the one handler set, none while
// it is detached.
namespace ApplicationHelp {
void SetOnHelp(THelpEvent handler);
bool HasOnHelp();
// False when no handler is set.
bool HelpCommand(quint16 Command, qintptr Data);
bool HelpContext(int Context);
// Where the help pages are: a folder, empty for the pages built into the
// program.
QString HelpFile();
void SetHelpFile(const QString &path);
// The help context of the widget or of its nearest parent that has one; 0
// for none.
int ContextOf(const QWidget *widget);
} // namespace ApplicationHelp

// The main window's help component: it serves the application's help
// requests with the program's help pages, shown in one help window created
// on first use. The pages are named after their context numbers
// ("50100.html"), "index.html" is the contents, and "cshelp.txt" holds the
// pop-up texts of contexts without a page (".topic <number>" lines, each
// followed by its text).
class THTMLHelp : public QObject
{
    Q_OBJECT
public:
    // Becomes the application's help handler.
    explicit THTMLHelp(QObject *AOwner = nullptr);
    ~THTMLHelp() override;

    // Serves one request; always false, as the platform's help reports.
    bool OnApplicationHelp(quint16 Command, qintptr Data, bool &CallHelp);
    // Makes this the application's help handler again (after a detach).
    void Attach();

    // Shows a failed request's description; a message box by default.
    std::function<void(const QString &text)> OnError;

    // The help window; null before the first page was shown.
    QWidget *Window() const;
    // The page the help window shows ("50100.html"); empty before the first.
    QString CurrentPage() const;
    QPoint PopupPos() const { return FPopupPos; }

protected:
    // The screen position of the next text pop-up.
    QPoint FPopupPos;

private:
    // Opens the help window at the page; false when there is no such page.
    bool ShowPage(const QString &page);
    QString PopupText(int id) const;
    QString Source() const;
    void ReportError(const QString &text);

    QPointer<THelpWindow> m_window;
};
