/*
 * Tests the list of screen rows behind an editor: splitting a text into rows, replacing rows with
 * undo, row marks, bracket state, word wrap and repainting. TEditorStrings works on logical lines
 * and the row list on screen rows, and both change the same text. FakeClient plays the editor: it
 * holds the caret and selection and records each notification and paint request. Many tests load
 * their text with setText, which then clears the main records, so the checks see only the edit
 * that follows.
 */
#include "fakeclient.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

const QString crlf = QStringLiteral("\r\n");

// Carries "a bracket is open" from '{' to '}' and counts its calls.
class BraceParser : public TRowStateParser
{
public:
    // The count lives outside the parser because the client gets its parsers from a factory, and
    // the test must read the number without holding one.
    explicit BraceParser(int *calls)
        : m_calls(calls)
    {
    }
    // Data comes in with the state carried from the row above, and a row without braces leaves it
    // as it is. The last brace in a row wins: an opening one gives 0, a closing one -1.
    void LastTokenBracket(int Index, const TRowAttributeStringList &Strings, TRowAttributeData &Data) override
    {
        ++*m_calls;
        for (QChar c : Strings.RowText(Index)) {
            if (c == QLatin1Char('{'))
                Data.BracketIndex = 0;
            else if (c == QLatin1Char('}'))
                Data.BracketIndex = -1;
        }
    }

private:
    int *m_calls;
};

class RowList : public ::testing::Test
{
protected:
    TEditorScreenStrings &list() { return client.list(); }
    void setText(const QString &text)
    {
        lines.SetTextStr(text);
        client.drawInfos.clear();
        client.changes = 0;
        client.invalidatedRows.clear();
    }
    // Each line ends in a break, so the text has exactly n rows and none of them is left open.
    QString numbered(int n)
    {
        QString text;
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("line%1").arg(i) + crlf;
        return text;
    }

    FakeClient client;
    TEditorStrings lines{&client};
};

} // namespace

TEST_F(RowList, TextsBecomeRows)
{
    lines.SetTextStr(QString());
    EXPECT_EQ(list().Count(), 0);
    EXPECT_EQ(lines.Count(), 0);
    lines.SetTextStr(QStringLiteral("a"));
    // RowsOf writes a row as its text, a bar and a letter for how it ends: c for a line break, w
    // for a wrap and e for the end of the text without a break.
    EXPECT_EQ(RowsOf(list()), QStringList{"a|e"});
    lines.SetTextStr(QStringLiteral("a\r\n"));
    EXPECT_EQ(RowsOf(list()), QStringList{"a|c"});
    EXPECT_EQ(lines.Count(), 1);
    // Row 5 is cut back to 1, one past the only stored row, since the caret may stand below a
    // final break.
    client.SetRow(5);
    EXPECT_EQ(client.Row(), 1); // the empty row after the last break
    // A single CR and a single LF each end a line, and both read back as CR LF.
    lines.SetTextStr(QStringLiteral("a\rb\nc"));
    EXPECT_EQ(RowsOf(list()), (QStringList{"a|c", "b|c", "c|e"}));
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("a\r\nb\r\nc"));
}

