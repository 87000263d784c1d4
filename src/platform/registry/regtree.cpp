/*
 * Keeps a registry key tree in memory and converts it to and from the export text. Names are
 * looked up by their case-folded form, while the spelling first stored is what gets written.
 * Writing walks the tree depth first and turns each value into one line; parsing reads line by
 * line and builds the tree through ensure() and setValue(). valueText() and parseValue() are the
 * two halves of one format, so a change to a form in one needs its match in the other.
 */
#include "platform/registry/regtree.h"

#include <QtEndian>

RegValue RegValue::fromString(const QString &s, RegDataType t)
{
    RegValue v;
    v.type = t;
    v.text = s;
    return v;
}

RegValue RegValue::fromMulti(const QStringList &l)
{
    RegValue v;
    v.type = RegDataType::MultiString;
    v.lines = l;
    return v;
}

RegValue RegValue::fromDword(quint32 d)
{
    RegValue v;
    v.type = RegDataType::Integer;
    v.dword = d;
    return v;
}

RegValue RegValue::fromBinary(const QByteArray &b)
{
    RegValue v;
    v.type = RegDataType::Binary;
    v.bytes = b;
    return v;
}

// Counts what valueText() would put into hex: "abc" is (3 + 1) * 2 = 8 bytes.
int RegValue::dataSize() const
{
    switch (type) {
    case RegDataType::String:
    case RegDataType::ExpandString: return int(text.size() + 1) * 2;
    case RegDataType::MultiString: {
        // Starts at 1 for the zero that closes the whole list: "a" and "bc" give 1 + 2 + 3 = 6
        // units, so 12 bytes.
        int n = 1;
        for (const QString &l : lines)
            n += int(l.size()) + 1;
        return n * 2;
    }
    case RegDataType::Integer: return 4;
    case RegDataType::Binary:
    case RegDataType::Unknown: return int(bytes.size());
    }
    return 0;
}

// Compares the fields the type does not use as well. Values from the factories leave those at
// their defaults, so code that fills a RegValue by hand must do the same for equal data to compare
// equal.
bool RegValue::operator==(const RegValue &o) const
{
    return type == o.type && text == o.text && lines == o.lines && dword == o.dword && bytes == o.bytes
           && rawType == o.rawType;
}

// The key stays owned by this one; the pointer holds until the key or one above it is removed.
RegKey *RegKey::child(const QString &n) const
{
    auto it = m_children.find(fold(n));
    return it == m_children.end() ? nullptr : it->second.get();
}

RegKey *RegKey::ensureChild(const QString &n)
{
    // operator[] leaves an empty slot for a new name, which is filled at once. An existing key
    // keeps its first spelling: asking for "ABC" after "abc" returns the key named "abc".
    auto &slot = m_children[fold(n)];
    if (!slot) {
        slot = std::make_unique<RegKey>();
        slot->name = n;
    }
    return slot.get();
}

// Destroys the whole subtree, so pointers into it must not be used afterwards.
bool RegKey::removeChild(const QString &n)
{
    return m_children.erase(fold(n)) > 0;
}

QStringList RegKey::childNames() const
{
    QStringList out;
    out.reserve(qsizetype(m_children.size()));
    for (const auto &[folded, key] : m_children)
        out << key->name;
    return out;
}

// Points into the m_values vector: adding or removing a value can move the entries and leave the
// pointer dangling.
const RegValue *RegKey::value(const QString &n) const
{
    const auto it = m_valueIndex.constFind(fold(n));
    return it == m_valueIndex.cend() ? nullptr : &m_values[*it].second;
}

// A known name keeps its place and its first spelling; only the data is replaced.
void RegKey::setValue(const QString &n, const RegValue &v)
{
    const QString f = fold(n);
    const auto it = m_valueIndex.constFind(f);
    if (it != m_valueIndex.cend()) {
        m_values[*it].second = v;
        return;
    }
    // The size before the append is the place of the new entry, so the index has to be filled
    // first.
    m_valueIndex.insert(f, m_values.size());
    m_values.emplace_back(n, v);
}

