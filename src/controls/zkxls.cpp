#include "controls/zkxls.h"

#include "core/zkoption.h"
#include "core/zksub.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

struct RepDataEntry
{
    const char *label;
    const char *id;
};

const RepDataEntry kRepData[RepDataCount] = {
    {"オブジェクト一覧", "OBJECT"},
    {"テーブル定義", "TABLE"},
    {"ビュー定義", "VIEW"},
    {"インデックス定義", "INDEX"},
    {"オブジェクトタイプ", "OBJECTTYPE"},
    {"連番", "SEQ"},
    {"オブジェクト名", "OBJECTNAME"},
    {"スキーマ", "SCHEMA"},
    {"データベース", "DATABASE"},
    {"作成日", "CDATE"},
    {"更新日", "UDATE"},
    {"コメント", "COMMENT"},
    {"テーブル名", "TABLENAME"},
    {"格納タイプ", "STORAGETYPE"},
    {"表領域名", "STORAGE"},
    {"LOGGING", "LOGGING"},
    {"PCTFREE", "PCTFREE"},
    {"PCTUSED", "PCTUSED"},
    {"INITRANS", "INITRANS"},
    {"MAXTRANS", "MAXTRANS"},
    {"INIT EXTENT", "INITEXT"},
    {"NEXT EXTENT", "NEXTEXT"},
    {"PCT INCREASE", "PCTINC"},
    {"MIN EXTENT", "MINEXT"},
    {"MAX EXTENT", "MAXEXT"},
    {"FREE LIST", "FLIST"},
    {"FREE GROUP", "FGROUP"},
    {"BUFFER POOL", "BPOOL"},
    {"CACHE", "CACHE"},
    {"PARTITION KEY", "PARTKEY"},
    {"参照", "CROSS"},
    {"被参照", "COVERCROSS"},
    {"ビュー名", "VIEWNAME"},
    {"DDL文", "DDL"},
    {"インデックス名", "INDEXNAME"},
    {"インデックスタイプ", "INDEXTYPE"},
    {"カラム名", "COLUMNNAME"},
    {"データ型", "DTYPE"},
    {"長さ", "LENGTH"},
    {"精度", "SCALE"},
    {"必須", "NOTNULL"},
    {"デフォルト値", "DEFAULT"},
    {"主キー", "PK"},
    {"制約・索引名", "CONSTNAME"},
    {"制約・索引情報", "CONSTVALUE"},
    {"動的データマスク", "MASK"},
};

// A whole number attribute; missing or invalid counts as 0.
int number(const QDomElement &e, const QString &name)
{
    return e.attribute(name).trimmed().toInt();
}

TzkReportCell readCell(const QDomElement &e)
{
    return {number(e, QStringLiteral("ROW")), number(e, QStringLiteral("COL")),
            FindRepData(e.attribute(QStringLiteral("NAME")), 1)};
}

QString versionRefused()
{
    return QStringLiteral("このバージョンのファイルには対応していません。");
}

} // namespace

EReportFormatError::EReportFormatError()
    : Exception(QStringLiteral("指定されたファイルの形式を認識できません。"))
{
}

QString RepDataText(TzkRepData item, int Column)
{
    if (item < 0 || item >= RepDataCount)
        return QString();
    return QString::fromUtf8(Column == 0 ? kRepData[item].label : kRepData[item].id);
}

TzkRepData FindRepData(const QString &Text, int Column)
{
    for (int i = 0; i < RepDataCount; ++i)
        if (RepDataText(TzkRepData(i), Column) == Text)
            return TzkRepData(i);
    return rtObject;
}

int TzkReportDef::EntryHeight() const
{
    int h = 1;
    for (const TzkReportCell &c : Body + Body2)
        h = std::max(h, c.Row);
    return h;
}

int TzkReportDef::BlockWidth() const
{
    int w = 1;
    for (const TzkReportCell &c : Header + Body + Body2)
        w = std::max(w, c.Col);
    return w;
}

QString FindFileIgnoringCase(const QString &path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString folder = FindFileIgnoringCase(info.path());
    const QDir dir(folder);
    if (!dir.exists())
        return path;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries)
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return path;
}

QString ReportDefinitionFile(const QString &ReportName)
{
    return FindFileIgnoringCase(DataPath + QStringLiteral("xlsdef/") + ReportName + QStringLiteral(".def"));
}

