#pragma once

// The Excel and clipboard outputs of the tool windows' result tables: one
// exporter, one option record per window.
//
//   m_export = new ToolListExport(this, actObject, std::make_unique<TzkListExportTable>(lstTrace),
//                                 SqlCatchExportOption());
//   tolCmd->addWidget(m_export->CreateOutputButton(tolCmd));   // btnOutput
//   mnuTool->addAction(m_export->actExcel);
//
// "Excel出力" writes what the table shows into a new workbook (a caption row,
// then the rows), "クリップボード出力" puts the rows as delimited text on the
// clipboard, and "出力(&P)" drops down a menu of both.

#include "controls/zkcomctrls.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QAction;
class QMenu;
class QToolButton;
class QWidget;
class TEscapePoll;
class TzkActionList;
class TzkStringGrid;

// A width the workbook gives one of its columns.
struct TzkExportWidth
{
    int Column = 0;   // from 0
    double Width = 0; // in characters of the default font
};

// What differs between the windows that export a table.
struct TzkToolExportOption
{
    // The proposed workbook is ExcelDir + Stem + ExcelExt.
    QString Stem;
    QString ExcelCaption = QStringLiteral("Excel出力");
    QString CopyCaption = QStringLiteral("クリップボード出力");
    // "short|long": the tool tip and the status bar text.
    QString ExcelHint = QStringLiteral("Excel出力|実行結果をExcelに出力します。");
    QString CopyHint;
    QString OutputHint = QStringLiteral("表の結果を外部に出力します。|表の結果を外部に出力します。");
    // Trailing columns the clipboard leaves out (the capture's BinaryData).
    int ClipboardDropLast = 0;
    // Workbook column widths, set before any row is written.
    QList<TzkExportWidth> Widths;
    // The kinds of the columns (from 0) for the workbook's cells: numbers
    // and dates go out as such; a column not given is text.
    QList<TzkCellKind> Kinds;
    // The three actions always enabled, or only while the table has rows.
    bool AlwaysEnabled = false;
};

// The records of the SQL capture, the table-access matrix, the comment
// check and the object comparison.
TzkToolExportOption SqlCatchExportOption();
TzkToolExportOption TblAccessExportOption();
TzkToolExportOption CommentExportOption();
TzkToolExportOption ObjectCompExportOption();

// One export's run: the columns written, the workbook widths, and a hook
// before each row (from 0, of the row count) whose false ends the run: the
// text then holds the rows so far, a workbook is abandoned unsaved (EAbort).
struct TzkExportRun
{
    int Columns = 0; // 0: every column of the table
    QList<TzkExportWidth> Widths;
    QList<TzkCellKind> Kinds; // of the workbook's cells, by column

    std::function<bool(int row, int count)> OnRow;
};

// The table an export reads: its column captions and its rows of texts.
// The workbook gets a caption row and then the rows, each cell of its
// column's kind; the text only the rows. Every CR LF inside a value becomes
// one blank, except in the first column of the text when the table keeps it
// (a list's item caption); a text value that would still split its line or
// field (a tab, a line break, the delimiter, a double quote) is quoted as a
// spreadsheet reads it.
class IzkExportTable
{
public:
    virtual ~IzkExportTable() = default;
    virtual int ColumnCount() const = 0;
    virtual QString Caption(int column) const = 0;
    virtual int RowCount() const = 0;
    virtual QString Cell(int row, int column) const = 0;
    // The text takes the first column as it is.
    virtual bool KeepsFirstColumn() const { return false; }

    // Writes the workbook (replacing the file only once it is complete);
    // returns how many values were cut to the longest text a cell holds.
    virtual int WriteWorkbook(const QString &fileName, const TzkExportRun &run) const;
    // The rows as text: values joined by the delimiter, each row ended by
    // CR LF, no caption line.
    virtual QString WriteText(QChar delimiter, const TzkExportRun &run) const;
};

// A list view: item captions in the first column, the sub-items under the
// list's columns (a sub-item without a column is left out), written through
// the list's own outputs.
class TzkListExportTable : public IzkExportTable
{
public:
    explicit TzkListExportTable(const TzkListView *list)
        : m_list(list)
    {
    }
    int ColumnCount() const override;
    QString Caption(int column) const override;
    int RowCount() const override;
    QString Cell(int row, int column) const override;
    bool KeepsFirstColumn() const override { return true; }
    int WriteWorkbook(const QString &fileName, const TzkExportRun &run) const override;
    QString WriteText(QChar delimiter, const TzkExportRun &run) const override;

private:
    const TzkListView *m_list;
};

// A string grid: row 0 is the header, the workbook's first row; the text
// starts with row 1.
class TzkGridExportTable : public IzkExportTable
{
public:
    explicit TzkGridExportTable(const TzkStringGrid *grid)
        : m_grid(grid)
    {
    }
    int ColumnCount() const override;
    QString Caption(int column) const override;
    int RowCount() const override;
    QString Cell(int row, int column) const override;

private:
    const TzkStringGrid *m_grid;
};

