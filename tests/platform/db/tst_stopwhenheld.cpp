// The test helper that stops a statement while the server holds it: it
// stops only then, and names the step that did not happen.
#include "platform/db/dbconnection.h"
#include "support/scripted/scriptedbackend.h"
#include "support/stop/stopwhenheld.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(StopWhenHeld, StopsAHeldStatementAndNamesTheStepThatDidNotHappen)
{
    struct Case
    {
        const char *name;
        const char *sent;
        const char *waitedFor; // the statement the stop waits for
        bool stops;            // the stop is ESC; else it does nothing
        int failureMs;
        const char *failure; // how the failure begins; empty: none
    };
    const Case cases[] = {
        {"stopped", "update slow", "update slow", true, 5000, ""},
        {"never sent", "update quick", "update other", true, 5000, "\"update other\" never reached the server"},
        {"not held", "update quick", "update quick", true, 5000,
         "\"update quick\" reached the server but no delay held it"},
        {"not taken", "update slow", "update slow", false, 300,
         "nothing was made while \"update slow\" was held (inside a statement's wait), but the hold ended only"},
    };
    auto script = std::make_shared<TScript>();
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule exact: update slow\n  delay: 1500\n  rowcount: 1\n"
                                                "rule exact: update quick\n  rowcount: 1\n")));
    TFDConnection con;
    con.SetBackend(std::make_unique<TScriptedBackend>(script));
    con.Open();
    QWidget window;
    window.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TStopAction nothing{QStringLiteral("nothing"), [] { return QString(); }};
        TStopWhenHeld stop(HeldOn(script), QString::fromLatin1(c.waitedFor), c.stops ? PressEscape(&window) : nothing);
        bool cancelled = false;
        try {
            con.ExecSQL(QString::fromLatin1(c.sent));
        } catch (const EDBError &e) {
            cancelled = e.Kind() == TDBErrorKind::Cancelled;
        }
        const QString failure = stop.Failure(c.failureMs);
        if (*c.failure)
            EXPECT_TRUE(failure.startsWith(QLatin1String(c.failure))) << failure.toStdString();
        else
            EXPECT_EQ(failure.toStdString(), "");
        EXPECT_EQ(cancelled, c.stops && stop.Stopped());
    }
}

} // namespace
