/*
 * Reads a workbook package back with its own zip and XML code, so that a test can check what was
 * written. Each reader opens the file afresh through ReadZipEntries, follows the relationships
 * from the package root to the workbook and on to the sheet, and then streams that part's XML. A
 * missing file or part counts as empty data and gives an empty result; XlsxPackageProblems is the
 * function that names what is wrong.
 */
#include "support/xlsx/xlsxread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <zlib.h>

namespace {

// The sheet's id attribute is looked up by this namespace, so its prefix in the file need not be
// r.
const QLatin1String kRelNs("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

quint32 le(const QByteArray &data, qsizetype at, int bytes)
{
    quint32 value = 0;
    // Goes from the highest byte down, so the bytes 14 00 give 0x0014 = 20. The cast to quint8
    // keeps a signed char such as 0xff from filling the upper bits.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | quint8(data.at(at + i));
    return value;
}

QByteArray inflateRaw(const QByteArray &input, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream z = {};
    // Negative window bits mean raw deflate without a zlib header, which is how zip holds it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // One call must take the whole stream, so size has to hold all of the output; stopping short
    // of the stream's end gives an empty array.
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// "BC12" → column 54 (0-based 54), row 11 (0-based).
void cellPosition(const QString &ref, int &row, int &col)
{
    // Letters are digits of base 26 that run from A = 1 to Z = 26: BC is 2 * 26 + 3 = 55, and the
    // final step back makes it 54.
    col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref.at(i).isLetter(); ++i)
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
    --col;
    row = ref.mid(i).toInt() - 1;
}

QStringList sharedStrings(const QByteArray &xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    QString current;
    bool inItem = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("si")) {
            inItem = true;
            current.clear();
        } else if (inItem && r.isStartElement() && r.name() == QLatin1String("t")) {
            // Formatted text splits one item into several t elements; they are joined, so that
            // each si gives one string.
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == QLatin1String("si")) {
            inItem = false;
            // An item without text still adds an empty string, because cells refer to items by
            // position.
            strings << current;
        }
    }
    return strings;
}

} // namespace

QMap<QString, QByteArray> ReadZipEntries(const QString &path)
{
    QMap<QString, QByteArray> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray data = file.readAll();
    // The end of central directory record, searched from the end.
    qsizetype eocd = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0)
        return entries;
    const quint32 count = le(data, eocd + 10, 2);
    qsizetype at = le(data, eocd + 16, 4);
    // A record cut off by the end of the file or without the signature ends the walk, and the
    // entries read so far are kept.
    for (quint32 n = 0; n < count && at + 46 <= data.size(); ++n) {
        if (le(data, at, 4) != 0x02014b50)
            break;
        const quint32 method = le(data, at + 10, 2);
        const quint32 packed = le(data, at + 20, 4);
        const quint32 size = le(data, at + 24, 4);
        const quint32 nameLength = le(data, at + 28, 2);
        const quint32 extraLength = le(data, at + 30, 2);
        const quint32 commentLength = le(data, at + 32, 2);
        const quint32 local = le(data, at + 42, 4);
        const QString name = QString::fromUtf8(data.mid(at + 46, nameLength));
        // The local header has its own name and extra lengths, and its extra field may differ from
        // the directory's. A header at 34 with a 1-byte name and no extra field has its data at 34
        // + 30 + 1 = 65.
        const qsizetype body = local + 30 + le(data, local + 26, 2) + le(data, local + 28, 2);
        const QByteArray raw = data.mid(body, packed);
        // A stream that fails to inflate leaves its name in the map with empty data.
        entries.insert(name, method == 0 ? raw : inflateRaw(raw, size));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

namespace {

QString partDir(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A target is relative to the folder of the part that names it: ../drawings/drawing1.xml in
// xl/worksheets/sheet1.xml becomes xl/drawings/drawing1.xml. A leading slash means the package
// root and is dropped, since zip names have none.
QString resolve(const QString &source, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(partDir(source) + target);
}

// For xl/workbook.xml this is xl/_rels/workbook.xml.rels.
QString relsOf(const QString &part)
{
    return partDir(part) + QStringLiteral("_rels/") + part.mid(partDir(part).size()) + QStringLiteral(".rels");
}

struct Rel
{
    QString id, type, target, mode;
};

QList<Rel> rels(const QByteArray &xml)
{
    QList<Rel> out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            const auto a = r.attributes();
            out.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                        a.value(QLatin1String("Target")).toString(), a.value(QLatin1String("TargetMode")).toString()});
        }
    }
    return out;
}

