// The transposed data grid offscreen: layout, keys, mouse, wheel, copy,
// editing in place and its rows' looks.
#include "controls/zkdbgridh.h"
#include "controls/zkdbgrid_inplace.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "platform/db/dbconnection.h"
#include "platform/db/fakebackend.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A grid bound through a data source to a query whose connection talks to a fake backend. A test
// calls Open for the records, then Show where focus or geometry matters, sends keys or mouse
// events, and reads the outcome from the data set rather than from the grid's drawing.
class GridH : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The raw pointer is read before the move gives the unique_ptr away. Open needs it later
        // to set the table the backend answers with.
        auto b = std::make_unique<FakeBackend>();
        backend = b.get();
        con.SetBackend(std::move(b));
        con.Open();
        query.SetConnection(&con);
        source.SetDataSet(&query);
        grid = new TzkDBGridH;
        grid->resize(600, 300);
        // Shift moves and presses in the indicator row are expected to collect records in
        // SelectedCols, so multiple selection is switched on for every test of the fixture.
        grid->SetOptions(grid->Options() + dgMultiSelect);
        // The flag is set through the class, not through one grid, so a value left by one test
        // would reach the next. It is cleared at both ends of a test.
        TzkDBGridH::SetWholeRecordSelectedH(false);
    }
    void TearDown() override
    {
        // The grid goes while the source, query and connection, which are members of the fixture,
        // still live; those are destroyed after TearDown.
        delete grid;
        TzkDBGridH::SetWholeRecordSelectedH(false);
    }
    // n records of (id int, name nvarchar(20), note nvarchar(20) null every
    // third record, amount decimal(10,2)).
    void Open(int n, bool bind = true)
    {
        // Record 3, for example, is {3, 名前3, null, "3.50"}. The amount is given as text, so its
        // two decimals stay as written and can be compared in copied and posted lines.
        QList<QVariantList> rows;
        for (int i = 1; i <= n; ++i)
            rows << QVariantList{i, QStringLiteral("名前%1").arg(i),
                                 i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("n%1").arg(i)),
                                 QString::number(i) + ".50"};
        const QList<TDBColumnDef> columns{DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20),
                                          DescribeColumn("note", "nvarchar", 20),
                                          DescribeColumn("amount", "decimal", 0, 10, 2)};
        // Columns and rows are captured by copy because they are locals of Open, while the answer
        // is kept by the backend and used afterwards. The request is ignored: any statement gets
        // the same table.
        backend->answer = [columns, rows](const TDBRequest &) {
            TDBBatch batch;
            batch.results.push_back(FakeBackend::table(columns, rows));
            return batch;
        };
        // The query is opened before the grid is bound to it. With bind false the caller can still
        // install handlers on the open query before the grid sees it.
        query.Open("select");
        if (bind)
            grid->SetDataSource(&source);
    }
    void Show()
    {
        // Key and focus tests need an active window holding a focused grid; the events are
        // processed last so that layout and focus have settled when Show returns.
        grid->show();
        QApplication::setActiveWindow(grid);
        grid->setFocus();
        QApplication::processEvents();
    }
    // Sizes the grid so that its record area is `width` wide.
    void SetRecordAreaWidth(int width)
    {
        // Grid width minus viewport width is what the title column and frame take. Adding it to
        // the wanted width makes the viewport exactly that wide: 4 * 64 + 20 gives 276 pixels for
        // records.
        grid->resize(grid->width() - grid->viewport()->width() + width, grid->height());
        QApplication::processEvents();
    }
    // Sends the key to the grid itself, even if a cell editor is open; tests of the editor use
    // EditorKey instead.
    void Key(int key, Qt::KeyboardModifiers shift = Qt::NoModifier) { QTest::keyClick(grid, Qt::Key(key), shift); }
    // Taken from the data set's current record, so a test fails if the grid moves its own column
    // without moving the data set.
    int CurrentId() { return query.FieldByName("id")->AsInteger(); }
    // Gives an empty string when the grid has no selected field, so a comparison fails instead of
    // dereferencing null.
    QString CurrentField() { return grid->SelectedField() ? grid->SelectedField()->FieldName() : QString(); }
    QList<int> SelectedIds()
    {
        QList<int> ids;
        // The selection hands out record ids, and the value of field 0 is read by that id, not
        // from the current record. The order of the list is the order ForEach visits them in.
        grid->SelectedCols()->ForEach([&](TRecordId r) { ids << query.Fields(0)->ValueAt(r).toInt(); });
        return ids;
    }
    void Wheel(int delta)
    {
        const QPoint p = grid->viewport()->rect().center();
        // The angle delta is in Qt's eighths of a degree, 120 for one notch; a negative value
        // turns the wheel down. The pixel delta is left empty, as with an ordinary mouse.
        QWheelEvent e(p, grid->viewport()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &e);
    }

    // Not owned here: the unique_ptr went to the connection in SetUp.
    FakeBackend *backend = nullptr;
    // Members are destroyed in reverse order, so the source goes before the query it points to,
    // and the query before its connection.
    TFDConnection con;
    TFDQuery query;
    TDataSource source;
    TzkDBGridH *grid = nullptr;
};

