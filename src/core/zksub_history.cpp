/*
 * Keeps the conditions typed for a database object in an ini file of its own and passes the output
 * of external tools line by line to a sink. An ini file is parsed into memory when its object is
 * built, changed there and written back whole, so entries of other sections survive a save. Adding
 * a condition reads, changes and writes the file under one lock file in the work folder; loading
 * and saving alone take no lock. A file that exists but could not be read leaves a refusal message
 * in its object, and that message later stops the write.
 */
#include "core/zksub_history.h"
#include "core/zkwaitcursor.h"

#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "platform/encoding/filelock.h"
#include "platform/encoding/textencoding.h"
#include "platform/process/runner.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QFileInfo>

namespace {

// Bounds loading, saving and trimming alike; the keys keep their two digits for up to 100 entries.
constexpr int kWhereHistoryMax = 20;
const QString kWhereSection = QStringLiteral("WHERE");
// Taken while a WHERE history is read again and written, by every copy of
// the program that shares the work folder.
const QString kWhereLock = QStringLiteral("WHERE.LCK");

// Pads with a zero, so 7 gives "07" and 19 gives "19".
QString historyKey(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

// The result ends in a slash, so callers append a file name directly. It stays empty when both the
// option and DataPath are empty.
QString workFolder()
{
    // Before the settings are loaded the option is empty: use its default.
    QString dir =
        zkOption.TempDir.isEmpty() && !DataPath.isEmpty() ? DataPath + QStringLiteral("temp/") : zkOption.TempDir;
    // An empty folder gets no slash: that would turn it into the root folder.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

// --- TzkIniFile ------------------------------------------------------------------

TzkIniFile::TzkIniFile(const QString &fileName, const TEncoding *encoding)
    : m_fileName(fileName)
{
    // Only a file holds entries to keep: where a folder stands, the write
    // fails and says why.
    if (!QFileInfo(fileName).isFile())
        return;
    QString text;
    try {
        text = ReadTextFileStrict(fileName, encoding);
    } catch (const Exception &e) {
        // Not valid in its encoding, or not readable: nothing of it is
        // taken, and nothing is written over it.
        m_refusal = e.message();
        return;
    }
    // Points into m_sections. Appending may move the elements, so the pointer is taken again right
    // after each append.
    Section *current = nullptr;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        // Skipped lines are not stored, so comment lines do not come back when UpdateFile writes
        // the file.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
            // A section that appears twice is merged into its first occurrence, whose spelling
            // stays.
            current = findSection(name);
            if (!current) {
                m_sections.append({name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        // Only the first "=" separates, so "00=ID = 5" gives the name "00" and the value "ID = 5".
        // Lines without "=" and lines before the first section header are passed over.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq < 0)
            continue;
        const QString name = line.left(eq).trimmed().toString();
        const QString value = line.mid(eq + 1).trimmed().toString();
        // Of two lines with the same name the later value wins, at the place of the earlier line.
        bool replaced = false;
        for (auto &entry : current->values) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                entry.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->values.append({name, value});
    }
}

TzkIniFile::Section *TzkIniFile::findSection(const QString &name)
{
    for (Section &s : m_sections) {
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

const TzkIniFile::Section *TzkIniFile::findSection(const QString &name) const
{
    // The cast only shares the search loop; the other overload changes nothing itself.
    return const_cast<TzkIniFile *>(this)->findSection(name);
}

QString TzkIniFile::ReadString(const QString &section, const QString &name, const QString &def) const
{
    if (const Section *s = findSection(section)) {
        for (const auto &entry : s->values) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
                return entry.second;
        }
    }
    // Reached only when the entry is missing: one stored with an empty value gives the empty text,
    // not def.
    return def;
}

void TzkIniFile::WriteString(const QString &section, const QString &name, const QString &value)
{
    QString oneLine = value;
    // The pair goes first so that CR LF becomes one blank; replacing the single characters first
    // would leave two.
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" "));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section *s = findSection(section);
    if (!s) {
        m_sections.append({section, {}});
        s = &m_sections.last();
    }
    // An existing entry keeps its place and its spelling of the name; a new one goes to the end of
    // the section.
    for (auto &entry : s->values) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = oneLine;
            return;
        }
    }
    s->values.append({name, oneLine});
}

bool TzkIniFile::UpdateFile() const
{
    if (!m_refusal.isEmpty()) {
        TellOwnFileKept(m_fileName, m_refusal);
        return false;
    }
    QString text;
    for (const Section &s : m_sections) {
        if (!text.isEmpty())
            text += QLatin1String("\r\n");
        text += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const auto &entry : s.values)
            text += entry.first + QLatin1Char('=') + entry.second + QLatin1String("\r\n");
    }
    WriteOwnTextFile(m_fileName, text);
    return true;
}

// --- WHERE history -----------------------------------------------------------------

QString WhereHistoryFileName(const QString &server, const QString &database, const QString &schema,
                             const QString &objectName)
{
    // Only the joined name is filtered, not the folder, which would lose its slashes.
    return workFolder()
           + RemoveInvalidFileChars(server + QLatin1Char('.') + database + QLatin1Char('.') + schema + QLatin1Char('.')
                                    + objectName + QLatin1String(".ini"));
}

void LoadWhereHistory(const QString &server, const QString &database, const QString &schema, const QString &objectName,
                      QStringList &list)
{
    list.clear();
    if (objectName.isEmpty())
        return;
    // The result is not checked: without the folder there is no file to read and the list stays
    // empty.
    ForceDir(workFolder());
    const TzkIniFile ini(WhereHistoryFileName(server, database, schema, objectName), GetFileEncoding());
    // Asks for each key even after a missing one, so a gap in the numbering does not end the list.
    for (int i = 0; i < kWhereHistoryMax; ++i) {
        const QString text = ini.ReadString(kWhereSection, historyKey(i), QString());
        if (!text.isEmpty())
            list << text;
    }
}

void SaveWhereHistory(const QString &server, const QString &database, const QString &schema, const QString &objectName,
                      const QStringList &list)
{
    if (!ForceDir(workFolder()))
        throw Exception(QStringLiteral("フォルダ \"%1\" を作成できません。").arg(workFolder()));
    TzkIniFile ini(WhereHistoryFileName(server, database, schema, objectName), GetFileEncoding());
    const int count = qMin<int>(list.size(), kWhereHistoryMax);
    for (int i = 0; i < count; ++i)
        ini.WriteString(kWhereSection, historyKey(i), list.at(i));
    ini.UpdateFile();
}

QStringList AddWhereHistory(const QString &server, const QString &database, const QString &schema,
                            const QString &objectName, const QString &text, Qt::CaseSensitivity cs)
{
    if (!ForceDir(workFolder()))
        throw Exception(QStringLiteral("フォルダ \"%1\" を作成できません。").arg(workFolder()));
    // Taken before the file is read: two windows that both read the old list and then wrote would
    // lose one of the new entries.
    TFileLock lock(workFolder() + kWhereLock);
    QString why;
    if (!lock.Lock(10000, &why))
        throw Exception(QStringLiteral("条件の履歴をロックできません。\n") + why);
    QStringList stored;
    LoadWhereHistory(server, database, schema, objectName, stored);
    // Kept beside the changed list to compare at the end: adding a text that already stands at the
    // top in the same spelling writes nothing.
    QStringList history = stored;
    // With A, B, C stored, adding B gives B, A, C. When cs ignores case, the new spelling replaces
    // the old one.
    history.removeIf([&](const QString &h) { return h.compare(text, cs) == 0; });
    history.prepend(text);
    while (history.size() > kWhereHistoryMax)
        history.removeLast();
    if (history != stored)
        SaveWhereHistory(server, database, schema, objectName, history);
    return history;
}

// --- Command runner ------------------------------------------------------------------

bool RunCommandToMemo(const QString &commandLine, IzkLineSink *memo)
{
    TSQLWaitCursor busy;
    // Without a sink the command still runs and its output is dropped.
    return RunCommandLines(commandLine, [memo](const QString &line) {
        if (memo)
            memo->AddLine(line);
    });
}

TProcessResult RunCommandToMemo(const QString &program, const QStringList &arguments, const QByteArray &input,
                                IzkLineSink *memo)
{
    TSQLWaitCursor busy;
    // Clears an earlier ESC before the poll is set up; one still latched would end the new program
    // at a poll.
    ResetEscapeLatch();
    TEscapePoll escape;
    return RunProcessLines(
        program, arguments, input,
        [memo](const QString &line) {
            if (memo)
                memo->AddLine(line);
        },
        [&escape] { return escape.Pressed(); });
}

QString GetShortPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QString out = path;
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    // isSpace also counts tabs and the ideographic blank, so such paths are quoted too.
    bool blank = false;
    for (const QChar c : out)
        blank = blank || c.isSpace();
    return blank ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}
