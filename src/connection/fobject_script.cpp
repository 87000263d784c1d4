// The script output of the connection window: sinks, the kind-to-generator
// dispatch, privilege scripts, name tables and the files of a run.

#include "connection/fobject_script.h"

#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "core/dsqlserver.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "platform/db/db.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// Writes the connection window's SQL scripts: it turns an object into text through a registered
// generator, then decides which file the text goes to. OutputScript maps the object kind to a
// window class with ScriptCall, looks up that class's generator and runs it on a sink. File sinks
// come from TScriptFiles, which gathers one object's text between BeginObject and EndObject, can
// take it back, and settles the files in Commit. TScriptLayout builds the paths, and
// TObjectFileNames keeps two different names off one path. While a Running guard lives, two
// file-level pointers give other code the run's names and files.
const QString kCRLF = QStringLiteral("\r\n");
// The characters a file sink holds before it writes them on its own: a
// small buffer stays in the cache and is used again, which is cheaper than
// fewer, larger writes.
constexpr qsizetype kSinkHeld = qsizetype(1) << 16;

QHash<QString, TScriptGenerator> &generators()
{
    // Built at the first call, so a registration made while other static objects are still being
    // constructed already finds a table.
    static QHash<QString, TScriptGenerator> table;
    return table;
}

QString fileError(const QString &fileName, const QString &reason)
{
    // Both values go in with one arg call, so a path that itself holds "%2", as an escaped name
    // such as "a%2Eb" does, is not taken for a place marker.
    return QStringLiteral("ファイル %1 に書き込めません。\r\n%2").arg(QDir::toNativeSeparators(fileName), reason);
}

// A path component taken from an object: filtered, and refused when nothing
// is left of it.
QString component(const QString &text)
{
    // Trimming serves the test alone: a name with blanks around it keeps them in the returned
    // text, while one of blanks only is refused.
    const QString cleaned = RemoveInvalidFileChars(text);
    if (cleaned.trimmed().isEmpty())
        throw Exception(QStringLiteral("\"%1\" はファイル名に使用できません。").arg(text));
    return cleaned;
}

// A SCRIPT_NAME keeps its sub-folders: each part filtered on its own.
QString relativeFile(const QString &fileName)
{
    // Both separators split, so "sub\x.sql" becomes "sub/x.sql". An empty part, from a leading
    // slash or a doubled one, reaches component() as an empty name and raises.
    QStringList parts;
    for (const QString &part : QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
        parts << component(part);
    return parts.join(QLatin1Char('/'));
}

} // namespace

// --- Sinks ------------------------------------------------------------------------------------

// A file of the run: its writer (made at the file's first use, dropped
// again while no part of it stayed), the text held for it, and where the
// current object's part began (-1: the object has not used it).
struct TScriptFiles::TEntry
{
    QString fileName;
    // This and the next field are the writer's options. The Sink call that creates the entry sets
    // them; later calls for the same file do not change them, and a writer made anew uses them
    // again.
    bool keepOld = false;
    bool exclusive = false;
    std::unique_ptr<TCheckedFileWriter> writer;
    QString pending;
    qint64 mark = -1;
    bool kept = false; // a part stayed
    // True while the entry stands in m_open; the flag and the list have to change together.
    bool open = false;
    // Handed out by reference from Sink, so such a reference ends when Commit clears the entries.
    std::unique_ptr<TEntrySink> sink;
};

// Collects text in its entry and passes it on once 65,536 characters are held. Sink has to be
// called for each object before writing here: that call makes the writer, sets the mark and lists
// the entry in m_current, and EndObject flushes only what is listed there.
class TScriptFiles::TEntrySink : public TScriptSink
{
public:
    TEntrySink(TScriptFiles &files, TEntry &entry)
        : m_files(files)
        , m_entry(entry)
    {
    }
    void Write(const QString &text) override
    {
        // The text is appended whole before the size is tested, so a long piece can take the
        // buffer well past the limit, but a piece is not cut in two.
        m_entry.pending += text;
        if (m_entry.pending.size() >= kSinkHeld)
            m_files.flush(m_entry);
    }

private:
    TScriptFiles &m_files;
    TEntry &m_entry;
};

namespace {

// Adds one file's loss counts to the list, which holds one record per file.
void mergeLost(QList<TScriptFiles::TLost> &into, const TScriptFiles::TLost &lost)
{
    auto found = std::find_if(into.begin(), into.end(), [&](const auto &l) { return l.File == lost.File; });
    if (found == into.end()) {
        into << lost;
        return;
    }
    // The example character belongs to the earliest loss, so it is taken over only while the old
    // count is still 0. The counts therefore have to be added after both tests. With 0 replaced
    // and 2 changed so far, a new loss of 3 replaced brings its own FirstReplaced and leaves
    // FirstChanged alone.
    if (found->Replaced == 0)
        found->FirstReplaced = lost.FirstReplaced;
    if (found->Changed == 0)
        found->FirstChanged = lost.FirstChanged;
    found->Replaced += lost.Replaced;
    found->Changed += lost.Changed;
}

} // namespace

TScriptFiles::TScriptFiles(const TEncoding *encoding)
    : m_encoding(encoding)
{
}

// Defined here because the entries are owned through unique_ptr, and destroying them needs the
// full TEntry, which this file defines.
TScriptFiles::~TScriptFiles() = default;

void TScriptFiles::BeginObject()
{
    // Files still listed mean that the previous object did not reach EndObject; its partial text
    // must go before new marks are set.
    if (!m_current.isEmpty())
        TakeBackObject();
    // Files the last objects did not use are let go of: a run of many files
    // holds few open, and their data starts for the disk.
    for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
        // The walk runs from the end so that removeAt does not shift an entry not yet seen. m_last
        // holds the files of the last object that ended well; after a take-back it is empty, so
        // all open files are paused.
        TEntry *e = m_open.at(i);
        if (m_last.contains(e))
            continue;
        if (e->writer)
            e->writer->Pause();
        e->open = false;
        m_open.removeAt(i);
    }
}