// Whole columns that fit decide how many records the link buffers: 276 / 64 gives 4 with 20 pixels
// left over, and 453 / 64 gives 7. ColCount is one more, for the title column.
TEST_F(GridH, RecordColumnsAreTheLinksWindowOfWhatFits)
{
    Open(20);
    Show();
    SetRecordAreaWidth(4 * 64 + 20);
    EXPECT_EQ(grid->DefaultColWidth(), 64);
    EXPECT_EQ(grid->VisibleColCount(), 4);
    EXPECT_EQ(grid->DataLink()->BufferCount(), 4);
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->RowCount(), 5); // indicator row and four field rows
    EXPECT_GE(grid->GetColWidth(0), 64);
    EXPECT_EQ(grid->GetColWidth(1), 64);
    SetRecordAreaWidth(7 * 64 + 5);
    EXPECT_EQ(grid->VisibleColCount(), 7);
    EXPECT_EQ(grid->ColCount(), 8);
    // The scroll bar stands for the records, not for pixels.
    QScrollBar *bar = grid->horizontalScrollBar();
    // The range runs up to the record count and the value is the record number counted from 1, so
    // going to record 12 must put the bar on 12.
    EXPECT_EQ(bar->maximum(), 20);
    EXPECT_EQ(bar->pageStep(), 7);
    query.SetRecNo(12);
    EXPECT_EQ(bar->value(), 12);
    // ActiveRecord counts from 0 within the link's window and column 0 holds the titles, hence the
    // added one.
    EXPECT_EQ(grid->Col(), grid->DataLink()->ActiveRecord() + 1);
}

// The title column is 64 pixels wide while the captions are short, and otherwise the widest
// caption plus 4.
TEST_F(GridH, TitleColumnFitsTheWidestCaption)
{
    Open(2);
    EXPECT_EQ(grid->verticalHeader()->width(), 64);
    query.Fields(1)->SetDisplayLabel(QStringLiteral("とても長い項目の見出しです。とても長い項目の見出しです"));
    // The label is changed on the field, not on the row. The events are processed so that the new
    // caption has reached the header before it is measured.
    QApplication::processEvents();
    const int wide = QFontMetrics(grid->TitleFont()).horizontalAdvance(grid->Rows()->Items(1)->Title()->Caption());
    EXPECT_EQ(grid->verticalHeader()->width(), wide + 4);
}

