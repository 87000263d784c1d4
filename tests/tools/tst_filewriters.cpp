// The program's whole-file writers on a disk that fills up part-way: each
// one over an existing file says it failed and leaves that file as it was.
#include "common/filesizelimit.h"
#include "common/testenv.h"
#include "connection/zkusercmd.h"
#include "controls/zkxlsdef.h"
#include "core/zkoption.h"
#include "datagen/datagenmodel.h"
#include "datagen/datagenprm.h"
#include "editorcontrol/edlines.h"
#include "mainwindow/foptionmigration.h"
#include "platform/registry/registry.h"
#include "platform/registry/regstore.h"
#include "platform/rtl/exceptions.h"
#include "tools/floader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void writeOld(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the old contents of this file\r\n");
}

// A value long enough that no writer's text fits under the limit.
const QString kLong = QString(QLatin1Char('x')).repeated(4000);

// True when the write was told as failed: raised, or returned false.
bool toldFailed(const std::function<bool()> &write)
{
    try {
        return !write();
    } catch (const std::exception &) {
        return true;
    }
}

TEST(FileWriters, AWriteTheDiskRefusesIsToldAndKeepsTheOldFile)
{
    TestEnv::resetRegistry();
    QTemporaryDir dir;
    const TzkOption savedOption = zkOption;
    zkOption.TempDir = dir.filePath(QStringLiteral("temp/"));
    QDir().mkpath(zkOption.TempDir);
    const QString hive = qEnvironmentVariable("ZK_REGISTRY_ROOT") + QStringLiteral("/HKEY_CURRENT_USER.reg");

    struct Case
    {
        const char *name;
        QString path;
        std::function<void()> prepare; // makes the old file
        std::function<bool()> write;
        rlim_t limit = 8;
    };
    const auto old = [](const QString &path) { return [path] { writeOld(path); }; };
    const auto put = [](const QString &key, const QString &name, const QString &value) {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteString(name, value);
        reg.CloseKey();
    };
    const QString exported = dir.filePath(QStringLiteral("settings.zkdat"));
    const QString command = dir.filePath(QStringLiteral("cmd/c.xml"));
    const QString report = dir.filePath(QStringLiteral("def/r.def"));
    const QString params = dir.filePath(QStringLiteral("gen.prm"));
    const QString lines = dir.filePath(QStringLiteral("lines.txt"));
    const Case cases[] = {
        // The lock file beside the settings file must still fit.
        {"settings file", hive,
         [&] {
             put(QStringLiteral("\\Software\\Old"), QStringLiteral("A"), QStringLiteral("1"));
             RegistryStore::flushAll();
         },
         [&] {
             put(QStringLiteral("\\Software\\New"), QStringLiteral("B"), kLong);
             return RegistryStore::flushAll();
         },
         400},
        {"settings export", exported, old(exported),
         [&] {
             put(QStringLiteral("\\Software\\Quillmark\\ZKS25R"), QStringLiteral("Memo"), kLong);
             ExportSettings(25, exported);
             return true;
         }},
        {"user command", command, old(command),
         [&] {
             TUserCommand c;
             c.Name = QStringLiteral("c");
             c.SQL = kLong;
             WriteUserCommand(command, c);
             return true;
         }},
        {"report definition", report, old(report),
         [&] {
             TzkReportDef def;
             def.XlsFile = kLong;
             WriteReportDefinition(report, def);
             return true;
         }},
        {"data generator parameters", params, old(params),
         [&] {
             DataGenModel model;
             model.Count = kLong;
             return WriteDataGenParamFile(model, params);
         }},
        {"bcp parameters", LoaderParameterFileName(), old(LoaderParameterFileName()),
         [&] {
             SaveLoaderParameterFile({kLong});
             return true;
         }},
        {"editor lines", lines, old(lines),
         [&] {
             TEditorLineList list;
             list.SetTextStr(kLong);
             list.SaveToFile(lines);
             return true;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(QFileInfo(c.path).absolutePath());
        c.prepare();
        const QByteArray before = fileBytes(c.path);
        ASSERT_NE(before, "(missing)");
        bool told = false;
        {
            TFileSizeLimit full(c.limit);
            told = toldFailed(c.write);
        }
        EXPECT_TRUE(told);
        EXPECT_EQ(fileBytes(c.path), before);
        const QStringList left = QDir(QFileInfo(c.path).absolutePath()).entryList(QDir::Files);
        for (const QString &name : left)
            EXPECT_FALSE(name.startsWith(QFileInfo(c.path).fileName() + QLatin1Char('.'))) << name.toStdString();
    }
    TestEnv::resetRegistry();
    zkOption = savedOption;
}

} // namespace
