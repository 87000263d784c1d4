/*
 * Saves a data-generation set-up as XML, loads it back onto the model's column records, and reads
 * the template files that supply column values. Writing builds the whole document in memory before
 * the file is touched. Loading turns attribute texts into values through small converters, matches
 * column elements to records by name and calls the owner's hooks between the steps;
 * LoadDataGenParams then normalizes every row. The column records must exist beforehand, because
 * the file never creates one. Only template names are saved, so ReadDataGenTemplates has to run
 * before the template lines are used.
 */
#include "datagen/datagenprm.h"

#include "core/zksub.h"
#include "core/zksub_datetime.h"
#include "core/zksub_files.h"
#include "platform/db/dbtext.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace {

// Writer and reader share these three names; changing one makes files already saved unreadable.
const QString kRoot = QStringLiteral("ZKDOC");
const QString kVersion = QStringLiteral("ZKDOC-VERSION");
const QString kDataGen = QStringLiteral("DATAGEN");

// Callers append a bare file name, so the result has to keep its trailing slash.
QString DataGenFolder()
{
    return DataPath + QStringLiteral("DATAGEN/");
}

// FormatDouble gives the shortest text that reads back to the same value,
// with "." whatever the locale; the three special values have fixed names.
QString RealText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return dbtext::FormatDouble(value);
}

// Reverse of RealText. An empty text, which is also what a missing attribute gives, counts as 0
// and succeeds, so files lacking a newer attribute still load.
bool RealValue(const QString &text, double &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    if (t.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0) {
        value = std::nan("");
        return true;
    }
    if (t.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0) {
        value = INFINITY;
        return true;
    }
    if (t.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0) {
        value = -INFINITY;
        return true;
    }
    bool ok = false;
    value = t.toDouble(&ok);
    return ok;
}

// Empty or missing is 0. Text that is not a whole number, such as "1.5", or that overflows int
// gives false, which the callers turn into BadValue.
bool IntValue(const QString &text, int &value)
{
    if (text.trimmed().isEmpty()) {
        value = 0;
        return true;
    }
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Takes both spellings the writer uses, "1"/"0" for STRFULL and "true"/"false" for FLGPREFIX.
// Other whole numbers count as true when not zero, and an empty text is false by way of IntValue.
bool FlagValue(const QString &text, bool &value)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        value = true;
    else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        value = false;
    else {
        int i = 0;
        if (!IntValue(t, i))
            return false;
        value = i != 0;
    }
    return true;
}

// Day zero is written like any other value ("1899/12/30") so the file
// reads back the same whatever the set type.
QString DateText(TDateTime value)
{
    return DateTimeToStr(DateTimeFromTDateTime(value));
}

// The program's format first; ISO 8601 too, so a file survives a change of
// the date format option.
bool DateValue(const QString &text, TDateTime &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    QDateTime dt;
    if (!TryStrToDateTime(t, dt)) {
        // The form with milliseconds is tried before the plain ISO one; a text that fits none of
        // the three forms is refused.
        dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid())
            return false;
    }
    value = TDateTimeFromDateTime(dt);
    return true;
}

// The pair has to be replaced first: with single CRs handled before it, "a\r\nb" would become
// "a\n\nb" and gain an empty line.
QString NormalBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Undoes the writer's one break per line: "a\r\nb\r\n" becomes "a\nb\n", loses the last break and
// splits into "a" and "b". Only one break is removed, so a trailing empty value survives, and a
// list holding one empty line ("\r\n") stays distinct from an empty list ("").
QStringList VariableLines(const QString &text)
{
    QString t = NormalBreaks(text);
    if (t.isEmpty())
        return {};
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    return t.split(QLatin1Char('\n'));
}

// Stops reading the file: a value that does not convert.
struct BadValue
{
};

// Texts already converted in this file: most columns carry day zero, and
// a conversion in the date format tries several patterns.
using TDateCache = QHash<QString, TDateTime>;

