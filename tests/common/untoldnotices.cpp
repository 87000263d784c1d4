/*
 * Empties the notices kept by the connections, as text or as test failures.
 */
#include "common/untoldnotices.h"

#include "platform/db/dbconnection.h"

#include <gtest/gtest.h>

QStringList TakeUntoldNotices()
{
    QStringList out;
    for (const TFDNotice &n : TFDConnection::TakeAllNotices())
        out << n.Text + QStringLiteral(" (") + n.User + QStringLiteral(" @ ") + n.Database + QLatin1Char(')');
    return out;
}

void ExpectNoticesTold()
{
    // Taking them here keeps the test main from reporting them again.
    for (const QString &notice : TakeUntoldNotices())
        ADD_FAILURE() << "a notice no one told: " << notice.toStdString();
}
