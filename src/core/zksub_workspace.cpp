/*
 * Keeps the work space and the recent objects in two global lists and mirrors them in the settings
 * store, one subkey per entry. SaveWorkSpace and SaveRecentObjects replace a whole key with the
 * list in memory. The commands built on ChangeStoredWorkSpace instead read the store again under a
 * lock, touch single subkeys and then overwrite WorkSpaceList, so an AddWorkSpaceEntry not saved
 * before is lost. RecordRecentObject and AddWorkSpaceEntry change memory only. The helpers share
 * zkReg and its open key, so each step closes its key before the next one opens another.
 */
#include "core/zksub_workspace.h"

#include "core/zkreg.h"
#include "core/zksub.h"

#include <algorithm>

QList<TzkWorkSpace> WorkSpaceList;
QList<QList<TzkRecentObject>> RecentObjectLists;

namespace {

constexpr int kTable = 45; // the kind of an entry without one
// Only this kind shows its parent in RecentObjectTitle.
constexpr int kIndex = 46;

const QString kWorkSpaceKey = QStringLiteral("\\WORKSPACE");
const QString kRecentKey = QStringLiteral("\\RECENTOBJECT");

QString KeyPath(const QString &key)
{
    return ZK_REG_ROOT + key;
}

// Subkeys named by a decimal number come first, by number (the store
// enumerates "0, 1, 10, 2", which would scramble eleven entries and make the
// next save keep that order); other names follow in enumeration order.
QStringList EntryOrder(const QStringList &names)
{
    auto number = [](const QString &name, qulonglong &value) {
        // The digit test is needed because toULongLong also takes signs and blanks, as in "+1".
        // Digits too large for 64 bits clear ok, and the name goes to the others.
        bool ok = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); });
        if (ok)
            value = name.toULongLong(&ok);
        return ok;
    };
    QList<std::pair<qulonglong, QString>> numbered;
    QStringList others;
    for (const QString &name : names) {
        qulonglong value = 0;
        if (number(name, value))
            numbered.append({value, name});
        else
            others << name;
    }
    // Stable, so "1" and "01" keep their enumeration order. "0, 1, 10, 2, x" comes out as "0, 1,
    // 2, 10, x".
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &entry : std::as_const(numbered))
        out << entry.second;
    return out + others;
}

QStringList SubKeys(const QString &path, bool create)
{
    QStringList names;
    // A key that cannot be opened gives the same empty list as a key without subkeys; loading goes
    // on with nothing instead of failing.
    if (zkReg->OpenKey(path, create)) {
        names = zkReg->GetKeyNames();
        zkReg->CloseKey();
    }
    return EntryOrder(names);
}

template<class Entry>
void ReadEntry(const QString &path, Entry &entry)
{
    // The entry then keeps its member defaults, kind 0 and empty texts; kTable applies only when
    // the key opens but has no ObjectType.
    if (!zkReg->OpenKey(path, false))
        return;
    entry.ObjectType = zkReg->GetInteger(QStringLiteral("ObjectType"), kTable);
    entry.Title = zkReg->GetString(QStringLiteral("Title"), QString());
    entry.Schema = zkReg->GetString(QStringLiteral("Schema"), QString());
    entry.ObjectName = zkReg->GetString(QStringLiteral("ObjectName"), QString());
    entry.ParentObject = zkReg->GetString(QStringLiteral("ParentObject"), QString());
    entry.DataBase = zkReg->GetString(QStringLiteral("DataBase"), QString());
    entry.Connect = zkReg->GetString(QStringLiteral("Connect"), QString());
    zkReg->CloseKey();
}

void OpenForWrite(const QString &path)
{
    // Writing must throw where reading stays silent: the exception is what keeps the callers from
    // reaching Commit. On success the key stays open for the caller to write and close.
    if (!zkReg->OpenKey(path, true))
        throw ERegistryException(QStringLiteral("キー「%1」を作成できません").arg(path));
}

template<class Entry>
void WriteEntry(const QString &path, const Entry &entry)
{
    OpenForWrite(path);
    zkReg->WriteInteger(QStringLiteral("ObjectType"), entry.ObjectType);
    zkReg->WriteString(QStringLiteral("Title"), entry.Title);
    zkReg->WriteString(QStringLiteral("Schema"), entry.Schema);
    zkReg->WriteString(QStringLiteral("ObjectName"), entry.ObjectName);
    zkReg->WriteString(QStringLiteral("ParentObject"), entry.ParentObject);
    zkReg->WriteString(QStringLiteral("DataBase"), entry.DataBase);
    zkReg->WriteString(QStringLiteral("Connect"), entry.Connect);
    zkReg->CloseKey();
}

// Replaces `key` with what `write` puts there, in one write of the store;
// a failure drops the whole change and reaches the caller.
template<class Write>
void ReplaceKey(const QString &key, Write write)
{
    TRegistryBatch batch;
    try {
        // Deleting first removes surplus entries: with five stored and three in memory, subkeys 3
        // and 4 would otherwise load again.
        zkReg->DeleteKey(KeyPath(key));
        zkReg->CloseKey();
        write();
    } catch (...) {
        // A write that throws inside WriteEntry leaves its key open.
        zkReg->CloseKey();
        throw;
    }
    batch.Commit();
}

