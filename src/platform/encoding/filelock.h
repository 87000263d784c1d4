#pragma once

#include <QString>

// A lock that programs sharing a file take in turn: an advisory lock
// (flock) on a lock file beside it. The lock goes with the object, and with
// the process when it ends however it ends, so no lock is ever left behind
// by a crash. The lock file itself stays: removing it would let the next
// program lock a new file while another still holds the old one.
//
// Taking it needs no free disk space once the lock file exists, so a full
// disk is told by the write that needs the space, not taken for a lock
// another program holds.
class TFileLock
{
public:
    explicit TFileLock(const QString &lockFileName);
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    // Waits up to `timeoutMs` while another holder has it. False when it
    // could not be taken; `error` then says why: another program holds it,
    // or the lock file could not be made (with the system's reason).
    bool Lock(int timeoutMs, QString *error = nullptr);
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }
    const QString &FileName() const { return m_fileName; }

private:
    QString m_fileName;
    int m_fd = -1;
};
