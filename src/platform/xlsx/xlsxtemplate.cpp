/*
 * Opens an .xlsx package as a list of named parts, edits its sheets in memory and writes the
 * result as a new package. Loading goes from the root relationships to the workbook part and its
 * sheet list; a sheet's XML is parsed when a cell operation first asks for it through sheetData.
 * On Save the parts are rewritten by walking their source XML token by token and replacing the
 * elements the model owns, so the rest passes through. Typed writes to the sheet chosen with
 * StreamRows go to a temporary file and are merged with the cells in memory row by row. Sheet
 * numbers are positions in the list, so inserting or deleting a sheet also moves the active sheet
 * and the names local to a sheet.
 */
#include "platform/xlsx/xlsxtemplate.h"

#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxzip.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

const QLatin1String kRelNs("http://schemas.openxmlformats.org/package/2006/relationships");
// The whole type is compared when sheets are collected in parseWorkbook; the other relationship
// kinds are matched by their last segment through relIs.
const QLatin1String kWorksheetRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
const QLatin1String kWorksheetType("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QLatin1String kMainType("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
// The main part's content type has to agree with the file suffix, so writeContentTypes chooses
// between this and kMainType at save time, whatever the opened file had.
const QLatin1String kMacroMainType("application/vnd.ms-excel.sheet.macroEnabled.main+xml");
// One list serves both SheetNameError, which refuses these characters, and
// RemoveInvalidSheetChars, which strips them, so the two cannot disagree.
const QLatin1String kSheetChars("[]:\\/?*");
// The last column CopyRows takes when the caller names no columns: cells from column 256 on are
// neither copied nor cleared by that overload.
constexpr int kBlockColumns = 255;

// --- Names, references and parts -----------------------------------------------

QString columnName(int col)
{
    // Column letters are a base-26 number without a zero digit, hence the "- 1" before both the
    // remainder and the division. Column 55: 54 % 26 = 2 gives "C", 54 / 26 = 2 goes on, 1 % 26 =
    // 1 gives "B", so "BC". Column 0 gives an empty text.
    QString s;
    for (; col > 0; col = (col - 1) / 26)
        s.prepend(QChar(u'A' + (col - 1) % 26));
    return s;
}

QString cellRef(int row, int col)
{
    return columnName(col) + QString::number(row);
}

// "BC12" → row 12, column 55; false for anything else.
bool parseCellRef(QStringView ref, int &row, int &col)
{
    // At most three letters are taken and the rest must be a number, so "$A$1" or "A1:B2" fails.
    // For "BC12" the column grows as 2, then 2 * 26 + 3 = 55. Both results are overwritten even
    // when the answer is false, so a caller that needs its old values must keep them.
    qsizetype i = 0;
    col = 0;
    for (; i < ref.size() && ref.at(i).isLetter() && i < 3; ++i)
        col = col * 26 + (ref.at(i).toUpper().unicode() - u'A' + 1);
    bool ok = false;
    row = i > 0 ? ref.mid(i).toInt(&ok) : 0;
    return ok && col >= 1 && col <= TXlsxTemplate::MaxColumns && row >= 1 && row <= TXlsxTemplate::MaxRows;
}

// A part's name in the package: "xl/worksheets/sheet1.xml" for the target
// "worksheets/sheet1.xml" of a relationship of "xl/workbook.xml".
QString resolvePart(const QString &sourcePart, const QString &target)
{
    // A leading slash counts from the package root; anything else counts from the folder of the
    // source part. cleanPath folds "..": "../media/a.png" seen from "xl/worksheets/sheet1.xml"
    // becomes "xl/media/a.png". The result has no leading slash, which is how the entries are
    // named.
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    const QString base = slash < 0 ? QString() : sourcePart.left(slash + 1);
    return QDir::cleanPath(base + target);
}

// The relationships of a part live in a "_rels" folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". For a part at the root lastIndexOf gives -1, and the same
// arithmetic yields "_rels/" plus the name.
QString relsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Excel's form of a sheet name in a formula: always quoted, "'" doubled.
QString quotedSheet(const QString &name)
{
    // Quoting without looking at the name saves deciding which names need it; a plain name in
    // quotes is valid too. "It's" becomes 'It''s'.
    return QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// Replaces the sheet references "Old!" and "'Old'!" (any letter case) of a
// formula with the new name, or with "#REF!" for a sheet gone. Texts in
// double quotes are left alone.
QString replaceSheetRefs(const QString &formula, const QString &oldName, const QString &newName, bool gone)
{
    // The formula is cut into string literals, quoted names, unquoted words and single characters.
    // Each piece is copied as it stands unless it is a name equal to the old one with "!" right
    // behind it.
    QString out;
    qsizetype i = 0;
    const qsizetype n = formula.size();
    while (i < n) {
        const QChar c = formula.at(i);
        if (c == u'"') {
            // A doubled quote inside a literal needs no special case: "a""b" is read as two
            // literals side by side, and both are copied unchanged.
            const qsizetype end = formula.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += formula.mid(i, stop - i);
            i = stop;
            continue;
        }
        QString name;
        qsizetype stop = i;
        if (c == u'\'') {
            // The name is collected with its doubled apostrophes undone, so 'It''s' compares equal
            // to the sheet name It's. A single apostrophe ends it.
            qsizetype j = i + 1;
            while (j < n) {
                if (formula.at(j) == u'\'') {
                    if (j + 1 < n && formula.at(j + 1) == u'\'') {
                        name += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += formula.at(j++);
            }
            // With the closing apostrophe missing, j is n and stop becomes n + 1. The test for "!"
            // then fails, mid() clips to the text there is, and the loop ends.
            stop = j + 1;
        } else if (c.isLetterOrNumber() || c == u'_' || c.unicode() > 127) {
            // This run also takes in cell references and function names. They do no harm: without
            // a "!" behind them they are copied as they are.
            qsizetype j = i;
            while (j < n
                   && (formula.at(j).isLetterOrNumber() || formula.at(j) == u'_' || formula.at(j) == u'.'
                       || formula.at(j).unicode() > 127))
                ++j;
            name = formula.mid(i, j - i);
            stop = j;
        } else {
            out += c;
            ++i;
            continue;
        }
        if (stop < n && formula.at(stop) == u'!' && name.compare(oldName, Qt::CaseInsensitive) == 0) {
            if (gone) {
                // The reference after "!" goes with its sheet.
                qsizetype j = stop + 1;
                // Takes the cell part along, both ends of a range included: "Old!$A:$B,Old!$1:$2"
                // becomes "#REF!,#REF!". The comma stops the run, so the next reference is looked
                // at on its own.
                while (j < n && (formula.at(j).isLetterOrNumber() || formula.at(j) == u'$' || formula.at(j) == u':'))
                    ++j;
                out += QLatin1String("#REF!");
                i = j;
            } else {
                out += quotedSheet(newName) + u'!';
                i = stop + 1;
            }
            continue;
        }
        out += formula.mid(i, stop - i);
        i = stop;
    }
    return out;
}

// Shifts the relative references of a formula by `rows` rows and `cols`
// columns, as Excel does when a cell is copied: "A1", "A$1" (row fixed),
// "$A1" (column fixed); function names ("LOG10(") and texts stay.
QString shiftFormula(const QString &formula, int rows, int cols)
{
    // Besides saving work, this keeps the text exactly as written; a real shift writes moved
    // column letters in upper case.
    if (rows == 0 && cols == 0)
        return formula;
    QString out;
    const qsizetype n = formula.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = formula.at(i);
        // Quoted sheet names are stepped over like texts: in 'A1 list'!B2 only the B2 after the
        // "!" may move.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = formula.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += formula.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (!(c.isLetter() || c == u'$' || c == u'_')) {
            out += c;
            ++i;
            continue;
        }
        // The token takes dots, underscores and digits along so that a longer name is judged as a
        // whole. A name such as "A1.x" then fails the pattern below instead of having its first
        // half shifted. The colon of a range is no part of it, so both ends are shifted one by
        // one.
        qsizetype j = i;
        while (j < n
               && (formula.at(j).isLetterOrNumber() || formula.at(j) == u'$' || formula.at(j) == u'_'
                   || formula.at(j) == u'.'))
            ++j;
        const QString token = formula.mid(i, j - i);
        const bool call = j < n && formula.at(j) == u'(';
        // $?letters$?digits
        qsizetype k = 0;
        // The dollar signs are noted and stepped over, since parseCellRef knows only letters
        // followed by digits. `letters` and `digits` remember where those two runs begin.
        const bool fixedCol = k < token.size() && token.at(k) == u'$';
        if (fixedCol)
            ++k;
        const qsizetype letters = k;
        while (k < token.size() && token.at(k).isLetter() && token.at(k).unicode() < 128)
            ++k;
        const qsizetype letterCount = k - letters;
        const bool fixedRow = k < token.size() && token.at(k) == u'$';
        if (fixedRow)
            ++k;
        const qsizetype digits = k;
        while (k < token.size() && token.at(k).isDigit())
            ++k;
        int row = 0;
        int col = 0;
        // The pattern has to use up the whole token (k == token.size()), and the position has to
        // lie inside a sheet. A name like "Total2020" fails because it has more than three
        // letters.
        const bool isRef = !call && letterCount >= 1 && letterCount <= 3 && k == token.size() && digits < k
                           && parseCellRef(QString(token.mid(letters, letterCount) + token.mid(digits)), row, col);
        if (isRef && ((!fixedRow && rows != 0) || (!fixedCol && cols != 0))) {
            // Moving by 3 rows and 1 column turns "$B2" into "$B5" and "A$1" into "B$1". A shift
            // past the edge of the sheet stops at the first or last row or column.
            // token.left(letters) brings back the "$" of a fixed column.
            const int movedCol = fixedCol ? col : std::clamp(col + cols, 1, TXlsxTemplate::MaxColumns);
            const int movedRow = fixedRow ? row : std::clamp(row + rows, 1, TXlsxTemplate::MaxRows);
            out += token.left(letters) + columnName(movedCol) + (fixedRow ? QStringLiteral("$") : QString())
                   + QString::number(movedRow);
        } else {
            out += token;
        }
        i = j;
    }
    return out;
}

} // namespace

// --- The model ---------------------------------------------------------------------

// The types TXlsxTemplate::Private holds are named: a member's type
// must not come from an anonymous namespace, which is each unit's own.
namespace xlsxmodel {

// One cell as its XML holds it: `value` is the raw text, which for type "s" is an index into the
// shared strings and for a formula the result stored with it. Row and column are not kept here;
// they are the keys of the maps around it.
struct Cell
{
    int style = -1; // -1: no "s" attribute
    QString type;   // the "t" attribute: "", "s", "str", "inlineStr", "b", "e", "n"
    QString value;  // <v> or the inline string's text
    bool hasFormula = false;
    QString formula;             // <f> text
    QXmlStreamAttributes fAttrs; // <f>'s attributes
    QXmlStreamAttributes extra;  // the cell's other attributes
};

// `r` is left out because the map key is the row's number, which changes when a row is copied.
// `spans` is left out because it describes the columns in use and would no longer fit after an
// edit.
struct Row
{
    QXmlStreamAttributes attrs; // without r and spans
    std::map<int, Cell> cells;
};

// All four edges belong to the area and count from 1, so a single row has top equal to bottom.
struct Merge
{
    int top, left, bottom, right;
    bool overlaps(const Merge &m) const
    {
        // Two areas overlap unless one lies wholly above, below, left or right of the other. Rows
        // 1 to 2 and rows 3 to 4 do not overlap; rows 1 to 3 and 3 to 4 share row 3.
        return !(m.bottom < top || m.top > bottom || m.right < left || m.left > right);
    }
};

// A style for the columns min to max, both included. newStyle takes the first entry that holds the
// column, which is why later settings are put at the front of the list.
struct ColStyle
{
    int min, max, style;
};

// A sheet's model laid over its XML part. `part` names the entry with the source XML, which stays
// in the package list as the pattern for writing; `rid` ties the sheet to a workbook relationship.
// The fields from `rows` to `cols` are filled by parseSheet and mean nothing while `parsed` is
// false.
struct Sheet
{
    QString name;
    int sheetId = 0;
    QString rid;
    QString part;
    QXmlStreamAttributes extra; // other attributes of the workbook's <sheet> (state, ...)
    bool parsed = false;
    bool modified = false;
    // Ordered maps, because rows and the cells in them have to be written in ascending order and
    // writeRows merges them with the streamed segments in that order.
    std::map<int, Row> rows;
    QList<Merge> merges;
    QList<ColStyle> cols;
    // Rows and columns count from 1, so 0 means that no selection was asked for and the views of
    // the sheet keep their own.
    int selRow = 0;
    int selCol = 0;
    QSet<QString> dropElements; // elements whose relationships a copy left out
    bool copy = false;          // made by CopySheet: its revision ids are the original's
    // Column widths and styles to set, and the columns and rows in the text
    // format "@" (whose texts carry it).
    struct ColSet
    {
        double width = 0; // 0: as it is
        int style = -1;   // -1: as it is
        // Set by a copy of columns: the <col> attributes (without min and
        // max) of the column copied here; empty: the sheet's default.
        std::optional<QXmlStreamAttributes> copied;
    };
    // Changes waiting for writeCols, by column. The sheet's own <cols> are not held here: they are
    // read again from its XML when the sheet is written.
    std::map<int, ColSet> colSets;
    QSet<int> textCols;
    QSet<int> textRows;
};

struct Relationship
{
    QString id, type, target, mode;
};

struct DefinedName
{
    QXmlStreamAttributes attrs; // without localSheetId
    // The position of the sheet the name belongs to, not its sheetId; -1 stands for the whole
    // workbook. CopySheet and DeleteSheet have to renumber it, or a print area would land on
    // another sheet.
    int localSheet = -1;
    QString text;
};

} // namespace xlsxmodel

namespace {

using xlsxmodel::Cell;
using xlsxmodel::ColStyle;
using xlsxmodel::DefinedName;
using xlsxmodel::Merge;
using xlsxmodel::Relationship;
using xlsxmodel::Row;
using xlsxmodel::Sheet;

// Gives the relationships in file order. A missing part reaches this as empty data and gives an
// empty list, so callers need not ask first whether a part has relationships.
QList<Relationship> readRels(const QByteArray &xml)
{
    QList<Relationship> rels;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            const auto a = r.attributes();
            rels.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                         a.value(QLatin1String("Target")).toString(), a.value(QLatin1String("TargetMode")).toString()});
        }
    }
    return rels;
}

