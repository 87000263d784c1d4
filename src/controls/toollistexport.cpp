/*
 * Puts the table of a tool window out as an Excel workbook or as delimited text on the clipboard.
 * An IzkExportTable gives captions and cells by position, and its two writers loop over them; the
 * grid and model tables rely on those loops, while the list table hands the work to the list's own
 * output. ToolListExport ties the actions to these writers and passes its settings in a
 * TzkExportRun, whose OnRow is asked before a row is written and can end the loop. For the
 * clipboard that callback is TzkClipboardCopy, which counts the rows and must get Finish once the
 * text is built. The paste and Excel settings in zkOption and the status bar of zkMainForm are
 * shared with the rest of the application.
 */
#include "controls/toollistexport.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_outcome.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// The progress of a workbook's rows in the status bar. Shown only every
// `interval` ms: the look that keeps the window painted delivers the
// waiting events, which costs more than many rows. A workbook has no stop
// (one cut short would pass for the whole table), so the status bar does
// not offer ESC, and a key pressed meanwhile stops nothing.
class TRowProgress
{
public:
    explicit TRowProgress(int interval)
        : m_interval(interval)
        , m_poll(interval)
    {
        m_shown.start();
    }

    bool operator()(int row, int count)
    {
        // Row 0 is reported at once, so a table that is done within one interval still shows a
        // message. Rows count from 0 here and from 1 in the status bar.
        if (row == 0 || m_shown.elapsed() >= m_interval) {
            m_shown.restart();
            if (zkMainForm)
                zkMainForm->SetProgressMessage(row + 1, count);
        }
        // Called for the event handling it brings; the answer is dropped on purpose.
        m_poll.Pressed();
        // Being true for every row, this never sends WriteWorkbook into its EAbort branch.
        return true;
    }

private:
    int m_interval;
    TEscapePoll m_poll;
    QElapsedTimer m_shown;
};

// The status bar's default text back however a loop ends.
class TDefMessageRestore
{
public:
    TDefMessageRestore() = default;
    ~TDefMessageRestore()
    {
        // Runs during stack unwinding too, so a failed export does not leave its last row count
        // standing. The main form may not exist.
        if (zkMainForm)
            zkMainForm->SetDefMessage();
    }
    TDefMessageRestore(const TDefMessageRestore &) = delete;
    TDefMessageRestore &operator=(const TDefMessageRestore &) = delete;
};

QIcon mainImage(int image)
{
    // Without a main form or its image list the actions get an empty icon instead of a null
    // access.
    if (zkMainForm && zkMainForm->imgMain())
        return zkMainForm->imgMain()->Icon(image);
    return QIcon();
}

void setHint(QAction *action, const QString &hint)
{
    // An empty hint leaves the tool tip and status tip the action already has.
    if (hint.isEmpty())
        return;
    // The part before the first bar is the tool tip, the part after the last one the status tip:
    // "Copy|Copies the list" gives "Copy" and "Copies the list". A hint without a bar serves as
    // both.
    action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    action->setStatusTip(hint.section(QLatin1Char('|'), -1));
}

int columnsOf(const IzkExportTable &table, const TzkExportRun &run)
{
    // A column count of 0 or less stands for the whole table, so a caller that wants few columns
    // must never pass 0.
    return run.Columns > 0 ? run.Columns : table.ColumnCount();
}

} // namespace

// --- The records -------------------------------------------------------------------

TzkToolExportOption SqlCatchExportOption()
{
    TzkToolExportOption o;
    o.Stem = QStringLiteral("SQLCATCH");
    o.ClipboardDropLast = 1; // BinaryData
    // EventClass, TextData, ApplicationName, NTUserName, LoginName, CPU,
    // Reads, Writes, Duration, ClientProcessID, SPID, Error, DataBaseName,
    // StartTime, EndTime, BinaryData.
    constexpr TzkCellKind T = TzkCellKind::Text;
    constexpr TzkCellKind N = TzkCellKind::Number;
    constexpr TzkCellKind D = TzkCellKind::DateTime;
    // Matched to the columns by position: a column added or moved in the table must be added or
    // moved here too.
    o.Kinds = {T, T, T, T, T, N, N, N, N, N, N, N, T, D, D, T};
    return o;
}

