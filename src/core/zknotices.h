#pragma once

#include <QString>
#include <QStringList>

// What became of the user's work, told once. The connections keep it as
// notices (TFDConnection::KeepNotice): a rollback or a loss the server or
// the link brought, a commit the program made of work the user had not
// committed. Every message box of the program ends its text with the
// notices no one has told yet; the logs of the runs that show statements as
// they go take theirs; one that nothing took by the time the event loop
// turns with nothing running gets a box of its own.

// The notices not told yet, of every session (those kept after `since`, a
// TFDConnection::NoticeSerial() read earlier; 0: all), for a text about to
// be shown: each is told from now on, and its text is returned unless
// `shown` holds it already.
QStringList TakeNoticeLines(const QString &shown = QString(), quint64 since = 0);

// `text` followed by the notices not told yet (a blank line between),
// which are told from now on.
QString WithNotices(const QString &text);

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
// the box names each notice's connection when more than one is open.
// Called once by the application.
void InstallNoticeTeller();
