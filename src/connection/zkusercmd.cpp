#include "connection/zkusercmd.h"

#include "controls/zkxlsdef.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "platform/encoding/textencoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>

namespace {

const QString kRoot = QStringLiteral("ZKDOC");
const QString kVersion = QStringLiteral("ZKDOC-VERSION");
const QString kElement = QStringLiteral("USERCMD");
const QString kExtension = QStringLiteral(".cmd");

int integerOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

int ZkDocInt(const QXmlStreamAttributes &Attributes, const QString &Name)
{
    return integerOf(Attributes.value(Name).toString());
}

namespace {

bool flagOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value != 0 : text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

EUserCommandFormatError::EUserCommandFormatError()
    : Exception(QStringLiteral("指定されたファイルの形式を認識できません。"))
{
}

QString UserCommandFolder()
{
    const QString folder = FindFileIgnoringCase(DataPath + QStringLiteral("usercmd"));
    return folder + QLatin1Char('/');
}

QString UserCommandFile(const QString &Name)
{
    return FindFileIgnoringCase(UserCommandFolder() + Name + kExtension);
}

QStringList UserCommandNames()
{
    return DataFileNames(UserCommandFolder(), kExtension);
}

bool IsValidUserCommandName(const QString &Name)
{
    if (Name.trimmed().isEmpty() || Name.startsWith(QLatin1Char('.')))
        return false;
    try {
        if (RemoveInvalidFileChars(Name) != Name)
            return false;
    } catch (const Exception &) {
        return false;
    }
    for (const QChar c : Name)
        if (c.unicode() < 0x20)
            return false;
    return true;
}

QXmlStreamAttributes ReadZkDocElement(const QString &FileName, const QString &Element, double MissingVersion)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EUserCommandFormatError();
    QXmlStreamReader xml(&file);
    QString root;
    double version = MissingVersion;
    bool found = false;
    QXmlStreamAttributes values;
    int depth = 0;
    // The whole document is read first: text that is no XML anywhere is
    // refused before its root and version are looked at.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 1) {
            root = xml.name().toString();
            const QXmlStreamAttributes attributes = xml.attributes();
            bool ok = false;
            const double value = attributes.value(kVersion).toString().trimmed().toDouble(&ok);
            if (attributes.hasAttribute(kVersion) && ok)
                version = value;
        } else if (depth == 2 && !found && xml.name() == Element) {
            found = true;
            values = xml.attributes();
        }
    }
    if (xml.hasError() || root.isEmpty())
        throw EUserCommandFormatError();
    if (root != kRoot || version > 2)
        throw Exception(QStringLiteral("このバージョンのファイルには対応していません。"));
    return values;
}

TUserCommand ReadUserCommand(const QString &FileName, double MissingVersion)
{
    const QXmlStreamAttributes attributes = ReadZkDocElement(FileName, kElement, MissingVersion);
    TUserCommand command;
    command.Seq = integerOf(attributes.value(QStringLiteral("SEQ")).toString());
    command.Name = attributes.value(QStringLiteral("NAME")).toString();
    command.ShortCut = integerOf(attributes.value(QStringLiteral("SHORTCUT")).toString());
    command.Dialog = flagOf(attributes.value(QStringLiteral("DIALOG")).toString());
    command.SQLWindow = flagOf(attributes.value(QStringLiteral("SQLWINDOW")).toString());
    command.Error = flagOf(attributes.value(QStringLiteral("ERROR")).toString());
    command.SQL = attributes.value(QStringLiteral("SQL")).toString();
    return command;
}

void WriteUserCommand(const QString &FileName, const TUserCommand &Command)
{
    const QString folder = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("フォルダを作成できません。\n") + folder);
    // No declaration: UTF-8 as the readers expect. The writer escapes CR, LF
    // and tabs in attributes, so the SQL text comes back as written.
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.writeStartElement(kRoot);
    xml.writeAttribute(kVersion, QStringLiteral("2"));
    xml.writeStartElement(kElement);
    xml.writeAttribute(QStringLiteral("SEQ"), QString::number(Command.Seq));
    xml.writeAttribute(QStringLiteral("NAME"), Command.Name);
    xml.writeAttribute(QStringLiteral("SHORTCUT"), QString::number(Command.ShortCut));
    xml.writeAttribute(QStringLiteral("DIALOG"), QLatin1String(Command.Dialog ? "1" : "0"));
    xml.writeAttribute(QStringLiteral("SQLWINDOW"), QLatin1String(Command.SQLWindow ? "1" : "0"));
    xml.writeAttribute(QStringLiteral("ERROR"), QLatin1String(Command.Error ? "1" : "0"));
    xml.writeAttribute(QStringLiteral("SQL"), Command.SQL);
    xml.writeEndElement();
    xml.writeEndElement();
    try {
        WriteFileChecked(FileName, data);
    } catch (const EFileWriteError &e) {
        throw Exception(QStringLiteral("ファイルを書き込めません。\n") + FileName + QLatin1Char('\n') + e.reason());
    }
}

