// The data grid's selection bookkeeping and its copy command.
#include "controls/zkdbgrid.h"
#include "core/zkwaitcursor.h"

#include "controls/zkdbgrid_p.h"
#include "controls/zkdbgrid_records.h"
#include "controls/zkdbgrid_shared.h"

#include <QApplication>
#include <QClipboard>

#include <optional>

namespace {

// A value holding a tab, a line break or a quote is quoted, its line
// breaks made single line feeds and its quotes doubled.
void appendValue(QString &text, const QString &value)
{
    bool special = false;
    for (const QChar c : value) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('"')) {
            special = true;
            break;
        }
    }
    if (!special) {
        text += value;
        return;
    }
    QString v = value;
    // CRLF pairs go first: if lone CRs were replaced before them, each pair would become two line
    // feeds. The value a, CR, LF, b therefore ends as a, LF, b inside the quotes.
    v.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    v.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    text += QLatin1Char('"');
    text += v;
    text += QLatin1Char('"');
}

} // namespace

// Shift without Tab moves only m_colEnd and keeps m_colStart as the anchor, so the range may run
// backwards; any other move collapses it to the current column. The range is counted without the
// indicator columns.
void TzkDBGridV::ColumnMoveSelection()
{
    const Qt::KeyboardModifiers shift = shiftState();
    const int current = m_col - m_indicatorOffset;
    if ((shift & Qt::ShiftModifier) && !tabDown()) {
        m_colEnd = current;
    } else {
        m_colStart = current;
        m_colEnd = current;
    }
    const bool ctrl = shift & Qt::ControlModifier;
    // The whole-record flag and the current row's mark get opposite values: Ctrl turns the first
    // on and the second off.
    SetWholeRecordSelectedV(ctrl);
    m_bookmarks->SetCurrentRowSelected(!ctrl);
    viewport()->update();
    m_indicator->viewport()->update();
}

bool TzkDBGridV::SelectionText(QString *text)
{
    return DBGridRangeText(m_dataLink.get(), m_bookmarks.get(), SelectedField(), m_colStart, m_colEnd,
                           WholeRecordSelectedV(), text);
}

// With no bookmarks the current field's value is returned as it is, without quoting, and records
// stays empty. False comes back only when there is no current field either, with both outputs
// already cleared.
bool DBGridRangeText(TGridDataLink *link, TBookmarkList *bookmarks, TField *current, int start, int end, bool whole,
                     QString *text, QByteArray *records)
{
    text->clear();
    if (records)
        records->clear();
    if (bookmarks->IsEmpty()) {
        if (!current)
            return false;
        *text = current->AsString();
        return true;
    }
    TFDQuery *dataSet = link->DataSet();
    if (!link->Active())
        RaiseInvalidGridOperation(SDataSetClosed);
    // The fields copied, in the data set's order; a field's place counts
    // hidden fields too.
    struct Part
    {
        TField *field;
        bool tab;
        bool empty;
    };
    std::vector<Part> parts;
    // A Shift selection made leftwards has its end below its start.
    const int low = qMin(start, end);
    const int high = qMax(start, end);
    for (int p = 0; p < dataSet->FieldCount(); ++p) {
        TField *field = dataSet->Fields(p);
        if (!field->Visible() || !(whole || (p >= low && p <= high)))
            continue;
        const TFieldType type = field->DataType();
        // The tab depends on the field's place, not on what was copied before it: for the range 1
        // to 3 with field 1 hidden, fields 2 and 3 both get one, so the line starts with a tab. A
        // LOB field keeps its tab but adds no text.
        parts.push_back({field, whole ? p > 0 : p > low, type == ftOraBlob || type == ftOraClob});
    }
    // One record is copied without a line break; with two or more, every line ends in CRLF, the
    // last included.
    const bool lineEnds = bookmarks->Count() > 1;
    const TSQLWaitCursor wait;
    std::optional<TCopiedRecordsWriter> writer;
    if (records) {
        QList<TDBColumnDef> columns;
        for (const Part &part : parts)
            columns << part.field->Def();
        writer.emplace(columns, bookmarks->Count());
    }
    const TDBResultSet *store = dataSet->Result();
    QString result;
    bookmarks->ForEach([&](TRecordId record) {
        for (const Part &part : parts) {
            if (part.tab)
                result += QLatin1Char('\t');
            if (!part.empty)
                appendValue(result, part.field->TextAt(record));
            // FieldNo counts from 1, the store's columns from 0. LOB values are handed over here
            // although the text leaves them out.
            if (writer)
                writer->Append(*store, part.field->FieldNo() - 1, record);
        }
        if (lineEnds)
            result += QLatin1String("\r\n");
        if (writer)
            writer->EndRecord();
    });
    *text = result;
    if (writer)
        *records = writer->Finish(result);
    return true;
}

void DBGridCopySelection(TGridDataLink *link, TBookmarkList *bookmarks, TField *current, int start, int end, bool whole)
{
    QString text;
    QByteArray records;
    if (!DBGridRangeText(link, bookmarks, current, start, end, whole, &text, &records))
        return;
    // Without bookmarks no records were written, so only plain text can go out.
    if (bookmarks->IsEmpty())
        QGuiApplication::clipboard()->setText(text);
    else
        PutRecordsOnClipboard(text, records);
}

void TzkDBGridV::CopySelection()
{
    DBGridCopySelection(m_dataLink.get(), m_bookmarks.get(), SelectedField(), m_colStart, m_colEnd,
                        WholeRecordSelectedV());
}

void TzkDBGridV::SelectAllRecords()
{
    if (!DBGridSelectAll(m_dataLink.get(), m_bookmarks.get(), m_inplaceEdit && !m_inplaceEdit->isHidden()))
        return;
    m_colStart = 0;
    // This is one past the last column's index; as an upper bound it excludes nothing, since the
    // copy loop stops at the field count.
    m_colEnd = m_columns->Count();
    viewport()->update();
    m_indicator->viewport()->update();
}
