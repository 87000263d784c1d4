#pragma once
// Raw TDS messages for talking to the test server below any driver: what a
// broken or hostile client could send. Used by the fuzz target and by the
// tests of malformed requests.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tdsraw {

// MESSAGE as packets of TYPE, each at most 4096 bytes with its header.
inline void packets(QByteArray &out, quint8 type, const QByteArray &payload)
{
    const int chunk = 4096 - 8;
    qsizetype at = 0;
    quint8 id = 1;
    do {
        const qsizetype n = std::min<qsizetype>(chunk, payload.size() - at);
        const bool last = at + n >= payload.size();
        const quint16 len = quint16(n + 8);
        out.append(char(type));
        out.append(char(last ? 1 : 0));
        out.append(char(len >> 8));
        out.append(char(len & 0xFF));
        out.append("\0\0", 2);
        out.append(char(id++));
        out.append('\0');
        out.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
}

// A pre-login without encryption.
inline QByteArray preLogin()
{
    return QByteArray("\x00\x00\x06\x00\x01\xFF\x00\x00\x00\x00\x00\x00\x00", 12);
}

// A TDS 7.4 LOGIN7 for "sa" with every other field empty.
inline QByteArray login7()
{
    const QString user = QStringLiteral("sa");
    QByteArray p(94, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, p.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, p.data() + at); };
    put32(4, 0x74000004);
    put32(8, 4096);
    for (int at = 36; at <= 84; at += 4)
        put16(at, 94);
    put16(40, 94);
    put16(42, quint16(user.size()));
    p.append(reinterpret_cast<const char *>(user.utf16()), user.size() * 2);
    put32(0, quint32(p.size()));
    return p;
}

// Pre-login and logon packets, ready to send before any request.
inline QByteArray loggedOn()
{
    QByteArray out;
    packets(out, 0x12, preLogin());
    packets(out, 0x10, login7());
    return out;
}

enum class Exchange { Closed, StillOpen, NoConnection };

// Whether a failed connect is this machine's own passing shortage (no free
// local port while closed connections wait out their TIME_WAIT, a full
// queue, a signal) rather than a server that does not listen.
inline bool isLocalShortage(int error)
{
    return error == EADDRNOTAVAIL || error == EAGAIN || error == EINTR;
}

// A connection to PORT of this machine; -1 with the errno in *ERROR when
// none is made. A local shortage is tried again, a little later each time,
// until SHORTAGEMS have passed; a refusal is final at once.
inline int connectLoopback(quint16 port, int *error, int shortageMs = 5000)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(shortageMs);
    int pauseMs = 1;
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return fd;
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        if (!isLocalShortage(e) || std::chrono::steady_clock::now() >= giveUp) {
            *error = e;
            return -1;
        }
        ::poll(nullptr, 0, pauseMs);
        pauseMs = std::min(pauseMs * 2, 100);
    }
}

// Sends BYTES to the server on PORT (of this machine) on a connection of its
// own, and reads what it answers, into *REPLY when given, until it closes
// the connection or SECONDS pass. Sends while it reads, so that a server
// answering much cannot block both sides; calls cut short by a signal are
// retried, not taken for a silent server. A connection that could not be
// made leaves its errno in *CONNECTERROR.
inline Exchange exchange(quint16 port, const QByteArray &bytes, int seconds, QByteArray *reply = nullptr,
                         int *connectError = nullptr)
{
    int error = 0;
    const int fd = connectLoopback(port, &error);
    if (fd < 0) {
        if (connectError)
            *connectError = error;
        return Exchange::NoConnection;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buf[65536];
    qsizetype sent = 0;
    bool writing = true;
    Exchange result = Exchange::Closed;
    for (;;) {
        if (writing && sent >= bytes.size()) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int r = ::poll(&p, 1, int(std::max<long long>(left, 0)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            result = Exchange::StillOpen;
            break;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            if (reply)
                reply->append(buf, n);
        }
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                sent = bytes.size(); // the server has gone: only its end is left to read
            else
                sent += n;
        }
    }
    ::close(fd);
    return result;
}

} // namespace tdsraw
