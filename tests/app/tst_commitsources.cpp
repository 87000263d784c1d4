// The program commits the session's transaction, and tells what became of
// the user's work, in a few places only: the connection (and its notices),
// the commit-first frame, and the commits the user asks for (✓ コミット,
// the close of a connection, the options dialog). A window that commits by
// itself, or makes up a line about the transaction, is caught here.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Files (under src/) that may commit a session or word its notices, and why.
struct TAllowed
{
    const char *path; // a file, or a folder when it ends with "/"
    const char *why;
};
const TAllowed kAllowed[] = {
    {"platform/db/", "the connection: its own transactions and the notices it keeps"},
    {"connection/commitfirst.", "the commit-first frame: every commit a command makes"},
    {"mainwindow/fmain_commands.cpp", "✓ コミット"},
    {"connection/fobject.cpp", "the close of a connection (and so the exit): as SessionKilledMode says"},
    {"mainwindow/foption.cpp", "オプション: OK applies AutoTran"},
    {"controls/rdata.cpp", "the result frame without AutoTran: the user's own edit, committed as posted"},
    {"tools/findexadviser.cpp", "the adviser's test ends as ✓ コミット does, said on the status bar"},
};

bool allowedToCommit(const QString &path)
{
    for (const TAllowed &a : kAllowed) {
        const QString allowedPath = QString::fromUtf8(a.path);
        if (allowedPath.endsWith(QLatin1Char('/')) || allowedPath.endsWith(QLatin1Char('.'))
                ? path.startsWith(allowedPath)
                : path == allowedPath)
            return true;
    }
    return false;
}

// The uses in one file's text (path relative to src/) that it may not make,
// as "path:line: text".
QStringList ForbiddenUses(const QString &path, const QString &text)
{
    if (allowedToCommit(path))
        return {};
    // A session's commit: a receiver named as the program names its
    // connections; what else has a Commit() (files, registry batches, a
    // change's own TFDTransaction) is named otherwise.
    static const QRegularExpression patterns[] = {
        QRegularExpression(
            QStringLiteral(R"((?i)\b(\w*connection|con|c|session)\b(\([^()]*\))?\s*(->|\.)\s*Commit\s*\(\s*\))")),
        QRegularExpression(QStringLiteral(R"(\bCommitOpenTransaction\s*\()")),
        QRegularExpression(QStringLiteral(R"(\bHoldsWork\s*\()")),
        QRegularExpression(
            QStringLiteral(R"(\b(TransactionEndedText|TransactionEndNotKnownText|CommittedFirstText)\s*\()")),
        QRegularExpression(QStringLiteral("コミットされていなかった変更をコミット|サーバーがトランザクションを終了")),
    };
    QStringList found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1String("//")))
            continue;
        for (const QRegularExpression &p : patterns) {
            if (p.match(line).hasMatch()) {
                found << QStringLiteral("%1:%2: %3").arg(path).arg(i + 1).arg(line);
                break;
            }
        }
    }
    return found;
}

QString commitSourceRoot()
{
    return QStringLiteral(ZK_SOURCE_DIR "/src/");
}

QString commitSource(const QString &path)
{
    QFile file(commitSourceRoot() + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

TEST(CommitSources, OnlyTheAllowedPlacesCommitTheSessionOrWordItsNotices)
{
    QStringList found;
    int files = 0;
    QDirIterator it(commitSourceRoot(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(commitSourceRoot().size());
        ++files;
        found << ForbiddenUses(path, commitSource(path));
    }
    EXPECT_GT(files, 500);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The check holds: each kind of use, added to a window that may not make
// it, is found; the same in the commit-first frame is not.
TEST(CommitSources, AUseAddedInAWindowIsFound)
{
    const QString window = QStringLiteral("admin/fbackup.cpp");
    const QString text = commitSource(window);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_TRUE(ForbiddenUses(window, text).isEmpty());
    const char *const added[] = {
        "    CommitOpenTransaction(c->dmSQLServer->Connection);",
        "    c->dmSQLServer->Connection->Commit();",
        "    connection->Commit();",
        "    m_connection.Commit();",
        "    SessionConnection(owner)->Commit();",
        "    if (con->HoldsWork())",
        "    text += EDBError::TransactionEndedText();",
        "    ShowAppMessage(QStringLiteral(\"変更の前に、コミットされていなかった変更をコミットしました。\"), 0);",
    };
    for (const char *line : added) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ForbiddenUses(window, text + QLatin1Char('\n') + QString::fromUtf8(line)).size(), 1);
        EXPECT_TRUE(ForbiddenUses(QStringLiteral("connection/commitfirst.cpp"), QString::fromUtf8(line)).isEmpty());
    }
    // A file's own commit is no session's.
    EXPECT_TRUE(ForbiddenUses(window, QStringLiteral("    m_files.Commit();\n    own->Commit();")).isEmpty());
}

} // namespace
