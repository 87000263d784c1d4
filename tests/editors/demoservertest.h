#pragma once

// Editors through the real driver against the test server on the demo
// catalogue (tests/fixtures/demo.rules).

#include "connection/testhelpers.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

class DemoServerEditorTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // The test server on the demo catalogue and a connection window on it;
    // null (with a failure) when the server does not start.
    TfrmObject *demoConnection()
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    }
    TdsServer server;
};
