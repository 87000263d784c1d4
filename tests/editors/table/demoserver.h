#pragma once

// The test server on the demo catalogue, for the table folder's tests that
// go through the real driver.

#include "connection/testhelpers.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// Starts `server` on demo.rules and opens a connection window on it under
// `main`; null (with a test failure) when the server does not start.
inline TfrmObject *DemoServerConnection(TdsServer &server, TfrmMain *main)
{
    QString error;
    if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    return new TfrmObject(main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                          QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
}