bool RegKey::removeValue(const QString &n)
{
    const auto it = m_valueIndex.constFind(fold(n));
    if (it == m_valueIndex.cend())
        return false;
    // Copied out because erasing from the index ends the iterator's life.
    const size_t at = *it;
    m_valueIndex.erase(it);
    m_values.erase(m_values.begin() + qsizetype(at));
    // Entries behind the gap moved down by one, and the index must follow: after removing place 1
    // of 0 to 3, places 2 and 3 become 1 and 2.
    for (auto &place : m_valueIndex)
        if (place > at)
            --place;
    return true;
}

QStringList RegKey::valueNames() const
{
    QStringList out;
    for (const auto &[name, v] : m_values)
        out << name;
    return out;
}

// An empty path yields no parts, so find() and ensure() then return the key they were called on.
QStringList RegKey::splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

RegKey *RegKey::find(const QString &path) const
{
    const RegKey *k = this;
    for (const QString &part : splitPath(path)) {
        k = k->child(part);
        if (!k)
            return nullptr;
    }
    // k is const only because the walk starts at this; the result may be changed by the caller
    // even though find() is const.
    return const_cast<RegKey *>(k);
}

// Creates each missing key on the way down and reuses those that match without regard to case.
RegKey *RegKey::ensure(const QString &path)
{
    RegKey *k = this;
    for (const QString &part : splitPath(path))
        k = k->ensureChild(part);
    return k;
}

std::unique_ptr<RegKey> RegKey::clone() const
{
    auto c = std::make_unique<RegKey>();
    c->name = name;
    c->m_values = m_values;
    // The index can be copied as it is, since it holds places and not pointers.
    c->m_valueIndex = m_valueIndex;
    for (const auto &[folded, key] : m_children)
        c->m_children.emplace(folded, key->clone());
    return c;
}