// Two columns mean the titles and one empty record column. That minimum holds before any data is
// bound, for a result without records and after closing; an open empty result still gives a row
// for each of its four fields.
TEST_F(GridH, EmptyAndClosedResultsShowOneEmptyRecordColumn)
{
    Show();
    EXPECT_EQ(grid->ColCount(), 2);
    Open(0);
    EXPECT_EQ(grid->ColCount(), 2);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    query.Close();
    EXPECT_EQ(grid->ColCount(), 2);
    Key(Qt::Key_Right); // nothing to move, nothing raised
}

// The axes are swapped against a record grid: Up, Down and Enter change the field, Left and Right
// change the record. The steps build on each other, so each expectation starts from where the
// previous key left off.
TEST_F(GridH, KeysMoveFieldRowsDownAndRecordsAcross)
{
    Open(30);
    Show();
    SetRecordAreaWidth(4 * 64 + 20);
    Key(Qt::Key_Return);
    EXPECT_EQ(CurrentField(), "name");
    EXPECT_EQ(CurrentId(), 1);
    Key(Qt::Key_Down);
    EXPECT_EQ(CurrentField(), "note");
    Key(Qt::Key_Right);
    EXPECT_EQ(CurrentField(), "note");
    EXPECT_EQ(CurrentId(), 2);
    Key(Qt::Key_Up);
    EXPECT_EQ(CurrentField(), "name");
    Key(Qt::Key_Left);
    EXPECT_EQ(CurrentId(), 1);
    Key(Qt::Key_Left); // the first record stays
    EXPECT_EQ(CurrentId(), 1);

    // Tab wraps to the next record's first field, Shift+Tab back.
    Key(Qt::Key_End);
    EXPECT_EQ(CurrentField(), "amount");
    Key(Qt::Key_Tab);
    EXPECT_EQ(CurrentId(), 2);
    EXPECT_EQ(CurrentField(), "id");
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_EQ(CurrentField(), "amount");
    Key(Qt::Key_Home);
    EXPECT_EQ(CurrentField(), "id");

    // Pages are the records on screen; Ctrl+Page only clears the selection.
    Key(Qt::Key_PageDown);
    // Four records are on screen, so one page from record 1 leads to 1 + 4 = 5.
    EXPECT_EQ(CurrentId(), 5);
    // Record 5 is selected by code so that the next key has something to clear while the current
    // record stays where it is.
    grid->SelectedCols()->SetCurrentRowSelected(true);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(), 5);
    EXPECT_TRUE(SelectedIds().isEmpty());
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(), 30);
    Key(Qt::Key_Right); // the last record: no editing, nothing appended
    EXPECT_EQ(CurrentId(), 30);
    EXPECT_EQ(query.RecordCount(), 30);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(), 1);
}

TEST_F(GridH, CtrlAcrossKeepsTheSelectionCtrlDownClearsIt)
{
    Open(30);
    Show();
    SetRecordAreaWidth(4 * 64 + 20);
    // A Shift move takes in the record it leaves as well as the one it reaches, so one step from
    // record 1 selects 1 and 2.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(SelectedIds(), (QList<int>{1, 2}));
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(), 4); // the last record on screen
    EXPECT_EQ(SelectedIds(), (QList<int>{1, 2}));
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_EQ(SelectedIds(), (QList<int>{1, 2}));
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(CurrentField(), "amount");
    EXPECT_TRUE(SelectedIds().isEmpty());
    // Ctrl+Down has just emptied the selection. A new one is made first, or the check after
    // Ctrl+Up would pass without anything having been cleared.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(CurrentField(), "id");
    EXPECT_TRUE(SelectedIds().isEmpty());
}

