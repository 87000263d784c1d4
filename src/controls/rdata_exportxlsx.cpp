// The Excel export loop: placement, formats and typed cells.
#include "controls/rdata_exportxlsx.h"

#include "controls/rdata_exporttext.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

constexpr qint64 ProgressEvery = 1024;

// Column widths in characters; across, the sheet's first column is fixed.
constexpr double MinWidth = 1;
constexpr double MaxWidth = 255;
constexpr double AcrossWidth = 20;

// A double holds 15 significant digits exactly; longer exact numbers
// (decimal, bigint) stay texts so that no digit is lost.
constexpr int ExactDigits = 15;

bool IsTextColumnType(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftWord:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: return true;
    default: return false;
    }
}

bool IsNumberType(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftExtended:
    case ftSingle: return true;
    default: return false;
    }
}

bool IsEmptyType(TFieldType type)
{
    switch (type) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftDBaseOle:
    case ftOraBlob:
    case ftOraClob: return true;
    default: return false;
    }
}

// Line breaks as a cell holds them: CR LF and a lone CR become LF.
QString CellText(QString text)
{
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return text;
}

int SignificantDigits(const QString &number)
{
    int digits = 0;
    bool leading = true;
    for (const QChar c : number) {
        if (!c.isDigit())
            continue;
        if (leading && c == QLatin1Char('0'))
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

struct Placement
{
    const TzkXlsxExport &o;
    int first; // offset of the first record from the start cell
    int Row(int field, qint64 record) const { return o.across ? o.top + field : int(o.top + first + record); }
    int Col(int field, qint64 record) const { return o.across ? int(o.left + first + record) : o.left + field; }
};

struct Column
{
    TField *field;
    TFieldType type;
    bool asText;
};

// The two writers behind one face: a new workbook, where an empty cell is
// simply not written, and a sheet of a form, where it empties what the form
// had there, as a paste would.
struct NewBook
{
    TXlsxWorkbook book;
    NewBook(const TzkXlsxExport &o)
        : book(o.fileName, !o.across)
    {
        // Across writes a column at a time, which the row-by-row mode cannot.
        book.AddSheet(o.sheet);
    }
    void WriteString(int row, int col, const QString &text) { book.WriteString(row, col, text); }
    void WriteNumber(int row, int col, double value) { book.WriteNumber(row, col, value); }
    void WriteBoolean(int row, int col, bool value) { book.WriteBoolean(row, col, value); }
    void WriteDateTime(int row, int col, double serial, const QString &format)
    {
        book.WriteDateTime(row, col, serial, format);
    }
    void WriteBlank(int, int) {}
    void SetColumnWidth(int col, double width) { book.SetColumnWidth(col, width); }
    void SetColumnTextFormat(int col) { book.SetColumnTextFormat(col); }
    void SetRowTextFormat(int row) { book.SetRowTextFormat(row); }
    void BeginRecords() {}
    void Save() { book.Save(); }
};

struct FormBook
{
    TXlsxTemplate book;
    QString fileName;
    int sheet;
    FormBook(const TzkXlsxExport &o)
        : book(o.form)
        , fileName(o.fileName)
    {
        if (o.sheet.isEmpty()) {
            sheet = book.ActiveSheet();
        } else {
            sheet = book.FindSheet(o.sheet);
            if (sheet < 0)
                sheet = book.AddSheet(o.sheet);
        }
        book.SetActiveSheet(sheet);
        book.SelectCell(sheet, 1, 1);
    }
    // Rows and columns from 0 here, from 1 in the template editor.
    void WriteString(int row, int col, const QString &text) { book.WriteString(sheet, row + 1, col + 1, text); }
    void WriteNumber(int row, int col, double value) { book.WriteNumber(sheet, row + 1, col + 1, value); }
    void WriteBoolean(int row, int col, bool value) { book.WriteBoolean(sheet, row + 1, col + 1, value); }
    void WriteDateTime(int row, int col, double serial, const QString &format)
    {
        book.WriteDateTime(sheet, row + 1, col + 1, serial, format);
    }
    void WriteBlank(int row, int col) { book.WriteString(sheet, row + 1, col + 1, QString()); }
    void SetColumnWidth(int col, double width) { book.SetColumnWidth(sheet, col + 1, width); }
    void SetColumnTextFormat(int col) { book.SetColumnTextFormat(sheet, col + 1); }
    void SetRowTextFormat(int row) { book.SetRowTextFormat(sheet, row + 1); }
    // Titles and records go into the sheet's part, not into memory.
    void BeginRecords() { book.StreamRows(sheet); }
    void Save() { book.Save(fileName); }
};

template<class Book>
void WriteValue(Book &book, int row, int col, const Column &c)
{
    TField *f = c.field;
    if (f->IsNull() || IsEmptyType(f->Def().fieldType) || IsEmptyType(c.type)) {
        book.WriteBlank(row, col);
        return;
    }
    if (c.asText) {
        book.WriteString(row, col, CellText(f->AsString()));
        return;
    }
    if (c.type == ftBoolean) {
        book.WriteBoolean(row, col, f->AsBoolean());
        return;
    }
    if (IsNumberType(c.type)) {
        const QVariant v = f->Value();
        bool ok = false;
        const double number = v.toDouble(&ok);
        // A binary floating-point value is a number cell whatever its digit
        // count: a real as its own shortest digits, which the grid shows
        // (0.1, not the 0.10000000149011612 of the value widened to double),
        // a float as the double itself.
        if (ok && c.type == ftSingle) {
            book.WriteNumber(row, col, dbtext::FormatSingle(float(number)).toDouble());
            return;
        }
        if (ok && (c.type == ftFloat || c.type == ftExtended)) {
            book.WriteNumber(row, col, number);
            return;
        }
        const QString digits = v.toString();
        if (ok && SignificantDigits(digits) <= ExactDigits)
            book.WriteNumber(row, col, number);
        else
            book.WriteString(row, col, digits);
        return;
    }
    double serial = 0;
    if (c.type == ftDate) {
        if (ExcelDateSerial(f->Value().toDate(), QTime(0, 0), &serial)) {
            book.WriteDateTime(row, col, serial, QStringLiteral("yyyy/mm/dd"));
            return;
        }
    } else if (c.type == ftTime) {
        const QTime t = f->Value().toTime();
        book.WriteDateTime(row, col, t.msecsSinceStartOfDay() / 86400000.0, QStringLiteral("hh:mm:ss"));
        return;
    } else if (c.type == ftTimeStamp || c.type == ftDateTime) {
        const QDateTime dt = f->Value().toDateTime();
        if (ExcelDateSerial(dt.date(), dt.time(), &serial)) {
            book.WriteDateTime(row, col, serial, QStringLiteral("yyyy/mm/dd hh:mm:ss"));
            return;
        }
    }
    // What Excel cannot hold as a date (an offset, a day before 1900) is a
    // text with every fraction of a second the value has, whatever the
    // display format shows.
    book.WriteString(row, col, CellText(ExportCell(f).text));
}

template<class Book>
qint64 WriteRecords(Book &book, TFDQuery *query, const TzkXlsxExport &options,
                    const std::function<void(qint64, qint64)> &progress)
{
    const Placement at{options, options.header ? 1 : 0};

    QList<Column> columns;
    for (int i = 0; i < query->FieldCount(); ++i) {
        TField *f = query->Fields(i);
        const TFieldType type = f->DataType();
        const bool asText = IsTextColumnType(type) || (options.numbersAsText && IsNumberType(type));
        columns << Column{f, type, asText};
    }
    // Widths and formats first: the row-by-row mode cannot go back.
    if (options.across) {
        book.SetColumnWidth(0, AcrossWidth);
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].asText)
                book.SetRowTextFormat(options.top + i);
    } else {
        for (int i = 0; i < columns.size(); ++i) {
            const double width = qBound(MinWidth, double(columns[i].field->DisplayWidth()), MaxWidth);
            book.SetColumnWidth(options.left + i, width);
            if (columns[i].asText)
                book.SetColumnTextFormat(options.left + i);
        }
    }
    book.BeginRecords();
    if (options.header)
        for (int i = 0; i < columns.size(); ++i)
            book.WriteString(options.across ? options.top + i : options.top,
                             options.across ? options.left : options.left + i, columns[i].field->DisplayName());

    query->Last();
    query->First();
    const qint64 total = query->RecordCount();
    TzkEscapeLatch esc;
    qint64 n = 0;
    while (!query->Eof() && !esc.Pressed()) {
        if (n % ProgressEvery == 0 && progress)
            progress(n, total);
        for (int i = 0; i < columns.size(); ++i)
            WriteValue(book, at.Row(i, n), at.Col(i, n), columns[i]);
        ++n;
        query->Next();
    }
    if (progress)
        progress(n, total);
    book.Save();
    return n;
}

} // namespace

