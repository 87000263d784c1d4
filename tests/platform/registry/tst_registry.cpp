#include "common/othercopystore.h"
#include "common/testenv.h"
#include "platform/encoding/filelock.h"
#include "platform/registry/registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class Registry : public ::testing::Test
{
protected:
    void SetUp() override { TestEnv::resetRegistry(); }

    // Drops what this process holds in memory, so the next read comes from
    // the file as another program would see it.
    static void reloadFromDisk()
    {
        ASSERT_TRUE(RegistryStore::flushAll());
        RegistryStore::resetAll();
    }
};

TEST_F(Registry, KeysAndValuesIgnoreCase)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
    reg.WriteString("MyValue", "x");
    reg.CloseKey();

    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\test", false));
    EXPECT_TRUE(reg.ValueExists("myvalue"));
    EXPECT_EQ(reg.ReadString("MYVALUE"), "x");
    reg.WriteString("MYVALUE", "y"); // the same value, keeping its first spelling
    EXPECT_EQ(reg.GetValueNames(), QStringList{"MyValue"});
    EXPECT_EQ(reg.ReadString("myValue"), "y");
}

// Changes that leave every value as the file holds it (a value set to what
// it is, a key deleted and written back whole) write nothing; a removed value
// leaves the others and their order as they were, and a real change is
// written.
TEST_F(Registry, WritingWhatTheFileHoldsLeavesItAlone)
{
    RegistryStore &hive = RegistryStore::hive(RegHive::CurrentUser);
    const QString file = hive.filePath();
    const auto write = [](const QStringList &names) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Same", true));
        for (const QString &n : names)
            reg.WriteString(n, n.toLower());
        reg.CloseKey();
    };
    write({"A", "B", "C"});
    const quint64 writes = hive.writeCount();
    const QDateTime written = QFileInfo(file).lastModified();
    write({"A", "b"});
    TRegistry reg;
    ASSERT_TRUE(reg.DeleteKey("\\Software\\Same"));
    write({"A", "B", "C"});
    EXPECT_EQ(hive.writeCount(), writes);
    EXPECT_EQ(QFileInfo(file).lastModified(), written);

    ASSERT_TRUE(reg.OpenKey("\\Software\\Same", false));
    ASSERT_TRUE(reg.DeleteValue("a"));
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"B", "C"}));
    EXPECT_EQ(reg.ReadString("c"), "c");
    reg.WriteString("A", "a");
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"B", "C", "A"}));
    reg.CloseKey();
    EXPECT_EQ(hive.writeCount(), writes + 1);
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Same", false));
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"B", "C", "A"}));
}

TEST_F(Registry, OpenWithoutCreateFailsOnMissingKeyAndRelativePathsFollowOpenKey)
{
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Missing"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\A", true));
    ASSERT_TRUE(reg.OpenKey("B", true)); // relative to Software\A
    EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
    EXPECT_TRUE(reg.KeyExists("\\Software\\A\\B"));
    reg.CloseKey();
    EXPECT_FALSE(reg.HasCurrentKey());
    ASSERT_TRUE(reg.OpenKey("Software\\A", false)); // no open key: from the root
    EXPECT_EQ(reg.CurrentPath(), "Software\\A");
}

TEST_F(Registry, SubKeysEnumerateInCaseInsensitiveOrder)
{
    TRegistry reg;
    for (const char *k : {"2", "10", "b", "0", "A", "1"})
        ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\Root\\") + k));
    ASSERT_TRUE(reg.OpenKey("\\Root", false));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{"0", "1", "10", "2", "A", "b"}));
    reg.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Root", false));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{"0", "1", "10", "2", "A", "b"}));
}

TEST_F(Registry, DeleteKeyTakesEverythingBelow)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Root\\Gone\\Deep\\Deeper", true));
    reg.WriteInteger("x", 1);
    ASSERT_TRUE(reg.OpenKey("\\Root\\Kept", true));
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey("\\Root\\Gone"));
    EXPECT_FALSE(reg.KeyExists("\\Root\\Gone\\Deep\\Deeper"));
    EXPECT_FALSE(reg.DeleteKey("\\Root\\Gone"));
    reloadFromDisk();
    EXPECT_FALSE(reg.KeyExists("\\Root\\Gone"));
    EXPECT_TRUE(reg.KeyExists("\\Root\\Kept"));
}

