#pragma once

// The Excel export of a result: an open query written into a new .xlsx
// workbook, or into a sheet of a form workbook (the template, which itself
// never changes), at a start cell, one record per row (downwards) or per
// column (across), with typed cells.
//
//   TzkXlsxExport options;
//   options.fileName = QStringLiteral("/home/u/結果.xlsx");
//   options.top = 4; options.left = 2;          // C5
//   if (const QString why = XlsxExportLimitMessage(query, options); !why.isEmpty()) ...
//   WriteXlsxExport(query, options);            // raises Exception

#include <QDate>
#include <QString>
#include <QTime>

#include <functional>

class TFDQuery;

struct TzkXlsxExport
{
    QString fileName;
    QString sheet; // empty: the default sheet name (the active one of a form)
    QString form;  // a form workbook to start from; empty or missing: a new one
    int top = 0;   // start row and column, from 0
    int left = 0;
    bool across = false;        // one record per column
    bool header = true;         // a title line (column) of display names
    bool numbersAsText = false; // numeric columns in the text format "@"
};

// The reason the result does not fit one sheet from the start cell, or an
// empty text. Counts the fetched records, the title line and the start cell.
QString XlsxExportLimitMessage(TFDQuery *query, const TzkXlsxExport &options);

// Writes every record from the first; ESC ends the records and keeps what
// was written. The file appears only when complete: a failure raises
// Exception and leaves an existing file as it was. Returns the records
// written.
qint64 WriteXlsxExport(TFDQuery *query, const TzkXlsxExport &options,
                       const std::function<void(qint64, qint64)> &progress = {});

// The Excel date serial of a date and time (the 1900 leap-year quirk
// included), cut to the millisecond; false before 1900-01-01, which Excel
// cannot show as a date.
bool ExcelDateSerial(const QDate &date, const QTime &time, double *serial);
