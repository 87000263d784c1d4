// The record grid: its shape over closed, empty and open results, options,
// the window of records on screen, painting, and the copy text.
#include "gridtest.h"

#include "controls/zkdbgrid_p.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zksub_datetime.h"
#include "platform/fonts/fontmap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

using Grid = GridTest;

// Each case rebuilds the grid and then applies its own set-up, so the expected shape comes from
// that set-up alone. Only an open result brings one column per field, even with no records. In the
// other three cases the grid falls back to a single placeholder column.
TEST_F(Grid, ClosedAbsentAndEmptyResultsShowATitleRowOneEmptyRowAndOneColumn)
{
    struct Case
    {
        const char *name;
        std::function<void(Grid *)> setUp;
        // Data columns only. ColCount also counts the indicator column, so 1 here means a ColCount
        // of 2, and 4 means 5.
        int columns;
    };
    const Case cases[] = {
        {"no data source", [](Grid *) {}, 1},
        {"closed query", [](Grid *t) { t->grid->SetDataSource(&t->source); }, 1},
        {"opened then closed",
         [](Grid *t) {
             t->OpenNumbered(3);
             t->query.Close();
         },
         1},
        {"empty result", [](Grid *t) { t->OpenNumbered(0); }, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The grid is replaced but the fixture's query is not, so the query is closed by hand
        // below before the set-up runs. The new grid has no data source until a case attaches one.
        delete grid;
        grid = new TzkDBGridV;
        grid->resize(400, 300);
        query.Close();
        c.setUp(this);
        // One title row and one empty record row. The model counts record rows only, which is why
        // it reports 1 further down.
        EXPECT_EQ(grid->RowCount(), 2);
        EXPECT_EQ(grid->ColCount(), 1 + c.columns);
        EXPECT_EQ(grid->Columns()->Count(), c.columns);
        EXPECT_EQ(grid->model()->rowCount(), 1);
    }
}

TEST_F(Grid, DefaultColumnsFollowTheFields)
{
    // The numbered result has the fields id, name, note and amount, in that order, which the
    // column numbers below rely on.
    OpenNumbered(3);
    ASSERT_EQ(grid->Columns()->Count(), 4);
    EXPECT_EQ(grid->Columns()->State(), csDefault);
    EXPECT_EQ(grid->Columns()->Items(1)->Title()->Caption(), "name");
    // The numeric id is aligned right and the text field name left, both taken from the field.
    EXPECT_EQ(grid->Columns()->Items(0)->Alignment(), taRightJustify);
    EXPECT_EQ(grid->Columns()->Items(1)->Alignment(), taLeftJustify);
    // Model indexes start at zero and leave out the title row and the indicator, so (1, 1) is the
    // name in the second record.
    EXPECT_EQ(grid->model()->data(grid->model()->index(1, 1)).toString(), "名前2");
    EXPECT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), "amount");
    // A hidden field has no column; a new result new columns.
    query.Fields(2)->SetVisible(false);
    // With note hidden, amount moves up from column 3 to column 2.
    EXPECT_EQ(grid->Columns()->Count(), 3);
    EXPECT_EQ(grid->Columns()->Items(2)->FieldName(), "amount");
    Open({DescribeColumn("x", "int")}, {{1}});
    ASSERT_EQ(grid->Columns()->Count(), 1);
    EXPECT_EQ(grid->Columns()->Items(0)->Field(), query.Fields(0));
}

// Default columns are bound to the fields at their places, so that two of
// one name (a self-join's a.Name, b.Name) each show their own; given
// columns still find their fields by name.
TEST_F(Grid, DefaultColumnsOfOneNameShowTheirOwnFields)
{
    // The two Name fields hold different values, so a lookup by name would show the first company
    // twice.
    Open({DescribeColumn("id", "int"), DescribeColumn("Name", "nvarchar", 20), DescribeColumn("Name", "nvarchar", 20)},
         {{1, QStringLiteral("株式会社みなと商事"), QStringLiteral("北斗物産株式会社")}});
    ASSERT_EQ(grid->Columns()->Count(), 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(grid->Columns()->Items(c)->Field(), query.Fields(c)) << c;
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 2)).toString(), QStringLiteral("北斗物産株式会社"));
    // The index is that of a data column, without the indicator, so 2 is the second Name.
    grid->SetSelectedIndex(2);
    EXPECT_EQ(grid->SelectedField(), query.Fields(2));

    // Customised columns look their field up by name and take the first match, so the last column
    // now lands on field 1 instead of field 2.
    grid->Columns()->SetState(csCustomized);
    ASSERT_EQ(grid->Columns()->Count(), 3);
    EXPECT_EQ(grid->Columns()->Items(2)->Field(), query.Fields(1));
}