// Overwrites the rule part of one record and leaves the catalogue fields (type, length, identity
// and so on) as they are. Fields are assigned in order, so a BadValue halfway leaves the earlier
// ones new and the later ones old.
void ReadColumn(TColParams &r, const QXmlStreamAttributes &a, TDateCache &dates)
{
    auto text = [&](const char *name) { return a.value(QLatin1String(name)).toString(); };
    auto toInt = [&](const char *name) {
        int v = 0;
        if (!IntValue(text(name), v))
            throw BadValue();
        return v;
    };
    auto toReal = [&](const char *name) {
        double v = 0;
        if (!RealValue(text(name), v))
            throw BadValue();
        return v;
    };
    auto toFlag = [&](const char *name) {
        bool v = false;
        if (!FlagValue(text(name), v))
            throw BadValue();
        return v;
    };
    auto toDate = [&](const char *name) {
        // The cache is keyed by the raw attribute text, and only texts that converted are stored.
        const QString t = text(name);
        const auto known = dates.constFind(t);
        if (known != dates.constEnd())
            return known.value();
        TDateTime v = 0;
        if (!DateValue(t, v))
            throw BadValue();
        dates.insert(t, v);
        return v;
    };
    const int setType = toInt("SETTYPE");
    // Checked before the cast so that no value outside the enumeration gets into the record: 12 is
    // kept as stInvalid, while 13 or -1 becomes stNone.
    r.SetType = setType >= 0 && setType < SetTypeCount ? TSetType(setType) : stNone;
    r.NullPar = toInt("NULLPAR");
    r.NumFrom = toReal("NUMFROM");
    r.NumTo = toReal("NUMTO");
    r.Marume = toReal("MARUME");
    r.StrType = toInt("STRTYPE");
    r.StrFull = toFlag("STRFULL");
    r.FlgPrefix = toFlag("FLGPREFIX");
    r.StrPrefix = text("STRPREFIX");
    r.StrDigit = text("STRDIGIT");
    r.DateType = toInt("DATETYPE");
    r.DateFrom = toDate("DATEFROM");
    r.DateTo = toDate("DATETO");
    r.Variable = VariableLines(text("VARIABLE"));
    r.TemplateName1 = text("TEMP1");
    r.TemplateName2 = text("TEMP2");
    r.TemplateSep = text("TEMPSEP");
    r.LinkDatabase = text("LINKDB");
    r.LinkOwner = text("LINKOWNER");
    r.LinkTable = text("LINKTABLE");
    r.LinkColumn = text("LINKCOLUMN");
}

// Stores the table-wide values. It has to run before the columns are read, because the
// MasterTableSelect hook that follows needs the parent table's names.
void ReadDataGen(DataGenModel &model, const QXmlStreamAttributes &a)
{
    // A missing MODE reads as 0, the normal mode. A number outside 0 to 2 matches no branch below
    // and leaves Kind as the model had it.
    int mode = 0;
    if (!IntValue(a.value(QLatin1String("MODE")).toString(), mode))
        throw BadValue();
    if (mode == 0)
        model.Kind = dgkNormal;
    else if (mode == 1)
        model.Kind = dgkMaster;
    else if (mode == 2)
        model.Kind = dgkUpdate;
    // An empty number edit given 0 stays empty.
    auto count = [&](const char *name) {
        const QString t = a.value(QLatin1String(name)).toString();
        // Only a lone "0" is dropped, blanks around it ignored; "10" and even "00" come back as
        // written.
        return t.trimmed() == QLatin1String("0") ? QString() : t;
    };
    model.Count = count("COUNT");
    model.MasterDatabase = a.value(QLatin1String("MASTDB")).toString();
    model.MasterSchema = a.value(QLatin1String("MASTOWNER")).toString();
    model.MasterTable = a.value(QLatin1String("MASTTABLE")).toString();
    model.CountFrom = count("COUNTF");
    model.CountTo = count("COUNTT");
    model.Where = NormalBreaks(a.value(QLatin1String("UPDWHERE")).toString());
}

} // namespace