QString workbookPart(const QMap<QString, QByteArray> &zip)
{
    // Matching the end of the type accepts it under any namespace; without such a relationship the
    // usual path is taken.
    for (const Rel &rel : rels(zip.value(QStringLiteral("_rels/.rels"))))
        if (rel.type.endsWith(QLatin1String("/officeDocument")))
            return resolve(QString(), rel.target);
    return QStringLiteral("xl/workbook.xml");
}

// (name, part) of every sheet in tab order.
QList<QPair<QString, QString>> sheets(const QMap<QString, QByteArray> &zip)
{
    const QString book = workbookPart(zip);
    QMap<QString, QString> targets;
    for (const Rel &rel : rels(zip.value(relsOf(book))))
        targets.insert(rel.id, resolve(book, rel.target));
    QList<QPair<QString, QString>> out;
    // A sheet whose id has no relationship keeps its place with an empty part name, so tab numbers
    // stay right.
    QXmlStreamReader r(zip.value(book));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("sheet"))
            out.append({r.attributes().value(QLatin1String("name")).toString(),
                        targets.value(r.attributes().value(kRelNs, QLatin1String("id")).toString())});
    }
    return out;
}

// Sheets count from 1 in tab order. A number outside the workbook falls back to the usual file
// name; if that part is absent too, the reader sees empty XML.
QString sheetPart(const QMap<QString, QByteArray> &zip, int sheet)
{
    const auto all = sheets(zip);
    if (sheet >= 1 && sheet <= all.size())
        return all.at(sheet - 1).second;
    return QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet);
}

// Expects r on the start tag of a c element and moves it to the end tag. The text comes from v, or
// from t in an inline string. For type s it is an index: 1 gives the second shared string, and one
// past the end gives an empty string. Without an f element the formula is left as it was.
QString cellValue(QXmlStreamReader &r, const QString &type, const QStringList &shared, QString *formula)
{
    QString value;
    while (!(r.isEndElement() && r.name() == QLatin1String("c")) && !r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && (r.name() == QLatin1String("v") || r.name() == QLatin1String("t")))
            value += r.readElementText();
        else if (r.isStartElement() && r.name() == QLatin1String("f") && formula)
            *formula = r.readElementText();
    }
    return type == QLatin1String("s") ? shared.value(value.toInt()) : value;
}

} // namespace

QList<QStringList> ReadXlsxCells(const QString &path, int sheet)
{
    const QMap<QString, QByteArray> zip = ReadZipEntries(path);
    const QStringList shared = sharedStrings(zip.value(QStringLiteral("xl/sharedStrings.xml")));
    QXmlStreamReader r(zip.value(sheetPart(zip, sheet)));
    QList<QStringList> rows;
    int width = 0;
    int row = 0;
    int col = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("c")) {
            cellPosition(r.attributes().value(QLatin1String("r")).toString(), row, col);
            // Copied out before cellValue moves the reader on.
            const QString type = r.attributes().value(QLatin1String("t")).toString();
            const QString value = cellValue(r, type, shared, nullptr);
            // Rows and cells the sheet leaves out are filled in: a lone C5 gives five rows, the
            // last with two empty strings before its value.
            while (rows.size() <= row)
                rows.append(QStringList());
            QStringList &cells = rows[row];
            while (cells.size() <= col)
                cells.append(QString());
            cells[col] = value;
            width = std::max(width, col + 1);
        }
    }
    // The full width is known once the last cell is read, so the rows are evened out in a second
    // pass.
    for (QStringList &cells : rows)
        while (cells.size() < width)
            cells.append(QString());
    return rows;
}

QMap<QString, TXlsxCellInfo> ReadXlsxCellInfo(const QString &path, int sheet)
{
    const QMap<QString, QByteArray> zip = ReadZipEntries(path);
    const QStringList shared = sharedStrings(zip.value(QStringLiteral("xl/sharedStrings.xml")));
    QXmlStreamReader r(zip.value(sheetPart(zip, sheet)));
    QMap<QString, TXlsxCellInfo> cells;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            const auto a = r.attributes();
            TXlsxCellInfo info;
            const QString ref = a.value(QLatin1String("r")).toString();
            info.type = a.value(QLatin1String("t")).toString();
            // -1 marks a cell with no style attribute, apart from one that names style 0.
            info.style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
            info.value = cellValue(r, info.type, shared, &info.formula);
            cells.insert(ref, info);
        }
    }
    return cells;
}

