#pragma once

#include "controls/zkxlsdef.h"

#include <QHash>
#include <QList>
#include <QVariant>

class TXlsxTemplate;

// The layout of one report sheet, the same for every report writer (object
// list, table and view definitions): entries of the body, copies of the
// form's body area, header cells, the body as one block, A1 selected.

// An entry's values by item (TzkRepData ordinal).
using TzkReportValues = QHash<int, QVariant>;

// One entry of a sheet's body. An empty entry (the gap before a group of the
// second list) writes nothing; `Second` entries take the BODY2 cells.
struct TzkReportEntry
{
    TzkReportValues Values;
    bool Second = false;
    bool Empty = false;
};

// The entries of a sheet: the main list (objects or columns), counted when
// MainAlwaysCounts or the definition has BODY cells; then, when it has BODY2
// cells, each non-empty group of the second list (constraints, indexes)
// after one empty entry. rtSeq is numbered from 1 in the main list and from
// 1 again over the second list.
QList<TzkReportEntry> ReportSheetEntries(const TzkReportDef &Def, const QList<TzkReportValues> &Main,
                                         const QList<QList<TzkReportValues>> &SecondGroups = {},
                                         bool MainAlwaysCounts = true);

// What a sheet gets, worked out without the workbook.
struct TzkReportSheetLayout
{
    struct HeaderCell
    {
        int Row = 0;
        int Col = 0;
        QVariant Value;
    };
    int BodyTop = 1;     // first row of the body area (at least 1)
    int AreaRows = 1;    // rows of the body area: BODYCOUNT × entry height
    QList<int> CopyRows; // first row of each copy of the body area, in order
    QList<HeaderCell> Header;
    int Width = 1;                // columns of the body block
    QList<QList<QVariant>> Block; // N × entry height rows from (BodyTop, 1)
};

// Entry height h and width w from the definition; the body area (rows
// BODYTOP to BODYTOP + BODYCOUNT × h − 1) copied below itself for each
// further BODYCOUNT entries; the header cells whose item has a value; entry
// k's body values at row k × h + ROW − 1 of the block, column COL − 1; cells
// without a value empty. BODYTOP and BODYCOUNT below 1 count as 1; cells
// with ROW or COL below 1 are left out.
TzkReportSheetLayout LayoutReportSheet(const TzkReportDef &Def, const TzkReportValues &Header,
                                       const QList<TzkReportEntry> &Entries);

// Lays out one report sheet of the workbook: the copies of the body area
// (columns 1 to 255, contents and formatting), the header cells, the body
// block written at once (clearing the form's values there, keeping its
// formatting), then the sheet made active with A1 selected.
void FillReportSheet(TXlsxTemplate &Book, int Sheet, const TzkReportDef &Def, const TzkReportValues &Header,
                     const QList<TzkReportEntry> &Entries);
