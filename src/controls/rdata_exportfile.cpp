// The export loops over an open query: CSV file, INSERT script, clipboard text.
#include "controls/rdata_exporttext.h"

#include "core/zksub_files.h"
#include "platform/db/dbquery.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

constexpr qint64 CsvWriteEvery = 65536;
// Records between two progress reports: with 5000 records the INSERT loop reports at 1024, 2048,
// 3072 and 4096, and once more at the end.
constexpr qint64 ProgressEvery = 1024;

// Encodes text and writes it to a checked file for the CSV and INSERT loops. The order is:
// construct, WriteBytes for the preamble, Write for whole records, Commit once at the end. An
// exception on the way leaves Commit uncalled.
class ExportFile
{
public:
    // Opens the file at once, so a target that cannot be opened fails before a record is read. The
    // encoding is borrowed and has to outlive the object.
    ExportFile(const QString &fileName, const TEncoding *encoding)
        : m_file(opened(fileName))
        , m_encoding(encoding)
    {
    }
    void WriteBytes(const QByteArray &bytes)
    {
        try {
            m_file->Write(bytes);
        } catch (const EFileWriteError &e) {
            throw Exception(e.reason());
        }
    }
    // Whole records only: a stateful encoding (UTF-7) then gives the same
    // bytes however the text is cut.
    void Write(QString &text)
    {
        // The text is emptied only after the write, so the loop can go on appending to the same
        // variable.
        WriteBytes(m_encoding->GetBytes(text));
        text.clear();
    }
    void Commit()
    {
        try {
            m_file->Commit();
        } catch (const EFileWriteError &e) {
            throw Exception(e.reason());
        }
    }

private:
    // The failures are told by the system's reason alone, as the export's
    // messages name the file themselves.
    static std::unique_ptr<TCheckedFileWriter> opened(const QString &fileName)
    {
        try {
            return std::make_unique<TCheckedFileWriter>(fileName);
        } catch (const EFileWriteError &e) {
            throw Exception(e.reason());
        }
    }

    std::unique_ptr<TCheckedFileWriter> m_file;
    const TEncoding *m_encoding;
};

// The current record into a list kept across records, so a long export
// allocates no list per record.
void ReadRecord(TFDQuery *query, TzkExportRecord &record)
{
    const int count = query->FieldCount();
    record.resize(count);
    for (int i = 0; i < count; ++i)
        record[i] = ExportCell(query->Fields(i));
}

// These serve the CSV and clipboard title lines; the INSERT loop takes FieldName() instead, as its
// names have to be the table's columns.
QStringList DisplayNames(TFDQuery *query)
{
    QStringList names;
    for (int i = 0; i < query->FieldCount(); ++i)
        names << query->Fields(i)->DisplayName();
    return names;
}

// Counts what the encoding does not write as it is in these texts of the
// record number n (from 1; 0 for the title line), named by `columns`: the
// values with a "?", and the characters written as another one.
void CountReplaced(const TEncoding *encoding, const std::function<QString(int)> &column, const TzkExportRecord &record,
                   qint64 n, TzkReplacedValues &replaced)
{
    // The two totals differ in kind: `count` grows by one for each value with a "?", `changed` by
    // each character. If a value in record 5 has two characters turned into "?" and one in record
    // 9 has one, `count` ends at 2 and firstRecord stays 5.
    for (int i = 0; i < record.size(); ++i) {
        if (record[i].isNull)
            continue;
        const TEncoding::Replaced r = encoding->ReplacedCharacters(record[i].text);
        if (r.count > 0 && replaced.count++ == 0) {
            replaced.firstRecord = n;
            replaced.firstColumn = column(i);
        }
        if (r.changed > 0) {
            if (replaced.changed == 0) {
                replaced.firstChangedRecord = n;
                replaced.firstChangedColumn = column(i);
                replaced.firstChangedFrom = TEncoding::CharacterAt(record[i].text, r.firstChanged);
                replaced.firstChangedTo = encoding->ReadsBackAs(replaced.firstChangedFrom);
            }
            replaced.changed += r.changed;
        }
    }
}