QByteArray writeRels(const QList<Relationship> &rels)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("Relationships"));
    w.writeDefaultNamespace(kRelNs);
    for (const Relationship &rel : rels) {
        w.writeStartElement(QStringLiteral("Relationship"));
        w.writeAttribute(QStringLiteral("Id"), rel.id);
        w.writeAttribute(QStringLiteral("Type"), rel.type);
        w.writeAttribute(QStringLiteral("Target"), rel.target);
        // An empty mode means a target inside the package. The attribute is left out then, just as
        // it was when read.
        if (!rel.mode.isEmpty())
            w.writeAttribute(QStringLiteral("TargetMode"), rel.mode);
        w.writeEndElement();
    }
    w.writeEndDocument();
    return out;
}

// The slash in front makes the last segment match whole: a type ending in "/styles" is "styles",
// one ending in "/tableStyles" is not. The start of the type is left out of the comparison, so
// different namespaces with the same last segment are accepted.
bool relIs(const Relationship &rel, QLatin1String kind)
{
    return rel.type.endsWith(QLatin1Char('/') + kind);
}

// Copies the reader's current token to the writer, names as written.
void copyToken(QXmlStreamReader &r, QXmlStreamWriter &w)
{
    switch (r.tokenType()) {
    case QXmlStreamReader::StartDocument: w.writeStartDocument(QStringLiteral("1.0"), true); break;
    // Element and attribute names are written with their prefix as found. With namespace
    // processing off in the reader, the xmlns declarations come through as plain attributes, so
    // the prefixes stay declared in the output.
    case QXmlStreamReader::StartElement:
        w.writeStartElement(r.qualifiedName().toString());
        for (const QXmlStreamAttribute &a : r.attributes())
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        break;
    case QXmlStreamReader::EndDocument: w.writeEndDocument(); break;
    default: w.writeCurrentToken(r);
    }
}

// Skips the element the reader stands on, children included.
void skipElement(QXmlStreamReader &r)
{
    r.skipCurrentElement();
}

void writeAttrs(QXmlStreamWriter &w, const QXmlStreamAttributes &attrs)
{
    for (const QXmlStreamAttribute &a : attrs)
        w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
}

// Names are compared with their prefix: dropping "r:id" leaves an "id" alone. The order of the
// rest stays.
QXmlStreamAttributes without(const QXmlStreamAttributes &attrs, std::initializer_list<QLatin1String> names)
{
    QXmlStreamAttributes out;
    for (const QXmlStreamAttribute &a : attrs) {
        bool drop = false;
        for (QLatin1String name : names)
            drop = drop || a.qualifiedName() == name;
        if (!drop)
            out.append(a);
    }
    return out;
}

// An existing attribute is changed in its place, a new one goes to the end. Appending without this
// search could give an element the same attribute twice, which is not well-formed XML.
void setAttr(QXmlStreamAttributes &attrs, const QString &name, const QString &value)
{
    for (QXmlStreamAttribute &a : attrs)
        if (a.qualifiedName() == name) {
            a = QXmlStreamAttribute(name, value);
            return;
        }
    attrs.append(name, value);
}

// A missing attribute and an empty one both give an empty text. Callers rely on it: an absent "s"
// and an empty "s" both mean no style.
QString attr(const QXmlStreamAttributes &attrs, QLatin1String name)
{
    for (const QXmlStreamAttribute &a : attrs)
        if (a.qualifiedName() == name)
            return a.value().toString();
    return QString();
}

// The sheet part is written through a pointer into room made at the end of
// the output, not a character at a time: each of QByteArray's appends is a
// call of its own, and millions of cells go through here.

// Room for `n` more bytes at the end of `out`; where they start. finish()
// ends the output where the writing stopped.
char *room(QByteArray &out, qsizetype n)
{
    // The pointer is good until `out` next changes size. The put functions below check no bounds,
    // so `n` must be the worst case of what follows; finish() then cuts off what was not used.
    const qsizetype size = out.size();
    out.resize(size + n);
    return out.data() + size;
}

void finish(QByteArray &out, const char *end)
{
    out.resize(end - out.constData());
}

// Meant for string literals: the size comes from the array type and counts the closing zero, hence
// N - 1.
template<qsizetype N>
char *put(char *p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// A whole number of at most 10 digits (n >= 0).
char *putNumber(char *p, int n)
{
    // The digits come out last first and are turned round by the second loop. The do loop runs
    // once for 0 as well, so 0 is written as "0" and not as nothing.
    char digits[12];
    int i = 0;
    do {
        digits[i++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (i > 0)
        *p++ = digits[--i];
    return p;
}

// "A1" style; at most 3 letters and 10 digits.
char *putCellRef(char *p, int row, int col)
{
    // The same zero-less base 26 as columnName, without making a QString for each cell. The
    // largest column, 16384, is "XFD", so three letters are enough.
    char letters[4];
    int n = 0;
    for (; col > 0; col = (col - 1) / 26)
        letters[n++] = char('A' + (col - 1) % 26);
    while (n > 0)
        *p++ = letters[--n];
    return putNumber(p, row);
}

// At most this many bytes for each UTF-16 unit of an escaped text.
constexpr qsizetype EscapedPerUnit = 6;

// Text as UTF-8, escaped for element content or attributes.
char *putEscaped(char *p, const QString &text)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            // Line breaks and tabs go out as character references because a reader turns raw ones
            // into spaces in attributes and a raw carriage return into a line feed in content.
            // "&quot;" is the longest replacement, with the six bytes that EscapedPerUnit allows.
            switch (c) {
            case '<': p = put(p, "&lt;"); break;
            case '>': p = put(p, "&gt;"); break;
            case '&': p = put(p, "&amp;"); break;
            case '"': p = put(p, "&quot;"); break;
            case '\n': p = put(p, "&#10;"); break;
            case '\r': p = put(p, "&#13;"); break;
            case '\t': p = put(p, "&#9;"); break;
            default:
                // Control characters cannot stand in XML 1.0.
                *p++ = c < 0x20 ? ' ' : char(c);
            }
            continue;
        }
        // A full pair is joined into one code point and uses up both units. Half a pair has no
        // UTF-8 form and becomes U+FFFD, so the output stays valid.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), s[++i]);
        else if (QChar::isSurrogate(c))
            c = 0xfffd; // half a pair
        // Two, three or four bytes by the size of the code point; the last byte is shared by the
        // three cases. U+3042 gives E3 81 82. A single unit takes at most three bytes and a pair
        // four for its two units, well inside the room reserved.
        if (c < 0x800) {
            *p++ = char(0xc0 | c >> 6);
        } else if (c < 0x10000) {
            *p++ = char(0xe0 | c >> 12);
            *p++ = char(0x80 | (c >> 6 & 0x3f));
        } else {
            *p++ = char(0xf0 | c >> 18);
            *p++ = char(0x80 | (c >> 12 & 0x3f));
            *p++ = char(0x80 | (c >> 6 & 0x3f));
        }
        *p++ = char(0x80 | (c & 0x3f));
    }
    return p;
}

void appendNumber(QByteArray &out, int n)
{
    finish(out, putNumber(room(out, 12), n));
}

// The worst case for putAttrs: 4 bytes for the space, the equals sign and the two quotes, and the
// most an escaped text can take for name and value.
qsizetype attrsRoom(const QXmlStreamAttributes &attrs)
{
    qsizetype n = 0;
    for (const QXmlStreamAttribute &a : attrs)
        n += 4 + EscapedPerUnit * (a.qualifiedName().size() + a.value().size());
    return n;
}

// Begins with a space before each attribute, so the caller writes none after the element name.
// Names are not escaped, since they come from XML that was read or from literals.
char *putAttrs(char *p, const QXmlStreamAttributes &attrs)
{
    for (const QXmlStreamAttribute &a : attrs) {
        *p++ = ' ';
        const QByteArray name = a.qualifiedName().toUtf8();
        std::memcpy(p, name.constData(), size_t(name.size()));
        p += name.size();
        p = put(p, "=\"");
        p = putEscaped(p, a.value().toString());
        *p++ = '"';
    }
    return p;
}

void appendAttrs(QByteArray &out, const QXmlStreamAttributes &attrs)
{
    if (!attrs.isEmpty())
        finish(out, putAttrs(room(out, attrsRoom(attrs)), attrs));
}

// Whole numbers are written in full. A double gets the shortest digits that read back as the same
// value, so 0.1 stays "0.1" instead of a long tail.
QString numberText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    default: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
}

// Decides in writeCell between a number cell and a text cell. Types outside this list, bool and
// dates among them, go in as the text QVariant makes of them.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

// One cell as the sheet part holds it.
void appendCellXml(QByteArray &rows, int number, int col, const Cell &cell)
{
    // The fixed parts take less than 96 bytes.
    const qsizetype need = 96 + EscapedPerUnit * (cell.type.size() + cell.formula.size() + cell.value.size())
                           + attrsRoom(cell.extra) + attrsRoom(cell.fAttrs);
    // The worst case is reserved once for the whole cell, so no step below has to grow the array
    // and the pointer stays good to the end.
    char *p = room(rows, need);
    p = put(p, "<c r=\"");
    p = putCellRef(p, number, col);
    *p++ = '"';
    if (cell.style >= 0) {
        p = put(p, " s=\"");
        p = putNumber(p, cell.style);
        *p++ = '"';
    }
    if (!cell.type.isEmpty()) {
        p = put(p, " t=\"");
        const QByteArray type = cell.type.toLatin1();
        std::memcpy(p, type.constData(), size_t(type.size()));
        p += type.size();
        *p++ = '"';
    }
    p = putAttrs(p, cell.extra);
    // A cell without formula and value is still written, for its style: <c r="B3" s="4"/> keeps
    // the borders of an empty cell.
    if (!cell.hasFormula && cell.value.isEmpty()) {
        p = put(p, "/>");
        finish(rows, p);
        return;
    }
    *p++ = '>';
    // The schema wants the formula before the value. A shared formula's followers have an empty
    // text, and for them the attributes carry the meaning.
    if (cell.hasFormula) {
        p = put(p, "<f");
        p = putAttrs(p, cell.fAttrs);
        *p++ = '>';
        p = putEscaped(p, cell.formula);
        p = put(p, "</f>");
    }
    // An inline string stands in <is><t> instead of <v>. xml:space keeps blanks at the start and
    // end of the text, which a reader may drop otherwise.
    if (cell.type == QLatin1String("inlineStr")) {
        p = put(p, "<is><t xml:space=\"preserve\">");
        p = putEscaped(p, cell.value);
        p = put(p, "</t></is>");
    } else if (!cell.value.isEmpty()) {
        p = put(p, "<v>");
        p = putEscaped(p, cell.value);
        p = put(p, "</v>");
    }
    p = put(p, "</c>");
    finish(rows, p);
}

// A text cut to `max` UTF-16 units, never inside a surrogate pair.
QString cutBetweenCharacters(const QString &text, qsizetype max)
{
    // `max` has to be at least 1, as back() needs a character to look at. A text of 32768 units
    // whose last two are a pair comes back with 32766: the first cut leaves half the pair, and
    // chop() takes that off.
    if (text.size() <= max)
        return text;
    QString cut = text.left(max);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// The longest text a cell holds.
constexpr qsizetype MaxCellText = 32767;

// The width Excel stores for a width in characters: the cell padding of the
// default font added, as new workbooks get it.
QString storedWidth(double width)
{
    // Counts 7 pixels a character and 5 for the padding, rounded down to 1/256 of a character.
    // 8.43 gives 64.01 / 7 = 9.144, times 256 = 2340.9, so 2340 / 256 = 9.140625; a width of 10
    // gives 10.7109375.
    return QString::number(int((width * 7 + 5) / 7 * 256) / 256.0, 'g', 15);
}

// --- Styles ---------------------------------------------------------------------------

constexpr int TextFormatId = 49; // "@"
// Numbers below 164 are kept for the formats built into Excel, so new formats start here at the
// lowest.
constexpr int FirstCustomFormatId = 164;
const QLatin1String kStylesRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
const QLatin1String kStylesType("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
const QLatin1String kVbaType("application/vnd.ms-office.vbaProject");

} // namespace

namespace xlsxmodel {

// One <xf> of cellXfs. `numFmt` repeats the numFmtId in `attrs` as a number for quick comparison;
// code that changes one has to change the other.
struct Xf
{
    QXmlStreamAttributes attrs;
    QByteArray inner; // child elements (alignment, protection), as written
    int numFmt = 0;
};

// The cell styles of the workbook, and the ones added for number formats.
struct StyleBook
{
    bool loaded = false;
    QString part;
    QList<Xf> xfs; // as read, then the added ones
    // The length of `xfs` after reading. Entries from this index on are new, and writeStyles
    // appends just those, since the others are copied from the source XML.
    int readXfs = 0;
    int readFormats = 0;
    QHash<QString, int> formatIds; // format code → id
    int nextFormatId = FirstCustomFormatId;
    QList<QPair<int, QString>> newFormats;
    // Makes repeated writes cheap and keeps the style table small: thousands of dates on the same
    // base style share one added entry.
    QHash<quint64, int> derived; // (style, format id) → style
    // While nothing was added, Save passes the styles part through as it is, even if it was read
    // to look something up.
    bool changed() const { return !newFormats.isEmpty() || xfs.size() > readXfs; }
};

} // namespace xlsxmodel

namespace {

using xlsxmodel::StyleBook;
using xlsxmodel::Xf;

// Writes the child elements kept as text back through the writer.
void writeInner(QXmlStreamWriter &w, const QByteArray &inner)
{
    // The kept text may hold several elements side by side, such as alignment and protection, and
    // a reader accepts one root. They are therefore wrapped in <x>, and the two tests on depth
    // keep the wrapper's own start and end out of the output.
    if (inner.isEmpty())
        return;
    QXmlStreamReader r(QByteArray("<x>") + inner + QByteArray("</x>"));
    r.setNamespaceProcessing(false);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        // For one <alignment/> the depth goes 0 to 1 at <x>, which is skipped, then 2 at the
        // element's start and 1 at its end, both copied, and 0 at </x>, skipped again.
        if (r.isStartElement() && depth++ == 0)
            continue;
        if (r.isEndElement() && --depth == 0)
            continue;
        if (depth > 0)
            copyToken(r, w);
    }
}

} // namespace