QString ReportDefinitionExt(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString lower = line.toLower();
        if (lower.contains(QLatin1String(".xlsx\"")) || lower.contains(QLatin1String(".xls\"")))
            return zkOption.ExcelExt;
        if (lower.contains(QLatin1String(".xlsm\"")))
            return QStringLiteral(".xlsm");
    }
    return QString();
}

TzkReportDef ReadReportDefinition(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイルを開けません。\n") + fileName);
    QDomDocument doc;
    if (!doc.setContent(&file))
        throw EReportFormatError();
    const QDomElement root = doc.documentElement();
    bool numeric = false;
    const double version = root.attribute(QStringLiteral("ZKDOC-VERSION")).trimmed().toDouble(&numeric);
    if (root.tagName() != QLatin1String("ZKDOC") || !numeric || version > 2)
        throw Exception(versionRefused());

    TzkReportDef def;
    for (QDomElement x = root.firstChildElement(QStringLiteral("XLSDEF")); !x.isNull();
         x = x.nextSiblingElement(QStringLiteral("XLSDEF"))) {
        def.HasXlsDef = true;
        def.XlsFile = x.attribute(QStringLiteral("XLSFILE"));
        for (const char *name : {"BODYTOP", "BODYCOUNT"}) {
            bool ok = false;
            const int value = x.attribute(QLatin1String(name)).trimmed().toInt(&ok);
            if (!ok)
                throw Exception(QStringLiteral("レポート定義の %1 が正しくありません。\n").arg(QLatin1String(name))
                                + fileName);
            (qstrcmp(name, "BODYTOP") == 0 ? def.BodyTop : def.BodyCount) = value;
        }
        def.OutputType = number(x, QStringLiteral("OUTPUTTYPE"));
        def.Type = FindRepData(x.attribute(QStringLiteral("TYPE")), 1);
        for (QDomElement c = x.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (c.tagName() == QLatin1String("HEADER"))
                def.Header << readCell(c);
            else if (c.tagName() == QLatin1String("BODY"))
                def.Body << readCell(c);
            else if (c.tagName() == QLatin1String("BODY2"))
                def.Body2 << readCell(c);
        }
    }
    return def;
}

QString ResolveReportTemplate(const QString &XlsFile, const QString &OutputFile)
{
    QString t = XlsFile;
    if (!t.contains(QLatin1Char('/')))
        t = DataPath + QStringLiteral("xlsdef/") + t;
    const QString first = FindFileIgnoringCase(t);
    const QFileInfo info(t);
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString outExt =
        QFileInfo(OutputFile).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(OutputFile).suffix();
    QString resolved = FindFileIgnoringCase(stem + outExt);
    if (outExt.compare(zkOption.ExcelExt, Qt::CaseInsensitive) != 0) {
        const QString preferred = FindFileIgnoringCase(stem + zkOption.ExcelExt);
        if (QFileInfo::exists(preferred))
            resolved = preferred;
    }
    if (!QFileInfo::exists(resolved))
        resolved = first;
    return resolved;
}

void FillReportSheet(TXlsxTemplate &Book, int Sheet, const TzkReportDef &Def, const QHash<int, QVariant> &Header,
                     const QList<TzkReportEntry> &Entries)
{
    const int h = Def.EntryHeight();
    const int w = Def.BlockWidth();
    const int count = std::max(1, Def.BodyCount);
    const int top = std::max(1, Def.BodyTop);
    const int n = int(Entries.size());
    const int blocks = (n + count - 1) / count;
    const int blockRows = count * h;
    for (int k = 1; k < blocks; ++k)
        Book.CopyRows(Sheet, top, top + blockRows - 1, top + k * blockRows);

    for (const TzkReportCell &c : Def.Header)
        if (c.Row >= 1 && c.Col >= 1 && Header.contains(c.Item))
            Book.WriteCell(Sheet, c.Row, c.Col, Header.value(c.Item));

    if (n > 0) {
        QList<QList<QVariant>> block(qsizetype(n) * h, QList<QVariant>(w));
        for (int k = 0; k < n; ++k) {
            const TzkReportEntry &entry = Entries.at(k);
            if (entry.Empty)
                continue;
            for (const TzkReportCell &c : entry.Second ? Def.Body2 : Def.Body)
                if (c.Row >= 1 && c.Col >= 1 && entry.Values.contains(c.Item))
                    block[qsizetype(k) * h + c.Row - 1][c.Col - 1] = entry.Values.value(c.Item);
        }
        Book.WriteBlock(Sheet, top, 1, block, w);
    }
    Book.SetActiveSheet(Sheet);
    Book.SelectCell(Sheet, 1, 1);
}
