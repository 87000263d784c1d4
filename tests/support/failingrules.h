#pragma once

// Test-server rules that make one statement fail as the session's flag
// says: `plain` (a CHECK refusal, 547), `doomed` (a deadlock victim, 1205,
// which rolls the transaction back), `held` (the server holds it 30 s, for
// ESC) or `dropped` (the link goes). A test sets the flag on the same
// session with "exec zk_failure_plain" and so on; `params` restricts the
// rule to a statement sent with those parameters.

#include <QString>

inline QString FailingRules(const QString &pattern, const QString &params = {})
{
    const QString head = QStringLiteral("rule regex: ") + pattern + QLatin1Char('\n')
                         + (params.isEmpty() ? QString() : QStringLiteral("  params: ") + params + QLatin1Char('\n'));
    return head
           + QStringLiteral("  if: doomed\n  dooms: transaction\n"
                            "  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources "
                            "with another process and has been chosen as the deadlock victim. Rerun the "
                            "transaction.\n")
           + head + QStringLiteral("  if: held\n  delay: 30000\n  rowcount: 1\n") + head
           + QStringLiteral("  if: dropped\n  drop\n") + head
           + QStringLiteral("  if: plain\n  error: 547, 0, 16, 1, The statement conflicted with the CHECK "
                            "constraint \"CK_zk\".\n");
}