void OrderUserCommands(QList<TUserCommandEntry> &Entries)
{
    std::stable_sort(Entries.begin(), Entries.end(), [](const TUserCommandEntry &a, const TUserCommandEntry &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    for (qsizetype i = 0; i + 1 < Entries.size(); ++i)
        for (qsizetype j = i + 1; j < Entries.size(); ++j)
            if (Entries.at(j).Seq < Entries.at(i).Seq)
                std::swap(Entries[i], Entries[j]);
}

namespace {

// Where a position of a command's text stands: bare, inside a string
// literal, a bracketed or double-quoted name, or a comment.
enum class TQuoting { None, String, Bracket, Double, LineComment, BlockComment };

// Steps the quoting over the command's own text from `at`; returns the
// characters taken (two for a doubled closing character or a comment mark).
qsizetype stepQuoting(QStringView sql, qsizetype at, TQuoting &q, int &depth)
{
    const QChar c = sql[at];
    const QChar next = at + 1 < sql.size() ? sql[at + 1] : QChar();
    auto closes = [&](QChar close) -> qsizetype {
        if (c != close)
            return 1;
        if (next == close)
            return 2;
        q = TQuoting::None;
        return 1;
    };
    switch (q) {
    case TQuoting::None:
        if (c == u'-' && next == u'-') {
            q = TQuoting::LineComment;
            return 2;
        }
        if (c == u'/' && next == u'*') {
            q = TQuoting::BlockComment;
            depth = 1;
            return 2;
        }
        if (c == u'\'')
            q = TQuoting::String;
        else if (c == u'[')
            q = TQuoting::Bracket;
        else if (c == u'"')
            q = TQuoting::Double;
        return 1;
    case TQuoting::String: return closes(u'\'');
    case TQuoting::Bracket: return closes(u']');
    case TQuoting::Double: return closes(u'"');
    case TQuoting::LineComment:
        if (c == u'\r' || c == u'\n')
            q = TQuoting::None;
        return 1;
    case TQuoting::BlockComment:
        if (c == u'/' && next == u'*') {
            ++depth;
            return 2;
        }
        if (c == u'*' && next == u'/') {
            if (--depth == 0)
                q = TQuoting::None;
            return 2;
        }
        return 1;
    }
    return 1;
}

// A name that T-SQL takes bare: a letter, "_", "@" or "#" first, then
// letters, digits, "@", "$", "#" and "_". An empty value stays as it is.
bool isRegularName(const QString &name)
{
    if (name.isEmpty())
        return true;
    const QChar first = name.front();
    if (!first.isLetter() && first != u'_' && first != u'@' && first != u'#')
        return false;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u'@' && c != u'$' && c != u'#')
            return false;
    }
    return true;
}

// A value inside a block comment, with every "/*" and "*/" broken apart by
// a blank, also where the value meets the text around it (`before` is the
// character written last, `after` the command's next one): the comment can
// neither end nor nest there.
QString blockCommentValue(const QString &value, QChar before, QChar after)
{
    auto pairs = [](QChar a, QChar b) { return (a == u'/' && b == u'*') || (a == u'*' && b == u'/'); };
    QString out;
    out.reserve(value.size() + 2);
    QChar last = before;
    for (const QChar c : value) {
        if (pairs(last, c))
            out += u' ';
        out += c;
        last = c;
    }
    if (pairs(last, after))
        out += u' ';
    return out;
}

// A value as the quoting around its placeholder needs it, so that it can
// never end that quoting; a bare name that cannot stand bare is bracketed.
// In a line comment a line break would end it: CR and LF become blanks.
QString quotedValue(const QString &value, TQuoting q, bool isName, QChar before, QChar after)
{
    auto doubled = [&](QChar c) {
        QString s = value;
        return s.replace(c, QString(2, c));
    };
    switch (q) {
    case TQuoting::String: return doubled(u'\'');
    case TQuoting::Bracket: return doubled(u']');
    case TQuoting::Double: return doubled(u'"');
    case TQuoting::None: return isName && !isRegularName(value) ? QuoteName(value) : value;
    case TQuoting::LineComment: {
        QString s = value;
        s.replace(u'\r', u' ');
        s.replace(u'\n', u' ');
        return s;
    }
    case TQuoting::BlockComment: return blockCommentValue(value, before, after);
    }
    return value;
}

} // namespace

QString SubstituteUserCommand(const QString &SQL, const QString &Caption, const QStringList &SubItems)
{
    struct Placeholder
    {
        QString text;
        QString value;
        bool isName;
    };
    QList<Placeholder> placeholders = {
        {QStringLiteral("&NAME"), Caption, true},
        {QStringLiteral("&DATABASE"), SubItems.value(0), true},
        {QStringLiteral("&OWNER"), SubItems.value(1), true},
        {QStringLiteral("&TYPE"), SubItems.value(2), false},
        {QStringLiteral("&0"), Caption, true},
    };
    // The last sub-item has no placeholder. &1 and &2 are the database and
    // the schema, the names &DATABASE and &OWNER stand for.
    for (qsizetype i = 1; i < SubItems.size(); ++i)
        placeholders.append({QLatin1Char('&') + QString::number(i), SubItems.at(i - 1), i <= 2});

    const QStringView sql(SQL);
    QString out;
    out.reserve(SQL.size());
    TQuoting quoting = TQuoting::None;
    int depth = 0;
    qsizetype k = 0;
    while (k < sql.size()) {
        const Placeholder *best = nullptr;
        if (sql[k] == u'&') {
            for (const Placeholder &p : placeholders)
                if ((!best || p.text.size() > best->text.size()) && sql.mid(k).startsWith(p.text, Qt::CaseInsensitive))
                    best = &p;
        }
        if (best) {
            const qsizetype next = k + best->text.size();
            out += quotedValue(best->value, quoting, best->isName, out.isEmpty() ? QChar() : out.back(),
                               next < sql.size() ? sql[next] : QChar());
            k = next;
            continue;
        }
        const qsizetype n = stepQuoting(sql, k, quoting, depth);
        out += sql.mid(k, n);
        k += n;
    }
    return out;
}