TEST_F(Grid, TheCurrentColumnMovesThroughItsEvents)
{
    OpenNumbered(2);
    QStringList events;
    // The handlers record SelectedIndex as they see it: the exit handler still reads the old
    // column, the enter handler already reads the new one. Moving from 0 to 2 therefore logs exit
    // 0 and then enter 2.
    grid->OnColExit = [&] { events << QString("exit %1").arg(grid->SelectedIndex()); };
    grid->OnColEnter = [&] { events << QString("enter %1").arg(grid->SelectedIndex()); };
    grid->SetSelectedIndex(2);
    // Selecting a field moves to the column that shows it, and raises the same pair of events as a
    // move by index.
    grid->SetSelectedField(query.Fields(3));
    EXPECT_EQ(events, (QStringList{"exit 0", "enter 2", "exit 2", "enter 3"}));
    EXPECT_EQ(grid->SelectedField(), query.Fields(3));
    // A column exit that moves the column itself abandons the move.
    grid->OnColExit = [&] { grid->SetSelectedIndex(1); };
    grid->OnColEnter = nullptr;
    // The column is 3 at this point. The move to 0 runs the exit handler, which goes to 1, and the
    // outer move must then stop rather than carry on to 0.
    grid->SetSelectedIndex(0);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    // Without an open result the move ends in the closed-data-set error.
    query.Close();
    // The exit handler is dropped first, as it would start a second move from inside the one being
    // tested.
    grid->OnColExit = nullptr;
    EXPECT_THROW(grid->SetSelectedIndex(0), EInvalidGridOperation);
}

TEST_F(Grid, ANewOrDestroyedDataSourceTakesTheGridWithIt)
{
    // Held by a unique_ptr so that the source can be destroyed while the grid is still attached to
    // it.
    auto other = std::make_unique<TDataSource>();
    OpenNumbered(3);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    // The new source has no data set yet, so the selection is emptied and the grid returns to its
    // single placeholder column.
    grid->SetDataSource(other.get());
    EXPECT_TRUE(grid->SelectedRows()->IsEmpty());
    EXPECT_EQ(grid->Columns()->Count(), 1);
    // Giving the attached source a data set is enough to rebuild the columns; the grid's own
    // source is not set again.
    other->SetDataSet(&query);
    EXPECT_EQ(grid->Columns()->Count(), 4);
    // The grid has to notice the destruction and let go of the source, leaving an inactive link
    // rather than a pointer to a dead object.
    other.reset();
    EXPECT_FALSE(grid->DataLink()->Active());
    EXPECT_EQ(grid->Columns()->Count(), 1);
}

TEST_F(Grid, TheFormSetUpGivesTheResultFont)
{
    // The options are global, so they are saved here and put back at the end. The checks between
    // are EXPECTs, which do not leave the function when they fail, so the restoring line is still
    // reached.
    const TzkOption saved = zkOption;
    zkOption.DataFontName = QStringLiteral("ＭＳ ゴシック");
    zkOption.DataFontSize = 12;
    TzkForm::ApplyControlSettings(grid);
    // The configured family goes through the font map, so the expected name is whatever the map
    // gives for it and not the configured name itself.
    EXPECT_EQ(grid->font().family(), FontMap::substitute(QStringLiteral("ＭＳ ゴシック")));
    EXPECT_EQ(grid->font().pointSize(), 12);
    EXPECT_TRUE(grid->font().fixedPitch());
    // No column or title font was assigned, so both follow the font just given to the grid.
    EXPECT_EQ(grid->Columns()->Items(0)->Font(), grid->font());
    EXPECT_EQ(grid->TitleFont(), grid->font());
    zkOption = saved;
}