// The function is called only when a first place is recorded, so the column name is not fetched
// for each value.
void CountReplaced(const TEncoding *encoding, TFDQuery *query, const TzkExportRecord &record, qint64 n,
                   TzkReplacedValues &replaced)
{
    CountReplaced(
        encoding, [query](int i) { return query->Fields(i)->DisplayName(); }, record, n, replaced);
}

// The same for the column names the file writes (its title line, or the
// INSERT statements' column lists), as record 0.
void CountReplacedNames(const TEncoding *encoding, const QStringList &names, TzkReplacedValues &replaced)
{
    TzkExportRecord record(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        record[i].text = names.at(i);
    CountReplaced(
        encoding, [&names](int i) { return names.at(i); }, record, 0, replaced);
}

void Report(const std::function<void(qint64, qint64)> &progress, qint64 n, qint64 total)
{
    if (progress)
        progress(n, total);
}

// Filled only at the end of a loop, so after an exception the caller's reach keeps its former
// values. Null is allowed.
void Reached(TzkExportReach *reach, qint64 total, qint64 done, bool escaped)
{
    if (reach)
        *reach = {total, done, escaped};
}

} // namespace

// Asks for the key at most once per PollEveryMs, as the loops call this for each record; the first
// call asks at once because the timer has not started. Once true it stays true, even if the key is
// released.
bool TzkEscapeLatch::Pressed()
{
    if (!m_pressed && (!m_since.isValid() || m_since.elapsed() >= PollEveryMs)) {
        m_pressed = IsEscapePressed();
        m_since.start();
    }
    return m_pressed;
}

QString ReplacedValuesText(const TzkReplacedValues &replaced)
{
    const auto where = [](qint64 record, const QString &column) {
        return record == 0 ? QStringLiteral("最初は列名「%1」").arg(column)
                           : QStringLiteral("最初は %1 件目のレコードの列「%2」").arg(record).arg(column);
    };
    QStringList parts;
    if (replaced.count > 0)
        parts << QStringLiteral("文字コードの設定で表せない文字を「?」に置き換えて出力しました。\n"
                                "該当する値: %1 個（%2）")
                     .arg(replaced.count)
                     .arg(where(replaced.firstRecord, replaced.firstColumn));
    // The last arg() takes its three strings in one call, so a "%1" inside a column name is not
    // taken for a marker.
    if (replaced.changed > 0)
        parts << QStringLiteral("文字コードの設定で同じ文字として書けない文字を別の文字に置き換えて出力しました。\n"
                                "該当する文字: %1 個（%2の「%3」を「%4」として出力）")
                     .arg(replaced.changed)
                     .arg(where(replaced.firstChangedRecord, replaced.firstChangedColumn), replaced.firstChangedFrom,
                          replaced.firstChangedTo);
    return parts.join(QStringLiteral("\n\n"));
}

// Each round first writes out the gathered text if due, then either leaves or takes one more
// record. This one loop so covers an empty result, the normal end and ESC.
TzkReplacedValues WriteCsvFile(TFDQuery *query, const QString &fileName, const TzkCsvOptions &options,
                               const TEncoding *encoding, const std::function<void(qint64, qint64)> &progress,
                               TzkExportReach *reach)
{
    const QString lineEnd = options.lineFeedOnly ? QStringLiteral("\n") : QStringLiteral("\r\n");
    ExportFile file(fileName, encoding);
    // A UTF-8 file goes out without a byte order mark, unlike in WriteInsertScript; other
    // encodings write their preamble.
    if (encoding->kind() != TEncoding::UTF8)
        file.WriteBytes(encoding->GetPreamble());
    QString text;
    TzkReplacedValues replaced;
    if (options.header) {
        const QStringList names = DisplayNames(query);
        text = CsvHeaderLine(names, lineEnd);
        CountReplacedNames(encoding, names, replaced);
    }
    // The move to the end and back comes before RecordCount() is read and leaves the cursor on the
    // first record for the loop.
    query->Last();
    query->First();
    const qint64 total = query->RecordCount();
    TzkEscapeLatch esc;
    TzkExportRecord record;
    qint64 j = 0;
    bool escaped = false;
    for (;;) {
        // ESC is not asked for at the end of the data, so a key pressed after the last record does
        // not turn a complete file into a stopped one.
        escaped = !query->Eof() && esc.Pressed();
        const bool end = query->Eof() || escaped;
        // With 70000 records the text goes out at j = 0 (the title line, if any), at 65536, and at
        // the end with the remaining 4464.
        if (j % CsvWriteEvery == 0 || end)
            file.Write(text);
        if (end)
            break;
        if (j % ProgressEvery == 0)
            Report(progress, j, total);
        ++j;
        ReadRecord(query, record);
        CountReplaced(encoding, query, record, j, replaced);
        AppendCsvRecord(text, record, options.quoting, lineEnd, options.typeQuoteExempt);
        query->Next();
    }
    Report(progress, j, total);
    file.Commit();
    Reached(reach, total, j, escaped);
    return replaced;
}

