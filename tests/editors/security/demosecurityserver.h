#pragma once

// The security editors on the demo catalogue alone, through the driver and
// the run's own window, with the demo's rules that refuse as SQL Server
// does (a role dropped while it has members, a server permission granted
// outside master). Every question is answered Yes.

#include "connection/testhelpers.h"

#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// The demo catalogue alone, through the driver and the run's own window,
// with the demo's rules that refuse as SQL Server does.
class DemoSecurityServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        zkOption.UseLowerName = false;
        zkOption.AutoTran = false;
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDYES;
        };
    }
    void TearDown() override
    {
        EditorServices() = saved;
        zkOption = options;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // Of the statements received from the transaction's start to its
    // commit, those that hold one of `steps`: the first step each holds.
    QStringList stepsSent(const QStringList &steps) const
    {
        QStringList out;
        bool on = false;
        for (const QString &s : server.statements()) {
            on = on || s.contains(QLatin1String("BEGIN TRANSACTION"));
            for (const QString &step : steps)
                if (on && s.contains(step)) {
                    out << step;
                    break;
                }
            if (on && s.contains(QLatin1String("COMMIT TRANSACTION")))
                break;
        }
        return out;
    }
    TdsServer server;
    TEditorServices saved = EditorServices();
    TzkOption options = zkOption;
    TfrmObject *form = nullptr;
    QStringList messages;
};