TzkToolExportOption TblAccessExportOption()
{
    TzkToolExportOption o;
    o.Stem = QStringLiteral("TBLACCESS");
    return o;
}

TzkToolExportOption CommentExportOption()
{
    TzkToolExportOption o;
    o.Stem = QStringLiteral("COMMENT");
    o.ExcelCaption = QStringLiteral("Excel出力(&E)");
    o.CopyCaption = QStringLiteral("クリップボード出力(&C)");
    // Columns count from 0, so this widens the fourth one, the comment. Kinds below stops after
    // three entries; the table's own writer takes a column without an entry as text.
    o.Widths = {{3, 100}};
    // Object, type, line, comment.
    o.Kinds = {TzkCellKind::Text, TzkCellKind::Text, TzkCellKind::Number};
    // The actions stay usable with no records; a workbook then holds the title row alone.
    o.AlwaysEnabled = true;
    return o;
}

TzkToolExportOption ObjectCompExportOption()
{
    TzkToolExportOption o;
    o.Stem = QStringLiteral("OBJECTCOMP");
    return o;
}

// --- Tables ------------------------------------------------------------------------

int IzkExportTable::WriteWorkbook(const QString &fileName, const TzkExportRun &run) const
{
    // Sheet row 0 takes the captions, so record r lands in row r + 1.
    const int columns = columnsOf(*this, run);
    TXlsxWorkbook book(fileName);
    book.AddSheet();
    // In constant-memory mode the widths go before the first row.
    for (const TzkExportWidth &w : run.Widths)
        book.SetColumnWidth(w.Column, w.Width);
    for (int c = 0; c < columns; ++c)
        book.WriteString(0, c, BlankedLineBreaks(Caption(c)));
    const int rows = RowCount();
    for (int r = 0; r < rows; ++r) {
        // The exception leaves before Save is reached, so a stopped run does not go on to save a
        // partial table as if it were whole.
        if (run.OnRow && !run.OnRow(r, rows))
            throw EAbort();
        for (int c = 0; c < columns; ++c)
            WriteListCell(book, r + 1, c, BlankedLineBreaks(Cell(r, c)), run.Kinds.value(c, TzkCellKind::Text));
    }
    book.Save();
    // The caller turns this count into the notice about values longer than a cell holds.
    return book.CutCount();
}

QString IzkExportTable::WriteText(QChar delimiter, const TzkExportRun &run) const
{
    // At least one column is read, even if the table reports none.
    const int columns = std::max(1, columnsOf(*this, run));
    const int rows = RowCount();
    const bool keepFirst = KeepsFirstColumn();
    QString text;
    // Sized by the first rows: a model's texts are made anew at every call,
    // too dear to read twice.
    const int sample = std::min(rows, 64);
    qsizetype sampled = 0;
    for (int r = 0; r < sample; ++r)
        for (int c = 0; c < columns; ++c)
            sampled += Cell(r, c).size() + 1;
    // The sample counts one character per cell for its delimiter; adding one per row makes room
    // for the two of CR LF. With 64 rows of five 9-character cells that is 3,200 + 64, or 51 a
    // row; 10,000 rows then reserve 561,000 characters, a tenth of it spare. A wrong guess costs
    // only memory or a reallocation. The check on sample avoids a division by zero.
    if (sample > 0)
        text.reserve(qsizetype(double(sampled + sample) / sample * rows * 1.1));
    for (int r = 0; r < rows; ++r) {
        // Asked before the row's first cell, so a stop leaves whole rows, each with its line end.
        // Unlike the workbook, the text so far is kept and returned.
        if (run.OnRow && !run.OnRow(r, rows))
            break;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += delimiter;
            const QString value = Cell(r, c);
            // Line breaks are blanked except in the first column of a table that keeps it, where
            // the value goes on as it is.
            AppendDelimitedValue(text, c == 0 && keepFirst ? value : BlankedLineBreaks(value), delimiter);
        }
        text += kCRLF;
    }
    return text;
}

int TzkListExportTable::ColumnCount() const
{
    return m_list->ColumnCount();
}

QString TzkListExportTable::Caption(int column) const
{
    return m_list->ColumnCaption(column);
}

