/*
 * Reads and writes report definitions as XML and finds the definition files and form workbooks on
 * disk. Reading is one pass of a stream reader, where a stack of open element names decides
 * whether a start tag is the root, a definition or a cell. Writing builds the same nesting in
 * memory and stores the finished bytes in one call. Items cross the file boundary as identifiers,
 * through RepDataText and FindRepData. The path functions share FindFileIgnoringCase, which hands
 * back its argument when nothing matches, so existence has to be tested separately.
 */
#include "controls/zkxlsdef.h"

#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "platform/encoding/textencoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QString kRoot = QStringLiteral("ZKDOC");
const QString kVersion = QStringLiteral("ZKDOC-VERSION");
const QString kXlsDef = QStringLiteral("XLSDEF");

// An integer attribute; `ok` false (and 0) when it is missing or no number.
int integerOf(const QXmlStreamAttributes &attributes, const QString &name, bool *ok = nullptr)
{
    // Surrounding blanks are accepted, so " 7 " gives 7, while "7a" gives 0 with ok false. Only ok
    // separates a written 0 from a missing attribute.
    bool valid = false;
    const int value = attributes.value(name).toString().trimmed().toInt(&valid);
    if (ok)
        *ok = valid;
    return valid ? value : 0;
}

TzkReportCell readCell(const QXmlStreamAttributes &attributes)
{
    // The values fill TzkReportCell by position: Row, Col, Item. A NAME that matches no identifier
    // becomes rtObject.
    return {integerOf(attributes, QStringLiteral("ROW")), integerOf(attributes, QStringLiteral("COL")),
            FindRepData(attributes.value(QStringLiteral("NAME")).toString(), 1)};
}

void writeCells(QXmlStreamWriter &xml, const QString &element, const QList<TzkReportCell> &cells)
{
    for (const TzkReportCell &c : cells) {
        xml.writeStartElement(element);
        xml.writeAttribute(QStringLiteral("NAME"), RepDataText(c.Item, 1));
        xml.writeAttribute(QStringLiteral("ROW"), QString::number(c.Row));
        xml.writeAttribute(QStringLiteral("COL"), QString::number(c.Col));
        xml.writeEndElement();
    }
}

QString cannotWrite(const QString &fileName, const QString &why)
{
    return QStringLiteral("ファイルを書き込めません。\n") + fileName + QLatin1Char('\n') + why;
}

} // namespace

EReportFormatError::EReportFormatError()
    : Exception(QStringLiteral("指定されたファイルの形式を認識できません。"))
{
}

QString ReportVersionMessage()
{
    return QStringLiteral("このバージョンのファイルには対応していません。");
}

int TzkReportDef::EntryHeight() const
{
    int h = 1;
    // Header cells are left out because their rows are not relative to an entry. Body rows 1 and 3
    // with a Body2 row 2 give a height of 3.
    for (const QList<TzkReportCell> *list : {&Body, &Body2})
        for (const TzkReportCell &c : *list)
            h = std::max(h, c.Row);
    return h;
}

int TzkReportDef::BlockWidth() const
{
    int w = 1;
    for (const QList<TzkReportCell> *list : {&Header, &Body, &Body2})
        for (const TzkReportCell &c : *list)
            w = std::max(w, c.Col);
    return w;
}

QString FindFileIgnoringCase(const QString &path)
{
    // An exact match wins over variants in letter case. This test also ends the recursion, at the
    // latest at "/" or ".", which exist.
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    // The folder is corrected before its entries are listed. For data/xlsdef/form.xls on a disk
    // holding data/XLSDEF/Form.XLS, the call first yields data/XLSDEF, then finds Form.XLS in it.
    const QString folder = FindFileIgnoringCase(info.path());
    const QDir dir(folder);
    if (!dir.exists())
        return path;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries)
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    // Without a matching entry the original spelling is returned, not the partly corrected folder.
    return path;
}

QString ReportDefinitionFolder()
{
    // The slash is added after the lookup, since a path ending in "/" has an empty file name and
    // could not be matched against the folder's entries.
    return FindFileIgnoringCase(DataPath + QStringLiteral("xlsdef")) + QLatin1Char('/');
}

QString ReportDefinitionFile(const QString &ReportName)
{
    return FindFileIgnoringCase(ReportDefinitionFolder() + ReportName + QStringLiteral(".def"));
}

