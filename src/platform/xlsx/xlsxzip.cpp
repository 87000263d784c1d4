/*
 * Reads a zip archive whole into memory, writes one from a list of entries, and puts a finished
 * temporary file in place of its target. Reading and writing go through minizip, and a failure on
 * either side ends in an Exception carrying the file name, after the archive handle is closed.
 * Entries are written from their bytes or, where a streamed entry has the same name, by a callback
 * that writes into the open zip entry through a small QIODevice. The commit step parses the zip's
 * end records itself, so it has to run after the archive in the temporary file has been closed.
 */
#include "platform/xlsx/xlsxzip.h"

#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <limits>

namespace {

// Reads a little-endian number, starting from its last, most significant byte: 34 12 gives 0x1234.
// The caller makes sure that `bytes` bytes exist from `at`.
quint64 little(const QByteArray &data, qsizetype at, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(data.at(at + i));
    return value;
}

// Whether the archive is whole: a write the disk refused on its way (one a
// library did not notice) leaves the end record missing or its offsets
// pointing elsewhere than where the parts are.
bool wholeArchive(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The end record (22 bytes) and a comment of up to 65535 bytes.
    const qint64 tailStart = std::max<qint64>(0, size - 22 - 65535);
    if (!file.seek(tailStart))
        return false;
    const QByteArray tail = file.readAll();
    qsizetype end = -1;
    // Searched from the back, and accepted only if the comment length stored at offset 20 reaches
    // exactly to the end of the file. Signature bytes that merely occur inside a comment are thus
    // passed over.
    for (qsizetype at = tail.size() - 22; at >= 0; --at)
        if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArray("PK\x05\x06", 4)
            && qint64(at + 22 + little(tail, at + 20, 2)) == tail.size()) {
            end = at;
            break;
        }
    if (end < 0)
        return false;
    qint64 record = tailStart + end;
    quint64 directorySize = little(tail, end + 12, 4);
    quint64 directory = little(tail, end + 16, 4);
    if (directory == 0xffffffffULL || directorySize == 0xffffffffULL) {
        // zip64: the locator just before the end record names its record.
        if (end < 20 || tail.mid(end - 20, 4) != QByteArray("PK\x06\x07", 4))
            return false;
        // From here on `record` is the zip64 record, since that is what follows the central
        // directory in such an archive.
        record = qint64(little(tail, end - 20 + 8, 8));
        if (!file.seek(record))
            return false;
        const QByteArray zip64 = file.read(56);
        if (zip64.size() != 56 || zip64.left(4) != QByteArray("PK\x06\x06", 4))
            return false;
        directorySize = little(zip64, 40, 8);
        directory = little(zip64, 48, 8);
    }
    // The directory has to end just where the record begins: offset 900 and size 78 need a record
    // at 978. Lost bytes before it break this sum.
    if (directory + directorySize != quint64(record))
        return false;
    // An archive without entries has no directory header whose signature could be read.
    if (directorySize == 0)
        return true;
    return file.seek(qint64(directory)) && file.read(4) == QByteArray("PK\x01\x02", 4);
}

QString unreadable(const QString &fileName)
{
    return QStringLiteral("Excelファイルを読み込めません。\n") + fileName;
}

// The data of the entry being written, as a device an XML writer can use.
class ZipEntryDevice : public QIODevice
{
public:
    explicit ZipEntryDevice(zipFile zip)
        : m_zip(zip)
    {
        open(QIODevice::WriteOnly);
    }
    // Stays set after the first refused write, so the caller can ask once the XML writer is done,
    // even if that writer ignored the -1.
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        for (qint64 at = 0; at < size && !m_failed;) {
            // minizip takes the length as an unsigned int, so large data goes in pieces of at most
            // 1 GiB.
            const unsigned n = unsigned(std::min<qint64>(size - at, 1 << 30));
            m_failed = zipWriteInFileInZip(m_zip, data + at, n) != ZIP_OK;
            at += n;
        }
        return m_failed ? -1 : size;
    }

private:
    zipFile m_zip;
    bool m_failed = false;
};

} // namespace