// Gives the sink of a file for the current object. The first call for a path makes its folder and
// entry; the first call of each object makes the writer if there is none and marks where the
// object's part begins. Further calls by the same object just return the same sink.
TScriptSink &TScriptFiles::Sink(const QString &fileName, bool keepOld, bool exclusive)
{
    auto found = m_entries.find(fileName);
    if (found == m_entries.end()) {
        // The folder keeps its slash: "out/a.sql" gives "out/". A bare "a.sql" has no slash, so
        // lastIndexOf returns -1, the length is 0 and no folder is made.
        const QString folder = fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
        if (!m_folders.contains(folder)) {
            if (!folder.isEmpty() && !ForceDir(folder))
                throw Exception(fileError(fileName, QStringLiteral("フォルダを作成できません。")));
            // Noted only after ForceDir succeeded, so a folder that failed is tried again by the
            // next object.
            m_folders.insert(folder);
        }
        // The sink holds a reference to the entry. The entry lives on the heap, so moving the
        // unique_ptr into the map leaves that reference valid.
        auto entry = std::make_unique<TEntry>();
        entry->fileName = fileName;
        entry->keepOld = keepOld;
        entry->exclusive = exclusive;
        entry->sink = std::make_unique<TEntrySink>(*this, *entry);
        found = m_entries.emplace(fileName, std::move(entry)).first;
    }
    TEntry &e = *found->second;
    // A negative mark means the current object has not used this file yet. If making the writer
    // raises, the mark stays negative and the entry stays out of m_current, so there is nothing to
    // take back.
    if (e.mark < 0) {
        if (!e.writer) {
            try {
                e.writer = std::make_unique<TCheckedFileWriter>(
                    e.fileName, TCheckedFileOptions{e.keepOld, e.exclusive, std::nullopt});
            } catch (const EFileBusyError &) {
                throw Exception(QStringLiteral("ファイル %1 は他の処理が書き込み中です。")
                                    .arg(QDir::toNativeSeparators(e.fileName)));
            } catch (const EFileWriteError &error) {
                throw Exception(fileError(e.fileName, error.reason()));
            }
        }
        // No text is pending at this point, since both EndObject and TakeBackObject leave the
        // buffer empty; the writer's size is thus the exact end of the earlier objects' text.
        e.mark = e.writer->Size();
        m_current << &e;
        if (!e.open) {
            e.open = true;
            m_open << &e;
        }
    }
    return *e.sink;
}

// Encodes the held text and hands it to the writer. The empty test comes first, so an entry that
// was asked for but got no text writes nothing.
void TScriptFiles::flush(TEntry &e)
{
    if (e.pending.isEmpty())
        return;
    // Counted under the current object, not the run: if the object is taken back, its losses
    // vanish with its text.
    countLost(m_objectLost, e.fileName, e.pending);
    const QByteArray bytes = m_encoding->GetBytes(e.pending);
    // resize keeps the buffer: a long script refills it many times.
    e.pending.resize(0);
    try {
        e.writer->Write(bytes);
    } catch (const EFileWriteError &error) {
        throw Exception(fileError(e.fileName, error.reason()));
    }
}

// Makes the current object's text part of the run. Every file is flushed before any state changes,
// and one failure takes the object back from all its files, so an object stays in all of them or
// in none.
void TScriptFiles::EndObject()
{
    try {
        for (TEntry *e : std::as_const(m_current))
            flush(*e);
    } catch (...) {
        TakeBackObject();
        throw;
    }
    m_objectFiles.clear();
    // The exchange empties the object's list while its records are merged into the run's totals.
    for (const TLost &lost : std::exchange(m_objectLost, {}))
        mergeLost(m_lost, lost);
    for (TEntry *e : std::as_const(m_current)) {
        // From here on a take-back cuts this file to its mark instead of dropping it, because it
        // holds an object that stays.
        e->kept = true;
        e->mark = -1;
        m_objectFiles << e->fileName;
    }
    // Tells the next BeginObject which files to leave open; consecutive objects often share one,
    // as a single script file does.
    m_last = m_current;
    m_current.clear();
}

// Counts two kinds of loss: characters the encoding replaces with its mark, and characters it
// writes as a different one. Text without either adds no record.
void TScriptFiles::countLost(QList<TLost> &into, const QString &fileName, QStringView text) const
{
    const TEncoding::Replaced replaced = m_encoding->ReplacedCharacters(text);
    if (replaced.count == 0 && replaced.changed == 0)
        return;
    TLost lost{fileName, replaced.count, QString(), replaced.changed, QString()};
    // A negative index means that this kind of loss did not occur, and its example stays empty.
    if (replaced.first >= 0)
        lost.FirstReplaced = TEncoding::CharacterAt(text, replaced.first);
    if (replaced.firstChanged >= 0)
        lost.FirstChanged = TEncoding::CharacterAt(text, replaced.firstChanged);
    mergeLost(into, lost);
}

