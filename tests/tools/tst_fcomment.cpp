/*
 * Tests the window that lists the comment lines found in the scripts of the selected objects and
 * opens an editor at a chosen one. The tests go from the bottom up: scanning a line, splitting it
 * into painted segments, turning a script into rows, then the whole window. What ties these
 * together is the state a line starts in: the scanner hands it from line to line, each row stores
 * it, and painting needs it to show a line from the middle of a block comment correctly. The
 * window tests fill the object list by hand and take scripts from a registered generator or from
 * the scripted server.
 */
#include "tools/fcomment.h"

#include "common/startupwindows.h"
#include "connection/fobject_script.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "core/zksub_files.h"
#include "editorcontrol/edcontrol_settings.h"
#include "editorcontrol/edprops.h"
#include "editors/table/ftrigger.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_editor.h"
#include "support/stop/stopwhenheld.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// --- Scanning -------------------------------------------------------------------------------

TEST(CommentScan, LinesOfASourceScannedInOrder)
{
    struct Case
    {
        const char *name;
        QStringList lines;
        QList<bool> comment;         // per line
        QList<TCommentState> starts; // the state each line starts in
    };
    const TCommentState N = csNormal, B = csBlockComment, S = csString;
    const QList<Case> cases = {
        {"five-line block comment",
         {"select 1 /* start", "middle 1", "middle 2", "middle 3", "end */ select 2"},
         {true, true, true, true, true},
         {N, B, B, B, B}},
        {"line comment ends with its line", {"select 1 -- note", "select 2"}, {true, false}, {N, N}},
        {"-- in a string", {"select '--' as a, 'it''s -- x' from t"}, {false}, {N}},
        {"a string spanning lines hides a later --",
         {"select 'first", "-- still the string", "/* too */ end' -- now a comment", "select 3"},
         {false, false, true, false},
         {N, S, S, N}},
        {"block comments do not nest", {"/* a /* b */ code -- x", "code */ more"}, {true, false}, {N, N}},
        {"quoted identifier holding --",
         {"select \"a--b\" from t", "select \"x", "--y\" from t"},
         {false, false, false},
         {N, N, csQuotedIdentifier}},
        {"brackets are no state", {"select [a--b] from t"}, {true}, {N}},
        {"a block comment closed on its own line", {"x /* a */ y"}, {true}, {N}},
        {"* / apart is no end", {"/* a * / b", "c"}, {true, true}, {N, B}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TCommentState state = csNormal;
        QList<bool> found;
        QList<TCommentState> starts;
        for (const QString &line : c.lines) {
            // A line comment may still be in state here although it ended with its line, so the
            // next line is noted as starting normal. The scanner gets the state unchanged and has
            // to treat it the same way itself.
            starts << (state == csLineComment ? csNormal : state);
            // Returns whether the line holds any part of a comment and updates state for the next
            // call, so the lines must be passed in order.
            found << ScanCommentLine(line, state);
        }
        EXPECT_EQ(found, c.comment);
        EXPECT_EQ(starts, c.starts);
    }
}

// --- Painting segments ------------------------------------------------------------------------

TEST(CommentPaint, SegmentsFollowTheStateAtTheLineStart)
{
    using Seg = TCommentSegment;
    struct Case
    {
        const char *name;
        QString line;
        TCommentState start;
        QList<Seg> segments;
    };
    // Start and Length count characters of the source line, while Text has its tabs expanded. Tab
    // stops are measured from the start of the line, not of the segment. In the first case x and
    // its tab fill columns 0 to 7, "y -- " takes five more and 注 two, which makes 15, so the
    // second tab adds a single blank to reach 16.
    const QList<Case> cases = {
        {"code, a tab and a line comment",
         "x\ty -- 注\tb",
         csNormal,
         {{0, 4, false, "x       y "}, {4, 6, true, "-- 注 b"}}},
        // 注 takes two columns: the tab after "a注" (3 columns) reaches 8.
        {"a Japanese character before a tab",
         "a注\t/*c*/d",
         csNormal,
         {{0, 3, false, "a注     "}, {3, 5, true, "/*c*/"}, {8, 1, false, "d"}}},
        {"half-width katakana counts one", "ｱ\tx", csNormal, {{0, 3, false, "ｱ       x"}}},
        {"a line inside a block comment up to its end",
         "still */ code /* again",
         csBlockComment,
         {{0, 8, true, "still */"}, {8, 6, false, " code "}, {14, 8, true, "/* again"}}},
        {"a line without an end inside a block comment", "all of it", csBlockComment, {{0, 9, true, "all of it"}}},
        {"a line that closes a string and then holds --",
         "end' -- note",
         csString,
         {{0, 5, false, "end' "}, {5, 7, true, "-- note"}}},
        {"markers inside a string stay code",
         "'a -- b' /* c */",
         csNormal,
         {{0, 9, false, "'a -- b' "}, {9, 7, true, "/* c */"}}},
        {"a break ends the line", "a -- b\r\nc", csNormal, {{0, 2, false, "a "}, {2, 4, true, "-- b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Seg> got = CommentSegments(c.line, c.start, 8);
        // Stops here when the counts differ, since the loop indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.segments.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].Start, c.segments[i].Start);
            EXPECT_EQ(got[i].Length, c.segments[i].Length);
            EXPECT_EQ(got[i].Comment, c.segments[i].Comment);
            EXPECT_EQ(got[i].Text, c.segments[i].Text);
        }
    }
    // A surrogate pair is one character of two columns.
    const QString pair = QString::fromUtf8("\xF0\xA0\xAE\xB7\tx");
    // With tab stops every 4 columns, the pair fills two and the tab adds two blanks. left(2)
    // takes both halves of the one character, and value(0) yields an empty segment instead of
    // failing on an empty result.
    EXPECT_EQ(CommentSegments(pair, csNormal, 4).value(0).Text, pair.left(2) + "  x");
}

// --- Rows of a script ---------------------------------------------------------------------------

QStringList texts(const std::vector<TCommentRow> &rows)
{
    QStringList out;
    for (const TCommentRow &r : rows)
        out << QStringList{r.Texts[0], r.Texts[1], r.Texts[2], r.Texts[3]}.join('|');
    // The four cells in grid order: name, type, line number, text.
    return out;
}

TEST(CommentRows, NumbersNamesAndObjectsWithoutComments)
{
    // The number passed to AppendCommentRows is that of the script's first line. With 3, the blank
    // second line is 4 and "-- one" on the third is 5. Rows are added behind those already there,
    // and name and type are written only on the first row of each call.
    const TCommentProgram proc{51, "SalesDB", "dbo", "usp_A", "PROCEDURE"};
    const TCommentProgram view{47, "SalesDB", "sales", "v_B", "VIEW"};
    std::vector<TCommentRow> rows;
    // CR LF, a lone LF and a lone CR each end a line; the blank line counts.
    AppendCommentRows(proc, "create procedure usp_A as\r\n\r\n-- one\nselect 1 /* two\rthree */\r\n", 3, rows);
    AppendCommentRows(view, "create view v_B as select 1", 3, rows);
    AppendCommentRows(proc, "-- first\r\n", 2, rows);
    EXPECT_EQ(texts(rows), (QStringList{"usp_A|PROCEDURE|5|-- one", "||6|select 1 /* two", "||7|three */",
                                        "v_B|VIEW|-|（コメントはありません）", "usp_A|PROCEDURE|2|-- first"}));
    EXPECT_EQ(rows[2].Data.State, csBlockComment);
    // The object's name is kept in Data even where the visible cell is blank, so every row can be
    // traced to its object.
    EXPECT_EQ(rows[2].Data.ObjectName, "usp_A");
    EXPECT_EQ(rows[2].Data.ObjectType, 51);
    EXPECT_TRUE(rows[3].Data.NoComment);
    EXPECT_EQ(rows[3].Data.Schema, "sales");
    // The text ends at a zero character.
    rows.clear();
    // The comment behind the zero character is not found, but "select 1" before it was read, so
    // the verdict is no comments and not an unreadable source.
    AppendCommentRows(proc, QStringLiteral("select 1") + QChar(0) + "\r\n-- gone", 3, rows);
    EXPECT_EQ(texts(rows), QStringList{"usp_A|PROCEDURE|-|（コメントはありません）"});
    // No text at all: nothing could be read, which is no verdict.
    rows.clear();
    AppendCommentRows(proc, QString(), 3, rows);
    // A line break alone counts as no text too. The optional last argument gives the reason, which
    // is put behind the message after a blank.
    AppendCommentRows(view, "\r\n", 3, rows, "参照できませんでした。");
    EXPECT_EQ(texts(rows), (QStringList{"usp_A|PROCEDURE|-|（ソースを読み取れませんでした）",
                                        "v_B|VIEW|-|（ソースを読み取れませんでした） 参照できませんでした。"}));
    // The two flags are kept apart so that a source that could not be read is never taken for one
    // without comments.
    EXPECT_TRUE(rows[0].Data.Unread);
    EXPECT_FALSE(rows[0].Data.NoComment);
}

// --- The window --------------------------------------------------------------------------------

class CommentWindowTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        savedNullLine = ScriptOption.NullLine;
        // Detached so that no change in the tree runs a handler while the tests fill the list
        // themselves.
        form->lstTree->OnChange = nullptr;
        TzkListView *l = form->lstObject;
        l->ClearItems();
        // The first column shows an item's caption and the other three its SubItems, in the order
        // item() fills them.
        for (const char *c : {"名前", "データベース", "所有者", "タイプ"})
            l->AddColumn(QString::fromUtf8(c), 80);
    }
    void TearDown() override
    {
        // ScriptOption and prpEditor are shared beyond one test, so what a test changed is put
        // back before the base class cleans up. prpEditor may not exist, hence the check.
        ScriptOption.NullLine = savedNullLine;
        if (prpEditor)
            prpEditor->Leftbar()->SetZeroBase(false);
        StartupWindowsTest::TearDown();
    }
    // Adds to what the list already holds and selects each new row. A test that calls it more than
    // once has to clear the list itself.
    void select(const QList<TzkListItem> &items)
    {
        TzkListView *l = form->lstObject;
        for (const TzkListItem &item : items)
            l->SetSelected(l->AddItem(item), true);
    }
    // The kind travels as the image index, and the subitems follow the list's columns: database,
    // schema, type.
    static TzkListItem item(const char *name, int kind, const char *schema, const char *type)
    {
        TzkListItem i;
        i.Caption = QString::fromUtf8(name);
        i.ImageIndex = kind;
        i.SubItems = {"SalesDB", QString::fromUtf8(schema), QString::fromUtf8(type)};
        return i;
    }
    // Row 0 of the grid is the heading and is left out, so entry n here is grid row n + 1:
    // gridRows(w)[0] belongs to RowData(1).
    static QStringList gridRows(const TfrmComment *w)
    {
        QStringList out;
        for (int r = 1; r < w->grdComment->RowCount(); ++r)
            out << w->grdComment->Rows(r).join('|');
        return out;
    }
    // Goes through the MDI windows and keeps only source editors, so the comment window itself is
    // not counted.
    QList<TfrmSourceEditor *> editors() const
    {
        QList<TfrmSourceEditor *> out;
        for (QMdiSubWindow *sub : main->MDIClient()->subWindowList())
            if (auto *e = qobject_cast<TfrmSourceEditor *>(sub->widget()))
                out << e;
        return out;
    }
    bool savedNullLine = false;
};

TEST_F(CommentWindowTest, RowsFollowTheListAndAFailingScriptStopsTheScan)
{
    QList<bool> nullLineSeen;
    RegisterScriptGenerator("TfrmSource", [&](TfrmObject *, const TScriptRequest &r, const TScriptOption &o,
                                              TScriptSink &sink) {
        // Noted before the throw, so the failing object is recorded as well.
        nullLineSeen << o.NullLine;
        if (r.ObjectName == "usp_Bad")
            throw Exception("usp_Bad のスクリプトを作成できません。");
        if (r.ObjectName == "usp_Plain")
            sink.Write("create procedure usp_Plain as\r\n\r\nselect 1\r\n");
        else
            sink.Write("create procedure " + r.ObjectName + " as\r\n\r\n-- " + r.ObjectName + "\r\n/* a\r\nb */\r\n");
    });
    // Set to true so that the false seen by the generator can only come from the window's own
    // choice of options.
    ScriptOption.NullLine = true;
    select({item("usp_Z", 51, "dbo", "PROCEDURE"), item("usp_Plain", 51, "dbo", "PROCEDURE"),
            item("usp_A", 52, "sales", "FUNCTION"), item("usp_Bad", 51, "dbo", "PROCEDURE"),
            item("usp_After", 51, "dbo", "PROCEDURE")});
    TfrmComment *w = TfrmComment::ShowWindow(form);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "コメントチェック - zkdemo @ srv1.SalesDB");
    // In list order, names on each object's first row, blank lines counted;
    // the scan stopped at the failing object with its error shown.
    EXPECT_EQ(gridRows(w), (QStringList{"usp_Z|PROCEDURE|5|-- usp_Z", "||6|/* a", "||7|b */",
                                        "usp_Plain|PROCEDURE|-|（コメントはありません）", "usp_A|FUNCTION|5|-- usp_A",
                                        "||6|/* a", "||7|b */"}));
    EXPECT_EQ(ShownExceptions(), QStringList{"usp_Bad のスクリプトを作成できません。"});
    // Four calls for five objects: usp_After was never asked for. The shared option is still true
    // afterwards, so the window changed only what it passed on.
    EXPECT_EQ(nullLineSeen, (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(ScriptOption.NullLine);
    EXPECT_EQ(w->RowData(7)->State, csBlockComment);
    EXPECT_EQ(w->RowData(5)->Schema, "sales");

    // Counted from 0, the first generated line is 2.
    ASSERT_TRUE(prpEditor);
    prpEditor->Leftbar()->SetZeroBase(true);
    ShownExceptions().clear();
    w->actRefresh->trigger();
    // The arguments are column, then row. The comment stands on the third generated line: 3, 4, 5
    // before, and 2, 3, 4 now.
    EXPECT_EQ(w->grdComment->Cells(2, 1), "4");
    // The heading and the same seven rows: a refresh replaces the old rows and does not add to
    // them.
    EXPECT_EQ(w->grdComment->RowCount(), 8);
    // The failing object is tried again on a refresh and shows its error again, once, as the
    // earlier one was cleared.
    EXPECT_EQ(ShownExceptions().size(), 1);
}

// A module whose text cannot be read is no module without comments: an
// encrypted one, and one the login may not see (whose box would name no
// object), each get a row that says so.
TEST_F(CommentWindowTest, AnUnreadableModuleIsListedAsSuch)
{
    // usp_RegisterOrder has one text row whose length is NULL, which is how the encrypted module
    // looks. For usp_MonthlyClose even the highest colid is NULL, as for a login that sees no row
    // at all. fn_TaxIncluded matches none of these rules and is read normally.
    rules(R"(
rule regex: ^\s*select max\(colid\) from syscomments where
  params: @P2 = N'usp_RegisterOrder'$
  result: c smallint
  row: 1
rule regex: ^\s*select datalength\(text\) / 2 from syscomments where
  params: @P2 = N'usp_RegisterOrder', @P3 = 1$
  result: c int
  row: NULL
rule regex: ^\s*select max\(colid\) from syscomments where
  params: @P2 = N'usp_MonthlyClose'$
  result: c smallint
  row: NULL
)");
    select({item("usp_RegisterOrder", 51, "dbo", "PROCEDURE"), item("usp_MonthlyClose", 51, "dbo", "PROCEDURE"),
            item("fn_TaxIncluded", 52, "dbo", "FUNCTION")});
    TfrmComment *w = nullptr;
    // The reason goes into the object's row, so no box may interrupt the check.
    EXPECT_TRUE(MessagesDuring([&] { w = TfrmComment::ShowWindow(form); }).isEmpty());
    ASSERT_TRUE(w);
    const QStringList rows = gridRows(w);
    // At least three and not exactly three, since the readable function may give several rows.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], "usp_RegisterOrder|PROCEDURE|-|（ソースを読み取れませんでした）");
    EXPECT_EQ(rows[1], "usp_MonthlyClose|PROCEDURE|-|（ソースを読み取れませんでした） "
                       "オブジェクトが見つからないか、参照できませんでした。");
    EXPECT_TRUE(w->RowData(1)->Unread);
    EXPECT_FALSE(w->RowData(1)->NoComment);
    // A readable one is read as before.
    EXPECT_TRUE(rows[2].startsWith("fn_TaxIncluded|FUNCTION|")) << rows[2].toStdString();
    EXPECT_FALSE(rows[2].contains("読み取れません"));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// ESC stops the check: the rows of the objects checked stay, and the box
// says how many of how many, and which object's read it stopped.
TEST_F(CommentWindowTest, AStopSaysHowFarTheCheckGot)
{
    // The delay holds the statement long enough for ESC to reach it while it is waiting.
    rules("rule contains: select comment_probe\n  delay: 10000\n  result: a int\n  row: 1\n");
    const struct
    {
        const char *name;
        bool inTheRead; // ESC in the second object's statement, else between the first and the second
        QString told;
    } cases[] = {
        {"in the second object's read", true,
         "ESC キーにより中断しました。3 件中 1 件を確認しました。残りの 2 件は確認していません。\n\n"
         "中止したオブジェクト：\n　SalesDB.dbo.usp_B"},
        {"between the first and the second", false,
         "ESC キーにより中断しました。3 件中 1 件を確認しました。残りの 2 件は確認していません。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // List and shown errors carry over from the case before, so both are emptied first.
        form->lstObject->ClearItems();
        ShownExceptions().clear();
        // Registered anew for each case because the lambda refers to that case's c.
        RegisterScriptGenerator(
            "TfrmSource", [&](TfrmObject *owner, const TScriptRequest &r, const TScriptOption &, TScriptSink &sink) {
                if (r.ObjectName == "usp_B" && c.inTheRead)
                    owner->OpenSQL("select comment_probe");
                sink.Write("create procedure " + r.ObjectName + " as\r\n-- " + r.ObjectName + "\r\n");
                // A key the statement's wait took counts at the loop's next look.
                if (r.ObjectName == "usp_A" && !c.inTheRead)
                    SetEscapeLatch();
            });
        select({item("usp_A", 51, "dbo", "PROCEDURE"), item("usp_B", 51, "dbo", "PROCEDURE"),
                item("usp_C", 51, "dbo", "PROCEDURE")});
        // Only the first case has a statement to stop. Declared outside the if so that the watcher
        // is still alive while ShowWindow runs.
        std::optional<TStopWhenHeld> stop;
        if (c.inTheRead)
            stop.emplace(HeldOn(script), "select comment_probe", PressEscape(form));
        QString text;
        QString icon;
        TfrmComment *w = nullptr;
        {
            // Lives only in this block, around the call that shows the box. It has to exist before
            // that call, which does not return until the box is closed; Done() then confirms that
            // exactly one was handled.
            ModalScript told({[&](QWidget *box) {
                text = box->findChild<QLabel *>("Message")->text();
                icon = ModalIcon(box);
                box->close();
            }});
            w = TfrmComment::ShowWindow(form);
            EXPECT_EQ(told.Done(), 1);
        }
        if (stop) {
            EXPECT_EQ(stop->Failure(), "");
        }
        ASSERT_TRUE(w);
        EXPECT_EQ(text, c.told);
        EXPECT_EQ(icon, "warning");
        // Only usp_A has a row: usp_B was stopped before it gave any text or was never started,
        // and usp_C was not reached. Its comment is on the second generated line, which counts as
        // 4.
        EXPECT_EQ(gridRows(w), QStringList{"usp_A|PROCEDURE|4|-- usp_A"});
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        // Closed, and the close worked off, so that the next case starts without this window.
        w->Close();
        processEvents();
    }
}

TEST_F(CommentWindowTest, ADoubleClickOpensTheTriggerEditorAtTheLineOnce)
{
    select({item("trg_Orders_Audit", 57, "dbo", "TRIGGER")});
    TfrmComment *w = TfrmComment::ShowWindow(form);
    ASSERT_TRUE(w);
    processEvents();
    ASSERT_EQ(ShownExceptions(), QStringList());
    // The row is searched by its text, so the test does not depend on how many comments come
    // before it. -1 marks not found, and row 0 would be the heading.
    int row = -1;
    for (int r = 1; r < w->grdComment->RowCount(); ++r)
        if (w->grdComment->Cells(3, r).startsWith("-- 更新された受注"))
            row = r;
    ASSERT_GT(row, 0) << gridRows(w).join('\n').toStdString();
    const int line = w->grdComment->Cells(2, row).toInt();

    // The first pass opens the editor and the second must find it again: exactly one may be open
    // after either.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        QTest::mouseDClick(w->grdComment->viewport(), Qt::LeftButton, {}, w->grdComment->CellRect(3, row).center());
        processEvents();
        const QList<TfrmSourceEditor *> open = editors();
        ASSERT_EQ(open.size(), 1);
        auto *trigger = qobject_cast<TfrmTrigger *>(open[0]);
        ASSERT_TRUE(trigger);
        TzkMemo *memo = trigger->fraMemo->txtSQL;
        // The memo counts its rows from 0, so a line shown as 5 in the grid is row 4 here.
        EXPECT_EQ(memo->Row(), line - 1);
        EXPECT_TRUE(trigger->SourceLines().value(line - 1).startsWith("-- 更新された受注"))
            << trigger->SourceLines().join('\n').toStdString();
        // Moved away: the second double-click brings the same editor back
        // to the line.
        memo->Jump(1);
        main->MDIClient()->setActiveSubWindow(w->MDIFrame());
    }
}

TEST_F(CommentWindowTest, ARightClickMakesTheCellCurrent)
{
    // Three comment lines give the grid rows 1 to 3, enough to click on one that is not current.
    RegisterScriptGenerator("TfrmSource", [](TfrmObject *, const TScriptRequest &, const TScriptOption &,
                                             TScriptSink &sink) { sink.Write("-- a\r\n-- b\r\n-- c\r\n"); });
    select({item("usp_Z", 51, "dbo", "PROCEDURE")});
    TfrmComment *w = TfrmComment::ShowWindow(form);
    ASSERT_TRUE(w);
    processEvents();
    EXPECT_EQ(w->grdComment->Row(), 1);
    // A press without a release, so the cell has to become current on the press already. CellRect
    // takes column, then row, which makes this column 1 of the third comment.
    QTest::mousePress(w->grdComment->viewport(), Qt::RightButton, {}, w->grdComment->CellRect(1, 3).center());
    EXPECT_EQ(w->grdComment->Row(), 3);
    EXPECT_EQ(w->grdComment->Col(), 1);
    EXPECT_EQ(w->Export->Option().Stem, "COMMENT");
    EXPECT_TRUE(w->Export->actExcel->isEnabled());
}

} // namespace