// --- Streamed rows ----------------------------------------------------------------------

namespace xlsxmodel {

// A run of cells of one row, written left to right, kept in the temporary
// file: the columns first..last belong to the stream.
struct Segment
{
    // `offset` and `length` are the place of the run's finished cell XML in the file. A length of
    // 0 is valid: the run wrote no cell but still covers its columns.
    int row, first, last;
    qint64 offset, length;
};

// The span runs from the first column given to the last, gaps included. After writes to columns 1
// and 5 the sheet's own cells in 2 to 4 give way as well.
struct OpenRow
{
    int first = 0, last = 0;
    QByteArray xml;
};

// Cells for the one streaming sheet, kept as finished XML. add() collects them per row in `open`;
// flush() moves them to the file and leaves a Segment behind for each row. `bytes` is the length
// of the data written so far and so the offset of the next segment; the extent fields are 0 until
// a cell with a value comes.
struct RowStream
{
    QString part; // the streaming sheet's part; empty when none streams
    std::unique_ptr<QTemporaryFile> file;
    std::map<int, OpenRow> open;
    qint64 openBytes = 0;
    std::vector<Segment> segments;
    qint64 bytes = 0;
    int top = 0, bottom = 0, left = 0, right = 0; // extent of the written cells

    // Rows wait in memory up to this much, then go to the file.
    static constexpr qint64 FlushBytes = 4 << 20;

    void flush()
    {
        // With nothing waiting there is also no temporary file made, so a workbook that never
        // streams has none.
        if (open.empty())
            return;
        if (!file) {
            file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/zk-xlsx-XXXXXX"));
            if (!file->open())
                throw Exception(QStringLiteral("一時ファイルを作成できません。\n") + QDir::tempPath());
        }
        // writeRows reads from the same file and moves its position during a save. Without this
        // seek, rows added after a save would be written over earlier ones or into the wrong
        // place.
        if (!file->seek(bytes))
            throw Exception(QStringLiteral("一時ファイルに書き込めません。\n") + file->fileName());
        for (auto &[row, o] : open) {
            if (!o.xml.isEmpty() && file->write(o.xml) != o.xml.size())
                throw Exception(QStringLiteral("一時ファイルに書き込めません。\n") + file->fileName());
            // Recorded even when the row has no XML: the segment is what tells writeRows that the
            // stream took over these columns.
            segments.push_back({row, o.first, o.last, bytes, o.xml.size()});
            bytes += o.xml.size();
        }
        open.clear();
        openBytes = 0;
    }
    // With `write` false the column is claimed and no cell is written, which empties what the
    // sheet had there. Rows may come in any order, but the cells of one row must go from left to
    // right.
    void add(int row, int col, const Cell &cell, bool write)
    {
        auto it = open.find(row);
        if (it == open.end()) {
            it = open.emplace(row, OpenRow{col, col, {}}).first;
        } else {
            // Writing the same column twice is refused too. The test sees the rows still open; for
            // a row that was flushed in between, writeRows makes the same check between segments.
            if (col <= it->second.last)
                throw Exception(
                    QStringLiteral("セルは行の中で左から順に書き込んで下さい (%1)。").arg(cellRef(row, col)));
            it->second.last = col;
        }
        if (!write)
            return;
        const qsizetype before = it->second.xml.size();
        appendCellXml(it->second.xml, row, col, cell);
        openBytes += it->second.xml.size() - before;
        // Cells without a value do not widen the extent, so a blank cell written for its style
        // does not stretch the sheet's dimension.
        if (!cell.value.isEmpty()) {
            top = top ? std::min(top, row) : row;
            bottom = std::max(bottom, row);
            left = left ? std::min(left, col) : col;
            right = std::max(right, col);
        }
        if (openBytes > FlushBytes)
            flush();
    }
};

} // namespace xlsxmodel

namespace {

using xlsxmodel::OpenRow;
using xlsxmodel::RowStream;
using xlsxmodel::Segment;

QByteArray newPart(const char *text)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") + text;
}

} // namespace

// --- The workbook ----------------------------------------------------------------------

struct TXlsxTemplate::Private
{
    QList<TZipEntry> entries; // in archive order
    QString workbookPart;
    QList<Relationship> workbookRels;
    QList<Sheet> sheets;
    QList<DefinedName> names;
    // Tells writeWorkbook where the names go: in place of the source's element when there was one,
    // otherwise in front of calcPr.
    bool hadDefinedNames = false;
    int active = 0;
    int firstSheet = 0;
    // Names without a leading slash, as in `entries`. Save widens the list for its own run and
    // puts it back afterwards.
    QStringList dropped; // parts removed on save
    StyleBook styles;
    RowStream stream;

    // Part names in a package are compared without regard to case, so "XL/Workbook.xml" finds
    // "xl/workbook.xml". The search is linear.
    qsizetype entryIndex(const QString &name) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // An absent part gives empty data, the same as an empty one; callers that care about the
    // difference use entryIndex.
    QByteArray entry(const QString &name) const
    {
        const qsizetype i = entryIndex(name);
        return i < 0 ? QByteArray() : entries.at(i).data;
    }
    void setEntry(const QString &name, const QByteArray &data)
    {
        const qsizetype i = entryIndex(name);
        if (i < 0)
            entries.append({name, data});
        else
            entries[i].data = data;
    }
    void removeEntry(const QString &name)
    {
        const qsizetype i = entryIndex(name);
        if (i >= 0)
            entries.removeAt(i);
    }

    void check(int sheet) const
    {
        if (sheet < 0 || sheet >= sheets.size())
            throw Exception(QStringLiteral("シートの番号が範囲外です (%1)。").arg(sheet));
    }
    static void checkCell(int row, int col)
    {
        if (row < 1 || row > MaxRows || col < 1 || col > MaxColumns)
            throw Exception(QStringLiteral("セルの位置が範囲外です (%1, %2)。").arg(row).arg(col));
    }

    void load();
    void parseWorkbook(const QByteArray &xml);
    void parseSheet(Sheet &sheet) const;
    // The way to a sheet's cells: it checks the number and parses on first use. Code that reads or
    // changes `rows`, `merges` or `cols` has to come through here. The reference is good until the
    // sheet list changes.
    Sheet &sheetData(int sheet)
    {
        check(sheet);
        Sheet &s = sheets[sheet];
        if (!s.parsed)
            parseSheet(s);
        return s;
    }
    int newStyle(const Sheet &sheet, const Row *row, int col) const;
    void writeCell(Sheet &sheet, int row, int col, const QVariant &value);
    QByteArray writeWorkbook(const QByteArray &xml) const;
    QByteArray writeSheet(const Sheet &sheet, int index) const;
    QByteArray writeContentTypes(const QByteArray &xml, bool macro) const;
    QString freePart() const;
    QString freeRelId() const;

    void writeSheetTo(const Sheet &sheet, int index, QIODevice &device) const;
    void writeRows(const Sheet &sheet, QIODevice &device) const;
    void writeCols(QXmlStreamReader *r, QXmlStreamWriter &w, const Sheet &sheet) const;
    // The <col> attributes (without min and max) a column has now: the
    // sheet's, with what was set on it since; empty for a default column.
    QXmlStreamAttributes columnAttributes(const Sheet &sheet, int col) const;
    enum class Kind { Text, Number, Boolean, Date };
    void writeTyped(int sheet, int row, int col, Kind kind, const QString &value, const QString &format = QString());
    void loadStyles();
    int formatId(const QString &code);
    int styleWith(int style, int format);
    QByteArray writeStyles(const QByteArray &xml) const;
};

// The order matters: the root relationships give the workbook part, its relationships must be in
// workbookRels before parseWorkbook runs, since that looks up each sheet's part there. Runs for
// the built-in empty workbook as well as for files.
void TXlsxTemplate::Private::load()
{
    const QList<Relationship> root = readRels(entry(QStringLiteral("_rels/.rels")));
    for (const Relationship &rel : root)
        if (relIs(rel, QLatin1String("officeDocument")))
            workbookPart = resolvePart(QString(), rel.target);
    const QByteArray workbook = entry(workbookPart);
    if (workbookPart.isEmpty() || workbook.isEmpty())
        throw Exception(QStringLiteral("Excelブックの形式を認識できません。"));
    workbookRels = readRels(entry(relsPartOf(workbookPart)));
    parseWorkbook(workbook);
    if (sheets.isEmpty())
        throw Exception(QStringLiteral("Excelブックにシートがありません。"));
}

void TXlsxTemplate::Private::parseWorkbook(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    // With namespace processing off, attributes are found under their written names, such as
    // "r:id", and come back out the same way.
    r.setNamespaceProcessing(false);
    QHash<QString, QString> targets;
    // Maps relationship ids to part names for worksheets alone. A sheet of another kind finds no
    // part here and is refused below.
    for (const Relationship &rel : std::as_const(workbookRels))
        if (rel.type == kWorksheetRel)
            targets.insert(rel.id, resolvePart(workbookPart, rel.target));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QStringView name = r.name();
        const QXmlStreamAttributes a = r.attributes();
        if (name == QLatin1String("sheet")) {
            Sheet s;
            s.name = attr(a, QLatin1String("name"));
            s.sheetId = attr(a, QLatin1String("sheetId")).toInt();
            s.rid = attr(a, QLatin1String("r:id"));
            s.part = targets.value(s.rid);
            s.extra = without(a, {QLatin1String("name"), QLatin1String("sheetId"), QLatin1String("r:id")});
            // Chart sheets and the like cannot be edited here; they are
            // still written back.
            if (s.part.isEmpty())
                throw Exception(QStringLiteral("このExcelブックのシート「%1」は扱えません。").arg(s.name));
            sheets.append(s);
        } else if (name == QLatin1String("workbookView")) {
            active = attr(a, QLatin1String("activeTab")).toInt();
            firstSheet = attr(a, QLatin1String("firstSheet")).toInt();
        } else if (name == QLatin1String("definedNames")) {
            hadDefinedNames = true;
        } else if (name == QLatin1String("definedName")) {
            DefinedName n;
            const QString local = attr(a, QLatin1String("localSheetId"));
            n.localSheet = local.isEmpty() ? -1 : local.toInt();
            n.attrs = without(a, {QLatin1String("localSheetId")});
            // Reads to the end of the element, so the loop goes on behind it. localSheetId was
            // taken out of the attributes because its number can change before it is written
            // again.
            n.text = r.readElementText();
            names.append(n);
        }
    }
    if (r.hasError())
        throw Exception(QStringLiteral("Excelブックの形式を認識できません。\n") + r.errorString());
    // Done after the loop because the view stands before the sheet list in the file. A tab number
    // outside the list becomes the nearest valid one; the inner max keeps the range valid for an
    // empty list, which load() refuses next.
    active = std::clamp(active, 0, std::max(0, int(sheets.size()) - 1));
}