TEST_F(Grid, OptionsAreNormalised)
{
    const TDBGridOptions start = grid->Options();
    EXPECT_TRUE(start == TDBGridOptions::Default() + dgAlwaysShowEditor);
    // Row selection rules out the cell editor: dgEditing and dgAlwaysShowEditor are dropped from
    // the set, while dgTitles stays.
    grid->SetOptions({dgRowSelect, dgEditing, dgAlwaysShowEditor, dgTitles});
    EXPECT_TRUE(grid->Options() == (TDBGridOptions{dgRowSelect, dgTitles}));

    OpenNumbered(5);
    grid->SetOptions(start + dgMultiSelect);
    query.SetRecNo(2);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    grid->SetOptions(grid->Options() + dgAlwaysShowSelection); // adding keeps them
    EXPECT_EQ(grid->SelectedRows()->Count(), 1);
    grid->SetOptions(grid->Options() - dgMultiSelect); // removing clears them
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);

    // Without the indicator and the title row both offsets are zero, so raw and data columns
    // coincide: four fields give a ColCount of 4, and raw column 0 is data column 0.
    grid->SetOptions(grid->Options() - dgIndicator - dgTitles);
    EXPECT_EQ(grid->IndicatorOffset(), 0);
    EXPECT_EQ(grid->TitleOffset(), 0);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->RawToDataColumn(0), 0);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible() && grid->isVisible());
}

TEST_F(Grid, TheWindowOfRecordsHoldsTheCurrentRecordAndFillsTheScreen)
{
    // The height is kept small so that 100 records cannot fit. The two ASSERTs below stop the test
    // if the number of visible rows is unsuitable for the moves that follow.
    grid->resize(400, 200);
    OpenNumbered(100);
    Show();
    const int visible = grid->VisibleRowCount();
    ASSERT_GT(visible, 2);
    ASSERT_LT(visible, 20);
    // The extra row is the title row.
    EXPECT_EQ(grid->RowCount(), visible + 1);
    TGridDataLink *link = grid->DataLink();
    query.Last();
    // FirstPosition counts records from zero. With 10 visible rows, the last record puts records
    // 91 to 100 on screen: the first position is 90 and the active row is 9.
    EXPECT_EQ(link->FirstPosition(), 100 - visible);
    EXPECT_EQ(link->ActiveRecord(), visible - 1);
    EXPECT_EQ(grid->model()->data(grid->model()->index(visible - 1, 0)).toString(), "100");
    query.MoveBy(-visible); // one above the window: it becomes the top row
    EXPECT_EQ(link->ActiveRecord(), 0);
    // With 10 visible rows, moving back 10 from record 100 reaches record 90, just above the
    // window. The window shifts by that one record only, from first position 90 to 89.
    EXPECT_EQ(link->FirstPosition(), 99 - visible);
    query.First();
    EXPECT_EQ(link->FirstPosition(), 0);
    // The scroll bar stands for the records.
    EXPECT_EQ(grid->verticalScrollBar()->minimum(), 1);
    // The range runs over record numbers from 1 to 100, and the value is the current record's
    // number, not that of the top row.
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 100);
    EXPECT_EQ(grid->verticalScrollBar()->pageStep(), visible);
    query.SetRecNo(40);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 40);
    // Fewer records than rows: all of them, and the rest of the screen empty.
    OpenNumbered(2);
    // Two records and the title row: the window shrinks to the records there are, however many
    // rows would fit.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(link->RecordCount(), 2);
}

TEST_F(Grid, DateTimeFieldsLeftAtWidth18TakeTheFormatsLength)
{
    // The format settings are global and are restored at the end of the test.
    const TzkFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = "yyyy/MM/dd";
    FormatSettings.ShortTimeFormat = "H:mm";
    Open({DescribeColumn("d", "datetime"), DescribeColumn("e", "datetime2"), DescribeColumn("n", "nvarchar", 18)},
         {{QVariant(), QVariant(), "x"}});
    query.Fields(0)->SetDisplayWidth(18);
    // The date format has 10 characters and the time format 4, with a space between them: 10 + 1 +
    // 4 = 15 replaces the 18.
    EXPECT_EQ(query.Fields(0)->DisplayWidth(), 15);
    // No width was set on this field, so it keeps the default for its column definition.
    EXPECT_EQ(query.Fields(1)->DisplayWidth(), DefaultDisplayWidth(query.Fields(1)->Def()));
    query.Fields(2)->SetDisplayWidth(18);
    EXPECT_EQ(query.Fields(2)->DisplayWidth(), 18); // not a date
    FormatSettings = saved;
}

