/*
 * Checks the round trip of the program's settings: values under the current version's key go out
 * to an encoded file, come back as registry text and are written to the store again. The tests'
 * own files take the same path: plain lines are encoded one by one, joined into file bytes, passed
 * to RewriteSettingsFile, which gives no text for input it refuses, and then to
 * ImportSettingsText. The current-user store is the state that the helpers and the code under test
 * share. The last test drives the import through the dialog, where answers to message boxes must
 * be queued before the action that opens them.
 */
#include "fixture.h"

#include "core/zkoption.h"
#include "mainwindow/foptionmigration.h"
#include "platform/registry/regstore.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

RegistryStore &store()
{
    return RegistryStore::hive(RegHive::CurrentUser);
}

// The key of version 25: ExportSettings(25, ...) reads from it, and rewritten files land here even
// when their headings name an earlier version's key.
const QString kRoot = QStringLiteral("Software\\Quillmark\\ZKS25R");

// Reads a value's text, with a marker for a missing value, so that an expectation can tell a
// deleted value from one that holds empty text.
QString text(const QString &path, const QString &name)
{
    const std::optional<RegValue> v = store().value(path, name);
    return v ? v->text : QStringLiteral("<none>");
}

// Presses `button` on the next message box and keeps its text.
void answerNoting(const char *button, QStringList *texts)
{
    // The name is copied into the handler, but `texts` stays a pointer, so the list must live
    // until the box has been answered. Calls queue up: the first answers the first box, the second
    // the next.
    const QString name = QString::fromLatin1(button);
    WhenModal([name, texts](QWidget *box) {
        // A box without this label adds nothing, which then shows in the size or content of the
        // list.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            *texts << label->text();
        if (QPushButton *b = box->findChild<QPushButton *>(name))
            b->click();
        else
            Click(box, name); // fails the test with the box's text
    });
}

// A settings file made of plain registry lines.
QByteArray fileOf(const QStringList &lines)
{
    // Each line is encoded by itself, so the blank lines between sections stay blank in the file.
    QStringList encoded;
    for (const QString &l : lines)
        encoded << EncodeSettingsLine(l);
    return SettingsFileBytes(encoded);
}

// Gives each test a temporary folder for its files and helpers to fill the store. The folder goes
// with the fixture object, so a path from it is good for one test.
class OptionMigrationTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A fatal failure here skips the test body, so no test runs without a usable folder.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // A failed ASSERT can end a test while the store is read-only, as in the dialog test
        // between its two setReadOnly calls. The flag is lifted before the base class's TearDown
        // runs.
        store().setReadOnly(false);
        MainWindowTest::TearDown();
    }
    void set(const QString &key, const QString &name, const QString &value)
    {
        // The key is created first, so that a caller can name a new subkey without preparing it.
        store().createKey(key);
        store().setValue(key, name, RegValue::fromString(value));
    }
    // Writes the bytes unchanged into the test's folder. The QFile closes on return, so the
    // content is in place before the caller uses the path. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST(SettingsFileCodec, LinesEncodeAndDecode)
{
    // Three characters are six bytes of UTF-16 and come out as four units, eight bytes: four for
    // every three.
    EXPECT_EQ(EncodeSettingsLine(QStringLiteral("abc")), QString::fromUtf16(u"\u5159\u6942\u4741\u414D"));
    EXPECT_EQ(EncodeSettingsLine(QString()), QString());
    // An empty line decodes to empty text and not to a failure, which matters because blank lines
    // part the sections of a file.
    EXPECT_EQ(DecodeSettingsLine(QString()), QString());

    // 57 characters are 114 bytes, two full runs of 76: CR LF after each.
    const QString line57(57, QLatin1Char('x'));
    // At four bytes for three, 114 bytes become 152, which is 2 x 76, so the text stops exactly at
    // the end of a run and still gets its break. CR and LF share one unit, low byte first, hence
    // 0x0A0D.
    const QString encoded57 = EncodeSettingsLine(line57);
    EXPECT_TRUE(encoded57.endsWith(QChar(0x0A0D)));
    EXPECT_EQ(DecodeSettingsLine(encoded57), line57);

    QString long300;
    for (int i = 0; i < 100; ++i)
        long300 += QStringLiteral("漢a\"");
    // 300 characters are 600 bytes, so 800 encoded ones with ten breaks among them. As 76 is even,
    // a break fills one whole unit, and no unit is a bare CR or LF that would split the line when
    // the file is read.
    const QString encoded = EncodeSettingsLine(long300);
    EXPECT_FALSE(encoded.contains(QLatin1Char('\r')) || encoded.contains(QLatin1Char('\n')));
    EXPECT_EQ(DecodeSettingsLine(encoded), long300);
    // Counts real UTF-16 line breaks. The packed ones have no zero byte between CR and LF and do
    // not match, which leaves the one that ends the line.
    EXPECT_EQ(fileOf({long300}).count(QByteArrayView("\r\0\n\0", 4)), 1) << "one file line";

    // Plain text is no encoded line; an empty or plain file is refused.
    EXPECT_FALSE(DecodeSettingsLine(QStringLiteral("Windows Registry Editor Version 5.00")));
    EXPECT_FALSE(RewriteSettingsFile(QByteArray(), true, true));
    EXPECT_FALSE(RewriteSettingsFile(QByteArray("\xFF\xFE", 2), true, true));
    QString plain = QStringLiteral("Windows Registry Editor Version 5.00\r\n");
    EXPECT_FALSE(RewriteSettingsFile(QByteArray("\xFF\xFE", 2)
                                         + QByteArray(reinterpret_cast<const char *>(plain.utf16()), plain.size() * 2),
                                     true, true));
}

