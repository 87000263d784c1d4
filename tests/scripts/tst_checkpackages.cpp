/*
 * Runs the Perl script check-packages, copied into a temporary folder, on small hand-written build
 * folders and checks its exit code and error text. The test first looks up which Debian package
 * owns the Qt core library loaded in its own process, and gives that package to one benchmark.
 * Each case then names the library in build.ninja or in the text that a fake ninja prints. The
 * test is skipped where no package is found.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The Debian file and package of the Qt core library this test runs on: a
// package that is installed, but neither essential nor one the check is given.
struct PackagedFile
{
    QString path;
    QString package;
};

PackagedFile qtCoreLibrary()
{
    PackagedFile found;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    // The path is the last field of a maps line, so the pattern is tied to the line's end; [.0-9]*
    // takes libQt6Core.so.6 as well as a longer version number.
    static const QRegularExpression lib(QStringLiteral("(/\\S*/libQt6Core\\.so[.0-9]*)$"));
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch m = lib.match(QString::fromUtf8(line));
        if (m.hasMatch()) {
            found.path = m.captured(1);
            break;
        }
    }
    if (found.path.isEmpty())
        return found;
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), found.path});
    dpkg.waitForFinished(30000);
    const QString out = QString::fromUtf8(dpkg.readAllStandardOutput());
    // dpkg-query -S prints lines such as "libqt6core6:amd64: /usr/lib/...", and the part before
    // the first colon is the package, here libqt6core6. If the tool can't be started or finds no
    // owner, the output is empty and so is the package.
    found.package = out.section(QLatin1Char(':'), 0, 0).trimmed();
    return found;
}

bool writeFile(const QString &path, const QString &text)
{
    // Opening a file creates no folders, so missing parents such as bench and bin are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(text.toUtf8());
    f.close();
    return true;
}

} // namespace

// A benchmark's own packages (its bench_NAME.setup) count for that benchmark
// alone: its objects' headers and its link line may use them, the program's
// may not. Runs the check on a build folder of a few lines, with a stand-in
// for Ninja's dependency log.
TEST(CheckPackages, BenchmarkPackagesCountForTheBenchmarkOnly)
{
    const PackagedFile lib = qtCoreLibrary();
    if (lib.package.isEmpty())
        GTEST_SKIP() << "no Debian package owns the Qt core library";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/tools"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZK_SOURCE_DIR "/tools/check-packages"), root + "/tools/check-packages"));
    ASSERT_TRUE(writeFile(root + "/bench/bench_demo.setup", "#!/usr/bin/env bash\nPKG=" + lib.package + "\n"));
    // ninja -C DIR -t deps prints the log kept beside build.ninja.
    ASSERT_TRUE(writeFile(root + "/bin/ninja", "#!/bin/sh\ncat \"$2/deps.txt\"\n"));
    // The script must be executable to be run by name. With the arguments -C DIR -t deps its $2 is
    // DIR, so it prints the deps.txt of the case at hand.
    QFile(root + "/bin/ninja").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct Case
    {
        const char *name;
        QString buildNinja;
        QString deps;
        bool passes;
    };
    const QString none;
    const QString linkLine = "  LINK_LIBRARIES = -lm " + lib.path + "\n";
    const QString depsOf = "    " + lib.path + "\n";
    // Each case names the library in one place only, the link line or the dependency log. Just the
    // two cases of bench_demo pass, since its setup file is the one that lists the package.
    const Case cases[] = {
        {"benchmark links it",
         "build bench/bench_demo: CXX_EXECUTABLE_LINKER__bench_demo_ bench/CMakeFiles/bench_demo.dir/b.cpp.o | "
         "src/libzk.a\n"
             + linkLine,
         none, true},
        {"benchmark's object includes it", none,
         "bench/CMakeFiles/bench_demo.dir/b.cpp.o: #deps 2, deps mtime 1 (VALID)\n" + depsOf, true},
        {"program links it",
         "build bin/zekalon: CXX_EXECUTABLE_LINKER__zekalon_ src/app/CMakeFiles/zekalon.dir/main.cpp.o\n" + linkLine,
         none, false},
        {"program's object includes it", none,
         "src/app/CMakeFiles/zekalon.dir/main.cpp.o: #deps 2, deps mtime 1 (VALID)\n" + depsOf, false},
        {"another benchmark links it",
         "build bench/bench_other: CXX_EXECUTABLE_LINKER__bench_other_ bench/CMakeFiles/bench_other.dir/o.cpp.o\n"
             + linkLine,
         none, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString build = root + "/build-" + QString::fromLatin1(c.name).replace(' ', '-');
        ASSERT_TRUE(writeFile(build + "/build.ninja", "ninja_required_version = 1.5\n" + c.buildNinja));
        ASSERT_TRUE(writeFile(build + "/deps.txt", c.deps));
        ASSERT_TRUE(writeFile(build + "/CMakeCache.txt", "CMAKE_LIBRARY_ARCHITECTURE:STRING=\n"));
        QProcess check;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The first match in PATH wins, so the fake ninja hides a real one while other tools are
        // still found.
        env.insert("PATH", root + "/bin:" + env.value("PATH"));
        check.setProcessEnvironment(env);
        check.start(QStringLiteral("perl"), {root + "/tools/check-packages", "--build", build});
        ASSERT_TRUE(check.waitForFinished(60000));
        const QString err = QString::fromUtf8(check.readAllStandardError());
        EXPECT_EQ(check.exitCode(), c.passes ? 0 : 1) << err.toStdString();
        // Exit code 1 could have another cause, so a failing case must also name the package in
        // its message.
        if (!c.passes) {
            EXPECT_TRUE(err.contains("the build uses " + lib.package + ", which ./zk does not install"))
                << err.toStdString();
        }
    }
}
