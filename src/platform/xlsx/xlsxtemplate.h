#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// An editor of existing .xlsx/.xlsm workbooks (report templates), without
// Excel. It changes only what it is asked to: the sheets' list, the cells and
// rows it writes or copies, the active sheet and selection. Every other part
// of the file (styles, shared strings, printer settings, the macro project of
// an .xlsm) is written back as it was read.
//
//   TXlsxTemplate book(QStringLiteral("/data/xlsdef/一覧.xlsx"));
//   const int s = book.CopySheet(book.ActiveSheet(), 0, QStringLiteral("TABLE.db.dbo"));
//   book.WriteCell(s, 5, 2, QStringLiteral("Orders"));   // keeps B5's style
//   book.Save(QStringLiteral("/home/u/out.xlsx"));       // raises Exception
//
// Sheets are counted from 0 in the workbook's tab order; rows and columns
// from 1, as Excel counts them. Every failure raises Exception with a
// Japanese message and leaves the workbook in memory as it was.
class TXlsxTemplate
{
public:
    // A new workbook with one empty sheet "Sheet1".
    TXlsxTemplate();
    // Reads a workbook; an .xls file, a file that is no readable .xlsx/.xlsm
    // or lacks its workbook part raises.
    explicit TXlsxTemplate(const QString &fileName);
    ~TXlsxTemplate();
    TXlsxTemplate(const TXlsxTemplate &) = delete;
    TXlsxTemplate &operator=(const TXlsxTemplate &) = delete;

    // Excel's limits on sheet names.
    static constexpr int MaxSheetName = 31;
    static constexpr int MaxColumns = 16384;
    static constexpr int MaxRows = 1048576;

    // Whether the workbook holds a macro project (vbaProject.bin).
    bool HasMacros() const;

    int SheetCount() const;
    QString SheetName(int sheet) const;
    // The sheet of that name, ignoring letter case; -1 when none.
    int FindSheet(const QString &name) const;
    // Copies the sheet (cells, rows, merges, sheet-local names such as the
    // print area; drawings and comments are left out) and inserts the copy
    // before sheet `before` (SheetCount() appends). Returns its index.
    int CopySheet(int sheet, int before, const QString &name);
    void RenameSheet(int sheet, const QString &name);
    // The last sheet cannot be deleted.
    void DeleteSheet(int sheet);

    // The sheet shown and selected when the file opens; the only selected one.
    int ActiveSheet() const;
    void SetActiveSheet(int sheet);
    // Selects one cell of the sheet.
    void SelectCell(int sheet, int row, int col);

    // Writes a cell, keeping its style (for a new cell, the row's or the
    // column's). Numbers (int, double) are written as numbers, anything else
    // as text; a null or empty value empties the cell.
    void WriteCell(int sheet, int row, int col, const QVariant &value);
    // Writes a block of values from (row, col): values[i][j] goes to
    // (row + i, col + j). Every cell of the block is written, so empty values
    // clear what the sheet had there; `width` columns (the longest row when
    // 0).
    void WriteBlock(int sheet, int row, int col, const QList<QList<QVariant>> &values, int width = 0);
    // The cell's value as text ("" when empty; a shared string resolved).
    QString CellText(int sheet, int row, int col) const;

    // Copies rows first..last, columns 1 to 255, over the rows from `dest`:
    // cells with their styles and values (relative row references of
    // formulas shifted), row heights, and the merged areas that lie inside
    // the block. Merges of the target rows that would overlap are removed.
    void CopyRows(int sheet, int first, int last, int dest);
    // The same for the columns firstCol..lastCol of the rows only.
    void CopyRows(int sheet, int first, int last, int dest, int firstCol, int lastCol);
    // Copies columns first..last of every row over the columns from `dest`:
    // cells with their styles and values (relative column references of
    // formulas shifted), the columns' widths and styles, and the merged
    // areas that lie inside the columns. Merges of the target columns that
    // would overlap are removed.
    void CopyColumns(int sheet, int first, int last, int dest);

    // Adds an empty sheet after the last one and returns its index; a name
    // Excel refuses raises (SheetNameError).
    int AddSheet(const QString &name);

    // Typed cells. Each keeps the cell's style (for a new cell, the row's or
    // the column's) and adds to it the number format the value needs: the
    // date format given, or "@" for a text in a column or row set to it.
    // A text stays a text, never a formula, cut at 32,767 units between
    // characters; an empty text empties the cell and keeps its style.
    void WriteString(int sheet, int row, int col, const QString &text);
    void WriteNumber(int sheet, int row, int col, double value);
    void WriteBoolean(int sheet, int row, int col, bool value);
    // An Excel date serial shown through `numberFormat` ("yyyy/mm/dd", ...).
    void WriteDateTime(int sheet, int row, int col, double serial, const QString &numberFormat);
    // Width in characters of the default font (1 to 255).
    void SetColumnWidth(int sheet, int col, double width);
    // The text format "@" (number format 49) on a whole column or row.
    void SetColumnTextFormat(int sheet, int col);
    void SetRowTextFormat(int sheet, int row);

    // From here on the typed writes to the sheet go straight into its part
    // (through a temporary file until Save), not into the cells held in
    // memory, so a million rows cost little memory. Within a row they must
    // come left to right; the cells they cover replace the sheet's own. One
    // sheet of a workbook can stream.
    void StreamRows(int sheet);

    // Writes the workbook, creating missing folders; an existing file is
    // replaced only once the new one is complete. The extension decides the
    // kind: ".xlsm" keeps (or marks) the workbook as macro-enabled, any
    // other drops a macro project, ".xls" is refused.
    void Save(const QString &fileName);

    // The reason Excel refuses a sheet name (empty, over 31 characters, one
    // of "[ ] : \ / ? *", a "'" at either end, a name held by another sheet
    // ignoring case), or an empty text when the name is fine. `except` is
    // the sheet being renamed.
    QString SheetNameError(const QString &name, int except = -1) const;
    // The name cut to 31 UTF-16 units, never inside a surrogate pair.
    static QString CutSheetName(const QString &name);
    // The name without the characters a sheet name cannot hold.
    static QString RemoveInvalidSheetChars(const QString &name);
    // Whether the file name ends in ".xls" (letter case ignored).
    static bool IsXlsFile(const QString &fileName);
    // The message that refuses an .xls workbook.
    static QString XlsRefusedMessage(const QString &fileName);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
