/*
 * Tests the editing commands at two levels. The plain tests call the helpers directly: whether a
 * command is enabled for a given focus and clipboard, undo, redo and delete through a control's
 * command adapter, text conversion, and the parsing of line numbers and object names. The tests
 * that show a window use real focus, actions and key presses, so they process events after moving
 * the focus and run the idle update before reading an action's enabled state. The clipboard is
 * shared by the whole process, so the tests that depend on its text set it first.
 */
#include "fixture.h"

#include "core/zkactions.h"
#include "core/zkforms.h"
#include "core/zkeditcommands.h"
#include "editorcontrol/edcontrol_settings.h"
#include "mainwindow/fmain_edit.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// One row of the enabling table: a focus and clipboard state, then the expected answers. Rows are
// filled by position and nearly all fields are bool, so swapping two fields here would still
// compile and silently change what the rows mean.
struct EnablingCase
{
    const char *what;
    TzkEditFocus focus;
    bool clipboard;
    // undo, paste, upper case, format, replace, indent, find
    bool undo, paste, upper, format, replace, indent, find;
};

// Builds the focus state of an editor; the leading true is what separates it from a default
// TzkEditFocus, which stands for no editor. Blank defaults to false, so just the last row of the
// table has to pass it.
TzkEditFocus editor(bool readOnly, bool box, bool selected, bool blank = false)
{
    return TzkEditFocus{true, readOnly, box, selected, blank};
}

} // namespace

// Rows are best read in pairs. Blank text differs from "none selected" in format alone; box mode
// loses upper case and indent once the selection is gone; a read-only editor keeps find but loses
// undo, paste and every change to the text.
TEST(EditCommandEnabling, FollowsTheFocusedControl)
{
    const EnablingCase cases[] = {
        {"nothing or a line edit", TzkEditFocus{}, true, true, true, true, false, false, false, false},
        {"no text on the clipboard", TzkEditFocus{}, false, true, false, true, false, false, false, false},
        {"writable editor, selection", editor(false, false, true), true, true, true, true, true, true, true, true},
        {"writable editor, none selected", editor(false, false, false), true, true, true, false, true, true, true,
         true},
        {"read-only editor", editor(true, false, true), true, false, false, false, false, false, false, true},
        {"box mode with selection", editor(false, true, true), true, true, true, true, false, true, true, true},
        {"box mode without selection", editor(false, true, false), true, true, true, false, false, true, false, true},
        {"blank text", editor(false, false, false, true), true, true, true, false, false, true, true, true},
    };
    for (const EnablingCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Some flags stand for two commands: undo also covers redo, and format also covers
        // actEditGetSQL. Copy and select all have no flag because they must be enabled in every
        // row, even without an editor.
        auto on = [&](const char *name) { return EditActionEnabled(QLatin1String(name), c.focus, c.clipboard); };
        EXPECT_EQ(on("actEditUndo"), c.undo);
        EXPECT_EQ(on("actEditRedo"), c.undo);
        EXPECT_EQ(on("actEditPaste"), c.paste);
        EXPECT_EQ(on("actEditUpperCase"), c.upper);
        EXPECT_EQ(on("actEditFormat"), c.format);
        EXPECT_EQ(on("actEditGetSQL"), c.format);
        EXPECT_EQ(on("actEditReplace"), c.replace);
        EXPECT_EQ(on("actEditComment"), c.indent);
        EXPECT_EQ(on("actEditJump"), c.find);
        EXPECT_TRUE(on("actEditCopy"));
        EXPECT_TRUE(on("actEditSelectAll"));
        // Starts false, so a row without an editor passes whether the call writes false or leaves
        // the variable alone. The return value is not wanted here, just the check mark.
        bool checked = false;
        EditActionEnabled(QStringLiteral("actEditSelectMode"), c.focus, c.clipboard, &checked);
        EXPECT_EQ(checked, c.focus.editor && c.focus.boxMode);
    }
}

