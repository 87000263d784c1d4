#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;
class TCheckedFileWriter;

// The zip container of a workbook, through minizip: every entry read whole,
// in archive order, and an archive written from such a list.

struct TZipEntry
{
    QString name;
    QByteArray data;
};

// Reads every entry; raises Exception when the file is no readable zip.
QList<TZipEntry> ReadZipArchive(const QString &fileName);
// Writes the entries, deflated, to a new file; raises Exception on failure
// (a partly written file is removed).
void WriteZipArchive(const QString &fileName, const QList<TZipEntry> &entries);

// An entry too large to hold in memory: `write` produces its data into the
// device it is given, piece by piece, while the archive is written; an
// exception it raises fails the archive. `sizeHint` decides whether the entry
// needs zip64 records (4 GiB and more).
struct TZipStreamEntry
{
    QString name;
    std::function<void(QIODevice &)> write;
    qint64 sizeHint = 0;
};
// Writes `entries` in their order, each entry that a streamed one names
// taking its data from there instead.
void WriteZipArchive(const QString &fileName, const QList<TZipEntry> &entries, const QList<TZipStreamEntry> &streamed);

// Puts an archive written into `file`'s temporary file (by name) in place of
// the old file: only a whole archive, its end record where the file ends and
// its central directory where that record says, replaces it. Raises
// Exception 「ファイルを上書きできません。」 with the file and the reason;
// the old file then stays as it was.
void CommitZipFile(TCheckedFileWriter &file);