TEST_F(OptionMigrationTest, VersionsAreListedNewestFirst)
{
    // A key without values is enough. The list follows the store at each call, as the second
    // result shows: ZKS25R gives 25, ZKS2R gives ver.2, and ZKSR, with no number, gives ver.1.
    store().createKey(kRoot);
    EXPECT_EQ(ListInstalledVersions(), QStringList{QStringLiteral("Zekalon for SQL Server 25")});
    store().createKey(QStringLiteral("Software\\Quillmark\\ZKS2R"));
    store().createKey(QStringLiteral("Software\\Quillmark\\ZKSR"));
    EXPECT_EQ(ListInstalledVersions(), (QStringList{"Zekalon for SQL Server 25", "Zekalon for SQL Server ver.2",
                                                    "Zekalon for SQL Server ver.1"}));
}

TEST_F(OptionMigrationTest, ExportKeepsThePortableKeysAndImportRestoresThem)
{
    store().setValue(kRoot, QStringLiteral("Version"), RegValue::fromDword(7));
    set(kRoot, QStringLiteral("NewZkInfoTime"), QStringLiteral("2026"));
    set(kRoot, QStringLiteral("FileDir"), QStringLiteral("C:\\work\\"));
    // A raw line break would cut the value in two in a file read line by line, and quotes and
    // backslashes have a meaning in registry text, so all of them must be escaped on export and
    // restored on import.
    const QString tricky = QStringLiteral("a\r\nb \"q\" c:\\d");
    set(kRoot, QStringLiteral("Memo"), tricky);
    set(kRoot + QStringLiteral("\\EDITOR"), QStringLiteral("FontName"), QStringLiteral("ＭＳ ゴシック"));
    store().setValue(kRoot + QStringLiteral("\\EDITOR"), QStringLiteral("CodeAssistCallOfDot"), RegValue::fromDword(1));
    set(kRoot + QStringLiteral("\\EDITOR\\USER_RULE0"), QStringLiteral("Rule"), QStringLiteral("x"));
    set(kRoot + QStringLiteral("\\RESERVE"), QStringLiteral("R"), QStringLiteral("1"));
    set(kRoot + QStringLiteral("\\SHORTCUT"), QStringLiteral("ViewSQL"), QStringLiteral("Ctrl+Q"));
    set(kRoot + QStringLiteral("\\DATABASE"), QStringLiteral("Server"), QStringLiteral("srv1"));
    set(kRoot + QStringLiteral("\\GUI"), QStringLiteral("Left"), QStringLiteral("1"));

    // The result is the path really written. The extension goes after whatever the name has: .txt
    // is not replaced, and an upper-case .ZKDAT does not count as the extension.
    const QString written = ExportSettings(25, dir.filePath(QStringLiteral("a.txt")));
    EXPECT_EQ(QFileInfo(written).fileName(), QStringLiteral("a.txt.zkdat"));
    EXPECT_EQ(QFileInfo(ExportSettings(25, dir.filePath(QStringLiteral("b.ZKDAT")))).fileName(),
              QStringLiteral("b.ZKDAT.zkdat"));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // With both flags true the path and font values stay in the text; with both false, as in the
    // next test, they are left out and the store keeps its own.
    const std::optional<QString> regText = RewriteSettingsFile(f.readAll(), true, true);
    ASSERT_TRUE(regText);
    EXPECT_TRUE(regText->startsWith(QStringLiteral("Windows Registry Editor Version 5.00\r\n")));
    // The quotes pin a value's name, and the closing bracket pins the end of a key's heading.
    for (const char *kept : {"\"Memo\"", "\\EDITOR]", "\\RESERVE]", "\\SHORTCUT]", "\"FileDir\""})
        EXPECT_TRUE(regText->contains(QLatin1String(kept))) << kept;
    // "Version" needs its quotes here, since the first line of the text holds the bare word.
    for (const char *dropped : {"\"Version\"", "NewZkInfoTime", "USER_RULE0", "DATABASE", "\\GUI]"})
        EXPECT_FALSE(regText->contains(QLatin1String(dropped))) << dropped;

    // Into an empty store: the same values under ZKS25R.
    TestEnv::resetRegistry();
    QString error;
    ASSERT_TRUE(ImportSettingsText(*regText, &error)) << error.toStdString();
    EXPECT_EQ(text(kRoot, QStringLiteral("Memo")), tricky);
    EXPECT_EQ(text(kRoot + QStringLiteral("\\EDITOR"), QStringLiteral("FontName")), QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(text(kRoot + QStringLiteral("\\SHORTCUT"), QStringLiteral("ViewSQL")), QStringLiteral("Ctrl+Q"));
    EXPECT_FALSE(store().keyExists(kRoot + QStringLiteral("\\DATABASE")));
}

TEST_F(OptionMigrationTest, AWindowsFileOfAnEarlierVersionLandsUnderTheCurrentKey)
{
    // FileDir and Expand are broken over two lines by a backslash, so leaving FileDir out has to
    // take its continuation line along. Expand must arrive joined, as the %TMP% checked below,
    // without its closing zero pair. A minus sign in place of the data deletes the value.
    const QStringList lines{
        "Windows Registry Editor Version 5.00",
        "",
        "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS22R]",
        "\"FileDir\"=hex(2):43,00,3a,00,5c,00,\\",
        "  77,00,00,00",
        "\"Kept\"=\"yes\"",
        "\"Gone\"=-",
        "",
        "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS22R\\EDITOR]",
        "\"CodeAssistCallOfDot\"=dword:00000001",
        "\"FontName\"=\"Consolas\"",
        "\"Expand\"=hex(2):25,00,54,00,\\",
        "  4d,00,50,00,25,00,00,00",
        "",
    };
    set(kRoot, QStringLiteral("FileDir"), QStringLiteral("/home/me/"));
    set(kRoot, QStringLiteral("Gone"), QStringLiteral("old"));
    set(kRoot + QStringLiteral("\\EDITOR"), QStringLiteral("FontName"), QStringLiteral("Noto"));
    set(kRoot + QStringLiteral("\\DATABASE"), QStringLiteral("Server"), QStringLiteral("srv1"));
    const std::optional<QString> regText = RewriteSettingsFile(fileOf(lines), false, false);
    ASSERT_TRUE(regText);
    QString error;
    ASSERT_TRUE(ImportSettingsText(*regText, &error)) << error.toStdString();
    // Path and font values keep theirs; the rest arrives; nothing else goes.
    EXPECT_EQ(text(kRoot, QStringLiteral("FileDir")), QStringLiteral("/home/me/"));
    EXPECT_EQ(text(kRoot + QStringLiteral("\\EDITOR"), QStringLiteral("FontName")), QStringLiteral("Noto"));
    EXPECT_EQ(text(kRoot, QStringLiteral("Kept")), QStringLiteral("yes"));
    // The deletion acts on the current key, although the file names ZKS22R.
    EXPECT_EQ(text(kRoot, QStringLiteral("Gone")), QStringLiteral("<none>"));
    EXPECT_EQ(text(kRoot + QStringLiteral("\\EDITOR"), QStringLiteral("Expand")), QStringLiteral("%TMP%"));
    // The import merges: a key that the file does not name is left as it is.
    EXPECT_EQ(text(kRoot + QStringLiteral("\\DATABASE"), QStringLiteral("Server")), QStringLiteral("srv1"));
    EXPECT_FALSE(store().keyExists(QStringLiteral("Software\\Quillmark\\ZKS22R")));
}

// The marks the reload reads: an export made before any store carries the
// editor's; an older export's EDITOR key, without it, is left out with its
// deletions (the key in use keeps its values, rules and search history), and
// a "Version" in a file never reaches the root.
TEST_F(OptionMigrationTest, TheMarksTheReloadReadsComeFromThisVersionOnly)
{
    createMain(); // its settings load, and no store after it
    const QString editor = kRoot + QStringLiteral("\\EDITOR");
    set(editor, QStringLiteral("FontName"), QStringLiteral("Noto"));
    set(editor + QStringLiteral("\\USER_RULE0"), QStringLiteral("RuleNm"), QStringLiteral("mine"));
    set(editor + QStringLiteral("\\SEARCH"), QStringLiteral("Text"), QStringLiteral("needle"));
    // Nothing in this test sets Version, so it comes from the settings load. It is kept to show
    // later that the file's own Version, 1, has not replaced it.
    const std::optional<RegValue> version = store().value(kRoot, QStringLiteral("Version"));
    ASSERT_TRUE(version);

    QFile exported(ExportSettings(25, dir.filePath(QStringLiteral("now"))));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const std::optional<QString> now = RewriteSettingsFile(exported.readAll(), true, true);
    ASSERT_TRUE(now);
    // The match runs over the line break, so the mark must stand directly under the EDITOR
    // heading.
    EXPECT_TRUE(now->contains(QStringLiteral("EDITOR]\r\n\"CodeAssistCallOfDot\"=dword:00000001")))
        << now->toStdString();

    // EDITOR has no CodeAssistCallOfDot here, so neither the deletion of FontName nor SearchWord
    // may reach the store, while the root's Kept and the SHORTCUT section pass.
    const std::optional<QString> old = RewriteSettingsFile(
        fileOf({"Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS20R]",
                "\"Kept\"=\"yes\"", "\"Version\"=dword:00000001", "",
                "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS20R\\EDITOR]", "\"FontName\"=-", "\"SearchWord\"=\"old\"",
                "", "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS20R\\SHORTCUT]", "\"ViewSQL\"=\"Ctrl+Q\"", ""}),
        true, true);
    ASSERT_TRUE(old);
    QString error;
    ASSERT_TRUE(ImportSettingsText(*old, &error)) << error.toStdString();
    EXPECT_EQ(text(kRoot, QStringLiteral("Kept")), QStringLiteral("yes"));
    EXPECT_EQ(text(kRoot + QStringLiteral("\\SHORTCUT"), QStringLiteral("ViewSQL")), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(store().value(kRoot, QStringLiteral("Version")), version);
    EXPECT_EQ(text(editor, QStringLiteral("FontName")), QStringLiteral("Noto"));
    EXPECT_EQ(text(editor, QStringLiteral("SearchWord")), QStringLiteral("<none>"));
    EXPECT_TRUE(store().value(editor, QStringLiteral("CodeAssistCallOfDot")));
    LoadSettings(); // the dialog's reload
    // Rules and search text are read after the reload, so a loss caused by the reload shows as
    // well as one caused by the import.
    EXPECT_EQ(text(editor + QStringLiteral("\\USER_RULE0"), QStringLiteral("RuleNm")), QStringLiteral("mine"));
    EXPECT_EQ(text(editor + QStringLiteral("\\SEARCH"), QStringLiteral("Text")), QStringLiteral("needle"));

    // This version's export lands whole.
    set(editor, QStringLiteral("FontName"), QStringLiteral("Other"));
    // FontName is Other in the store by now and was Noto at the export, so Noto can come only from
    // the file.
    ASSERT_TRUE(ImportSettingsText(*now, &error)) << error.toStdString();
    EXPECT_EQ(text(editor, QStringLiteral("FontName")), QStringLiteral("Noto"));
}

TEST_F(OptionMigrationTest, KeysOutsideTheProgramsSettingsAreRefused)
{
    // Another hive, a neighbouring key, the deletion of the whole key, and a heading without its
    // closing bracket. The rest of the file is well formed, so the heading alone decides.
    for (const char *key :
         {"[HKEY_LOCAL_MACHINE\\Software\\Quillmark\\ZKS25R]", "[HKEY_CURRENT_USER\\Software\\Quillmark\\Other]",
          "[-HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS25R]", "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS25R\\X"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(RewriteSettingsFile(
            fileOf({"Windows Registry Editor Version 5.00", "", QString::fromLatin1(key), "\"A\"=\"1\""}), true, true));
    }
}

TEST_F(OptionMigrationTest, TheDialogImportsReloadsAndReportsFailures)
{
    createMain();
    store().createKey(kRoot);
    const QString file =
        write(QStringLiteral("s.zkdat"),
              fileOf({"Windows Registry Editor Version 5.00", "",
                      "[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS25R\\SHORTCUT]", "\"ViewSQL\"=\"Ctrl+Q\"", ""}));
    TfrmOptionMigration form(main.get());
    form.ListInstalledVersions();
    // With ZK_SHOT_DIR set, both pages as pictures to look at.
    if (const QString shots = qEnvironmentVariable("ZK_SHOT_DIR"); !shots.isEmpty()) {
        form.show();
        processEvents();
        form.grab().save(shots + QStringLiteral("/optionmigration_output.png"));
        form.pagMain->setCurrentWidget(form.tabInput);
        processEvents();
        form.grab().save(shots + QStringLiteral("/optionmigration_input.png"));
        form.hide();
    }
    form.pagMain->setCurrentWidget(form.tabInput);
    EXPECT_EQ(form.btnExecute->text(), QStringLiteral("取込"));
    EXPECT_FALSE(form.actExec->isEnabled());

    // A read-only settings folder: the error, no success, nothing reloaded.
    form.txtInputFile->setText(file);
    EXPECT_TRUE(form.actExec->isEnabled());
    store().setReadOnly(true);
    QStringList shown;
    // Both answers are queued before trigger(), which does not return until the message boxes are
    // closed.
    answerNoting("Yes", &shown);
    answerNoting("OK", &shown);
    form.actExec->trigger();
    processEvents();
    // Two boxes are due: the question and one report. The size is asserted first because the next
    // lines index the list. The error's wording is left open; it just must not be the success
    // message.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("設定を取り込みますか?"));
    EXPECT_NE(shown[1], QStringLiteral("設定を取り込みました。"));
    EXPECT_EQ(main->Action(QStringLiteral("actViewSQL"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    store().setReadOnly(false);

    shown.clear();
    answerNoting("Yes", &shown);
    answerNoting("OK", &shown);
    // The same form and file succeed once the store can be written, so the failed try leaves
    // nothing behind that blocks another.
    form.actExec->trigger();
    processEvents();
    EXPECT_EQ(shown, (QStringList{"設定を取り込みますか?", "設定を取り込みました。"}));
    EXPECT_EQ(main->Action(QStringLiteral("actViewSQL"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // A text file with the extension is refused before any question.
    shown.clear();
    form.txtInputFile->setText(write(QStringLiteral("plain.zkdat"), QByteArray("hello\r\n")));
    // Only OK is queued: a question before the refusal would add its text to the list and break
    // the comparison.
    answerNoting("OK", &shown);
    form.actExec->trigger();
    processEvents();
    EXPECT_EQ(shown, QStringList{QStringLiteral("ファイルの読み取りに失敗しました。")});
}

} // namespace
