#include "connection/fobject.h"

#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "platform/db/db.h"
#include "platform/input/inputqueue.h"
#include "platform/power/power.h"

#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <memory>

// Keeping an idle connection alive, and getting it back after a loss.

namespace {

Q_LOGGING_CATEGORY(lcKeepAlive, "zk.keepalive")

constexpr int kDefaultIntervalMs = 180000;
// How long a message waits for a running statement before it looks again.
constexpr int kWaitForStatementMs = 100;

} // namespace

namespace {

int KeepAliveIntervalMs(int seconds)
{
    return seconds >= 1 && seconds <= 999 ? seconds * 1000 : kDefaultIntervalMs;
}

} // namespace

void TfrmObject::SetOptionKeepAlive()
{
    TFDConnection *connection = dmSQLServer ? dmSQLServer->Connection : nullptr;
    if (zkOption.KeepAliveEnabled) {
        tmrKeepAlive->start(KeepAliveIntervalMs(zkOption.KeepAliveInterval));
        if (connection)
            connection->SetAutoReconnect(true);
    } else {
        tmrKeepAlive->stop();
        if (connection)
            connection->SetAutoReconnect(false);
    }
}

void TfrmObject::tmrKeepAliveTimer()
{
    TFDConnection *connection = dmSQLServer ? dmSQLServer->Connection : nullptr;
    if (!connection || !connection->Connected()) {
        tmrKeepAlive->stop();
        return;
    }
    // Never in the way: not while a statement of any window runs on the
    // session (the timer fires inside its wait), while a window holds the
    // session, or while the last tick still waits.
    if (connection->Busy() || connection->SessionHeld() || m_keepAliveTicking)
        return;
    m_keepAliveTicking = true;
    const bool silent = qryKeepAlive->Silent();
    qryKeepAlive->SetSilent(true);
    struct Restore
    {
        TfrmObject *form;
        bool silent;
        ~Restore()
        {
            form->qryKeepAlive->SetSilent(silent);
            form->m_keepAliveTicking = false;
        }
    } restore{this, silent};

    if (zkOption.KeepAliveInvalidStandby)
        KeepSystemAwake();
    // The user did not start it: no cursor and no status text; what the user
    // does meanwhile runs after it (see TDBWait::Background).
    TDBWait::Background background;
    try {
        qryKeepAlive->Close();
        qryKeepAlive->SetSQL(QStringLiteral("SELECT 1"));
        qryKeepAlive->Open();
        qryKeepAlive->Close();
    } catch (const std::exception &e) {
        // The next tick tries again; a lost link comes back through the
        // connection's own reconnection.
        qCInfo(lcKeepAlive) << "keep-alive statement failed:" << QString::fromUtf8(e.what());
        try {
            qryKeepAlive->Close();
        } catch (const std::exception &) {
        }
        // A loss the tick met is told once, with what became of the
        // session's work: no statement of the user's meets it. A link that
        // did not come back stops the timer until the next logon.
        const auto *db = dynamic_cast<const EDBError *>(&e);
        if (db && db->Kind() == TDBErrorKind::LinkLost && !m_reconnectFailed) {
            if (!connection->LinkUp()) {
                m_reconnectFailed = true;
                tmrKeepAlive->stop();
            }
            // The loss's notice is this box's from now: no box of another
            // road, nor one of its own, tells it besides.
            QString text;
            {
                const TNoticeOwner owner(connection);
                text = WithNotices(db->message());
            }
            WhenNoStatementWaits([this, text] { TellOfOwnConnection(text, MB_ICONWARNING); });
        }
    }
}

void TfrmObject::WhenNoStatementWaits(std::function<void()> step)
{
    if (TDBWait::IsWaiting()) {
        // What the user typed meanwhile waits for it: a loss is told before
        // the input runs on the new session.
        auto told = std::make_shared<TInputQueue::ProgramBox>();
        QTimer::singleShot(kWaitForStatementMs, this,
                           [this, step = std::move(step), told]() mutable { WhenNoStatementWaits(std::move(step)); });
        return;
    }
    step();
}

void TfrmObject::ConnectionRestored()
{
    QString text = QStringLiteral("接続が一度切断されましたが、再接続されました。");
    text += QStringLiteral("\n新しいセッションには、切断前の一時テーブルと SET オプションは引き継がれていません。");
    TellOfOwnConnection(text, MB_OK);
}

void TfrmObject::TellOfOwnConnection(QString text, int flags)
{
    // Told after the road that met it, maybe while another connection's
    // window is in front: the box comes over a window of this connection,
    // says whose it is, and tells this connection's notices only.
    TFDConnection *connection = dmSQLServer ? dmSQLServer->Connection : nullptr;
    // Not the user's command: the user may be typing (and the window below
    // changes here), and the input kept meanwhile runs after the box.
    const TInputQueue::ProgramBox programBox;
    if (zkMainForm) {
        const QMdiSubWindow *active = zkMainForm->MDIClient()->activeSubWindow();
        if (!active || ConnectionOfWindow(active->widget()) != this)
            BringToFront();
    }
    const TNoticeOwner owner(connection);
    if (connection && zkMainForm && zkMainForm->cmbDBName()->count() > 1)
        text += QLatin1Char('\n') + ConnectionNameLine(connection);
    ShowAppMessage(text, flags);
}

void TfrmObject::ConnectionLost()
{
    // With keep-alive (its automatic reconnect) on, the connection logs on
    // again by itself at the loss, and the statement that met the loss tells
    // what became of the work, once. One still lost afterwards (a lost
    // transaction whose new logon failed) waits for the user to connect
    // again: the timer stops until the next logon.
    TFDConnection *connection = dmSQLServer ? dmSQLServer->Connection : nullptr;
    if (m_closed || !connection || connection->Connected())
        return;
    m_reconnectFailed = true;
    tmrKeepAlive->stop();
}
