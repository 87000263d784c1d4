// The tool windows' table export: workbook and clipboard by the window's
// record, from a list view, a string grid or an item model.
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"
#include "support/nullmainform.h"
#include "support/xlsx/xlsxread.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The main window's progress services: records the loop messages and can
// latch ESC when the progress reaches a count.
class LoopMainForm : public TNullMainForm
{
public:
    void SetDefMessage() override
    {
        ++defMessages;
        looping = false;
    }
    void SetLoopMessage(int NowCount, int MaxCount) override
    {
        ++loops;
        looping = true;
        lastLoop = MaxCount;
        if (NowCount == escapeAt)
            SetEscapeLatch();
    }
    void SetProgressMessage(int NowCount, int) override
    {
        ++progress;
        looping = true;
        if (NowCount == escapeAt)
            SetEscapeLatch();
    }

    int loops = 0;        // progress offering ESC
    int progress = 0;     // progress without it
    bool looping = false; // the status bar shows a loop's progress
    int lastLoop = -1;
    int defMessages = 0;
    int escapeAt = -1;
};

// The options the export reads and writes, back as they were after a test.
class OptionsKept
{
public:
    OptionsKept()
        : m_saved(zkOption)
    {
        zkOption.ExcelExt = QStringLiteral(".xlsx");
        zkOption.PasteDialog = false;
        zkOption.PasteColumn = 1;
    }
    ~OptionsKept() { zkOption = m_saved; }

private:
    TzkOption m_saved;
};

// Four columns, the last the capture's BinaryData; a caption and a value
// with a line break; a row with a sub-item beyond the columns (the
// comparison's parent).
void fillList(TzkListView &list)
{
    for (const char *c : {"名前", "種類", "SQL", "BinaryData"})
        list.AddColumn(QString::fromUtf8(c), 80);
    list.AddItem(QStringLiteral("a"), -1, {"TABLE", "select 1", "0x01"});
    list.AddItem(QStringLiteral("b\r\nc"), -1, {"VIEW", "select\r\n2", "0x02"});
    list.AddItem(QStringLiteral("d"), -1, {"PROC", "exec p", "0x03", "parent"});
}

// The same table as an item model.
void fillModel(QStandardItemModel &model)
{
    model.setHorizontalHeaderLabels({"名前", "種類", "SQL", "BinaryData"});
    const QList<QStringList> rows = {
        {"a", "TABLE", "select 1", "0x01"}, {"b\r\nc", "VIEW", "select\r\n2", "0x02"}, {"d", "PROC", "exec p", "0x03"}};
    for (const QStringList &row : rows) {
        QList<QStandardItem *> items;
        for (const QString &text : row)
            items << new QStandardItem(text);
        model.appendRow(items);
    }
}

// Two columns, the header row and two rows.
void fillGrid(TzkStringGrid &grid)
{
    grid.SetColCount(2);
    grid.SetRowCount(3);
    grid.SetHeader({"列", "コメント"});
    grid.SetRows(1, {"x", "1行目\r\n2行目"});
    grid.SetRows(2, {"y", ""});
}

// A window with the exporter over one of the fixture's tables.
struct ExportWindow
{
    enum Source { List, Grid, Model };
    ExportWindow(Source source, const TzkToolExportOption &option, bool filled = true)
    {
        actions = new TzkActionList(&window, QStringLiteral("actObject"));
        std::unique_ptr<IzkExportTable> table;
        if (source == List) {
            list = new TzkListView(&window);
            if (filled)
                fillList(*list);
            table = std::make_unique<TzkListExportTable>(list);
        } else if (source == Grid) {
            grid = new TzkStringGrid(&window);
            if (filled)
                fillGrid(*grid);
            table = std::make_unique<TzkGridExportTable>(grid);
        } else {
            model = std::make_unique<QStandardItemModel>();
            if (filled)
                fillModel(*model);
            table = std::make_unique<TzkModelExportTable>(model.get());
        }
        exporter = new ToolListExport(&window, actions, std::move(table), option);
        exporter->AskExcelFile = [this](QWidget *, QString &fileName) {
            proposed = fileName;
            if (chosen.isEmpty())
                return false;
            fileName = chosen;
            return true;
        };
    }
    // Runs an action as the user would; returns the messages it showed.
    QStringList Run(QAction *action, const QStringList &answers = {})
    {
        return MessagesDuring([action] { action->trigger(); }, answers);
    }

