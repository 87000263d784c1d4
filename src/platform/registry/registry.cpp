/*
 * Reads and writes settings through a registry-style interface over RegistryStore hives. An open
 * key supplies the path that the value methods work on, and typed reads and writes convert to and
 * from RegValue. Changes pass through track, which remembers their serials until Flush writes the
 * hive and throws if the store failed or dropped one of them. Closing an open key flushes too, so
 * opening another key or changing the root can throw for earlier writes. TRegistryBatch brackets
 * work on a hive, which is ended uncommitted unless Commit is called.
 */
#include "platform/registry/registry.h"

#include <QLoggingCategory>

#include <cstring>

Q_LOGGING_CATEGORY(lcRegistry, "zk.registry")

TRegistry::TRegistry(HKEY root, quint32 access)
    : m_root(root)
    , m_access(access)
{
}

TRegistry::~TRegistry()
{
    // CloseKey can throw through Flush, and an exception leaving a destructor would end the
    // program, so a failed save is only logged here.
    try {
        CloseKey();
    } catch (const std::exception &e) {
        qCWarning(lcRegistry) << "settings not saved:" << e.what();
    }
}

// Any root other than HKEY_LOCAL_MACHINE selects the current user's hive.
RegistryStore &TRegistry::store() const
{
    return RegistryStore::hive(m_root == HKEY_LOCAL_MACHINE ? RegHive::LocalMachine : RegHive::CurrentUser);
}

template<typename Change>
bool TRegistry::track(Change change)
{
    RegistryStore &s = store();
    // The store's serial moves when a change is queued. Comparing it before and after keeps a call
    // that changed nothing out of m_pending, whatever the call returned.
    const quint64 before = s.lastSerial();
    const bool result = change(s);
    if (s.lastSerial() != before)
        m_pending << s.lastSerial();
    return result;
}

void TRegistry::SetRootKey(HKEY root)
{
    if (root == m_root)
        return;
    // Must come before the new root is set: store() picks the hive from m_root, so the open key's
    // changes have to be flushed while the old root still stands. If that throws, the root stays
    // as it was.
    CloseKey();
    m_root = root;
}

namespace {
// The store file keeps one key or value per line: a line break in a name
// would leave a file that cannot be read back, and every setting with it.
bool storableName(const QString &name)
{
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}
} // namespace

// With Software\App open, Grid gives Software\App\Grid, while \Grid starts from the root of the
// hive. Without an open key every path starts from the root.
QString TRegistry::resolve(const QString &key) const
{
    if (key.startsWith(QLatin1Char('\\')) || !m_hasCurrentKey)
        return RegKey::splitPath(key).join(QLatin1Char('\\'));
    QStringList parts = RegKey::splitPath(m_currentPath);
    parts += RegKey::splitPath(key);
    return parts.join(QLatin1Char('\\'));
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    // Resolved before CloseKey, which clears the current path that a relative key builds on.
    const QString path = resolve(key);
    RegistryStore &s = store();
    s.refresh();
    if (!s.keyExists(path)) {
        // The whole mask is compared, so access that holds only some of the bits of KEY_WRITE does
        // not count as write access.
        if (!canCreate || (m_access & KEY_WRITE) != KEY_WRITE || !storableName(path))
            return false;
        track([&path](RegistryStore &st) { return st.createKey(path); });
    }
    CloseKey();
    m_hasCurrentKey = true;
    m_currentWritable = (m_access & KEY_WRITE) == KEY_WRITE;
    m_currentPath = path;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    const QString path = resolve(key);
    RegistryStore &s = store();
    s.refresh();
    if (!s.keyExists(path))
        return false;
    CloseKey();
    // Lowers the access of the object, not just of this key: later OpenKey calls give read-only
    // keys, and CreateKey and DeleteKey return false.
    m_access = KEY_READ;
    m_hasCurrentKey = true;
    m_currentWritable = false;
    m_currentPath = path;
    return true;
}

void TRegistry::CloseKey()
{
    const bool had = m_hasCurrentKey;
    // Cleared before Flush, so that when it throws the key already counts as closed and the
    // destructor does not flush a second time.
    m_hasCurrentKey = false;
    m_currentPath.clear();
    if (had)
        Flush();
}

