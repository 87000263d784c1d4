/*
 * Covers user-defined commands from their XML files through the main window's menus to the editor,
 * and the report menu that is built from .def files in a similar way. The fixtures build on one
 * another: one for files alone, one that adds the main window, and one that adds an editor form on
 * top. What they share is DataPath, pointed at a temporary folder; the files below it are how a
 * test feeds the menus and the editor and how it checks what was saved. Menu tests write their
 * files before createMain or SetCommandList, editor tests before FillList, because those calls do
 * the reading.
 */
#include "fixture.h"

#include "common/filesizelimit.h"

#include "connection/zkusercmd.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "controls/zkxls.h"
#include "core/zkshortcut.h"
#include "mainwindow/fusercmd.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <QSignalBlocker>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The literals hold Japanese text, so they are decoded explicitly as UTF-8.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// A command file as another program or an older version may have written it.
void writeRaw(const QString &path, const QByteArray &text)
{
    // QFile does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // WriteOnly truncates, so a second call on the same path replaces the file. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Both arguments are raw attribute text, so callers write any escaping themselves. An empty
// version leaves the attribute out: command("SEQ=\"4\"", "") gives <ZKDOC ><USERCMD
// SEQ="4"/></ZKDOC>.
QByteArray command(const char *attributes, const char *version = "ZKDOC-VERSION=\"2\"")
{
    return QByteArray("<ZKDOC ") + version + "><USERCMD " + attributes + "/></ZKDOC>";
}

// --- The file format ----------------------------------------------------------------------

class UserCommandFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = DataPath;
        // The data folder is only named here, not created, so tests can also start from a missing
        // one.
        DataPath = dir.path() + u("/data/");
    }
    void TearDown() override { DataPath = saved; }

    QTemporaryDir dir;
    QString saved;
};

// After sorting by name, each position is compared with all later ones and swapped when its number
// is larger. This is not a stable sort: a1 b1 c0 swaps a with c and gives c b a, where a stable
// sort would give c a b. Replacing the pass with a stable sort would change the order of commands
// with equal numbers.
TEST(UserCommandOrder, NamesIgnoringCaseThenTheExchangePass)
{
    const struct
    {
        QList<TUserCommandEntry> in;
        QStringList out;
    } cases[] = {
        {{{u("b"), 1}, {u("a"), 2}, {u("c"), 1}}, {u("b"), u("c"), u("a")}},
        {{{u("a"), 1}, {u("b"), 1}, {u("c"), 0}}, {u("c"), u("b"), u("a")}},
        {{{u("B"), 0}, {u("a"), 0}, {u("c"), 0}}, {u("a"), u("B"), u("c")}},
        {{{u("x"), 5}, {u("y"), -1}}, {u("y"), u("x")}},
    };
    for (const auto &c : cases) {
        // Ordering works in place and the cases are const, so a copy is sorted.
        QList<TUserCommandEntry> entries = c.in;
        OrderUserCommands(entries);
        QStringList names;
        for (const TUserCommandEntry &e : entries)
            names << e.Name;
        EXPECT_EQ(names, c.out);
    }
}