bool ExcelDateSerial(const QDate &date, const QTime &time, double *serial)
{
    static const QDate first(1900, 1, 1);
    static const QDate leapDay(1900, 3, 1);
    if (!date.isValid() || date < first)
        return false;
    // Excel counts a 29 February 1900 that never was: days before March
    // are one lower.
    const qint64 days = QDate(1899, 12, 30).daysTo(date) - (date < leapDay ? 1 : 0);
    const int ms = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    *serial = double(days) + ms / 86400000.0;
    return true;
}

QString XlsxExportLimitMessage(TFDQuery *query, const TzkXlsxExport &options)
{
    const qint64 fields = query->FieldCount();
    const qint64 records = query->RecordCount() + (options.header ? 1 : 0);
    const qint64 columns = options.left + (options.across ? records : fields);
    const qint64 rows = options.top + (options.across ? fields : records);
    if (columns > TXlsxWorkbook::MaxColumns)
        return QStringLiteral("Excelの最大列数を超えているため、出力できません。");
    if (rows > TXlsxWorkbook::MaxRows)
        return QStringLiteral("Excelの最大行数を超えているため、出力できません。");
    return QString();
}

qint64 WriteXlsxExport(TFDQuery *query, const TzkXlsxExport &options,
                       const std::function<void(qint64, qint64)> &progress)
{
    if (!options.form.isEmpty() && QFileInfo::exists(options.form)) {
        FormBook book(options);
        return WriteRecords(book, query, options, progress);
    }
    NewBook book(options);
    return WriteRecords(book, query, options, progress);
}
