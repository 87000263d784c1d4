#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
