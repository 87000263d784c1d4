/*
 * Builds small .xlsx or .xlsm packages byte by byte, with zlib used for the checksum alone.
 * WriteTemplateWorkbook puts the XML parts together as text, pastes the caller's rows into the
 * sheet and hands the named parts to WriteZipEntries, which lays them out as an uncompressed zip.
 * The parts refer to one another by name and by relationship id, so a part added or renamed must
 * change in the content types, the relationships and the entry list together.
 */
#include "support/xlsx/xlsxfixture.h"

#include <QFile>

#include <zlib.h>

namespace {

// Appends the low bytes of value, lowest first, as zip fields need: put(out, 20, 2) adds 14 00 in
// hex, and the signature 0x04034b50 comes out as 50 4b 03 04. At most 4 bytes may be asked for,
// since a 32-bit value can't be shifted by 32.
void put(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i) & 0xff);
}

// The body is a C string and ends at its first zero byte. That suits the XML parts; binary content
// must go into the entries without this function.
QByteArray xml(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") + body;
}

} // namespace

// The length is given because a zero byte stands at index 8: without it the array would end there,
// with 8 bytes in place of 17.
const QByteArray kVbaBytes = QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\x00\x01\x02macro\xff", 17);

// Fills two buffers in one pass: out takes each local header with its name and data, central takes
// the matching directory record and is appended after the last entry. Entries keep the order of
// the list, and names go in as given, with no check for duplicates.
void WriteZipEntries(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray out;
    QByteArray central;
    for (const auto &[name, data] : entries) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // Taken before the local header is appended, because the directory record must point at
        // the header's first byte. A first entry named "a" with 3 bytes of data fills 30 + 1 + 3 =
        // 34 bytes, so the second has offset 34.
        const quint32 offset = quint32(out.size());
        put(out, 0x04034b50, 4);
        put(out, 20, 2);
        put(out, 0, 2);
        put(out, 0, 2); // stored
        // Time and date stay zero, so equal entries give equal files.
        put(out, 0, 4);
        put(out, crc, 4);
        // Packed and unpacked size are the same number, as nothing is compressed.
        put(out, quint32(data.size()), 4);
        put(out, quint32(data.size()), 4);
        put(out, quint32(n.size()), 2);
        put(out, 0, 2);
        out += n + data;
        // This record has 46 fixed bytes before the name. Readers find the fields by position, so
        // their order and widths must stay.
        put(central, 0x02014b50, 4);
        put(central, 20, 2);
        put(central, 20, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, crc, 4);
        put(central, quint32(data.size()), 4);
        put(central, quint32(data.size()), 4);
        put(central, quint32(n.size()), 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, offset, 4);
        central += n;
    }
    // Must be read before central is appended: it is where the directory starts, which the end
    // record tells the reader.
    const quint32 at = quint32(out.size());
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, quint32(entries.size()), 2);
    put(out, quint32(entries.size()), 2);
    put(out, quint32(central.size()), 4);
    put(out, at, 4);
    put(out, 0, 2);
    QFile file(path);
    // A failed open is silent here, so a test notices it when it reads the package back.
    if (file.open(QIODevice::WriteOnly))
        file.write(out);
}

void WriteTemplateWorkbook(const QString &path, const TTemplateSpec &spec)
{
    // A macro workbook differs in three more places below: the bin default, relationship rId5 and
    // the last entry. All four hang on spec.macro and must agree.
    const QByteArray mainType = spec.macro
                                    ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                                    : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    QByteArray types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (spec.macro)
        types += "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
    // Part names start with a slash here but not in the zip entries. vbaProject.bin has no
    // override and gets its type from the bin default.
    types += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + mainType
             + "\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
               "<Override PartName=\"/xl/sharedStrings.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
               "<Override PartName=\"/xl/calcChain.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"
               "<Override PartName=\"/xl/drawings/drawing1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>"
               "<Override PartName=\"/docProps/app.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
               "</Types>";
    // Targets are relative to the folder of the workbook part, so worksheets/sheet1.xml means
    // xl/worksheets/sheet1.xml.
    QByteArray bookRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId3\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
        "Target=\"calcChain.xml\"/>";
    if (spec.macro)
        bookRels +=
            "<Relationship Id=\"rId5\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
            "Target=\"vbaProject.bin\"/>";
    bookRels += "</Relationships>";
    // The rows and extra elements are pasted in unescaped, so the caller must pass well-formed XML
    // and use only prefixes that are declared, such as x14ac. afterData lands between sheetData
    // and pageMargins, where the schema wants mergeCells. A cell's s attribute may be 0 to 2,
    // since the styles part has three cellXfs.
    const QByteArray sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
        "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" mc:Ignorable=\"x14ac xr\" "
        "xr:uid=\"{6F1C2A1E-0000-4000-8000-000000000001}\">"
        "<dimension ref=\"A1:D10\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
        "<selection activeCell=\"C3\" sqref=\"C3\"/></sheetView></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"13.5\" x14ac:dyDescent=\"0.15\"/>"
        "<cols><col min=\"1\" max=\"1\" width=\"6\" style=\"2\" customWidth=\"1\"/></cols><sheetData>"
        + spec.sheetData + "</sheetData>" + spec.afterData
        + "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
          "<drawing r:id=\"rId1\"/></worksheet>";
    // Ids count per relationship file: rId1 is the workbook in _rels/.rels, the sheet in the
    // workbook's file and the drawing in the sheet's file.
    QList<QPair<QString, QByteArray>> entries = {
        {QStringLiteral("[Content_Types].xml"), xml(types.constData())},
        {QStringLiteral("_rels/.rels"),
         xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"xl/workbook.xml\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
             "Target=\"docProps/app.xml\"/></Relationships>")},
        {QStringLiteral("docProps/app.xml"),
         xml("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
             "<Application>Microsoft Excel</Application></Properties>")},
        {QStringLiteral("xl/workbook.xml"),
         xml("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"0\" yWindow=\"0\" "
             "windowWidth=\"20000\" windowHeight=\"9000\"/></bookViews>"
             "<sheets><sheet name=\"フォーム\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
             "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">フォーム!$A$1:$D$20"
             "</definedName></definedNames><calcPr calcId=\"145621\"/></workbook>")},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), xml(bookRels.constData())},
        {QStringLiteral("xl/worksheets/sheet1.xml"), xml(sheet.constData())},
        {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
         xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
             "Target=\"../drawings/drawing1.xml\"/></Relationships>")},
        {QStringLiteral("xl/drawings/drawing1.xml"),
         xml("<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>")},
        {QStringLiteral("xl/styles.xml"),
         xml("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Meiryo\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
             "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/>"
             "<diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\"/>"
             "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\"/>"
             "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"標準\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>")},
        {QStringLiteral("xl/sharedStrings.xml"),
         xml("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" uniqueCount=\"2\">"
             "<si><t>見出し</t></si><si><t>合計</t></si></sst>")},
        {QStringLiteral("xl/calcChain.xml"),
         xml("<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"D5\" i=\"1\"/>"
             "</calcChain>")},
    };
    // Added as raw bytes, since xml() would put a declaration in front and cut them at the zero
    // byte.
    if (spec.macro)
        entries.append({QStringLiteral("xl/vbaProject.bin"), kVbaBytes});
    WriteZipEntries(path, entries);
}