int TzkListExportTable::RowCount() const
{
    return m_list->ItemCount();
}

QString TzkListExportTable::Cell(int row, int column) const
{
    const TzkListItem &item = m_list->Item(row);
    // The list holds the first column apart as the caption, so column 1 is sub-item 0.
    return column == 0 ? item.Caption : item.SubItem(column - 1);
}

namespace {

TzkListOutput listOutput(const TzkExportRun &run)
{
    // Translates the run into the list's own options, so that its output blanks line breaks and
    // follows the same widths, kinds and row callback as the general loops. The title is left to
    // the caller.
    TzkListOutput options;
    options.Columns = run.Columns;
    options.BlankLineBreaks = true;
    options.QuoteValues = true;
    options.Kinds = run.Kinds;
    for (const TzkExportWidth &w : run.Widths)
        options.Widths.append({w.Column, w.Width});
    options.OnItem = run.OnRow;
    return options;
}

} // namespace

int TzkListExportTable::WriteWorkbook(const QString &fileName, const TzkExportRun &run) const
{
    TzkListOutput options = listOutput(run);
    options.HasTitle = true;
    // The output is the list's own; it changes nothing in the list.
    return const_cast<TzkListView *>(m_list)->OutputToExcelFile(fileName, options);
}

QString TzkListExportTable::WriteText(QChar delimiter, const TzkExportRun &run) const
{
    return m_list->OutputText(delimiter, listOutput(run));
}

int TzkGridExportTable::ColumnCount() const
{
    return m_grid->ColCount();
}

QString TzkGridExportTable::Caption(int column) const
{
    return m_grid->Cells(column, 0);
}

int TzkGridExportTable::RowCount() const
{
    // Grid row 0 holds the captions and is not a record: a grid of 5 rows has 4 records, and an
    // empty grid gives 0, not -1. Cell adds the 1 back.
    return std::max(0, m_grid->RowCount() - 1);
}

QString TzkGridExportTable::Cell(int row, int column) const
{
    return m_grid->Cells(column, row + 1);
}

int TzkModelExportTable::ColumnCount() const
{
    return m_model->columnCount();
}