// Sums the losses of the run over all files and shows one example for each kind, from the first
// file in the list that has it. The result is empty when nothing was lost. Commit leaves m_lost
// alone, so the text can be asked for afterwards too.
QString TScriptFiles::LostWarning() const
{
    qsizetype replaced = 0;
    qsizetype changed = 0;
    const TLost *firstReplaced = nullptr;
    const TLost *firstChanged = nullptr;
    for (const TLost &lost : m_lost) {
        replaced += lost.Replaced;
        changed += lost.Changed;
        if (!firstReplaced && lost.Replaced > 0)
            firstReplaced = &lost;
        if (!firstChanged && lost.Changed > 0)
            firstChanged = &lost;
    }
    const QString name = m_encoding->ShownName();
    QStringList parts;
    if (firstReplaced) {
        const QString mark = m_encoding->ReplacementMark();
        // The encoding's name and the count are filled in first, and the file name and character
        // last in one call, so a "%" and digits in them stay as they are.
        parts << QStringLiteral("%1 で表せない文字 %2 個を \"%3\" に置き換えて出力しました。\n最初の文字: %4 の「%5」")
                     .arg(name)
                     .arg(replaced)
                     .arg(mark, QDir::toNativeSeparators(firstReplaced->File), firstReplaced->FirstReplaced);
    }
    if (firstChanged) {
        parts << QStringLiteral("%1 で同じ文字として書けない文字 %2 個を別の文字に置き換えて出力しました。\n"
                                "最初の文字: %3 の「%4」（「%5」として出力）")
                     .arg(name)
                     .arg(changed)
                     .arg(QDir::toNativeSeparators(firstChanged->File), firstChanged->FirstChanged,
                          m_encoding->ReadsBackAs(firstChanged->FirstChanged));
    }
    return parts.join(QLatin1Char('\n'));
}

// For an entry of which nothing is kept. The entry itself stays in the map with its sink, and the
// next Sink call gives it a new writer.
void TScriptFiles::forget(TEntry &e)
{
    // Nothing of it stayed: the file stays as it was, no temporary file
    // waits for the run's end, and a later object begins it anew.
    e.writer.reset();
    e.open = false;
    m_open.removeOne(&e);
}

// Undoes the current object in each file it used. Held text is dropped; a file with earlier
// objects is cut back to the mark, and a file without any loses its writer. If an object began at
// position 500 and has written up to 700, the file goes back to 500.
void TScriptFiles::TakeBackObject()
{
    for (TEntry *e : std::as_const(m_current)) {
        e->pending.clear();
        if (!e->kept) {
            forget(*e);
        } else {
            // EndObject calls this while handling a failure, so a second write error is swallowed
            // here to let the first one reach the caller.
            try {
                e->writer->TakeBack(e->mark);
            } catch (const EFileWriteError &) {
                // The file stays cut: its commit refuses it.
            }
        }
        e->mark = -1;
    }
    m_objectFiles.clear();
    m_objectLost.clear();
    // With no last files, the next BeginObject pauses every file still open.
    m_last.clear();
    m_current.clear();
}

// Ends the run: an object not ended is taken back, the kept files are committed together, and the
// result maps each file that failed to its message. An empty result means that no file failed.
QHash<QString, QString> TScriptFiles::Commit()
{
    if (!m_current.isEmpty())
        TakeBackObject();
    QList<TCheckedFileWriter *> writers;
    for (const auto &[name, e] : m_entries)
        if (e->kept && e->writer)
            writers << e->writer.get();
    QHash<QString, QString> failures;
    for (const EFileWriteError &error : TCheckedFileWriter::CommitAll(writers))
        failures.insert(error.fileName(), fileError(error.fileName(), error.reason()));
    // Only files that did not fail enter m_written.
    for (TCheckedFileWriter *w : std::as_const(writers))
        if (!failures.contains(w->FileName()))
            m_written.insert(w->FileName());
    // Destroys the writers and sinks, so this has to follow the last use of the raw pointers in
    // `writers`.
    m_entries.clear();
    m_open.clear();
    m_last.clear();
    // Kept beyond this call, so that Refused can later tell which objects lost a file.
    m_refused.insert(failures);
    return failures;
}

// Gives the message of the first listed file that a commit refused, or an empty string. It has an
// answer only after Commit, which fills m_refused.
QString TScriptFiles::Refused(const QStringList &files) const
{
    for (const QString &f : files)
        if (const auto found = m_refused.constFind(f); found != m_refused.cend())
            return *found;
    return QString();
}

// --- Generators -------------------------------------------------------------------------------

void RegisterScriptGenerator(const QString &windowClass, TScriptGenerator generator)
{
    // An empty generator takes the registration away, and a second one for the same class replaces
    // the first.
    if (generator)
        generators().insert(windowClass, std::move(generator));
    else
        generators().remove(windowClass);
}

// An unknown class gives an empty function, so the result has to be tested before it is called.
TScriptGenerator FindScriptGenerator(const QString &windowClass)
{
    return generators().value(windowClass);
}

// Chooses the window class for an object kind and copies only the arguments that kind uses; the
// rest keep their defaults. Kind 45 takes database, schema, name, the new names and the index
// flag, while kind 97 takes the name alone even if a database was passed.
TScriptCall ScriptCall(int ObjectType, const QString &Database, const QString &Schema, const QString &ObjectName,
                       const QString &NewSchema, const QString &NewObjectName, const QString &TableName, bool Index)
{
    TScriptCall call;
    TScriptRequest &r = call.Request;
    r.ObjectType = ObjectType;
    // The three flags stand for database, schema and the new schema and name, in that order; the
    // object's name is copied for all kinds.
    auto take = [&](const char *windowClass, bool database, bool schema, bool copy) {
        call.WindowClass = QLatin1String(windowClass);
        if (database)
            r.Database = Database;
        if (schema)
            r.Schema = Schema;
        r.ObjectName = ObjectName;
        if (copy) {
            r.NewSchema = NewSchema;
            r.NewObjectName = NewObjectName;
        }
    };
    switch (ObjectType) {
    case 1: take("Tfrmdb", true, true, false); break;
    case 2:
    case 3: take("TfrmUser", true, false, false); break;
    case 4:
    case 125:
    case 126: take("TfrmSchema", true, true, false); break;
    case 45:
        take("TfrmTable", true, true, true);
        r.Index = Index;
        break;
    case 46:
        take("TfrmIndex", true, true, false);
        r.TableName = TableName;
        break;
    case 47: take("TfrmView", true, true, true); break;
    case 51:
    case 52: take("TfrmSource", true, true, true); break;
    case 57: take("TfrmTrigger", true, true, true); break;
    case 58: take("TfrmSeq", true, true, true); break;
    case 60: take("TfrmSynonym", true, true, false); break;
    case 66: take("TfrmConst", true, true, false); break;
    case 68: take("TfrmRole", true, true, false); break;
    case 69:
    case 71: take("TfrmTBS", true, false, false); break;
    case 97: take("TfrmJob", false, false, false); break;
    case 117: take("Tfrmjobschedule", false, false, false); break;
    case 119:
    case 120: take("TfrmLogin", false, false, false); break;
    // No window class: OutputScript reads this as a kind without a script.
    default: return {};
    }
    return call;
}