TEST_F(GridH, HiddenFieldRowsArePassedOver)
{
    Open(3);
    Show();
    grid->Rows()->Items(1)->SetVisible(false);
    // Rows()->Items counts fields from 0 and grid rows start with the indicator row, so item 1 is
    // grid row 2. A hidden row keeps its place with height 0.
    EXPECT_EQ(grid->RowHeights(2), 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(CurrentField(), "note");
    Key(Qt::Key_Up);
    EXPECT_EQ(CurrentField(), "id");
    // Amount is made current before it and id are hidden. With name hidden already, note is the
    // one field row left for Home to land on.
    grid->SetSelectedIndex(3);
    grid->Rows()->Items(3)->SetVisible(false);
    grid->Rows()->Items(0)->SetVisible(false);
    Key(Qt::Key_Home);
    EXPECT_EQ(CurrentField(), "note");
}

// With a single field there is no other row for Home and End to reach, so they go to the first and
// last record. Open would give four fields, so the test sets its own one-column answer.
TEST_F(GridH, HomeAndEndWithOneFieldRowGoToTheEndRecords)
{
    backend->answer = [](const TDBRequest &) {
        TDBBatch batch;
        batch.results.push_back(FakeBackend::table({DescribeColumn("id", "int")}, {{1}, {2}, {3}}));
        return batch;
    };
    query.Open("select");
    grid->SetDataSource(&source);
    Show();
    Key(Qt::Key_End);
    EXPECT_EQ(CurrentId(), 3);
    Key(Qt::Key_Home);
    EXPECT_EQ(CurrentId(), 1);
}

// The click arrives at the vertical header, whose sections are the field rows without the
// indicator row: section 2 is note. The press both calls OnTitleClick with that row and makes its
// field current.
TEST_F(GridH, TitleClickReportsItsRow)
{
    Open(3);
    Show();
    TRow *clicked = nullptr;
    grid->OnTitleClick = [&](TRow *row) { clicked = row; };
    QHeaderView *titles = grid->verticalHeader();
    const QPoint p(titles->width() / 2, titles->sectionViewportPosition(2) + 3);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->FieldName(), "note");
    EXPECT_EQ(CurrentField(), "note");
}

// GetCellRect takes column then row and answers in the grid's coordinates, so points are mapped
// into the viewport before clicking. Cell (3, 2) is record 3 and, below the indicator row, the
// second field.
TEST_F(GridH, PressOnACellMovesToItsRecordAndField)
{
    Open(5);
    Show();
    const QRect r = grid->GetCellRect(3, 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->viewport()->mapFrom(grid, r.center()));
    EXPECT_EQ(CurrentId(), 3);
    EXPECT_EQ(CurrentField(), "name");
    // A press in the indicator row selects the whole record.
    const QRect i = grid->GetCellRect(2, 0);
    // The indicator row is the horizontal header, a widget of its own whose viewport starts where
    // the records do. The viewport's x is therefore taken off the cell's centre.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(i.center().x() - grid->viewport()->x(), i.height() / 2));
    EXPECT_EQ(CurrentId(), 2);
    EXPECT_EQ(SelectedIds(), QList<int>{2});
    EXPECT_TRUE(TzkDBGridH::WholeRecordSelectedH());
    // A right press near the top keeps the selected records for the menu;
    // one further down is a press like any other.
    const QRect other = grid->GetCellRect(4, 0);
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::RightButton, Qt::NoModifier,
                      QPoint(other.center().x() - grid->viewport()->x(), other.height() / 2));
    EXPECT_EQ(SelectedIds(), QList<int>{2});
    EXPECT_EQ(CurrentId(), 2);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier,
                      grid->viewport()->mapFrom(grid, grid->GetCellRect(4, 3).center()));
    EXPECT_TRUE(SelectedIds().isEmpty());
    EXPECT_EQ(CurrentId(), 4);
}

// Record columns share one width. In 384 pixels six columns of 64 fit but only three whole ones of
// 100, so widening one must also shrink the window of records.
TEST_F(GridH, WideningOneRecordColumnWidensAll)
{
    Open(20);
    Show();
    SetRecordAreaWidth(6 * 64);
    ASSERT_EQ(grid->VisibleColCount(), 6);
    // Header sections count from 0 without the title column, so section 1 is the second record
    // column. The loop below starts at 1 to leave the titles out.
    grid->horizontalHeader()->resizeSection(1, 100);
    EXPECT_EQ(grid->DefaultColWidth(), 100);
    EXPECT_EQ(grid->VisibleColCount(), 3);
    for (int c = 1; c < grid->ColCount(); ++c)
        EXPECT_EQ(grid->GetColWidth(c), 100) << c;
}

