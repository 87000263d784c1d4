#pragma once

#include "platform/registry/regstore.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QString>
#include <QStringList>

// Registry roots and access masks, with the values callers save and restore.
enum HKEY : quint32 {
    HKEY_CURRENT_USER = 0x80000001,
    HKEY_LOCAL_MACHINE = 0x80000002,
};
constexpr quint32 KEY_READ = 0x20019;
constexpr quint32 KEY_WRITE = 0x20006;
constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

// Access to the settings store in the manner of the registry class the
// settings code is written against: one current key at a time, paths with a
// leading "\" taken from the root key, others from the current key.
// Reads of a missing or wrong-typed value raise (ReadString and
// ReadBinaryData give empty results for a missing value); writes raise on
// failure. Changes are saved when the key is closed.
class TRegistry
{
public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER, quint32 access = KEY_ALL_ACCESS);
    virtual ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return m_root; }
    void SetRootKey(HKEY root);
    quint32 Access() const { return m_access; }
    void SetAccess(quint32 access) { m_access = access; }
    // Path of the open key below the root, without a leading "\"; empty when none.
    QString CurrentPath() const { return m_currentPath; }
    bool HasCurrentKey() const { return m_hasCurrentKey; }

    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool CreateKey(const QString &key);
    bool DeleteKey(const QString &key);
    bool KeyExists(const QString &key);
    bool DeleteValue(const QString &name);
    bool ValueExists(const QString &name);
    QStringList GetKeyNames();
    QStringList GetValueNames();
    bool HasSubKeys();
    bool HasValues();
    RegDataType GetDataType(const QString &name);
    int GetDataSize(const QString &name); // -1 for a missing value

    QString ReadString(const QString &name);
    QStringList ReadMultiString(const QString &name);
    int ReadInteger(const QString &name);
    bool ReadBool(const QString &name);
    double ReadFloat(const QString &name);
    TDateTime ReadDateTime(const QString &name);
    TDateTime ReadDate(const QString &name);
    TDateTime ReadTime(const QString &name);
    double ReadCurrency(const QString &name);
    QByteArray ReadBinary(const QString &name);
    int ReadBinaryData(const QString &name, void *buffer, int bufSize);

    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteMultiString(const QString &name, const QStringList &value);
    void WriteInteger(const QString &name, int value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);
    void WriteDateTime(const QString &name, TDateTime value);
    void WriteDate(const QString &name, TDateTime value);
    void WriteTime(const QString &name, TDateTime value);
    void WriteCurrency(const QString &name, double value);
    void WriteBinaryData(const QString &name, const void *buffer, int size);
    void WriteBinary(const QString &name, const QByteArray &data);

    // Saves unsaved changes now (CloseKey does it too). Raises when the write
    // fails, and also when a change made through this object was dropped by
    // another write's failure since: every change told as saved is saved.
    void Flush();

    // A save of a whole state (every option at exit, a window's layout at
    // its close): while on, a value written as this program last read or
    // wrote it is left as the file now holds it, so a change another program
    // stored since stays; only what changed here is written.
    void SetKeepOthers(bool on) { m_keepOthers = on; }
    bool KeepOthers() const { return m_keepOthers; }

    // The current key's value names as this program last read or wrote them
    // in the file.
    QStringList GetKnownValueNames();

protected:
    RegistryStore &store() const;
    // Whether writes under `path` keep others' changes; the program's
    // registry class adds the keys that only ever hold a window's state.
    virtual bool KeepsOthersAt(const QString &path) const;
    // After a typed read that took `taken` from (or in place of) the value.
    void NoteRead(const QString &name, const RegValue &taken);

private:
    QString resolve(const QString &key) const;
    RegValue readTyped(const QString &name, RegDataType want) const;
    double readDouble(const QString &name);
    void write(const QString &name, const RegValue &value);
    // Runs a change of the store, remembering its serial when it made one.
    template<typename Change>
    bool track(Change change);
    [[noreturn]] void readError(const QString &name) const;

    HKEY m_root;
    quint32 m_access;
    bool m_hasCurrentKey = false;
    bool m_currentWritable = true;
    bool m_keepOthers = false;
    QString m_currentPath;
    // Changes made through this object not yet known to be written.
    QList<quint64> m_pending;
};

// While it lives, `reg` saves a whole state (TRegistry::SetKeepOthers);
// `on` false lifts that for a value that must be written whatever the file
// holds.
class TRegistryKeepOthers
{
public:
    explicit TRegistryKeepOthers(TRegistry &reg, bool on = true)
        : m_reg(reg)
        , m_was(reg.KeepOthers())
    {
        reg.SetKeepOthers(on);
    }
    ~TRegistryKeepOthers() { m_reg.SetKeepOthers(m_was); }
    TRegistryKeepOthers(const TRegistryKeepOthers &) = delete;
    TRegistryKeepOthers &operator=(const TRegistryKeepOthers &) = delete;

private:
    TRegistry &m_reg;
    bool m_was;
};

// Every change made through any TRegistry on the hive between its creation
// and Commit reaches the file in one write, or not at all: a batch left
// without Commit (an exception on the way) drops its changes, and so does a
// Commit whose write fails, which then raises.
//
// An exclusive batch holds the settings file's lock from its creation to its
// end and reads the file as it is: a change that depends on what the file
// holds (a free slot, a name not yet used) is made on what it holds, with
// no other program writing in between. Its creation raises when the lock
// cannot be taken. Nothing that waits for the user may run inside one.
class TRegistryBatch
{
public:
    enum Mode { Shared, Exclusive };
    explicit TRegistryBatch(HKEY root = HKEY_CURRENT_USER, Mode mode = Shared);
    ~TRegistryBatch();
    TRegistryBatch(const TRegistryBatch &) = delete;
    TRegistryBatch &operator=(const TRegistryBatch &) = delete;

    void Commit();

private:
    RegistryStore &m_store;
    bool m_open = true;
};