QStringList ReadXlsxSheetNames(const QString &path)
{
    QStringList names;
    for (const auto &s : sheets(ReadZipEntries(path)))
        names << s.first;
    return names;
}

QString XlsxSheetPart(const QString &path, int sheet)
{
    return sheetPart(ReadZipEntries(path), sheet);
}

QStringList ReadXlsxMerges(const QString &path, int sheet)
{
    const QMap<QString, QByteArray> zip = ReadZipEntries(path);
    QXmlStreamReader r(zip.value(sheetPart(zip, sheet)));
    QStringList out;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("mergeCell"))
            out << r.attributes().value(QLatin1String("ref")).toString();
    }
    return out;
}

// Keyed by the row number in the file, which counts from 1. Rows without ht are absent, and the
// height stays text, so a test compares it as written.
QMap<int, QString> ReadXlsxRowHeights(const QString &path, int sheet)
{
    const QMap<QString, QByteArray> zip = ReadZipEntries(path);
    QXmlStreamReader r(zip.value(sheetPart(zip, sheet)));
    QMap<int, QString> out;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("row") && r.attributes().hasAttribute(QLatin1String("ht")))
            out.insert(r.attributes().value(QLatin1String("r")).toInt(),
                       r.attributes().value(QLatin1String("ht")).toString());
    }
    return out;
}

// Gathers what it finds rather than stopping at the first problem; an empty list means that none
// of these checks failed.
QStringList XlsxPackageProblems(const QString &path)
{
    const QMap<QString, QByteArray> zip = ReadZipEntries(path);
    QStringList problems;
    if (zip.isEmpty())
        return {QStringLiteral("no readable zip")};
    // Keys are brought to the form used for the lookups below: extensions in lower case, part
    // names without the leading slash.
    QMap<QString, QString> defaults;
    QMap<QString, QString> overrides;
    QXmlStreamReader types(zip.value(QStringLiteral("[Content_Types].xml")));
    while (!types.atEnd()) {
        types.readNext();
        if (!types.isStartElement())
            continue;
        const auto a = types.attributes();
        if (types.name() == QLatin1String("Default"))
            defaults.insert(a.value(QLatin1String("Extension")).toString().toLower(),
                            a.value(QLatin1String("ContentType")).toString());
        else if (types.name() == QLatin1String("Override"))
            overrides.insert(a.value(QLatin1String("PartName")).toString().mid(1),
                             a.value(QLatin1String("ContentType")).toString());
    }
    for (auto it = zip.begin(); it != zip.end(); ++it) {
        const QString &name = it.key();
        if (name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"))) {
            QXmlStreamReader x(it.value());
            while (!x.atEnd())
                x.readNext();
            if (x.hasError())
                problems << QStringLiteral("%1: %2").arg(name, x.errorString());
        }
        if (name == QLatin1String("[Content_Types].xml"))
            continue;
        if (!overrides.contains(name) && !defaults.contains(QFileInfo(name).suffix().toLower()))
            problems << QStringLiteral("no content type: ") + name;
        if (name.endsWith(QLatin1String(".rels"))) {
            // "a/_rels/b.xml.rels" belongs to "a/b.xml".
            QString source = name;
            source.remove(QLatin1String("_rels/"));
            // Drops ".rels". The package's own _rels/.rels becomes an empty source, so its targets
            // resolve from the root.
            source.chop(5);
            for (const Rel &rel : rels(it.value()))
                if (rel.mode != QLatin1String("External") && !zip.contains(resolve(source, rel.target)))
                    problems << QStringLiteral("%1: %2 → missing %3").arg(name, rel.id, rel.target);
        }
    }
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        if (!zip.contains(it.key()))
            problems << QStringLiteral("override of a missing part: ") + it.key();
    QXmlStreamReader book(zip.value(workbookPart(zip)));
    QStringList ids;
    QStringList names;
    while (!book.atEnd()) {
        book.readNext();
        if (book.isStartElement() && book.name() == QLatin1String("sheet")) {
            const QString id = book.attributes().value(QLatin1String("sheetId")).toString();
            // Excel takes Data and data for the same sheet name, so names are compared in lower
            // case.
            const QString name = book.attributes().value(QLatin1String("name")).toString().toLower();
            if (ids.contains(id) || names.contains(name))
                problems << QStringLiteral("sheet repeats: ") + name;
            ids << id;
            names << name;
        }
    }
    return problems;
}