    QWidget window;
    TzkActionList *actions = nullptr;
    TzkListView *list = nullptr;
    TzkStringGrid *grid = nullptr;
    std::unique_ptr<QStandardItemModel> model;
    ToolListExport *exporter = nullptr;
    QString proposed;
    QString chosen;
};

// The sheet part's <col> element of Excel column `column` (from 1).
QString colElement(const QString &path, int column)
{
    const QString sheet = QString::fromUtf8(ReadZipEntries(path).value(XlsxSheetPart(path, 1)));
    const QString tag = QStringLiteral("<col min=\"%1\" max=\"%1\"").arg(column);
    const qsizetype at = sheet.indexOf(tag);
    return at < 0 ? QString() : sheet.mid(at, sheet.indexOf(QLatin1Char('>'), at) - at);
}

struct RecordCase
{
    const char *name;
    TzkToolExportOption (*record)();
    ExportWindow::Source source;
    QList<QStringList> sheet;
    QString comma; // the clipboard with PasteColumn 1
    QString tab;   // and with 0
};

} // namespace

TEST(ToolListExport, WorkbookAndClipboardByRecord)
{
    const QList<QStringList> listSheet = {{"名前", "種類", "SQL", "BinaryData"},
                                          {"a", "TABLE", "select 1", "0x01"},
                                          {"b c", "VIEW", "select 2", "0x02"},
                                          {"d", "PROC", "exec p", "0x03"}};
    // An item caption goes to the clipboard as it is, in quotes since it
    // holds a line break; every other value with its line break as a blank.
    const QString allColumns = "a,TABLE,select 1,0x01\r\n\"b\nc\",VIEW,select 2,0x02\r\nd,PROC,exec p,0x03\r\n";
    const QString allTab = "a\tTABLE\tselect 1\t0x01\r\n\"b\nc\"\tVIEW\tselect 2\t0x02\r\nd\tPROC\texec p\t0x03\r\n";
    const RecordCase cases[] = {
        {"capture without BinaryData on the clipboard", &SqlCatchExportOption, ExportWindow::List, listSheet,
         "a,TABLE,select 1\r\n\"b\nc\",VIEW,select 2\r\nd,PROC,exec p\r\n",
         "a\tTABLE\tselect 1\r\n\"b\nc\"\tVIEW\tselect 2\r\nd\tPROC\texec p\r\n"},
        {"matrix", &TblAccessExportOption, ExportWindow::List, listSheet, allColumns, allTab},
        {"comparison without the parent", &ObjectCompExportOption, ExportWindow::List, listSheet, allColumns, allTab},
        {"a model as a list", &TblAccessExportOption, ExportWindow::Model, listSheet, allColumns, allTab},
        {"capture from a model", &SqlCatchExportOption, ExportWindow::Model, listSheet,
         "a,TABLE,select 1\r\n\"b\nc\",VIEW,select 2\r\nd,PROC,exec p\r\n",
         "a\tTABLE\tselect 1\r\n\"b\nc\"\tVIEW\tselect 2\r\nd\tPROC\texec p\r\n"},
        {"comment grid, header in the workbook only",
         &CommentExportOption,
         ExportWindow::Grid,
         {{"列", "コメント"}, {"x", "1行目 2行目"}, {"y", ""}},
         "x,1行目 2行目\r\ny,\r\n",
         "x\t1行目 2行目\r\ny\t\r\n"},
    };
    LoopMainForm main;
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        OptionsKept options;
        QTemporaryDir dir;
        ExportWindow w(c.source, c.record());
        w.chosen = dir.filePath(QStringLiteral("out.xlsx"));
        EXPECT_EQ(w.Run(w.exporter->actExcel), QStringList{"ファイルに出力しました。"});
        EXPECT_EQ(ReadXlsxCells(w.chosen), c.sheet);
        EXPECT_TRUE(XlsxPackageProblems(w.chosen).isEmpty());
        if (c.record == &CommentExportOption)
            EXPECT_TRUE(colElement(w.chosen, 4).contains(QStringLiteral("width=\"100.")))
                << colElement(w.chosen, 4).toStdString();
        else
            EXPECT_FALSE(colElement(w.chosen, 4).contains(QStringLiteral("width=\"100.")));

        for (int column : {1, 0}) {
            zkOption.PasteColumn = column;
            QApplication::clipboard()->setText(QStringLiteral("before"));
            EXPECT_EQ(w.Run(w.exporter->actCopy), QStringList{"クリップボードに出力しました。"});
            EXPECT_EQ(QApplication::clipboard()->text(), column == 1 ? c.comma : c.tab);
            EXPECT_EQ(zkOption.PasteColumn, column) << "rewritten with its own value";
        }
    }
    EXPECT_GT(main.loops, 0);
    EXPECT_GT(main.defMessages, 0);
}