// Record 3 has a null note. The edit text of row 3 must be empty rather than some text standing
// for null, while row 2 of the same record gives its name.
TEST_F(GridH, NullFieldEditsEmpty)
{
    Open(3);
    query.Last();
    const int col = grid->Col();
    EXPECT_TRUE(query.FieldByName("note")->IsNull());
    EXPECT_EQ(grid->GetEditText(col, 3), "");
    EXPECT_EQ(grid->GetEditText(col, 2), QStringLiteral("名前3"));
}

// The wheel changes the field while the record stays. The row handlers count any call, and the row
// range is set to 0 beforehand so that a change made by the wheel would show.
TEST_F(GridH, WheelMovesTheFieldRowWithoutRowEvents)
{
    Open(5);
    Show();
    int events = 0;
    grid->OnRowEnter = [&] { ++events; };
    grid->OnRowExit = [&] { ++events; };
    grid->SetRowStart(0);
    grid->SetRowEnd(0);
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(CurrentField(), "note");
    Wheel(120);
    EXPECT_EQ(CurrentField(), "name");
    EXPECT_EQ(events, 0);
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_EQ(grid->RowStart(), 0);
    EXPECT_EQ(grid->RowEnd(), 0);
    // Six notches down from name are more than the rows below it, so the move has to stop at
    // amount and not run on into the next record.
    for (int i = 0; i < 6; ++i)
        Wheel(-120);
    EXPECT_EQ(CurrentField(), "amount"); // stays in the field rows
    // Over the scroll bar too: the bar stands for the records and stays.
    QScrollBar *bar = grid->horizontalScrollBar();
    const int value = bar->value();
    // Sent to the bar itself, which as a plain QScrollBar would change its own value. Here the
    // notch must reach the field rows instead: up from amount to note.
    QWheelEvent e(QPointF(5, 5), bar->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &e);
    EXPECT_EQ(CurrentField(), "note");
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(CurrentId(), 1);
}

// Shift+Down marks the fields name to note and Shift+Right extends over records 1 to 3. The copy
// is the crossing of both: a line per record, fields parted by tabs, each line ended by CR LF. The
// null note of record 3 leaves its place empty after the tab.
TEST_F(GridH, CopyOfSelectedRecordsGivesALineEach)
{
    Open(5);
    Show();
    Key(Qt::Key_Down);                    // name
    Key(Qt::Key_Down, Qt::ShiftModifier); // name..note
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(SelectedIds(), (QList<int>{1, 2, 3}));
    QString text;
    ASSERT_TRUE(grid->SelectionText(&text));
    EXPECT_EQ(text, QStringLiteral("名前1\tn1\r\n名前2\tn2\r\n名前3\t\r\n"));
    // With the flag set the marked fields no longer count: the copy takes all four fields of each
    // selected record.
    TzkDBGridH::SetWholeRecordSelectedH(true);
    grid->EditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("1\t名前1\tn1\t1.50\r\n2\t名前2\tn2\t2.50\r\n3\t名前3\t\t3.50\r\n"));
    // Without selected records the current value as it is.
    Key(Qt::Key_Escape);
    Key(Qt::Key_Up);
    ASSERT_TRUE(grid->SelectionText(&text));
    EXPECT_EQ(text, QStringLiteral("名前3"));
    // Unlike Ctrl+A inside a cell editor, this command on the grid moves to the last record as it
    // selects them all.
    grid->EditSelectAll();
    EXPECT_EQ(grid->SelectedCols()->Count(), 5);
    EXPECT_EQ(CurrentId(), 5);
}