// Each statement is followed by a go line and so is a batch of its own. An empty result leaves a
// file with just the preamble.
TzkReplacedValues WriteInsertScript(TFDQuery *query, const QString &tableName, const QString &fileName,
                                    const TEncoding *encoding, const std::function<void(qint64, qint64)> &progress,
                                    TzkExportReach *reach)
{
    ExportFile file(fileName, encoding);
    file.WriteBytes(encoding->GetPreamble());
    QStringList columns;
    for (int i = 0; i < query->FieldCount(); ++i)
        columns << query->Fields(i)->FieldName();
    const QString head = InsertStatementHead(tableName, columns);
    query->Last();
    query->First();
    const qint64 total = query->RecordCount();
    TzkEscapeLatch esc;
    TzkExportRecord record;
    TzkReplacedValues replaced;
    // An empty result writes no statement and so has no names to report. They are counted once,
    // although the head repeats them for each record.
    if (total > 0)
        CountReplacedNames(encoding, columns, replaced);
    QString text;
    qint64 n = 0;
    bool escaped = false;
    // At the end of the data the right side is not evaluated, so `escaped` keeps its false.
    while (!query->Eof() && !(escaped = esc.Pressed())) {
        ++n;
        if (n % ProgressEvery == 0)
            Report(progress, n, total);
        text += head;
        ReadRecord(query, record);
        CountReplaced(encoding, query, record, n, replaced);
        AppendInsertValues(text, record);
        text += QLatin1String("\r\ngo\r\n");
        if (n % CsvWriteEvery == 0)
            file.Write(text);
        query->Next();
    }
    file.Write(text);
    Report(progress, n, total);
    file.Commit();
    Reached(reach, total, n, escaped);
    return replaced;
}

QString ClipboardText(TFDQuery *query, bool header, QChar separator,
                      const std::function<void(qint64, qint64)> &progress, TzkExportReach *reach)
{
    QString text;
    if (header)
        text = ClipboardHeaderLine(DisplayNames(query), separator);
    TzkEscapeLatch esc;
    TzkExportRecord record;
    query->Last();
    query->First();
    const qint64 total = query->RecordCount();
    // A first pass sizes the text, so it is built in one buffer; an ESC
    // there ends the copy before any record is taken.
    qsizetype size = text.size() + 1;
    const int fields = query->FieldCount();
    bool escaped = false;
    while (!query->Eof() && !(escaped = esc.Pressed())) {
        // An estimate: separators, CRLF and a few quotes, plus twice the characters in case each
        // is a doubled quote. Texts "ab", "c" and "" give 3 + 4 + 6 = 13 where 7 are needed.
        // Should it fall short, the string simply grows.
        size += fields + 4;
        for (int i = 0; i < fields; ++i)
            size += 2 * query->Fields(i)->AsString().size();
        query->Next();
    }
    text.reserve(size);
    query->First();
    qint64 n = 0;
    // An ESC from the first pass is kept by `escaped ||`, so this loop ends with n = 0 and at most
    // the title line is returned.
    while (!query->Eof() && !(escaped = escaped || esc.Pressed())) {
        ++n;
        if (n % ProgressEvery == 0)
            Report(progress, n, total);
        ReadRecord(query, record);
        AppendClipboardRecord(text, record, separator);
        query->Next();
    }
    Report(progress, n, total);
    Reached(reach, total, n, escaped);
    return text;
}