// Writes one object's script to the stream, with the DROP pass before the CREATE pass. It returns
// false, with the reason in Error, when there is no generator or the CREATE pass fails. Exceptions
// of a generator end here, so a caller has to look at the result.
bool TfrmObject::OutputScript(int ObjectType, const QString &Database, const QString &Schema, const QString &ObjectName,
                              TScriptSink &Stream, const QString &NewSchema, const QString &NewObjectName,
                              bool AppendDrop, const QString &TableName, QString *Error, const TScriptOption *Options)
{
    const TScriptOption &given = Options ? *Options : ScriptOption;
    const TScriptCall call =
        ScriptCall(ObjectType, Database, Schema, ObjectName, NewSchema, NewObjectName, TableName, given.Index);
    // A kind without a script counts as done, not as a failure, so a mixed selection can pass
    // through.
    if (call.WindowClass.isEmpty())
        return true;
    const TScriptGenerator generator = FindScriptGenerator(call.WindowClass);
    if (!generator) {
        // Every kind of the table has its generator once the folders are
        // registered (a test holds them to it).
        qWarning("no script generator registered for %s", qPrintable(call.WindowClass));
        if (Error)
            *Error = QStringLiteral("スクリプトを作成できませんでした。");
        return false;
    }
    // Each pass reads its own copy of the options, so the global record is
    // never changed, however a generator ends.
    auto pass = [&](bool drop, QString &error) {
        TScriptOption options(given);
        // Set for each pass, whatever the given options say: AppendDrop alone decides whether a
        // DROP pass runs.
        options.Drop = drop;
        try {
            generator(this, call.Request, options, Stream);
            return true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("スクリプトを作成できませんでした。");
        }
        return false;
    };
    // A failing DROP pass is no failure of the object: its CREATE script is
    // what counts.
    QString error;
    if (AppendDrop)
        pass(true, error);
    error.clear();
    const bool written = pass(false, error);
    if (!written && Error)
        *Error = error;
    return written;
}

// --- Privilege scripts ------------------------------------------------------------------------

namespace {

// A permission's code in the catalogue and the words a GRANT statement uses for it.
struct TCodeName
{
    const char *code;
    const char *name;
};

// Permissions on a single object, for servers from version 9 on. A code not listed here comes back
// from the query without a privilege, and GrantScript then writes a comment line instead of a
// statement.
const TCodeName kObjectPermissions[] = {
    {"AL", "ALTER"},          {"CL", "CONTROL"}, {"DL", "DELETE"},          {"EX", "EXECUTE"},
    {"IN", "INSERT"},         {"RC", "RECEIVE"}, {"RF", "REFERENCES"},      {"SL", "SELECT"},
    {"TO", "TAKE OWNERSHIP"}, {"UP", "UPDATE"},  {"VW", "VIEW DEFINITION"}, {"VWCT", "VIEW CHANGE TRACKING"},
};

// Permissions on the database itself. DatabasePermissionCodes hands out the same table in this
// order, so an entry added here reaches both the query and that list.
const TCodeName kDatabasePermissions[] = {
    {"AL", "ALTER"},
    {"ALAK", "ALTER ANY ASYMMETRIC KEY"},
    {"ALAR", "ALTER ANY APPLICATION ROLE"},
    {"ALAS", "ALTER ANY ASSEMBLY"},
    {"ALCF", "ALTER ANY CERTIFICATE"},
    {"ALDS", "ALTER ANY DATASPACE"},
    {"ALED", "ALTER ANY DATABASE EVENT NOTIFICATION"},
    {"ALFT", "ALTER ANY FULLTEXT CATALOG"},
    {"ALMT", "ALTER ANY MESSAGE TYPE"},
    {"ALRL", "ALTER ANY ROLE"},
    {"ALRT", "ALTER ANY ROUTE"},
    {"ALSB", "ALTER ANY REMOTE SERVICE BINDING"},
    {"ALSC", "ALTER ANY CONTRACT"},
    {"ALSK", "ALTER ANY SYMMETRIC KEY"},
    {"ALSM", "ALTER ANY SCHEMA"},
    {"ALSV", "ALTER ANY SERVICE"},
    {"ALTG", "ALTER ANY DATABASE DDL TRIGGER"},
    {"ALUS", "ALTER ANY USER"},
    {"AUTH", "AUTHENTICATE"},
    {"BADB", "BACKUP DATABASE"},
    {"BALO", "BACKUP LOG"},
    {"CL", "CONTROL"},
    {"CO", "CONNECT"},
    {"CORP", "CONNECT REPLICATION"},
    {"CP", "CHECKPOINT"},
    {"CRAG", "CREATE AGGREGATE"},
    {"CRAK", "CREATE ASYMMETRIC KEY"},
    {"CRAS", "CREATE ASSEMBLY"},
    {"CRCF", "CREATE CERTIFICATE"},
    {"CRDB", "CREATE DATABASE"},
    {"CRDF", "CREATE DEFAULT"},
    {"CRED", "CREATE DATABASE DDL EVENT NOTIFICATION"},
    {"CRFN", "CREATE FUNCTION"},
    {"CRFT", "CREATE FULLTEXT CATALOG"},
    {"CRMT", "CREATE MESSAGE TYPE"},
    {"CRPR", "CREATE PROCEDURE"},
    {"CRQU", "CREATE QUEUE"},
    {"CRRL", "CREATE ROLE"},
    {"CRRT", "CREATE ROUTE"},
    {"CRRU", "CREATE RULE"},
    {"CRSB", "CREATE REMOTE SERVICE BINDING"},
    {"CRSC", "CREATE CONTRACT"},
    {"CRSK", "CREATE SYMMETRIC KEY"},
    {"CRSM", "CREATE SCHEMA"},
    {"CRSN", "CREATE SYNONYM"},
    {"CRSV", "CREATE SERVICE"},
    {"CRTB", "CREATE TABLE"},
    {"CRTY", "CREATE TYPE"},
    {"CRVW", "CREATE VIEW"},
    {"CRXS", "CREATE XML SCHEMA COLLECTION"},
    {"DL", "DELETE"},
    {"EX", "EXECUTE"},
    {"IM", "IMPERSONATE"},
    {"IN", "INSERT"},
    {"RC", "RECEIVE"},
    {"RF", "REFERENCES"},
    {"SL", "SELECT"},
    {"SN", "SEND"},
    {"SPLN", "SHOWPLAN"},
    {"SUQN", "SUBSCRIBE QUERY NOTIFICATIONS"},
    {"TO", "TAKE OWNERSHIP"},
    {"UP", "UPDATE"},
    {"VW", "VIEW DEFINITION"},
    {"VWDS", "VIEW DATABASE STATE"},
};

// The numeric action codes that servers before version 9 keep in sysprotects, used for objects and
// databases alike.
const std::pair<int, const char *> kActions8[] = {
    {26, "REFERENCES"},      {178, "CREATE FUNCTION"},  {193, "SELECT"},       {195, "INSERT"},
    {196, "DELETE"},         {197, "UPDATE"},           {198, "CREATE TABLE"}, {203, "CREATE DATABASE"},
    {207, "CREATE VIEW"},    {222, "CREATE PROCEDURE"}, {224, "EXECUTE"},      {228, "BACKUP DATABASE"},
    {233, "CREATE DEFAULT"}, {235, "BACKUP LOG"},       {236, "CREATE RULE"},
};

// Builds the SELECT column that names a permission: "case b.type when 'AL' then N'ALTER' ... end
// as PRIVILEGE". The query has to give the permission table the alias b. Codes shorter than the
// four-character column still match, because SQL Server ignores trailing blanks in a comparison.
template<size_t N>
QString typeCase(const TCodeName (&codes)[N])
{
    QString s = QStringLiteral("case b.type");
    for (const TCodeName &c : codes)
        s += QStringLiteral(" when '%1' then N'%2'").arg(QLatin1String(c.code), QLatin1String(c.name));
    return s + QStringLiteral(" end as PRIVILEGE");
}

QString actionCase()
{
    QString s = QStringLiteral("case b.action");
    for (const auto &[code, name] : kActions8)
        s += QStringLiteral(" when %1 then N'%2'").arg(code).arg(QLatin1String(name));
    return s + QStringLiteral(" end as PRIVILEGE");
}

// Yields the same three words as the state_desc columns of the newer queries, so GrantScript need
// not know the server version.
const QString kProtectType = QStringLiteral(
    "case when b.protecttype = 204 then N'YES' when b.protecttype = 206 then N'DENY' else N'NO' end as GRANTABLE");

} // namespace