TEST_F(GridH, ScrollBarMovesRecords)
{
    Open(50);
    Show();
    SetRecordAreaWidth(4 * 64 + 20);
    // The bar's value is the record number and its page is four, so a page step goes from 1 to 5.
    // At the maximum the window must still be full: the link holds four records, the last of them
    // current.
    grid->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(CurrentId(), 5);
    grid->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(CurrentId(), 50);
    EXPECT_EQ(grid->DataLink()->RecordCount(), 4);
    EXPECT_EQ(grid->ColCount(), 5);
}

// The column width setting is a number of letters, so the expected pixels are measured in the font
// the grid has after the settings were applied, not before.
TEST_F(GridH, ControlSettingsGiveTheResultFontAndColumnWidth)
{
    TzkForm::ApplyControlSettings(grid);
    EXPECT_TRUE(grid->font().fixedPitch());
    const QString letters(zkOption.DataColWidthH, QLatin1Char('A'));
    EXPECT_EQ(grid->DefaultColWidth(), QFontMetrics(grid->font()).horizontalAdvance(letters));
}

// --- Editing in place, with the record grid's editor -----------------------------------

class GridHEdit : public GridH
{
public:
    // One line per call of the post handler, as "update 1,x,n1,1.50". A null value adds an empty
    // text, so "insert 11,abc,," has its last two fields null.
    QStringList posted;
    // The ids of deleted records in the order the delete handler was called.
    QList<int> deleted;

    void OpenEditable(int n)
    {
        // Opens without binding, so that the post and delete handlers are in place before the grid
        // is connected to the data set.
        Open(n, false);
        query.SetPostHandler([this](TFDQuery *q, const TFDQuery::TPostRequest &r) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i)
                values << q->Fields(i)->TextAt(r.record);
            posted << (r.inserting ? "insert " : "update ") + values.join(',');
        });
        query.SetDeleteHandler([this](TFDQuery *q, TRecordId r) { deleted << q->Fields(0)->ValueAt(r).toInt(); });
        grid->SetDataSource(&source);
        Show();
    }
    TDBGridInplaceEdit *Editor() { return grid->InplaceEditor(); }
    // Sends the key to the cell editor, which decides whether to use it for its text or to leave
    // the cell.
    void EditorKey(int key, Qt::KeyboardModifiers shift = Qt::NoModifier)
    {
        QTest::keyClick(Editor(), Qt::Key(key), shift);
    }
};

// Enter stays within the record, so the edit remains open and nothing is posted; Right changes the
// record and posts it. The typed x replaces the whole name, and the editor then stands over the
// new cell with that cell's text.
TEST_F(GridHEdit, TypingEditsEnterGoesDownRightPostsTheRecord)
{
    OpenEditable(3);
    ASSERT_TRUE(Editor());
    ASSERT_FALSE(Editor()->isHidden());
    grid->SetSelectedIndex(1);
    QTest::keyClicks(Editor(), "x");
    EXPECT_EQ(query.State(), dsEdit);
    EditorKey(Qt::Key_Return); // the next field of the same record
    EXPECT_EQ(CurrentField(), "note");
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_TRUE(posted.isEmpty());
    EditorKey(Qt::Key_Right); // the same field of the next record: posted
    EXPECT_EQ(posted, QStringList{"update 1,x,n1,1.50"});
    EXPECT_EQ(CurrentId(), 2);
    EXPECT_EQ(CurrentField(), "note");
    EXPECT_EQ(Editor()->text(), "n2");
    EXPECT_EQ(Editor()->geometry().topLeft(), grid->visualRect(grid->currentIndex()).topLeft());
}