QString TzkModelExportTable::Caption(int column) const
{
    return m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int TzkModelExportTable::RowCount() const
{
    return m_model->rowCount();
}

QString TzkModelExportTable::Cell(int row, int column) const
{
    // The display text is exported, not the value behind it, so the output matches what a view
    // shows by default.
    return m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
}

// --- The exporter ------------------------------------------------------------------

ToolListExport::ToolListExport(QWidget *window, TzkActionList *actions, std::unique_ptr<IzkExportTable> source,
                               TzkToolExportOption option)
    : QObject(window)
    , m_window(window)
    , m_actions(actions)
    , m_source(std::move(source))
    , m_option(std::move(option))
{
    setObjectName(QStringLiteral("ToolListExport"));
    // A member that can be assigned anew, so the file name can come from elsewhere than the
    // dialog. It returns false to cancel and may change the name.
    AskExcelFile = [](QWidget *owner, QString &fileName) { return ShowExcelSaveDialog(owner, fileName); };

    actOutput = actions->Add(QStringLiteral("actOutput"), QStringLiteral("出力(&P)"));
    actExcel = actions->Add(QStringLiteral("actExcel"), m_option.ExcelCaption);
    actCopy = actions->Add(QStringLiteral("actCopy"), m_option.CopyCaption);
    actOutput->setIcon(mainImage(36));
    actExcel->setIcon(mainImage(44));
    actCopy->setIcon(mainImage(21));
    setHint(actOutput, m_option.OutputHint);
    setHint(actExcel, m_option.ExcelHint);
    setHint(actCopy, m_option.CopyHint);

    popOutput = new QMenu(window);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(actExcel);
    popOutput->addAction(actCopy);

    Bind(actOutput, &ToolListExport::actOutputExecute);
    Bind(actExcel, &ToolListExport::actExcelExecute);
    Bind(actCopy, &ToolListExport::actCopyExecute);
}

ToolListExport::~ToolListExport() = default;

void ToolListExport::Bind(QAction *action, void (ToolListExport::*run)())
{
    // The action's state follows the table through the action list's update pass; nothing here
    // listens to the table itself.
    m_actions->SetOnUpdate(action, [this, action] { action->setEnabled(CanOutput()); });
    // A key can reach the handler before the idle pass has seen the table
    // change: the state is taken again first.
    m_actions->SetOnExecute(action, [this, action, run] {
        action->setEnabled(CanOutput());
        if (!action->isEnabled())
            return;
        try {
            (this->*run)();
        } catch (const std::exception &e) {
            // A failed export is reported here, so the exception does not travel on through Qt's
            // event delivery.
            TzkApplication::HandleException(e);
        }
    });
}

QToolButton *ToolListExport::CreateOutputButton(QWidget *parent)
{
    btnOutput = new QToolButton(parent);
    btnOutput->setObjectName(QStringLiteral("btnOutput"));
    btnOutput->setDefaultAction(actOutput);
    btnOutput->setMenu(popOutput);
    // A click on the button opens the menu at once. The button is kept in btnOutput so that
    // actOutput can open the same menu from there.
    btnOutput->setPopupMode(QToolButton::InstantPopup);
    btnOutput->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return btnOutput;
}

bool ToolListExport::CanOutput() const
{
    return m_option.AlwaysEnabled || m_source->RowCount() > 0;
}

void ToolListExport::actOutputExecute()
{
    // Started by a key or a menu while the button is hidden or was not made, the action shows the
    // menu at the mouse pointer instead.
    if (btnOutput && btnOutput->isVisible())
        btnOutput->showMenu();
    else
        popOutput->popup(QCursor::pos());
}

int ToolListExport::WriteWorkbook(const QString &fileName)
{
    TzkExportRun run;
    run.Widths = m_option.Widths;
    run.Kinds = m_option.Kinds;
    // The callback below holds a reference to this local, which is sound because the run is used
    // up before the function returns. ClipboardDropLast is not applied: the workbook gets the
    // columns the clipboard leaves out.
    TRowProgress progress(EscapeInterval);
    run.OnRow = [&progress](int row, int count) { return progress(row, count); };
    return m_source->WriteWorkbook(fileName, run);
}

QString ToolListExport::ClipboardText(QChar delimiter, TzkClipboardCopy *copy)
{
    std::optional<TzkClipboardCopy> own;
    // A caller that wants only the text may pass null; a local copy then does the counting, and
    // its destructor resets the status bar because Finish is not called on it.
    if (!copy)
        copy = &own.emplace(EscapeInterval);
    TzkExportRun run;
    // SQLCATCH has 16 columns and drops one, which leaves 15. The floor of 1 matters: a one-column
    // table would otherwise pass 0, which means all columns.
    run.Columns = std::max(1, m_source->ColumnCount() - m_option.ClipboardDropLast);
    run.OnRow = [copy](int row, int count) { return copy->Next(row, count); };
    return m_source->WriteText(delimiter, run);
}

void ToolListExport::actExcelExecute()
{
    QString dir = zkOption.ExcelDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // Only a proposal: the dialog may replace it, and the code below uses the name that comes
    // back.
    QString fileName = MakeUniqueFileName(dir + m_option.Stem + zkOption.ExcelExt);
    if (!AskExcelFile(m_window, fileName))
        return;
    int cut = 0;
    {
        // The progress leaves the status bar before the box shows.
        TDefMessageRestore restore;
        // Destroyed before the restore object above, as locals go in reverse order; both are gone
        // before the message box.
        TSQLWaitCursor wait;
        cut = WriteWorkbook(fileName);
    }
    // Reached only after a successful write, so a cancelled or failed export does not change the
    // remembered folder.
    zkOption.ExcelDir = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    QString message = QStringLiteral("ファイルに出力しました。");
    if (cut > 0)
        message +=
            QStringLiteral("\r\n\r\nセルに入る長さ（%1文字）を超える値が %2 件あり、超えた部分は出力していません。")
                .arg(QLocale(QLocale::Japanese).toString(TXlsxWorkbook::MaxTextLength))
                .arg(cut);
    ShowAppMessage(message, MB_ICONINFORMATION);
}

void ToolListExport::actCopyExecute()
{
    QChar delimiter;
    if (!AskClipboardDelimiter(&delimiter))
        return;
    TzkClipboardCopy copy(EscapeInterval);
    // The text is complete before Finish runs, since it is its argument. If building it throws,
    // the clipboard stays untouched and the destructor of copy resets the status bar.
    copy.Finish(ClipboardText(delimiter, &copy));
}

bool AskClipboardDelimiter(QChar *delimiter)
{
    // The last choice presets the check box, and it is the answer itself when the dialog is turned
    // off.
    bool comma = zkOption.PasteColumn == 1;
    if (zkOption.PasteDialog
        && ShowCheckMessage(QStringLiteral("結果をクリップボードにコピーしますか？"), MB_YESNO | MB_ICONQUESTION,
                            {{QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"), &comma}})
               != IDYES)
        return false;
    // Stored only after a yes; a refusal leaves both the option and *delimiter as they were.
    zkOption.PasteColumn = comma ? 1 : 0;
    *delimiter = comma ? QLatin1Char(',') : QLatin1Char('\t');
    return true;
}

void CopyListToClipboard(TzkListView *list, TzkListOutput options, int escapeInterval)
{
    if (zkOption.PasteDialog && !ConfirmClipboardCopy())
        return;
    const QChar delimiter = zkOption.PasteColumn == 1 ? QLatin1Char(',') : QLatin1Char('\t');
    TzkClipboardCopy copy(escapeInterval);
    QString text;
    {
        TSQLWaitCursor wait;
        // The list's caller chooses the other options; the title and the row callback are set here
        // whatever it passed. The options came by value, so the caller's own are unchanged.
        options.HasTitle = zkOption.PasteHeader;
        options.OnItem = [&copy](int row, int count) { return copy.Next(row, count); };
        text = list->OutputText(delimiter, options);
    }
    // Outside the block above, so the wait cursor is gone when Finish shows its box.
    copy.Finish(text);
}

// --- A clipboard copy ----------------------------------------------------------------

TzkClipboardCopy::TzkClipboardCopy(int interval)
    : m_interval(interval)
    , m_poll(std::make_unique<TEscapePoll>(interval))
{
    // An ESC that cancelled an earlier statement is not this copy's.
    ResetEscapeLatch();
    m_shown.start();
}

TzkClipboardCopy::~TzkClipboardCopy()
{
    // Covers a copy given up before Finish, by an exception for instance; after Finish the message
    // is already reset.
    if (!m_finished && zkMainForm)
        zkMainForm->SetDefMessage();
}

bool TzkClipboardCopy::Next(int row, int count)
{
    m_count = count;
    // A stop is final: later calls answer false without polling again or touching the count.
    if (m_stopped)
        return false;
    if (row == 0 || m_shown.elapsed() >= m_interval) {
        m_shown.restart();
        if (zkMainForm)
            zkMainForm->SetLoopMessage(row + 1, count);
    }
    if (m_poll->Pressed()) {
        m_stopped = true;
        // The row asked about is not written. ESC seen at row 5 means rows 0 to 4 are in the text,
        // so 5 were copied.
        m_copied = row;
        return false;
    }
    // Counted ahead, because true tells the loop to write this row now.
    m_copied = row + 1;
    return true;
}

QString TzkClipboardCopy::OutcomeText() const
{
    return ClipboardCopyOutcomeText(m_count, m_copied, m_stopped);
}

QString ClipboardCopyOutcomeText(qint64 count, qint64 copied, bool stopped)
{
    // The counts matter only for a stopped copy; a full one gets the plain message, an empty table
    // included.
    if (!stopped)
        return QStringLiteral("クリップボードに出力しました。");
    return EscapeStopLine(count, copied, QStringLiteral("クリップボードに出力しました"));
}

void TzkClipboardCopy::Finish(const QString &text)
{
    // A stopped copy also replaces the clipboard, with the rows read so far; the warning icon and
    // the counts in the box tell the user it is partial.
    QGuiApplication::clipboard()->setText(text);
    // The progress leaves the status bar before the box shows.
    m_finished = true;
    if (zkMainForm)
        zkMainForm->SetDefMessage();
    ShowAppMessage(OutcomeText(), m_stopped ? MB_ICONWARNING : MB_ICONINFORMATION);
}
