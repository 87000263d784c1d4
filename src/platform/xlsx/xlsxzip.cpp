#include "platform/xlsx/xlsxzip.h"

#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QIODevice>

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <limits>

namespace {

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
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        for (qint64 at = 0; at < size && !m_failed;) {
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
            if (n <= 0)
                break;
            at += n;
        }
        // A wrong CRC shows when the entry is closed.
        if (unzCloseCurrentFile(zip) != UNZ_OK || at != entry.data.size()) {
            ok = false;
            break;
        }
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
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok) {
        QFile::remove(fileName);
        throw Exception(QStringLiteral("Excelファイルを書き込めません。\n") + fileName);
    }
}