// --- Copy ------------------------------------------------------------------------

class GridCopy : public GridTest
{
protected:
    // Three text columns a, b and c. The tests mostly name a value by its column and record, so b2
    // in an expected text can be traced to its cell.
    void OpenValues(const QList<QVariantList> &rows)
    {
        Open({DescribeColumn("a", "nvarchar", 20), DescribeColumn("b", "nvarchar", 20),
              DescribeColumn("c", "nvarchar", 20)},
             rows);
    }
    // Adds the records to the selection without clearing it, and leaves the last one listed as the
    // current record.
    void Select(const QList<int> &recNos)
    {
        for (int r : recNos) {
            query.SetRecNo(r);
            grid->SelectedRows()->SetCurrentRowSelected(true);
        }
    }
    QString Text()
    {
        QString text;
        grid->SelectionText(&text);
        return text;
    }
};

TEST_F(GridCopy, SelectedRecordsAcrossTheFieldRange)
{
    OpenValues({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}});
    struct Case
    {
        const char *name;
        QList<int> records;
        // Data columns counted from zero, both ends included. The end may lie before the start or
        // past the last column.
        int start, end;
        // When true, the range is ignored and the fields of the whole record are copied.
        bool whole;
        QString text;
    };
    // Records come out in result order, not in the order of selection: 3 then 1 gives record 1
    // first. A range of 2 to 0 is read as 0 to 2, and one of 1 to 9 stops at the last column.
    // Several records each end in a line break, while a single record has none.
    const Case cases[] = {
        {"two records, fields 1 to 2", {3, 1}, 1, 2, false, "b1\tc1\r\nb3\tc3\r\n"},
        {"reversed range", {1, 2}, 2, 0, false, "a1\tb1\tc1\r\na2\tb2\tc2\r\n"},
        {"one field", {2, 3}, 1, 1, false, "b2\r\nb3\r\n"},
        {"one record has no line end", {2}, 0, 1, false, "a2\tb2"},
        {"whole records", {1, 3}, 2, 2, true, "a1\tb1\tc1\r\na3\tb3\tc3\r\n"},
        {"a range past the last field", {1}, 1, 9, false, "b1\tc1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Select only adds, so the records of the case before have to go first.
        grid->SelectedRows()->Clear();
        Select(c.records);
        grid->SetColStart(c.start);
        grid->SetColEnd(c.end);
        // A static setting shared by the class and not held by this grid, so each case sets it,
        // whether true or false.
        TzkDBGridV::SetWholeRecordSelectedV(c.whole);
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(GridCopy, ValuesWithTabsLineBreaksAndQuotesAreQuoted)
{
    // The first two records hold a tab, both kinds of line break and quotes. The third has a NULL
    // beside an empty string, to show that they copy alike.
    OpenValues({{"x\ty", "1\r\n2", "\""}, {"a\rb", "p\nq", "say \"hi\""}, {QVariant(), "", "plain"}});
    Select({1, 2, 3});
    grid->SetColStart(0);
    grid->SetColEnd(2);
    // A value with a tab, line break or quote is wrapped in quotes, and quotes inside it are
    // doubled, so a lone quote becomes four. CR LF and a lone CR inside a value both turn into LF,
    // which leaves CR LF to mark the end of a record. NULL and the empty string both give nothing,
    // without quotes.
    EXPECT_EQ(Text(), "\"x\ty\"\t\"1\n2\"\t\"\"\"\"\r\n"
                      "\"a\nb\"\t\"p\nq\"\t\"say \"\"hi\"\"\"\r\n"
                      "\t\tplain\r\n");
}

TEST_F(GridCopy, WithoutSelectedRecordsTheCurrentCellIsCopiedAsItIs)
{
    OpenValues({{"a1", "two\tparts\r\nand lines", "c1"}});
    grid->SetSelectedIndex(1);     // a column move selects the record ...
    grid->SelectedRows()->Clear(); // ... as a plain click would not
    // A single cell is copied raw: the tab and the CR LF stay as they are and no quotes are added,
    // unlike with selected records.
    EXPECT_EQ(Text(), "two\tparts\r\nand lines");
    grid->CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "two\tparts\r\nand lines");
}

TEST_F(GridCopy, SelectAllTakesEveryRecordAndColumnAndEndsOnTheLast)
{
    OpenValues({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}});
    grid->SelectAllRecords();
    EXPECT_EQ(grid->SelectedRows()->Count(), 2);
    EXPECT_EQ(grid->ColStart(), 0);
    // The end is the number of columns, one past the last index 2. Copying cuts the range at the
    // last column, so the text below still ends with c.
    EXPECT_EQ(grid->ColEnd(), 3);
    EXPECT_EQ(query.RecNo(), 2);
    EXPECT_EQ(Text(), "a1\tb1\tc1\r\na2\tb2\tc2\r\n");
    query.First();
    // Only the current record is taken out of the selection. One record remains, and its text
    // therefore has no line end.
    grid->SelectedRows()->SetCurrentRowSelected(false);
    EXPECT_EQ(Text(), "a2\tb2\tc2");
    grid->SelectedRows()->Clear();
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);
}