QList<QPair<QString, QString>> DatabasePermissionCodes()
{
    QList<QPair<QString, QString>> codes;
    for (const TCodeName &c : kDatabasePermissions)
        codes << qMakePair(QString::fromLatin1(c.code), QString::fromLatin1(c.name));
    return codes;
}

// Chooses one of four queries by server version and by object or database. All give the same five
// columns, grantee, privilege, grantable, name and code, which OutputGrant reads by position. The
// object queries need :OWNER and :NAME; the database queries take no parameters. The order by the
// first three columns keeps the script the same from run to run.
QString GrantQuerySQL(int DBVer, bool IsDB)
{
    const QString order = QStringLiteral(" order by 1, 2, 3");
    // minor_id = 0 keeps to permissions on the whole object and leaves those on single columns
    // out.
    if (!IsDB && DBVer >= 9)
        return QStringLiteral("select d.name as GRANTEE, ") + typeCase(kObjectPermissions)
               + QStringLiteral(", case when b.state_desc = N'GRANT_WITH_GRANT_OPTION' then N'YES'"
                                " when b.state_desc = N'DENY' then N'DENY' else N'NO' end as GRANTABLE"
                                ", a.name, b.type as CODE"
                                " from sys.objects as a"
                                " inner join sys.database_permissions as b on b.major_id = a.object_id"
                                " and b.minor_id = 0 and b.class = 1"
                                " inner join sys.database_principals as c on c.principal_id = b.grantor_principal_id"
                                " inner join sys.database_principals as d on d.principal_id = b.grantee_principal_id"
                                " where (b.minor_id = 0)"
                                " and (a.object_id = object_id(quotename(:OWNER) + N'.' + quotename(:NAME)))")
               + order;
    if (!IsDB)
        return QStringLiteral("select user_name(a.grantee) as GRANTEE, ") + actionCase() + QStringLiteral(", ")
               + kProtectType
               + QStringLiteral(", object_name(b.id), b.action as CODE"
                                " from syspermissions a"
                                " inner join sysprotects b on a.id = b.id and b.uid = a.grantee"
                                " inner join sysobjects c on a.id = c.id"
                                " where user_name(c.uid) = :OWNER collate database_default"
                                " and object_name(a.id) = :NAME collate database_default")
               + order;
    if (DBVer >= 9)
        return QStringLiteral("select user_name(b.grantee_principal_id) as GRANTEE, ") + typeCase(kDatabasePermissions)
               + QStringLiteral(", case when b.state_desc = N'GRANT_WITH_GRANT_OPTION' then N'YES'"
                                " when b.state_desc = N'DENY' then N'DENY' else N'NO' end as GRANTABLE"
                                ", db_name(), b.type as CODE"
                                " from sys.database_permissions b"
                                " where b.class_desc = N'DATABASE'")
               + order;
    // In these tables id 0 stands for the database, not for an object.
    return QStringLiteral("select user_name(b.uid) as GRANTEE, ") + actionCase() + QStringLiteral(", ") + kProtectType
           + QStringLiteral(", db_name(), b.action as CODE"
                            " from sysprotects b"
                            " inner join syspermissions a on a.id = b.id"
                            " where a.id = 0")
           + order;
}