TEST_F(UserCommandFileTest, WrittenFileReadsBackExactlyWithoutDeclaration)
{
    TUserCommand written;
    written.Seq = 7;
    written.Name = u("件数 <&> \"x\"");
    // 0x4000 is the Ctrl bit and 'Q' is 81, together 16465, the number other tests here write as
    // SHORTCUT="16465".
    written.ShortCut = 0x4000 | 'Q';
    written.Dialog = true;
    written.SQLWindow = false;
    written.Error = true;
    // Holds everything an XML attribute could spoil: markup characters, both quotes, a tab, CRLF,
    // a lone LF and trailing blanks. A parser turns raw tabs and line breaks in attributes into
    // spaces, so they must be written as character references.
    written.SQL = u("select '&NAME' \"a\" <b>\r\n\tfrom [t]\r\n\r\nwhere x > 1 & y  \n");
    const QString file = UserCommandFile(u("x"));
    WriteUserCommand(file, written);

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    EXPECT_TRUE(text.startsWith("<ZKDOC ZKDOC-VERSION=\"2\"><USERCMD SEQ=\"7\" NAME=")) << text.constData();
    const QList<QByteArray> order = {"SEQ=", "NAME=", "SHORTCUT=", "DIALOG=", "SQLWINDOW=", "ERROR=", "SQL="};
    // A missing attribute fails as well: indexOf gives -1 for it, and the position of the one
    // before cannot be smaller.
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(text.indexOf(order.at(i - 1)), text.indexOf(order.at(i))) << order.at(i).constData();
    EXPECT_TRUE(text.contains("&#13;&#10;")) << "line breaks survive attribute normalisation";

    // The file states its version, so the value assumed for a missing one must make no difference.
    for (double missing : {kMenuMissingVersion, kStrictMissingVersion}) {
        const TUserCommand read = ReadUserCommand(file, missing);
        EXPECT_EQ(read.Seq, written.Seq);
        EXPECT_EQ(read.Name, written.Name);
        EXPECT_EQ(read.ShortCut, written.ShortCut);
        EXPECT_EQ(read.Dialog, written.Dialog);
        EXPECT_EQ(read.SQLWindow, written.SQLWindow);
        EXPECT_EQ(read.Error, written.Error);
        EXPECT_EQ(read.SQL, written.SQL);
    }
}

// The second argument of ReadUserCommand stands in for a version that is absent or not a number.
// The menu's value lets such a file through and the strict value refuses it, so "no version" reads
// as 4 for the menu and throws for the strict reader. A missing USERCMD element or a bad SEQ is no
// error and gives 0.
TEST_F(UserCommandFileTest, VersionRootAndFormatRules)
{
    const QString folder = DataPath + u("usercmd/");
    const struct
    {
        const char *trace;
        QByteArray text;
        int menuSeq;   // -1: refused
        int strictSeq; // -1: refused
        bool formatError;
    } cases[] = {
        {"version 2", command("SEQ=\"4\""), 4, 4, false},
        {"version 1.5", command("SEQ=\"4\"", "ZKDOC-VERSION=\"1.5\""), 4, 4, false},
        {"no version", command("SEQ=\"4\"", ""), 4, -1, false},
        {"version not a number", command("SEQ=\"4\"", "ZKDOC-VERSION=\"x\""), 4, -1, false},
        {"version 3", command("SEQ=\"4\"", "ZKDOC-VERSION=\"3\""), -1, -1, false},
        {"other root", "<DOC ZKDOC-VERSION=\"2\"><USERCMD SEQ=\"4\"/></DOC>", -1, -1, false},
        {"no USERCMD", "<ZKDOC ZKDOC-VERSION=\"2\"><OTHER SEQ=\"4\"/></ZKDOC>", 0, 0, false},
        {"SEQ not a number", command("SEQ=\"x\""), 0, 0, false},
        {"not XML", "<ZKDOC ZKDOC-VERSION=\"2\"><USERCMD SEQ=\"4\">", -1, -1, true},
        {"empty file", "", -1, -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace);
        writeRaw(folder + u("c.cmd"), c.text);
        for (const auto &[missing, expected] :
             {std::pair{kMenuMissingVersion, c.menuSeq}, std::pair{kStrictMissingVersion, c.strictSeq}}) {
            // When a refused file is read without an exception, the comparison with -1 fails,
            // since no case holds that number. When an accepted file throws, the handlers below
            // fail instead.
            try {
                EXPECT_EQ(ReadUserCommand(folder + u("c.cmd"), missing).Seq, expected);
            } catch (const EUserCommandFormatError &e) {
                EXPECT_TRUE(c.formatError);
                EXPECT_EQ(e.message(), u("指定されたファイルの形式を認識できません。"));
            } catch (const Exception &e) {
                EXPECT_EQ(expected, -1);
                EXPECT_FALSE(c.formatError);
                EXPECT_EQ(e.message(), u("このバージョンのファイルには対応していません。"));
            }
        }
    }
}