TEST_F(GridCopy, TheMainWindowsCopyAndSelectAllReachTheFocusedGrid)
{
    OpenValues({{"a1", "b1", "c1"}, {"a2", "b\t2", "c2"}});
    // The commands are reached through the widget alone, as a caller would that knows only which
    // control has the focus. A null result would mean the grid offers no edit commands.
    IzkEditCommands *commands = EditCommandsOf(grid);
    ASSERT_NE(commands, nullptr);
    commands->EditSelectAll();
    EXPECT_EQ(grid->SelectedRows()->Count(), 2);
    EXPECT_EQ(grid->ColEnd(), 3);
    // The same quoting applies as for the grid's own copy, so the value with a tab arrives in
    // quotes.
    commands->EditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a1\tb1\tc1\r\na2\t\"b\t2\"\tc2\r\n");
    // Editing commands change nothing while the grid only browses.
    commands->EditDelete();
    commands->EditPaste();
    // Neither deleting nor pasting may remove or add a record, even with all records still
    // selected.
    EXPECT_EQ(query.RecordCount(), 2);
}

// --- Painting --------------------------------------------------------------------

class GridPaint : public GridTest
{
protected:
    // Samples the background near the top right corner of a cell, 4 pixels in and 2 down, where
    // the text is not expected to reach. Column and row are raw, so 0 is the indicator and the
    // title row. The rectangle is applied to the image unscaled, which counts on one image pixel
    // for each widget pixel.
    QColor CellColour(int col, int row)
    {
        const QImage image = grid->grab().toImage();
        const QRect r = grid->CellRect(col, row);
        return image.pixelColor(r.left() + r.width() - 4, r.top() + 2);
    }
};

TEST_F(GridPaint, SelectedRecordsAreHighlightedAcrossTheFieldRangeOrWhole)
{
    grid->SetOptions(grid->Options() + dgMultiSelect + dgAlwaysShowSelection);
    // Wide enough to have the sampled columns on screen.
    grid->resize(1000, 300);
    OpenNumbered(5);
    Show();
    const QColor highlight = ColorToQColor(clHighlight);
    query.SetRecNo(3);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    // The current record moves away from 3, so the highlight found there comes from the selection
    // and not from the current cell.
    query.SetRecNo(1);
    grid->SetColStart(1);
    grid->SetColEnd(2);
    EXPECT_EQ(CellColour(2, 3), highlight); // record 3, data column 1
    EXPECT_NE(CellColour(1, 3), highlight); // data column 0: outside the range
    EXPECT_NE(CellColour(2, 2), highlight); // record 2 is not selected
    TzkDBGridV::SetWholeRecordSelectedV(true);
    // Data column 0 lies outside the range 1 to 2 and was plain a moment ago; the whole-record
    // setting now overrides the range.
    EXPECT_EQ(CellColour(1, 3), highlight);
    EXPECT_EQ(CellColour(3, 3), highlight);
}

