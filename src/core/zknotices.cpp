#include "core/zknotices.h"

#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"
#include "platform/input/inputqueue.h"

#include <QApplication>
#include <QComboBox>
#include <QThread>
#include <QTimer>

namespace {

QString plain(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

thread_local TNoticeOwner *t_owner = nullptr;

// The notices' texts for a text about to be shown, leaving out those it
// holds; with `named`, each connection's run of them followed by the line
// that names it, as the close question names it.
QStringList linesOf(const QList<TFDNotice> &notices, const QString &shown, bool named)
{
    const QString read = plain(shown);
    QStringList lines;
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const TFDNotice &n = notices.at(i);
        const QString text = plain(n.Text);
        if (!read.isEmpty() && read.contains(text))
            continue;
        lines << text;
        const bool groupEnds = i + 1 == notices.size() || notices.at(i + 1).Connection != n.Connection;
        if (named && groupEnds)
            lines << QStringLiteral("（接続名：") + ConnectionName(n.Connection, n.User, n.Database)
                         + QStringLiteral("）");
    }
    return lines;
}

constexpr int kRetryMs = 100;
bool g_armed = false;
int g_holds = 0;

void arm(int ms);

// The event loop turns by itself: the event that brought us here is the
// loop's own, not one a command's event processing or wait delivered.
bool loopIdle()
{
    const int depth = TzkApplication::EventDepth();
    return depth >= 1 && depth <= QThread::currentThread()->loopLevel();
}

// Any modal window open, a message box or a dialog such as the options: a
// box of our own over it would come between the user and what they answer.
bool modalOpen()
{
    if (QApplication::activeModalWidget())
        return true;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            return true;
    return false;
}

void tell()
{
    g_armed = false;
    if (!TFDConnection::NoticesPending())
        return;
    if (g_holds > 0 || !loopIdle() || TDBWait::IsWaiting() || TDBWait::RunningJobs() > 0 || modalOpen()) {
        arm(kRetryMs);
        return;
    }
    // A box by itself: the user may be typing meanwhile.
    const TInputQueue::ProgramBox programBox;
    TellNotices(0);
}

void arm(int ms)
{
    if (g_armed)
        return;
    g_armed = true;
    QTimer::singleShot(ms, qApp, tell);
}

} // namespace

QString CommittedFirstText(const QString &command)
{
    if (command.isEmpty())
        return QStringLiteral("変更の前に、コミットされていなかった変更をコミットしました。");
    return command + QStringLiteral("で、コミットされていなかった変更をコミットしました。");
}

QStringList TakeNoticeLines(TFDConnection *connection, const QString &shown, quint64 since)
{
    if (!connection)
        return {};
    return linesOf(connection->TakeNotices(since), shown, false);
}

QString WithNotices(const QString &text)
{
    const QList<TFDConnection *> owners =
        t_owner ? QList<TFDConnection *>{t_owner->m_connection} : TFDRoad::Connections();
    QList<TFDNotice> notices;
    for (TFDConnection *c : owners)
        if (c && c->HasNotices())
            notices << c->TakeNotices();
    // A road on more than one connection names whose each notice is, also
    // where one of them holds all: the text may be about another one (a
    // commit refused on one connection after another's went through).
    const QStringList lines = linesOf(notices, text, owners.size() > 1);
    if (lines.isEmpty())
        return text;
    const QString notes = lines.join(QLatin1Char('\n'));
    return text.isEmpty() ? notes : text + QStringLiteral("\n\n") + notes;
}

TNoticeOwner::TNoticeOwner(TFDConnection *connection)
    : m_connection(connection)
    , m_outer(t_owner)
{
    t_owner = this;
}

TNoticeOwner::~TNoticeOwner()
{
    t_owner = m_outer;
}

QString ConnectionName(const TFDConnection *connection)
{
    if (!connection)
        return QString();
    return ConnectionName(connection, connection->Params().Value(QStringLiteral("User_Name")),
                          connection->Params().Value(QStringLiteral("Database")));
}

QString ConnectionName(const TFDConnection *connection, const QString &user, const QString &database)
{
    const QString name = user + QStringLiteral(" @ ") + database;
    if (!zkMainForm || !connection)
        return name;
    // The connection windows are the connections the user sees, by the
    // same text in the combos.
    const QComboBox *combo = zkMainForm->cmbDBName();
    const TzkConnectionWindow *own = nullptr;
    bool shared = false;
    for (int i = 0; i < combo->count(); ++i) {
        const TzkConnectionWindow *w = ComboConnection(combo, i);
        const TFDConnection *c = w && w->dmSQLServer ? w->dmSQLServer->Connection : nullptr;
        if (!c)
            continue;
        if (c == connection)
            own = w;
        else if (c->Params().Value(QStringLiteral("User_Name")) + QStringLiteral(" @ ")
                     + c->Params().Value(QStringLiteral("Database"))
                 == name)
            shared = true;
    }
    return shared && own ? name + SessionMark(own) : name;
}

QString ConnectionNameLine(const TFDConnection *connection)
{
    return QStringLiteral("（接続名：") + ConnectionName(connection) + QStringLiteral("）");
}

void TellNotices(quint64 since)
{
    const QStringList lines =
        linesOf(TFDConnection::TakeAllNotices(since), QString(), TFDConnection::OpenConnections() > 1);
    if (!lines.isEmpty())
        ShowAppMessage(lines.join(QLatin1Char('\n')), MB_OK | MB_ICONWARNING);
}

TNoticeHold::TNoticeHold()
{
    ++g_holds;
}

TNoticeHold::~TNoticeHold()
{
    --g_holds;
}

void InstallNoticeTeller()
{
    TFDConnection::SetNoticeHook([] { arm(0); });
}