template<class A, class B>
bool SameObject(const A &a, const B &b)
{
    // Title and Connect are left out; callers that need the same connection compare Connect
    // themselves.
    return a.ObjectType == b.ObjectType && a.ObjectName == b.ObjectName && a.ParentObject == b.ParentObject
           && a.Schema == b.Schema && a.DataBase == b.DataBase;
}

} // namespace

void LoadWorkSpace()
{
    const QStringList names = SubKeys(KeyPath(kWorkSpaceKey), true);
    QList<TzkWorkSpace> list(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        ReadEntry(KeyPath(kWorkSpaceKey) + QLatin1Char('\\') + names.at(i), list[i]);
    WorkSpaceList = list;
}

void SaveWorkSpace()
{
    ReplaceKey(kWorkSpaceKey, [] {
        // Creates the key even for an empty list, since ReplaceKey has just deleted it.
        OpenForWrite(KeyPath(kWorkSpaceKey));
        zkReg->CloseKey();
        for (qsizetype i = 0; i < WorkSpaceList.size(); ++i)
            WriteEntry(KeyPath(kWorkSpaceKey) + QLatin1Char('\\') + QString::number(i), WorkSpaceList.at(i));
    });
}

void LoadRecentObjects()
{
    QList<QList<TzkRecentObject>> lists;
    // Names such as "DB0" are not plain numbers, so the lists keep the enumeration order.
    // RecordRecentObject finds a list by its Connect, not by its position.
    for (const QString &db : SubKeys(KeyPath(kRecentKey), true)) {
        const QString dbPath = KeyPath(kRecentKey) + QLatin1Char('\\') + db;
        const QStringList names = SubKeys(dbPath, false);
        // A list without entries would never be shown and never go away.
        if (names.isEmpty())
            continue;
        QList<TzkRecentObject> list(names.size());
        for (qsizetype k = 0; k < names.size(); ++k)
            ReadEntry(dbPath + QLatin1Char('\\') + names.at(k), list[k]);
        lists << list;
    }
    RecentObjectLists = lists;
}

void SaveRecentObjects()
{
    ReplaceKey(kRecentKey, [] {
        int written = 0;
        for (const QList<TzkRecentObject> &list : std::as_const(RecentObjectLists)) {
            if (list.isEmpty())
                continue;
            // Counts only the lists written, so an empty list between two others leaves no gap:
            // they become DB0 and DB1.
            const QString dbPath = KeyPath(kRecentKey) + QStringLiteral("\\DB") + QString::number(written++);
            OpenForWrite(dbPath);
            zkReg->WriteString(QStringLiteral("Connect"), list.first().Connect);
            zkReg->CloseKey();
            // The newest come first, so a full list of 11 loses its oldest entry here.
            const qsizetype count = std::min<qsizetype>(list.size(), kRecentObjectsSaved);
            for (qsizetype j = 0; j < count; ++j)
                WriteEntry(dbPath + QLatin1Char('\\') + QString::number(j), list.at(j));
        }
    });
}

namespace {

// The stored work space, read under an exclusive batch: its entries with
// the names of their keys.
struct TStoredWorkSpace
{
    // Parallel to entries: keys.at(i) names the subkey of entries.at(i). A change that adds or
    // removes must do so in both.
    QStringList keys;
    QList<TzkWorkSpace> entries;

    void Read()
    {
        keys = SubKeys(KeyPath(kWorkSpaceKey), true);
        entries.resize(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i)
            ReadEntry(EntryPath(keys.at(i)), entries[i]);
    }
    static QString EntryPath(const QString &key) { return KeyPath(kWorkSpaceKey) + QLatin1Char('\\') + key; }
    qsizetype Find(const TzkWorkSpace &entry) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (SameObject(entries.at(i), entry) && entries.at(i).Connect == entry.Connect)
                return i;
        return -1;
    }
    // After the last numbered key, so that the entry loads last.
    QString NextKey() const
    {
        // Gaps are not filled: keys 0, 1 and 10 give 11. Names that are not numbers are skipped,
        // and no keys give 0.
        qulonglong next = 0;
        for (const QString &key : keys) {
            bool ok = false;
            const qulonglong n = key.toULongLong(&ok);
            if (ok && n >= next)
                next = n + 1;
        }
        return QString::number(next);
    }
};

// Runs `change` on the work space as stored, under the settings file's lock,
// and writes what it changed; WorkSpaceList then holds what is stored.
template<class Change>
auto ChangeStoredWorkSpace(Change change)
{
    // Taken before Read, so that no other holder of the lock can change the store between the
    // reading and the writing.
    TRegistryBatch batch(HKEY_CURRENT_USER, TRegistryBatch::Exclusive);
    TStoredWorkSpace stored;
    auto result = [&] {
        try {
            stored.Read();
            return change(stored);
        } catch (...) {
            zkReg->CloseKey();
            throw;
        }
    }();
    // Also reached when `change` found nothing to do; WorkSpaceList still takes over the entries
    // just read.
    batch.Commit();
    // Comes after Commit, so a failure leaves WorkSpaceList as it was.
    WorkSpaceList = stored.entries;
    return result;
}

} // namespace