// Takes cells, merged areas and column styles out of the sheet's XML. The other elements are not
// kept here: writeSheetTo reads the same XML again and passes them through.
void TXlsxTemplate::Private::parseSheet(Sheet &sheet) const
{
    sheet.parsed = true;
    QXmlStreamReader r(entry(sheet.part));
    r.setNamespaceProcessing(false);
    int lastRow = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QStringView name = r.name();
        if (name == QLatin1String("col")) {
            const auto a = r.attributes();
            const QString style = attr(a, QLatin1String("style"));
            if (!style.isEmpty())
                sheet.cols.append(
                    {attr(a, QLatin1String("min")).toInt(), attr(a, QLatin1String("max")).toInt(), style.toInt()});
        } else if (name == QLatin1String("mergeCell")) {
            const QStringList ends = r.attributes().value(QLatin1String("ref")).toString().split(QLatin1Char(':'));
            // The area is kept when both corners are valid cells; other forms are left out of the
            // list.
            Merge m = {};
            if (ends.size() == 2 && parseCellRef(ends.at(0), m.top, m.left)
                && parseCellRef(ends.at(1), m.bottom, m.right))
                sheet.merges.append(m);
        } else if (name == QLatin1String("row")) {
            const auto a = r.attributes();
            const QString ref = attr(a, QLatin1String("r"));
            // The row number is optional in the format: a row without one follows the row before
            // it. After row 7 it is row 8, and lastRow carries that on.
            const int number = ref.isEmpty() ? lastRow + 1 : ref.toInt();
            lastRow = number;
            Row &row = sheet.rows[number];
            row.attrs = without(a, {QLatin1String("r"), QLatin1String("spans")});
            int lastCol = 0;
            // Walks the children of the row. Elements that are not cells have to be skipped whole,
            // or the loop would go down into them and lose its place.
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("c")) {
                    skipElement(r);
                    continue;
                }
                const auto ca = r.attributes();
                int rr = number;
                // Cells may lack a reference as well and then stand right of the one before, so
                // the default is set first and replaced when "r" is there.
                int col = lastCol + 1;
                const QString cref = attr(ca, QLatin1String("r"));
                if (!cref.isEmpty())
                    parseCellRef(cref, rr, col);
                lastCol = col;
                Cell cell;
                const QString s = attr(ca, QLatin1String("s"));
                cell.style = s.isEmpty() ? -1 : s.toInt();
                cell.type = attr(ca, QLatin1String("t"));
                cell.extra = without(ca, {QLatin1String("r"), QLatin1String("s"), QLatin1String("t")});
                while (r.readNextStartElement()) {
                    if (r.name() == QLatin1String("v")) {
                        cell.value = r.readElementText();
                    } else if (r.name() == QLatin1String("f")) {
                        cell.hasFormula = true;
                        cell.fAttrs = r.attributes();
                        cell.formula = r.readElementText();
                    } else if (r.name() == QLatin1String("is")) {
                        // Rich text runs are kept as their plain text.
                        QString text;
                        // readElementText moves the reader past each </t>, and the loop goes on to
                        // the next run until </is>: the runs "Total" and " 2" become "Total 2".
                        // atEnd() ends it when the XML breaks off.
                        while (!(r.isEndElement() && r.name() == QLatin1String("is")) && !r.atEnd()) {
                            r.readNext();
                            if (r.isStartElement() && r.name() == QLatin1String("t"))
                                text += r.readElementText();
                        }
                        cell.value = text;
                    } else {
                        skipElement(r);
                    }
                }
                row.cells[col] = cell;
            }
        }
    }
    if (r.hasError())
        throw Exception(QStringLiteral("シート「%1」の形式を認識できません。\n").arg(sheet.name) + r.errorString());
}

// The style a cell gets when it is created, in Excel's order: the row's own format first, then the
// column's, else -1 for none. The row's "s" counts only with customFormat="1". `row` may be null
// for a row that does not exist yet.
int TXlsxTemplate::Private::newStyle(const Sheet &sheet, const Row *row, int col) const
{
    if (row && attr(row->attrs, QLatin1String("customFormat")) == QLatin1String("1")) {
        const QString s = attr(row->attrs, QLatin1String("s"));
        if (!s.isEmpty())
            return s.toInt();
    }
    for (const ColStyle &c : sheet.cols)
        if (col >= c.min && col <= c.max)
            return c.style;
    return -1;
}

// Puts an untyped value into a cell and keeps the cell's style and other attributes. An invalid,
// null or empty value empties an existing cell and creates nothing where there was none, so blank
// areas of a block add no rows to the file.
void TXlsxTemplate::Private::writeCell(Sheet &sheet, int row, int col, const QVariant &value)
{
    const bool number = isNumber(value);
    const QString text = number || !value.isValid() || value.isNull() ? QString() : value.toString();
    const bool empty = !number && text.isEmpty();
    // lower_bound serves twice: it finds the row, and when there is none it is the place to
    // insert, which saves a second search. The cell below is handled the same way.
    auto rowIt = sheet.rows.lower_bound(row);
    const bool rowExists = rowIt != sheet.rows.end() && rowIt->first == row;
    if (empty && !rowExists)
        return;
    if (!rowExists)
        rowIt = sheet.rows.emplace_hint(rowIt, row, Row());
    Row &r = rowIt->second;
    auto cellIt = r.cells.lower_bound(col);
    const bool cellExists = cellIt != r.cells.end() && cellIt->first == col;
    if (empty && !cellExists)
        return;
    if (!cellExists) {
        Cell cell;
        cell.style = newStyle(sheet, &r, col);
        cellIt = r.cells.emplace_hint(cellIt, col, std::move(cell));
    }
    Cell &cell = cellIt->second;
    // A written value replaces a formula. Were these left, Excel would calculate the cell again
    // and the value would be gone.
    cell.hasFormula = false;
    cell.formula.clear();
    cell.fAttrs.clear();
    if (empty) {
        cell.type.clear();
        cell.value.clear();
    } else if (number) {
        cell.type.clear();
        cell.value = numberText(value);
    } else {
        // Inline strings leave the workbook's shared string table as it is, so that part needs no
        // rewriting.
        cell.type = QStringLiteral("inlineStr");
        cell.value = text.left(32767);
    }
}

// The common path of the typed writes. It finds the style the cell should have, builds a whole new
// cell, and then hands it to the stream or stores it in the map. The old cell gives its style and
// nothing else, so its formula and other attributes go.
void TXlsxTemplate::Private::writeTyped(int sheet, int row, int col, Kind kind, const QString &value,
                                        const QString &format)
{
    checkCell(row, col);
    Sheet &s = sheetData(sheet);
    s.modified = true;
    const auto rowIt = s.rows.find(row);
    const Row *domRow = rowIt == s.rows.end() ? nullptr : &rowIt->second;
    const Cell *old = nullptr;
    if (domRow) {
        const auto c = domRow->cells.find(col);
        old = c == domRow->cells.end() ? nullptr : &c->second;
    }
    const bool empty = kind == Kind::Text && value.isEmpty();
    Cell cell;
    cell.style = old ? old->style : newStyle(s, domRow, col);
    // The date format is laid over the style the cell has, so its font, fill and borders stay. A
    // text in a column or row marked "@" gets that format the same way; an empty text keeps the
    // style it had.
    if (kind == Kind::Date)
        cell.style = styleWith(cell.style, formatId(format));
    else if (kind == Kind::Text && !empty && (s.textCols.contains(col) || s.textRows.contains(row)))
        cell.style = styleWith(cell.style, TextFormatId);
    if (kind == Kind::Text && !empty) {
        cell.type = QStringLiteral("inlineStr");
        cell.value = cutBetweenCharacters(value, MaxCellText);
    } else if (kind == Kind::Boolean) {
        cell.type = QStringLiteral("b");
        cell.value = value;
    } else {
        cell.value = value;
    }
    // A sheet's part name is not empty, while stream.part is until StreamRows is called, so
    // equality means this sheet streams. Cells written this way do not appear in `rows`.
    if (s.part == stream.part) {
        // An empty cell is written only to keep a style the sheet had there.
        stream.add(row, col, cell, !empty || (old && cell.style >= 0));
        return;
    }
    // An empty text clears an existing cell, which stays for its style, and adds nothing where
    // there was no cell.
    if (empty && !old)
        return;
    s.rows[row].cells[col] = std::move(cell);
}

// Reads the styles on first use, so a workbook that needs no new format is saved without its
// styles being looked at. formatId and styleWith call it themselves; other code must not use
// `styles` before one of them ran.
void TXlsxTemplate::Private::loadStyles()
{
    if (styles.loaded)
        return;
    for (const Relationship &rel : std::as_const(workbookRels))
        if (relIs(rel, QLatin1String("styles")))
            styles.part = resolvePart(workbookPart, rel.target);
    if (styles.part.isEmpty() || entryIndex(styles.part) < 0) {
        // A workbook without styles gets the default ones.
        styles.part = QStringLiteral("xl/styles.xml");
        if (entryIndex(styles.part) < 0) {
            // Takes the styles part of the built-in empty workbook. There is no endless recursion,
            // as the default constructor calls load(), which does not come here.
            setEntry(styles.part, TXlsxTemplate().d->entry(styles.part));
            QByteArray types = entry(QStringLiteral("[Content_Types].xml"));
            // The new part has to be declared in the content types as well as in the
            // relationships, or Excel cannot tell what it holds.
            types.replace("</Types>", "<Override PartName=\"/xl/styles.xml\" ContentType=\""
                                          + QByteArray(kStylesType.data()) + "\"/></Types>");
            setEntry(QStringLiteral("[Content_Types].xml"), types);
        }
        // The leading slash makes the target count from the package root, so it holds even when
        // the workbook part lies in another folder.
        workbookRels.append({freeRelId(), QString(kStylesRel), QStringLiteral("/xl/styles.xml"), QString()});
    }
    QXmlStreamReader r(entry(styles.part));
    r.setNamespaceProcessing(false);
    // <xf> also stands in cellStyleXfs, which has its own numbering. A cell's "s" counts the
    // entries of cellXfs, so those outside it must not go into the list.
    bool inXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.name() == QLatin1String("cellXfs"))
            inXfs = false;
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("cellXfs")) {
            inXfs = true;
        } else if (r.name() == QLatin1String("numFmt")) {
            const int id = attr(r.attributes(), QLatin1String("numFmtId")).toInt();
            styles.formatIds.insert(attr(r.attributes(), QLatin1String("formatCode")), id);
            // Keeps the next number above those in the file: with 164 and 170 present, the first
            // new format gets 171.
            styles.nextFormatId = std::max(styles.nextFormatId, id + 1);
            ++styles.readFormats;
        } else if (inXfs && r.name() == QLatin1String("xf")) {
            Xf xf;
            xf.attrs = r.attributes();
            xf.numFmt = attr(xf.attrs, QLatin1String("numFmtId")).toInt();
            QXmlStreamWriter inner(&xf.inner);
            // Copies what stands inside the <xf> up to its own end tag. For one <alignment/> the
            // depth goes to 1 at its start and back to 0 at its end; the following </xf> finds 0
            // and ends the loop.
            for (int depth = 0; !r.atEnd();) {
                r.readNext();
                if (r.isEndElement() && depth-- == 0)
                    break;
                if (r.isStartElement())
                    ++depth;
                copyToken(r, inner);
            }
            styles.xfs.append(xf);
        }
    }
    // At least one style is needed, because styleWith falls back to style 0.
    if (r.hasError() || styles.xfs.isEmpty())
        throw Exception(QStringLiteral("Excelブックのスタイルを認識できません。"));
    styles.readXfs = int(styles.xfs.size());
    styles.loaded = true;
}

// The number for a format code: 49 for "@", which is built in and needs no entry, the number the
// workbook has for the same text, or a new one. In a workbook without formats of its own
// "yyyy/mm/dd" gets 164 and the next new code 165.
int TXlsxTemplate::Private::formatId(const QString &code)
{
    loadStyles();
    if (code == QLatin1String("@"))
        return TextFormatId;
    const auto it = styles.formatIds.constFind(code);
    if (it != styles.formatIds.cend())
        return it.value();
    const int id = styles.nextFormatId++;
    styles.formatIds.insert(code, id);
    styles.newFormats.append({id, code});
    return id;
}

// The style `style` with the number format `format`: itself when it has the
// format, else a copy of it (made once).
int TXlsxTemplate::Private::styleWith(int style, int format)
{
    loadStyles();
    // No style, or a number beyond the table, counts as style 0, which is what Excel uses for a
    // cell without "s".
    const int base = style >= 0 && style < styles.xfs.size() ? style : 0;
    // -1 comes back when an unstyled cell needs no change, so it is written without an "s".
    // Callers that need a real number, such as those setting a column's style, turn it into 0
    // themselves.
    if (styles.xfs.at(base).numFmt == format)
        return style < 0 && base == 0 ? -1 : base;
    // Both numbers fit into one key: the base style in the upper 32 bits, the format in the lower.
    const quint64 key = quint64(base) << 32 | quint32(format);
    const auto it = styles.derived.constFind(key);
    if (it != styles.derived.cend())
        return it.value();
    Xf xf = styles.xfs.at(base);
    xf.numFmt = format;
    setAttr(xf.attrs, QStringLiteral("numFmtId"), QString::number(format));
    // Without this flag a reader may ignore the number format of the style.
    setAttr(xf.attrs, QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
    styles.xfs.append(xf);
    // The position in the list is the number cells refer to: with 5 styles read, the first added
    // one is style 5. Entries must therefore not be removed or moved.
    const int added = int(styles.xfs.size()) - 1;
    styles.derived.insert(key, added);
    return added;
}

// styles.xml with the added number formats and cell styles.
QByteArray TXlsxTemplate::Private::writeStyles(const QByteArray &xml) const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(false);
    // 1 is the <styleSheet> itself and 2 its direct children, which is the level where a missing
    // numFmts has to be put in.
    int depth = 0;
    bool formatsDone = styles.newFormats.isEmpty();
    auto writeFormats = [&] {
        for (const auto &[id, code] : styles.newFormats) {
            w.writeStartElement(QStringLiteral("numFmt"));
            w.writeAttribute(QStringLiteral("numFmtId"), QString::number(id));
            w.writeAttribute(QStringLiteral("formatCode"), code);
            w.writeEndElement();
        }
    };
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            const QStringView name = r.name();
            if (depth == 2 && !formatsDone && name != QLatin1String("numFmts")) {
                // numFmts comes first in a style sheet.
                w.writeStartElement(QStringLiteral("numFmts"));
                w.writeAttribute(QStringLiteral("count"), QString::number(styles.newFormats.size()));
                writeFormats();
                w.writeEndElement();
                formatsDone = true;
            }
            // The start tag goes out by hand with the new count, and `continue` keeps copyToken
            // from writing it again. The children and the end tag follow by the normal path.
            if (name == QLatin1String("numFmts") || name == QLatin1String("cellXfs")) {
                const bool formats = name == QLatin1String("numFmts");
                QXmlStreamAttributes a = r.attributes();
                setAttr(a, QStringLiteral("count"),
                        QString::number(formats ? styles.readFormats + styles.newFormats.size() : styles.xfs.size()));
                w.writeStartElement(r.qualifiedName().toString());
                writeAttrs(w, a);
                continue;
            }
        } else if (r.isEndElement()) {
            --depth;
            // Seen at the end tag, before it is copied, so the new formats land behind the
            // existing ones and still inside the element. The styles below are added in the same
            // way, which keeps the numbers of the old ones.
            if (r.name() == QLatin1String("numFmts") && !formatsDone) {
                writeFormats();
                formatsDone = true;
            } else if (r.name() == QLatin1String("cellXfs")) {
                for (qsizetype i = styles.readXfs; i < styles.xfs.size(); ++i) {
                    w.writeStartElement(QStringLiteral("xf"));
                    writeAttrs(w, styles.xfs.at(i).attrs);
                    writeInner(w, styles.xfs.at(i).inner);
                    w.writeEndElement();
                }
            }
        }
        copyToken(r, w);
    }
    if (r.hasError())
        throw Exception(QStringLiteral("Excelブックのスタイルを認識できません。\n") + r.errorString());
    return out;
}

