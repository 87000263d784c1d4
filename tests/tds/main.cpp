// zk-tds-server --port N --rules FILE... [--log FILE] [--latency MS]
// The test server as a program, for tsql, isql and the demo: it prints the
// port it listens on (useful with --port 0) and logs every request to the
// log file, or to stdout after the port line. --latency delays the answer
// to each request by MS milliseconds (fractions allowed), as a network's
// round trip would.

#include "tds/tdsserver.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

int usage(const char *message = nullptr)
{
    if (message)
        std::fprintf(stderr, "zk-tds-server: %s\n", message);
    std::fprintf(stderr, "usage: zk-tds-server --port N --rules FILE... [--log FILE] [--latency MS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int port = -1;
    QStringList rules;
    QString logFile = QStringLiteral("-");
    double latencyMs = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            port = args[++i].toInt(&ok);
            if (!ok || port < 0 || port > 65535)
                return usage("bad port");
        } else if (a == QLatin1String("--rules")) {
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                rules << args[++i];
        } else if (a == QLatin1String("--log") && i + 1 < args.size()) {
            logFile = args[++i];
        } else if (a == QLatin1String("--latency") && i + 1 < args.size()) {
            bool ok = false;
            latencyMs = args[++i].toDouble(&ok);
            if (!ok || latencyMs < 0 || latencyMs > 60000)
                return usage("bad latency");
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return usage();
        } else {
            return usage(qPrintable(QStringLiteral("unknown argument '%1'").arg(a)));
        }
    }
    if (port < 0)
        return usage("--port is required");

    TdsServer server;
    server.setLatency(std::chrono::microseconds(qint64(latencyMs * 1000)));
    for (const QString &file : std::as_const(rules)) {
        QString error;
        if (!server.loadRules(file, &error)) {
            std::fprintf(stderr, "zk-tds-server: %s\n", qPrintable(error));
            return 1;
        }
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // A log file is open before the first request can come: a client that
    // read the port line may log on at once. Stdout takes the log only
    // after the port line.
    const bool toStdout = logFile == QLatin1String("-");
    if (!toStdout)
        server.setLogFile(logFile);
    QString error;
    if (!server.start(quint16(port), &error)) {
        std::fprintf(stderr, "zk-tds-server: cannot listen on port %d: %s\n", port, qPrintable(error));
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    if (toStdout)
        server.setLogFile(logFile);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}
