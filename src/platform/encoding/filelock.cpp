/*
 * Takes the flock by polling without blocking until a deadline, since flock has no timeout of its
 * own; the open descriptor in m_fd stands for the held lock, and -1 for none.
 */
#include "platform/encoding/filelock.h"

#include "platform/encoding/textencoding.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TFileLock::TFileLock(const QString &lockFileName)
    : m_fileName(lockFileName)
{
}

TFileLock::~TFileLock()
{
    Unlock();
}

bool TFileLock::Lock(int timeoutMs, QString *error)
{
    // Calls are not counted: a repeated Lock succeeds at once, and a single Unlock releases it.
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_fileName);
    // Without O_CLOEXEC a program started from here would inherit the descriptor and could keep
    // the lock held.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error =
                QStringLiteral("ロックファイル \"%1\" を作成できません。\n%2").arg(m_fileName, SystemErrorText(errno));
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        // Saved at once, because close may overwrite errno.
        const int failure = errno;
        if (failure == EINTR)
            continue;
        // Checked only after a failed try, so a timeout of 0 still makes one attempt.
        if (failure != EWOULDBLOCK || deadline.hasExpired()) {
            ::close(fd);
            if (error)
                *error =
                    failure == EWOULDBLOCK
                        ? QStringLiteral("\"%1\" は他のプログラムが使用中です。").arg(m_fileName)
                        : QStringLiteral("\"%1\" をロックできません。\n%2").arg(m_fileName, SystemErrorText(failure));
            return false;
        }
        // Another program writes for a few milliseconds at most.
        QThread::msleep(5);
    }
}

void TFileLock::Unlock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    // Makes a second Unlock, such as the destructor's, do nothing instead of closing a reused
    // descriptor number.
    m_fd = -1;
}