TEST_F(UserCommandFileTest, FolderAndFilesAreFoundIgnoringCase)
{
    EXPECT_EQ(UserCommandFolder(), DataPath + u("usercmd/")) << "created under this name when missing";
    EXPECT_TRUE(UserCommandNames().isEmpty());
    // A folder that exists in another case is used as it is, and its own spelling comes back in
    // the paths.
    const QString folder = DataPath + u("USERCMD/");
    writeRaw(folder + u("X.CMD"), command("SEQ=\"1\""));
    writeRaw(folder + u("y.cmd"), command("SEQ=\"1\""));
    // Hidden files, other extensions and folders must not be taken for commands.
    writeRaw(folder + u(".hidden.cmd"), command("SEQ=\"1\""));
    writeRaw(folder + u("notes.txt"), "x");
    QDir().mkpath(folder + u("dir.cmd"));
    EXPECT_EQ(UserCommandFolder(), folder);
    QStringList names = UserCommandNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{u("X"), u("y")}));
    EXPECT_EQ(UserCommandFile(u("x")), folder + u("X.CMD")) << "a name in other case writes into that file";
    // With no file of that name yet, the given name is kept and gets the lower-case extension.
    EXPECT_EQ(UserCommandFile(u("z")), folder + u("z.cmd"));
}

// The name becomes the file name, so "../x" would land outside the folder and ".x" would become a
// hidden file that the listing skips. Brackets, blanks and & are allowed.
TEST(UserCommandName, RefusesWhatWouldLeaveOrChangeTheFileName)
{
    for (const char *good : {"件数", "a b", "x.y", "a&b", "[t]"})
        EXPECT_TRUE(IsValidUserCommandName(u(good))) << good;
    for (const char *bad :
         {"", "  ", "../x", "a/b", "a\\b", ".", "..", ".x", "a:b", "a*b", "a?b", "a<b", "a|b", "a\"b", "a\nb"})
        EXPECT_FALSE(IsValidUserCommandName(u(bad))) << bad;
}

// --- The main window's menus -------------------------------------------------------------

class UserCommandMenuTest : public MainWindowTest
{
protected:
    // Does not create the main window: a test first writes its files and then calls createMain,
    // which builds the menus from them.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        saved = DataPath;
        DataPath = dir.path() + u("/data/");
    }
    void TearDown() override
    {
        // The base cleans up while DataPath still names the temporary folder; only then is the old
        // path put back.
        MainWindowTest::TearDown();
        DataPath = saved;
    }
    // The menu's items: generated ones as name:key:tag, then the fixed ones
    // by object name.
    QStringList items(const char *menuName) const
    {
        QStringList out;
        // Generated items have no object name, which tells them from the fixed ones. For example,
        // "b:Ctrl+Q:1" is command b with its key and its sequence number as tag.
        for (QAction *a : main->menuBar()->findChild<QMenu *>(QLatin1String(menuName))->actions())
            out << (a->objectName().isEmpty() ? a->data().toString() + u(":") + ShortCutToText(a->shortcut()) + u(":")
                                                    + a->property("Tag").toString()
                                              : a->objectName());
        return out;
    }

    QTemporaryDir dir;
    QString saved;
};

TEST_F(UserCommandMenuTest, CommandsInTheirOrderWithKeysAndTags)
{
    const QString folder = DataPath + u("UserCmd/");
    writeRaw(folder + u("b.cmd"), command("SEQ=\"1\" SHORTCUT=\"16465\"")); // Ctrl+Q
    writeRaw(folder + u("a.cmd"), command("SEQ=\"2\" SHORTCUT=\"8304\""));  // Shift+F1
    writeRaw(folder + u("c&d.cmd"), command("SEQ=\"1\" SHORTCUT=\"0\""));
    writeRaw(folder + u("nover.cmd"), command("SEQ=\"3\" SHORTCUT=\"16466\"", "")); // Ctrl+R
    // Version 3 is refused even by the lenient menu reading. The command is still listed, but its
    // key is not taken and its number counts as 0, as for the broken file below.
    writeRaw(folder + u("v3.cmd"), command("SEQ=\"0\" SHORTCUT=\"16467\"", "ZKDOC-VERSION=\"3\""));
    writeRaw(folder + u("bad.cmd"), "<ZKDOC");
    createMain();
    // By name a2 b1 bad0 c&d1 nover3 v3(0); the exchange pass then gives:
    const QStringList expected = {u("bad::0"),       u("v3::0"),          u("c&d::1"), u("b:Ctrl+Q:1"),
                                  u("a:Shift+F1:2"), u("nover:Ctrl+R:3"), u("mnuTB1"), u("actToolCommandSetup")};
    EXPECT_EQ(items("mnuCommandMenu"), expected);
    // Building again has to remove the earlier generated items first, or every command would
    // appear twice.
    main->SetCommandList();
    EXPECT_EQ(items("mnuCommandMenu"), expected) << "rebuilt the same";
    QAction *amp = main->mnuCommandMenu()->actions().at(2);
    EXPECT_EQ(amp->text(), u("c&&d")) << "the & is shown, not a mnemonic";

    // With the folder gone only the fixed items may remain, so a rebuild has to cope with a
    // missing folder.
    QDir(folder).removeRecursively();
    main->SetCommandList();
    EXPECT_EQ(items("mnuCommandMenu"), (QStringList{u("mnuTB1"), u("actToolCommandSetup")}));
}