TEST_F(RowList, LineOperations)
{
    lines.SetTextStr(QString());
    // In an empty list, and after a final break, the new line gets a break behind it, and the
    // caret ends up on the row below.
    EXPECT_EQ(lines.Add(QStringLiteral("x")), 0);
    EXPECT_EQ(RowsOf(list()), QStringList{"x|c"});
    EXPECT_EQ(client.Row(), 1);

    lines.SetTextStr(QStringLiteral("abc"));
    // After a text without a final break, the break goes in front of the new line instead, so abc
    // plus an empty line is abc CR LF. The Add of d then finds a final break and puts its own
    // behind.
    EXPECT_EQ(lines.Add(QString()), 1);
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("abc\r\n"));
    lines.Add(QStringLiteral("d"));
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("abc\r\nd\r\n"));

    lines.SetTextStr(QStringLiteral("a\r\nb"));
    lines.Delete(1);
    EXPECT_EQ(RowsOf(list()), QStringList{"a|c"});

    lines.SetTextStr(QStringLiteral("a\r\nb"));
    lines.Insert(0, QStringLiteral("z"));
    lines.Put(1, QStringLiteral("q"));
    EXPECT_EQ(RowsOf(list()), (QStringList{"z|c", "q|c", "b|e"}));
    EXPECT_EQ(client.Row(), 2); // after the text it put in
    // Put leaves the end of a line alone: the last line had no break and gets none.
    lines.Put(2, QStringLiteral("bb"));
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("z\r\nq\r\nbb"));
    lines.Insert(3, QStringLiteral("end")); // at the line count: an Add
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("z\r\nq\r\nbb\r\nend"));
    // There are four lines by now, so index 4 is the first that Get and Delete refuse. Insert
    // would still take 4 as an Add, which is why it is tried with 9.
    EXPECT_THROW(lines.Get(4), EListError);
    EXPECT_THROW(lines.Insert(9, QString()), EListError);
    EXPECT_THROW(lines.Delete(4), EListError);

    // Each assigned line gets a break, so two lines leave the caret on row 2, below both.
    lines.Assign({QStringLiteral("p"), QStringLiteral("q")});
    EXPECT_EQ(lines.GetTextStr(), QStringLiteral("p\r\nq\r\n"));
    EXPECT_EQ(client.Row(), 2);
    EXPECT_EQ(lines.SaveStrings(), (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
    lines.LoadStrings({QStringLiteral("r"), QStringLiteral("s")});
    EXPECT_EQ(RowsOf(list()), (QStringList{"r|c", "s|c"}));
}

TEST_F(RowList, AddStringsIsAddOfTheJoinedLines)
{
    const QStringList three{QStringLiteral("x"), QString(), QStringLiteral("y z")};
    const QString wide(30, QLatin1Char('w'));
    struct Case
    {
        QString text;
        QStringList strings;
        bool wrap;
    };
    const Case cases[] = {
        {QString(), three, false},
        {QStringLiteral("a\r\nb\r\n"), three, false},
        {QStringLiteral("abc"), three, false}, // the text ends without a break
        {QStringLiteral("a\r\n"), {QStringLiteral("p\rq"), QStringLiteral("r\ns")}, false}, // lines with breaks
        {QStringLiteral("a\r\n"), {wide, QStringLiteral("v")}, true},
    };
    // The reference editor is new for each case while the fixture's editor is used again, so wrap
    // setting and text are set on both before they are compared.
    for (const Case &c : cases) {
        FakeClient refClient;
        TEditorStrings ref{&refClient};
        for (TEditorStrings *target : {&lines, &ref}) {
            // Picks the row list that belongs to the target, so both get the same settings.
            TEditorScreenStrings &rows = *(target == &lines ? &list() : &refClient.list());
            rows.WrapOption()->SetWrapByte(20);
            rows.SetWordWrap(c.wrap);
            target->SetTextStr(c.text);
        }
        // Loading the text has notified too; what remains in the records is the adding alone.
        client.drawInfos.clear();
        refClient.drawInfos.clear();
        lines.AddStrings(c.strings);
        ref.Add(c.strings.join(crlf));
        const std::string what = c.text.toStdString() + " + " + c.strings.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(RowsOf(list()), RowsOf(refClient.list())) << what;
        EXPECT_EQ(client.Row(), refClient.Row()) << what;
        EXPECT_EQ(client.Col(), refClient.Col()) << what;
        ASSERT_EQ(client.drawInfos.size(), refClient.drawInfos.size()) << what;
        const TEditorDrawInfo &got = client.drawInfos.back();
        const TEditorDrawInfo &want = refClient.drawInfos.back();
        // Compares four fields of the last notification at once, so both ways must also ask for
        // the same repainting.
        EXPECT_EQ(std::tie(got.Start, got.Delete, got.Insert, got.Invalid),
                  std::tie(want.Start, want.Delete, want.Insert, want.Invalid))
            << what;
        // One undo step takes it all back.
        list().Undo();
        EXPECT_EQ(lines.GetTextStr(), c.text) << what;
    }
}

TEST_F(RowList, LogicalLinesOverWrappedRows)
{
    list().SetWordWrap(true);
    list().WrapOption()->SetWrapByte(20);
    // The 45 characters wrap at 20 into rows of 20, 20 and 5, and y makes the fourth row, while
    // the logical lines number two.
    lines.SetTextStr(QString(45, QLatin1Char('x')) + crlf + QStringLiteral("y"));
    EXPECT_EQ(RowsOf(list()).size(), 4);
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Get(0), QString(45, QLatin1Char('x')));
    EXPECT_EQ(lines.Get(1), QStringLiteral("y"));
    EXPECT_EQ(lines.LinesToRow(1), 3);
    // The line count itself is a valid argument and gives the row count, the place behind the
    // text; one more throws.
    EXPECT_EQ(lines.LinesToRow(2), 4);
    EXPECT_THROW(lines.LinesToRow(3), EListError);
    // Replaces all three rows of the wrapped line, not just the first.
    lines.Put(0, QStringLiteral("short"));
    EXPECT_EQ(RowsOf(list()), (QStringList{"short|c", "y|e"}));
    EXPECT_EQ(lines.SaveStrings(), (QStringList{QStringLiteral("short"), QStringLiteral("y")}));
}