TEST_F(Registry, ValuesRoundTripThroughTheFile)
{
    const QByteArray sixteen = QByteArray::fromHex("00ff102030405060708090a0b0c0d0e0");
    const QString awkward = QStringLiteral("line1\r\nsay \"hi\" C:\\temp\\\r\n漢字\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\RoundTrip", true));
    reg.WriteString("Awkward", awkward);
    reg.WriteString("Plain", "a \"quoted\" \\ text");
    reg.WriteString("Empty", "");
    reg.WriteBinary("Sixteen", sixteen);
    reg.WriteInteger("Negative", -5);
    reg.WriteMultiString("Multi", {"one", "", "three"});
    reg.WriteExpandString("Expand", "%HOME%/x");
    reg.WriteDateTime("When", 45000.75);
    reg.CloseKey();
    reloadFromDisk();

    ASSERT_TRUE(reg.OpenKey("\\Software\\RoundTrip", false));
    EXPECT_EQ(reg.ReadString("Awkward"), awkward);
    EXPECT_EQ(reg.ReadString("Plain"), "a \"quoted\" \\ text");
    EXPECT_EQ(reg.GetDataType("Empty"), RegDataType::String);
    EXPECT_EQ(reg.ReadString("Empty"), "");
    EXPECT_EQ(reg.ReadBinary("Sixteen"), sixteen);
    EXPECT_EQ(reg.ReadInteger("Negative"), -5);
    EXPECT_EQ(reg.ReadMultiString("Multi"), (QStringList{"one", "", "three"}));
    EXPECT_EQ(reg.ReadString("Expand"), "%HOME%/x");
    EXPECT_DOUBLE_EQ(reg.ReadDateTime("When"), 45000.75);
}

// Types the program never writes itself (a 64-bit number, say) come back in
// the file as they were, when the store is saved for other changes.
TEST_F(Registry, ForeignValueTypesAreWrittenBackUnchanged)
{
    const QByteArray lines[] = {"\"Q\"=hex(b):01,02,03,04,05,06,07,08", "\"None\"=hex(0):ff"};
    {
        QFile f(TestEnv::registryRoot() + "/HKEY_CURRENT_USER.reg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n");
        for (const QByteArray &l : lines)
            f.write(l + "\r\n");
    }
    RegistryStore::resetAll();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    EXPECT_EQ(reg.GetDataSize("Q"), 8);
    reg.WriteInteger("Mine", 1);
    reg.CloseKey();
    QFile f(TestEnv::registryRoot() + "/HKEY_CURRENT_USER.reg");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    for (const QByteArray &l : lines) {
        SCOPED_TRACE(l.toStdString());
        EXPECT_TRUE(text.contains(l + "\r\n"));
    }
}

TEST_F(Registry, ReadsOfMissingOrWrongTypedValues)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Types", true));
    reg.WriteString("Text", "12");
    reg.WriteInteger("Number", 2);
    reg.WriteBinary("Short", QByteArray(4, '\1'));
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_EQ(reg.ReadBinary("Missing"), QByteArray());
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(reg.ReadString("Number"), ERegistryException);
    EXPECT_THROW(reg.ReadFloat("Short"), ERegistryException);
    EXPECT_TRUE(reg.ReadBool("Number"));
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
}

TEST_F(Registry, ReadOnlyKeyRefusesWrites)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\RO", true));
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\RO"));
    EXPECT_EQ(reg.Access(), KEY_READ);
    EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);
    reg.SetAccess(KEY_ALL_ACCESS);
}

