#include "core/zknotices.h"

#include "core/zkapp.h"
#include "core/zksub_dialogs.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

namespace {

QString plain(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QStringList takeLines(const QString &shown, quint64 since, bool named)
{
    const QString read = plain(shown);
    QStringList lines;
    QString last;
    const QList<TFDNotice> notices = TFDConnection::TakeNotices(since);
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const TFDNotice &n = notices.at(i);
        const QString text = plain(n.Text);
        if (!read.isEmpty() && read.contains(text))
            continue;
        lines << text;
        // The connection after its last notice of a run, as the close
        // question names it.
        const bool groupEnds =
            i + 1 == notices.size() || notices.at(i + 1).User != n.User || notices.at(i + 1).Database != n.Database;
        if (named && groupEnds)
            lines << QStringLiteral("（接続名：") + n.User + QStringLiteral(" @ ") + n.Database + QStringLiteral("）");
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
    const QStringList lines = takeLines(QString(), 0, TFDConnection::OpenConnections() > 1);
    if (!lines.isEmpty())
        ShowAppMessage(lines.join(QLatin1Char('\n')), MB_OK | MB_ICONWARNING);
}

void arm(int ms)
{
    if (g_armed)
        return;
    g_armed = true;
    QTimer::singleShot(ms, qApp, tell);
}

} // namespace

QStringList TakeNoticeLines(const QString &shown, quint64 since)
{
    return takeLines(shown, since, false);
}

QString WithNotices(const QString &text)
{
    const QStringList lines = TakeNoticeLines(text);
    if (lines.isEmpty())
        return text;
    const QString notes = lines.join(QLatin1Char('\n'));
    return text.isEmpty() ? notes : text + QStringLiteral("\n\n") + notes;
}

void TellNotices(quint64 since)
{
    const QStringList lines = takeLines(QString(), since, TFDConnection::OpenConnections() > 1);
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