// Turns permission rows into script lines without touching the server; all it needs to know of the
// session comes in the context.
QStringList GrantScript(const TGrantContext &c, const QList<TGrantRow> &rows)
{
    QStringList lines;
    const QString go = QStringLiteral("go");
    const bool otherDatabase = c.Database.trimmed() != c.CurrentDatabase;
    // Option 0 writes the "use" line whenever there are rows, option 1 when the database differs
    // from the session's, and other values leave it out. Azure SQL Database cannot switch
    // databases with "use", so it gets none.
    if (!c.IsAzure && ((!rows.isEmpty() && c.DatabaseOption == 0) || (c.DatabaseOption == 1 && otherDatabase)))
        lines << TrimBlanks(UseText(c.Database)) << go;

    // Option 0 puts the schema before every object name, option 1 only when it is not the default
    // one: with default schema dbo, an object of sales is qualified and one of dbo is not.
    const bool qualified = c.OwnerOption == 0 || (c.OwnerOption == 1 && c.Schema != c.DefaultSchema);
    for (const TGrantRow &row : rows) {
        // Database permissions are written only for grantees in the list that OutputGrant loads;
        // for an object the list is not loaded and not looked at.
        if (c.IsDB && !c.Principals.contains(row.Grantee))
            continue;
        const QString privilege = row.Privilege.trimmed();
        if (privilege.isEmpty()) {
            // A permission this program does not know: no statement the
            // server would refuse, but a trace of it.
            lines << QStringLiteral("-- type ") + row.Code.trimmed();
            continue;
        }
        // For SELECT on T to u, a grantable of DENY gives "DENY SELECT ON T TO u", NO gives the
        // same with GRANT, and YES adds WITH GRANT OPTION to the GRANT.
        QString statement =
            (row.Grantable == QLatin1String("DENY") ? QStringLiteral("DENY ") : QStringLiteral("GRANT ")) + privilege;
        if (!c.IsDB)
            statement +=
                QStringLiteral(" ON ")
                + (qualified ? QuoteName(c.Schema) + QLatin1Char('.') + QuoteName(row.Name) : QuoteName(row.Name));
        statement += QStringLiteral(" TO ") + QuoteName(row.Grantee);
        if (row.Grantable == QLatin1String("YES"))
            statement += QStringLiteral(" WITH GRANT OPTION");
        lines << statement << go;
    }
    return lines;
}

// Reads the permissions of an object or of the whole database and writes them as GRANT and DENY
// statements. Nothing is written when GrantScript returns no lines.
void TfrmObject::OutputGrant(const QString &Database, const QString &Schema, const QString &ObjectName,
                             TScriptSink &Stream, bool IsDB, const TScriptOption *Options)
{
    // On Azure another database cannot be reached from this connection, so its permissions are
    // passed over without an error.
    if (IsAzure && Database.toUpper() != g_DataBase.toUpper())
        return;
    const TScriptOption &options = Options ? *Options : ScriptOption;
    TGrantContext c;
    c.IsDB = IsDB;
    c.IsAzure = IsAzure;
    c.DatabaseOption = options.Database;
    c.OwnerOption = options.Owner;
    c.Database = Database;
    c.Schema = Schema;
    // Taken before the query's "use" line moves the session.
    c.CurrentDatabase = dmSQLServer->DataBase();
    c.DefaultSchema = GetCurrentSchema();

    QList<TGrantRow> rows;
    {
        TSQLWaitCursor wait;
        const QString sql = Use(Database) + GrantQuerySQL(DBVer, IsDB);
        // The parameters go along only for an object, as the database queries have no :OWNER or
        // :NAME to bind.
        TFDQuery *query = IsDB ? OpenSQL(sql) : OpenSQL(sql, {Schema, ObjectName});
        // The positions follow the column order of GrantQuerySQL. The third column is trimmed
        // because GrantScript compares it exactly with YES and DENY.
        for (; !query->Eof(); query->Next())
            rows << TGrantRow{query->Fields(0)->AsString(), query->Fields(1)->AsString(),
                              query->Fields(2)->AsString().trimmed(), query->Fields(3)->AsString(),
                              query->Fields(4)->AsString()};
        query->Close();
    }
    if (IsDB)
        GetUser(c.Principals, Database, true);
    const QStringList lines = GrantScript(c, rows);
    if (!lines.isEmpty())
        Stream.Write(lines.join(kCRLF) + kCRLF);
}

// --- Name tables ------------------------------------------------------------------------------

TNameTableParts SplitNameTable(const QString &line, const QString &currentDatabase, const QString &defaultSchema)
{
    // Reads a dotted name from its right end: "T" is a table, "s.T" has its schema, "d.s.T" its
    // database too, and missing parts come from the arguments. With more than three pieces the
    // schema cannot be told, so SchemaKnown is cleared and only the last piece is used.
    TNameTableParts parts;
    parts.Database = currentDatabase;
    parts.Schema = defaultSchema;
    const QStringList pieces = line.split(QLatin1Char('.'));
    parts.Table = pieces.last();
    if (pieces.size() == 2) {
        parts.Schema = pieces.at(0);
    } else if (pieces.size() == 3) {
        parts.Database = pieces.at(0);
        parts.Schema = pieces.at(1);
    } else if (pieces.size() > 3) {
        parts.SchemaKnown = false;
    }
    return parts;
}