// The actions follow the table's rows in the idle pass, the comment
// check's always; the button drops its menu down on its own click.
TEST(ToolListExport, ActionsEnablingCaptionsAndButton)
{
    OptionsKept options;
    ExportWindow empty(ExportWindow::List, SqlCatchExportOption(), false);
    empty.list->AddColumn(QStringLiteral("EventClass"), 80);
    empty.actions->UpdateActions();
    for (QAction *a : {empty.exporter->actExcel, empty.exporter->actCopy, empty.exporter->actOutput})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(empty.Run(empty.exporter->actCopy).isEmpty()) << "a disabled command does nothing";
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    empty.list->AddItem(QStringLiteral("x"));
    empty.actions->UpdateActions();
    EXPECT_TRUE(empty.exporter->actExcel->isEnabled());
    EXPECT_EQ(empty.exporter->actExcel->text(), "Excel出力");
    EXPECT_EQ(empty.exporter->actCopy->text(), "クリップボード出力");
    EXPECT_EQ(empty.exporter->actOutput->text(), "出力(&P)");
    EXPECT_EQ(empty.exporter->actExcel->toolTip(), "Excel出力");
    EXPECT_EQ(empty.exporter->actExcel->statusTip(), "実行結果をExcelに出力します。");
    EXPECT_EQ(empty.exporter->actOutput->statusTip(), "表の結果を外部に出力します。");

    ExportWindow comment(ExportWindow::Grid, CommentExportOption(), false);
    comment.actions->UpdateActions();
    EXPECT_TRUE(comment.exporter->actCopy->isEnabled()) << "always";
    EXPECT_EQ(comment.exporter->actExcel->text(), "Excel出力(&E)");
    EXPECT_EQ(comment.exporter->actCopy->text(), "クリップボード出力(&C)");

    QToolButton *button = comment.exporter->CreateOutputButton(&comment.window);
    EXPECT_EQ(button->objectName(), "btnOutput");
    EXPECT_EQ(button->defaultAction(), comment.exporter->actOutput);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(button->menu(), comment.exporter->popOutput);
    EXPECT_EQ(comment.exporter->popOutput->actions(),
              (QList<QAction *>{comment.exporter->actExcel, comment.exporter->actCopy}));
}