TEST_F(RowList, WhatMarksTheEditorModified)
{
    lines.SetTextStr(QStringLiteral("a\r\nb"));
    ASSERT_EQ(client.drawInfos.size(), 1u) << "one notification for the whole text";
    // NeedUpdate is what marks the editor modified: loading a text leaves it false, while clearing
    // or replacing rows sets it.
    EXPECT_FALSE(client.drawInfos.back().NeedUpdate);

    setText(QStringLiteral("a\r\nb"));
    lines.Clear();
    ASSERT_EQ(client.drawInfos.size(), 1u);
    EXPECT_TRUE(client.drawInfos.back().NeedUpdate);
    EXPECT_EQ(client.drawInfos.back().Delete, 2);

    setText(QStringLiteral("a\r\nb\r\nc"));
    list().ReplaceRows(1, 1, QStringLiteral("B\r\n"));
    ASSERT_EQ(client.drawInfos.size(), 1u);
    const TEditorDrawInfo info = client.drawInfos.back();
    EXPECT_TRUE(info.NeedUpdate);
    EXPECT_EQ(info.Start, 1);
    EXPECT_EQ(info.Delete, 2); // the next line is re-wrapped with the change
    EXPECT_EQ(info.Insert, 2);
    EXPECT_FALSE(list().DrawInfo().NeedUpdate); // zeroed once the clients heard
}

TEST_F(RowList, ReplaceRowsThatChangeNothing)
{
    setText(QStringLiteral("a\r\nb"));
    // Row 1 has only itself to give, so a count of 2 runs past the end. The call is refused as a
    // whole and not cut to fit. The others replace nothing by nothing, or start before row 0 or
    // beyond the two rows.
    list().ReplaceRows(1, 2, QStringLiteral("x"));
    list().ReplaceRows(0, 0, QString());
    list().ReplaceRows(-1, 0, QStringLiteral("x"));
    list().ReplaceRows(3, 0, QStringLiteral("x"));
    EXPECT_EQ(client.changes, 0);
    EXPECT_FALSE(list().UndoObj()->CanUndo());
    EXPECT_EQ(RowsOf(list()), (QStringList{"a|c", "b|e"}));
}

TEST_F(RowList, OneReplacementIsOneUndoStep)
{
    setText(numbered(100));
    QString replacement;
    for (int i = 0; i < 100; ++i)
        replacement += QStringLiteral("new%1").arg(i) + crlf;
    list().ReplaceRows(0, 100, replacement);
    // The size of the replacement must not matter: 100 rows out and 100 in are still one entry.
    EXPECT_EQ(list().UndoObj()->UndoList().Count(), 1);
    list().Undo();
    EXPECT_EQ(lines.GetTextStr(), numbered(100));
    EXPECT_FALSE(list().UndoObj()->CanUndo());
}