// Ctrl+A over the cell editor's whole text selects every record and keeps
// the edit on its record: the pasted text posts that record.
TEST_F(GridHEdit, SelectAllInTheCellEditorKeepsTheEditOnItsRecord)
{
    OpenEditable(5);
    grid->SetSelectedIndex(1);
    // The selection is emptied and the whole text marked first, so the count of five can come only
    // from Ctrl+A reaching past the editor to the records.
    grid->SelectedCols()->Clear();
    Editor()->selectAll();
    EditorKey(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedCols()->Count(), 5);
    EXPECT_EQ(CurrentId(), 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("東京"));
    EditorKey(Qt::Key_V, Qt::ControlModifier);
    EditorKey(Qt::Key_Return);
    EditorKey(Qt::Key_Right);
    EXPECT_EQ(posted, QStringList{"update 1,東京,n1,1.50"});
}

TEST_F(GridHEdit, RightAppendsAtTheEndInsertAndEscape)
{
    OpenEditable(2);
    query.Last();
    // Each step starts from the state the one before it left, so their order matters. The records
    // go 3, 3, 2, 3, 2: an untouched new record is dropped on leaving it or on Escape, and none is
    // posted.
    const struct
    {
        const char *name;
        int key;
        TDataSetState state;
        int records;
    } steps[] = {
        {"RightOnTheLastAppends", Qt::Key_Right, dsInsert, 3},
        {"RightOnTheUntouchedNewOneAddsNoMore", Qt::Key_Right, dsInsert, 3},
        {"LeftDropsIt", Qt::Key_Left, dsBrowse, 2},
        {"InsertInserts", Qt::Key_Insert, dsInsert, 3},
        {"EscapeCancels", Qt::Key_Escape, dsBrowse, 2},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        EditorKey(step.key);
        EXPECT_EQ(query.State(), step.state);
        EXPECT_EQ(query.RecordCount(), step.records);
    }
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(Editor()->isHidden()); // dgAlwaysShowEditor: Escape keeps it
}

