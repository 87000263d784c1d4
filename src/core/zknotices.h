#pragma once

#include <QString>
#include <QStringList>

class TFDConnection;

// What became of the user's work, told once. The connections keep it as
// notices (TFDConnection::KeepNotice): a rollback or a loss the server or
// the link brought, a commit the program made of work the user had not
// committed. A notice belongs to its connection: every message box of the
// program ends its text with the notices not told yet of the connections
// its road ran statements on (TFDRoad), or of the connection a TNoticeOwner
// names; the logs of the runs that show statements as they go take their
// connection's; any other, and one that nothing took by the time the event
// loop turns with nothing running, gets a box of its own that names its
// connection.

// The notice of a commit the program made of work the user had not
// committed: for a change (no name) "変更の前に、コミットされていなかった
// 変更をコミットしました。", else the command named: "<command>で、
// コミットされていなかった変更をコミットしました。".
QString CommittedFirstText(const QString &command = QString());

// The notices not told yet of `connection` (those kept after `since`, a
// TFDConnection::NoticeSerial() read earlier; 0: all), for a text about
// that connection's road about to be shown: each is told from now on, and
// its text is returned unless `shown` holds it already.
QStringList TakeNoticeLines(TFDConnection *connection, const QString &shown = QString(), quint64 since = 0);

// `text` followed by the notices not told yet of the message box's
// connections (the owner's, else those its road ran statements on), a
// blank line between; they are told from now on.
QString WithNotices(const QString &text);

// While one lives, a message box shown on the calling thread is about
// `connection` (a box of its own, shown after its road ended): it tells
// that connection's notices, whatever the road ran on.
class TNoticeOwner
{
public:
    explicit TNoticeOwner(TFDConnection *connection);
    ~TNoticeOwner();
    TNoticeOwner(const TNoticeOwner &) = delete;
    TNoticeOwner &operator=(const TNoticeOwner &) = delete;

private:
    friend QString WithNotices(const QString &text);
    TFDConnection *m_connection;
    TNoticeOwner *m_outer;
};

// A connection as a message names it: its login and database
// ("sa @ SalesDB"), followed by its session (" (SPID 53)", as the
// connection combos show it) when another open connection has the same
// login and database. `user` and `database` are the connection's
// parameters, or those it had when it kept a notice.
QString ConnectionName(const TFDConnection *connection);
QString ConnectionName(const TFDConnection *connection, const QString &user, const QString &database);
// The line that names the connection under a message about it:
// "（接続名：" + ConnectionName + "）".
QString ConnectionNameLine(const TFDConnection *connection);

// Tells at once, in a box of their own, the notices kept after `since` (a
// TFDConnection::NoticeSerial() read earlier), naming each one's connection
// when more than one is open: for a command whose commits happen inside a
// modal window, or in several sessions at once, that says so as it goes.
// Nothing is shown when none was kept.
void TellNotices(quint64 since);

// While one lives, a command that waits in an event loop of its own (for
// its run window to close) keeps the notices for its own message: none
// gets a box of its own meanwhile.
class TNoticeHold
{
public:
    TNoticeHold();
    ~TNoticeHold();
    TNoticeHold(const TNoticeHold &) = delete;
    TNoticeHold &operator=(const TNoticeHold &) = delete;
};

// Lets the notices that no text took reach the user in a box of their own,
// once the event loop turns by itself (not inside a command's wait or
// event processing) with no statement running and no message box open;
// the box names each notice's connection (ConnectionName) when more than
// one is open.
// Called once by the application.
void InstallNoticeTeller();
