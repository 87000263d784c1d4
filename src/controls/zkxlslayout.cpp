/*
 * Turns report values into sheet contents in three steps: ReportSheetEntries flattens both lists
 * into one run of entries, LayoutReportSheet works out positions from that run, and
 * FillReportSheet applies the result to the workbook. The first two steps touch no workbook, so
 * the row arithmetic stays apart from the writing. An entry's index in the run alone fixes its
 * rows, which is why a gap has to be an entry too.
 */
#include "controls/zkxlslayout.h"

#include "platform/xlsx/xlsxtemplate.h"

#include <algorithm>

QList<TzkReportEntry> ReportSheetEntries(const TzkReportDef &Def, const QList<TzkReportValues> &Main,
                                         const QList<QList<TzkReportValues>> &SecondGroups, bool MainAlwaysCounts)
{
    QList<TzkReportEntry> entries;
    // Without BODY cells, main entries counted here write nothing but still take up rows, which
    // pushes the second list down.
    if (MainAlwaysCounts || !Def.Body.isEmpty()) {
        int seq = 0;
        for (const TzkReportValues &values : Main) {
            TzkReportEntry entry{values, false, false};
            entry.Values.insert(rtSeq, ++seq);
            entries << entry;
        }
    }
    if (!Def.Body2.isEmpty()) {
        // One counter runs across the groups: groups of 2 and 3 number 1 to 5 and, with their two
        // gaps, make 7 entries.
        int seq = 0;
        for (const QList<TzkReportValues> &group : SecondGroups) {
            if (group.isEmpty())
                continue;
            entries << TzkReportEntry{{}, true, true};
            for (const TzkReportValues &values : group) {
                TzkReportEntry entry{values, true, false};
                entry.Values.insert(rtSeq, ++seq);
                entries << entry;
            }
        }
    }
    return entries;
}

TzkReportSheetLayout LayoutReportSheet(const TzkReportDef &Def, const TzkReportValues &Header,
                                       const QList<TzkReportEntry> &Entries)
{
    TzkReportSheetLayout layout;
    const int h = Def.EntryHeight();
    const int count = std::max(1, Def.BodyCount);
    const int n = int(Entries.size());
    layout.BodyTop = std::max(1, Def.BodyTop);
    layout.AreaRows = count * h;
    layout.Width = Def.BlockWidth();
    // The number of areas is rounded up: 25 entries at 10 per area need 3, so k takes 1 and 2. No
    // entries give no copies.
    for (int k = 1; k < (n + count - 1) / count; ++k)
        layout.CopyRows << layout.BodyTop + k * layout.AreaRows;

    for (const TzkReportCell &c : Def.Header)
        if (c.Row >= 1 && c.Col >= 1 && Header.contains(c.Item))
            layout.Header.append({c.Row, c.Col, Header.value(c.Item)});

    layout.Block = QList<QList<QVariant>>(qsizetype(n) * h, QList<QVariant>(layout.Width));
    for (int k = 0; k < n; ++k) {
        const TzkReportEntry &entry = Entries.at(k);
        if (entry.Empty)
            continue;
        // With h = 3, entry 2 and a cell at ROW 2 reach block row 2 × 3 + 2 − 1 = 7. The index
        // relies on EntryHeight and BlockWidth covering the cells used here.
        for (const TzkReportCell &c : entry.Second ? Def.Body2 : Def.Body)
            if (c.Row >= 1 && c.Col >= 1 && entry.Values.contains(c.Item))
                layout.Block[qsizetype(k) * h + c.Row - 1][c.Col - 1] = entry.Values.value(c.Item);
    }
    return layout;
}

void FillReportSheet(TXlsxTemplate &Book, int Sheet, const TzkReportDef &Def, const TzkReportValues &Header,
                     const QList<TzkReportEntry> &Entries)
{
    const TzkReportSheetLayout layout = LayoutReportSheet(Def, Header, Entries);
    // Every copy is taken from the form's own area before anything is
    // written into it.
    for (const int row : layout.CopyRows)
        Book.CopyRows(Sheet, layout.BodyTop, layout.BodyTop + layout.AreaRows - 1, row);
    for (const TzkReportSheetLayout::HeaderCell &cell : layout.Header)
        Book.WriteCell(Sheet, cell.Row, cell.Col, cell.Value);
    // The block ends with the last entry, not with the last area: 25 entries in three areas of 10
    // leave the last 5 places as the copy made them.
    if (!layout.Block.isEmpty())
        Book.WriteBlock(Sheet, layout.BodyTop, 1, layout.Block, layout.Width);
    Book.SetActiveSheet(Sheet);
    Book.SelectCell(Sheet, 1, 1);
}