// A line break in a key or value name would leave a store file that cannot be
// read back: such names are refused, and the rest of the store stays readable.
TEST_F(Registry, NamesWithLineBreaksAreRefused)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kept", true));
    reg.WriteString("Value", "kept");
    for (const char *name : {"a\nb", "a\r\nb", "a\rb"}) {
        SCOPED_TRACE(QString(name).toStdString());
        EXPECT_THROW(reg.WriteString(name, "x"), ERegistryException);
        EXPECT_FALSE(reg.CreateKey(QStringLiteral("\\Software\\") + name));
        TRegistry other;
        EXPECT_FALSE(other.OpenKey(QStringLiteral("\\Software\\") + name, true));
    }
    reg.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"Kept"});
    ASSERT_TRUE(reg.OpenKey("Kept", false));
    EXPECT_EQ(reg.GetValueNames(), QStringList{"Value"});
    EXPECT_TRUE(RegistryStore::hive(RegHive::CurrentUser).takeLoadWarning().isEmpty());
}

TEST_F(Registry, DamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    struct Case
    {
        const char *name;
        QByteArray text; // empty: a folder stands where the file should be
    };
    const Case cases[] = {
        {"unreadable value",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"x\"=dword:zz\r\n"},
        {"not UTF-8",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"x\"=\"\x82\xa0\"\r\n"},
        {"cannot be opened", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv::resetRegistry();
        const QString dir = TestEnv::registryRoot();
        const QString file = dir + "/HKEY_CURRENT_USER.reg";
        if (c.text.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        RegistryStore::resetAll();

        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists("\\Software"));
        const QString warning = RegistryStore::hive(RegHive::CurrentUser).takeLoadWarning();
        EXPECT_FALSE(warning.isEmpty());
        const QStringList aside =
            QDir(dir).entryList({"HKEY_CURRENT_USER.reg.damaged-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(warning.contains(aside.first()));

        // The program goes on and saves normally.
        ASSERT_TRUE(reg.OpenKey("\\Software", true));
        reg.WriteInteger("x", 7);
        reg.CloseKey();
        reloadFromDisk();
        ASSERT_TRUE(reg.OpenKey("\\Software", false));
        EXPECT_EQ(reg.ReadInteger("x"), 7);
    }
}

// Another program leaves a file this one cannot read: what this one read
// before stays, and its next save writes it back with the new changes.
TEST_F(Registry, FileDamagedWhileRunningKeepsWhatWasRead)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kept", true));
    reg.WriteString("Old", "old");
    reg.CloseKey();
    {
        QFile f(TestEnv::registryRoot() + "/HKEY_CURRENT_USER.reg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a settings file");
    }
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kept", false));
    EXPECT_EQ(reg.ReadString("Old"), "old");
    reg.WriteString("New", "new");
    reg.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kept", false));
    EXPECT_EQ(reg.ReadString("Old"), "old");
    EXPECT_EQ(reg.ReadString("New"), "new");
}

// The store holds the saved passwords: its folder and file are the owner's
// alone, whatever the umask, and a file or folder an older version left open
// to everyone is narrowed as soon as the store is read, by a run that
// changes nothing too.
TEST_F(Registry, TheFileAndItsFolderAreTheOwnersAlone)
{
    const QString folder = TestEnv::registryRoot() + "/zekalon";
    const QString file = folder + "/HKEY_CURRENT_USER.reg";
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(folder));
    RegistryStore::resetAll();
    const mode_t umaskBefore = ::umask(022);
    const auto mode = [](const QString &path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const struct
    {
        const char *name;
        bool leftOpen;
        bool changed;
    } cases[] = {
        {"made anew", false, true},
        {"left open, then changed", true, true},
        // A start that reads the settings and a close that writes nothing.
        {"left open, nothing changed", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.leftOpen) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
            RegistryStore::resetAll();
        }
        const quint64 writes = RegistryStore::hive(RegHive::CurrentUser).writeCount();
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Logon\\sa", true));
        if (c.changed)
            reg.WriteString("Password", c.leftOpen ? "second" : "first");
        else
            EXPECT_EQ(reg.ReadString("Password"), "second");
        reg.CloseKey();
        ASSERT_TRUE(RegistryStore::flushAll());
        EXPECT_EQ(RegistryStore::hive(RegHive::CurrentUser).writeCount() - writes, c.changed ? 1u : 0u);
        EXPECT_EQ(mode(folder), 0700);
        EXPECT_EQ(mode(file), 0600);
    }
    ::umask(umaskBefore);
}

// Run by TwoProgramsKeepEachOthersChanges in a second process: writes one
// value into the store named by the environment.
TEST_F(Registry, DISABLED_ChildWriter)
{
    qputenv("ZK_REGISTRY_ROOT", qgetenv("ZK_CHILD_REGISTRY"));
    RegistryStore::resetAll();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", true));
    reg.WriteString(qEnvironmentVariable("ZK_CHILD_NAME"), "child");
    reg.CloseKey();
}

TEST_F(Registry, TwoProgramsKeepEachOthersChanges)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", true));
    reg.WriteString("Parent1", "parent");
    reg.CloseKey();

    // This process now holds unsaved changes while the other one saves.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", true));
    reg.WriteString("Parent2", "parent");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZK_CHILD_REGISTRY", TestEnv::registryRoot());
    env.insert("ZK_CHILD_NAME", "Child");
    // A sharded run of this test must not shard the child's one case away.
    env.remove("GTEST_TOTAL_SHARDS");
    env.remove("GTEST_SHARD_INDEX");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=Registry.DISABLED_ChildWriter"});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    reg.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", false));
    EXPECT_EQ(reg.ReadString("Parent1"), "parent");
    EXPECT_EQ(reg.ReadString("Parent2"), "parent");
    EXPECT_EQ(reg.ReadString("Child"), "child");
}

