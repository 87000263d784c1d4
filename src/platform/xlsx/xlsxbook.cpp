#include "platform/xlsx/xlsxbook.h"

#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QString reason(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// The digits of a number that the library's 16 significant digits would
// change: a double may need 17 to come back as itself. Empty when 16 do.
QByteArray exactDigits(double value)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.16G", value);
    if (std::strtod(buf, nullptr) == value)
        return QByteArray();
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// The sheet part with the value of each cell named in `exact` written with
// those digits. The library writes a number cell as <c r="REF" ...><v>…</v>.
QByteArray withExactNumbers(const QByteArray &sheet, const QHash<QByteArray, QByteArray> &exact)
{
    QByteArray out;
    out.reserve(sheet.size() + exact.size() * 2);
    qsizetype at = 0;
    qsizetype left = exact.size();
    while (left > 0) {
        const qsizetype cell = sheet.indexOf("<c r=\"", at);
        if (cell < 0)
            break;
        const qsizetype refStart = cell + 6;
        const qsizetype refEnd = sheet.indexOf('"', refStart);
        if (refEnd < 0)
            break;
        const auto found = exact.constFind(sheet.mid(refStart, refEnd - refStart));
        const qsizetype close = sheet.indexOf('>', refEnd);
        // A cell written again as a text or a Boolean carries a type.
        const bool number = close > 0 && sheet.at(close - 1) != '/'
                            && QByteArrayView(sheet).sliced(refEnd, close - refEnd).indexOf(" t=\"") < 0;
        if (found == exact.constEnd() || !number) {
            out.append(sheet.constData() + at, refEnd - at);
            at = refEnd;
            continue;
        }
        const qsizetype value = sheet.indexOf("<v>", close);
        const qsizetype valueEnd = value < 0 ? -1 : sheet.indexOf("</v>", value);
        if (valueEnd < 0)
            break;
        out.append(sheet.constData() + at, value + 3 - at);
        out.append(found.value());
        at = valueEnd;
        --left;
    }
    out.append(sheet.constData() + at, sheet.size() - at);
    return out;
}

} // namespace

struct TXlsxWorkbook::Private
{
    QString fileName;
    // The library writes the new workbook into the writer's temporary file,
    // which replaces the old workbook only once it is whole.
    std::unique_ptr<TCheckedFileWriter> file;
    QString tempName;
    QByteArray tempPath; // kept alive: the library holds the pointer
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    // Formats belong to the workbook and live until it is closed.
    lxw_format *textFormat = nullptr;
    QHash<QString, lxw_format *> numberFormats;
    // Per sheet: the width set on each column (0 = none) and the "@" columns
    // and rows, looked up for every text written.
    std::vector<double> widths;
    std::vector<bool> textColumns;
    std::vector<bool> textRows;
    int cut = 0;
    // Per sheet in the order added: the numbers whose value needs more
    // digits than the library writes, by cell reference.
    QList<QHash<QByteArray, QByteArray>> exactNumbers;

    lxw_format *text()
    {
        if (!textFormat) {
            textFormat = workbook_add_format(book);
            format_set_num_format_index(textFormat, 49);
        }
        return textFormat;
    }
    lxw_format *number(const QString &pattern)
    {
        lxw_format *&format = numberFormats[pattern];
        if (!format) {
            format = workbook_add_format(book);
            format_set_num_format(format, pattern.toUtf8().constData());
        }
        return format;
    }
    bool isText(int row, int col) const
    {
        return (size_t(col) < textColumns.size() && textColumns[size_t(col)])
               || (size_t(row) < textRows.size() && textRows[size_t(row)]);
    }
    static void mark(std::vector<bool> &flags, int at)
    {
        if (size_t(at) >= flags.size())
            flags.resize(size_t(at) + 1, false);
        flags[size_t(at)] = true;
    }
    void setColumn(int col)
    {
        const double width =
            size_t(col) < widths.size() && widths[size_t(col)] > 0 ? widths[size_t(col)] : LXW_DEF_COL_WIDTH;
        const bool asText = size_t(col) < textColumns.size() && textColumns[size_t(col)];
        check(worksheet_set_column(sheet, lxw_col_t(col), lxw_col_t(col), width, asText ? text() : nullptr), 0, col);
    }

    void check(lxw_error error, int row, int col) const
    {
        if (error == LXW_NO_ERROR)
            return;
        if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
            throw Exception(QStringLiteral("Excelのシートに書き込める範囲（%1行、%2列）を超えています。")
                                .arg(TXlsxWorkbook::MaxRows)
                                .arg(TXlsxWorkbook::MaxColumns));
        throw Exception(QStringLiteral("Excelファイルのセル(%1, %2)に書き込めません。\n%3")
                            .arg(row + 1)
                            .arg(col + 1)
                            .arg(reason(error)));
    }
};

TXlsxWorkbook::TXlsxWorkbook(const QString &fileName, bool constantMemory)
    : d(std::make_unique<Private>())
{
    d->fileName = QFileInfo(fileName).absoluteFilePath();
    const QFileInfo target(d->fileName);
    if (!QDir().mkpath(target.absolutePath()))
        throw Exception(QStringLiteral("フォルダを作成できません。\n") + target.absolutePath());
    d->file = std::make_unique<TCheckedFileWriter>(d->fileName);
    d->tempName = d->file->TemporaryFileName();
    d->tempPath = QFile::encodeName(d->tempName);
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    options.use_zip64 = LXW_TRUE;
    d->book = workbook_new_opt(d->tempPath.constData(), &options);
    if (!d->book)
        throw Exception(QStringLiteral("Excelファイルを作成できません。\n") + d->fileName);
}

