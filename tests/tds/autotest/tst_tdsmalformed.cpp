// Requests no driver would send, straight on the socket: the server must
// refuse them without reading past what it received, and end the connection.

#include "tds/tdsrawclient.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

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
