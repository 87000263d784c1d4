// Keys, typing, the input method and the code-assist request of the editor
// control, driven by key events on a shown, focused editor.

#include "editorwidget.h"

#include <QInputMethodEvent>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>

namespace {

const QString crlf = QStringLiteral("\r\n");

// keyClick sends a press and a release, so a test sees the editor after both.
void key(TEditor &e, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(&e, k, m);
}

// Typed characters, as a keyboard (or an input method) sends them.
void typeText(TEditor &e, const QString &text)
{
    // Each UTF-16 unit goes out with Key_unknown and its text, so the editor has to go by the
    // text. sendEvent() delivers at once, so the character has been handled when the loop goes on.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&e, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&e, &release);
    }
}

struct KeyCase
{
    const char *name;
    QString text;
    int row;
    // Counts cells, not characters: in aあb column 3 lies behind the wide character, 1 + 2.
    int col;
    std::function<void(TEditor &)> setup;
    std::function<void(TEditor &)> keys;
    QString expected;
    // A negative value leaves the final caret position unchecked, column included.
    int expectedRow;
    int expectedCol;
};

void softTabs(TEditor &e, int size)
{
    e.Caret()->SetTabSpaceCount(size);
    e.Caret()->SetSoftTab(true);
}

} // namespace

TEST(EditorKeys, EditingKeyTable)
{
    // Three cases worked through. With soft tabs of 4 and the caret at 5 the next stop is 8, so
    // three blanks go in. Typing x over the first half of a wide character puts one cell where two
    // were, and a blank fills the second, so the text behind keeps its columns. Backspace at
    // column 8 among blanks goes back to 4, the indentation of the row above, and not by one cell.
    const KeyCase cases[] = {
        {"Tab to the next stop with soft tabs", QStringLiteral("abcde") + crlf, 0, 5, [](TEditor &e) { softTabs(e, 4); },
         [](TEditor &e) { key(e, Qt::Key_Tab); }, QStringLiteral("abcde   ") + crlf, 0, 8},
        {"Tab stops at the wrap width",
         QString(21, QLatin1Char('x')) + crlf, 0, 21,
         [](TEditor &e) {
             // The next stop after 21 would be 24, but the row is 22 wide, so Tab goes to 22 and
             // puts in one blank.
             softTabs(e, 4);
             e.WrapOption()->SetWrapByte(22);
             e.SetWordWrap(true);
         },
         [](TEditor &e) { key(e, Qt::Key_Tab); }, QString(21, QLatin1Char('x')) + QStringLiteral(" ") + crlf, -1, -1},
        {"Tab character without soft tabs", QStringLiteral("ab") + crlf, 0, 2,
         [](TEditor &e) { e.Caret()->SetSoftTab(false); }, [](TEditor &e) { key(e, Qt::Key_Tab); },
         QStringLiteral("ab\t") + crlf, 0, 8},
        {"Tab in overwrite mode only moves", QStringLiteral("abcdefgh") + crlf, 0, 1,
         [](TEditor &e) {
             softTabs(e, 4);
             e.SetOverWrite(true);
         },
         [](TEditor &e) { key(e, Qt::Key_Tab); }, QStringLiteral("abcdefgh") + crlf, 0, 4},
        {"Return keeps the indentation", QStringLiteral("  abc") + crlf, 0, 3, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Return); }, QStringLiteral("  a") + crlf + QStringLiteral("  bc") + crlf, 1, 2},
        {"Shift+Return opens an indented line above", QStringLiteral("  abc") + crlf, 0, 3, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Return, Qt::ShiftModifier); },
         QStringLiteral("  ") + crlf + QStringLiteral("  abc") + crlf, 0, 2},
        {"Return without auto-indent", QStringLiteral("  abc") + crlf, 0, 3,
         [](TEditor &e) { e.Caret()->SetAutoIndent(false); }, [](TEditor &e) { key(e, Qt::Key_Return); },
         QStringLiteral("  a") + crlf + QStringLiteral("bc") + crlf, 1, 0},
        {"Return with tab indentation", QStringLiteral("      x") + crlf, 0, 7,
         [](TEditor &e) {
             // The line starts with 6 blanks; with tabs of 4 the new indentation is one tab and
             // two blanks, 4 + 2 = 6 cells.
             e.Caret()->SetTabSpaceCount(4);
             e.Caret()->SetTabIndent(true);
         },
         [](TEditor &e) { key(e, Qt::Key_Return); }, QStringLiteral("      x") + crlf + QStringLiteral("\t  ") + crlf, 1, 6},
        {"Return on the end-of-text row", QStringLiteral("ab") + crlf, 1, 0, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Return); }, QStringLiteral("ab") + crlf + crlf, 2, 0},
        {"Return in an empty editor", QString(), 0, 0, nullptr, [](TEditor &e) { key(e, Qt::Key_Return); }, crlf, 1, 0},
        {"Backspace back to the indentation above",
         QStringLiteral("    x") + crlf + QStringLiteral("        ") + crlf, 1, 8, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QStringLiteral("    x") + crlf + QStringLiteral("    ") + crlf, 1, 4},
        {"Backspace removes one character", QStringLiteral("abc") + crlf, 0, 2, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QStringLiteral("ac") + crlf, 0, 1},
        {"Backspace removes a wide character whole", QStringLiteral("aあb") + crlf, 0, 3, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QStringLiteral("ab") + crlf, 0, 1},
        {"Backspace joins the line above", QStringLiteral("ab") + crlf + QStringLiteral("cd") + crlf, 1, 0, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QStringLiteral("abcd") + crlf, 0, 2},
        {"Backspace on the end-of-text row removes the final break", QStringLiteral("ab") + crlf, 1, 0, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QStringLiteral("ab"), 0, 2},
        {"Backspace at the start of the text", QStringLiteral("ab") + crlf, 0, 0, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QStringLiteral("ab") + crlf, 0, 0},
        {"Backspace at the start of a continuation row",
         QString(25, QLatin1Char('x')) + QStringLiteral("y") + crlf, 1, 0,
         [](TEditor &e) {
             // A wrap is no line break. Row 1 starts behind the 20th x, and Backspace there takes
             // that x away, leaving 24 of the 25.
             e.WrapOption()->SetWrapByte(20);
             e.SetWordWrap(true);
         },
         [](TEditor &e) { key(e, Qt::Key_Backspace); }, QString(24, QLatin1Char('x')) + QStringLiteral("y") + crlf,
         -1, -1},
        {"Delete removes the character at the caret", QStringLiteral("abc") + crlf, 0, 1, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Delete); }, QStringLiteral("ac") + crlf, 0, 1},
        {"Delete removes the final line break", QStringLiteral("ab") + crlf, 0, 2, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Delete); }, QStringLiteral("ab"), 0, 2},
        {"Delete joins the next line", QStringLiteral("ab") + crlf + QStringLiteral("cd") + crlf, 0, 2, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Delete); }, QStringLiteral("abcd") + crlf, 0, 2},
        {"Delete past the end pads with blanks", QStringLiteral("ab") + crlf + QStringLiteral("cd") + crlf, 0, 5,
         [](TEditor &e) { e.Caret()->SetFreeCaret(true); }, [](TEditor &e) { key(e, Qt::Key_Delete); },
         QStringLiteral("ab   cd") + crlf, 0, 5},
        {"Delete at the end of a text without break", QStringLiteral("ab"), 0, 2, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Delete); }, QStringLiteral("ab"), 0, 2},
        {"Typing inserts at the caret", QStringLiteral("ac") + crlf, 0, 1, nullptr,
         [](TEditor &e) { typeText(e, QStringLiteral("b")); }, QStringLiteral("abc") + crlf, 0, 2},
        {"Typing past the end fills with blanks", QStringLiteral("ab") + crlf, 0, 4,
         [](TEditor &e) { e.Caret()->SetFreeCaret(true); }, [](TEditor &e) { typeText(e, QStringLiteral("x")); },
         QStringLiteral("ab  x") + crlf, 0, 5},
        {"Overwrite over the first half of a wide character", QStringLiteral("あいう") + crlf, 0, 0,
         [](TEditor &e) { e.SetOverWrite(true); }, [](TEditor &e) { typeText(e, QStringLiteral("x")); },
         QStringLiteral("x いう") + crlf, 0, 1},
        {"Overwrite replaces a character", QStringLiteral("abc") + crlf, 0, 1, [](TEditor &e) { e.SetOverWrite(true); },
         [](TEditor &e) { typeText(e, QStringLiteral("X")); }, QStringLiteral("aXc") + crlf, 0, 2},
        {"A typed line feed leaves the caret after the break", QStringLiteral("abc") + crlf, 0, 1, nullptr,
         [](TEditor &e) { typeText(e, QStringLiteral("\n")); }, QStringLiteral("a") + crlf + QStringLiteral("bc") + crlf,
         1, 0},
        {"Ctrl+Return as Return, without indentation", QStringLiteral("  abc") + crlf, 0, 3, nullptr,
         [](TEditor &e) { key(e, Qt::Key_Return, Qt::ControlModifier); },
         QStringLiteral("  a") + crlf + QStringLiteral("bc") + crlf, 1, 0},
        {"Line feeds put in at once, caret behind the last", QStringLiteral("xy") + crlf, 0, 1, nullptr,
         [](TEditor &e) { e.SetSelTextBuf(QStringLiteral("1\n2\r3\r\n4")); },
         QStringLiteral("x1") + crlf + QStringLiteral("2") + crlf + QStringLiteral("3") + crlf + QStringLiteral("4y")
             + crlf,
         3, 1},
        {"Control characters are not typed", QStringLiteral("ab") + crlf, 0, 1, nullptr,
         [](TEditor &e) { typeText(e, QString(QChar(3)) + QChar(0x1B) + QChar(0)); }, QStringLiteral("ab") + crlf, 0, 1},
        {"Typing replaces a selection", QStringLiteral("abcd") + crlf, 0, 1, nullptr,
         [](TEditor &e) {
             // Two steps select bc, and the typed X takes their place, which leaves the caret at
             // 2.
             key(e, Qt::Key_Right, Qt::ShiftModifier);
             key(e, Qt::Key_Right, Qt::ShiftModifier);
             typeText(e, QStringLiteral("X"));
         },
         QStringLiteral("aXd") + crlf, 0, 2},
        {"Backspace deletes a selection over rows", QStringLiteral("abc") + crlf + QStringLiteral("def") + crlf, 0, 1,
         nullptr,
         [](TEditor &e) {
             // Down moves the end of the selection to row 1, column 1, so it covers bc, the line
             // break and d.
             key(e, Qt::Key_Down, Qt::ShiftModifier);
             key(e, Qt::Key_Backspace);
         },
         QStringLiteral("aef") + crlf, 0, 1},
        {"Read-only ignores editing keys", QStringLiteral("abc") + crlf, 0, 1, [](TEditor &e) { e.SetReadOnly(true); },
         [](TEditor &e) {
             // Covers typing and four editing keys, so a key that skips the read-only check shows
             // in the text or the caret.
             typeText(e, QStringLiteral("x"));
             key(e, Qt::Key_Backspace);
             key(e, Qt::Key_Delete);
             key(e, Qt::Key_Return);
             key(e, Qt::Key_Tab);
         },
         QStringLiteral("abc") + crlf, 0, 1},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case, since read-only, overwrite and wrap settings would otherwise
        // carry over into the next.
        EditorWindow w(640, 300);
        // Set before setup, so a case that needs the caret beyond the row's end can turn it on
        // again.
        w->Caret()->SetFreeCaret(false);
        if (c.setup)
            c.setup(*w);
        // Comes after setup: a caret position past the end of a row needs FreeCaret on by then,
        // and the wrap width has to be known when the text arrives. Loading works in a read-only
        // editor as well.
        w.setText(c.text, c.row, c.col);
        c.keys(*w);
        EXPECT_EQ(w.text(), c.expected);
        if (c.expectedRow >= 0) {
            EXPECT_EQ(w->Row(), c.expectedRow);
            EXPECT_EQ(w->Col(), c.expectedCol);
        }
    }
}