// The proposal is ExcelDir + stem + ExcelExt made unique; ExcelDir follows
// only a written file.
TEST(ToolListExport, FileNameProposalAndExcelDir)
{
    OptionsKept options;
    LoopMainForm main;
    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path(); // without its separator
    ExportWindow w(ExportWindow::List, TblAccessExportOption());
    EXPECT_TRUE(w.Run(w.exporter->actExcel).isEmpty()) << "cancelled";
    EXPECT_EQ(w.proposed, dir.path() + "/TBLACCESS.xlsx");
    EXPECT_EQ(zkOption.ExcelDir, dir.path());

    QFile(w.proposed).open(QIODevice::WriteOnly);
    w.chosen = dir.filePath(QStringLiteral("sub/一覧.xlsx"));
    EXPECT_EQ(w.Run(w.exporter->actExcel), QStringList{"ファイルに出力しました。"});
    EXPECT_EQ(w.proposed, dir.path() + "/TBLACCESS01.xlsx") << "made unique";
    EXPECT_EQ(zkOption.ExcelDir, dir.path() + "/sub/");
    EXPECT_EQ(ReadXlsxCells(w.chosen).size(), 4);

    // A file that cannot be written: the error is shown, the folder stays.
    QFile(dir.filePath(QStringLiteral("blocker"))).open(QIODevice::WriteOnly);
    w.chosen = dir.filePath(QStringLiteral("blocker/x.xlsx"));
    const QStringList shown = w.Run(w.exporter->actExcel);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("フォルダを作成できません。"))) << shown.at(0).toStdString();
    EXPECT_EQ(zkOption.ExcelDir, dir.path() + "/sub/");
}

// A statement longer than a cell holds is cut, a surrogate pair at the cut
// left out whole, and the finish message says how many values were cut.
TEST(ToolListExport, CutValuesAreReported)
{
    OptionsKept options;
    QTemporaryDir dir;
    ExportWindow w(ExportWindow::List, SqlCatchExportOption(), false);
    w.list->AddColumn(QStringLiteral("EventClass"), 80);
    w.list->AddColumn(QStringLiteral("TextData"), 80);
    QString statement = QString(TXlsxWorkbook::MaxTextLength - 1, QLatin1Char('s')) + QStringLiteral("\U0001F600");
    statement += QString(40000 - statement.size(), QLatin1Char('t'));
    ASSERT_EQ(statement.size(), 40000);
    w.list->AddItem(QStringLiteral("SQL:BatchCompleted"), -1, {statement});
    w.list->AddItem(QStringLiteral("RPC:Completed"), -1, {QStringLiteral("exec p")});
    w.chosen = dir.filePath(QStringLiteral("capture.xlsx"));
    const QStringList shown = w.Run(w.exporter->actExcel);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("ファイルに出力しました。")));
    EXPECT_TRUE(shown.at(0).contains(QStringLiteral("32,767文字"))) << shown.at(0).toStdString();
    EXPECT_TRUE(shown.at(0).contains(QStringLiteral(" 1 件"))) << shown.at(0).toStdString();
    const QList<QStringList> cells = ReadXlsxCells(w.chosen);
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells.at(1).at(1), statement.left(TXlsxWorkbook::MaxTextLength - 1));
    EXPECT_EQ(cells.at(2).at(1), "exec p");
}

// A table longer than a sheet holds is refused with the sheet's message,
// the file already there left as it was: never a workbook cut short.
TEST(ToolListExport, RowsPastTheSheetAreRefusedAndTheOldFileKept)
{
    class TallModel : public QAbstractTableModel
    {
    public:
        int rowCount(const QModelIndex & = {}) const override { return TXlsxWorkbook::MaxRows; }
        int columnCount(const QModelIndex & = {}) const override { return 1; }
        QVariant data(const QModelIndex &, int role) const override
        {
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("x")) : QVariant();
        }
    } model;
    OptionsKept options;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("old.xlsx"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    zkOption.ExcelDir = dir.path() + "/";
    QWidget window;
    auto *actions = new TzkActionList(&window);
    auto *exporter =
        new ToolListExport(&window, actions, std::make_unique<TzkModelExportTable>(&model), TblAccessExportOption());
    exporter->AskExcelFile = [&](QWidget *, QString &fileName) {
        fileName = target;
        return true;
    };
    const QStringList shown = MessagesDuring([&] { exporter->actExcel->trigger(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("Excelのシートに書き込める範囲"))) << shown.at(0).toStdString();
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.xlsx"}) << "nothing left";
    EXPECT_EQ(zkOption.ExcelDir, dir.path() + "/");
}

// With PasteDialog the one check box chooses the separator and is stored;
// No leaves clipboard and option alone.
TEST(ToolListExport, PasteDialogAsksWithOneCheckBox)
{
    OptionsKept options;
    ExportWindow w(ExportWindow::List, ObjectCompExportOption());
    zkOption.PasteDialog = true;
    zkOption.PasteColumn = 0;
    QStringList boxes;
    QString question;
    ModalScript script({[&](QWidget *d) {
                            for (QCheckBox *b : d->findChildren<QCheckBox *>())
                                boxes << b->text();
                            question = d->findChild<QLabel *>(QStringLiteral("Message"))->text();
                            d->findChild<QCheckBox *>(QStringLiteral("Check0"))->click();
                            Click(d->findChild<QPushButton *>(QStringLiteral("Yes")));
                        },
                        [](QWidget *d) { Click(d->findChild<QPushButton *>(QStringLiteral("OK"))); }});
    w.exporter->actCopy->trigger();
    EXPECT_EQ(script.Done(), 2);
    EXPECT_EQ(question, "結果をクリップボードにコピーしますか？");
    EXPECT_EQ(boxes, QStringList{"カンマ区切りにする(非チェック時はタブ区切り)"});
    EXPECT_EQ(zkOption.PasteColumn, 1);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("a,TABLE,")));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(w.Run(w.exporter->actCopy, {"No"}), QStringList{"結果をクリップボードにコピーしますか？"});
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(zkOption.PasteColumn, 1);
}

