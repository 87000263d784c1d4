#pragma once

#include <QStringList>

// A statement refused inside another statement's wait came from a timer,
// posted call or queued connection that did not wait for the wait's end:
// the test main fails the running test with its text. A test that asks for
// one on purpose takes them over with a TRefusalsExpected while it lives.

// Installs the failing check (the test main does).
void FailOnRefusalsInAWait();

class TRefusalsExpected
{
public:
    TRefusalsExpected();
    ~TRefusalsExpected();
    TRefusalsExpected(const TRefusalsExpected &) = delete;
    TRefusalsExpected &operator=(const TRefusalsExpected &) = delete;

    // The refusals' texts, in order.
    const QStringList &Refusals() const { return m_refusals; }

private:
    QStringList m_refusals;
    QStringList *m_outer = nullptr;
};
