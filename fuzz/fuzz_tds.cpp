// The TDS test server's packet reader: framing, pre-login, LOGIN7, batches,
// RPC and transaction requests. Each input is sent to a running server on a
// connection of its own; the server must neither crash nor hang.
//
// The first byte chooses the form: 0 sends the rest as raw bytes; 1 reads it
// as messages (type, 16-bit length, payload) and frames them into packets;
// 2 does the same after a well-formed pre-login and logon, so that the
// requests behind the logon are reached.
#include "fuzzinput.h"
#include "tds/tdsrawclient.h"
#include "tds/tdsserver.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

TdsServer *server()
{
    static TdsServer *s = [] {
        auto *t = new TdsServer;
        // A connection per input, a thousand a second: none may linger.
        t->setResetOnClose(true);
        QString error;
        if (!t->loadRules(QStringLiteral(ZK_FIXTURES_DIR "/demo.rules"), &error) || !t->start(0, &error)) {
            std::fprintf(stderr, "fuzz_tds: %s\n", qPrintable(error));
            std::abort();
        }
        return t;
    }();
    return s;
}

QByteArray stream(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const quint8 form = data[0] % 3;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (form == 0)
        return rest;
    QByteArray out;
    if (form == 2)
        out = tdsraw::loggedOn();
    qsizetype at = 0;
    while (at + 3 <= rest.size()) {
        const quint8 type = quint8(rest[at]);
        const int len = std::min<int>(quint8(rest[at + 1]) | (quint8(rest[at + 2]) << 8), int(rest.size() - at - 3));
        tdsraw::packets(out, type, rest.mid(at + 3, len));
        at += 3 + len;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TdsServer *s = server();
    s->clearLog();
    // The server must close once it reads the end; one that does not within
    // thirty seconds hangs.
    int error = 0;
    switch (tdsraw::exchange(s->port(), stream(data, size), 30, nullptr, &error)) {
    case tdsraw::Exchange::Closed: break;
    case tdsraw::Exchange::StillOpen:
        std::fprintf(stderr, "fuzz_tds: the server did not close the connection\n");
        std::abort();
    case tdsraw::Exchange::NoConnection:
        // A shortage of this machine that outlasted the retries says nothing
        // of the input, but cannot be passed over either: say which it was.
        if (tdsraw::isLocalShortage(error))
            std::fprintf(stderr,
                         "fuzz_tds: no connection could be made for seconds for want of local resources (%s); "
                         "not a fault of the server\n",
                         std::strerror(error));
        else
            std::fprintf(stderr, "fuzz_tds: the server refused the connection (%s)\n", std::strerror(error));
        std::abort();
    }
    return 0;
}