QString DataGenParamFileName(const QString &server, const QString &database, const QString &schema,
                             const QString &table)
{
    const QString name = server + QLatin1Char('.') + database + QLatin1Char('.') + schema + QLatin1Char('.') + table
                         + QStringLiteral(".prm");
    // Only the name part is cleaned; the folder's separators must not pass through the same
    // filter.
    return DataGenFolder() + RemoveInvalidFileChars(name);
}

bool WriteDataGenParamFile(const DataGenModel &model, const QString &fileName)
{
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    // The writer escapes CR and LF inside attributes (&#13; &#10;), so the
    // multi-line values come back as written.
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(kRoot);
    // Version 2 means the column name sits in the NAME attribute. The reader refuses anything
    // higher, so raise this only together with its check.
    xml.writeAttribute(kVersion, QStringLiteral("2"));
    xml.writeStartElement(kDataGen);
    xml.writeAttribute(QStringLiteral("MODE"), QString::number(int(model.Kind)));
    xml.writeAttribute(QStringLiteral("COUNT"), model.Count);
    xml.writeAttribute(QStringLiteral("MASTDB"), model.MasterDatabase);
    xml.writeAttribute(QStringLiteral("MASTOWNER"), model.MasterSchema);
    xml.writeAttribute(QStringLiteral("MASTTABLE"), model.MasterTable);
    xml.writeAttribute(QStringLiteral("COUNTF"), model.CountFrom);
    xml.writeAttribute(QStringLiteral("COUNTT"), model.CountTo);
    // Breaks are first brought to LF and then widened to CRLF; widening directly would turn an
    // existing "\r\n" into "\r\r\n".
    xml.writeAttribute(QStringLiteral("UPDWHERE"),
                       NormalBreaks(model.Where).replace(QLatin1Char('\n'), QLatin1String("\r\n")));
    for (size_t i = 0; i < model.ColParams.size(); ++i) {
        const TColParams &r = model.ColParams[i];
        // Each line gets a break, the last one too, which VariableLines counts on when it removes
        // exactly one.
        QString variable;
        for (const QString &line : r.Variable)
            variable += line + QLatin1String("\r\n");
        // The element name is only a running number, COL0, COL1 and so on, because a column name
        // may hold characters such as blanks that XML does not allow in an element name.
        xml.writeStartElement(QStringLiteral("COL") + QString::number(i));
        xml.writeAttribute(QStringLiteral("NAME"), r.ColumnName);
        xml.writeAttribute(QStringLiteral("SETTYPE"), QString::number(int(r.SetType)));
        xml.writeAttribute(QStringLiteral("NULLPAR"), QString::number(r.NullPar));
        xml.writeAttribute(QStringLiteral("NUMFROM"), RealText(r.NumFrom));
        xml.writeAttribute(QStringLiteral("NUMTO"), RealText(r.NumTo));
        xml.writeAttribute(QStringLiteral("MARUME"), RealText(r.Marume));
        xml.writeAttribute(QStringLiteral("STRTYPE"), QString::number(r.StrType));
        xml.writeAttribute(QStringLiteral("STRFULL"), QLatin1String(r.StrFull ? "1" : "0"));
        xml.writeAttribute(QStringLiteral("FLGPREFIX"), QLatin1String(r.FlgPrefix ? "true" : "false"));
        xml.writeAttribute(QStringLiteral("STRPREFIX"), r.StrPrefix);
        xml.writeAttribute(QStringLiteral("STRDIGIT"), r.StrDigit);
        xml.writeAttribute(QStringLiteral("DATETYPE"), QString::number(r.DateType));
        xml.writeAttribute(QStringLiteral("DATEFROM"), DateText(r.DateFrom));
        xml.writeAttribute(QStringLiteral("DATETO"), DateText(r.DateTo));
        xml.writeAttribute(QStringLiteral("VARIABLE"), variable);
        xml.writeAttribute(QStringLiteral("TEMP1"), r.TemplateName1);
        xml.writeAttribute(QStringLiteral("TEMP2"), r.TemplateName2);
        xml.writeAttribute(QStringLiteral("TEMPSEP"), r.TemplateSep);
        xml.writeAttribute(QStringLiteral("LINKDB"), r.LinkDatabase);
        xml.writeAttribute(QStringLiteral("LINKOWNER"), r.LinkOwner);
        xml.writeAttribute(QStringLiteral("LINKTABLE"), r.LinkTable);
        xml.writeAttribute(QStringLiteral("LINKCOLUMN"), r.LinkColumn);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    try {
        WriteFileChecked(fileName, data);
    } catch (const EFileWriteError &) {
        return false;
    }
    return true;
}

// Works straight on the model without a copy to fall back on, so after false the model may be
// partly changed. Columns the file does not mention keep the values they had before the call.
bool ReadDataGenParamFile(DataGenModel &model, const QString &fileName, const TDataGenParamHooks &hooks)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    TDateCache dates;
    // The first record of each name (case counts).
    QHash<QString, int> indexOf;
    // Runs backwards because insert replaces an existing entry: with the same name at rows 2 and
    // 5, row 5 goes in first and row 2 then takes its place.
    for (int i = int(model.ColParams.size()) - 1; i >= 0; --i)
        indexOf.insert(model.ColParams[size_t(i)].ColumnName, i);
    try {
        if (!xml.readNextStartElement() || xml.name() != kRoot)
            return false;
        bool ok = false;
        double version = xml.attributes().value(kVersion).toString().trimmed().toDouble(&ok);
        // A missing or non-numeric version is given a value above 2, so the next test refuses the
        // file.
        if (!ok)
            version = 99.9;
        if (version > 2)
            return false;
        while (xml.readNextStartElement()) {
            if (xml.name() != kDataGen) {
                xml.skipCurrentElement();
                continue;
            }
            ReadDataGen(model, xml.attributes());
            // Called before the column records so that the values read from the file overwrite
            // whatever the hook does to them. The hook must not add, remove or reorder ColParams,
            // because indexOf was built from their positions earlier.
            if (hooks.MasterTableSelect)
                hooks.MasterTableSelect(model);
            while (xml.readNextStartElement()) {
                // Files before version 2 name each element after its column.
                const QString name =
                    version < 2 ? xml.name().toString() : xml.attributes().value(QLatin1String("NAME")).toString();
                // Elements for columns the table no longer has give -1 and are passed over. If the
                // file names a column twice, the later element wins.
                const int index = indexOf.value(name, -1);
                if (index >= 0)
                    ReadColumn(model.ColParams[size_t(index)], xml.attributes(), dates);
                // Moves to the end of this element so that the next readNextStartElement finds its
                // sibling. The attributes belong to the start tag and have to be read before this.
                xml.skipCurrentElement();
                if (xml.hasError())
                    return false;
            }
            // The inner loop ends in the same way at the closing tag and at a parse error, so the
            // error is tested here to keep KindClick from running on a cut-off file.
            if (xml.hasError())
                return false;
            if (hooks.KindClick)
                hooks.KindClick(model);
        }
    } catch (const BadValue &) {
        return false;
    }
    return !xml.hasError();
}