// The tag comes from both attributes: OBJECT with 1 gives 0, TABLE with 1 gives 2, and VIEW
// without OUTPUTTYPE gives 1. An unknown type or an unreadable file falls back to 0. Unlike in the
// command menu, a file without a version is not accepted: nover.def has the attributes of
// Table.DEF but still gets 0.
TEST_F(UserCommandMenuTest, ReportTagsFromTypeAndOutputType)
{
    const QString folder = DataPath + u("XLSDEF/");
    auto def = [&](const char *name, const char *version, const char *attributes) {
        writeRaw(folder + u(name), QByteArray("<ZKDOC ") + version + "><XLSDEF " + attributes + "/></ZKDOC>");
    };
    def("list.def", "ZKDOC-VERSION=\"2\"", "TYPE=\"OBJECT\" OUTPUTTYPE=\"1\"");
    def("Table.DEF", "ZKDOC-VERSION=\"2\"", "TYPE=\"TABLE\" OUTPUTTYPE=\"1\"");
    def("view.def", "ZKDOC-VERSION=\"2\"", "TYPE=\"VIEW\"");
    def("nover.def", "", "TYPE=\"TABLE\" OUTPUTTYPE=\"1\"");
    def("unknown.def", "ZKDOC-VERSION=\"2\"", "TYPE=\"Nothing\" OUTPUTTYPE=\"1\"");
    writeRaw(folder + u("broken.def"), "<ZKDOC");
    // Checked first, because if these identifiers changed, the fixtures would count as unknown
    // types and the tags below would mislead.
    ASSERT_EQ(RepDataText(rtTable, 1), u("TABLE")) << "the identifiers the fixtures use";
    ASSERT_EQ(RepDataText(rtObject, 1), u("OBJECT"));
    createMain();
    EXPECT_EQ(items("mnuReportMenu"), (QStringList{u("broken::0"), u("list::0"), u("nover::0"), u("Table::2"),
                                                   u("unknown::0"), u("view::1"), u("mnuTB2"), u("mnuReportSetup")}));
}

// --- The editor ----------------------------------------------------------------------------

class UserCommandEditorTest : public UserCommandMenuTest
{
protected:
    void SetUp() override
    {
        UserCommandMenuTest::SetUp();
        createMain();
        // Nothing is loaded yet; tests write their files first and then call FillList.
        form = std::make_unique<TfrmUserCommand>(main.get());
    }
    void TearDown() override
    {
        // The form goes before the main window it was created with. A Qt parent deletes its
        // children, and the unique_ptr would then delete the form a second time.
        form.reset();
        UserCommandMenuTest::TearDown();
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < form->lstCommand->count(); ++i)
            out << form->lstCommand->item(i)->text();
        return out;
    }
    // Imitates typing: the modified flag is set and OnChange emitted by hand, so the form learns
    // of the edit whether or not SetTextStr reports it.
    void type(const QString &name, const QString &sql)
    {
        form->txtName->setText(name);
        form->txtSQL->Lines()->SetTextStr(sql);
        form->txtSQL->SetModified(true);
        emit form->txtSQL->OnChange();
    }
    // Refreshes the enabled states at once. Call it before checking isEnabled, or the answer may
    // date from before the last edit.
    void update() { form->actObject->UpdateActions(); }
    QString file(const QString &name) const { return DataPath + u("usercmd/") + name + u(".cmd"); }

    std::unique_ptr<TfrmUserCommand> form;
};

