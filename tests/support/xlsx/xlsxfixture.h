#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Small template workbooks for tests, written without the code under test.

// Writes a zip of stored (uncompressed) entries.
void WriteZipEntries(const QString &path, const QList<QPair<QString, QByteArray>> &entries);

// A one-sheet template "フォーム" of the given sheetData rows and extra
// worksheet elements after sheetData (mergeCells, ...): three cell styles,
// a shared string table ("見出し", "合計"), a print area, a calculation
// chain, a drawing on the sheet, docProps. With `macro` an .xlsm with
// vbaProject.bin (bytes kVbaBytes).
struct TTemplateSpec
{
    QByteArray sheetData; // the rows, without <sheetData>
    QByteArray afterData; // e.g. "<mergeCells count=\"1\"><mergeCell ref=\"A5:B5\"/></mergeCells>"
    bool macro = false;
};
void WriteTemplateWorkbook(const QString &path, const TTemplateSpec &spec);
extern const QByteArray kVbaBytes;
