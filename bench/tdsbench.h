#pragma once

// What the benchmarks against the TDS test server share: the server with
// the demo catalogue and a benchmark's own rules, a bare ODBC connection of
// its own for the loop the windows are measured against, and the server's
// statement log for checking that both sent the same.

#include "tds/tdsserver.h"

#include <QString>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>

// The delay per request the environment asks for (ZK_BENCH_LATENCY_MS,
// milliseconds, fractions allowed), so that a benchmark's round trips cost
// what they cost on a network; said on stdout when set.
inline void ApplyBenchLatency(TdsServer &server)
{
    const double ms = qEnvironmentVariable("ZK_BENCH_LATENCY_MS").toDouble();
    if (ms <= 0)
        return;
    server.setLatency(std::chrono::microseconds(qint64(ms * 1000)));
    std::printf("test server latency: %.3g ms per request\n", ms);
}

// Starts `server` on a free port; says why not on stderr.
inline bool StartBenchServer(TdsServer &server, const QString &rules, const QString &name)
{
    QString error;
    if (!server.loadRules(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !server.loadRulesText(rules, name, &error) || !server.start(0, &error)) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// A bare ODBC connection to `database`; SQL_NULL_HDBC (said on stderr) when
// it fails.
inline SQLHDBC ConnectRaw(const TdsServer &server, const QString &database)
{
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const QByteArray cs = server.connectionString(database).toUtf8();
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.constData(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "raw connection failed\n");
        return SQL_NULL_HDBC;
    }
    return dbc;
}

// The statements logged since the last clearLog(), trimmed: the layer and
// the bare loop may leave different line ends.
inline QStringList TrimmedStatements(const TdsServer &server)
{
    QStringList s = server.statements();
    for (QString &t : s)
        t = t.trimmed();
    return s;
}