// ESC in a long copy: the rows so far go to the clipboard, reported as
// done, and the status bar gets its text back.
TEST(ToolListExport, EscapeKeepsTheRowsCopiedSoFar)
{
    OptionsKept options;
    LoopMainForm main;
    ExportWindow w(ExportWindow::List, TblAccessExportOption(), false);
    w.list->AddColumn(QStringLiteral("テーブル名"), 80);
    w.list->AddColumn(QStringLiteral("SQL"), 80);
    w.list->BeginUpdate();
    for (int i = 0; i < 100000; ++i)
        w.list->AddItem(QString::number(i), -1, {QStringLiteral("select %1").arg(i)});
    w.list->EndUpdate();
    w.exporter->EscapeInterval = 0; // ask at every row
    main.escapeAt = 5000;
    EXPECT_EQ(w.Run(w.exporter->actCopy),
              QStringList{"ESC キーにより中断しました。100,000 件中 4,999 件をクリップボードに出力しました。"});
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4999 + 1) << "the rows before the one ESC stopped, and nothing after the last CR LF";
    EXPECT_EQ(lines.at(0), "0,select 0");
    EXPECT_EQ(lines.at(4998), "4998,select 4998");
    EXPECT_EQ(main.lastLoop, 100000);
    EXPECT_EQ(main.defMessages, 1);

    // An ESC latched before the copy (a cancelled statement) is not its own.
    main.escapeAt = -1;
    SetEscapeLatch();
    w.exporter->EscapeInterval = 100;
    EXPECT_EQ(w.Run(w.exporter->actCopy), QStringList{"クリップボードに出力しました。"});
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 100000);
}

// The copy of the tool lists and the monitors: the options' header line
// and delimiter, the caller's rows and quoting; ESC keeps the rows copied
// so far and says how many of how many.
TEST(ToolListExport, AListCopyFollowsTheOptionsAndStopsAtEsc)
{
    OptionsKept options;
    LoopMainForm main;
    QWidget window;
    TzkListView list(&window);
    fillList(list);
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    zkOption.PasteHeader = true;

    TzkListOutput selected;
    selected.IsSelectedItemOnly = true;
    EXPECT_EQ(MessagesDuring([&] { CopyListToClipboard(&list, selected); }),
              QStringList{"クリップボードに出力しました。"});
    EXPECT_EQ(QApplication::clipboard()->text(), "名前,種類,SQL,BinaryData\r\na,TABLE,select 1,0x01\r\n"
                                                 "d,PROC,exec p,0x03\r\n");

    zkOption.PasteHeader = false;
    zkOption.PasteColumn = 0;
    TzkListOutput quoted;
    quoted.QuoteValues = true;
    MessagesDuring([&] { CopyListToClipboard(&list, quoted); });
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 3) << "a break inside a value quoted";
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("a\tTABLE\t")));

    // ESC asked at every row, pressed as the second row's progress shows.
    main.escapeAt = 2;
    EXPECT_EQ(MessagesDuring([&] { CopyListToClipboard(&list, quoted, 0); }),
              QStringList{"ESC キーにより中断しました。3 件中 1 件をクリップボードに出力しました。"});
    EXPECT_EQ(QApplication::clipboard()->text(), "a\tTABLE\tselect 1\t0x01\r\n");
}

