// Requests no driver would send, straight on the socket: the server must
// refuse them without reading past what it received, and end the connection.
// And the raw client itself, as the fuzz target uses it.

#include "tds/tdsrawclient.h"
#include "tds/tdsserver.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An RPC request by procedure id with one unnamed parameter: TYPE_INFO and
// value as given.
QByteArray rpcWithParameter(const QByteArray &typedValue)
{
    QByteArray p("\x04\x00\x00\x00", 4);    // ALL_HEADERS: none
    p += QByteArray("\xFF\xFF\x0A\x00", 4); // sp_executesql by id
    p += QByteArray("\x00\x00", 2);         // option flags
    p += QByteArray("\x00\x00", 2);         // no name, input
    return p + typedValue;
}

QByteArray batch(const QString &sql)
{
    QByteArray p("\x04\x00\x00\x00", 4);
    p.append(reinterpret_cast<const char *>(sql.utf16()), sql.size() * 2);
    return p;
}

} // namespace

TEST(TdsServerMalformed, ParametersWhoseLengthDoesNotFitTheirTypeEndTheConnection)
{
    struct Case
    {
        const char *what;
        QByteArray typedValue;
    };
    const Case cases[] = {
        // Found by fuzzing: a datetime2 of scale 0 takes 6 bytes, not 1.
        {"datetime2 shorter than its scale", QByteArray("\x2A\x00\x01\x07", 4)},
        {"datetimeoffset shorter than its scale", QByteArray("\x2B\x07\x05\x01\x02\x03\x04\x05", 8)},
        {"time of scale 9", QByteArray("\x29\x09\x05\x01\x02\x03\x04\x05", 8)},
        // Found by fuzzing: days past 9999-12-31 overflowed the tick count.
        {"datetimeoffset of day 15859801", QByteArray("\x2B\x00\x08\x00\x00\x00\x59\x00\xF2\x00\x00", 11)},
        {"time of a whole day", QByteArray("\x29\x00\x03\x80\x51\x01", 6)},
        {"datetimeoffset of offset 15 hours", QByteArray("\x2B\x00\x08\x00\x00\x00\x00\x00\x01\x84\x03", 11)},
        {"date of 2 bytes", QByteArray("\x28\x02\x01\x02", 4)},
        {"float of 3 bytes", QByteArray("\x6D\x08\x03\x01\x02\x03", 6)},
        {"uniqueidentifier of 4 bytes", QByteArray("\x24\x10\x04\x01\x02\x03\x04", 7)},
        {"datetime of 6 bytes", QByteArray("\x6F\x08\x06\x01\x02\x03\x04\x05\x06", 9)},
        {"decimal of 20 bytes", QByteArray("\x6A\x11\x26\x02\x14", 5) + QByteArray(20, '\x01')},
        // Found by fuzzing: a scale of 255 was written into a buffer of 48.
        {"decimal of a scale above its precision", QByteArray("\x6C\x11\x26\xFF\x02\x01\x05", 7)},
        {"decimal of more digits than its precision", QByteArray("\x6C\x11\x02\x00\x05\x01\xE8\x03\x00\x00", 10)},
        {"float cut short", QByteArray("\x3E\x01\x02", 3)},
    };
    TdsServer server;
    QString error;
    ASSERT_TRUE(server.loadRules(QStringLiteral(ZK_FIXTURES_DIR "/tds_server.rules"), &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearLog();
        QByteArray bytes = tdsraw::loggedOn();
        tdsraw::packets(bytes, 0x03, rpcWithParameter(c.typedValue));
        // Nothing after the malformed request is read.
        tdsraw::packets(bytes, 0x01, batch(QStringLiteral("select 1")));
        QByteArray reply;
        ASSERT_EQ(tdsraw::exchange(server.port(), bytes, 10, &reply), tdsraw::Exchange::Closed);
        const QString text = QStringLiteral("could not decode");
        EXPECT_TRUE(reply.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)));
        bool refused = false;
        for (const TdsLogEntry &e : server.log()) {
            EXPECT_NE(e.kind, TdsLogEntry::Batch) << e.line().toStdString();
            refused = refused || (e.kind == TdsLogEntry::Rpc && e.text == QLatin1String("(undecodable request)"));
        }
        EXPECT_TRUE(refused);
    }
}

namespace {

// Connections in TIME_WAIT on either side of PORT, from the kernel's table.
int timeWaitOn(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 4 || f[3] != "06")
            continue;
        for (int i : {1, 2}) {
            if (f[i].mid(f[i].indexOf(':') + 1).toUInt(nullptr, 16) == port)
                ++n;
        }
    }
    return n;
}

} // namespace

TEST(TdsRawClient, ARefusedConnectIsToldAtOnceWithItsErrno)
{
    // A port that is taken but not listened on refuses.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(taken, reinterpret_cast<sockaddr *>(&addr), &len);
    QElapsedTimer elapsed;
    elapsed.start();
    int error = 0;
    EXPECT_EQ(tdsraw::exchange(ntohs(addr.sin_port), tdsraw::loggedOn(), 10, nullptr, &error),
              tdsraw::Exchange::NoConnection);
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_FALSE(tdsraw::isLocalShortage(error));
    EXPECT_LT(elapsed.elapsed(), 5000) << "a refusal is not tried again as a shortage is";
    ::close(taken);
}

TEST(TdsRawClient, AServerThatResetsLeavesNoConnectionWaitingOnThePort)
{
    // The client half-closes first, so each orderly close leaves its local
    // port in TIME_WAIT; at fuzzing speed that uses up the ports.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        TdsServer server;
        server.setResetOnClose(reset);
        QString error;
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        const int before = timeWaitOn(server.port()); // another process's, a minute old at most
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(tdsraw::exchange(server.port(), tdsraw::loggedOn(), 10), tdsraw::Exchange::Closed);
        ASSERT_TRUE(server.waitForLog([](const QList<TdsLogEntry> &log) {
            return std::count_if(log.cbegin(), log.cend(),
                                 [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Disconnect; })
                   == 50;
        }));
        if (reset)
            EXPECT_LE(timeWaitOn(server.port()), before);
        else
            EXPECT_GE(timeWaitOn(server.port()), 50);
    }
}
