// The SQL editing control: word selection, jumping, row marks, case
// conversion, search and replace, and its handling of undo, wheel and focus.

#include "memohost.h"

#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "sqleditor/zksub_editor.h"
#include "editorcontrol/edwrap.h"

#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

const QString crlf = QStringLiteral("\r\n");
// Search options are a set of bits, so the tests add further ones to this with |.
constexpr TSearchOptions Down = SearchOptionBit(sfrDown);

// The last line ends with a break too, so the editor shows an empty row after it: lines(10) fills
// rows 0 to 9 and leaves row 10 empty.
QString lines(int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("line%1").arg(i) + crlf;
    return text;
}

} // namespace

TEST(ZkMemo, DoubleClickSelectsTheWordBeforeTheCaret)
{
    struct Case
    {
        const char *name;
        const char *text;
        int col;          // caret column after the click
        const char *word; // selected text; empty: nothing selected
    } cases[] = {
        {"inside Orders of dbo.Orders", "dbo.Orders x", 7, "Orders"},
        {"= is no delimiter", "a=b", 1, "a=b"},
        {"caret at column 0", "select", 0, ""},
        {"after a delimiter", "(x)", 1, ""},
        {"Japanese word", "where 名前 = 1", 7, "名前"},
        {"end of the line", "from tbl", 8, "tbl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoHost host;
        host.setText(QString::fromUtf8(c.text), 0, 0);
        // The column counts cells: a wide character takes two.
        const QString s = QString::fromUtf8(c.text);
        // The caret is set in cells but the case counts characters. In the Japanese case the 7
        // characters before the caret are six narrow ones and one wide one, which makes column 8.
        int cells = 0;
        for (int i = 0; i < c.col; ++i)
            cells += s[i].unicode() > 0xFF ? 2 : 1;
        host->SetRowCol(0, cells);
        // The character before the caret decides. In "(x)" at column 1 that is the bracket, so
        // nothing is selected although x follows, while at the end of "from tbl" it is the l and
        // the word is tbl.
        host->SelectWordFromCaret();
        EXPECT_EQ(host->Selected() ? host->SelText() : QString(), QString::fromUtf8(c.word));
    }
}

TEST(ZkMemo, MouseDoubleClickGoesThroughTheWordRule)
{
    MemoHost host;
    host.setText(QStringLiteral("select dbo.Orders"));
    // Orders starts at column 11, so column 13 lies inside it, between r and d.
    host->SetRowCol(0, 13);
    // The small offset moves the click from the caret's edge into the character cell.
    const QPoint p = host->CaretPoint() + QPoint(1, 2);
    QTest::mouseDClick(host->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(host->SelText(), QStringLiteral("Orders"));
}

// The number given to Jump is the one shown in the left bar, so it depends on the bar's base and
// on wrapping: it names a logical line, whereas Row counts the rows on the screen. Numbers out of
// range go to the first or last row.
TEST(ZkMemo, JumpGoesToTheLineTheBarNumbers)
{
    struct Case
    {
        const char *name;
        bool wrap;
        bool zeroBase;
        int line;
        int row; // expected caret row
    } cases[] = {
        {"first line", false, false, 1, 0},
        {"line 3 of ten: the visit of row -8 is skipped", false, false, 3, 2},
        {"beyond the last line", false, false, 500, 10},
        {"below 1", false, false, -4, 0},
        {"zero-based bar", false, true, 3, 3},
        {"wrapped lines: line 3 starts at its first row", true, false, 3, 4},
        {"wrapped lines: beyond the end", true, false, 99, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoHost host;
        host->Leftbar()->SetZeroBase(c.zeroBase);
        if (c.wrap) {
            host->WrapOption()->SetWrapByte(20);
            host->SetWordWrap(true);
            // Lines 1 and 2 take two rows each; the text ends with a break.
            const QString longLine = QString(30, QLatin1Char('x'));
            host.setText(longLine + crlf + longLine + crlf + QStringLiteral("three") + crlf + QStringLiteral("four")
                         + crlf + QStringLiteral("five") + crlf);
        } else {
            host.setText(lines(10));
        }
        host->Jump(c.line);
        EXPECT_EQ(host->Row(), c.row);
        EXPECT_EQ(host->Col(), 0);
    }
}

TEST(ZkMemo, RowMarksTakeTheLowestFreeNumber)
{
    MemoHost host;
    host.setText(lines(20));
    // SetRowMark works as a switch on the caret row: it sets a mark on a row that has none and
    // removes the one that is there.
    auto markAt = [&](int row) {
        host->SetRowCol(row, 0);
        host->SetRowMark();
    };
    markAt(1);
    markAt(2);
    EXPECT_EQ(host->ListRowMarks(1), RowMarkBit(rm0));
    EXPECT_EQ(host->ListRowMarks(2), RowMarkBit(rm1));
    markAt(5);
    EXPECT_EQ(host->ListRowMarks(5), RowMarkBit(rm2));
    markAt(2); // removes mark 1, which is free again
    EXPECT_EQ(host->ListRowMarks(2), 0);
    // Marks 0 and 2 are still in use, so row 7 gets the free number 1 and not 3.
    markAt(7);
    EXPECT_EQ(host->ListRowMarks(7), RowMarkBit(rm1));
    EXPECT_TRUE(host->UsingRowMark());

    host->SetRowCol(0, 3);
    // The walk follows the rows and not the mark numbers: from row 0 it stops at row 1 with mark
    // 0, then at row 5 with mark 2, though mark 1 exists further down at row 7.
    host->NextRowMark();
    EXPECT_EQ(host->Row(), 1);
    host->NextRowMark();
    EXPECT_EQ(host->Row(), 5);
    host->SetRowCol(15, 0);
    host->NextRowMark();
    EXPECT_EQ(host->Row(), 15) << "no mark below: the caret stays";
    host->PrevRowMark();
    EXPECT_EQ(host->Row(), 7);

    // All ten in use: number 0 moves to the caret row.
    for (int r = 10; r < 17; ++r)
        markAt(r);
    markAt(18);
    EXPECT_EQ(host->ListRowMarks(18), RowMarkBit(rm0));
    EXPECT_EQ(host->ListRowMarks(1), 0);
}

TEST(ZkMemo, CaseConversionIsOneUndoStepAlsoWithWrap)
{
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrapped" : "plain");
        MemoHost host;
        if (wrap) {
            host->WrapOption()->SetWrapByte(20);
            host->SetWordWrap(true);
        }
        // The first line is 45 characters long and wraps at 20, so the conversion covers several
        // rows and a line break. It also holds ß, whose full upper case SS would lengthen the text
        // and shift the selection.
        const QString text =
            QStringLiteral("select straße, ") + QString(30, QLatin1Char('a')) + crlf + QStringLiteral("from tbl");
        host.setText(text);
        host->SetModified(false);
        // The spy is set up after the text, so it does not count the change made by loading it.
        QSignalSpy changed(host.memo, &TEditor::OnChange);
        // The selection runs from "straße" to the end of "from"; the last 4 characters, " tbl",
        // stay out of it and must stay in lower case.
        host->EMSetSel(7, int(text.size()) - 4);
        const QString selected = host->SelText();
        host->SelUpperCase();
        EXPECT_EQ(host.text(),
                  QStringLiteral("select STRAßE, ") + QString(30, QLatin1Char('A')) + crlf + QStringLiteral("FROM tbl"))
            << "ß keeps its length";
        EXPECT_TRUE(host->Modified());
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(host->SelText().size(), selected.size()) << "the converted text stays selected";
        host->WMUndo(0);
        EXPECT_EQ(host.text(), text) << "one step undoes the conversion";
        host->EMSetSel(0, 6);
        host->SetReadOnly(true);
        host->SelUpperCase();
        EXPECT_EQ(host.text(), text) << "read-only";
    }
}

// WMUndo takes 0 for undo and 1 for redo. A refused redo must not use up its step: once the editor
// can be written to again, the same call brings "abc" back.
TEST(ZkMemo, UndoMessageRespectsReadOnly)
{
    MemoHost host;
    host.setText(QString());
    host->PutStringToLine(QStringLiteral("abc"));
    host->WMUndo(0);
    EXPECT_EQ(host.text(), QString());
    host->SetReadOnly(true);
    host->WMUndo(1);
    EXPECT_EQ(host.text(), QString()) << "redo refused while read-only";
    host->SetReadOnly(false);
    host->WMUndo(1);
    EXPECT_EQ(host.text(), QStringLiteral("abc"));
}

TEST(ZkMemo, SearchCommands)
{
    MemoHost host;
    // An answer stands for one closing of the dialog: accepted or not, the text to find, the
    // replacement and the options. The stub also collects the not-found messages.
    StubDialogs dialogs;
    host->SetDialogs(&dialogs);
    host.setText(QStringLiteral("select a from t") + crlf + QStringLiteral("select b from u") + crlf);

    // Before any dialog: no message, no wrap; an empty text finds nothing.
    EXPECT_EQ(host->NextSearch(), 7);
    EXPECT_TRUE(dialogs.notFound.isEmpty());

    // A text that does not occur: the message names it.
    dialogs.answers = {{true, QStringLiteral("zzz"), {}, Down}};
    host->ShowSearchDialog();
    ASSERT_EQ(dialogs.notFound.size(), 1);
    EXPECT_EQ(dialogs.notFound[0], QStringLiteral("検索文字列  「zzz」\r\nは見つかりませんでした。"));

    // Without match case and whole word every occurrence is highlighted.
    dialogs.answers = {{true, QStringLiteral("from"), {}, Down}};
    // The caret goes back to the top, so that the first "from" is the one found and the second is
    // left for NextSearch.
    host->SetRowCol(0, 0);
    host->ShowSearchDialog();
    EXPECT_EQ(host->HitText(), QStringLiteral("from"));
    EXPECT_EQ(host->Row(), 0);
    // NextSearch answers 6 for a hit and 7 when there is none.
    EXPECT_EQ(host->NextSearch(), 6);
    EXPECT_EQ(host->Row(), 1);
    dialogs.notFound.clear();
    // This time the failed search gives a message, unlike the one before any dialog had been
    // shown.
    EXPECT_EQ(host->NextSearch(), 7);
    EXPECT_EQ(dialogs.notFound.size(), 1);

    // Match case leaves the highlighting empty.
    dialogs.answers = {{true, QStringLiteral("select"), {}, Down | SearchOptionBit(sfrMatchCase)}};
    host->SetRowCol(0, 0);
    host->ShowSearchDialog();
    EXPECT_EQ(host->HitText(), QString());

    // The selection that is also the previous text: the next occurrence.
    host->SetRowCol(0, 0);
    // The selection is the first "select" itself. Finding it again would leave the caret where it
    // is, so the search has to go on to the next one.
    host->EMSetSel(0, 6);
    dialogs.answers = {{true, QString(), {}, Down}};
    host->ShowSearchDialog();
    EXPECT_EQ(host->Row(), 1);
    // The first line has 15 characters and its break 2, so the second line starts at index 17.
    EXPECT_EQ(host->SelStart(), 17);

    // With research on, the search wraps to the top.
    dialogs.research = true;
    dialogs.answers = {{true, QStringLiteral("select"), {}, Down}};
    // Row 2 is the empty row behind the last break, so nothing is left below and the hit has to
    // come from the top.
    host->SetRowCol(2, 0);
    host->ShowSearchDialog();
    EXPECT_EQ(host->SelStart(), 0);
    EXPECT_EQ(host->PrevSearch(), 6) << "upwards from the first: wraps to the bottom";
    EXPECT_EQ(host->Row(), 1);

    // Cancel with nothing selected empties the search text.
    host->CleanSelection();
    dialogs.answers = {{false, QString(), {}, 0}};
    host->ShowSearchDialog();
    EXPECT_EQ(host->SearchValue(), QString());
    EXPECT_EQ(host->NextSearch(), 7);
}

TEST(ZkMemo, ReplaceCommands)
{
    const QString text = QStringLiteral("a x a") + crlf + QStringLiteral("b a") + crlf;
    {
        SCOPED_TRACE("replace all: every hit, highlighting cleared, one not-found for none");
        MemoHost host;
        StubDialogs dialogs;
        host->SetDialogs(&dialogs);
        // The caret starts in the second line, and yet the hits in the first line must be replaced
        // as well.
        host.setText(text, 1, 2);
        // The replacement contains the text searched for. Each a must become aa once, so the
        // search has to go on behind the inserted text and not inside it.
        dialogs.answers = {{true, QStringLiteral("a"), QStringLiteral("aa"), Down | SearchOptionBit(sfrReplaceAll)}};
        host->ShowReplaceDialog();
        EXPECT_EQ(host.text(), QStringLiteral("aa x aa") + crlf + QStringLiteral("b aa") + crlf);
        EXPECT_EQ(host->HitText(), QString());
        EXPECT_TRUE(dialogs.notFound.isEmpty());
        dialogs.answers = {{true, QStringLiteral("zz"), QStringLiteral("y"), Down | SearchOptionBit(sfrReplaceAll)}};
        host->ShowReplaceDialog();
        EXPECT_EQ(dialogs.notFound.size(), 1);
        EXPECT_EQ(host.text(), QStringLiteral("aa x aa") + crlf + QStringLiteral("b aa") + crlf);
    }
    {
        SCOPED_TRACE("replace one by one, then cancel");
        MemoHost host;
        StubDialogs dialogs;
        host->SetDialogs(&dialogs);
        host.setText(text);
        const TSearchOptions one = Down | SearchOptionBit(sfrReplace);
        // The dialog is asked once per step: two answers replace the two hits in the first line,
        // and the third cancels while the hit in the second line is selected but not yet replaced.
        dialogs.answers = {{true, QStringLiteral("a"), QStringLiteral("Z"), one},
                           {true, QStringLiteral("a"), QStringLiteral("Z"), one},
                           {false, {}, {}, 0}};
        host->ShowReplaceDialog();
        EXPECT_EQ(host.text(), QStringLiteral("Z x Z") + crlf + QStringLiteral("b a") + crlf);
        EXPECT_EQ(dialogs.replaceCalls, 3);
        EXPECT_EQ(host->SelText(), QStringLiteral("a")) << "the next hit waits selected";
    }
    {
        SCOPED_TRACE("read-only: refused");
        MemoHost host;
        StubDialogs dialogs;
        host->SetDialogs(&dialogs);
        host.setText(text);
        host->SetReadOnly(true);
        dialogs.answers = {{true, QStringLiteral("a"), QStringLiteral("b"), Down | SearchOptionBit(sfrReplaceAll)}};
        host->ShowReplaceDialog();
        // In a read-only editor the dialog is not even called, so the prepared answer stays
        // unused.
        EXPECT_EQ(dialogs.replaceCalls, 0);
        EXPECT_EQ(host.text(), text);
    }
}

// A replace-all over more hits than the undo list holds steps is one step:
// one undo gives back the text before it, the edit before that stays in
// reach, and one redo gives the replaced text again; also with word wrap,
// where hits sit in a line's later rows and a replacement re-wraps it.
TEST(ZkMemo, ReplaceAllIsOneUndoStep)
{
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "word wrap" : "no wrap");
        MemoHost host;
        if (wrap) {
            host->WrapOption()->SetWrapByte(20);
            host->SetWordWrap(true);
        }
        StubDialogs dialogs;
        host->SetDialogs(&dialogs);
        QString original;
        QString replaced;
        // Two hits in each of 100 lines make 200 replacements. The new name is half as long as the
        // old one, so with wrapping on the rows break at other places afterwards.
        for (int i = 0; i < 100; ++i) {
            original += QStringLiteral("SELECT * FROM テーブル%1 JOIN テーブルx").arg(i) + crlf;
            replaced += QStringLiteral("SELECT * FROM 表１%1 JOIN 表１x").arg(i) + crlf;
        }
        original += QStringLiteral("-- end");
        replaced += QStringLiteral("-- end");
        host.setText(original);
        host->SetRowCol(0, 0);
        // This insertion is an undo step of its own. It shows whether the replacements have pushed
        // earlier steps out of the undo list.
        host->SetSelTextBuf(QStringLiteral("-- typed first") + crlf);
        const QString typed = host.text();

        dialogs.answers = {
            {true, QStringLiteral("テーブル"), QStringLiteral("表１"), Down | SearchOptionBit(sfrReplaceAll)}};
        host->ShowReplaceDialog();
        const QString after = QStringLiteral("-- typed first") + crlf + replaced;
        ASSERT_EQ(host.text(), after);
        EXPECT_TRUE(dialogs.notFound.isEmpty());

        // The first undo must take back all 200 replacements, and the second one the typed line.
        host->Undo();
        EXPECT_EQ(host.text(), typed);
        host->Undo();
        EXPECT_EQ(host.text(), original);
        // Two redos bring back the typed line and then the replaced text.
        host->Redo();
        host->Redo();
        EXPECT_EQ(host.text(), after);
    }
}