bool RegKey::sameContent(const RegKey &other) const
{
    if (name != other.name || m_values != other.m_values || m_children.size() != other.m_children.size())
        return false;
    // Both maps are sorted by folded name, so equal trees line up pair by pair. The size check
    // above is what lets b go without an end test of its own.
    for (auto a = m_children.begin(), b = other.m_children.begin(); a != m_children.end(); ++a, ++b)
        if (a->first != b->first || !a->second->sameContent(*b->second))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Export text

namespace {

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");

// Puts a backslash before each quote and backslash, so a\b becomes "a\\b"; readQuoted() takes them
// off again.
QString quoted(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString hexBytes(const QByteArray &b)
{
    QString out;
    out.reserve(b.size() * 3);
    for (int i = 0; i < b.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        // Without the cast a signed char of 0xFF would be widened and printed as ffffffff.
        out += QString::asprintf("%02x", quint8(b[i]));
    }
    return out;
}

// Splits each unit by hand, low byte first, so the result does not depend on the host's byte
// order: "A" with its terminator is 41 00 00 00.
QByteArray utf16le(const QString &s, bool terminate)
{
    QByteArray b;
    b.reserve((s.size() + 1) * 2);
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    if (terminate)
        b.append(2, '\0');
    return b;
}

// An odd last byte is ignored. Zeros stay in the text, and the caller decides which of them are
// terminators.
QString fromUtf16le(const QByteArray &b)
{
    QString s;
    s.reserve(b.size() / 2);
    for (int i = 0; i + 1 < b.size(); i += 2)
        s += QChar(ushort(quint8(b[i]) | (quint8(b[i + 1]) << 8)));
    return s;
}

bool hasControlChars(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20)
            return true;
    return false;
}

QString valueText(const RegValue &v)
{
    switch (v.type) {
    case RegDataType::String:
        // A line break inside quotes would split the entry, as parse() works by lines; the hex
        // form avoids that.
        if (hasControlChars(v.text))
            return QStringLiteral("hex(1):") + hexBytes(utf16le(v.text, true));
        return quoted(v.text);
    case RegDataType::ExpandString: return QStringLiteral("hex(2):") + hexBytes(utf16le(v.text, true));
    // Each line has its own zero and one more closes the list: "a", "b" become
    // 61,00,00,00,62,00,00,00,00,00.
    case RegDataType::MultiString: {
        QByteArray b;
        for (const QString &l : v.lines)
            b += utf16le(l, true);
        b.append(2, '\0');
        return QStringLiteral("hex(7):") + hexBytes(b);
    }
    case RegDataType::Integer: return QStringLiteral("dword:") + QString::asprintf("%08x", v.dword);
    case RegDataType::Binary: return QStringLiteral("hex:") + hexBytes(v.bytes);
    // The type number is written in hex, as parseValue() reads it: type 11 gives "hex(b):".
    case RegDataType::Unknown: return QStringLiteral("hex(%1):").arg(v.rawType, 0, 16) + hexBytes(v.bytes);
    }
    return {};
}

void writeKey(const RegKey &key, const QString &path, bool isRoot, QString &out)
{
    // A root without values gets no line of its own. Other keys are written even when empty, or
    // they would be lost on reading back.
    if (!isRoot || key.valueCount() > 0) {
        out += QLatin1String("\r\n[") + path + QLatin1String("]\r\n");
        for (const QString &n : key.valueNames()) {
            out += n.isEmpty() ? QStringLiteral("@") : quoted(n);
            out += QLatin1Char('=');
            // The name comes from the same key, so value() finds it and the result can be
            // dereferenced.
            out += valueText(*key.value(n));
            out += QLatin1String("\r\n");
        }
    }
    for (const QString &c : key.childNames())
        writeKey(*key.child(c), path + QLatin1Char('\\') + c, false, out);
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const QString &s, qsizetype &pos, QString &out)
{
    if (pos >= s.size() || s[pos] != QLatin1Char('"'))
        return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        QChar c = s[pos++];
        // The character after a backslash is taken as it stands, whichever it is; a backslash at
        // the very end is an error.
        if (c == QLatin1Char('\\')) {
            if (pos >= s.size())
                return false;
            out += s[pos++];
        } else if (c == QLatin1Char('"')) {
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

bool readHex(const QString &s, QByteArray &out)
{
    out.clear();
    const QString t = s.trimmed();
    // Nothing after the colon is a valid value of zero bytes.
    if (t.isEmpty())
        return true;
    for (const QString &part : t.split(QLatin1Char(','))) {
        bool ok = false;
        const uint v = part.trimmed().toUInt(&ok, 16);
        // An empty part fails the conversion, so "01,,02" is refused.
        if (!ok || v > 0xFF)
            return false;
        out.append(char(v));
    }
    return true;
}

// Picks the form by its prefix, and assigns v only on success.
bool parseValue(const QString &data, RegValue &v)
{
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        QString text;
        // Only blanks may follow the closing quote.
        if (!readQuoted(data, pos, text) || !data.mid(pos).trimmed().isEmpty())
            return false;
        v = RegValue::fromString(text);
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        const quint32 d = data.mid(6).trimmed().toUInt(&ok, 16);
        if (!ok)
            return false;
        v = RegValue::fromDword(d);
        return true;
    }
    if (!data.startsWith(QLatin1String("hex")))
        return false;
    uint type = 3; // hex: is REG_BINARY
    // A colon found after the "hex" prefix proves that data[3] exists, so this check must stay
    // ahead of the next one.
    qsizetype colon = data.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    if (data[3] == QLatin1Char('(')) {
        const qsizetype close = data.indexOf(QLatin1Char(')'));
        bool ok = false;
        // For "hex(7):" close is 5, so one character is read, giving type 7.
        type = data.mid(4, close - 4).toUInt(&ok, 16);
        if (!ok || close > colon)
            return false;
    }
    QByteArray bytes;
    if (!readHex(data.mid(colon + 1), bytes))
        return false;
    switch (type) {
    case 1:
    case 2: {
        QString s = fromUtf16le(bytes);
        // Removes a single terminator if there is one; text stored without it is accepted too.
        if (s.endsWith(QChar(0)))
            s.chop(1);
        v = RegValue::fromString(s, type == 1 ? RegDataType::String : RegDataType::ExpandString);
        return true;
    }
    case 3: v = RegValue::fromBinary(bytes); return true;
    case 4:
        // A number is exactly four bytes, low byte first: 01,00,00,00 is 1. It is written back in
        // the dword form.
        if (bytes.size() != 4)
            return false;
        v = RegValue::fromDword(qFromLittleEndian<quint32>(bytes.constData()));
        return true;
    case 7: {
        QString s = fromUtf16le(bytes);
        QStringList lines = s.split(QChar(0));
        // The list ends with two zeros: drop the empty tail they leave.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        v = RegValue::fromMulti(lines);
        return true;
    }
    default:
        // Other types keep their number and raw bytes, so that valueText() can write them back
        // unchanged.
        v = RegValue();
        v.type = RegDataType::Unknown;
        v.rawType = quint32(type);
        v.bytes = bytes;
        return true;
    }
}

} // namespace

// Key lines start with rootName, not with root.name. The line break after the header and the one
// writeKey() puts before each key make the blank line between them.
QString RegFile::write(const RegKey &root, const QString &rootName)
{
    QString out = kHeader + QLatin1String("\r\n");
    writeKey(root, rootName, true, out);
    out += QLatin1String("\r\n");
    return out;
}

// Merges into what root already holds, a later entry replacing an earlier one of the same name.
// Changes are made as the lines are read, so after a failure root and deletions keep what came
// before the bad line.
bool RegFile::parse(const QString &text, const QString &rootName, RegKey &root, QString *error,
                    std::vector<std::pair<QString, QString>> *deletions)
{
    // Returns false so that callers can report and leave in one statement; error may be null.
    auto fail = [error](int line, const QString &why) {
        if (error)
            *error = QStringLiteral("%1行目: %2").arg(line).arg(why);
        return false;
    };
    QStringList lines = text.split(QLatin1Char('\n'));
    int lineNo = 0;
    bool headerSeen = false;
    RegKey *current = nullptr;
    QString currentPath; // below root
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Taken before continuation lines are joined, so a message names the line where the entry
        // starts, counted from 1.
        lineNo = int(i) + 1;
        // Splitting at LF leaves the CR of a CRLF ending, which would hide a closing backslash
        // from the test below.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        // Long hex values may continue on the next line after a backslash.
        while (line.endsWith(QLatin1Char('\\')) && i + 1 < lines.size()
               && !line.trimmed().startsWith(QLatin1Char('['))) {
            QString next = lines[++i];
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line.chop(1);
            line += next.trimmed();
        }
        // Skipped before the header check, so blank lines and comments may precede the header.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            if (line.trimmed() != kHeader && line.trimmed() != QLatin1String("REGEDIT4"))
                return fail(lineNo, QStringLiteral("見出しがありません"));
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(lineNo, QStringLiteral("キーの行が閉じていません"));
            const QString path = line.mid(1, line.size() - 2);
            if (path.compare(rootName, Qt::CaseInsensitive) == 0) {
                current = &root;
                currentPath.clear();
                continue;
            }
            // The added backslash makes the root name match as a whole: with root "R", "R\A"
            // passes and "R2\A" does not.
            if (!path.startsWith(rootName + QLatin1Char('\\'), Qt::CaseInsensitive))
                return fail(lineNo, QStringLiteral("別のルートのキーです"));
            currentPath = path.mid(rootName.size() + 1);
            current = root.ensure(currentPath);
            continue;
        }
        if (!current)
            return fail(lineNo, QStringLiteral("キーの前に値があります"));
        QString name;
        qsizetype pos = 0;
        // '@' leaves the name empty, which is how writeKey() marks the unnamed value.
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!readQuoted(line, pos, name)) {
            return fail(lineNo, QStringLiteral("値の名前が読めません"));
        }
        if (pos >= line.size() || line[pos] != QLatin1Char('='))
            return fail(lineNo, QStringLiteral("'=' がありません"));
        // Checked before parseValue(), which knows no "-" form. The deletion is recorded even if
        // root had no such value.
        if (line.mid(pos + 1).trimmed() == QLatin1String("-")) {
            current->removeValue(name);
            if (deletions)
                deletions->emplace_back(currentPath, name);
            continue;
        }
        RegValue v;
        if (!parseValue(line.mid(pos + 1), v))
            return fail(lineNo, QStringLiteral("値が読めません"));
        current->setValue(name, v);
    }
    // Reached with no header when the text holds only blank lines and comments.
    if (!headerSeen)
        return fail(lineNo, QStringLiteral("見出しがありません"));
    return true;
}
