#pragma once

#include "platform/encoding/filelock.h"
#include "platform/registry/regtree.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

enum class RegHive { CurrentUser, LocalMachine };

// One hive of the settings store, kept in a registry export file in the
// store's root folder. Changes stay in memory (and in a journal of this
// process's changes) until flush(); flush takes a file lock, re-reads the
// file, replays this process's changes onto it and replaces the file
// atomically, so two programs that change different values both keep them.
//
// The store also knows, value by value, what the file held when this
// program last read or wrote it. A write of a record's whole state (every
// option at exit, a window's layout at its close) passes `keepOthers`: a
// value written as this program last knew it is no change of this
// program's, so another program's value stored since stays.
class RegistryStore
{
public:
    static RegistryStore &hive(RegHive h);

    // A store of its own on the same folder, as a second copy of the program
    // has one; hive() answers with it while use() has put it in place
    // (nullptr puts this program's own back). For tests that stand for two
    // copies in one process. use() returns the store in use before.
    static std::unique_ptr<RegistryStore> separate(RegHive h);
    static RegistryStore *use(RegHive h, RegistryStore *store);

    // The folder that holds the hive files: $ZK_REGISTRY_ROOT when set, else
    // the user's configuration folder + "/zekalon".
    static QString rootFolder();
    // Forgets every hive's memory, so the next use reads the files again
    // (tests move the root folder between cases).
    static void resetAll();
    // Writes every hive that has unsaved changes; returns false on failure.
    static bool flushAll(QString *error = nullptr);

    ~RegistryStore();

    QString hiveName() const;
    QString filePath() const;

    bool keyExists(const QString &path);
    bool createKey(const QString &path);
    bool deleteKey(const QString &path);
    QStringList subKeyNames(const QString &path);
    // The key's value names; what the file holds for them counts as read.
    QStringList valueNames(const QString &path);
    bool hasValues(const QString &path);
    bool hasSubKeys(const QString &path);

    // The value; what the file holds for it counts as read.
    std::optional<RegValue> value(const QString &path, const QString &name);
    // After a read of the value: what the reader took from it, in the form a
    // later write of the reader's would have (a default in place of a
    // missing or unreadable value). A keepOthers write of that same value
    // is written when the file still holds what the read found (the first
    // save of a default), and left out when another program changed it.
    void noteRead(const QString &path, const QString &name, const RegValue &taken);
    bool setValue(const QString &path, const QString &name, const RegValue &v, bool keepOthers = false);
    bool deleteValue(const QString &path, const QString &name);
    // The names of the key's values as this program last read or wrote them
    // in the file (not its own changes not yet written).
    QStringList knownValueNames(const QString &path);

    // Re-reads the file when another process replaced it since we read it.
    void refresh();
    // Inside a batch the file is not written: the outermost endBatch does it.
    // Changes that leave every key and value as the file held them when last
    // read or written do not write it either. A write that fails drops every
    // change it carried: a change told as not stored is never stored later
    // by another write (droppedReason tells its maker).
    bool flush(QString *error = nullptr);
    bool isDirty();

    // A group of changes that reaches the file whole or not at all. Batches
    // nest; the outermost endBatch writes the file once when `keep`, and when
    // that write fails or `keep` is false the group's changes are dropped
    // (with keep false, changes made before the group stay pending). True
    // when the group's changes were kept.
    //
    // An exclusive batch also holds the file lock from its start to its end
    // and starts from the file as it is: what it reads, changes and writes
    // no other program changes in between (a number taken, a name checked).
    // False, with the reason, when the lock cannot be taken; the batch has
    // not begun then.
    bool beginBatch(bool exclusive = false, QString *error = nullptr);
    bool endBatch(bool keep, QString *error = nullptr);
    bool inBatch();

    // Each change this store records has a serial number; the last one
    // (0 before any).
    quint64 lastSerial();
    // Whether the change of that serial was dropped by a failed write that
    // its maker has not been told of (a batch's maker is told by the batch);
    // the failure's text in `reason`.
    bool droppedReason(quint64 serial, QString *reason);

    // A read-only store refuses to write the file (a settings folder that
    // must stay as it is; tests): every write fails.
    void setReadOnly(bool on);
    // Successful writes of the file since the program started.
    quint64 writeCount();

    // Set when the file could not be read at start: it was moved aside and the
    // hive starts empty. The program shows it once; taking it clears it.
    QString takeLoadWarning();

private:
    explicit RegistryStore(RegHive h);
    void reset();
    struct Op
    {
        enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
        Op(Kind k, const QString &p, const QString &n = {}, const RegValue &v = {})
            : kind(k)
            , path(p)
            , name(n)
            , value(v)
        {
        }
        Kind kind;
        QString path;
        QString name;
        RegValue value;
        quint64 serial = 0;
        // A SetValue made only while the file holds `expected` for the
        // value (nothing: holds none).
        bool conditional = false;
        std::optional<RegValue> expected;
    };
    struct FileStamp
    {
        bool exists = false;
        quint64 inode = 0;
        qint64 mtimeNs = 0;
        qint64 size = 0;
        bool operator==(const FileStamp &o) const
        {
            return exists == o.exists && inode == o.inode && mtimeNs == o.mtimeNs && size == o.size;
        }
    };
    // What this program knows of one value of the file.
    struct Known
    {
        QString name;                  // as spelled in the file or by our write
        std::optional<RegValue> file;  // what the file held when last read or written
        std::optional<RegValue> taken; // what the last reader took (or we wrote)
    };
    struct Drop
    {
        quint64 from;
        quint64 to;
        QString reason;
    };

    void ensureLoaded();
    // Takes read and write of the folder and the hive's file from everyone
    // but the owner, where they exist.
    void narrowToOwner() const;
    void loadFromDisk(bool keepBadFileAside);
    bool applies(const RegKey &file, const Op &op) const;
    void apply(RegKey &root, const RegKey &file, const Op &op) const;
    void rebuildTree();
    void record(Op op);
    // Drops the pending changes from index `from` on, for `reason`. Those
    // from `told` on belong to a batch, whose maker hears of it; the others'
    // makers are told at their next write (droppedReason).
    void dropFrom(size_t from, const QString &reason, size_t told);
    // What the file now holds of the values the written changes touched.
    void learnWritten(const RegKey &file);
    Known &known(const QString &path, const QString &name);
    const Known *findKnown(const QString &path, const QString &name) const;
    std::optional<RegValue> fileValue(const QString &path, const QString &name) const;
    bool lockFile(QString *error);
    FileStamp stamp() const;

    RegHive m_hive;
    QRecursiveMutex m_mutex;
    bool m_loaded = false;
    std::unique_ptr<RegKey> m_base; // the file as last read or written
    std::unique_ptr<RegKey> m_tree; // m_base plus m_ops
    std::vector<Op> m_ops;
    FileStamp m_stamp;
    QString m_loadedFrom;
    QString m_loadWarning;
    int m_batchDepth = 0;
    size_t m_batchStart = 0;           // first change of the outermost batch in m_ops
    bool m_committing = false;         // the outermost batch's write is under way
    std::unique_ptr<TFileLock> m_lock; // held by an exclusive batch
    bool m_readOnly = false;
    quint64 m_writes = 0;
    quint64 m_serial = 0;
    std::vector<Drop> m_drops;
    // Folded key path -> folded value name -> what we know of it.
    QHash<QString, QHash<QString, Known>> m_known;
};