TEST(ZkMemo, WheelScrollsOneRowPerNotch)
{
    MemoHost host(400, 200);
    host.setText(lines(200));
    host->SetTopRow(10);
    // In Qt's units 120 is one notch, negative when the wheel is turned down. From row 10, -120
    // goes to 11 and 240 back up to 9; two halves of -60 add up to one row, so the remainder has
    // to be kept between events.
    auto wheel = [&](int delta) {
        const QPoint p(50, 50);
        QWheelEvent e(p, host->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(host->viewport(), &e);
    };
    wheel(-120);
    EXPECT_EQ(host->TopRow(), 11);
    wheel(240);
    EXPECT_EQ(host->TopRow(), 9);
    wheel(-60);
    EXPECT_EQ(host->TopRow(), 9) << "half a notch waits";
    wheel(-60);
    EXPECT_EQ(host->TopRow(), 10);
}

TEST(ZkMemo, FocusResetsTheSelectionModes)
{
    MemoHost host;
    auto *other = new QLineEdit(host.form.get());
    other->show();
    host->SetDefaultSelectMode(smLine);
    host->setFocus();
    // The current mode is made different from the default smLine, so a reset on losing the focus
    // can be seen.
    host->SetSelectionMode(smBox);
    host->SetKeyDownAltKey(true);
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(host->SelectionMode(), smLine);
    EXPECT_FALSE(host->KeyDownAltKey());
    host->setFocus();
    host->SetSelectionMode(smBox);
    // The focus goes away and comes back before events are processed; the mode must still be the
    // default one afterwards.
    other->setFocus();
    host->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(host->SelectionMode(), smLine);
}

// The focused editor reports its caret in the first panel of its status bar:
// the logical line and the column in it, both from 1.
TEST(ZkMemo, CaretPositionGoesToTheStatusBar)
{
    MemoHost host;
    TzkStatusBar bar;
    bar.AddPanel(200, Qt::AlignRight);
    bar.AddPanel(50, Qt::AlignLeft);
    host->WrapOption()->SetWrapByte(20);
    host->SetWordWrap(true);
    host->SetCaretPosBar(&bar);
    // Line 1 takes rows 0 and 1; line 2 is row 2.
    host.setText(QString(30, QLatin1Char('x')) + crlf + QStringLiteral("あいう") + crlf);
    const struct
    {
        int row, col;
        const char *text;
    } cases[] = {{0, 0, "1 行 : 1 桁"}, {1, 4, "1 行 : 25 桁"}, {2, 4, "2 行 : 5 桁"}, {3, 0, "3 行 : 1 桁"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        host->SetRowCol(c.row, c.col);
        EXPECT_EQ(bar.PanelText(0), QString::fromUtf8(c.text));
    }
    // A caret moved by a key is reported like one set by SetRowCol.
    QTest::keyClick(host.memo, Qt::Key_Up);
    EXPECT_EQ(bar.PanelText(0), QStringLiteral("2 行 : 1 桁"));
    // The editor writes to the first panel and leaves the second one alone.
    EXPECT_TRUE(bar.PanelText(1).isEmpty());

    // Another control's focus clears it; the editor's own brings it back.
    auto *other = new QLineEdit(host.form.get());
    other->show();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(bar.PanelText(0).isEmpty());
    host->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(bar.PanelText(0), QStringLiteral("2 行 : 1 桁"));
}

TEST(ZkMemo, LineSinkAndErrorSelection)
{
    MemoHost host;
    host.setText(QStringLiteral("one") + crlf);
    // The calls go through the two interfaces the control implements, as a caller that knows
    // nothing of the editor would make them.
    IzkLineSink *sink = host.memo;
    sink->AddLine(QStringLiteral("two"));
    EXPECT_TRUE(host.text().contains(QStringLiteral("two")));
    EXPECT_EQ(host->Col(), 0);
    host.setText(lines(5));
    ISqlErrorSelection *errors = host.memo;
    // Rows count from 0 and both ends are included, so 1 and 2 select line1 and line2 with their
    // breaks.
    errors->MultiLineSelect(1, 2);
    EXPECT_EQ(errors->SelText(), QStringLiteral("line1\r\nline2\r\n"));
}

TEST(ZkMemo, FormSetUpGivesTheSharedSettings)
{
    MemoHost host;
    TzkMemoProp holder;
    // The font is changed in a copy, which has to be handed back with SetFont.
    TFont font = holder.Font();
    font.setPointSize(17);
    holder.SetFont(font);
    holder.SetReserveWordList({QStringLiteral("SELECT")});
    holder.Caret()->SetFreeCaret(true);
    // CodeAssistOption is global. It is put back before the checks, so the values compared below
    // must be the ones the editor has taken over itself.
    const TCodeAssistOption saved = CodeAssistOption;
    CodeAssistOption.CodeAssistCallOfDot = false;
    CodeAssistOption.CodeAssistDelayTime = 1234;
    // The global pointer refers to a local object, so it is cleared again before the holder goes
    // out of scope.
    prpEditor = &holder;
    // This is set so that the last check can show that the set-up clears it.
    host->SetKeyDownAltKey(true);
    TzkForm::ApplyControlSettings(host.memo);
    prpEditor = nullptr;
    CodeAssistOption = saved;
    EXPECT_EQ(host->Font().pointSize(), 17);
    EXPECT_EQ(host->ReserveWordList(), QStringList{QStringLiteral("SELECT")});
    EXPECT_TRUE(host->DefaultCaretFreeCaret());
    EXPECT_FALSE(host->CodeAssistCallOfDot());
    EXPECT_EQ(host->CodeAssistDelayTime(), 1234);
    EXPECT_FALSE(host->KeyDownAltKey());
}
