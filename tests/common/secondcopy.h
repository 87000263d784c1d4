#pragma once

// Another copy of the program on the test's settings folder: this test
// executable run again for one disabled case of it, side by side with the
// test. The case finds the folder the test gave it (SecondCopyStart), says
// it is ready and waits for the test's word, so that both copies can work
// at once; the test waits for its end, and the case's failures fail the test.

#include "common/testenv.h"
#include "platform/registry/regstore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

inline constexpr char kSecondCopyRoot[] = "ZK_SECOND_COPY_REGISTRY";
inline constexpr char kSecondCopyReady[] = "zk-second-copy-ready";

class TSecondCopy
{
public:
    // Starts `testCase` ("Suite.DISABLED_Name") with `extra` in its
    // environment besides the settings folder.
    explicit TSecondCopy(const QString &testCase, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSecondCopyRoot), TestEnv::registryRoot());
        env.insert(extra);
        // A sharded run of the test must not shard the copy's one case away.
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                                  QStringLiteral("--gtest_filter=") + testCase});
    }
    ~TSecondCopy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    TSecondCopy(const TSecondCopy &) = delete;
    TSecondCopy &operator=(const TSecondCopy &) = delete;

    // Waits for the copy to be ready, then lets it go.
    void Go()
    {
        while (!m_output.contains(kSecondCopyReady)) {
            ASSERT_TRUE(m_process.waitForReadyRead(60000))
                << "the second copy did not say it was ready: " << m_output.toStdString();
            m_output += m_process.readAll();
        }
        m_process.write("go\n");
        m_process.waitForBytesWritten(10000);
    }
    // Waits for the copy's end.
    void Finish()
    {
        ASSERT_TRUE(m_process.waitForFinished(120000)) << "the second copy did not end";
        m_output += m_process.readAll();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit) << m_output.toStdString();
        EXPECT_EQ(m_process.exitCode(), 0) << m_output.toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// In the second copy's case: takes the test's settings folder, says it is
// ready and waits for the test's word.
inline void SecondCopyStart()
{
    qputenv("ZK_REGISTRY_ROOT", qgetenv(kSecondCopyRoot));
    RegistryStore::resetAll();
    std::printf("%s\n", kSecondCopyReady);
    std::fflush(stdout);
    std::string word;
    std::getline(std::cin, word);
}
