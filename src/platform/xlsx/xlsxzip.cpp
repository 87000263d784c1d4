#include "platform/xlsx/xlsxzip.h"

#include "platform/rtl/exceptions.h"

#include <QFile>

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <limits>

namespace {

QString unreadable(const QString &fileName)
{
    return QStringLiteral("Excelファイルを読み込めません。\n") + fileName;
}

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
    const QByteArray path = QFile::encodeName(fileName);
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        throw Exception(QStringLiteral("Excelファイルを作成できません。\n") + fileName);
    bool ok = true;
    for (const TZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_fileinfo info = {};
        // Office reads zip64 records only where a part needs them.
        const int zip64 = entry.data.size() >= 0xffffffffLL ? 1 : 0;
        if (zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, zip64)
            != ZIP_OK) {
            ok = false;
            break;
        }
        qsizetype at = 0;
        while (ok && at < entry.data.size()) {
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
