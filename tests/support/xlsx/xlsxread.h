#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What a test needs to read back of an .xlsx file: the zip's entries, the
// sheets and their cells, and whether the package holds together.

// Every entry of a zip archive by name, inflated; empty when the file is
// not a readable zip.
QMap<QString, QByteArray> ReadZipEntries(const QString &path);

// The cells of sheet `sheet` (from 1, in the workbook's tab order) as rows of
// texts, numbers in their written form; missing cells and rows are empty,
// each row as long as the sheet's widest. Shared and inline strings are both
// resolved.
QList<QStringList> ReadXlsxCells(const QString &path, int sheet = 1);

// One written cell of a sheet, with what its XML says of it.
struct TXlsxCellInfo
{
    QString value;   // as ReadXlsxCells gives it
    QString type;    // the "t" attribute: "" (number), "s", "inlineStr", "str", ...
    int style = -1;  // the "s" attribute; -1 when absent
    QString formula; // the <f> text
};
// The written cells of a sheet by reference ("B5").
QMap<QString, TXlsxCellInfo> ReadXlsxCellInfo(const QString &path, int sheet = 1);

// The sheet names in tab order.
QStringList ReadXlsxSheetNames(const QString &path);
// A sheet's merged areas ("A5:C5") and row heights (row → "ht"), as written.
QStringList ReadXlsxMerges(const QString &path, int sheet = 1);
QMap<int, QString> ReadXlsxRowHeights(const QString &path, int sheet = 1);
// The part of sheet `sheet` (from 1): "xl/worksheets/sheet3.xml".
QString XlsxSheetPart(const QString &path, int sheet);

// What is wrong with the package, one line per fault: an XML part that is
// not well-formed, a relationship whose target part is missing, a part
// without content type, a content-type override for a missing part, sheet
// ids or names that repeat. Empty for a sound file.
QStringList XlsxPackageProblems(const QString &path);