TEST(EditorKeys, EveryEditIsOneUndoStep)
{
    EditorWindow w;
    w.setText(QStringLiteral("  abc") + crlf, 0, 3);
    key(*w, Qt::Key_Return);
    typeText(*w, QStringLiteral("xy"));
    key(*w, Qt::Key_Backspace);
    // Return is one step although it puts in a break and the indentation; x, y and the Backspace
    // make the other three.
    EXPECT_EQ(w->EditorUndoObj()->UndoList().Count(), 4);
    for (int i = 0; i < 4; ++i)
        w->InternalList()->Undo();
    EXPECT_EQ(w.text(), QStringLiteral("  abc") + crlf);
}

TEST(EditorKeys, NavigationTable)
{
    // Like KeyCase, but with a single key press, and just the caret is checked afterwards.
    struct NavCase
    {
        const char *name;
        QString text;
        int row;
        int col;
        std::function<void(TEditor &)> setup;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int expectedRow;
        int expectedCol;
    };
    // Columns are cells. For End, a and あ take 3, the tab runs to 8 and b ends at 9. The wide
    // letters あいう take 6 and the blank one, so abc starts at 7. 𠮷 is two UTF-16 units of two cells
    // each, which with 田 and the blank also makes 7.
    const NavCase cases[] = {
        {"Right at a row's end stays without NextLine", QStringLiteral("ab") + crlf + QStringLiteral("cd"), 0, 2,
         nullptr, Qt::Key_Right, Qt::NoModifier, 0, 2},
        {"Right at a row's end goes on with NextLine", QStringLiteral("ab") + crlf + QStringLiteral("cd"), 0, 2,
         [](TEditor &e) { e.Caret()->SetNextLine(true); }, Qt::Key_Right, Qt::NoModifier, 1, 0},
        {"Right at the end of a wrapped row goes on", QString(25, QLatin1Char('x')), 0, 19,
         [](TEditor &e) {
             // Column 19 is the last cell of the wrapped row. Right goes straight to row 1, even
             // with NextLine off, because no line break lies between.
             e.WrapOption()->SetWrapByte(20);
             e.SetWordWrap(true);
         },
         Qt::Key_Right, Qt::NoModifier, 1, 0},
        {"Left at column 0 stays without NextLine", QStringLiteral("ab") + crlf + QStringLiteral("cd"), 1, 0, nullptr,
         Qt::Key_Left, Qt::NoModifier, 1, 0},
        {"Left at column 0 goes up with NextLine", QStringLiteral("ab") + crlf + QStringLiteral("cd"), 1, 0,
         [](TEditor &e) { e.Caret()->SetNextLine(true); }, Qt::Key_Left, Qt::NoModifier, 0, 2},
        {"Left steps over a wide character", QStringLiteral("aあb"), 0, 3, nullptr, Qt::Key_Left, Qt::NoModifier, 0, 1},
        {"End goes to the row's width", QStringLiteral("aあ\tb"), 0, 0, nullptr, Qt::Key_End, Qt::NoModifier, 0, 9},
        {"Ctrl+End goes to the end of the text", QStringLiteral("ab") + crlf + QStringLiteral("cde"), 0, 1, nullptr,
         Qt::Key_End, Qt::ControlModifier, 1, 3},
        {"Ctrl+Home goes to the start", QStringLiteral("ab") + crlf + QStringLiteral("cde"), 1, 2, nullptr,
         Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {"Down stops at the last row without break", QStringLiteral("ab") + crlf + QStringLiteral("cd"), 1, 1, nullptr,
         Qt::Key_Down, Qt::NoModifier, 1, 1},
        {"Down reaches the end-of-text row", QStringLiteral("ab") + crlf, 0, 1, nullptr, Qt::Key_Down, Qt::NoModifier,
         1, 0},
        {"Word jump right lands on the cell after a wide word", QStringLiteral("あいう abc def"), 0, 0, nullptr,
         Qt::Key_Right, Qt::ControlModifier, 0, 7},
        {"Word jump left lands on the word's cell", QStringLiteral("あいう abc def"), 0, 11, nullptr, Qt::Key_Left,
         Qt::ControlModifier, 0, 7},
        {"Word jump right over a character outside the basic plane", QStringLiteral("𠮷田 abc"), 0, 0, nullptr,
         Qt::Key_Right, Qt::ControlModifier, 0, 7},
        {"Word jump left over a character outside the basic plane", QStringLiteral("𠮷田 abc"), 0, 10, nullptr,
         Qt::Key_Left, Qt::ControlModifier, 0, 7},
        {"Word jump right at the end of the text stays", QStringLiteral("ab cd"), 0, 5, nullptr, Qt::Key_Right,
         Qt::ControlModifier, 0, 5},
        {"Word jump right from a row's end to the next row", QStringLiteral("ab") + crlf + QStringLiteral("  cd"), 0, 2,
         nullptr, Qt::Key_Right, Qt::ControlModifier, 1, 2},
        {"Word jump left from a row start stops at the end above", QStringLiteral("ab") + crlf + QStringLiteral("cd"),
         1, 0, nullptr, Qt::Key_Left, Qt::ControlModifier, 0, 2},
    };
    for (const NavCase &c : cases) {
        SCOPED_TRACE(c.name);
        EditorWindow w(640, 300);
        // These three settings are fixed before setup, so a case can still change them; the End
        // case counts on the tab stops of 8.
        w->Caret()->SetFreeCaret(false);
        w->Caret()->SetNextLine(false);
        w->Caret()->SetTabSpaceCount(8);
        if (c.setup)
            c.setup(*w);
        w.setText(c.text, c.row, c.col);
        key(*w, c.key, c.mods);
        EXPECT_EQ(w->Row(), c.expectedRow);
        EXPECT_EQ(w->Col(), c.expectedCol);
    }
}

TEST(EditorKeys, PageDownKeepsTheScreenRow)
{
    EditorWindow w(400, 100);
    // 21 visible rows.
    const int height = 21 * w->RowHeight() + w->TopMargin() + 5;
    w->resize(400, height);
    // The numbers below hold for 21 rows, so the test ends here if the font or margins give
    // another count.
    ASSERT_EQ(w->RowCount(), 21);
    w->Speed()->SetPageVerticalRange(2);
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QString::number(i) + crlf;
    w.setText(text, 3, 0);
    key(*w, Qt::Key_PageDown);
    // The view moves by 20, one less than the 21 rows shown, and the caret by the same, so it
    // keeps its fourth place from the top: 23 - 20 = 3.
    EXPECT_EQ(w->TopRow(), 20);
    EXPECT_EQ(w->Row(), 23);
    key(*w, Qt::Key_PageUp);
    EXPECT_EQ(w->TopRow(), 0);
    EXPECT_EQ(w->Row(), 3);
    key(*w, Qt::Key_PageUp);
    EXPECT_EQ(w->Row(), 0) << "at the top the caret goes to the first row";
}

TEST(EditorKeys, ScrollBarsAndWheelMoveTheView)
{
    EditorWindow w(400, 200);
    w->SetScrollBars(ssBoth);
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QString::number(i) + crlf;
    w.setText(text, 0, 0);
    w->verticalScrollBar()->setValue(30);
    EXPECT_EQ(w->TopRow(), 30);
    EXPECT_EQ(w->Row(), 0) << "the caret stays without LockScroll";
    // An angle of -120 is one notch of the wheel towards the user, which scrolls down.
    QWheelEvent wheel(QPointF(50, 50), w->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->viewport(), &wheel);
    // Just the direction is checked, not the number of rows per notch, so row and top are read
    // afresh below.
    EXPECT_GT(w->TopRow(), 30);
    w->Caret()->SetLockScroll(true);
    const int row = w->Row();
    const int top = w->TopRow();
    w->verticalScrollBar()->setValue(top + 5);
    EXPECT_EQ(w->Row(), row + 5) << "LockScroll carries the caret along";
    w->SetTopRow(1000);
    // The 100 lines end with a break, so the empty row after them has index 100, which is the
    // last.
    EXPECT_EQ(w->TopRow(), 100) << "cut to the row count";
    EXPECT_EQ(w->verticalScrollBar()->value(), 100);
}

TEST(EditorKeys, ShiftArrowsSelect)
{
    EditorWindow w;
    w.setText(QStringLiteral("abc") + crlf + QStringLiteral("def") + crlf, 0, 1);
    // Right goes from column 1 to 2, Down from there to row 1, column 2, so the range takes in bc,
    // the break and de.
    key(*w, Qt::Key_Right, Qt::ShiftModifier);
    key(*w, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(w->Selected());
    EXPECT_EQ(w->SelText(), QStringLiteral("bc") + crlf + QStringLiteral("de"));
    // The same range made backwards gives the same positions.
    const TSelectedPosition forward = w->SelStrPosition();
    const TSelectedPosition forwardDraw = w->SelDrawPosition();
    // A move without Shift must drop the selection before the backward one is made.
    key(*w, Qt::Key_Left);
    EXPECT_FALSE(w->SelectedData());
    // Starts at the other end, (1, 2), and goes Up and Left to (0, 1). Equal positions show that
    // start and end are put in order whichever way the selection was made.
    w->SetRowCol(1, 2);
    key(*w, Qt::Key_Up, Qt::ShiftModifier);
    key(*w, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(w->SelStrPosition(), forward);
    EXPECT_EQ(w->SelDrawPosition(), forwardDraw);
}

TEST(EditorKeys, InputMethodCommitIsInsertedOnce)
{
    EditorWindow w;
    w.setText(QStringLiteral("ab") + crlf, 0, 1);
    // The first event just carries a composition; the second has a commit string and an empty
    // composition, which ends it.
    QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
    QApplication::sendEvent(w.editor.get(), &preedit);
    EXPECT_EQ(w.text(), QStringLiteral("ab") + crlf) << "a composition is not text yet";
    EXPECT_FALSE(w->CaretShowing()) << "the caret hides while composing";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本語"));
    QApplication::sendEvent(w.editor.get(), &commit);
    EXPECT_EQ(w.text(), QStringLiteral("a日本語b") + crlf);
    // 1 + 3 * 2 = 7: three characters of two cells each behind the a.
    EXPECT_EQ(w->Col(), 7);
    // The keys typed next are the user's, not leftovers of the commit.
    typeText(*w, QStringLiteral("xyz"));
    EXPECT_EQ(w.text(), QStringLiteral("a日本語xyzb") + crlf);
    const QRect cursor = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The query answers in the editor widget's coordinates, CaretPoint() in the viewport's, so the
    // viewport's position is added.
    EXPECT_EQ(cursor.topLeft(), w->CaretPoint() + w->viewport()->pos());
    // The candidate window follows the composition's cursor, after a
    // character outside the basic plane (two wide cells per unit).
    QInputMethodEvent composing(QStringLiteral("𠮷あ"), {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
    QApplication::sendEvent(w.editor.get(), &composing);
    // The cursor stands after 2 units, both of them part of 𠮷, at two cells each: 4 columns.
    EXPECT_EQ(w->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), cursor.left() + 4 * w->ColWidth());
    // A composition left unfinished when the focus goes does not keep the
    // caret hidden when it comes back.
    QFocusEvent out(QEvent::FocusOut);
    // The focus events are sent by hand, so the test needs no second window to take the focus.
    QApplication::sendEvent(w.editor.get(), &out);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(w.editor.get(), &in);
    EXPECT_TRUE(w->CaretShowing());
}

TEST(EditorKeys, CodeAssistRequests)
{
    EditorWindow w;
    QSignalSpy spy(w.editor.get(), &TEditor::CodeAssist);
    w->SetCodeAssistCallOfDot(true);
    w.setText(QStringLiteral("select t") + crlf, 0, 8);

    // A full stop without delay: inserted, and the request names the caret after it.
    typeText(*w, QStringLiteral("."));
    EXPECT_EQ(w.text(), QStringLiteral("select t.") + crlf);
    // Fatal, because takeFirst() on an empty list is not allowed. That call also removes the
    // entry, so the next count starts from 0.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toPoint(), w->CaretPoint());

    // With a delay, a caret move before it runs out cancels the request.
    w->SetCodeAssistDelayShow(true);
    w->SetCodeAssistDelayTime(300);
    typeText(*w, QStringLiteral("."));
    key(*w, Qt::Key_Left);
    // 450 ms is longer than the delay of 300, and qWait() keeps the event loop running, so a timer
    // still going would fire here.
    QTest::qWait(450);
    EXPECT_EQ(spy.count(), 0);
    // Left alone, it goes out once the delay has passed.
    key(*w, Qt::Key_End);
    typeText(*w, QStringLiteral("."));
    // Taken before the wait, as the request has to name the caret position after the full stop.
    const QPoint point = w->CaretPoint();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.takeFirst().at(0).toPoint(), point);

    // Ctrl+Space asks and inserts nothing; so does F6.
    const QString before = w.text();
    key(*w, Qt::Key_Space, Qt::ControlModifier);
    // Sent at once, though the delay for the full stop is still on.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(w.text(), before);
    key(*w, Qt::Key_F6);
    EXPECT_EQ(spy.count(), 2);

    // Read-only: only F6 asks.
    spy.clear();
    w->SetReadOnly(true);
    // With the delay off a request would come at once, so a count of 0 means refused and not just
    // pending.
    w->SetCodeAssistDelayShow(false);
    typeText(*w, QStringLiteral("."));
    key(*w, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w.text(), before);
    key(*w, Qt::Key_F6);
    EXPECT_EQ(spy.count(), 1);
}

TEST(EditorKeys, PendingCodeAssistEndsWithTheEditor)
{
    // Held by pointer so that the editor can be destroyed in the middle of the test.
    auto w = std::make_unique<EditorWindow>();
    (*w)->SetCodeAssistCallOfDot(true);
    (*w)->SetCodeAssistDelayShow(true);
    (*w)->SetCodeAssistDelayTime(100);
    int requests = 0;
    QObject::connect(w->editor.get(), &TEditor::CodeAssist, [&requests] { ++requests; });
    typeText(**w, QStringLiteral("."));
    // Goes away while the 100 ms delay still runs. A request that outlived the editor would arrive
    // in the wait below, which is twice as long.
    w.reset();
    QTest::qWait(200);
    EXPECT_EQ(requests, 0);
}

TEST(EditorKeys, MouseMovesTheCaretAndSelects)
{
    EditorWindow w;
    w.setText(QStringLiteral("abcdef") + crlf + QStringLiteral("ghijkl") + crlf);
    const int fw = w->ColWidth();
    // Points lie 2 pixels below a row's top and 1 pixel right of a cell's left edge, so each falls
    // clearly into one row and one cell.
    const int y0 = w->TopMargin() + 2;
    const int y1 = y0 + w->RowHeight();
    QWidget *view = w->viewport();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(w->LeftMargin() + 2 * fw + 1, y1));
    EXPECT_EQ(w->Row(), 1);
    EXPECT_EQ(w->Col(), 2);
    EXPECT_FALSE(w->Selected()) << "a click without movement selects nothing";
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(w->LeftMargin() + 1 * fw + 1, y0));
    // Built by hand to state that the left button is held: a move event has no button of its own
    // but lists the pressed ones in its buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(w->LeftMargin() + 4 * fw + 1, y0), view->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(w->LeftMargin() + 4 * fw + 1, y0));
    ASSERT_TRUE(w->Selected());
    // The drag from column 1 to column 4 takes in the cells 1, 2 and 3.
    EXPECT_EQ(w->SelText(), QStringLiteral("bcd"));
}