// The lowest number whose name is taken neither by an entry nor by a sheet: with sheet1.xml and
// sheet3.xml present it gives sheet2.xml.
QString TXlsxTemplate::Private::freePart() const
{
    for (int n = 1;; ++n) {
        const QString part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
        bool used = entryIndex(part) >= 0;
        for (const Sheet &s : sheets)
            used = used || s.part.compare(part, Qt::CaseInsensitive) == 0;
        if (!used)
            return part;
    }
}

// Unique among the workbook's relationships, which is as far as an id has to be. The id counts as
// used once it is in workbookRels, so two calls without adding in between give the same one.
QString TXlsxTemplate::Private::freeRelId() const
{
    for (int n = 1;; ++n) {
        const QString id = QStringLiteral("rId%1").arg(n);
        bool used = false;
        for (const Relationship &rel : workbookRels)
            used = used || rel.id == id;
        if (!used)
            return id;
    }
}

// --- Writing the parts ------------------------------------------------------------------

QByteArray TXlsxTemplate::Private::writeWorkbook(const QByteArray &xml) const
{
    // Elements that stand after calcPr in a workbook: a missing calcPr goes
    // before the first of them.
    static const QSet<QString> afterCalc = {
        QStringLiteral("oleSize"),        QStringLiteral("customWorkbookViews"), QStringLiteral("pivotCaches"),
        QStringLiteral("smartTagPr"),     QStringLiteral("smartTagTypes"),       QStringLiteral("webPublishing"),
        QStringLiteral("fileRecoveryPr"), QStringLiteral("webPublishObjects"),   QStringLiteral("extLst")};
    QByteArray out;
    QXmlStreamWriter w(&out);
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(false);
    bool calcDone = false;
    int depth = 0;
    // Sheet-local names get their number from the model, as it is after sheets were inserted or
    // removed. With no names left nothing is written, not even the empty element.
    auto writeNames = [&] {
        if (names.isEmpty())
            return;
        w.writeStartElement(QStringLiteral("definedNames"));
        for (const DefinedName &n : names) {
            w.writeStartElement(QStringLiteral("definedName"));
            writeAttrs(w, n.attrs);
            if (n.localSheet >= 0)
                w.writeAttribute(QStringLiteral("localSheetId"), QString::number(n.localSheet));
            w.writeCharacters(n.text);
            w.writeEndElement();
        }
        w.writeEndElement();
    };
    // fullCalcOnLoad makes Excel work out the formulas when it opens the file. The results stored
    // in the cells may be out of date after the edits, and Save drops the calculation chain.
    auto writeCalc = [&](QXmlStreamAttributes a) {
        setAttr(a, QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
        w.writeStartElement(QStringLiteral("calcPr"));
        writeAttrs(w, a);
        w.writeEndElement();
        calcDone = true;
    };
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            const QString name = r.name().toString();
            // The children of <workbook> have a fixed order, so names and calcPr have to be placed
            // before the first element that must follow them. calcDone keeps calcPr from being
            // written twice.
            if (depth == 2 && !calcDone && afterCalc.contains(name)) {
                if (!hadDefinedNames)
                    writeNames();
                writeCalc({});
            }
            if (name == QLatin1String("sheets")) {
                copyToken(r, w);
                for (const Sheet &s : sheets) {
                    w.writeStartElement(QStringLiteral("sheet"));
                    w.writeAttribute(QStringLiteral("name"), s.name);
                    w.writeAttribute(QStringLiteral("sheetId"), QString::number(s.sheetId));
                    writeAttrs(w, s.extra);
                    w.writeAttribute(QStringLiteral("r:id"), s.rid);
                    w.writeEndElement();
                }
                // The list came from the model, so the end tag is written here and the source's
                // element is skipped whole. skipElement also uses up its end tag, which the loop
                // then does not see, hence the --depth; the branches below do the same.
                w.writeEndElement();
                skipElement(r);
                --depth;
                continue;
            }
            if (name == QLatin1String("definedNames")) {
                writeNames();
                skipElement(r);
                --depth;
                continue;
            }
            if (name == QLatin1String("calcPr")) {
                if (!hadDefinedNames)
                    writeNames();
                writeCalc(r.attributes());
                skipElement(r);
                --depth;
                continue;
            }
            if (name == QLatin1String("workbookView")) {
                // firstSheet, the tab shown leftmost, is dropped since its number may no longer
                // fit the sheets; without it the tabs start at the first.
                QXmlStreamAttributes a = without(r.attributes(), {QLatin1String("firstSheet")});
                setAttr(a, QStringLiteral("activeTab"), QString::number(active));
                w.writeStartElement(r.qualifiedName().toString());
                writeAttrs(w, a);
                continue;
            }
            copyToken(r, w);
            continue;
        }
        if (r.isEndElement()) {
            // Depth 1 at an end tag is </workbook>: neither calcPr nor an element that follows it
            // came by, so this is the last place for both.
            if (depth == 1 && !calcDone) {
                if (!hadDefinedNames)
                    writeNames();
                writeCalc({});
            }
            --depth;
        }
        copyToken(r, w);
    }
    if (r.hasError())
        throw Exception(QStringLiteral("Excelブックの形式を認識できません。\n") + r.errorString());
    return out;
}

// Writes the sheet into memory. The 24 bytes a row and 56 a cell are an estimate that spares the
// array most of its growing; a wrong guess costs time, not correctness.
QByteArray TXlsxTemplate::Private::writeSheet(const Sheet &sheet, int index) const
{
    QByteArray out;
    qsizetype expected = entry(sheet.part).size();
    for (const auto &[number, row] : sheet.rows)
        expected += 24 + qsizetype(row.cells.size()) * 56;
    out.reserve(expected);
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    writeSheetTo(sheet, index, buffer);
    return out;
}