TEST_F(UserCommandEditorTest, FirstSaveCreatesTheFolderAndTheTextComesBack)
{
    form->FillList();
    EXPECT_TRUE(listed().isEmpty());
    update();
    EXPECT_FALSE(form->actSave->isEnabled());
    EXPECT_FALSE(form->actAdd->isEnabled());
    const QString sql = u("select *\r\n\tfrom &NAME\r\nwhere a = '<&>'");
    type(u("件数"), sql);
    form->txtSeq->SetValueInt(3);
    form->hotCommand->SetShortCut(0x4000 | 'K');
    form->chkError->setChecked(true);
    update();
    // Save writes to the selected command, while Add needs only a name and a text.
    EXPECT_FALSE(form->actSave->isEnabled()) << "nothing selected";
    EXPECT_TRUE(form->actAdd->isEnabled());
    form->actAdd->trigger();
    EXPECT_TRUE(QFile::exists(file(u("件数"))));
    EXPECT_EQ(listed(), QStringList{u("件数")});
    EXPECT_FALSE(form->Modified());

    // A second editor reads everything from disk, so values merely left in the first one's fields
    // cannot pass the test.
    TfrmUserCommand again(main.get());
    again.FillList();
    EXPECT_EQ(again.txtName->text(), u("件数"));
    EXPECT_EQ(again.txtSeq->ValueInt(), 3);
    EXPECT_EQ(again.hotCommand->ShortCut(), 0x4000 | 'K');
    EXPECT_TRUE(again.chkError->isChecked());
    EXPECT_FALSE(again.chkDialog->isChecked());
    EXPECT_EQ(again.txtSQL->Lines()->GetTextStr(), sql);
    EXPECT_EQ(again.txtSQL->Row(), 0);
    EXPECT_EQ(again.txtSQL->Col(), 0);
    // Loading is not an edit: Undo must not be able to take the loaded text away, and the form
    // must not count as modified.
    EXPECT_FALSE(again.txtSQL->CanUndo());
    EXPECT_FALSE(again.Modified());

    // With ZK_SHOT_DIR set, the editor is saved as a picture to look at.
    const QString shots = qEnvironmentVariable("ZK_SHOT_DIR");
    if (!shots.isEmpty()) {
        again.show();
        processEvents();
        again.actObject->UpdateActions();
        again.grab().save(shots + u("/usercmd.png"));
    }
}

TEST_F(UserCommandEditorTest, RenamingDisablesSaveAndAddKeepsTheOldFile)
{
    const QString folder = DataPath + u("usercmd/");
    writeRaw(folder + u("a.cmd"), command("SEQ=\"1\" SQL=\"select 1\""));
    writeRaw(folder + u("B.cmd"), command("SEQ=\"2\" SQL=\"select 2\""));
    form->FillList();
    EXPECT_EQ(listed(), (QStringList{u("a"), u("B")}));
    form->chkDialog->setChecked(true);
    update();
    EXPECT_TRUE(form->actSave->isEnabled());
    form->txtName->setText(u("renamed"));
    update();
    EXPECT_FALSE(form->actSave->isEnabled());
    EXPECT_TRUE(form->actAdd->isEnabled());
    form->actAdd->trigger();
    EXPECT_TRUE(QFile::exists(folder + u("a.cmd")));
    // 99.9 is assumed if the file names no version, and is too high to be accepted, so a
    // successful read also shows that the saved file carries its version.
    EXPECT_TRUE(ReadUserCommand(folder + u("renamed.cmd"), 99.9).Dialog);
    // The new command keeps number 1 from the fields. By name the list is a1 B2 renamed1, and the
    // exchange pass swaps the last two.
    EXPECT_EQ(listed(), (QStringList{u("a"), u("renamed"), u("B")}));

    // Another command's name in other case is refused; the selected one's
    // own name writes into its file.
    form->lstCommand->setCurrentRow(0);
    form->txtName->setText(u("b"));
    QStringList shown = MessagesDuring([&] { form->actAdd->trigger(); });
    EXPECT_EQ(shown, QStringList{u("同名のコマンドが既に存在しています。")});
    EXPECT_EQ(ReadUserCommand(folder + u("B.cmd"), 99.9).SQL, u("select 2"));
    form->txtName->setText(u("A"));
    form->txtSeq->SetValueInt(9);
    shown = MessagesDuring([&] { form->actAdd->trigger(); });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(ReadUserCommand(folder + u("a.cmd"), 99.9).Seq, 9);
    EXPECT_FALSE(QFile::exists(folder + u("A.cmd")));
    // With number 9 on a, the names start as a9 B2 renamed1. The swaps give B2 a9 renamed1, then
    // renamed1 a9 B2, and finally renamed B a.
    EXPECT_EQ(listed(), (QStringList{u("renamed"), u("B"), u("a")}));
}