// Gives the full three-part name, each part bracketed on its own. With current database Shop,
// "sales.Orders" gives Shop, sales and Orders. A blank line gives an empty string.
QString QualifiedNameTable(const QString &line, const QString &currentDatabase, const QString &defaultSchema)
{
    if (line.trimmed().isEmpty())
        return QString();
    const TNameTableParts p = SplitNameTable(line.trimmed(), currentDatabase, defaultSchema);
    return BracketName(p.Database) + QLatin1Char('.') + BracketName(p.Schema) + QLatin1Char('.') + BracketName(p.Table);
}

QString NameTableLine(const QString &server)
{
    // The "=" belongs to the prefix, so a search for SRV1 does not match the entry of SRV10.
    const QString prefix = server + QLatin1Char('=');
    for (const QString &line : std::as_const(ScriptOption.NameTable))
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return QString();
}

// Changes the global options: the server's first entry is replaced where it stands, or a new one
// is added at the end, so repeated calls do not pile up entries.
void SetNameTableLine(const QString &server, const QString &line)
{
    const QString prefix = server + QLatin1Char('=');
    QStringList &list = ScriptOption.NameTable;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(prefix, Qt::CaseInsensitive)) {
            list[i] = prefix + line;
            return;
        }
    }
    list << prefix + line;
}

// --- Script output paths ----------------------------------------------------------------------

TScriptLayout::TScriptLayout(const QString &path, const TScriptOption &options, int treeSort)
    : m_path(path)
    , m_dataPath(options.Path.isEmpty() || options.Path.endsWith(QLatin1Char('/')) ? options.Path
                                                                                   : options.Path + QLatin1Char('/'))
    , m_oneScript(options.OneScript)
    , m_dataFiles(!options.OneScript && options.Insert && options.InsertMode == 1)
    , m_dir(options.Dir)
    , m_grantMode(options.GrantMode)
    , m_treeSort(treeSort)
{
}

// Builds nested folders level by level; each result ends in "/" and is the parent of the next.
// Parts are appended directly to m_path, so for a run of many files it has to end in "/" itself.
QString TScriptLayout::folders(const QStringList &parts)
{
    QString folder = m_path;
    for (const QString &part : parts)
        folder = m_names.Part(folder, part, QStringLiteral("/"));
    return folder;
}

QString TScriptLayout::leaf(const QString &folder, const TScriptFileName &file)
{
    // A script name given for the object is used as it stands after filtering; it bypasses
    // m_names, so clashes are not looked for here.
    if (!file.ScriptName.isEmpty())
        return folder + relativeFile(file.ScriptName);
    // Index names are unique per table only: the table's part comes first,
    // named as a folder would be.
    const QString parent = file.IsIndex ? m_names.Part(folder, file.IndexTable, QStringLiteral(".")) : folder;
    return m_names.Part(parent, file.Name, QStringLiteral(".SQL"));
}

// Claims an object's paths before the run writes anything, by asking for them and dropping the
// results. Names that need no filtering get their plain file names this way, whatever the order of
// output. It has to be called before the first ObjectFile of the run to have that effect.
void TScriptLayout::Reserve(const QString &database, const QString &schema, const QString &typeWord,
                            const TScriptFileName &file, bool table)
{
    if (m_oneScript)
        return;
    try {
        // A name the filter would change claims nothing, so it cannot take the plain path of
        // another object; it gets its own path when it is written.
        for (const QString &part : {database, schema, typeWord, file.Name, file.IndexTable})
            if (RemoveInvalidFileChars(part) != part)
                return;
        if (file.ScriptName.isEmpty()) {
            ObjectFile(database, schema, typeWord, file);
            GrantFile(database, schema, typeWord, file);
        }
        if (table && m_dataFiles)
            TableDataPath(m_names, m_dataPath, m_treeSort != 1, database, schema, file.Name);
    } catch (const Exception &) {
        // A name no file can take is told of by its own object.
    }
}

// Gives the file of an object's script. With folders on, tree sort 1 gives
// "TABLE/Shop/dbo/Orders.SQL" and other sorts "Shop/dbo/TABLE/Orders.SQL", below m_path. Asking
// again for the same object gives the same path.
QString TScriptLayout::ObjectFile(const QString &database, const QString &schema, const QString &typeWord,
                                  const TScriptFileName &file)
{
    if (m_oneScript)
        return m_path;
    if (!m_dir)
        return leaf(m_path, file);
    if (m_treeSort == 1)
        return leaf(folders({typeWord, database, schema}), file);
    return leaf(folders({database, schema, typeWord}), file);
}

// Gives the separate file for an object's privileges, or an empty string when there is none. Mode
// 1 gives each object its own file in a GRANT folder, such as "Shop/dbo/GRANT/Orders.SQL"; other
// modes share a "_GRANT.SQL" at the root, per type word or per schema.
QString TScriptLayout::GrantFile(const QString &database, const QString &schema, const QString &typeWord,
                                 const TScriptFileName &file)
{
    if (m_oneScript || m_grantMode == 0)
        return QString();
    const QString grant = QStringLiteral("GRANT");
    if (m_grantMode == 1) {
        if (m_treeSort == 1)
            return leaf(folders({grant, database, schema}), file);
        return leaf(folders({database, schema, grant}), file);
    }
    // Every object's privileges in one file: named by no object.
    const QString shared = QStringLiteral("_GRANT.SQL");
    if (!m_dir)
        return m_path + shared;
    if (m_treeSort == 1)
        return folders({typeWord}) + shared;
    return folders({database, schema}) + shared;
}

namespace {
// Set by Running and null outside a run. They are plain pointers without a lock and own nothing.
TObjectFileNames *g_runNames = nullptr;
TScriptFiles *g_runFiles = nullptr;
} // namespace

TObjectFileNames *TScriptLayout::RunNames()
{
    return g_runNames;
}

TScriptFiles *TScriptLayout::RunFiles()
{
    return g_runFiles;
}