// Numbers and dates go to the workbook as such, whatever padding or
// separators the list shows; everything else, and what does not read as its
// column's kind, as text. On the clipboard a value that would split its
// line or field is quoted, so that every line keeps every column.
TEST(ToolListExport, TypedCellsAndWholeValues)
{
    OptionsKept options;
    LoopMainForm main;
    QTemporaryDir dir;
    TzkToolExportOption record = TblAccessExportOption();
    record.Kinds = {TzkCellKind::Number, TzkCellKind::Number, TzkCellKind::DateTime, TzkCellKind::Text};
    for (ExportWindow::Source source : {ExportWindow::List, ExportWindow::Model}) {
        SCOPED_TRACE(source == ExportWindow::List ? "list" : "model");
        ExportWindow w(source, record, false);
        const QStringList captions{"ﾌﾟﾛｾｽID", "件数", "開始日時", "SQL"};
        const QList<QStringList> rows = {
            {"      63", "5,000", "2026/12/13 01:02:03", "1523"},
            {"-0.25", "1234567890123456", "2026/12/13", "a\tb"},
            {"0 - OK", "", "not a date", "x\ny \"q\""},
        };
        if (w.list) {
            for (const QString &c : captions)
                w.list->AddColumn(c, 80);
            for (const QStringList &r : rows)
                w.list->AddItem(r.first(), -1, r.mid(1));
        } else {
            w.model->setHorizontalHeaderLabels(captions);
            for (const QStringList &r : rows) {
                QList<QStandardItem *> items;
                for (const QString &text : r)
                    items << new QStandardItem(text);
                w.model->appendRow(items);
            }
        }
        w.chosen = dir.filePath(QStringLiteral("typed%1.xlsx").arg(int(source)));
        EXPECT_EQ(w.Run(w.exporter->actExcel), QStringList{"ファイルに出力しました。"});
        const QMap<QString, TXlsxCellInfo> cells = ReadXlsxCellInfo(w.chosen);
        const auto number = [&cells](const char *ref) {
            const TXlsxCellInfo cell = cells.value(QLatin1String(ref));
            return cell.type.isEmpty() ? cell.value : QStringLiteral("text ") + cell.value;
        };
        EXPECT_EQ(number("A1"), "text ﾌﾟﾛｾｽID") << "captions stay texts";
        EXPECT_EQ(number("A2"), "63");
        EXPECT_EQ(number("B2"), "5000");
        EXPECT_EQ(number("D2"), "text 1523") << "a text column keeps digits as text";
        EXPECT_EQ(number("A3"), "-0.25");
        EXPECT_EQ(number("B3"), "text 1234567890123456") << "more digits than a number holds";
        EXPECT_EQ(number("A4"), "text 0 - OK");
        EXPECT_FALSE(cells.contains(QStringLiteral("B4"))) << "an empty value writes no cell";
        EXPECT_EQ(number("C4"), "text not a date");
        // 2026-12-13 is day 46369 after 1899-12-30.
        EXPECT_NEAR(number("C2").toDouble(), 46369 + (3600 + 2 * 60 + 3) / 86400.0, 1e-9);
        EXPECT_EQ(number("C3"), "46369");
        EXPECT_NE(cells.value(QStringLiteral("C2")).style, -1) << "shown as a date";
        EXPECT_TRUE(XlsxPackageProblems(w.chosen).isEmpty());

        zkOption.PasteColumn = 0;
        EXPECT_EQ(w.Run(w.exporter->actCopy), QStringList{"クリップボードに出力しました。"});
        EXPECT_EQ(QApplication::clipboard()->text(), "      63\t5,000\t2026/12/13 01:02:03\t1523\r\n"
                                                     "-0.25\t1234567890123456\t2026/12/13\t\"a\tb\"\r\n"
                                                     "0 - OK\t\tnot a date\t\"x\ny \"\"q\"\"\"\r\n");
        zkOption.PasteColumn = 1;
        w.Run(w.exporter->actCopy);
        EXPECT_TRUE(QApplication::clipboard()->text().startsWith("      63,\"5,000\",")) << "the delimiter quoted";
    }
}