TEST_F(RowList, MarksStayWithTheirText)
{
    const TRowMarks m3 = RowMarkBit(rm3);
    const struct
    {
        const char *name;
        // The caret column decides where the mark goes when a break splits its row. At 0 all the
        // text moves down and takes the mark along to row 2; at 1 some text stays in front of the
        // caret, and so does the mark.
        int col;
        QString text; // replaces row 1 ("bb")
        QStringList rows;
        int markedRow;
    } cases[] = {
        {"break at column 0 moves the mark down", 0, QStringLiteral("\r\nbb\r\n"), {"aa|c", "|c", "bb|c", "cc|e"}, 2},
        {"break inside the row leaves it up", 1, QStringLiteral("b\r\nb\r\n"), {"aa|c", "b|c", "b|c", "cc|e"}, 1},
        {"a replaced row keeps it", 2, QStringLiteral("BB\r\n"), {"aa|c", "BB|c", "cc|e"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setText(QStringLiteral("aa\r\nbb\r\ncc"));
        list().SetRowMarks(1, m3);
        client.SetRow(1);
        // The caret has to be in place before ReplaceRows, which looks at it to place the mark.
        client.SetCol(c.col);
        list().ReplaceRows(1, 1, c.text);
        EXPECT_EQ(RowsOf(list()), c.rows);
        for (int r = 0; r < list().Count(); ++r)
            EXPECT_EQ(list().GetRowMarks(r), r == c.markedRow ? m3 : 0) << r;
    }

    // joining two rows keeps the marks of both
    setText(QStringLiteral("aa\r\nbb"));
    list().SetRowMarks(0, RowMarkBit(rm1));
    list().SetRowMarks(1, RowMarkBit(rm12));
    // The new text has no break while the row it replaces had one, so bb is pulled up behind aa.
    list().ReplaceRows(0, 1, QStringLiteral("aa"));
    EXPECT_EQ(RowsOf(list()), QStringList{"aabb|e"});
    EXPECT_EQ(list().GetRowMarks(0), RowMarkBit(rm1) | RowMarkBit(rm12));
}

TEST_F(RowList, DeletedLinesLeaveTheirMarksBelow)
{
    setText(QStringLiteral("aa\r\nbb\r\ncc"));
    list().SetRowMarks(1, RowMarkBit(rm2));
    list().SetRowMarks(2, RowMarkBit(rm4));
    list().IncludeRowMarks(RowMarkBit(rm2) | RowMarkBit(rm4));
    // The mark of the deleted row isn't lost: it joins the marks of the row that moves up into its
    // place.
    list().ReplaceRows(1, 1, QString());
    EXPECT_EQ(RowsOf(list()), (QStringList{"aa|c", "cc|e"}));
    EXPECT_EQ(list().GetRowMarks(1), RowMarkBit(rm2) | RowMarkBit(rm4));
    list().Undo();
    EXPECT_EQ(RowsOf(list()), (QStringList{"aa|c", "bb|c", "cc|e"}));
    // Undo brings back the text but doesn't hand the mark back to bb; both marks stay with cc.
    EXPECT_EQ(list().GetRowMarks(1), 0);
    EXPECT_EQ(list().GetRowMarks(2), RowMarkBit(rm2) | RowMarkBit(rm4));

    // With every row gone there is no row below to take the marks, so none remain valid.
    list().ReplaceRows(0, 3, QString());
    EXPECT_EQ(list().Count(), 0);
    EXPECT_EQ(list().ValidRowMarks(), 0);
}

TEST_F(RowList, ColouringStateIsComputedIncrementally)
{
    int calls = 0;
    client.parserFactory = [&calls] { return std::make_unique<BraceParser>(&calls); };
    setText(numbered(100));
    // a new text: two display heights (20 rows) past the top row
    EXPECT_EQ(list().GetBrackets(20), -1);
    // -2 means the state of this row hasn't been computed yet, unlike -1, which is a computed
    // state with no bracket open.
    EXPECT_EQ(list().GetBrackets(21), -2);

    list().ReplaceRows(5, 1, QStringLiteral("{") + crlf);
    // rows 5 .. 25 changed (the limit is 20 rows past the edit), the rest not computed
    EXPECT_EQ(client.drawInfos.back().Invalid, 21);
    EXPECT_EQ(client.invalidatedRows.front(), 5);
    EXPECT_EQ(client.invalidatedRows.back(), 25);
    EXPECT_EQ(list().GetBrackets(25), 0);
    EXPECT_EQ(list().GetBrackets(26), -2);

    // the painter meets a row not computed: computed from the nearest computed row above
    client.invalidatedRows.clear();
    // With false the clients aren't told, since the caller is painting already. The work again
    // runs 20 rows further, which is why row 80 is known afterwards.
    EXPECT_EQ(list().UpdateBrackets(60, false), 0);
    EXPECT_TRUE(client.invalidatedRows.empty());
    EXPECT_EQ(list().GetBrackets(60), 0);
    EXPECT_EQ(list().GetBrackets(80), 0);

    // closing the bracket: recomputed until a stored state equals the new one
    client.initBracketsFull = true;
    setText(numbered(100));
    // Loading has called the parser for the rows, so the count starts again here.
    calls = 0;
    list().ReplaceRows(10, 1, QStringLiteral("plain") + crlf);
    EXPECT_EQ(list().GetBrackets(10), -1);
    EXPECT_EQ(client.drawInfos.back().Invalid, 2); // the two re-wrapped rows
    // About 90 rows follow the edit. A count this low shows that the work stopped at the first
    // unchanged state instead of running to the end.
    EXPECT_LE(calls, 4);
    EXPECT_EQ(list().GetBrackets(99), -1);
}

TEST_F(RowList, RecomputedStateNamesThePreviousRow)
{
    list().SetWordWrap(true);
    list().WrapOption()->SetWrapByte(20);
    client.initBracketsFull = true;
    setText(QString(30, QLatin1Char('x')) + crlf + QStringLiteral("y") + crlf + QStringLiteral("z"));
    ASSERT_EQ(RowsOf(list()),
              (QStringList{QString(20, QLatin1Char('x')) + "|w", QString(10, QLatin1Char('x')) + "|c", "y|c", "z|e"}));
    // Each row also remembers how the row above it ended, so that must match the end stored in
    // that row.
    for (int r = 1; r < list().Count(); ++r)
        EXPECT_EQ(list().GetPrevRows(r), list().GetRows(r - 1)) << r;
    // Both rows lose their data, and computing from row 2 has to fill in the end of the row above
    // for each of them again. Row 1 isn't touched and still names the wrap above it.
    list().ResetRowData(2);
    list().ResetRowData(3);
    list().UpdateBrackets(2, false);
    EXPECT_EQ(list().GetPrevRows(2), raCrlf);
    EXPECT_EQ(list().GetPrevRows(3), raCrlf);
    EXPECT_EQ(list().GetPrevRows(1), raWrapped);
}

TEST_F(RowList, SwitchingWordWrap)
{
    const QString text =
        QString(50, QLatin1Char('a')) + crlf + QStringLiteral("b") + crlf + QString(25, QLatin1Char('c'));
    setText(text);
    list().ReplaceRows(1, 1, QStringLiteral("b") + crlf);
    ASSERT_TRUE(list().UndoObj()->CanUndo());
    const QStringList unwrapped = RowsOf(list());
    // Caret column, selection and the undo step above are there so that the switch has something
    // to reset.
    client.SetCol(7);
    client.selected = true;
    list().WrapOption()->SetWrapByte(20);
    EXPECT_TRUE(list().UndoObj()->CanUndo()) << "a wrap setting changes nothing while wrap is off";
    list().SetWordWrap(true);
    EXPECT_FALSE(list().UndoObj()->CanUndo());
    EXPECT_EQ(client.Col(), 0);
    EXPECT_EQ(client.selectionCleanings, 1);
    EXPECT_GE(client.refreshes, 1);
    // 50 characters make 20, 20 and 10, b makes one row, and 25 make 20 and 5.
    EXPECT_EQ(RowsOf(list()).size(), 3 + 1 + 2);
    EXPECT_EQ(lines.GetTextStr(), text);
    // Rows 1 and 2 are both parts of the first line, so unwrapping has to gather their marks on
    // row 0.
    list().SetRowMarks(1, RowMarkBit(rm5));
    list().SetRowMarks(2, RowMarkBit(rm11));
    // Row 3 holds b after the three rows of the first line. The edit also makes a new undo step,
    // which the change of the wrap column must drop, because that re-wraps the rows.
    list().ReplaceRows(3, 1, QStringLiteral("B") + crlf);
    list().WrapOption()->SetWrapByte(30);
    EXPECT_FALSE(list().UndoObj()->CanUndo());
    list().SetWordWrap(false);
    EXPECT_EQ(lines.GetTextStr(), QString(text).replace(QLatin1Char('b'), QLatin1Char('B')));
    EXPECT_EQ(list().GetRowMarks(0), RowMarkBit(rm5) | RowMarkBit(rm11));
    // Wrapping and unwrapping once more must give the original rows, apart from the edited one.
    list().SetWordWrap(true);
    list().SetWordWrap(false);
    QStringList expected = unwrapped;
    expected[1] = "B|c";
    EXPECT_EQ(RowsOf(list()), expected);
}

TEST_F(RowList, WrapWaitsWhileTheEditorLoads)
{
    setText(QString(100, QLatin1Char('a')));
    // While loading, the switch is only remembered and the rows stay as they are. When loading
    // ends, the rows are wrapped first and the bracket state is computed after that, since it is
    // kept for each row.
    client.loading = true;
    list().SetWordWrap(true);
    EXPECT_TRUE(list().WordWrap());
    EXPECT_EQ(list().Count(), 1);
    client.loading = false;
    list().WrapAllRows();
    list().InitBrackets();
    EXPECT_EQ(list().Count(), 2);
}

TEST_F(RowList, ClearResetsTheClients)
{
    setText(QStringLiteral("a\r\nb\r\nc"));
    // Leaves an undo step, so that the last check has something for Clear to drop.
    list().ReplaceRows(0, 1, QStringLiteral("x\r\n"));
    client.SetRow(2);
    client.SetCol(3);
    client.selected = true;
    lines.Clear();
    EXPECT_EQ(client.Row(), 0);
    EXPECT_EQ(client.Col(), 0);
    EXPECT_FALSE(client.selected);
    EXPECT_FALSE(list().UndoObj()->CanUndo());
}

namespace {

// Reports its own destruction through an outside counter, which can still be read when the list is
// gone.
class CountedList : public TEditorScreenStrings
{
public:
    explicit CountedList(int *freed)
        : m_freed(freed)
    {
    }
    ~CountedList() override { ++*m_freed; }

private:
    int *m_freed;
};

} // namespace

TEST(RowListClients, SharedByTwoEditors)
{
    int freed = 0;
    // The test never deletes the list: its clients share it, and it must go with the last of them
    // and not before.
    auto *shared = new CountedList(&freed);
    auto a = std::make_unique<FakeClient>(shared);
    auto b = std::make_unique<FakeClient>(shared);
    // While no client has the focus, the first one counts as active; focus then decides.
    EXPECT_EQ(shared->ActiveClient(), a.get());
    b->focused = true;
    EXPECT_EQ(shared->ActiveClient(), b.get());
    TEditorStrings lines(a.get());
    lines.SetTextStr(QStringLiteral("one\r\ntwo"));
    shared->ReplaceRows(0, 1, QStringLiteral("ONE\r\n"));
    // Both editors show the same rows, so each must hear of every change, whoever made it.
    EXPECT_EQ(a->drawInfos.size(), b->drawInfos.size());
    EXPECT_TRUE(b->drawInfos.back().NeedUpdate);
    b->SetRow(1);
    shared->ReplaceRows(1, 1, QString()); // undo entries take the active editor's caret
    EXPECT_EQ(shared->UndoObj()->UndoList().Last()->Row, 1);
    a.reset();
    EXPECT_EQ(freed, 0);
    b.reset();
    EXPECT_EQ(freed, 1);
}

TEST(EditorScreen, RepaintsWhatTheChangeAsks)
{
    const struct
    {
        const char *name;
        // The painted rows run from start over the larger of inserted and invalid: 3 with 4
        // invalid gives 3-6. When the counts differ, the rows behind move by inserted minus
        // deleted: 3 in and 1 out scroll row 6 by 2. Line numbers below such a change are wrong
        // even where the rows were merely scrolled, so the bar is painted as well.
        int start, deleted, inserted, invalid;
        TEditorClient::TLeftbarNumbers bar;
        QStringList paints;
    } cases[] = {
        {"same row count", 3, 1, 1, 1, TEditorClient::lnNone, {"rows 3-3"}},
        {"colouring ran on", 3, 1, 1, 4, TEditorClient::lnNone, {"rows 3-6"}},
        {"rows went in", 3, 1, 3, 0, TEditorClient::lnNone, {"rows 3-5", "scroll 6 by 2"}},
        {"more than a screen", 0, 0, 30, 0, TEditorClient::lnNone, {"all"}},
        {"at the end", 8, 1, 1, 1, TEditorClient::lnNone, {"rows 8-10"}},
        {"line numbers", 3, 2, 1, 0, TEditorClient::lnLines, {"rows 3-3", "scroll 4 by -1", "bar 4-23"}},
        {"row numbers, rows below", 3, 2, 1, 0, TEditorClient::lnRows, {"rows 3-3", "scroll 4 by -1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        TEditorStrings lines(&client);
        lines.SetTextStr(QString(QStringLiteral("x\r\n")).repeated(9));
        // Twenty rows are visible, so the 30 inserted ones can't fit and everything is repainted.
        client.visibleRows = 20;
        client.SetTopRow(0);
        client.leftbar = c.bar;
        // Forty rows reach below the 20 visible ones, so each row on the screen still has a number
        // after the deletion, and the bar needs no painting.
        if (c.bar == TEditorClient::lnRows)
            lines.SetTextStr(QString(QStringLiteral("x\r\n")).repeated(40));
        client.paints.clear();
        // Writes the change straight into the list without editing any row, so the paints depend
        // only on these four numbers and the client's settings.
        client.list().SetDrawInfo(c.start, c.deleted, c.inserted, c.invalid);
        TEditorScreen screen(&client);
        screen.UpdateScreen();
        EXPECT_EQ(client.paints, c.paints);
    }
}