bool AddWorkSpaceEntries(const QList<TzkWorkSpace> &entries)
{
    return ChangeStoredWorkSpace([&entries](TStoredWorkSpace &stored) {
        bool added = false;
        for (const TzkWorkSpace &entry : entries) {
            if (stored.Find(entry) >= 0)
                continue;
            const QString key = stored.NextKey();
            WriteEntry(TStoredWorkSpace::EntryPath(key), entry);
            // Recorded at once, so that a duplicate later in `entries` is found by Find and the
            // next NextKey moves on, from 11 to 12 for example.
            stored.keys << key;
            stored.entries << entry;
            added = true;
        }
        return added;
    });
}

bool RenameWorkSpaceEntry(const TzkWorkSpace &entry, const QString &title)
{
    return ChangeStoredWorkSpace([&](TStoredWorkSpace &stored) {
        // The title takes no part in the match, so `entry` may carry any title.
        const qsizetype at = stored.Find(entry);
        if (at < 0)
            return false;
        OpenForWrite(TStoredWorkSpace::EntryPath(stored.keys.at(at)));
        zkReg->WriteString(QStringLiteral("Title"), title);
        zkReg->CloseKey();
        return true;
    });
}

int RemoveWorkSpaceEntries(const QList<TzkWorkSpace> &entries)
{
    return ChangeStoredWorkSpace([&entries](TStoredWorkSpace &stored) {
        int removed = 0;
        for (const TzkWorkSpace &entry : entries) {
            const qsizetype at = stored.Find(entry);
            if (at < 0)
                continue;
            // takeAt drops the key from the list while handing it to DeleteKey; removeAt with the
            // same index keeps both lists aligned. The remaining subkeys are not renumbered, and
            // loading copes with the gaps.
            zkReg->DeleteKey(TStoredWorkSpace::EntryPath(stored.keys.takeAt(at)));
            stored.entries.removeAt(at);
            ++removed;
        }
        return removed;
    });
}

int FindWorkSpaceEntry(const TzkWorkSpace &entry)
{
    for (qsizetype i = 0; i < WorkSpaceList.size(); ++i) {
        const TzkWorkSpace &e = WorkSpaceList.at(i);
        if (SameObject(e, entry) && e.Connect == entry.Connect)
            return int(i);
    }
    return -1;
}

bool AddWorkSpaceEntry(const TzkWorkSpace &entry)
{
    if (FindWorkSpaceEntry(entry) >= 0)
        return false;
    WorkSpaceList << entry;
    return true;
}

QString RecentObjectTitle(int ObjectType, const QString &DataBase, const QString &Schema, const QString &ObjectName,
                          const QString &ParentObject)
{
    // An index with a blank parent falls through to the short form: "IX1 (db.dbo.T1)" with parent
    // T1, "IX1 (db.dbo)" without.
    if (ObjectType == kIndex && !ParentObject.trimmed().isEmpty())
        return ObjectName + QStringLiteral(" (") + DataBase + QLatin1Char('.') + Schema + QLatin1Char('.')
               + ParentObject + QLatin1Char(')');
    return ObjectName + QStringLiteral(" (") + DataBase + QLatin1Char('.') + Schema + QLatin1Char(')');
}

void RecordRecentObject(int ObjectType, const QString &DataBase, const QString &Schema, const QString &ObjectName,
                        const QString &ParentObject, const QString &Connect)
{
    TzkRecentObject entry;
    entry.ObjectType = ObjectType;
    entry.Title = RecentObjectTitle(ObjectType, DataBase, Schema, ObjectName, ParentObject);
    entry.Schema = Schema;
    entry.ObjectName = ObjectName;
    entry.ParentObject = ParentObject;
    entry.DataBase = DataBase;
    entry.Connect = Connect;
    for (QList<TzkRecentObject> &list : RecentObjectLists) {
        // The first entry's Connect stands for the whole list, so an empty list belongs to no
        // connection and is passed over.
        if (list.isEmpty() || list.first().Connect != Connect)
            continue;
        const auto known = std::find_if(list.begin(), list.end(), [&](const TzkRecentObject &e) {
            return SameObject(e, entry) && e.Connect == Connect;
        });
        // Erasing before prepending keeps the length for a known object; only a new one can push
        // the list past the limit, and then resize drops the oldest at the end.
        if (known != list.end())
            list.erase(known);
        list.prepend(entry);
        if (list.size() > kRecentObjectsKept)
            list.resize(kRecentObjectsKept);
        return;
    }
    RecentObjectLists.append(QList<TzkRecentObject>{entry});
}