TXlsxWorkbook::~TXlsxWorkbook()
{
    if (d->book)
        lxw_workbook_free(d->book);
}

QString TXlsxWorkbook::FileName() const
{
    return d->fileName;
}

void TXlsxWorkbook::AddSheet(const QString &name)
{
    if (!d->book)
        throw Exception(QStringLiteral("Excelファイルは既に保存されています。"));
    const QByteArray utf8 = name.toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(d->book, name.isEmpty() ? nullptr : utf8.constData());
    if (!sheet)
        throw Exception(QStringLiteral("シート名が正しくありません: ") + name);
    d->sheet = sheet;
    d->exactNumbers.append(QHash<QByteArray, QByteArray>());
    d->widths.clear();
    d->textColumns.clear();
    d->textRows.clear();
}

void TXlsxWorkbook::WriteString(int row, int col, const QString &text)
{
    if (!d->sheet)
        AddSheet();
    if (text.isEmpty())
        return; // an empty text is an empty cell
    QByteArray utf8;
    if (text.size() > MaxTextLength) {
        QString cell = text.left(MaxTextLength);
        // A surrogate pair cut in half would not be valid UTF-8.
        if (cell.back().isHighSurrogate())
            cell.chop(1);
        utf8 = cell.toUtf8();
        ++d->cut;
    } else {
        utf8 = text.toUtf8();
    }
    d->check(worksheet_write_string(d->sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(),
                                    d->isText(row, col) ? d->text() : nullptr),
             row, col);
}

int TXlsxWorkbook::CutCount() const
{
    return d->cut;
}

void TXlsxWorkbook::WriteNumber(int row, int col, double value)
{
    if (!d->sheet)
        AddSheet();
    d->check(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(col), value, nullptr), row, col);
    if (QByteArray digits = exactDigits(value); !digits.isEmpty()) {
        char ref[LXW_MAX_CELL_NAME_LENGTH];
        lxw_rowcol_to_cell(ref, lxw_row_t(row), lxw_col_t(col));
        d->exactNumbers.last().insert(QByteArray(ref), digits);
    }
}

void TXlsxWorkbook::WriteBoolean(int row, int col, bool value)
{
    if (!d->sheet)
        AddSheet();
    d->check(worksheet_write_boolean(d->sheet, lxw_row_t(row), lxw_col_t(col), value ? 1 : 0, nullptr), row, col);
}

void TXlsxWorkbook::WriteDateTime(int row, int col, double serial, const QString &numberFormat)
{
    if (!d->sheet)
        AddSheet();
    d->check(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(col), serial, d->number(numberFormat)), row,
             col);
}

void TXlsxWorkbook::SetColumnWidth(int col, double width)
{
    if (!d->sheet)
        AddSheet();
    if (col < 0 || col >= MaxColumns)
        d->check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, 0, col);
    if (size_t(col) >= d->widths.size())
        d->widths.resize(size_t(col) + 1, 0);
    d->widths[size_t(col)] = width;
    d->setColumn(col);
}

void TXlsxWorkbook::SetColumnTextFormat(int col)
{
    if (!d->sheet)
        AddSheet();
    if (col < 0 || col >= MaxColumns)
        d->check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, 0, col);
    Private::mark(d->textColumns, col);
    d->setColumn(col);
}

void TXlsxWorkbook::SetRowTextFormat(int row)
{
    if (!d->sheet)
        AddSheet();
    if (row < 0 || row >= MaxRows)
        d->check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, row, 0);
    Private::mark(d->textRows, row);
    d->check(worksheet_set_row(d->sheet, lxw_row_t(row), LXW_DEF_ROW_HEIGHT, d->text()), row, 0);
}

void TXlsxWorkbook::Save()
{
    if (!d->book)
        throw Exception(QStringLiteral("Excelファイルは既に保存されています。"));
    if (!d->sheet)
        AddSheet();
    lxw_workbook *book = d->book;
    d->book = nullptr;
    d->sheet = nullptr;
    const lxw_error error = workbook_close(book); // frees the workbook in every case
    if (error != LXW_NO_ERROR) {
        d->file.reset();
        throw Exception(QStringLiteral("Excelファイルを保存できません。\n") + d->fileName + QLatin1Char('\n')
                        + reason(error));
    }
    // The library writes 16 significant digits; a value that needs 17 is
    // put right in the sheet parts. Should the package not be readable
    // whole, the file keeps the library's digits rather than failing.
    if (std::any_of(d->exactNumbers.cbegin(), d->exactNumbers.cend(), [](const auto &h) { return !h.isEmpty(); })) {
        try {
            QList<TZipEntry> entries = ReadZipArchive(d->tempName);
            for (TZipEntry &entry : entries) {
                static const QString prefix = QStringLiteral("xl/worksheets/sheet");
                if (!entry.name.startsWith(prefix) || !entry.name.endsWith(QLatin1String(".xml")))
                    continue;
                const int index = entry.name.mid(prefix.size(), entry.name.size() - prefix.size() - 4).toInt() - 1;
                if (index >= 0 && index < d->exactNumbers.size() && !d->exactNumbers.at(index).isEmpty())
                    entry.data = withExactNumbers(entry.data, d->exactNumbers.at(index));
            }
            const QString exactName = d->tempName + QStringLiteral("~");
            WriteZipArchive(exactName, entries);
            if (QFile::remove(d->tempName))
                QFile::rename(exactName, d->tempName);
            else
                QFile::remove(exactName);
        } catch (const Exception &) {
            // The library's file stays.
        }
        d->exactNumbers.clear();
    }
    // One rename over the old file: a failure leaves the old workbook as
    // it was, never a moment without one.
    CommitZipFile(*d->file);
}