// A save of a whole state (every option at exit, a window's layout at its
// close) writes what this program changed, and only that: a value written
// as the program last knew it leaves another program's value stored since.
// Another program is a second store on the same folder.
TEST_F(Registry, AWholeStateSaveKeepsWhatAnotherProgramStoredSince)
{
    const QString key = QStringLiteral("Software\\Saved");
    struct Case
    {
        const char *what;
        std::optional<QString> before; // in the file when this program read it
        std::optional<QString> taken;  // what the reader took in its place
        std::optional<QString> other;  // stored by the other program after the read
        bool otherLate;                // ... only after this program's write was made
        QString written;
        bool keepOthers;
        std::optional<QString> after;
    } cases[] = {
        {"unchanged here, changed there", "a", {}, "b", false, "a", true, "b"},
        {"unchanged here, changed there while the save was on", "a", {}, "b", true, "a", true, "b"},
        {"changed here and there", "a", {}, "b", false, "c", true, "c"},
        {"unchanged, nobody else", "a", {}, {}, false, "a", true, "a"},
        {"a default in place of a missing value", {}, "d", {}, false, "d", true, "d"},
        {"a default, another program stored one", {}, "d", "e", false, "d", true, "e"},
        {"a default, another program stored one while the save was on", {}, "d", "e", true, "d", true, "e"},
        {"a default in place of an empty text", "", "d", {}, false, "d", true, "d"},
        {"a command's own write", "a", {}, "b", false, "a", false, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv::resetRegistry();
        RegistryStore &mine = RegistryStore::hive(RegHive::CurrentUser);
        if (c.before) {
            mine.setValue(key, "V", RegValue::fromString(*c.before));
            ASSERT_TRUE(mine.flush());
            RegistryStore::resetAll();
        }
        mine.value(key, "V");
        if (c.taken)
            mine.noteRead(key, "V", RegValue::fromString(*c.taken));
        TOtherCopyStore other;
        auto otherWrites = [&] {
            if (!c.other)
                return;
            other.Store().setValue(key, "V", RegValue::fromString(*c.other));
            ASSERT_TRUE(other.Store().flush());
        };
        if (!c.otherLate) {
            otherWrites();
            mine.refresh(); // as opening the key does
        }
        mine.setValue(key, "V", RegValue::fromString(c.written), c.keepOthers);
        if (c.otherLate)
            otherWrites();
        ASSERT_TRUE(mine.flush());
        RegistryStore::resetAll();
        const std::optional<RegValue> stored = mine.value(key, "V");
        EXPECT_EQ(stored ? std::optional<QString>(stored->text) : std::nullopt, c.after);
    }
}

// A key this program empties and writes again whole is written whole,
// whatever the values were when read; through TRegistry, keeping others'
// changes.
TEST_F(Registry, AKeyWrittenBackWholeKeepsEveryValue)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Whole", true));
    reg.WriteString("A", "a");
    reg.WriteString("B", "b");
    reg.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Whole", false));
    EXPECT_EQ(reg.ReadString("A"), "a");
    EXPECT_EQ(reg.ReadString("B"), "b");
    reg.CloseKey();
    reg.SetKeepOthers(true);
    ASSERT_TRUE(reg.DeleteKey("\\Software\\Whole"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Whole", true));
    reg.WriteString("A", "a");
    reg.WriteString("B", "b");
    reg.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Whole", false));
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"A", "B"}));
}