TEST_F(GridPaint, DrawingHandlersPaintWithTheCanvasAndReadTheRecordBeingPainted)
{
    Open({DescribeColumn("v", "nvarchar", 10)}, {{"a"}, {QVariant()}, {"c"}});
    Show();
    QList<int> recNos;
    QList<bool> nulls;
    // Installed after Show, so only the painting done by grab fills the two lists. While a cell is
    // painted, the query and the column's field must stand on that cell's record, although the
    // current record stays 1.
    grid->OnDrawColumnCell = [&](const QRect &rect, int, TColumn *column, TGridDrawState) {
        recNos << int(query.RecNo());
        nulls << column->Field()->IsNull();
        if (column->Field()->IsNull()) {
            grid->Canvas()->BrushColor = clYellow;
            grid->Canvas()->FillRect(rect);
        }
    };
    const QImage image = grid->grab().toImage();
    // One column and three records give one call per record, from top to bottom.
    EXPECT_EQ(recNos, (QList<int>{1, 2, 3}));
    EXPECT_EQ(nulls, (QList<bool>{false, true, false}));
    EXPECT_EQ(query.RecNo(), 1); // nothing moved
    // Raw column 1 and row 2 are the data column and the second record, the NULL that the handler
    // fills with yellow.
    const QRect r = grid->CellRect(1, 2);
    EXPECT_EQ(image.pixelColor(r.center()), QColor(Qt::yellow));
}

TEST_F(GridPaint, DrawingHandlersPaintInsideTheirCell)
{
    // A long text in the last column would otherwise run on into the empty
    // space beside it.
    Open({DescribeColumn("a", "int"), DescribeColumn("b", "bit")}, {{1, QVariant()}});
    // The two columns are narrow, so this width leaves empty space to the right of the last one
    // for stray text to show up in.
    grid->resize(600, 120);
    Show();
    grid->OnDrawColumnCell = [&](const QRect &rect, int, TColumn *, TGridDrawState) {
        TzkGridCanvas *canvas = grid->Canvas();
        canvas->FontColor = clBlack;
        // Forty solid blocks are far wider than either cell, so the text must be cut at the cell's
        // edge.
        canvas->TextOut(rect.left() + 2, rect.top() + 2, QString(40, QChar(0x2588)));
    };
    const QImage image = grid->grab().toImage();
    const QRect last = grid->CellRect(2, 1);
    // Proves that the handler did draw; without it, a handler that painted nothing would also pass
    // the check below.
    EXPECT_EQ(image.pixelColor(last.left() + 4, last.center().y()), QColor(Qt::black));
    int inked = 0;
    // Looks along the middle of the row just beyond the last cell, where blocks that ran on would
    // cross. Starting 2 pixels out keeps the cell's own edge from counting.
    for (int x = last.right() + 2; x < last.right() + 60; ++x)
        inked += qGray(image.pixel(x, last.center().y())) < 60;
    EXPECT_EQ(inked, 0);
}

TEST_F(GridPaint, TheIndicatorShowsTheCurrentAndTheSelectedRecords)
{
    grid->SetOptions(grid->Options() + dgMultiSelect);
    OpenNumbered(4);
    Show();
    query.SetRecNo(3);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    // Selected and current record are kept apart, so that row 2 should show only the arrow and row
    // 3 only the dot.
    query.SetRecNo(2);
    const QImage image = grid->grab().toImage();
    // Counts the dark pixels in a row's indicator cell. Rows count from the title row at 0, so row
    // n is record n here.
    const auto inked = [&](int row) {
        const QRect r = grid->CellRect(0, row);
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 60;
        return dark;
    };
    EXPECT_EQ(inked(1), 0);
    EXPECT_GT(inked(2), 4); // arrow
    EXPECT_GT(inked(3), 4); // dot
    EXPECT_EQ(inked(4), 0);
}

