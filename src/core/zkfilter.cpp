/*
 * Turns one filter string into another by walking its bar-separated fields in pairs and joining
 * the rewritten pairs in their original order.
 */
#include "core/zkfilter.h"

#include <QStringList>

QString VclFilterToQt(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // An empty filter splits into one empty field, so no pair is formed and the result is empty.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        QStringList patterns;
        for (const QString &p : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString one = p.trimmed();
            if (!one.isEmpty())
                patterns << (one == QLatin1String("*.*") ? QStringLiteral("*") : one);
        }
        // A pattern that is blank or holds only semicolons would otherwise leave empty
        // parentheses.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        const QString qtPatterns = patterns.join(QLatin1Char(' '));
        // Uses the pattern as written, semicolons included: "Logs (*.a;*.b)" with "*.a;*.b"
        // becomes "Logs (*.a *.b)", while "Logs (*.a, *.b)" does not match and gets a second
        // group.
        const QString own = QLatin1Char('(') + pattern + QLatin1Char(')');
        QString item;
        if (description.endsWith(own))
            item = description.left(description.size() - own.size()) + QLatin1Char('(') + qtPatterns + QLatin1Char(')');
        else
            item = description + QStringLiteral(" (") + qtPatterns + QLatin1Char(')');
        out << item;
    }
    return out.join(QStringLiteral(";;"));
}