void TRegistry::Flush()
{
    QString error;
    const bool written = store().flush(&error);
    // Emptied before anything can throw, so a failure is reported once and not again by the next
    // Flush.
    const QList<quint64> pending = std::exchange(m_pending, {});
    if (!written)
        throw ERegistryException(error);
    // A successful flush can still have dropped single changes. With 7, 8 and 9 pending and 8
    // dropped, the exception tells the reason for 8, and 9 is not asked about.
    for (quint64 serial : pending)
        if (store().droppedReason(serial, &error))
            throw ERegistryException(error);
}

bool TRegistry::KeepsOthersAt(const QString &) const
{
    return m_keepOthers;
}

void TRegistry::NoteRead(const QString &name, const RegValue &taken)
{
    store().noteRead(m_currentPath, name, taken);
}

QStringList TRegistry::GetKnownValueNames()
{
    return store().knownValueNames(m_currentPath);
}

// Creates the key without opening it; the current key stays the same.
bool TRegistry::CreateKey(const QString &key)
{
    const QString path = resolve(key);
    if ((m_access & KEY_WRITE) != KEY_WRITE || !storableName(path))
        return false;
    return track([&path](RegistryStore &st) { return st.createKey(path); });
}

// Paths are compared folded, and the prefix test adds a backslash: deleting Software\App also
// closes an open Software\App\Grid, but not Software\AppData.
bool TRegistry::DeleteKey(const QString &key)
{
    if ((m_access & KEY_WRITE) != KEY_WRITE)
        return false;
    const QString path = resolve(key);
    const bool ok = track([&path](RegistryStore &st) { return st.deleteKey(path); });
    // Deleting the open key (or one above it) leaves no current key.
    if (ok && m_hasCurrentKey
        && (RegKey::fold(m_currentPath) == RegKey::fold(path)
            || RegKey::fold(m_currentPath).startsWith(RegKey::fold(path) + QLatin1Char('\\')))) {
        m_hasCurrentKey = false;
        m_currentPath.clear();
    }
    return ok;
}

bool TRegistry::KeyExists(const QString &key)
{
    store().refresh();
    return store().keyExists(resolve(key));
}

bool TRegistry::DeleteValue(const QString &name)
{
    if (!m_currentWritable && m_hasCurrentKey)
        return false;
    return track([this, &name](RegistryStore &st) { return st.deleteValue(m_currentPath, name); });
}

bool TRegistry::ValueExists(const QString &name)
{
    return store().value(m_currentPath, name).has_value();
}

QStringList TRegistry::GetKeyNames()
{
    return store().subKeyNames(m_currentPath);
}

QStringList TRegistry::GetValueNames()
{
    return store().valueNames(m_currentPath);
}

bool TRegistry::HasValues()
{
    return store().hasValues(m_currentPath);
}

bool TRegistry::HasSubKeys()
{
    return store().hasSubKeys(m_currentPath);
}

RegDataType TRegistry::GetDataType(const QString &name)
{
    const auto v = store().value(m_currentPath, name);
    return v ? v->type : RegDataType::Unknown;
}

int TRegistry::GetDataSize(const QString &name)
{
    const auto v = store().value(m_currentPath, name);
    // -1 tells a missing value from one that is there but empty.
    return v ? v->dataSize() : -1;
}

void TRegistry::readError(const QString &name) const
{
    throw ERegistryException(QStringLiteral("値「%1」のデータ型が正しくありません").arg(name));
}

// A missing value is an error here just like a wrong type, unlike in ReadString and ReadBinary,
// which return an empty result. The dereference at the end relies on readError always throwing.
RegValue TRegistry::readTyped(const QString &name, RegDataType want) const
{
    const auto v = store().value(m_currentPath, name);
    if (!v || v->type != want)
        readError(name);
    return *v;
}

QString TRegistry::ReadString(const QString &name)
{
    const auto v = store().value(m_currentPath, name);
    if (!v)
        return QString();
    if (v->type != RegDataType::String && v->type != RegDataType::ExpandString)
        readError(name);
    return v->text;
}

QStringList TRegistry::ReadMultiString(const QString &name)
{
    return readTyped(name, RegDataType::MultiString).lines;
}

int TRegistry::ReadInteger(const QString &name)
{
    // Undoes the cast in WriteInteger: -1 is stored as 0xFFFFFFFF and comes back as -1.
    return int(readTyped(name, RegDataType::Integer).dword);
}

bool TRegistry::ReadBool(const QString &name)
{
    return ReadInteger(name) != 0;
}