// Copies the sheet's source XML and swaps in what the model holds: views, columns, dimension, rows
// and merges. The branches that write an element themselves also use up the source's one and then
// lower the depth, since its end tag does not come through the loop. The sheet itself is not
// changed, so the same sheet can be written again.
void TXlsxTemplate::Private::writeSheetTo(const Sheet &sheet, int index, QIODevice &device) const
{
    const bool selected = index == active;
    const bool streamed = sheet.part == stream.part;
    QXmlStreamWriter w(&device);
    QXmlStreamReader r(entry(sheet.part));
    r.setNamespaceProcessing(false);
    bool viewsDone = false;
    int depth = 0;
    // Called in front of the elements that follow sheetViews, when the source has none. Only the
    // active sheet needs one then, to carry tabSelected.
    auto writeViews = [&] {
        viewsDone = true;
        if (!selected)
            return;
        w.writeStartElement(QStringLiteral("sheetViews"));
        w.writeStartElement(QStringLiteral("sheetView"));
        w.writeAttribute(QStringLiteral("tabSelected"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("workbookViewId"), QStringLiteral("0"));
        w.writeEndElement();
        w.writeEndElement();
    };
    auto writeSelection = [&] {
        const QString ref = cellRef(sheet.selRow, sheet.selCol);
        w.writeStartElement(QStringLiteral("selection"));
        w.writeAttribute(QStringLiteral("activeCell"), ref);
        w.writeAttribute(QStringLiteral("sqref"), ref);
        w.writeEndElement();
    };
    // A copy must not carry the revision ids of the sheet it came from.
    auto copyToken = [&sheet](QXmlStreamReader &r, QXmlStreamWriter &w) {
        if (!sheet.copy || !r.isStartElement()) {
            ::copyToken(r, w);
            return;
        }
        w.writeStartElement(r.qualifiedName().toString());
        writeAttrs(w, without(r.attributes(), {QLatin1String("xr:uid")}));
    };
    int viewCount = 0;
    bool colsDone = false;
    while (!r.atEnd()) {
        r.readNext();
        // The depth goes down before an end tag is copied and up after the check for a start tag,
        // so direct children of <worksheet> are at 2.
        if (r.isEndElement())
            --depth;
        if (!r.isStartElement()) {
            copyToken(r, w);
            continue;
        }
        ++depth;
        const QString name = r.name().toString();
        // Limited to direct children of <worksheet>: these point at relationships the copied sheet
        // does not have, and Excel would report the file as damaged.
        if (depth == 2 && sheet.dropElements.contains(name)) {
            skipElement(r);
            --depth;
            continue;
        }
        if (depth == 2 && !viewsDone
            && (name == QLatin1String("sheetFormatPr") || name == QLatin1String("cols")
                || name == QLatin1String("sheetData")))
            writeViews();
        if (name == QLatin1String("sheetViews"))
            viewsDone = true;
        // The columns go in place of the source's <cols>, or right before sheetData when it has
        // none. colsDone keeps sheetData from starting a second <cols> after the first case.
        if (!sheet.colSets.empty() && !colsDone
            && (name == QLatin1String("cols") || name == QLatin1String("sheetData"))) {
            colsDone = true;
            if (name == QLatin1String("cols")) {
                writeCols(&r, w, sheet);
                --depth;
                continue;
            }
            writeCols(nullptr, w, sheet);
        }
        if (name == QLatin1String("sheetView")) {
            // The mark is taken off all views and set on the first view of the active sheet.
            // Sheets that share it open as a group in Excel, and typing into one then changes the
            // others.
            QXmlStreamAttributes a = without(r.attributes(), {QLatin1String("tabSelected")});
            if (selected && viewCount == 0)
                a.prepend(QXmlStreamAttribute(QStringLiteral("tabSelected"), QStringLiteral("1")));
            w.writeStartElement(r.qualifiedName().toString());
            writeAttrs(w, a);
            if (sheet.selRow > 0 && viewCount == 0) {
                // The view's own selections give way to the one asked for;
                // its pane stays.
                while (r.readNextStartElement()) {
                    if (r.name() == QLatin1String("selection")) {
                        skipElement(r);
                    } else {
                        // Copies one child of the view with all it contains; `inner` counts the
                        // open elements and reaches 0 at the child's own end tag.
                        copyToken(r, w);
                        int inner = 1;
                        while (inner > 0 && !r.atEnd()) {
                            r.readNext();
                            if (r.isStartElement())
                                ++inner;
                            else if (r.isEndElement())
                                --inner;
                            copyToken(r, w);
                        }
                    }
                }
                writeSelection();
                // The loop above has used up </sheetView>, so the end tag is written here and the
                // depth lowered. Without a wanted selection the children and the end tag come
                // through the main loop.
                w.writeEndElement();
                --depth;
            }
            ++viewCount;
            continue;
        }
        // A sheet whose cells were not asked for has an empty model. Its rows and merges must come
        // from the source, or saving would wipe them.
        if (!sheet.parsed) {
            copyToken(r, w);
            continue;
        }
        // Works out the used range from the cells in memory and the streamed ones. Cells in B2 and
        // D7 with a stream over A5:C90 give "A2:D90". Rows ascend in the map, so the first with
        // cells is the top; 0 means nothing found yet.
        if (name == QLatin1String("dimension")) {
            int top = 0, bottom = 0, left = 0, right = 0;
            for (const auto &[number, row] : sheet.rows) {
                if (row.cells.empty())
                    continue;
                top = top ? top : number;
                bottom = number;
                left = left ? std::min(left, row.cells.begin()->first) : row.cells.begin()->first;
                right = std::max(right, row.cells.rbegin()->first);
            }
            if (streamed && stream.top) {
                top = top ? std::min(top, stream.top) : stream.top;
                bottom = std::max(bottom, stream.bottom);
                left = left ? std::min(left, stream.left) : stream.left;
                right = std::max(right, stream.right);
            }
            w.writeStartElement(r.qualifiedName().toString());
            w.writeAttribute(QStringLiteral("ref"), top ? cellRef(top, left) + QLatin1Char(':') + cellRef(bottom, right)
                                                        : QStringLiteral("A1"));
            w.writeEndElement();
            skipElement(r);
            --depth;
            continue;
        }
        if (name == QLatin1String("sheetData")) {
            w.writeStartElement(r.qualifiedName().toString());
            w.writeCharacters(QString()); // closes the start tag: the rows go in raw
            writeRows(sheet, device);
            w.writeEndElement();
            skipElement(r);
            --depth;
            continue;
        }
        if (name == QLatin1String("mergeCells")) {
            // Merges come from this element or are copies of ones that did, so a sheet with merges
            // has the element and thus a place to write them. An empty list leaves the element
            // out.
            if (!sheet.merges.isEmpty()) {
                w.writeStartElement(r.qualifiedName().toString());
                w.writeAttribute(QStringLiteral("count"), QString::number(sheet.merges.size()));
                for (const Merge &m : sheet.merges) {
                    w.writeStartElement(QStringLiteral("mergeCell"));
                    w.writeAttribute(QStringLiteral("ref"),
                                     cellRef(m.top, m.left) + QLatin1Char(':') + cellRef(m.bottom, m.right));
                    w.writeEndElement();
                }
                w.writeEndElement();
            }
            skipElement(r);
            --depth;
            continue;
        }
        copyToken(r, w);
    }
    if (r.hasError())
        throw Exception(QStringLiteral("シート「%1」の形式を認識できません。\n").arg(sheet.name) + r.errorString());
}

// The rows of the sheet: the cells held in memory, and where the sheet
// streams, its segments merged in by row and column.
void TXlsxTemplate::Private::writeRows(const Sheet &sheet, QIODevice &device) const
{
    static const std::vector<Segment> none;
    // Orders by row and then by first column, the order in which the cells have to appear in the
    // file.
    const auto before = [](const Segment &a, const Segment &b) {
        return a.row < b.row || (a.row == b.row && a.first < b.first);
    };
    // Rows written downwards are in order already; only runs across need
    // sorting (a copy: Save may be called again).
    std::vector<Segment> sorted;
    const bool streamed = sheet.part == stream.part;
    const std::vector<Segment> *all = streamed ? &stream.segments : &none;
    if (!std::is_sorted(all->begin(), all->end(), before)) {
        sorted = *all;
        std::stable_sort(sorted.begin(), sorted.end(), before);
        all = &sorted;
    }
    const std::vector<Segment> &segments = *all;
    QByteArray rows;
    constexpr qsizetype Chunk = 1 << 20;
    rows.reserve(Chunk + 4096);
    // The position behind the last read. Segments that lie one after the other in the file are
    // read without a seek; -1 forces one before the first.
    qint64 filePos = -1;
    auto appendSegment = [&](const Segment &seg) {
        if (seg.length == 0)
            return;
        if (filePos != seg.offset && !stream.file->seek(seg.offset))
            throw Exception(QStringLiteral("一時ファイルを読み込めません。\n") + stream.file->fileName());
        const QByteArray bytes = stream.file->read(seg.length);
        if (bytes.size() != seg.length)
            throw Exception(QStringLiteral("一時ファイルを読み込めません。\n") + stream.file->fileName());
        filePos = seg.offset + seg.length;
        rows += bytes;
    };
    auto dom = sheet.rows.begin();
    size_t next = 0;
    while (dom != sheet.rows.end() || next < segments.size()) {
        // The lower of the next row in memory and the next streamed row. When both have that
        // number they are written as one <row>, since a row may appear only once.
        const int number = dom == sheet.rows.end()   ? segments[next].row
                           : next >= segments.size() ? dom->first
                                                     : std::min(dom->first, segments[next].row);
        const Row *row = dom != sheet.rows.end() && dom->first == number ? &dom->second : nullptr;
        // next to end are the segments of this row. There can be several when the row was flushed
        // in between and then continued.
        size_t end = next;
        while (end < segments.size() && segments[end].row == number)
            ++end;
        rows += "<row r=\"";
        appendNumber(rows, number);
        rows += '"';
        if (row)
            appendAttrs(rows, row->attrs);
        // A row without cells is still written for its height or style.
        if ((!row || row->cells.empty()) && end == next) {
            rows += "/>";
        } else {
            rows += '>';
            auto cell = row ? row->cells.begin() : std::map<int, Cell>::const_iterator();
            const auto cellsEnd = row ? row->cells.end() : std::map<int, Cell>::const_iterator();
            int lastStreamed = 0;
            for (size_t i = next; i < end; ++i) {
                const Segment &seg = segments[i];
                // add() no longer knows a row once it is flushed, so overlapping runs come to
                // light here. Writing them would put a column into the row twice.
                if (seg.first <= lastStreamed)
                    throw Exception(QStringLiteral("セルは行の中で左から順に書き込んで下さい (%1)。")
                                        .arg(cellRef(number, seg.first)));
                // With cells B, D and F in memory and a segment over C to E, B is written here, D
                // is passed over, the segment follows, and F comes after the loop.
                for (; cell != cellsEnd && cell->first < seg.first; ++cell)
                    appendCellXml(rows, number, cell->first, cell->second);
                // The stream's cells replace the sheet's own.
                while (cell != cellsEnd && cell->first <= seg.last)
                    ++cell;
                appendSegment(seg);
                lastStreamed = seg.last;
            }
            for (; cell != cellsEnd; ++cell)
                appendCellXml(rows, number, cell->first, cell->second);
            rows += "</row>";
        }
        if (row)
            ++dom;
        next = end;
        // Rows are handed on in pieces of about 1 MB, which keeps the memory for a large sheet
        // small without a device call for every row.
        if (rows.size() >= Chunk) {
            if (device.write(rows) != rows.size())
                throw Exception(QStringLiteral("Excelファイルを書き込めません。"));
            rows.clear();
        }
    }
    if (device.write(rows) != rows.size())
        throw Exception(QStringLiteral("Excelファイルを書き込めません。"));
}

// The sheet's <cols> with the widths and styles set: ranges of the sheet
// that hold a changed column are split around it.
void TXlsxTemplate::Private::writeCols(QXmlStreamReader *r, QXmlStreamWriter &w, const Sheet &sheet) const
{
    struct Range
    {
        int max;
        QXmlStreamAttributes attrs; // without min and max
    };
    // Keyed by the first column and not overlapping, so the ranges come out in the ascending order
    // <cols> needs.
    std::map<int, Range> ranges; // by min
    QXmlStreamAttributes colsAttrs;
    // `r` is null when the sheet has no <cols>. Otherwise it stands on the start tag, and the loop
    // leaves it behind the end tag.
    if (r) {
        colsAttrs = r->attributes();
        while (r->readNextStartElement()) {
            if (r->name() == QLatin1String("col")) {
                const QXmlStreamAttributes a = r->attributes();
                const int min = attr(a, QLatin1String("min")).toInt();
                const int max = attr(a, QLatin1String("max")).toInt();
                if (min >= 1 && max >= min)
                    ranges[min] = {max, without(a, {QLatin1String("min"), QLatin1String("max")})};
            }
            r->skipCurrentElement();
        }
    }
    for (const auto &[col, set] : sheet.colSets) {
        QXmlStreamAttributes a;
        // The range starting last at or before the column is the one in front of upper_bound; it
        // holds the column if it reaches that far.
        auto it = ranges.upper_bound(col);
        const bool inRange = it != ranges.begin() && std::prev(it)->second.max >= col;
        if (inRange) {
            --it;
            const int min = it->first;
            const Range range = it->second;
            a = range.attrs;
            ranges.erase(it);
            // Setting column 4 in a range 1 to 10 leaves 1 to 3 and 5 to 10 with the old
            // attributes, and column 4 becomes a range of its own at the end of the loop. At an
            // edge of the range one of the two halves is missing.
            if (min < col)
                ranges[min] = {col - 1, range.attrs};
            if (range.max > col)
                ranges[col + 1] = {range.max, range.attrs};
        }
        // A copied column takes over the attributes of its source in place of those it had; a
        // width or style set on it is laid on top below.
        if (set.copied) {
            a = *set.copied;
            // A default column copied here: no <col> of its own.
            if (a.isEmpty() && set.width <= 0 && set.style < 0)
                continue;
        }
        if (a.isEmpty() || (!inRange && !set.copied)) {
            // Without a width Excel would hide the column.
            if (attr(a, QLatin1String("width")).isEmpty())
                a.append(QStringLiteral("width"), storedWidth(8.43));
        }
        if (set.width > 0) {
            setAttr(a, QStringLiteral("width"), storedWidth(set.width));
            setAttr(a, QStringLiteral("customWidth"), QStringLiteral("1"));
        }
        if (set.style >= 0)
            setAttr(a, QStringLiteral("style"), QString::number(set.style));
        ranges[col] = {col, a};
    }
    w.writeStartElement(QStringLiteral("cols"));
    writeAttrs(w, colsAttrs);
    for (const auto &[min, range] : ranges) {
        w.writeStartElement(QStringLiteral("col"));
        w.writeAttribute(QStringLiteral("min"), QString::number(min));
        w.writeAttribute(QStringLiteral("max"), QString::number(range.max));
        writeAttrs(w, range.attrs);
        w.writeEndElement();
    }
    w.writeEndElement();
}

QXmlStreamAttributes TXlsxTemplate::Private::columnAttributes(const Sheet &sheet, int col) const
{
    // Looks first for attributes copied here, since they replace the sheet's own, and otherwise
    // searches the source XML. Widths and styles set later go on top, so a column copied after
    // SetColumnWidth takes the new width along.
    QXmlStreamAttributes a;
    const auto set = sheet.colSets.find(col);
    if (set != sheet.colSets.end() && set->second.copied) {
        a = *set->second.copied;
    } else {
        QXmlStreamReader r(entry(sheet.part));
        r.setNamespaceProcessing(false);
        while (!r.atEnd()) {
            r.readNext();
            // <cols> stands before the rows, so the search can stop here and need not read through
            // the data.
            if (r.isStartElement() && r.name() == QLatin1String("sheetData"))
                break;
            if (r.isStartElement() && r.name() == QLatin1String("col")) {
                const QXmlStreamAttributes c = r.attributes();
                if (attr(c, QLatin1String("min")).toInt() <= col && col <= attr(c, QLatin1String("max")).toInt()) {
                    a = without(c, {QLatin1String("min"), QLatin1String("max")});
                    break;
                }
            }
        }
    }
    if (set != sheet.colSets.end()) {
        if (set->second.width > 0) {
            setAttr(a, QStringLiteral("width"), storedWidth(set->second.width));
            setAttr(a, QStringLiteral("customWidth"), QStringLiteral("1"));
        }
        if (set->second.style >= 0)
            setAttr(a, QStringLiteral("style"), QString::number(set->second.style));
    }
    return a;
}

// Brings the content types into line with the package being saved: parts in `dropped` lose their
// entry, worksheet entries are made anew from the sheet list, and the main part gets the type that
// fits the file suffix. Part names have a leading slash here and none in `dropped`.
QByteArray TXlsxTemplate::Private::writeContentTypes(const QByteArray &xml, bool macro) const
{
    QSet<QString> overrides;
    QByteArray out;
    QXmlStreamWriter w(&out);
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(false);
    const QString mainPart = QLatin1Char('/') + workbookPart;
    while (!r.atEnd()) {
        r.readNext();
        if (!macro && r.isStartElement() && r.name() == QLatin1String("Default")
            && attr(r.attributes(), QLatin1String("ContentType")) == kVbaType) {
            skipElement(r);
            continue;
        }
        if (r.isStartElement() && r.name() == QLatin1String("Override")) {
            QXmlStreamAttributes a = r.attributes();
            const QString part = attr(a, QLatin1String("PartName"));
            const QString type = attr(a, QLatin1String("ContentType"));
            bool gone = type == kWorksheetType; // written below from the sheets
            for (const QString &p : dropped)
                gone = gone || part.compare(QLatin1Char('/') + p, Qt::CaseInsensitive) == 0;
            if (part.compare(mainPart, Qt::CaseInsensitive) == 0)
                setAttr(a, QStringLiteral("ContentType"), macro ? QString(kMacroMainType) : QString(kMainType));
            // The element is used up before the decision, as its attributes are already taken, so
            // both outcomes go on behind it.
            skipElement(r);
            if (gone)
                continue;
            overrides.insert(part.toLower());
            w.writeStartElement(QStringLiteral("Override"));
            writeAttrs(w, a);
            w.writeEndElement();
            continue;
        }
        if (r.isEndElement() && r.name() == QLatin1String("Types")) {
            // The source may have covered the workbook part by a default for its extension alone.
            // Such a default cannot name the right type for it, so an entry is added.
            if (!overrides.contains(mainPart.toLower())) {
                w.writeStartElement(QStringLiteral("Override"));
                w.writeAttribute(QStringLiteral("PartName"), mainPart);
                w.writeAttribute(QStringLiteral("ContentType"), macro ? QString(kMacroMainType) : QString(kMainType));
                w.writeEndElement();
            }
            for (const Sheet &s : sheets) {
                w.writeStartElement(QStringLiteral("Override"));
                w.writeAttribute(QStringLiteral("PartName"), QLatin1Char('/') + s.part);
                w.writeAttribute(QStringLiteral("ContentType"), kWorksheetType);
                w.writeEndElement();
            }
        }
        copyToken(r, w);
    }
    return out;
}

// --- Public interface ------------------------------------------------------------------

TXlsxTemplate::TXlsxTemplate()
    : d(std::make_unique<Private>())
{
    // A smallest workbook: one empty sheet and one cell style. It goes through load() like a file,
    // so later code needs no special case, and loadStyles borrows its styles part for workbooks
    // without one.
    d->entries = {
        {QStringLiteral("[Content_Types].xml"),
         newPart("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" "
                 "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                 "<Override PartName=\"/xl/workbook.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                 "<Override PartName=\"/xl/styles.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                 "</Types>")},
        {QStringLiteral("_rels/.rels"),
         newPart("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                 "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
        {QStringLiteral("xl/workbook.xml"),
         newPart("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                 "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                 "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
                 "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                 "<calcPr calcId=\"0\"/></workbook>")},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         newPart("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                 "Target=\"worksheets/sheet1.xml\"/>"
                 "<Relationship Id=\"rId2\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                 "Target=\"styles.xml\"/></Relationships>")},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         newPart("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                 "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                 "<dimension ref=\"A1\"/><sheetViews><sheetView tabSelected=\"1\" "
                 "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
                 "<sheetData/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                 "header=\"0.3\" footer=\"0.3\"/></worksheet>")},
        {QStringLiteral("xl/styles.xml"),
         newPart("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                 "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                 "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                 "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                 "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                 "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                 "</cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                 "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" "
                 "xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>")},
    };
    d->load();
}

TXlsxTemplate::TXlsxTemplate(const QString &fileName)
    : d(std::make_unique<Private>())
{
    // Decided by the suffix, before the file is opened, so the user reads about the old format and
    // not about an unreadable archive.
    if (IsXlsFile(fileName))
        throw Exception(XlsRefusedMessage(fileName));
    if (!QFileInfo(fileName).isFile())
        throw Exception(QStringLiteral("ファイルが見つかりません。\n") + fileName);
    d->entries = ReadZipArchive(fileName);
    try {
        d->load();
    } catch (const Exception &e) {
        // The messages of load() do not know the file, so its name is added here.
        throw Exception(e.message() + QLatin1Char('\n') + fileName);
    }
}

// Defined here because unique_ptr needs the complete Private to destroy it.
TXlsxTemplate::~TXlsxTemplate() = default;

// Goes by the workbook's relationship to a macro project, not by the file name. The project is
// dropped by Save unless the target is an .xlsm.
bool TXlsxTemplate::HasMacros() const
{
    for (const Relationship &rel : d->workbookRels)
        if (relIs(rel, QLatin1String("vbaProject")))
            return true;
    return false;
}

int TXlsxTemplate::SheetCount() const
{
    return int(d->sheets.size());
}

QString TXlsxTemplate::SheetName(int sheet) const
{
    d->check(sheet);
    return d->sheets.at(sheet).name;
}

// Upper and lower case count as the same, as in Excel, where "Data" and "DATA" cannot stand side
// by side.
int TXlsxTemplate::FindSheet(const QString &name) const
{
    for (int i = 0; i < d->sheets.size(); ++i)
        if (d->sheets.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An empty result means the name can be used; otherwise it is the text to show. `except` is the
// sheet being renamed, which may match itself, so changing "data" to "Data" is allowed.
QString TXlsxTemplate::SheetNameError(const QString &name, int except) const
{
    if (name.isEmpty())
        return QStringLiteral("シート名が空です。");
    if (name.size() > MaxSheetName)
        return QStringLiteral("シート名が長すぎます（%1文字まで）: %2").arg(MaxSheetName).arg(name);
    for (QChar c : name)
        if (kSheetChars.contains(c))
            return QStringLiteral("シート名に使用できない文字（[ ] : \\ / ? *）が含まれています: ") + name;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return QStringLiteral("シート名の先頭と末尾に ' は使用できません: ") + name;
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("シート名に History は使用できません。");
    const int other = FindSheet(name);
    if (other >= 0 && other != except)
        return QStringLiteral("同じ名前のシートが既に存在しています: ") + name;
    return QString();
}

QString TXlsxTemplate::CutSheetName(const QString &name)
{
    return cutBetweenCharacters(name, MaxSheetName);
}

QString TXlsxTemplate::RemoveInvalidSheetChars(const QString &name)
{
    QString out;
    for (QChar c : name)
        if (!kSheetChars.contains(c))
            out += c;
    return out;
}

bool TXlsxTemplate::IsXlsFile(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0;
}

QString TXlsxTemplate::XlsRefusedMessage(const QString &fileName)
{
    return QStringLiteral("Excel 97-2003 形式（.xls）のブックは扱えません。.xlsx 形式で保存して下さい。\n") + fileName;
}

// Inserts the copy in front of `before`; the sheet count is allowed and puts it at the end. The
// checks come before the first change, so a refused name leaves the workbook as it was. Rows
// streamed into the source stay there, since the stream is tied to its part.
int TXlsxTemplate::CopySheet(int sheet, int before, const QString &name)
{
    d->check(sheet);
    if (before < 0 || before > d->sheets.size())
        throw Exception(QStringLiteral("シートの番号が範囲外です (%1)。").arg(before));
    const QString error = SheetNameError(name);
    if (!error.isEmpty())
        throw Exception(error);
    // A reference into the list: it must not be used once the copy is inserted, as that may move
    // the sheets.
    const Sheet &source = d->sheets.at(sheet);
    Sheet copy = source;
    copy.name = name;
    copy.part = d->freePart();
    copy.rid = d->freeRelId();
    int maxId = 0;
    for (const Sheet &s : std::as_const(d->sheets))
        maxId = std::max(maxId, s.sheetId);
    // Ids must differ within the workbook but need not follow the order of the tabs, so one above
    // the highest will do.
    copy.sheetId = maxId + 1;
    copy.selRow = copy.selCol = 0;
    copy.copy = true;

    // The copy keeps the relationships it can share (printer settings,
    // links); drawings, comments, tables and controls stay with the
    // original, and so do the elements that point at them.
    const QString sourceRels = relsPartOf(source.part);
    QList<Relationship> rels = readRels(d->entry(sourceRels));
    QList<Relationship> kept;
    for (const Relationship &rel : rels) {
        if (relIs(rel, QLatin1String("printerSettings")) || relIs(rel, QLatin1String("hyperlink"))) {
            Relationship r = rel;
            // A relative target counts from the folder of the part that holds it. Written from the
            // package root it stays right wherever the copy lies. External targets, which have a
            // mode, are left as they are.
            if (r.mode.isEmpty() && !r.target.startsWith(QLatin1Char('/')))
                r.target = QLatin1Char('/') + resolvePart(source.part, r.target);
            kept.append(r);
        }
    }
    if (kept.size() != rels.size())
        copy.dropElements = {QStringLiteral("drawing"),         QStringLiteral("legacyDrawing"),
                             QStringLiteral("legacyDrawingHF"), QStringLiteral("picture"),
                             QStringLiteral("oleObjects"),      QStringLiteral("controls"),
                             QStringLiteral("tableParts")};
    // A copy of a copy shares the XML that still contains the dropped elements, so the list has to
    // be passed on.
    copy.dropElements += source.dropElements;

    // The copy gets the source's XML as its pattern; cells already edited are in the copied model
    // and go in when the copy is written.
    d->setEntry(copy.part, d->entry(source.part));
    if (!kept.isEmpty())
        d->setEntry(relsPartOf(copy.part), writeRels(kept));
    d->workbookRels.append({copy.rid, QString(kWorksheetRel), QLatin1Char('/') + copy.part, QString()});

    // Sheet-local names (the print area, titles) follow the copy.
    QList<DefinedName> local;
    // Collected while the sheet numbers are still the old ones. Of three sheets, copying number 2
    // to position 1 then moves the names of 1 and 2 to 2 and 3, and the new ones get 1.
    for (const DefinedName &n : std::as_const(d->names))
        if (n.localSheet == sheet) {
            DefinedName c = n;
            c.text = replaceSheetRefs(n.text, source.name, name, false);
            local.append(c);
        }
    for (DefinedName &n : d->names)
        if (n.localSheet >= before)
            ++n.localSheet;
    for (DefinedName &n : local)
        n.localSheet = before;
    d->names += local;

    d->sheets.insert(before, copy);
    // The sheet that was active stays active although its position moved.
    if (d->active >= before)
        ++d->active;
    return before;
}

// Defined names that refer to the sheet are rewritten with it, or a print area would point at a
// sheet that no longer exists. The name is checked first, so a refused one changes nothing.
void TXlsxTemplate::RenameSheet(int sheet, const QString &name)
{
    d->check(sheet);
    const QString error = SheetNameError(name, sheet);
    if (!error.isEmpty())
        throw Exception(error);
    const QString old = d->sheets.at(sheet).name;
    for (DefinedName &n : d->names)
        n.text = replaceSheetRefs(n.text, old, name, false);
    d->sheets[sheet].name = name;
}

void TXlsxTemplate::DeleteSheet(int sheet)
{
    d->check(sheet);
    if (d->sheets.size() == 1)
        throw Exception(QStringLiteral("最後のシートは削除できません。"));
    const Sheet gone = d->sheets.takeAt(sheet);
    // The entries go at once; the names are kept so that Save can take them out of the content
    // types as well.
    d->dropped << gone.part << relsPartOf(gone.part);
    d->removeEntry(gone.part);
    d->removeEntry(relsPartOf(gone.part));
    d->workbookRels.removeIf([&](const Relationship &rel) { return rel.id == gone.rid; });
    // Names of the sheet itself go before the rest are renumbered. In the other order the names of
    // the following sheet would take its number and be removed.
    d->names.removeIf([&](const DefinedName &n) { return n.localSheet == sheet; });
    for (DefinedName &n : d->names) {
        if (n.localSheet > sheet)
            --n.localSheet;
        n.text = replaceSheetRefs(n.text, gone.name, QString(), true);
    }
    // Three sheets with the last one active: after deleting it, 2 is no longer a position and
    // becomes 1. Deleting an active sheet in the middle leaves the number, which is then the sheet
    // that followed.
    if (d->active > sheet || d->active >= d->sheets.size())
        --d->active;
    d->active = std::max(0, d->active);
}

int TXlsxTemplate::ActiveSheet() const
{
    return d->active;
}

void TXlsxTemplate::SetActiveSheet(int sheet)
{
    d->check(sheet);
    d->active = sheet;
}

// Just noted here and put into the view when the sheet is written, so the sheet need not be
// parsed.
void TXlsxTemplate::SelectCell(int sheet, int row, int col)
{
    d->check(sheet);
    Private::checkCell(row, col);
    d->sheets[sheet].selRow = row;
    d->sheets[sheet].selCol = col;
}

void TXlsxTemplate::WriteCell(int sheet, int row, int col, const QVariant &value)
{
    Private::checkCell(row, col);
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    d->writeCell(s, row, col, value);
}

void TXlsxTemplate::WriteBlock(int sheet, int row, int col, const QList<QList<QVariant>> &values, int width)
{
    // Without a given width the longest line sets it. With one, longer lines are cut to it and
    // shorter ones empty the cells up to it, so a block can wipe older data behind its lines.
    if (width <= 0)
        for (const QList<QVariant> &line : values)
            width = std::max(width, int(line.size()));
    if (values.isEmpty() || width <= 0)
        return;
    Private::checkCell(row, col);
    // The far corner is checked before the first write, so a block that does not fit changes no
    // cell.
    Private::checkCell(row + int(values.size()) - 1, col + width - 1);
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    for (int i = 0; i < values.size(); ++i) {
        const QList<QVariant> &line = values.at(i);
        for (int j = 0; j < width; ++j)
            d->writeCell(s, row + i, col + j, j < line.size() ? line.at(j) : QVariant());
    }
}

// Gives the stored text: for a number its digits, for a formula the result saved with it. Cells
// written through the stream are not found, as they are no longer in the model.
QString TXlsxTemplate::CellText(int sheet, int row, int col) const
{
    Sheet &s = d->sheetData(sheet);
    const auto r = s.rows.find(row);
    if (r == s.rows.end())
        return QString();
    const auto c = r->second.cells.find(col);
    if (c == r->second.cells.end())
        return QString();
    if (c->second.type != QLatin1String("s"))
        return c->second.value;
    // Shared strings are read only when a test or a caller asks.
    const QList<Relationship> &rels = d->workbookRels;
    for (const Relationship &rel : rels) {
        if (!relIs(rel, QLatin1String("sharedStrings")))
            continue;
        QXmlStreamReader x(d->entry(resolvePart(d->workbookPart, rel.target)));
        // The cell holds the position of its string in the table, counting from 0, so the count
        // starts at -1 and the first <si> makes it 0. The texts of all its runs are joined.
        int index = -1;
        const int wanted = c->second.value.toInt();
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                ++index;
            if (index == wanted && x.isStartElement() && x.name() == QLatin1String("si")) {
                QString text;
                while (!(x.isEndElement() && x.name() == QLatin1String("si")) && !x.atEnd()) {
                    x.readNext();
                    if (x.isStartElement() && x.name() == QLatin1String("t"))
                        text += x.readElementText();
                }
                return text;
            }
        }
    }
    return QString();
}

namespace {

// Copies the block of rows top..bottom and columns left..right of a sheet by
// `rows` rows and `cols` columns: cells with their styles and values
// (relative references of formulas shifted), with `rowAttrs` the rows'
// heights and styles too, and the merged areas inside the block. What the
// target held in the block's columns goes first, and so do merges the copies
// would overlap.
void copyBlock(Sheet &s, int top, int bottom, int left, int right, int rows, int cols, bool rowAttrs)
{
    // A shared formula stands once, in a master cell that has a "ref", and the other cells of the
    // group name it by the number "si".
    const auto isShared = [](const Cell &cell) {
        return cell.hasFormula && attr(cell.fAttrs, QLatin1String("t")) == QLatin1String("shared");
    };
    QHash<QString, QString> sharedIds;
    QSet<QString> mastersInBlock;
    // Taken first: the target may overlap the source.
    std::map<int, Row> block;
    bool anyShared = false;
    for (auto it = s.rows.lower_bound(top); it != s.rows.end() && it->first <= bottom; ++it) {
        Row &kept = block[it->first];
        kept.attrs = it->second.attrs;
        for (auto c = it->second.cells.lower_bound(left); c != it->second.cells.end() && c->first <= right; ++c) {
            kept.cells.insert(*c);
            // Notes the groups whose master lies in the block. Followers can keep their group in
            // the copy just when the master is copied along.
            anyShared = anyShared || isShared(c->second);
            if (c->second.hasFormula && !attr(c->second.fAttrs, QLatin1String("ref")).isEmpty())
                mastersInBlock.insert(attr(c->second.fAttrs, QLatin1String("si")));
        }
    }
    // Shared formulas of the copy get group numbers of their own, above
    // every number of the sheet (looked for only when the block has one: a
    // report copies its block hundreds of times).
    int nextShared = 0;
    if (anyShared)
        for (const auto &[n, row] : s.rows)
            for (const auto &[c, cell] : row.cells)
                if (isShared(cell))
                    nextShared = std::max(nextShared, attr(cell.fAttrs, QLatin1String("si")).toInt() + 1);

    for (int n = top; n <= bottom; ++n) {
        const int target = n + rows;
        const auto src = block.find(n);
        // find() and not [], so that clearing the target does not create empty rows. The clearing
        // comes before the check for a source row: a row without cells in the source has to empty
        // its target too.
        auto dst = s.rows.find(target);
        if (dst != s.rows.end()) {
            auto &cells = dst->second.cells;
            cells.erase(cells.lower_bound(left + cols), cells.upper_bound(right + cols));
        }
        if (src == block.end())
            continue;
        Row &row = s.rows[target];
        if (rowAttrs)
            row.attrs = src->second.attrs;
        for (const auto &[c, cell] : src->second.cells) {
            Cell copy = cell;
            if (copy.hasFormula) {
                const bool shared = attr(copy.fAttrs, QLatin1String("t")) == QLatin1String("shared");
                const QString si = attr(copy.fAttrs, QLatin1String("si"));
                if (shared && !mastersInBlock.contains(si)) {
                    // Its group's formula stays behind: the value alone.
                    copy.hasFormula = false;
                    copy.fAttrs.clear();
                    copy.formula.clear();
                } else {
                    // Followers have no formula text, and an empty text shifts to an empty one.
                    // The master's text and area move together: C2:C5 copied 10 rows down becomes
                    // C12:C15.
                    copy.formula = shiftFormula(copy.formula, rows, cols);
                    if (shared) {
                        if (!sharedIds.contains(si))
                            sharedIds.insert(si, QString::number(nextShared++));
                        setAttr(copy.fAttrs, QStringLiteral("si"), sharedIds.value(si));
                    }
                    const QString ref = attr(copy.fAttrs, QLatin1String("ref"));
                    if (!ref.isEmpty())
                        setAttr(copy.fAttrs, QStringLiteral("ref"), shiftFormula(ref, rows, cols));
                }
            }
            row.cells.insert_or_assign(c + cols, std::move(copy));
        }
    }

    // Merges: those inside the source block are copied; any merge the
    // copies would overlap goes, so merges never overlap.
    QList<Merge> copied;
    // Gathered before the removal below, which may take the source's own merges when the target
    // overlaps it. A merge that reaches beyond the block is not copied.
    for (const Merge &m : std::as_const(s.merges))
        if (m.top >= top && m.bottom <= bottom && m.left >= left && m.right <= right)
            copied.append({m.top + rows, m.left + cols, m.bottom + rows, m.right + cols});
    const Merge area = {top + rows, left + cols, bottom + rows, right + cols};
    // The copies are appended after this, so they are not tested against their own area and
    // removed again.
    s.merges.removeIf([&](const Merge &m) {
        if (area.overlaps(m))
            return true;
        for (const Merge &c : copied)
            if (c.overlaps(m))
                return true;
        return false;
    });
    s.merges += copied;
}

} // namespace

void TXlsxTemplate::CopyRows(int sheet, int first, int last, int dest)
{
    CopyRows(sheet, first, last, dest, 1, kBlockColumns);
}

// Copies to rows starting at `dest`; rows already there are overwritten, not pushed down. The row
// heights and styles go along even when only some columns are copied.
void TXlsxTemplate::CopyRows(int sheet, int first, int last, int dest, int firstCol, int lastCol)
{
    if (first > last || firstCol > lastCol)
        return;
    Private::checkCell(first, firstCol);
    Private::checkCell(last, lastCol);
    Private::checkCell(dest + (last - first), lastCol);
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    if (dest == first)
        return;
    copyBlock(s, first, last, firstCol, lastCol, dest - first, 0, true);
}

void TXlsxTemplate::CopyColumns(int sheet, int first, int last, int dest)
{
    if (first > last)
        return;
    Private::checkCell(1, first);
    Private::checkCell(1, last);
    Private::checkCell(1, dest + (last - first));
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    const int delta = dest - first;
    if (delta == 0)
        return;
    // Columns reach down the whole sheet, so the block ends at the last row in the model; an empty
    // sheet still passes 1 to give a valid block.
    const int bottom = s.rows.empty() ? 1 : s.rows.rbegin()->first;
    copyBlock(s, 1, bottom, first, last, 0, delta, false);
    // The columns' widths and styles go along.
    std::map<int, QXmlStreamAttributes> widths;
    // All attributes are read before the first is set. Copying columns 1 to 3 onto 2 to 4 would
    // otherwise read column 2 after it had been replaced.
    for (int col = first; col <= last; ++col)
        widths[col + delta] = d->columnAttributes(s, col);
    for (const auto &[col, attrs] : widths) {
        // Set even when empty: that says the source was a default column, and writeCols then takes
        // away what the target had.
        s.colSets[col].copied = attrs;
        // New cells of the column take its style, as those of the source do.
        const QString style = attr(attrs, QLatin1String("style"));
        if (!style.isEmpty())
            s.cols.prepend({col, col, style.toInt()});
    }
}

// Adds an empty sheet at the end and returns its position. The part and its relationship are made
// here; the content type entry follows from the sheet list at save. The active sheet does not
// change.
int TXlsxTemplate::AddSheet(const QString &name)
{
    const QString error = SheetNameError(name);
    if (!error.isEmpty())
        throw Exception(error);
    Sheet s;
    s.name = name;
    s.part = d->freePart();
    s.rid = d->freeRelId();
    for (const Sheet &other : std::as_const(d->sheets))
        s.sheetId = std::max(s.sheetId, other.sheetId);
    ++s.sheetId;
    d->setEntry(s.part, newPart("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                                "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
                                "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                                "header=\"0.3\" footer=\"0.3\"/></worksheet>"));
    d->workbookRels.append({s.rid, QString(kWorksheetRel), QLatin1Char('/') + s.part, QString()});
    d->sheets.append(s);
    return int(d->sheets.size()) - 1;
}

void TXlsxTemplate::WriteString(int sheet, int row, int col, const QString &text)
{
    d->writeTyped(sheet, row, col, Private::Kind::Text, text);
}

void TXlsxTemplate::WriteNumber(int sheet, int row, int col, double value)
{
    // Infinity and NaN have no form as a number in a cell, and Excel would refuse the file.
    if (!std::isfinite(value))
        throw Exception(QStringLiteral("Excelのセルに書けない数値です (%1)。").arg(value));
    d->writeTyped(sheet, row, col, Private::Kind::Number, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void TXlsxTemplate::WriteBoolean(int sheet, int row, int col, bool value)
{
    d->writeTyped(sheet, row, col, Private::Kind::Boolean, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// `serial` is stored as a plain number; the number format in the cell's style is what makes Excel
// show it as a date.
void TXlsxTemplate::WriteDateTime(int sheet, int row, int col, double serial, const QString &numberFormat)
{
    d->writeTyped(sheet, row, col, Private::Kind::Date, QString::number(serial, 'g', QLocale::FloatingPointShortest),
                  numberFormat);
}

void TXlsxTemplate::SetColumnWidth(int sheet, int col, double width)
{
    Private::checkCell(1, col);
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    // Kept between 0 and 255, Excel's widest column. 0 does not hide the column: it means that the
    // width stays as it is.
    s.colSets[col].width = std::clamp(width, 0.0, 255.0);
}

void TXlsxTemplate::SetColumnTextFormat(int sheet, int col)
{
    Private::checkCell(1, col);
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    // The format is laid on the style the column has now, so its other formatting stays. A column
    // needs a real style number, hence 0 in place of -1.
    const int style = d->styleWith(d->newStyle(s, nullptr, col), TextFormatId);
    s.colSets[col].style = std::max(style, 0);
    // New cells of the column take the format (the first match counts).
    s.cols.prepend({col, col, std::max(style, 0)});
    // Cells that already exist have styles of their own and do not take the column's, so
    // writeTyped looks here and gives the format to texts written into them.
    s.textCols.insert(col);
}

void TXlsxTemplate::SetRowTextFormat(int sheet, int row)
{
    Private::checkCell(row, 1);
    Sheet &s = d->sheetData(sheet);
    s.modified = true;
    // Creates the row when it is missing, as its format has to be written even before it has
    // cells.
    Row &r = s.rows[row];
    const bool custom = attr(r.attrs, QLatin1String("customFormat")) == QLatin1String("1");
    const QString old = attr(r.attrs, QLatin1String("s"));
    const int style = d->styleWith(custom && !old.isEmpty() ? old.toInt() : -1, TextFormatId);
    setAttr(r.attrs, QStringLiteral("s"), QString::number(std::max(style, 0)));
    // newStyle and Excel heed the row's "s" only with this flag, so new cells in the row take the
    // format through it.
    setAttr(r.attrs, QStringLiteral("customFormat"), QStringLiteral("1"));
    s.textRows.insert(row);
}

// From here on typed writes to this sheet go to the temporary file, and the cells of a row must
// come from left to right. One sheet per workbook can stream; asking again for the same one is
// allowed. The part name identifies it, so moving or renaming the sheet does no harm.
void TXlsxTemplate::StreamRows(int sheet)
{
    Sheet &s = d->sheetData(sheet);
    if (!d->stream.part.isEmpty() && d->stream.part != s.part)
        throw Exception(QStringLiteral("データ行を書き込めるシートはブックに一つです。"));
    s.modified = true;
    d->stream.part = s.part;
}

void TXlsxTemplate::Save(const QString &fileName)
{
    if (IsXlsFile(fileName))
        throw Exception(XlsRefusedMessage(fileName));
    const bool macro = QFileInfo(fileName).suffix().compare(QLatin1String("xlsm"), Qt::CaseInsensitive) == 0;

    // Parts that go: the calculation chain (its cells moved), and the macro
    // project when the file is no macro-enabled workbook.
    QList<Relationship> rels = d->workbookRels;
    QStringList gone = d->dropped;
    // Works on copies of the relationships and the dropped names: the workbook in memory keeps its
    // macro project and can be saved again, as .xlsm for instance.
    rels.removeIf([&](const Relationship &rel) {
        const bool drop = relIs(rel, QLatin1String("calcChain")) || (!macro && relIs(rel, QLatin1String("vbaProject")));
        if (drop) {
            const QString part = resolvePart(d->workbookPart, rel.target);
            gone << part;
            // The project's own parts (its signature) go with it.
            const QString partRels = relsPartOf(part);
            // Parts with a mode lie outside the package and have no entry to drop.
            for (const Relationship &own : readRels(d->entry(partRels)))
                if (own.mode.isEmpty())
                    gone << resolvePart(part, own.target);
            gone << partRels;
        }
        return drop;
    });
    // Has to come before the writing: writeRows knows segments only, so rows still open would be
    // missing from the file.
    d->stream.flush();
    // Sheets' targets as they are now: renumbered parts, added copies.
    QHash<QString, QString> sheetTargets;
    for (const Sheet &s : std::as_const(d->sheets))
        sheetTargets.insert(s.rid, QLatin1Char('/') + s.part);
    for (Relationship &rel : rels)
        if (sheetTargets.contains(rel.id))
            rel.target = sheetTargets.value(rel.id);

    const QStringList droppedBefore = d->dropped;
    // writeContentTypes reads the list from the member, so it is widened for the time the parts
    // are built and restored on both ways out.
    d->dropped = gone;
    QList<TZipEntry> out;
    QList<TZipStreamEntry> streamed;
    try {
        QSet<QString> sheetParts;
        for (const Sheet &s : std::as_const(d->sheets))
            sheetParts.insert(s.part.toLower());
        for (const TZipEntry &e : std::as_const(d->entries)) {
            bool drop = false;
            for (const QString &p : gone)
                drop = drop || e.name.compare(p, Qt::CaseInsensitive) == 0;
            if (drop)
                continue;
            if (e.name == QLatin1String("[Content_Types].xml")) {
                out.append({e.name, d->writeContentTypes(e.data, macro)});
            } else if (e.name.compare(d->workbookPart, Qt::CaseInsensitive) == 0) {
                out.append({e.name, d->writeWorkbook(e.data)});
            } else if (e.name.compare(relsPartOf(d->workbookPart), Qt::CaseInsensitive) == 0) {
                out.append({e.name, writeRels(rels)});
            } else if (d->styles.changed() && e.name.compare(d->styles.part, Qt::CaseInsensitive) == 0) {
                out.append({e.name, d->writeStyles(e.data)});
            } else if (sheetParts.contains(e.name.toLower())) {
                // The search needs no end test, since the entry's name was just found among the
                // parts of the sheets.
                int index = 0;
                while (d->sheets.at(index).part.compare(e.name, Qt::CaseInsensitive) != 0)
                    ++index;
                const Sheet &s = d->sheets.at(index);
                // An untouched sheet goes out exactly as it came in. "tabSelected" in its XML
                // forces a rewrite even so, because the mark has to come off a sheet that is not
                // the active one.
                const bool rewrite = s.modified || s.copy || s.selRow > 0 || index == d->active
                                     || !s.dropElements.isEmpty() || e.data.contains("tabSelected");
                if (s.part == d->stream.part) {
                    // Written straight into the archive: the rows never sit
                    // in memory whole.
                    out.append({e.name, QByteArray()});
                    // The function runs later, inside WriteZipArchive, and holds a reference into
                    // the sheet list, so the list must not change until that call is over. The sum
                    // given as the size is a rough figure: source XML, spooled rows and 64 bytes
                    // for each row in memory.
                    const Private *p = d.get();
                    streamed.append({e.name, [p, &s, index](QIODevice &device) { p->writeSheetTo(s, index, device); },
                                     e.data.size() + p->stream.bytes + qint64(s.rows.size()) * 64});
                } else {
                    out.append({e.name, rewrite ? d->writeSheet(s, index) : e.data});
                }
            } else {
                out.append(e);
            }
        }
    } catch (...) {
        d->dropped = droppedBefore;
        throw;
    }
    d->dropped = droppedBefore;

    const QFileInfo target(QFileInfo(fileName).absoluteFilePath());
    if (!QDir().mkpath(target.absolutePath()))
        throw Exception(QStringLiteral("フォルダを作成できません。\n") + target.absolutePath());
    // The archive goes to a temporary file that replaces the old workbook
    // only once it is whole: a failure leaves that as it was.
    TCheckedFileWriter file(target.absoluteFilePath());
    WriteZipArchive(file.TemporaryFileName(), out, streamed);
    // Reached only when the archive was written without an exception; before this call the target
    // still holds the old workbook.
    CommitZipFile(file);
}