TEST(EditCommands, LineEditAdapter)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("abc"));
    edit.selectAll();
    // Replaces the selected "abc" in a way the line edit can undo; a second setText would clear
    // the undo history and leave EditUndo nothing to take back.
    edit.insert(QStringLiteral("xyz"));
    IzkEditCommands *commands = EditCommandsOf(&edit);
    ASSERT_TRUE(commands);
    commands->EditUndo();
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    commands->EditRedo();
    EXPECT_EQ(edit.text(), QStringLiteral("xyz")) << "redo restores what undo took back";

    // Moving the cursor drops any selection. With the cursor before "x", a delete that acted like
    // the Del key would leave "yz", so the unchanged text shows that EditDelete needs a selection.
    edit.setCursorPosition(0);
    commands->EditDelete();
    EXPECT_EQ(edit.text(), QStringLiteral("xyz")) << "delete without a selection removes nothing";
    edit.setSelection(1, 1);
    commands->EditDelete();
    EXPECT_EQ(edit.text(), QStringLiteral("xz"));

    // A combo box has edit commands only while it is editable. A fixed one, a label and a null
    // widget give a null result, which callers must expect.
    QComboBox combo;
    combo.setEditable(true);
    EXPECT_TRUE(EditCommandsOf(&combo));
    QComboBox fixed;
    EXPECT_FALSE(EditCommandsOf(&fixed));
    QLabel label;
    EXPECT_FALSE(EditCommandsOf(&label));
    EXPECT_FALSE(EditCommandsOf(nullptr));
}

TEST(EditCommands, CaseConversionKeepsUnitsAndBoxModeDoesNothing)
{
    // Full Unicode upper casing would turn ß into SS and make the text one unit longer. Keeping ß
    // leaves 6 units as 6, so a converted selection can be selected again with its old start and
    // length.
    EXPECT_EQ(ConvertText(QStringLiteral("straße"), TzkTextConversion::Upper), QStringLiteral("STRAßE"));
    EXPECT_EQ(ConvertText(QStringLiteral("ABC"), TzkTextConversion::Lower), QStringLiteral("abc"));

    TzkMemo memo;
    memo.Lines()->SetTextStr(QStringLiteral("select a\r\nfrom t"));
    memo.EMSetSel(0, 6);
    memo.SetSelectionMode(smBox);
    ConvertFocusedSelection(&memo, TzkTextConversion::Upper);
    EXPECT_EQ(memo.WMGetText(), QStringLiteral("select a\r\nfrom t")) << "box mode";
    // The same range, "select" at 0 to 6, is now converted in line mode, which shows that the box
    // mode alone stopped the call before. The selection must survive the replacement.
    memo.SetSelectionMode(smLine);
    memo.EMSetSel(0, 6);
    ConvertFocusedSelection(&memo, TzkTextConversion::Upper);
    EXPECT_EQ(memo.WMGetText(), QStringLiteral("SELECT a\r\nfrom t"));
    EXPECT_EQ(memo.SelStart(), 0);
    EXPECT_EQ(memo.SelLength(), 6);

    // Here the arguments are start and length, unlike the start and end of EMSetSel. Only "def"
    // becomes full width, and it stays selected.
    QLineEdit edit(QStringLiteral("abc def"));
    edit.setSelection(4, 3);
    ConvertFocusedSelection(&edit, TzkTextConversion::FullWidth);
    EXPECT_EQ(edit.text(), QStringLiteral("abc ｄｅｆ"));
    EXPECT_EQ(edit.selectionStart(), 4);
    EXPECT_EQ(edit.selectedText().size(), 3);
}

TEST_F(MainWindowTest, ConversionLimitIsOneHundredThousandCharacters)
{
    // 1000 lines of 98 letters and a line break: 100000 characters.
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QString(98, QLatin1Char('a')) + QStringLiteral("\r\n");
    TzkMemo memo;
    // The extra "b" makes the text 100001 characters long, so one text serves both sides of the
    // limit. The first selection stops just before it, at exactly 100000, and line breaks count
    // towards that: 1000 × 98 letters give the 98000 capitals expected below.
    memo.Lines()->SetTextStr(text + QStringLiteral("b"));
    memo.EMSetSel(0, 100000);
    ASSERT_EQ(memo.SelLength(), 100000);
    ConvertFocusedSelection(&memo, TzkTextConversion::Upper);
    EXPECT_EQ(memo.WMGetText().count(QLatin1Char('A')), 98000);
    EXPECT_EQ(memo.SelLength(), 100000) << "reselected";

    // Selects the whole text, one character over the limit.
    memo.EMSetSel(0, -1);
    ASSERT_EQ(memo.SelLength(), 100001);
    QString shown;
    // Must be set up before the conversion, which does not return while its message box is open.
    // The handler collects the label texts and closes the box so that the call can end.
    WhenModal([&shown](QWidget *box) {
        for (QLabel *l : box->findChildren<QLabel *>())
            shown += l->text();
        box->close();
    });
    // Lower case is chosen because a conversion that went through would bring the count of
    // capitals from 98000 down to 0.
    ConvertFocusedSelection(&memo, TzkTextConversion::Lower);
    EXPECT_TRUE(shown.contains(QStringLiteral("100000文字以内"))) << shown.toStdString();
    EXPECT_EQ(memo.WMGetText().count(QLatin1Char('A')), 98000) << "refused: unchanged";
}

