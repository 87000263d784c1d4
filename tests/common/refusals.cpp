/*
 * Sends the text of each refused statement to the innermost living TRefusalsExpected, or fails the
 * running test when none lives.
 */
#include "common/refusals.h"

#include "platform/db/dbconnection.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The list of the TRefusalsExpected living now, if one does.
QStringList *g_expected = nullptr;

} // namespace

void FailOnRefusalsInAWait()
{
    TFDConnection::SetRefusalHook([](const QString &text) {
        if (g_expected)
            g_expected->append(text);
        else
            ADD_FAILURE() << "a statement was refused inside another statement's wait (a timer or posted call "
                             "that should wait for it with TDBWait::WhenNoneWaits): "
                          << text.toStdString();
    });
}

TRefusalsExpected::TRefusalsExpected()
{
    // Keeping the outer list lets scopes nest: an inner one collects until it ends, then the outer
    // one collects again.
    m_outer = std::exchange(g_expected, &m_refusals);
}

TRefusalsExpected::~TRefusalsExpected()
{
    g_expected = m_outer;
}