// Floats, dates, times and currency share one form, the raw bytes of a double. Any other length is
// refused, since the copy below takes exactly sizeof(double) bytes.
double TRegistry::readDouble(const QString &name)
{
    const RegValue v = readTyped(name, RegDataType::Binary);
    if (v.bytes.size() != int(sizeof(double)))
        readError(name);
    double d = 0;
    std::memcpy(&d, v.bytes.constData(), sizeof d);
    return d;
}

double TRegistry::ReadFloat(const QString &name)
{
    return readDouble(name);
}
TDateTime TRegistry::ReadDateTime(const QString &name)
{
    return readDouble(name);
}
TDateTime TRegistry::ReadDate(const QString &name)
{
    return readDouble(name);
}
TDateTime TRegistry::ReadTime(const QString &name)
{
    return readDouble(name);
}
double TRegistry::ReadCurrency(const QString &name)
{
    return readDouble(name);
}

QByteArray TRegistry::ReadBinary(const QString &name)
{
    const auto v = store().value(m_currentPath, name);
    if (!v)
        return QByteArray();
    if (v->type != RegDataType::Binary && v->type != RegDataType::Unknown)
        readError(name);
    return v->bytes;
}

// Returns the number of bytes copied. A 4-byte value read into an 8-byte buffer gives 4 and leaves
// the rest of the buffer untouched; a 10-byte value throws instead of being cut short.
int TRegistry::ReadBinaryData(const QString &name, void *buffer, int bufSize)
{
    const auto v = store().value(m_currentPath, name);
    if (!v)
        return 0;
    if ((v->type != RegDataType::Binary && v->type != RegDataType::Unknown) || v->bytes.size() > bufSize)
        readError(name);
    std::memcpy(buffer, v->bytes.constData(), size_t(v->bytes.size()));
    return int(v->bytes.size());
}

void TRegistry::write(const QString &name, const RegValue &value)
{
    if (!m_currentWritable || (m_access & KEY_WRITE) != KEY_WRITE)
        throw ERegistryException(QStringLiteral("値「%1」を書き込めません（読み取り専用）").arg(name));
    if (!storableName(name))
        throw ERegistryException(QStringLiteral("値の名前「%1」に改行を含めることはできません").arg(name));
    const bool keepOthers = KeepsOthersAt(m_currentPath);
    // The result of setValue is not passed on; a change the store drops is reported by the next
    // Flush.
    track([&](RegistryStore &st) { return st.setValue(m_currentPath, name, value, keepOthers); });
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    write(name, RegValue::fromString(value));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    write(name, RegValue::fromString(value, RegDataType::ExpandString));
}

void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    write(name, RegValue::fromMulti(value));
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    write(name, RegValue::fromDword(quint32(value)));
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    WriteBinaryData(name, &value, sizeof value);
}

void TRegistry::WriteDateTime(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}
void TRegistry::WriteDate(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}
void TRegistry::WriteTime(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}
void TRegistry::WriteCurrency(const QString &name, double value)
{
    WriteFloat(name, value);
}

// The QByteArray copies the buffer, so the caller may reuse it at once. The size must not be
// negative, as Qt would then look for a terminating zero byte.
void TRegistry::WriteBinaryData(const QString &name, const void *buffer, int size)
{
    write(name, RegValue::fromBinary(QByteArray(static_cast<const char *>(buffer), size)));
}

void TRegistry::WriteBinary(const QString &name, const QByteArray &data)
{
    write(name, RegValue::fromBinary(data));
}

TRegistryBatch::TRegistryBatch(HKEY root, Mode mode)
    : m_store(RegistryStore::hive(root == HKEY_LOCAL_MACHINE ? RegHive::LocalMachine : RegHive::CurrentUser))
{
    QString error;
    // When this throws, the destructor does not run, so a batch that never began is not ended.
    if (!m_store.beginBatch(mode == Exclusive, &error))
        throw ERegistryException(error);
}

TRegistryBatch::~TRegistryBatch()
{
    // Reached without Commit, for instance when an exception unwinds the caller; false ends the
    // batch uncommitted.
    if (m_open)
        m_store.endBatch(false);
}

void TRegistryBatch::Commit()
{
    if (!m_open)
        return;
    // Cleared before endBatch, so that after a failed commit the destructor does not end the batch
    // again. A second Commit does nothing.
    m_open = false;
    QString error;
    if (!m_store.endBatch(true, &error))
        throw ERegistryException(error);
}
