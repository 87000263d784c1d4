#pragma once

#include <QString>

#include <memory>

// A new .xlsx workbook, written through libxlsxwriter.
//
//   TXlsxWorkbook book(QStringLiteral("/home/u/一覧.xlsx"));
//   book.AddSheet();
//   book.WriteString(0, 0, QStringLiteral("オブジェクト名"));
//   book.Save();                       // raises Exception on failure
//
// Cells go to the last sheet added. In constant-memory mode (the default,
// for large data) only the current row is kept in memory: rows must be
// written top to bottom, and a cell of an earlier row is dropped. The file
// appears only when Save succeeds: it is written beside the target under a
// temporary name (made with the missing folders of the path when the
// workbook is created, which raises Exception when it cannot) and then
// replaces it, so a failed save leaves an existing file as it was. A
// workbook destroyed without Save writes nothing.
class TXlsxWorkbook
{
public:
    explicit TXlsxWorkbook(const QString &fileName, bool constantMemory = true);
    ~TXlsxWorkbook();
    TXlsxWorkbook(const TXlsxWorkbook &) = delete;
    TXlsxWorkbook &operator=(const TXlsxWorkbook &) = delete;

    // The most rows and columns a sheet holds, and the longest text of a cell.
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;
    static constexpr int MaxTextLength = 32767;

    QString FileName() const;

    // Adds a sheet; an empty name takes the default ("Sheet1", ...).
    void AddSheet(const QString &name = QString());
    // Row and column from 0. A text longer than a cell holds is cut (a
    // surrogate pair at the cut is left out whole) and counted in CutCount.
    void WriteString(int row, int col, const QString &text);
    // The texts WriteString cut to MaxTextLength, for the caller to report:
    // the cut itself says nothing.
    int CutCount() const;
    void WriteNumber(int row, int col, double value);
    void WriteBoolean(int row, int col, bool value);
    // An Excel date serial (days since 1899-12-30, the time of day as the
    // fraction), shown through the number format ("yyyy/mm/dd", ...).
    void WriteDateTime(int row, int col, double serial, const QString &numberFormat);
    // Width in characters of the default font.
    void SetColumnWidth(int col, double width);
    // The text format "@" (number format 49) for a whole column or row; the
    // texts written into it carry the format too. In constant-memory mode a
    // row's format must be set before the row is written.
    void SetColumnTextFormat(int col);
    void SetRowTextFormat(int row);

    // Writes the file. Raises Exception with the reason; the workbook is
    // finished either way.
    void Save();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
