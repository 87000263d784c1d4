/*
 * Checks the undo and redo history of a row list through FakeClient, with no editor widget. Edits
 * go in as ReplaceRows calls or through the line list, and Undo and Redo are then judged by the
 * rows, the rebuilt text and the caret kept in the client. The row list and the line list work on
 * that one client, so a row or column set on it is what the next edit, undo or redo records.
 */
#include "fakeclient.h"

#include <gtest/gtest.h>

namespace {

class Undo : public ::testing::Test
{
protected:
    TEditorScreenStrings &list() { return client.list(); }
    TEditorUndoObj &undo() { return *list().UndoObj(); }
    // Types one character at the end of row 0, as the editor's typing does.
    void type(QChar c)
    {
        // ReplaceRows swaps a row together with its line break, so a break that row 0 had must be
        // given again or the row would join the next one. An empty list has no row 0 to read;
        // there the call replaces zero rows and just inserts.
        const QString row = list().Count() ? list().RowText(0) : QString();
        const bool ends = list().Count() && list().RowAttr(0) == raCrlf;
        list().ReplaceRows(0, list().Count() ? 1 : 0, row + c + (ends ? QStringLiteral("\r\n") : QString()));
        client.SetCol(int(row.size()) + 1);
    }

    FakeClient client;
    // Takes the address of client, so it stays declared after it.
    TEditorStrings lines{&client};
};

TEST_F(Undo, TheListIsBounded)
{
    lines.SetTextStr(QStringLiteral("x"));
    // One edit more than the 64 kept: the oldest step is dropped, so undoing all the others still
    // leaves the first a, giving xa.
    for (int i = 0; i < 65; ++i)
        type(QLatin1Char('a'));
    int steps = 0;
    while (undo().CanUndo()) {
        list().Undo();
        ++steps;
    }
    EXPECT_EQ(steps, 64);
    EXPECT_EQ(list().RowText(0), QStringLiteral("xa"));

    undo().SetListMax(200);
    lines.SetTextStr(QStringLiteral("x"));
    for (int i = 0; i < 200; ++i)
        type(QLatin1Char('b'));
    steps = 0;
    while (undo().CanUndo()) {
        list().Undo();
        ++steps;
    }
    EXPECT_EQ(steps, 200);
    EXPECT_EQ(list().RowText(0), QStringLiteral("x"));

    // A limit below 64 is raised to 64.
    undo().SetListMax(10);
    EXPECT_EQ(undo().ListMax(), 64);
}

TEST_F(Undo, EveryCharacterIsAStepAndANewEditDropsTheRedoList)
{
    lines.SetTextStr(QStringLiteral("x"));
    type(QLatin1Char('a'));
    type(QLatin1Char('b'));
    type(QLatin1Char('c'));
    EXPECT_EQ(undo().UndoList().Count(), 3);
    list().Undo();
    list().Undo();
    EXPECT_EQ(list().RowText(0), QStringLiteral("xa"));
    list().Redo();
    EXPECT_EQ(list().RowText(0), QStringLiteral("xab"));
    list().Undo();
    EXPECT_EQ(list().RowText(0), QStringLiteral("xa"));
    // The steps for b and c wait here; typing z drops both and leaves a and z as the steps to
    // undo.
    EXPECT_EQ(undo().RedoList().Count(), 2);
    type(QLatin1Char('z'));
    EXPECT_FALSE(undo().CanRedo());
    EXPECT_EQ(list().RowText(0), QStringLiteral("xaz"));
    list().Redo(); // nothing to redo
    list().Undo();
    list().Undo();
    list().Undo();
    list().Undo(); // nothing left
    EXPECT_EQ(list().RowText(0), QStringLiteral("x"));
}

TEST_F(Undo, AppendedLineOnAnEmptyEditor)
{
    lines.SetTextStr(QString());
    lines.Add(QStringLiteral("line"));
    client.changes = 0;
    client.drawInfos.clear();
    list().Undo();
    EXPECT_EQ(list().Count(), 0);
    ASSERT_EQ(client.drawInfos.size(), 1u);
    EXPECT_TRUE(client.drawInfos.back().NeedUpdate); // undo marks the editor modified
    list().Redo();
    EXPECT_EQ(RowsOf(list()), QStringList{"line|c"});
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("line\r\n"));
}

TEST_F(Undo, DeletedLinesComeBackWithTheirBreaks)
{
    lines.SetTextStr(QStringLiteral("a\r\nb\r\nc\r\nd"));
    list().ReplaceRows(1, 2, QString());
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("a\r\nd"));
    list().Undo();
    EXPECT_EQ(RowsOf(list()), (QStringList{"a|c", "b|c", "c|c", "d|e"}));
    list().Redo();
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("a\r\nd"));
}

TEST_F(Undo, TheCaretGoesBack)
{
    lines.SetTextStr(QStringLiteral("abc\r\ndef"));
    client.SetRow(1);
    client.SetCol(2);
    list().ReplaceRows(1, 1, QStringLiteral("deXf"));
    client.SetRow(0);
    client.SetCol(1);
    list().Undo();
    EXPECT_EQ(client.Row(), 1);
    EXPECT_EQ(client.Col(), 2);
    // The undo put the caret at 1,2. Moving it to column 0 first shows that a redo records the
    // place anew instead of reusing the one from the edit.
    client.SetCol(0);
    list().Redo();
    EXPECT_EQ(client.Row(), 0); // where it stood when the undo was given
    EXPECT_EQ(client.Col(), 1);
    list().Undo();
    EXPECT_EQ(client.Row(), 1);
    EXPECT_EQ(client.Col(), 0); // where it stood when the redo was given
}

TEST_F(Undo, NewTextsAndWrapSwitchesEmptyTheHistory)
{
    lines.SetTextStr(QStringLiteral("abc"));
    type(QLatin1Char('d'));
    lines.SetTextStr(QStringLiteral("abc"));
    EXPECT_FALSE(undo().CanUndo());
    type(QLatin1Char('d'));
    list().SetWordWrap(true);
    EXPECT_FALSE(undo().CanUndo());
    // Leaves one undone step in the redo list, since switching the wrap off must empty that list
    // too.
    type(QLatin1Char('e'));
    list().Undo();
    EXPECT_TRUE(undo().CanRedo());
    list().SetWordWrap(false);
    EXPECT_FALSE(undo().CanRedo());
}

TEST_F(Undo, WrappedLinesComeBackWrapped)
{
    list().SetWordWrap(true);
    list().WrapOption()->SetWrapByte(20);
    lines.SetTextStr(QString(30, QLatin1Char('a')) + QStringLiteral("\r\n") + QString(50, QLatin1Char('b')));
    const QStringList before = RowsOf(list());
    // Column 20 splits the 30 a's over rows 0 and 1. Row 1 holds the last ten and the line break;
    // X brings no break, so the b line joins on and wraps anew as well.
    list().ReplaceRows(1, 1, QStringLiteral("X")); // inside the first line: the row above re-wraps too
    list().ReplaceRows(3, 1, QString());
    list().Undo();
    list().Undo();
    EXPECT_EQ(RowsOf(list()), before);
}

} // namespace
