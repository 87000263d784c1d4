#pragma once

// The records a data grid copies, beside the text other programs receive:
// their exact values (NULL marked, every digit of a fraction, line ends and
// binary as they are) with the source columns' names and types, in a
// clipboard format of the program's own. It is tied to the text copied with
// it: a paste takes it only while the clipboard's text is that text, so a
// text that replaced it (another program's, or the program's own plain
// copy) is never pasted with the values of an earlier copy.
//
// The format lives only while the program owns the clipboard, as any
// format of an X11 clipboard does: when the program exits, a clipboard
// manager keeps what it takes of the clipboard (the text, and this format
// when it keeps every format); without one, text and format go together.

#include "platform/db/dbstore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TFDQuery;

// "application/x-zekalon-records".
QString RecordsMimeType();

// Writes the clipboard data of a copy as it walks its records: the cells of
// a record in the order of the columns, then EndRecord.
class TCopiedRecordsWriter
{
public:
    // `records`: how many are about to be copied, to make room for them.
    explicit TCopiedRecordsWriter(const QList<TDBColumnDef> &columns, qint64 records = 0);
    // One cell, exactly as the store keeps it.
    void Append(const TDBResultSet &store, int column, TRecordId record);
    void EndRecord() { ++m_records; }
    // The data, tied to the text copied with it; the writer is done.
    QByteArray Finish(const QString &text);

private:
    QByteArray m_data;
    qint64 m_records = 0;
};

// The records of clipboard data when it was copied together with `text`
// (the copied columns' definitions and one record per copied record);
// nothing for data of another copy, another version, or data that does not
// read.
std::shared_ptr<TDBResultSet> ReadCopiedRecords(const QByteArray &data, const QString &text);

// Whether the copied values go into the data set's fields as they are: the
// value of copied column i goes into field i (as a pasted text's would), so
// each such field keeps its values the way the column did (the same
// storage, and for exact numbers the same scale).
bool CopiedRecordsFit(const TDBResultSet &records, const TFDQuery &dataSet);

// Puts the text and the records' data on the clipboard as one copy.
void PutRecordsOnClipboard(const QString &text, const QByteArray &records);
// The records the clipboard holds with its text `text`; nothing when it
// holds none, or none of that copy.
std::shared_ptr<TDBResultSet> ClipboardRecords(const QString &text);