// The completion box shows over the default status text, not the last
// progress of the loop.
TEST(ToolListExport, TheProgressLeavesTheStatusBarBeforeTheBox)
{
    OptionsKept options;
    LoopMainForm main;
    QTemporaryDir dir;
    ExportWindow w(ExportWindow::List, TblAccessExportOption());
    w.chosen = dir.filePath(QStringLiteral("status.xlsx"));
    for (QAction *action : {w.exporter->actCopy, w.exporter->actExcel}) {
        SCOPED_TRACE(action->objectName().toStdString());
        const int shown = main.loops + main.progress;
        bool loopShown = true;
        WhenModal([&](QWidget *box) {
            loopShown = main.looping;
            box->close();
        });
        action->trigger();
        EXPECT_GT(main.loops + main.progress, shown);
        EXPECT_FALSE(loopShown);
    }
}

// A workbook has no stop: its progress does not offer ESC, and an ESC
// meanwhile leaves it whole.
TEST(ToolListExport, AWorkbookNeitherOffersNorTakesEsc)
{
    OptionsKept options;
    LoopMainForm main;
    QTemporaryDir dir;
    ExportWindow w(ExportWindow::List, TblAccessExportOption(), false);
    w.list->AddColumn(QStringLiteral("テーブル名"), 80);
    for (int i = 0; i < 50; ++i)
        w.list->AddItem(QString::number(i));
    w.exporter->EscapeInterval = 0; // a look at every row
    main.escapeAt = 10;
    w.chosen = dir.filePath(QStringLiteral("whole.xlsx"));
    EXPECT_EQ(w.Run(w.exporter->actExcel), QStringList{"ファイルに出力しました。"});
    EXPECT_EQ(ReadXlsxCells(w.chosen).size(), 51);
    EXPECT_EQ(main.loops, 0);
    EXPECT_EQ(main.progress, 50);
}

// The list's own outputs by options: a column limit, line breaks, and a
// stop that ends a text early but never saves a workbook short.
TEST(TzkListView, OutputOptions)
{
    QTemporaryDir dir;
    TzkListView list;
    fillList(list);
    TzkListOutput options;
    options.Columns = 2;
    options.BlankLineBreaks = true;
    EXPECT_EQ(list.OutputText(QLatin1Char(','), options), "a,TABLE\r\nb\r\nc,VIEW\r\nd,PROC\r\n");
    options.HasTitle = true;
    options.Widths = {{1, 30}};
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    EXPECT_EQ(list.OutputToExcelFile(path, options), 0);
    EXPECT_EQ(ReadXlsxCells(path),
              (QList<QStringList>{{"名前", "種類"}, {"a", "TABLE"}, {"b c", "VIEW"}, {"d", "PROC"}}));
    EXPECT_TRUE(colElement(path, 2).contains(QStringLiteral("width=\"30."))) << colElement(path, 2).toStdString();

    options.HasTitle = false;
    options.OnItem = [](int index, int count) {
        EXPECT_EQ(count, 3);
        return index < 2;
    };
    EXPECT_EQ(list.OutputText(QLatin1Char('\t'), options), "a\tTABLE\r\nb\r\nc\tVIEW\r\n");
    QFile::remove(path);
    EXPECT_THROW(list.OutputToExcelFile(path, options), EAbort);
    EXPECT_FALSE(QFile::exists(path));
}