TEST_F(GridHEdit, F2ShowsTheEditorEscapeHidesIt)
{
    // Removed before the data is bound and the grid shown; otherwise the editor would already be
    // open and F2 would have nothing to show.
    grid->SetOptions(grid->Options() - dgAlwaysShowEditor);
    OpenEditable(2);
    EXPECT_FALSE(grid->EditorMode());
    Key(Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_FALSE(Editor()->isHidden());
    EditorKey(Qt::Key_Escape);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_TRUE(Editor()->isHidden());
    EXPECT_TRUE(grid->hasFocus());
    // Typing on the grid starts editing the cell with that character.
    Key(Qt::Key_Down);
    // The key goes to the grid, not the editor. The text must be "z" alone: the character replaces
    // what the cell held.
    QTest::keyClicks(grid, "z");
    EXPECT_EQ(Editor()->text(), "z");
    EXPECT_EQ(query.State(), dsEdit);
}

// Entering and leaving a null cell without typing must not turn null into an empty string. Enter
// and Left walk out of the cell and the record, and the missing post shows that the record was not
// taken as changed.
TEST_F(GridHEdit, NullFieldEditsEmptyAndStaysNull)
{
    OpenEditable(3);
    query.Last();
    grid->SetSelectedIndex(2);
    EXPECT_EQ(Editor()->text(), "");
    EditorKey(Qt::Key_Return);
    EditorKey(Qt::Key_Left);
    EXPECT_TRUE(posted.isEmpty());
    query.Last();
    EXPECT_TRUE(query.FieldByName("note")->IsNull());
}

TEST_F(GridHEdit, PasteAndCtrlDeleteGoThroughTheRecords)
{
    OpenEditable(4);
    // Without this option Ctrl+Delete removes the records without asking first.
    grid->SetOptions(grid->Options() - dgConfirmDelete);
    // One line with two fields makes one new record; the two fields it lacks stay null.
    QGuiApplication::clipboard()->setText(QStringLiteral("11\tabc\r\n"));
    grid->EditPaste();
    EXPECT_EQ(posted, QStringList{"insert 11,abc,,"});
    EditorKey(Qt::Key_Escape);
    query.First();
    EditorKey(Qt::Key_Right, Qt::ShiftModifier);
    EditorKey(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(deleted.size(), 2);
    EXPECT_TRUE(grid->SelectedCols()->IsEmpty());
    // Four records, one more by pasting, two deleted: three are left.
    EXPECT_EQ(query.RecordCount(), 3);
}

// Section 0 is the column of the current record, so the open editor has to follow the new width.
TEST_F(GridHEdit, WideningTheRecordColumnsWidensTheEditor)
{
    OpenEditable(5);
    grid->horizontalHeader()->resizeSection(0, 120);
    EXPECT_EQ(grid->DefaultColWidth(), 120);
    EXPECT_FALSE(Editor()->isHidden());
    EXPECT_EQ(Editor()->width(), 119); // inside the grid line
}

// --- Rows: looks of their own, moves --------------------------------------------------

TEST_F(GridH, RowLooksAreAssignedOrTheGridsAndPainted)
{
    Open(3);
    Show();
    TRow *row = grid->Rows()->Items(1);
    EXPECT_EQ(row->Color(), grid->Color());
    EXPECT_EQ(row->Title()->Color(), grid->FixedColor());
    EXPECT_TRUE(row->AssignedValues().IsEmpty());
    row->SetColor(clYellow);
    row->Title()->SetColor(clLime);
    QFont bold = grid->font();
    bold.setBold(true);
    row->SetFont(bold);
    EXPECT_TRUE(row->AssignedValues().Has(cvColor));
    EXPECT_TRUE(row->Font().bold());
    EXPECT_FALSE(grid->Rows()->Items(0)->Font().bold());
    QApplication::processEvents();
    const QImage image = grid->grab().toImage();
    const QRect cell = grid->GetCellRect(2, 2); // record 2, field name: not current
    // The pixel lies near the lower right corner, clear of the text on the left and inside the
    // grid line, so it shows the background.
    EXPECT_EQ(image.pixelColor(cell.right() - 3, cell.bottom() - 2), ColorToQColor(clYellow));
    const QRect title = grid->GetCellRect(0, 2);
    EXPECT_EQ(image.pixelColor(title.right() - 3, title.bottom() - 2), ColorToQColor(clLime));
    // Read-only and alignment of a row on an open result are its field's.
    row->SetReadOnly(true);
    EXPECT_TRUE(query.FieldByName("name")->ReadOnly());
    // A row built for a new field starts from the defaults again.
    query.Close();
    Open(3);
    EXPECT_TRUE(grid->Rows()->Items(1)->AssignedValues().IsEmpty());
    EXPECT_EQ(grid->Rows()->Items(1)->Color(), grid->Color());
}

// The user cannot drag titles here, but moveSection works from code all the same. Moving section 0
// to place 2 turns id, name, note, amount into name, note, id, amount.
TEST_F(GridH, AMovedRowReportsItsFieldIndexes)
{
    Open(2);
    Show();
    // The pair of -1 stands for no report yet, so a handler that was not called fails the
    // comparison.
    std::pair<int, int> moved{-1, -1};
    grid->OnRowMoved = [&](int from, int to) { moved = {from, to}; };
    EXPECT_FALSE(grid->verticalHeader()->sectionsMovable());
    grid->verticalHeader()->moveSection(0, 2);
    // The result is read only after the events have run, so the reordering may finish outside the
    // moveSection call.
    QApplication::processEvents();
    EXPECT_EQ(moved, (std::pair<int, int>{0, 2}));
    QStringList names;
    for (int i = 0; i < grid->Rows()->Count(); ++i)
        names << grid->Rows()->Items(i)->FieldName();
    EXPECT_EQ(names, (QStringList{"name", "note", "id", "amount"}));
    // The data set keeps the order: the record grid on it shows it too.
    EXPECT_EQ(query.Fields(2)->FieldName(), "id");
}

} // namespace