QStringList ReportDefinitionNames()
{
    QStringList names = DataFileNames(ReportDefinitionFolder(), QStringLiteral(".def"));
    // The folder lists in no particular order here; the tabs and menus
    // show the definitions by name.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QList<TzkReportDef> ReadReportDefinitions(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportFormatError();
    QXmlStreamReader xml(&file);
    QString root;
    bool versionOk = false;
    double version = 0;
    QList<TzkReportDef> defs;
    // Element names of the open path: the root at 0, XLSDEF at 1.
    QStringList path;
    // The whole document is read first: text that is no XML anywhere is
    // refused before its root and version are looked at.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // The reader reports an end element for self-closing tags too, so each push below is
            // paired with one removal and the path size stays equal to the nesting depth.
            path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        path << xml.name().toString();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (path.size() == 1) {
            root = path.constFirst();
            // QString::toDouble reads the C locale's form: "1.5", never "1,5".
            version = attributes.value(kVersion).toString().trimmed().toDouble(&versionOk);
        } else if (path.size() == 2 && path.at(1) == kXlsDef) {
            TzkReportDef def;
            def.HasXlsDef = true;
            def.XlsFile = attributes.value(QStringLiteral("XLSFILE")).toString();
            // The flag is kept with the definition instead of raising here, so that callers of
            // this function still get definitions with unusable numbers. ReadReportDefinition is
            // the one that refuses them.
            def.BodyTop = integerOf(attributes, QStringLiteral("BODYTOP"), &def.HasBodyTop);
            def.BodyCount = integerOf(attributes, QStringLiteral("BODYCOUNT"), &def.HasBodyCount);
            def.OutputType = integerOf(attributes, QStringLiteral("OUTPUTTYPE"));
            def.Type = FindRepData(attributes.value(QStringLiteral("TYPE")).toString(), 1);
            // Appended as soon as the element opens, so defs.last() below is the definition that
            // encloses the cell. Elements nested deeper than the cells match no branch and are
            // ignored.
            defs << def;
        } else if (path.size() == 3 && path.at(1) == kXlsDef) {
            const QString &name = path.at(2);
            if (name == QLatin1String("HEADER"))
                defs.last().Header << readCell(attributes);
            else if (name == QLatin1String("BODY"))
                defs.last().Body << readCell(attributes);
            else if (name == QLatin1String("BODY2"))
                defs.last().Body2 << readCell(attributes);
        }
    }
    // An XML error also ends the loop above, so it has to be told apart from a normal end here. An
    // empty file counts as such an error.
    if (xml.hasError() || root.isEmpty())
        throw EReportFormatError();
    // A missing version leaves versionOk false and is refused like an unreadable one. Version 1.5
    // passes, 2.5 does not.
    if (root != kRoot || !versionOk || version > 2)
        throw Exception(ReportVersionMessage());
    return defs;
}

TzkReportDef ReadReportDefinition(const QString &fileName)
{
    const QList<TzkReportDef> defs = ReadReportDefinitions(fileName);
    // Returned before the flag checks below: the default definition has both flags false but
    // usable values of 1, and must not be refused.
    if (defs.isEmpty())
        return TzkReportDef();
    const TzkReportDef &def = defs.constLast();
    // Only the last definition is checked, BODYTOP first, so bad numbers in earlier definitions do
    // not stop the report.
    for (const auto &[valid, name] : {std::pair{def.HasBodyTop, "BODYTOP"}, std::pair{def.HasBodyCount, "BODYCOUNT"}})
        if (!valid)
            throw Exception(QStringLiteral("レポート定義の %1 が正しくありません。\n").arg(QLatin1String(name))
                            + fileName);
    return def;
}

void WriteReportDefinition(const QString &fileName, const TzkReportDef &Def)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("フォルダを作成できません。\n") + folder);
    // The document is completed in memory before the target is touched. QXmlStreamWriter encodes
    // as UTF-8 when it writes to a byte array.
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(kRoot);
    xml.writeAttribute(kVersion, QStringLiteral("2"));
    xml.writeStartElement(kXlsDef);
    xml.writeAttribute(QStringLiteral("XLSFILE"), Def.XlsFile);
    xml.writeAttribute(QStringLiteral("BODYTOP"), QString::number(Def.BodyTop));
    xml.writeAttribute(QStringLiteral("BODYCOUNT"), QString::number(Def.BodyCount));
    xml.writeAttribute(QStringLiteral("OUTPUTTYPE"), QString::number(Def.OutputType));
    xml.writeAttribute(QStringLiteral("TYPE"), RepDataText(Def.Type, 1));
    writeCells(xml, QStringLiteral("HEADER"), Def.Header);
    writeCells(xml, QStringLiteral("BODY"), Def.Body);
    writeCells(xml, QStringLiteral("BODY2"), Def.Body2);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // The write error is turned into a plain Exception whose message names the file and the
    // reason.
    try {
        WriteFileChecked(fileName, data);
    } catch (const EFileWriteError &e) {
        throw Exception(cannotWrite(fileName, e.reason()));
    }
}

QString ReportDefinitionExt(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The file is searched as plain text, so a definition that is not well-formed XML can still
    // give an extension.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString lower = line.toLower();
        // The closing quotation mark is part of the match; without it ".xls" would also match
        // inside ".xlsm". On a line naming both kinds, this test wins.
        if (lower.contains(QLatin1String(".xlsx\"")) || lower.contains(QLatin1String(".xls\"")))
            return zkOption.ExcelExt;
        if (lower.contains(QLatin1String(".xlsm\"")))
            return QStringLiteral(".xlsm");
    }
    return QString();
}

QString ResolveReportTemplate(const QString &XlsFile, const QString &OutputFile)
{
    QString t = XlsFile;
    if (!t.contains(QLatin1Char('/')))
        t = ReportDefinitionFolder() + t;
    const QString first = FindFileIgnoringCase(t);
    const QFileInfo info(t);
    // completeBaseName drops only the last extension, so "a.b.xls" keeps "a.b" as its stem.
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString outExt =
        QFileInfo(OutputFile).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(OutputFile).suffix();
    QString resolved = FindFileIgnoringCase(stem + outExt);
    // An existing ExcelExt form takes precedence over one with the output's own extension. With
    // "form.xls", output "out.xlsm" and ExcelExt ".xlsx", the order is form.xlsx, form.xlsm, then
    // form.xls.
    if (outExt.compare(zkOption.ExcelExt, Qt::CaseInsensitive) != 0) {
        const QString preferred = FindFileIgnoringCase(stem + zkOption.ExcelExt);
        if (QFileInfo::exists(preferred))
            resolved = preferred;
    }
    // Neither candidate exists, so the name as written is used, with its letter case already
    // matched to the disk where possible.
    if (!QFileInfo::exists(resolved))
        resolved = first;
    return resolved;
}