QList<TZipEntry> ReadZipArchive(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    unzFile zip = unzOpen64(path.constData());
    if (!zip)
        throw Exception(unreadable(fileName));
    QList<TZipEntry> entries;
    bool ok = true;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info = {};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK
            || info.uncompressed_size > quint64(std::numeric_limits<int>::max()) || unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        TZipEntry entry;
        entry.name = QString::fromUtf8(name);
        entry.data.resize(qsizetype(info.uncompressed_size));
        qsizetype at = 0;
        while (at < entry.data.size()) {
            const int n = unzReadCurrentFile(zip, entry.data.data() + at, unsigned(entry.data.size() - at));
            // 0 or a negative result leaves `at` short of the size, which the check after closing
            // turns into a failure.
            if (n <= 0)
                break;
            at += n;
        }
        // A wrong CRC shows when the entry is closed.
        if (unzCloseCurrentFile(zip) != UNZ_OK || at != entry.data.size()) {
            ok = false;
            break;
        }
        // Folder entries carry no data and are left out of the list.
        if (!entry.name.endsWith(QLatin1Char('/')))
            entries.append(std::move(entry));
    }
    unzClose(zip);
    if (!ok)
        throw Exception(unreadable(fileName));
    return entries;
}

void WriteZipArchive(const QString &fileName, const QList<TZipEntry> &entries)
{
    WriteZipArchive(fileName, entries, {});
}

// `entries` sets the parts and their order; a streamed entry only replaces the data of the entry
// with its name, and without such an entry it is not written.
void WriteZipArchive(const QString &fileName, const QList<TZipEntry> &entries, const QList<TZipStreamEntry> &streamed)
{
    const QByteArray path = QFile::encodeName(fileName);
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        throw Exception(QStringLiteral("Excelファイルを作成できません。\n") + fileName);
    bool ok = true;
    for (const TZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const TZipStreamEntry *stream = nullptr;
        for (const TZipStreamEntry &s : streamed)
            if (s.name == entry.name)
                stream = &s;
        zip_fileinfo info = {};
        // Office reads zip64 records only where a part needs them.
        const qint64 size = stream ? stream->sizeHint : entry.data.size();
        const int zip64 = size >= 0xffffffffLL ? 1 : 0;
        if (zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, zip64)
            != ZIP_OK) {
            ok = false;
            break;
        }
        if (stream) {
            ZipEntryDevice device(zip);
            try {
                stream->write(device);
            } catch (...) {
                // Both handles are closed before the partial file is removed, and the callback's
                // own exception goes on to the caller unchanged.
                zipCloseFileInZip(zip);
                zipClose(zip, nullptr);
                QFile::remove(fileName);
                throw;
            }
            ok = !device.failed();
        }
        qsizetype at = 0;
        while (ok && !stream && at < entry.data.size()) {
            const unsigned n = unsigned(std::min<qsizetype>(entry.data.size() - at, 1 << 30));
            ok = zipWriteInFileInZip(zip, entry.data.constData() + at, n) == ZIP_OK;
            at += n;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK)
            ok = false;
        if (!ok)
            break;
    }
    // Closing writes the central directory, so it can fail even when every entry succeeded; it
    // also runs after a failed entry, to release the handle.
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok) {
        QFile::remove(fileName);
        throw Exception(QStringLiteral("Excelファイルを書き込めません。\n") + fileName);
    }
}

void CommitZipFile(TCheckedFileWriter &file)
{
    const auto refused = [&file](const QString &why) {
        return Exception(QStringLiteral("ファイルを上書きできません。\n") + QDir::toNativeSeparators(file.FileName())
                         + QLatin1Char('\n') + why);
    };
    // Checked before Commit, so a truncated temporary file never reaches the target.
    if (!wholeArchive(file.TemporaryFileName()))
        throw refused(QStringLiteral("書き込まれたファイルが途中で切れています。"));
    try {
        file.Commit();
    } catch (const EFileWriteError &e) {
        throw refused(e.reason());
    }
}