// Any item model shown as a list: the horizontal header's texts as
// captions, the display texts of the top-level rows; the first column is
// the list's caption column.
class TzkModelExportTable : public IzkExportTable
{
public:
    explicit TzkModelExportTable(const QAbstractItemModel *model)
        : m_model(model)
    {
    }
    int ColumnCount() const override;
    QString Caption(int column) const override;
    int RowCount() const override;
    QString Cell(int row, int column) const override;
    bool KeepsFirstColumn() const override { return true; }

private:
    const QAbstractItemModel *m_model;
};

// A clipboard copy over rows that ESC may stop: the progress in the status
// bar while it runs, and its outcome once the text is on the clipboard.
//
//   TzkClipboardCopy copy;
//   options.OnItem = [&copy](int row, int count) { return copy.Next(row, count); };
//   copy.Finish(list->OutputText(delimiter, options));
class TzkClipboardCopy
{
public:
    // `interval`: how often (ms) ESC is asked and the progress shown; asking
    // delivers the waiting events, which costs more than many rows.
    explicit TzkClipboardCopy(int interval = 100);
    ~TzkClipboardCopy();
    TzkClipboardCopy(const TzkClipboardCopy &) = delete;
    TzkClipboardCopy &operator=(const TzkClipboardCopy &) = delete;

    // Before row `row` (from 0) of `count`: false once ESC is pressed, and
    // that row and the rest are left out.
    bool Next(int row, int count);
    bool Stopped() const { return m_stopped; }
    // The rows copied, and the rows there were to copy.
    int Copied() const { return m_copied; }
    int Count() const { return m_count; }
    // 「クリップボードに出力しました。」, or after ESC the stop line with the
    // rows copied of the rows listed.
    QString OutcomeText() const;
    // Puts `text` on the clipboard (the part before ESC as well: the user
    // stopped a copy, not asked to lose it), gives the status bar its
    // default text and shows OutcomeText, the warning icon after ESC.
    void Finish(const QString &text);

private:
    int m_interval;
    int m_copied = 0;
    int m_count = 0;
    bool m_stopped = false;
    bool m_finished = false;
    QElapsedTimer m_shown;
    std::unique_ptr<TEscapePoll> m_poll;
};

// 「クリップボードに出力しました。」, or after ESC (`stopped`) the stop line
// with the rows copied of the rows there were.
QString ClipboardCopyOutcomeText(qint64 count, qint64 copied, bool stopped);

// The question before a copy of a result (「結果をクリップボードにコピーしますか？」
// with the comma box) when the options ask it: false for No; else the
// delimiter chosen, kept as the option.
bool AskClipboardDelimiter(QChar *delimiter);

// A list's rows to the clipboard as the options say (the question, the
// header line, the delimiter), `options` for the rest; ESC stops it with
// the rows copied so far (TzkClipboardCopy, asking ESC every
// `escapeInterval` ms).
void CopyListToClipboard(TzkListView *list, TzkListOutput options, int escapeInterval = 100);

// The window's three output actions over one table.
class ToolListExport : public QObject
{
    Q_OBJECT
public:
    // Adds actExcel, actCopy and actOutput to the window's action list
    // (enabled by its update pass) and makes popOutput.
    ToolListExport(QWidget *window, TzkActionList *actions, std::unique_ptr<IzkExportTable> source,
                   TzkToolExportOption option);
    ~ToolListExport() override;

    const TzkToolExportOption &Option() const { return m_option; }
    IzkExportTable *Source() const { return m_source.get(); }

    // btnOutput: actOutput's button, whose click drops down popOutput.
    QToolButton *CreateOutputButton(QWidget *parent);

    // Whether the actions are enabled now.
    bool CanOutput() const;
    void actOutputExecute();
    void actExcelExecute();
    void actCopyExecute();

    // The workbook of the table (the caption row, the rows, the record's
    // widths) with progress in the status bar; the count of cut values.
    int WriteWorkbook(const QString &fileName);
    // The clipboard text with progress in the status bar, ended early by
    // ESC (`copy`, when given, counts the rows and says so).
    QString ClipboardText(QChar delimiter, TzkClipboardCopy *copy = nullptr);

    // The workbook name dialog (ShowExcelSaveDialog); tests replace it.
    std::function<bool(QWidget *owner, QString &fileName)> AskExcelFile;
    // How often a loop asks for ESC and shows its progress (ms).
    int EscapeInterval = 100;

    QAction *actExcel = nullptr;
    QAction *actCopy = nullptr;
    QAction *actOutput = nullptr;
    QMenu *popOutput = nullptr;
    QToolButton *btnOutput = nullptr;

private:
    void Bind(QAction *action, void (ToolListExport::*run)());

    QWidget *m_window;
    TzkActionList *m_actions;
    std::unique_ptr<IzkExportTable> m_source;
    TzkToolExportOption m_option;
};
