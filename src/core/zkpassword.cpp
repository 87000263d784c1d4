#include "core/zkpassword.h"

#include <QRegularExpression>

namespace {

// A string literal, national or not, with doubled apostrophes inside.
#define ZK_LITERAL "N?'(?:[^']|'')*'"
// A procedure argument: a literal, a bracketed name or a bare word.
#define ZK_ARGUMENT "(?:" ZK_LITERAL "|\\[(?:[^\\]]|\\]\\])*\\]|[^\\s,;]+)"

const QString kMasked = QStringLiteral("N'****'");

// Replaces the captured groups `groups` of every match with the mask.
QString MaskGroups(const QString &text, const QRegularExpression &re, std::initializer_list<int> groups)
{
    QString out;
    qsizetype at = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        for (int g : groups) {
            if (m.capturedStart(g) < 0 || m.capturedStart(g) < at)
                continue;
            out += text.mid(at, m.capturedStart(g) - at);
            out += kMasked;
            at = m.capturedEnd(g);
        }
    }
    out += text.mid(at);
    return out;
}

} // namespace

QString MaskPasswords(const QString &text)
{
    static const QRegularExpression clause(
        QStringLiteral("(?:PASSWORD|SECRET|@passwd|@old|@new)\\s*=\\s*(" ZK_LITERAL ")"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression addlogin(
        QStringLiteral("\\bsp_addlogin\\s+" ZK_ARGUMENT "\\s*,\\s*(" ZK_LITERAL ")"),
        QRegularExpression::CaseInsensitiveOption);
    // sp_password's old and new password (the old one may be NULL).
    static const QRegularExpression password(
        QStringLiteral("\\bsp_password\\s+(" ZK_LITERAL ")?(?:NULL)?\\s*,\\s*(" ZK_LITERAL ")"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = MaskGroups(text, clause, {1});
    out = MaskGroups(out, addlogin, {1});
    return MaskGroups(out, password, {1, 2});
}
