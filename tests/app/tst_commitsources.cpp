// The program commits the session's transaction, and tells what became of
// the user's work, in a few places only: the connection (and its notices),
// the commit-first frame, and the commits the user asks for (✓ コミット,
// the close of a connection, the options dialog). A window that commits by
// itself, or makes up a line about the transaction, is caught here.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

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
    {"core/zknotices.", "the words of a commit of the user's work, for the commit-first frame and the result frame"},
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

// What a file may not hold unless allowed.
const QList<QRegularExpression> &forbiddenPatterns()
{
    // A session's commit needs its key (TFDCommitKey): the compiler refuses
    // it to any class but the allowed ones, and here no file of such a
    // class but the allowed ones names it. The rest are the connection's
    // own words for what became of the user's work, which only it and the
    // commit-first frame say, and the switch to autocommit, which commits.
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(QStringLiteral(R"(\b(TFDCommitKey|TFDTestCommit)\b)")),
        QRegularExpression(QStringLiteral(R"(\bSetAutoCommit\s*\(\s*true\s*\))")),
        QRegularExpression(QStringLiteral(R"(\bHoldsWork\s*\()")),
        QRegularExpression(
            QStringLiteral(R"(\b(TransactionEndedText|TransactionEndNotKnownText|CommittedFirstText)\s*\()")),
        QRegularExpression(QStringLiteral("コミットされていなかった変更をコミット|サーバーがトランザクションを終了|"
                                          "確定していない変更は失われ|変更がコミットされたかどうかを確認|"
                                          "コミットされていない変更は破棄")),
    };
    return patterns;
}

// The uses in one file's text (path relative to src/) that it may not make,
// as "path:line: text".
QStringList ForbiddenUses(const QString &path, const QString &text)
{
    if (allowedToCommit(path))
        return {};
    QStringList found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1String("//")))
            continue;
        for (const QRegularExpression &p : forbiddenPatterns()) {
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

// Every .cpp and .h under `root`, by path relative to it.
QStringList sourceFiles(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next().mid(root.size());
    return paths;
}

TEST(CommitSources, OnlyTheAllowedPlacesCommitTheSessionOrWordItsNotices)
{
    QStringList found;
    const QStringList paths = sourceFiles(commitSourceRoot());
    for (const QString &path : paths)
        found << ForbiddenUses(path, commitSource(path));
    EXPECT_GT(paths.size(), 500);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The check holds: each kind of use, added to a window that may not make
// it, is found; the same in the commit-first frame is not. And every name
// it looks for is still in use, so that a rename cannot leave it looking
// for nothing.
TEST(CommitSources, AUseAddedInAWindowIsFound)
{
    const QString window = QStringLiteral("admin/fbackup.cpp");
    const QString text = commitSource(window);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_TRUE(ForbiddenUses(window, text).isEmpty());
    const char *const added[] = {
        "    db->Commit(TFDCommitKey());",
        "    conn->Commit(TFDTestCommit::Key());",
        "    using Key = TFDCommitKey;",
        "    connection->SetAutoCommit( true );",
        "    if (con->HoldsWork())",
        "    text += EDBError::TransactionEndedText();",
        "    ShowAppMessage(QStringLiteral(\"変更の前に、コミットされていなかった変更をコミットしました。\"), 0);",
        "    told << QStringLiteral(\"確定していない変更は失われています。\");",
    };
    for (const char *line : added) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ForbiddenUses(window, text + QLatin1Char('\n') + QString::fromUtf8(line)).size(), 1);
        EXPECT_TRUE(ForbiddenUses(QStringLiteral("connection/commitfirst.cpp"), QString::fromUtf8(line)).isEmpty());
    }
    // A file's own commit is no session's; autocommit switched off commits nothing.
    EXPECT_TRUE(ForbiddenUses(window, QStringLiteral("    m_files.Commit();\n    own->Commit();\n"
                                                     "    con->SetAutoCommit(false);"))
                    .isEmpty());

    QString everything;
    const QString tests = QStringLiteral(ZK_SOURCE_DIR "/tests/");
    for (const QString &path : sourceFiles(commitSourceRoot()))
        everything += commitSource(path);
    for (const QString &path : sourceFiles(tests)) {
        QFile file(tests + path);
        if (!path.endsWith(QLatin1String("tst_commitsources.cpp")) && file.open(QIODevice::ReadOnly))
            everything += QString::fromUtf8(file.readAll());
    }
    for (const QRegularExpression &p : forbiddenPatterns())
        EXPECT_TRUE(p.match(everything).hasMatch()) << p.pattern().toStdString();
}

// The compile command of a file of the program, as the build runs it, for
// a file of our own: syntax only.
QStringList syntaxCheckCommand(const QString &source, QString *error)
{
    QFile file(QStringLiteral(ZK_BINARY_DIR "/compile_commands.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.fileName() + QStringLiteral(" cannot be read");
        return {};
    }
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        if (!e.value(QStringLiteral("file")).toString().contains(QLatin1String("/src/admin/")))
            continue;
        QStringList args = QProcess::splitCommand(e.value(QStringLiteral("command")).toString());
        QStringList out;
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (args[i] == QLatin1String("-o") || args[i] == QLatin1String("-c")) {
                ++i;
                continue;
            }
            // The source folder as the build saw it: the build's own folder.
            if (args[i].startsWith(QLatin1String("-I")) && !QDir::isAbsolutePath(args[i].mid(2)))
                args[i] = QStringLiteral("-I") + e.value(QStringLiteral("directory")).toString() + QLatin1Char('/')
                          + args[i].mid(2);
            out << args[i];
        }
        return out << QStringLiteral("-fsyntax-only") << source;
    }
    *error = QStringLiteral("no file of src/admin in ") + file.fileName();
    return {};
}

// The compiler's messages on `code`, and whether it compiled.
QPair<bool, QString> compile(const QString &code)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("planted.cpp"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("no room for the file")};
    file.write(code.toUtf8());
    file.close();
    QString error;
    QStringList command = syntaxCheckCommand(path, &error);
    if (command.isEmpty())
        return {false, error};
    QProcess cc;
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(command.takeFirst(), command);
    // A bound for a hung compiler only: under the sanitizers on a loaded
    // machine one compile of the header takes minutes.
    if (!cc.waitForFinished(600000))
        return {false, QStringLiteral("the compiler did not finish")};
    return {cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0, QString::fromLocal8Bit(cc.readAll())};
}

// The compiler, with the program's own flags, refuses a session's commit
// in any class the key does not name, however it is called; the same call
// in an allowed class compiles.
TEST(CommitSources, TheCompilerRefusesACommitWithoutTheKey)
{
    const QString head = QStringLiteral("#include \"platform/db/dbconnection.h\"\n");
    const auto [allowed, allowedSaid] = compile(head + QStringLiteral(R"(
class TfrmMain
{
public:
    void commit(TFDConnection *connection) { connection->Commit(TFDCommitKey()); }
};
)"));
    ASSERT_TRUE(allowed) << allowedSaid.toStdString();

    const auto [planted, said] = compile(head + QStringLiteral(R"(
class TfrmBackup
{
public:
    void keyed(TFDConnection *db) { db->Commit(TFDCommitKey()); }
    void bare(TFDConnection *db) { db->Commit(); }
    void braced(TFDConnection &conn) { conn.Commit({}); }
};
)"));
    EXPECT_FALSE(planted);
    // Each planted line is refused on its own line.
    for (int line : {6, 7, 8})
        EXPECT_TRUE(said.contains(QStringLiteral("planted.cpp:%1:").arg(line))) << line << "\n" << said.toStdString();
}

} // namespace