// What a result looks like: Japanese text, NULLs (marked by a drawing
// handler as the result frame marks them), dates and numbers. Written as a
// picture when ZK_SCREENSHOT_DIR is set.
TEST_F(GridPaint, AResultWithJapaneseTextNullsDatesAndNumbers)
{
    grid->SetOptions(grid->Options() + dgMultiSelect);
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"), 10);
    grid->setFont(font);
    Open({DescribeColumn("社員番号", "int"), DescribeColumn("氏名", "nvarchar", 12), DescribeColumn("入社日", "date"),
          DescribeColumn("更新日時", "datetime2", 0, 0, 3), DescribeColumn("給与", "decimal", 0, 12, 2),
          DescribeColumn("備考", "nvarchar", 20)},
         {{1001, "山田 太郎", QDate(2015, 4, 1), QDateTime(QDate(2024, 3, 15), QTime(9, 30, 15, 250), Qt::UTC),
           "350000.00", "東京本社"},
          {1002, "佐藤 花子", QDate(2018, 10, 1), QVariant(), "412500.50", QVariant()},
          {1003, "John Smith", QVariant(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC), "-1200.75",
           "タブ\t改行\nを含む"},
          {1004, "鈴木 一郎", QDate(2020, 1, 6), QDateTime(QDate(2024, 1, 6), QTime(8, 0), Qt::UTC), QVariant(),
           "ｶﾀｶﾅ・ひらがな・漢字"},
          {1005, "高橋 美咲", QDate(2021, 7, 15), QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC), "298000.00",
           ""}});
    grid->OnDrawColumnCell = [&](const QRect &rect, int, TColumn *column, TGridDrawState state) {
        // Selected cells are left with their normal painting, so the highlight is not wiped out.
        // Elsewhere the cell is filled first, and the marker is then drawn on a clean background.
        if (column->Field()->IsNull() && !(state & gdSelected)) {
            TzkGridCanvas *canvas = grid->Canvas();
            canvas->FillRect(rect);
            canvas->FontColor = clBlue;
            canvas->TextOut(rect.left() + 2, rect.top() + 2, QStringLiteral("(NULL)"));
        }
    };
    grid->resize(760, 200);
    Show();
    query.SetRecNo(2);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    query.SetRecNo(3);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    grid->SetColStart(1);
    grid->SetColEnd(3);
    // The current record ends on 4, outside the selected records 2 and 3, so the picture shows
    // both kinds of indicator.
    query.SetRecNo(4);
    const QImage image = grid->grab().toImage();
    // When the variable is unset or empty no picture is written, but the checks still run.
    const QString dir = qEnvironmentVariable("ZK_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + QStringLiteral("/grid.png"));
    // The value carries 250 milliseconds, but the text stops at whole seconds.
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 3)).toString(), "2024/03/15 09:30:15");
    // The salary of the fourth record is NULL. The model gives empty text; the (NULL) marker
    // exists only in what the handler paints.
    EXPECT_EQ(grid->model()->data(grid->model()->index(3, 4)).toString(), "");

    // Many records, at their end, a range of them selected.
    OpenNumbered(10000);
    grid->resize(560, 240);
    query.Last();
    // Two steps back from record 10000 is 9998, which leaves room for exactly two key presses
    // downwards.
    query.MoveBy(-2);
    grid->SetSelectedIndex(1);
    // The column move above selects the record, so the selection is emptied to let the key presses
    // build it alone.
    grid->SelectedRows()->Clear();
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    // The record where the extension began is included, so two presses select three records.
    EXPECT_EQ(SelectedIds(), (QList<int>{9998, 9999, 10000}));
    if (!dir.isEmpty()) {
        grid->grab().toImage().save(dir + QStringLiteral("/grid_many.png"));
        // Five pictures in slots of 40 pixels, each scaled to 24 by 44 and set 8 pixels in; the
        // third starts at 2 * 40 + 8 = 88.
        QImage strip(5 * 40, 60, QImage::Format_RGB32);
        strip.fill(Qt::white);
        QPainter p(&strip);
        for (int i = 0; i < 5; ++i)
            p.drawPixmap(QRect(i * 40 + 8, 4, 24, 44), TzkDBGridV::IndicatorImages().at(i));
        // Painting has to be finished before the image is saved.
        p.end();
        strip.save(dir + QStringLiteral("/grid_indicators.png"));
    }
}

} // namespace