// Relies on the model's Kind, TemplateNames and MasterColumns being set already, since the offered
// set types and the valid names come from them. An index out of range is ignored.
void NormalizeColParams(DataGenModel &model, int index)
{
    if (index < 0 || index >= int(model.ColParams.size()))
        return;
    TColParams &r = model.ColParams[size_t(index)];
    if (!model.OfferedSetTypes(index).contains(r.SetType)) {
        // The set-type combo cannot show it: the row ends without a rule.
        TColParams clean;
        // Copies the catalogue fields and lets the rest fall back to the defaults, with SetType at
        // stNone. A new catalogue field in TColParams has to be added here too, or it is lost on
        // this path.
        clean.ColumnName = r.ColumnName;
        clean.DataType = r.DataType;
        clean.Length = r.Length;
        clean.IsClob = r.IsClob;
        clean.CharUsed = r.CharUsed;
        clean.Scale = r.Scale;
        clean.NotNull = r.NotNull;
        clean.IsIdentity = r.IsIdentity;
        clean.IsComputed = r.IsComputed;
        clean.ID_Seed = r.ID_Seed;
        clean.ID_Inc = r.ID_Inc;
        clean.Default = r.Default;
        r = clean;
        return;
    }
    if (r.SetType == stTemplate) {
        // TemplateNames includes an empty entry, so a record without a template name passes
        // unchanged.
        if (!model.TemplateNames.contains(r.TemplateName1))
            r.TemplateName1.clear();
        if (!model.TemplateNames.contains(r.TemplateName2))
            r.TemplateName2.clear();
    }
    if (r.SetType == stMaster && !model.MasterColumns.contains(r.LinkColumn))
        r.LinkColumn.clear();
    // Comes last because whether NULLs are allowed depends on the set type, which is settled by
    // now.
    if (!model.NullEnabled(index))
        r.NullPar = 0;
}