TEST_F(UserCommandEditorTest, BadNamesAndEmptyFieldsAreRefusedWithFocus)
{
    form->show();
    form->FillList();
    const struct
    {
        const char *name;
        const char *sql;
        const char *message;
        const char *focus;
    } cases[] = {
        {"  ", "select 1", "名前を入力して下さい。", "txtName"},
        {"../x", "select 1", "名前に使用できない文字が含まれています。", "txtName"},
        {"a/b", "select 1", "名前に使用できない文字が含まれています。", "txtName"},
        {"..", "select 1", "名前に使用できない文字が含まれています。", "txtName"},
        {"ok", " \r\n ", "ＳＱＬ文を入力して下さい。", "txtSQL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        type(u(c.name), u(c.sql));
        EXPECT_EQ(MessagesDuring([&] { form->actAdd->trigger(); }), QStringList{u(c.message)});
        QWidget *focus = form->focusWidget();
        QWidget *field = form->findChild<QWidget *>(u(c.focus));
        // The memo may hand the focus to a widget inside it, so a descendant of the field counts
        // too.
        EXPECT_TRUE(focus && (focus == field || field->isAncestorOf(focus)));
        EXPECT_TRUE(form->Modified());
    }
    // "../x" taken relative to the command folder would have ended up here, directly under
    // DataPath.
    EXPECT_FALSE(QFile::exists(DataPath + u("x.cmd")));
    // A refused save must not even create the folder, so the checks have to come before any file
    // work.
    EXPECT_FALSE(QDir(DataPath + u("usercmd")).exists());
}

TEST_F(UserCommandEditorTest, QuestionsOnSwitchingAndClosing)
{
    const QString folder = DataPath + u("usercmd/");
    writeRaw(folder + u("a.cmd"), command("SEQ=\"1\" SQL=\"select 1\""));
    writeRaw(folder + u("b.cmd"), command("SEQ=\"2\" SQL=\"select 2\""));
    form->show();
    form->FillList();
    form->txtSQL->Lines()->SetTextStr(u("changed"));
    emit form->txtSQL->OnChange();

    // Cancel: the selection goes back, the change stays.
    QStringList shown = MessagesDuring([&] { form->lstCommand->setCurrentRow(1); }, {u("Cancel")});
    EXPECT_EQ(shown, QStringList{u("情報が変更されています。登録しますか？")});
    EXPECT_EQ(form->lstCommand->currentRow(), 0);
    EXPECT_EQ(form->txtSQL->Lines()->GetTextStr(), u("changed"));
    // Cancel on closing keeps the window.
    MessagesDuring([&] { form->close(); }, {u("Cancel")});
    EXPECT_TRUE(form->isVisible());
    // Yes saves, then the clicked command shows.
    MessagesDuring([&] { form->lstCommand->setCurrentRow(1); }, {u("Yes")});
    EXPECT_EQ(ReadUserCommand(folder + u("a.cmd"), 99.9).SQL, u("changed"));
    EXPECT_EQ(form->txtName->text(), u("b"));
    EXPECT_EQ(form->txtSQL->Lines()->GetTextStr(), u("select 2"));
    // No drops the change and closes.
    form->chkSQLWindow->setChecked(true);
    MessagesDuring([&] { form->close(); }, {u("No")});
    EXPECT_FALSE(form->isVisible());
    // b.cmd has no SQLWINDOW attribute and so reads as false; true would mean that the dropped
    // change was written after all.
    EXPECT_FALSE(ReadUserCommand(folder + u("b.cmd"), 99.9).SQLWindow);
}

// A save the disk refuses (here: a file may not grow past a few bytes)
// stops as an empty field does: the error is told, and the window, the
// fields and the file as it was stay, at the close question and at the
// list's question alike.
TEST_F(UserCommandEditorTest, ASaveTheDiskRefusesKeepsTheWindowAndTheEdit)
{
    const QString folder = DataPath + u("usercmd/");
    writeRaw(folder + u("a.cmd"), command("SEQ=\"1\" SQL=\"select 1\""));
    writeRaw(folder + u("b.cmd"), command("SEQ=\"2\" SQL=\"select 2\""));
    QFile old(folder + u("a.cmd"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    form->show();
    form->FillList();
    const QString edit = u("select count(*) from [&OWNER].[&NAME]");
    form->txtSQL->Lines()->SetTextStr(edit);
    emit form->txtSQL->OnChange();

    const auto tryWith = [&](const std::function<void()> &act) {
        // The limit lasts only as long as this object, so it covers the action alone and is lifted
        // before the checks and the final save. The two answers are for the save question and then
        // for the error.
        TFileSizeLimit full(16);
        return MessagesDuring(act, {u("Yes"), u("OK")});
    };
    // Exactly two messages are expected: the question and one error. Only the start of the error
    // is compared, leaving the text after it open.
    const auto refused = [](const QStringList &shown) {
        return shown.size() == 2 && shown[0] == u("情報が変更されています。登録しますか？")
               && shown[1].startsWith(u("ファイルを書き込めません。"));
    };
    QStringList shown = tryWith([&] { form->close(); });
    EXPECT_TRUE(refused(shown)) << shown.join('|').toStdString();
    EXPECT_TRUE(form->isVisible()) << "the window stays";

    shown = tryWith([&] { form->lstCommand->setCurrentRow(1); });
    EXPECT_TRUE(refused(shown)) << shown.join('|').toStdString();
    EXPECT_EQ(form->lstCommand->currentRow(), 0) << "the selection goes back";

    EXPECT_EQ(form->txtName->text(), u("a"));
    EXPECT_EQ(form->txtSQL->Lines()->GetTextStr(), edit);
    EXPECT_TRUE(form->Modified());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old bytes are still there, so saving must not truncate the file before the new content
    // has been written in full.
    EXPECT_EQ(old.readAll(), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{u("a.cmd"), u("b.cmd")})) << "no temporary file left";

    // With room again the same answer saves and closes.
    shown = MessagesDuring([&] { form->close(); }, {u("Yes")});
    EXPECT_EQ(shown, QStringList{u("情報が変更されています。登録しますか？")});
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadUserCommand(folder + u("a.cmd"), 99.9).SQL, edit);
}

TEST_F(UserCommandEditorTest, DeletingTheLastCommandEmptiesEveryField)
{
    // Fills the number, the key, all three boxes and the text, so that a field which is not
    // emptied afterwards shows up.
    writeRaw(DataPath + u("usercmd/only.cmd"),
             command("SEQ=\"4\" SHORTCUT=\"16465\" DIALOG=\"1\" ERROR=\"1\" SQLWINDOW=\"1\" SQL=\"select 1\""));
    form->FillList();
    EXPECT_EQ(form->hotCommand->ShortCut(), 16465);
    MessagesDuring([&] { form->actDelete->trigger(); }, {u("Yes")});
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(QFile::exists(DataPath + u("usercmd/only.cmd")));
    EXPECT_EQ(form->txtName->text(), QString());
    // The number field must be blank, not show 0, when no command is selected.
    EXPECT_EQ(form->txtSeq->text(), QString());
    EXPECT_EQ(form->hotCommand->ShortCut(), 0);
    EXPECT_TRUE(form->hotCommand->keySequence().isEmpty());
    for (QCheckBox *box : {form->chkDialog, form->chkError, form->chkSQLWindow})
        EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(form->txtSQL->Lines()->GetTextStr(), QString());
    // Emptying the fields is not an edit; otherwise closing would ask whether to save a command
    // that no longer exists.
    EXPECT_FALSE(form->Modified());
}

TEST_F(UserCommandEditorTest, UnreadableFilesAreListedButNotShown)
{
    const QString folder = DataPath + u("usercmd/");
    writeRaw(folder + u("a.cmd"), "<ZKDOC");
    writeRaw(folder + u("b.cmd"), command("SEQ=\"1\" SQL=\"x\"", ""));
    // FillList shows the first command itself, and its failure appears as a message, whereas the
    // click handler further down lets the exception through.
    QStringList shown = MessagesDuring([&] { form->FillList(); });
    EXPECT_EQ(shown, QStringList{u("指定されたファイルの形式を認識できません。")});
    EXPECT_EQ(listed(), (QStringList{u("a"), u("b")}));
    EXPECT_EQ(form->txtName->text(), QString());
    EXPECT_THROW(
        {
            // The row is chosen quietly and the click handler called
            // directly: the exception is not to cross Qt's signal frames.
            try {
                {
                    // The blocker ends with its block, so the handler itself runs with the list's
                    // signals working again.
                    const QSignalBlocker quiet(form->lstCommand);
                    form->lstCommand->setCurrentRow(1);
                }
                form->lstCommandClick();
            } catch (const Exception &e) {
                // The message is checked here and the exception thrown on, because EXPECT_THROW
                // looks only at the type.
                EXPECT_EQ(e.message(), u("このバージョンのファイルには対応していません。"));
                throw;
            }
        },
        Exception);
    EXPECT_FALSE(form->Modified());
}

// A file without a version is refused by the editor but accepted by the menu. The menu must
// therefore show a with its key even though ShowWindow ends in an exception, so the rebuild may
// not depend on a normal return.
TEST_F(UserCommandEditorTest, ShowWindowRebuildsTheMenusAlsoWhenTheFirstCommandIsRefused)
{
    const QString folder = DataPath + u("usercmd/");
    writeRaw(folder + u("a.cmd"), command("SEQ=\"1\" SHORTCUT=\"16465\" SQL=\"x\"", ""));
    EXPECT_THROW(TfrmUserCommand::ShowWindow(), Exception);
    EXPECT_EQ(items("mnuCommandMenu"), (QStringList{u("a:Ctrl+Q:1"), u("mnuTB1"), u("actToolCommandSetup")}));

    writeRaw(folder + u("a.cmd"), command("SEQ=\"1\" SHORTCUT=\"16465\" SQL=\"x\""));
    writeRaw(folder + u("b.cmd"), command("SEQ=\"2\" SQL=\"y\""));
    // Set up before the action is triggered, because the trigger does not return until the modal
    // editor has closed.
    WhenModal([](QWidget *w) {
        auto *editor = qobject_cast<TfrmUserCommand *>(w);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(editor->windowTitle(), u("ユーザー定義コマンド"));
        // Removed behind the editor's back: the menu shows only b afterwards if it is rebuilt from
        // the files and not from the editor's list.
        QFile::remove(DataPath + u("usercmd/a.cmd"));
        editor->close();
    });
    main->Action(u("actToolCommandSetup"))->trigger();
    EXPECT_EQ(items("mnuCommandMenu"), (QStringList{u("b::2"), u("mnuTB1"), u("actToolCommandSetup")}));
}

// A QKeySequence can hold several chords, but the stored number has room for one key with its
// modifiers. Ctrl+K followed by Ctrl+L must therefore leave Ctrl+L alone, not a sequence of two.
TEST_F(UserCommandEditorTest, HotKeyKeepsTheFirstChord)
{
    form->show();
    form->hotCommand->setFocus();
    QTest::keyClick(form->hotCommand, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(form->hotCommand, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(form->hotCommand->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_L)) << "a new key replaces the old";
    EXPECT_EQ(form->hotCommand->keySequence().count(), 1);
    EXPECT_EQ(form->hotCommand->ShortCut(), 0x4000 | 'L');
    EXPECT_TRUE(form->Modified());
    // Backspace clears the field and is not taken as a key; 0 means no shortcut.
    QTest::keyClick(form->hotCommand, Qt::Key_Backspace);
    EXPECT_EQ(form->hotCommand->ShortCut(), 0);
}

} // namespace