// A write that fails drops what it carried: the change told as not stored
// is not stored by a later write, and whoever made a change the failure
// dropped hears of it at its own save. A batch's failure is told once, by
// the batch.
TEST_F(Registry, AFailedWriteDropsItsChangesAndTellsTheirMaker)
{
    RegistryStore &hive = RegistryStore::hive(RegHive::CurrentUser);
    TRegistry early;
    ASSERT_TRUE(early.OpenKey("\\Software\\Drop", true));
    early.WriteString("Early", "x"); // not saved yet: the key stays open
    TRegistry failing;
    ASSERT_TRUE(failing.OpenKey("\\Software\\Drop", true));
    failing.WriteString("Failing", "y");
    hive.setReadOnly(true);
    EXPECT_THROW(failing.CloseKey(), ERegistryException);
    hive.setReadOnly(false);
    EXPECT_FALSE(early.ValueExists("Early")) << "the list shows what is stored";
    try {
        early.CloseKey();
        ADD_FAILURE() << "a dropped change was told as saved";
    } catch (const ERegistryException &e) {
        EXPECT_TRUE(e.message().contains("読み取り専用")) << e.message().toStdString();
    }

    TRegistry inBatch;
    {
        TRegistryBatch batch;
        ASSERT_TRUE(inBatch.OpenKey("\\Software\\Drop", true));
        inBatch.WriteString("Batched", "z");
        hive.setReadOnly(true);
        EXPECT_THROW(batch.Commit(), ERegistryException);
        hive.setReadOnly(false);
    }
    EXPECT_NO_THROW(inBatch.CloseKey()) << "told by the batch already";

    TRegistry later;
    ASSERT_TRUE(later.OpenKey("\\Software\\Drop", true));
    later.WriteString("Later", "w");
    later.CloseKey();
    reloadFromDisk();
    ASSERT_TRUE(later.OpenKey("\\Software\\Drop", false));
    EXPECT_EQ(later.GetValueNames(), QStringList{"Later"});
}

// An exclusive batch starts from the file as another program left it, and
// holds the file's lock until it ends: nobody writes in between.
TEST_F(Registry, AnExclusiveBatchReadsTheFileAsItIsAndHoldsItsLock)
{
    RegistryStore &hive = RegistryStore::hive(RegHive::CurrentUser);
    const QString key = QStringLiteral("Software\\Turn");
    hive.setValue(key, "N", RegValue::fromDword(1));
    ASSERT_TRUE(hive.flush());
    TOtherCopyStore other;
    other.Store().setValue(key, "N", RegValue::fromDword(2));
    ASSERT_TRUE(other.Store().flush());

    TFileLock probe(hive.filePath() + ".lock");
    {
        TRegistryBatch batch(HKEY_CURRENT_USER, TRegistryBatch::Exclusive);
        EXPECT_EQ(hive.value(key, "N")->dword, 2u);
        QString why;
        EXPECT_FALSE(probe.Lock(0, &why));
        EXPECT_TRUE(why.contains("使用中")) << why.toStdString();
        hive.setValue(key, "N", RegValue::fromDword(3));
        batch.Commit();
    }
    EXPECT_TRUE(probe.Lock(0));
    probe.Unlock();
    RegistryStore::resetAll();
    EXPECT_EQ(hive.value(key, "N")->dword, 3u);
}

} // namespace