TEST(EditCommands, FormatStartsAtTheLineOfTheSelection)
{
    // The first line has 6 characters and its line break takes offsets 6 and 7, so the second line
    // starts at 8. Offset 12 therefore goes back to 8, 8 stays where it is, and 5 goes back to 0.
    const QString text = QStringLiteral("-- 日本語\r\nselect a from t");
    EXPECT_EQ(LineStartBefore(text, 0), 0);
    EXPECT_EQ(LineStartBefore(text, 12), 8);
    EXPECT_EQ(LineStartBefore(text, 8), 8);
    EXPECT_EQ(LineStartBefore(text, 5), 0);

    TzkMemo memo;
    memo.Lines()->SetTextStr(text);
    // Selects "a from t". Extending moves the start from 15 back to 8 and keeps the end at 23, so
    // the selection takes in the whole statement but not the comment line above.
    memo.EMSetSel(15, 23);
    ASSERT_TRUE(ExtendSelectionToLineStart(&memo));
    EXPECT_EQ(memo.SelText(), QStringLiteral("select a from t"));
}

TEST(EditCommands, JumpLineEntries)
{
    // The lowest valid entry depends on the base: "0" is refused when counting from one and
    // accepted when counting from zero, where "-1" is refused. Spaces around a number are ignored;
    // letters and an empty entry are refused.
    struct
    {
        const char *entry;
        bool zeroBase;
        bool found;
    } cases[] = {
        {"0", false, false}, {"0", true, true},   {" 3 ", false, true}, {"4", false, false},
        {"x", false, false}, {"-1", true, false}, {"", false, false},
    };
    for (const auto &c : cases) {
        int line = -1;
        EXPECT_EQ(JumpLineOf(QLatin1String(c.entry), c.zeroBase, 3, line), c.found) << c.entry << c.zeroBase;
    }
}

TEST(EditCommands, NamesOfTheDefinitionJumpAndTheColumnPicker)
{
    const QString conn = QStringLiteral("connDb");
    // Only a name of three parts carries a database; shorter ones fall back to the connection's. A
    // dot inside brackets does not split the name, and a doubled closing bracket stands for one,
    // so [a]]b] gives a]b.
    const std::pair<const char *, const char *> databases[] = {
        {"[db].dbo.t", "db"}, {"db.dbo.t", "db"},         {"dbo.t", "connDb"},
        {"t", "connDb"},      {"[my.db].dbo.t", "my.db"}, {"[a]]b].dbo.t", "a]b"},
    };
    for (const auto &[name, db] : databases)
        EXPECT_EQ(DefinitionDatabase(QString::fromUtf8(name), conn), QString::fromUtf8(db)) << name;

    // Parts left out come from the defaults "d" and "s", and an empty selection leaves the table
    // empty. Of four parts the first three are used, so "x.y.z.w" names table z.
    struct
    {
        const char *selection;
        const char *db, *schema, *table;
    } targets[] = {
        {"", "d", "s", ""},
        {"[t]", "d", "s", "t"},
        {"dbo.[t]", "d", "dbo", "t"},
        {"x.y.z.w", "x", "y", "z"},
    };
    for (const auto &c : targets) {
        const TzkFieldTarget t =
            FieldTargetOfSelection(QLatin1String(c.selection), QStringLiteral("d"), QStringLiteral("s"));
        EXPECT_EQ(t.database, QLatin1String(c.db)) << c.selection;
        EXPECT_EQ(t.schema, QLatin1String(c.schema)) << c.selection;
        EXPECT_EQ(t.table, QLatin1String(c.table)) << c.selection;
    }
}

TEST_F(MainWindowTest, EditActionsActOnTheFocusedControl)
{
    TfrmMain *w = createMain();
    w->show();
    auto *edit = new QLineEdit(w);
    edit->setText(QStringLiteral("abc"));
    edit->show();
    edit->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    processEvents();
    // Brings the actions' enabled state up to date at once instead of waiting for the application
    // to be idle.
    TzkIdleUpdate::RunNow();
    EXPECT_TRUE(w->Action(QStringLiteral("actEditPaste"))->isEnabled()) << "line edit";
    EXPECT_FALSE(w->Action(QStringLiteral("actEditJump"))->isEnabled()) << "no editor";

    // The selection has to come first, as the upper case command converts just what is selected.
    w->Action(QStringLiteral("actEditSelectAll"))->trigger();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
    w->Action(QStringLiteral("actEditUpperCase"))->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("ABC"));

    auto *memo = new TzkMemo(w);
    memo->Lines()->SetTextStr(QStringLiteral("select 1"));
    memo->SetReadOnly(true);
    memo->show();
    memo->setFocus();
    processEvents();
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(w->Action(QStringLiteral("actEditPaste"))->isEnabled()) << "read-only editor";
    EXPECT_TRUE(w->Action(QStringLiteral("actEditJump"))->isEnabled());
}