// Publishes the names and files of a run and remembers the pair that was there before, so runs can
// nest. Both arguments have to outlive the guard, and guards have to end in the reverse order of
// their start, as local variables do.
TScriptLayout::Running::Running(TScriptLayout &layout, TScriptFiles &files)
    : m_names(g_runNames)
    , m_files(g_runFiles)
{
    g_runNames = &layout.m_names;
    g_runFiles = &files;
}

TScriptLayout::Running::~Running()
{
    g_runNames = m_names;
    g_runFiles = m_files;
}

// Describes the names that had to give way to another, for files really written. Paths under
// m_path are shown without it; table data can lie elsewhere and then keeps its full path.
QStringList TScriptLayout::Clashes(const QSet<QString> &written) const
{
    const auto shown = [this](const QString &path) {
        return QDir::toNativeSeparators(path.startsWith(m_path) ? path.mid(m_path.size()) : path);
    };
    QStringList lines;
    for (const TObjectFileNames::TClash &c : m_names.WrittenClashes(written))
        lines << QStringLiteral("%1：%2（%3 は %4）").arg(c.Name, shown(c.Path), c.OtherName, shown(c.OtherPath));
    return lines;
}

// A pattern for the caller to fill: %1 is the number of objects in all, %2 those written and %3
// those left.
QString ScriptOutputStoppedText()
{
    return QStringLiteral("ESC キーによりスクリプト出力を中止しました。\r\n\r\n%1 件中 %2 件を出力しました。"
                          "残りの %3 件は出力されていません。");
}

// --- File names made from object names ------------------------------------------------------

QString EscapedFileNamePart(const QString &name, bool letters)
{
    // "%" is escaped as well, so a name that already looks escaped cannot be mistaken for the
    // escaped form of another.
    static const QString kEscaped = QStringLiteral("/*?\\:<>\"|%.");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // A character counts as a letter with case when its two case forms differ; digits and kana
        // do not, and stay readable.
        const bool cased = c.toLower() != c.toUpper();
        if (u < 0x20 || u == 0x7F || kEscaped.contains(c) || (letters && cased)) {
            // Two hex digits below 0x100, otherwise "%u" and four: "a.b" gives "a%2Eb", and with
            // letters on "Ab" gives "%41%62". As "u" is no hex digit, the two forms cannot be
            // confused.
            out += u < 0x100
                       ? QLatin1Char('%') + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper()
                       : QStringLiteral("%u") + QString::number(u, 16).rightJustified(4, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// Gives the path of a name below a parent, the same one each time it is asked for. It tries the
// filtered name, then special characters escaped, then letters too. If "Abc" holds "Abc.SQL",
// "abc" finds the first two forms taken, gets "%61%62%63.SQL", and the pair is noted as a clash.
QString TObjectFileNames::Part(const QString &parent, const QString &name, const QString &suffix)
{
    // The plain form first; the escaped ones only when it is taken.
    std::optional<TTaken> met;
    for (int form = 0;; ++form) {
        const QString path = parent + (form == 0 ? component(name) : EscapedFileNamePart(name, form == 2)) + suffix;
        // Compared without regard to case, since on Windows two paths that differ only in case are
        // one file.
        const QString key = path.toCaseFolded();
        const auto taken = m_taken.constFind(key);
        if (taken == m_taken.cend()) {
            if (met)
                m_clashes << TClash{name, path, met->Name, met->Path};
            m_taken.insert(key, {name, path});
            return path;
        }
        if (taken->Name == name)
            return taken->Path;
        // Keeps the first holder met, which is the one the clash names, even if the second form is
        // held by someone else.
        if (!met)
            met = *taken;
        // Every cased letter escaped and still taken: the same name.
        if (form == 2)
            return path;
    }
}

// Narrows the clashes to those that matter for the files in `written`. A clash between folders
// counts when at least one written file lies below the renamed folder.
QList<TObjectFileNames::TClash> TObjectFileNames::WrittenClashes(const QSet<QString> &written) const
{
    QList<TClash> out;
    for (const TClash &c : m_clashes) {
        bool has = written.contains(c.Path);
        if (!has && c.Path.endsWith(QLatin1Char('/')))
            has =
                std::any_of(written.cbegin(), written.cend(), [&c](const QString &f) { return f.startsWith(c.Path); });
        if (has)
            out << c;
    }
    return out;
}

// Gives a table's data file: "Shop/dbo/DATA/Orders.SQL" with the database first, otherwise
// "DATA/Shop/dbo/Orders.SQL". The path is put in front as it is, so it has to be empty or end in
// "/". The optional list receives each folder from the outermost in, without its closing slash.
QString TableDataPath(TObjectFileNames &names, const QString &path, bool databaseFirst, const QString &database,
                      const QString &schema, const QString &name, QStringList *folders)
{
    const QString data = QStringLiteral("DATA");
    QString folder = path;
    for (const QString &part :
         databaseFirst ? QStringList{database, schema, data} : QStringList{data, database, schema}) {
        folder = names.Part(folder, part, QStringLiteral("/"));
        if (folders)
            *folders << folder.chopped(1);
    }
    return names.Part(folder, name, QStringLiteral(".SQL"));
}

// --- Source history ---------------------------------------------------------------------------

QString SourceHistoryFile(const QString &folder, const QString &schema, int objectType, const QString &name,
                          bool numbered)
{
    // The folder has to end in "/", as the parts are appended directly. An empty schema adds no
    // level.
    QString base = folder;
    if (!schema.isEmpty())
        base += component(schema) + QLatin1Char('/');
    base += component(ObjTypeToName(objectType)) + QLatin1Char('/') + relativeFile(name);
    if (!numbered)
        return base + QStringLiteral(".sql");
    // Tries _00, _01 and so on until a name is free; the number is padded to two digits, so _99 is
    // followed by _100. Nothing is created here, so a second call before the file is written gives
    // the same path.
    for (int n = 0;; ++n) {
        const QString path = base + QStringLiteral("_%1.sql").arg(n, 2, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(path))
            return path;
    }
}
