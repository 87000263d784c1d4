#pragma once

// The texts the result exports write: CSV lines, clipboard lines and INSERT
// statements, built from one record's values so that they can be checked
// without a window or a file.
//
//   QString out = CsvHeaderLine(titles, QStringLiteral("\r\n"));
//   AppendCsvRecord(out, cells, csvQuoteNeeded, QStringLiteral("\r\n"));

#include "platform/db/dbtypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TField;

// One ESC ends the whole export: IsEscapePressed reports a key only once.
// Looking for the key runs the event queue, which costs more than writing
// a record; a few looks a second keep ESC prompt without slowing a
// million-record export.
class TzkEscapeLatch
{
public:
    bool Pressed();

private:
    static constexpr qint64 PollEveryMs = 20;
    bool m_pressed = false;
    QElapsedTimer m_since;
};

// One value of a record as the exports read it: the field definition's type,
// whether it is NULL and its text form (empty for NULL). Dates and times
// keep a fraction of a second in the text even where the time format shows
// none, and carry their exact ISO form in `literal` for INSERT scripts.
struct TzkExportCell
{
    TFieldType type = ftUnknown;
    bool isNull = false;
    QString text;
    QString literal;
};
using TzkExportRecord = QList<TzkExportCell>;

// The current record of the fields' data set.
TzkExportCell ExportCell(TField *field);

// CSV quoting choices (the option CSVQuotation).
enum TzkCsvQuoting { csvQuoteAll = 0, csvQuoteText = 1, csvQuoteNeeded = 2 };

// The value in double quotes, embedded double quotes doubled.
QString CsvQuoted(const QString &value);
// Whether a value is quoted under the quoting choice; any choice but 0 and 2
// quotes the values of text and GUID columns.
bool CsvNeedsQuotes(const QString &value, TFieldType type, int quoting);
// The title line: every title quoted, whatever the quoting choice.
QString CsvHeaderLine(const QStringList &titles, const QString &lineEnd);
// Appends one record: binary values empty, bit as 1 or 0 (in quotes when
// every value is quoted), the rest by the quoting choice.
// Columns marked in typeQuoteExempt are quoted only by choices 0 and 2.
void AppendCsvRecord(QString &out, const TzkExportRecord &record, int quoting, const QString &lineEnd,
                     const QList<bool> &typeQuoteExempt = {});

// The clipboard's title line: titles unquoted, CR LF at the end.
QString ClipboardHeaderLine(const QStringList &titles, QChar separator);
// Appends one record with CR LF: binary and GUID values empty; a value with a
// tab, a line break or a double quote is quoted as the grid's copy does.
void AppendClipboardRecord(QString &out, const TzkExportRecord &record, QChar separator);

// The value an INSERT statement writes for a cell: NULL, a number, 1 or 0 for
// bit, '…' or N'…' (texts cut at their first NUL), dates and times as their
// exact literal, binary values as 0x…, a GUID as '…'.
QString InsertValueText(const TzkExportCell &cell);
// Each part of a dotted table name through BracketName; dots inside
// brackets or double quotes do not split.
QString InsertTableName(const QString &name);
// The parts given apart (schema, name), each through BracketName.
QString InsertTableName(const QStringList &parts);
// The parts given apart as the catalogue names them, each through
// BracketCatalogName.
QString InsertCatalogTableName(const QStringList &parts);
// "INSERT INTO table (columns) VALUES (" with the columns bracketed: the
// same for every record of a script.
QString InsertStatementHead(const QString &tableName, const QStringList &columns);
// Appends the record's values joined by ", " and the closing parenthesis.
void AppendInsertValues(QString &out, const TzkExportRecord &record);
// "INSERT INTO table (columns) VALUES (values)" with the columns bracketed.
QString InsertStatement(const QString &tableName, const QStringList &columns, const TzkExportRecord &record);

// The object name of a FROM item as the user wrote it, read from the
// statement with brackets and quotes kept whole ("[Order Details]",
// dbo."a b"): the name at the first FROM outside literals, comments,
// brackets and quotes. Empty when none can be read.
QString FirstFromName(const QString &sql);

// --- Writers over an open query (no dialogs) --------------------------------------

class TFDQuery;
class TEncoding;

struct TzkCsvOptions
{
    bool header = true;
    int quoting = csvQuoteAll;
    bool lineFeedOnly = false;
    // Per field: never quoted for its column type (timestamps of the table
    // editor).
    QList<bool> typeQuoteExempt;
};

// What an export's encoding could not hold as it was: the values with a
// character written as "?", and the characters written as the code of
// another one (which reads back different). Each with the first one's
// record (from 1; 0 for the title line) and the name of its column; for a
// character written as another, that character and what it reads back as.
struct TzkReplacedValues
{
    qint64 count = 0;
    qint64 firstRecord = 0;
    QString firstColumn;
    qint64 changed = 0;
    qint64 firstChangedRecord = 0;
    QString firstChangedColumn;
    QString firstChangedFrom;
    QString firstChangedTo;

    bool Any() const { return count > 0 || changed > 0; }
};
// The lines that follow an export's end message when characters were
// changed; empty when none was.
QString ReplacedValuesText(const TzkReplacedValues &replaced);

// How far an export got: the records it wrote (or copied) of the records
// the result holds, and whether ESC ended it early.
struct TzkExportReach
{
    qint64 total = 0;
    qint64 done = 0;
    bool escaped = false;
};

// Reads the query from its first record to its last (or an ESC) and writes
// the CSV file, replaced only once it is complete, in `encoding` behind its
// byte-order mark (none for UTF-8). The text is written every 65,536
// records, cut only at record ends. `progress` is told the count every 1,024
// records. Raises Exception when the file cannot be written. Returns the
// values the encoding could not hold; `reach`, when given, how far it got.
TzkReplacedValues WriteCsvFile(TFDQuery *query, const QString &fileName, const TzkCsvOptions &options,
                               const TEncoding *encoding, const std::function<void(qint64, qint64)> &progress = {},
                               TzkExportReach *reach = nullptr);

// The INSERT script: two lines per record ("INSERT INTO …" and "go"), each
// ended by CR LF, behind the encoding's byte-order mark (UTF-8 too),
// streamed to the file, which is replaced once it is complete. Raises
// Exception when the file cannot be written. Returns the values the
// encoding could not hold; `reach`, when given, how far it got.
TzkReplacedValues WriteInsertScript(TFDQuery *query, const QString &tableName, const QString &fileName,
                                    const TEncoding *encoding, const std::function<void(qint64, qint64)> &progress = {},
                                    TzkExportReach *reach = nullptr);

// The clipboard text of every record (or up to an ESC), the title line
// first when `header`; `reach`, when given, how far it got.
QString ClipboardText(TFDQuery *query, bool header, QChar separator,
                      const std::function<void(qint64, qint64)> &progress = {}, TzkExportReach *reach = nullptr);