TEST_F(MainWindowTest, CommandKeysComeBeforeTheLineEditAndTheActiveWindowBeforeTheMain)
{
    TfrmMain *w = createMain();
    w->show();
    auto *form = new TzkForm(w);
    auto *layout = new QVBoxLayout(form);
    auto *edit = new QLineEdit(form);
    auto *list = new QListWidget(form);
    layout->addWidget(edit);
    layout->addWidget(list);
    // The child window gets its own copy command on Ctrl+C, with a counter to show which window's
    // command the key reached.
    auto *actions = new TzkActionList(form, QStringLiteral("actChild"));
    QAction *childCopy = actions->Add(QStringLiteral("actCopy"), QStringLiteral("コピー"));
    childCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    form->addAction(childCopy);
    int childCopies = 0;
    actions->SetOnExecute(childCopy, [&childCopies] { ++childCopies; });
    form->ShowMDIChild();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    // A key moved onto a line edit's own one runs the command.
    w->Action(QStringLiteral("actEditUndo"))->setShortcut(QKeySequence());
    QAction *upper = w->Action(QStringLiteral("actEditUpperCase"));
    // Undo gave up its key first, since Qt runs neither of two actions that share an ambiguous
    // shortcut. Had the line edit taken Ctrl+Z itself, the text would still be "abc", because
    // setText leaves nothing to undo.
    upper->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->setText(QStringLiteral("abc"));
    edit->selectAll();
    edit->setFocus();
    processEvents();
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("ABC"));

    list->setFocus();
    processEvents();
    int mainCopies = 0;
    QObject::connect(w->Action(QStringLiteral("actEditCopy")), &QAction::triggered, [&mainCopies] { ++mainCopies; });
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(childCopies, 1) << "the active window's command";
    EXPECT_EQ(mainCopies, 0);
}

// The main window's shortcuts never reach a modal window: there an editor's
// editing keys run the edit commands all the same, one after the other on
// what the key before left; a read-only editor copies but takes no paste.
TEST_F(MainWindowTest, EditingKeysWorkInAnEditorOfAModalWindow)
{
    TfrmMain *w = createMain();
    w->show();
    QDialog dialog(w);
    auto *layout = new QVBoxLayout(&dialog);
    auto *memo = new TzkMemo(&dialog);
    layout->addWidget(memo);
    // Set before the dialog is shown, as a change of modality has no effect on a visible window.
    // Using show rather than exec lets the test go on and send keys.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    memo->setFocus();
    processEvents();
    memo->Lines()->SetTextStr(QStringLiteral("select 1"));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("old"));
    // Trimmed, so a line break at the end of the memo's text does not matter to the comparisons.
    const auto text = [memo] { return memo->Lines()->GetTextStr().trimmed(); };

    // The order matters: Ctrl+A makes the selection that copy and cut use, and cut empties the
    // memo for the paste. Shift+Insert then adds a second copy, and Ctrl+Z takes back that one
    // alone. The clipboard stays "old" until Ctrl+C.
    const struct Step
    {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const char *text;
        const char *clipboard;
    } steps[] = {
        {"Ctrl+A", Qt::ControlModifier, Qt::Key_A, "select 1", "old"},
        {"Ctrl+C", Qt::ControlModifier, Qt::Key_C, "select 1", "select 1"},
        {"Ctrl+X", Qt::ControlModifier, Qt::Key_X, "", "select 1"},
        {"Ctrl+V", Qt::ControlModifier, Qt::Key_V, "select 1", "select 1"},
        {"Shift+Insert", Qt::ShiftModifier, Qt::Key_Insert, "select 1select 1", "select 1"},
        {"Ctrl+Z", Qt::ControlModifier, Qt::Key_Z, "select 1", "select 1"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        QTest::keyClick(memo, s.key, s.modifiers);
        EXPECT_EQ(text(), QString::fromUtf8(s.text));
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(s.clipboard));
    }

    // Both paste keys must leave the text alone. The clipboard holds a different text beforehand,
    // so finding "select 1" there at the end proves that select all and copy still ran.
    memo->SetReadOnly(true);
    clipboard->setText(QStringLiteral("pasted"));
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(text(), QStringLiteral("select 1"));
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("select 1"));
}