void LoadDataGenParams(DataGenModel &model, const QString &fileName, bool readFile, TDateTime now,
                       const TDataGenParamHooks &hooks)
{
    // The result is deliberately unused: after a failed read the defaults are not applied, and the
    // rows go on with what was read up to that point.
    if (readFile && QFileInfo::exists(fileName))
        ReadDataGenParamFile(model, fileName, hooks);
    else
        model.SetDefaultParams(now);
    // A file may hold day zero for a date rule (written before its dates
    // were ever set): the row takes what its pickers would show.
    const QDate today = DateTimeFromTDateTime(now).date();
    for (int row = int(model.ColParams.size()) - 1; row >= 0; --row) {
        // Normalizing goes first, so that a date rule the column is not offered is dropped before
        // FillDateRange could give it dates. RowShown then sees the finished record.
        NormalizeColParams(model, row);
        FillDateRange(model.ColParams[size_t(row)], today);
        if (hooks.RowShown)
            hooks.RowShown(row);
    }
}

QStringList ReadDataGenTemplate(const QString &name)
{
    // No name is no error: a column may use just one of its two templates.
    if (name.isEmpty())
        return {};
    const QString fileName = DataGenFolder() + name + QStringLiteral(".txt");
    // Empty strings for every row would go to the table and be told as
    // written.
    if (!QFileInfo::exists(fileName))
        throw Exception(QStringLiteral("テンプレートファイル \"%1\" が見つかりません。").arg(fileName));
    const QStringList lines = TextFileLines(ReadTextFileStrict(fileName, GetFileEncoding()));
    // So would a file with no value in it; blank lines among values stay
    // values.
    if (std::all_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.trimmed().isEmpty(); }))
        throw Exception(QStringLiteral("テンプレートファイル \"%1\" に値がありません。").arg(fileName));
    return lines;
}

// An exception from any template leaves the loop at once; columns before it already hold their new
// lines, those after it still hold their old ones.
void ReadDataGenTemplates(DataGenModel &model)
{
    for (TColParams &r : model.ColParams) {
        if (r.SetType == stTemplate) {
            r.Template1 = ReadDataGenTemplate(r.TemplateName1);
            r.Template2 = ReadDataGenTemplate(r.TemplateName2);
        } else {
            // Drops lines left from an earlier set type, so that only template columns carry any.
            r.Template1.clear();
            r.Template2.clear();
        }
    }
}
