#include "platform/registry/regstore.h"

#include "platform/encoding/textencoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

QString parentPath(const QString &path)
{
    QStringList parts = RegKey::splitPath(path);
    if (!parts.isEmpty())
        parts.removeLast();
    return parts.join(QLatin1Char('\\'));
}

QString lastComponent(const QString &path)
{
    const QStringList parts = RegKey::splitPath(path);
    return parts.isEmpty() ? QString() : parts.last();
}

// Text that is not valid UTF-8 (or UTF-16 after its mark) is refused rather
// than read with replacement characters: saving it back would garble every
// value that held the bad bytes.
bool decodeFile(const QByteArray &data, QString &text)
{
    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder.decode(data.mid(2));
        return !decoder.hasError();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
    return !decoder.hasError();
}

// The hive holds the saved passwords (scrambled, not encrypted): its folder
// and files are the owner's alone.
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

RegistryStore::RegistryStore(RegHive h)
    : m_hive(h)
    , m_base(std::make_unique<RegKey>())
    , m_tree(std::make_unique<RegKey>())
{
}

RegistryStore::~RegistryStore() = default;

namespace {
RegistryStore *g_inUse[2] = {nullptr, nullptr};
}

RegistryStore &RegistryStore::hive(RegHive h)
{
    if (RegistryStore *other = g_inUse[int(h)])
        return *other;
    static RegistryStore currentUser(RegHive::CurrentUser);
    static RegistryStore localMachine(RegHive::LocalMachine);
    return h == RegHive::CurrentUser ? currentUser : localMachine;
}

std::unique_ptr<RegistryStore> RegistryStore::separate(RegHive h)
{
    return std::unique_ptr<RegistryStore>(new RegistryStore(h));
}

RegistryStore *RegistryStore::use(RegHive h, RegistryStore *store)
{
    return std::exchange(g_inUse[int(h)], store);
}

QString RegistryStore::rootFolder()
{
    const QString env = qEnvironmentVariable("ZK_REGISTRY_ROOT");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zekalon");
}

void RegistryStore::resetAll()
{
    for (RegHive h : {RegHive::CurrentUser, RegHive::LocalMachine}) {
        RegistryStore *inUse = use(h, nullptr);
        hive(h).reset();
        use(h, inUse);
        if (inUse)
            inUse->reset();
    }
}

void RegistryStore::reset()
{
    QMutexLocker lock(&m_mutex);
    m_loaded = false;
    m_ops.clear();
    m_base = std::make_unique<RegKey>();
    m_tree = std::make_unique<RegKey>();
    m_stamp = {};
    m_loadWarning.clear();
    m_batchDepth = 0;
    m_batchStart = 0;
    m_lock.reset();
    m_readOnly = false;
    m_drops.clear();
    m_committing = false;
    m_known.clear();
}

bool RegistryStore::flushAll(QString *error)
{
    bool ok = hive(RegHive::CurrentUser).flush(error);
    return hive(RegHive::LocalMachine).flush(error) && ok;
}

void RegistryStore::narrowToOwner() const
{
    const QString folder = rootFolder();
    if (QFileInfo(folder).isDir())
        QFile::setPermissions(folder, ownerOnlyFolder);
    if (QFileInfo::exists(filePath()))
        QFile::setPermissions(filePath(), ownerOnlyFile);
}

QString RegistryStore::hiveName() const
{
    return m_hive == RegHive::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
}

QString RegistryStore::filePath() const
{
    return rootFolder() + QLatin1Char('/') + hiveName() + QStringLiteral(".reg");
}

RegistryStore::FileStamp RegistryStore::stamp() const
{
    FileStamp s;
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(filePath()).constData(), &st) == 0) {
        s.exists = true;
        s.inode = quint64(st.st_ino);
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.size = qint64(st.st_size);
    }
    return s;
}

void RegistryStore::loadFromDisk(bool keepBadFileAside)
{
    const QString path = filePath();
    auto fresh = std::make_unique<RegKey>();
    m_stamp = stamp();
    m_loadedFrom = path;
    QFile f(path);
    if (m_stamp.exists) {
        // A file that cannot be opened is set aside too: the next save would
        // otherwise replace it, and the settings in it would be lost.
        QString why;
        QString text;
        if (!f.open(QIODevice::ReadOnly)) {
            why = f.errorString();
        } else {
            const QByteArray data = f.readAll();
            f.close();
            if (!decodeFile(data, text))
                why = QStringLiteral("文字コードが正しくありません");
            else
                RegFile::parse(text, hiveName(), *fresh, &why);
        }
        if (!why.isEmpty() && !keepBadFileAside) {
            // Replaced under us (by another program) with text we cannot
            // read: go on from what we read last, so that the next save
            // writes those settings back instead of only our own changes.
            fresh = m_base->clone();
        } else if (!why.isEmpty()) {
            fresh = std::make_unique<RegKey>();
            const QString stem = path + QStringLiteral(".damaged-")
                                 + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            QString aside = stem;
            for (int n = 2; QFile::exists(aside); ++n)
                aside = stem + QLatin1Char('-') + QString::number(n);
            const bool moved = QFile::rename(path, aside);
            m_stamp = stamp();
            m_loadWarning = moved ? QStringLiteral("設定ファイル「%1」を読み込めませんでした（%2）。\n"
                                                   "ファイルを「%3」に退避し、既定の設定で起動します。")
                                        .arg(path, why, aside)
                                  : QStringLiteral("設定ファイル「%1」を読み込めませんでした（%2）。\n"
                                                   "既定の設定で起動します。")
                                        .arg(path, why);
        }
    }
    m_base = std::move(fresh);
    rebuildTree();
}

void RegistryStore::ensureLoaded()
{
    if (!m_loaded || m_loadedFrom != filePath()) {
        m_ops.clear();
        m_known.clear();
        m_loaded = true;
        // Settings are written only when one changes: a folder and file left
        // readable by others (an older version, a copy, a restore) would stay
        // so across every run that changes nothing.
        narrowToOwner();
        loadFromDisk(true);
    }
}

void RegistryStore::refresh()
{
    QMutexLocker lock(&m_mutex);
    if (!m_loaded || m_loadedFrom != filePath()) {
        ensureLoaded();
        return;
    }
    if (!(stamp() == m_stamp))
        loadFromDisk(false);
}

std::optional<RegValue> RegistryStore::fileValue(const QString &path, const QString &name) const
{
    const RegKey *k = m_base->find(path);
    const RegValue *v = k ? k->value(name) : nullptr;
    return v ? std::optional<RegValue>(*v) : std::nullopt;
}

bool RegistryStore::applies(const RegKey &file, const Op &op) const
{
    if (!op.conditional)
        return true;
    const RegKey *k = file.find(op.path);
    const RegValue *now = k ? k->value(op.name) : nullptr;
    return op.expected ? now && *now == *op.expected : now == nullptr;
}

void RegistryStore::apply(RegKey &root, const RegKey &file, const Op &op) const
{
    switch (op.kind) {
    case Op::CreateKey: root.ensure(op.path); break;
    case Op::DeleteKey:
        if (RegKey *parent = root.find(parentPath(op.path)))
            parent->removeChild(lastComponent(op.path));
        break;
    case Op::SetValue:
        if (applies(file, op))
            root.ensure(op.path)->setValue(op.name, op.value);
        break;
    case Op::DeleteValue:
        if (RegKey *k = root.find(op.path))
            k->removeValue(op.name);
        break;
    }
}

void RegistryStore::rebuildTree()
{
    m_tree = m_base->clone();
    for (const Op &op : m_ops)
        apply(*m_tree, *m_base, op);
}

void RegistryStore::record(Op op)
{
    op.serial = ++m_serial;
    apply(*m_tree, *m_base, op);
    m_ops.push_back(std::move(op));
}

RegistryStore::Known &RegistryStore::known(const QString &path, const QString &name)
{
    const QString folded = RegKey::splitPath(RegKey::fold(path)).join(QLatin1Char('\\'));
    return m_known[folded][RegKey::fold(name)];
}

const RegistryStore::Known *RegistryStore::findKnown(const QString &path, const QString &name) const
{
    const auto key = m_known.constFind(RegKey::splitPath(RegKey::fold(path)).join(QLatin1Char('\\')));
    if (key == m_known.constEnd())
        return nullptr;
    const auto value = key->constFind(RegKey::fold(name));
    return value == key->constEnd() ? nullptr : &*value;
}

bool RegistryStore::keyExists(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    return m_tree->find(path) != nullptr;
}

bool RegistryStore::createKey(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    if (!m_tree->find(path))
        record(Op(Op::CreateKey, path));
    return true;
}

bool RegistryStore::deleteKey(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    if (RegKey::splitPath(path).isEmpty() || !m_tree->find(path))
        return false;
    record(Op(Op::DeleteKey, path));
    return true;
}

QStringList RegistryStore::subKeyNames(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const RegKey *k = m_tree->find(path);
    return k ? k->childNames() : QStringList();
}

QStringList RegistryStore::valueNames(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    if (const RegKey *file = m_base->find(path)) {
        for (const QString &name : file->valueNames()) {
            Known &k = known(path, name);
            k.name = name;
            k.file = *file->value(name);
            k.taken = k.file;
        }
    }
    const RegKey *k = m_tree->find(path);
    return k ? k->valueNames() : QStringList();
}

bool RegistryStore::hasValues(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const RegKey *k = m_tree->find(path);
    return k && k->valueCount() > 0;
}

bool RegistryStore::hasSubKeys(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const RegKey *k = m_tree->find(path);
    return k && k->hasChildren();
}

std::optional<RegValue> RegistryStore::value(const QString &path, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    // What the file holds is what this program now knows of it; a change of
    // its own not yet written is not.
    Known &k = known(path, name);
    k.name = name;
    k.file = fileValue(path, name);
    k.taken = k.file;
    const RegKey *key = m_tree->find(path);
    const RegValue *v = key ? key->value(name) : nullptr;
    return v ? std::optional<RegValue>(*v) : std::nullopt;
}

void RegistryStore::noteRead(const QString &path, const QString &name, const RegValue &taken)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    Known &k = known(path, name);
    if (k.name.isEmpty()) {
        k.name = name;
        k.file = fileValue(path, name);
    }
    k.taken = taken;
}

bool RegistryStore::setValue(const QString &path, const QString &name, const RegValue &v, bool keepOthers)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    // A value set to what it holds is no change of ours: nothing to write,
    // and nothing to replay over another program's change of it.
    const RegKey *key = m_tree->find(path);
    const RegValue *now = key ? key->value(name) : nullptr;
    if (now && *now == v)
        return true;
    Op op(Op::SetValue, path, name, v);
    const Known *k = keepOthers ? findKnown(path, name) : nullptr;
    if (k && k->taken && *k->taken == v) {
        // Written as this program last knew it: not changed here.
        const std::optional<RegValue> file = fileValue(path, name);
        // Unless this program has removed it itself since (a key written
        // back whole).
        const bool removedHere = file && !now;
        if (!removedHere) {
            if (file != k->file)
                return true; // another program changed it since: theirs stays
            // The file holds what the read found, which was not in this
            // program's form (missing, another type, an empty text): this
            // write puts it in, unless another program does first.
            op.conditional = true;
            op.expected = k->file;
        }
    }
    record(std::move(op));
    return true;
}

bool RegistryStore::deleteValue(const QString &path, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const RegKey *k = m_tree->find(path);
    if (!k || !k->value(name))
        return false;
    record(Op(Op::DeleteValue, path, name));
    return true;
}

QStringList RegistryStore::knownValueNames(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    QStringList names;
    const auto key = m_known.constFind(RegKey::splitPath(RegKey::fold(path)).join(QLatin1Char('\\')));
    if (key != m_known.constEnd())
        for (const Known &k : *key)
            if (k.file)
                names << k.name;
    return names;
}

bool RegistryStore::isDirty()
{
    QMutexLocker lock(&m_mutex);
    return !m_ops.empty();
}

void RegistryStore::dropFrom(size_t from, const QString &reason, size_t told)
{
    if (from >= m_ops.size())
        return;
    if (told > from)
        m_drops.push_back({m_ops[from].serial, m_ops[std::min(told, m_ops.size()) - 1].serial, reason});
    m_ops.erase(m_ops.begin() + qsizetype(from), m_ops.end());
    rebuildTree();
}

void RegistryStore::learnWritten(const RegKey &file)
{
    for (const Op &op : m_ops) {
        switch (op.kind) {
        case Op::SetValue:
            if (applies(file, op)) {
                Known &k = known(op.path, op.name);
                k.name = op.name;
                k.file = op.value;
                k.taken = op.value;
            }
            break;
        case Op::DeleteValue: known(op.path, op.name).file.reset(); break;
        case Op::DeleteKey: {
            const QString folded = RegKey::splitPath(RegKey::fold(op.path)).join(QLatin1Char('\\'));
            for (auto key = m_known.begin(); key != m_known.end(); ++key)
                if (key.key() == folded || key.key().startsWith(folded + QLatin1Char('\\')))
                    for (Known &k : *key)
                        k.file.reset();
            break;
        }
        case Op::CreateKey: break;
        }
    }
}

bool RegistryStore::lockFile(QString *error)
{
    const QString folder = rootFolder();
    if (!QFileInfo(folder).isDir()
        && !(QDir().mkpath(QFileInfo(folder).absolutePath()) && QDir().mkdir(folder, ownerOnlyFolder))) {
        if (error)
            *error = QStringLiteral("設定フォルダ「%1」を作成できません。").arg(folder);
        return false;
    }
    // The hive holds the saved passwords (scrambled, not encrypted): the
    // folder and the file are the owner's alone, also where an older
    // version left them readable by everyone.
    QFile::setPermissions(folder, ownerOnlyFolder);
    auto fileLock = std::make_unique<TFileLock>(filePath() + QStringLiteral(".lock"));
    QString why;
    if (!fileLock->Lock(10000, &why)) {
        if (error)
            *error = QStringLiteral("設定ファイル「%1」をロックできません。\n%2").arg(filePath(), why);
        return false;
    }
    m_lock = std::move(fileLock);
    return true;
}

bool RegistryStore::flush(QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (m_ops.empty() || m_batchDepth > 0)
        return true;
    // Changes that leave the store as the file held it when last read or
    // written (a value set to what it was, a key written back whole) need no
    // write, as long as nobody has replaced the file since.
    if (m_tree->sameContent(*m_base) && stamp() == m_stamp) {
        m_ops.clear();
        return true;
    }
    QString why;
    const auto fail = [&](const QString &reason) {
        // Told as not stored: no later write may store it after all.
        dropFrom(0, reason, m_committing ? m_batchStart : m_ops.size());
        if (error)
            *error = reason;
        return false;
    };
    const QString path = filePath();
    if (m_readOnly)
        return fail(QStringLiteral("設定ファイル「%1」に書き込めません（読み取り専用）。").arg(path));
    // An exclusive batch holds the lock already.
    const bool ownLock = !m_lock;
    if (ownLock && !lockFile(&why))
        return fail(why);
    struct Unlock
    {
        RegistryStore *store;
        bool own;
        ~Unlock()
        {
            if (own)
                store->m_lock.reset();
        }
    } unlock{this, ownLock};
    // Another program may have written since we read: start from its text.
    if (!(stamp() == m_stamp))
        loadFromDisk(false);
    // The new file would take the old one's permissions unless told.
    try {
        WriteFileChecked(path, RegFile::write(*m_tree, hiveName()).toUtf8(), ownerOnlyFile);
    } catch (const EFileWriteError &e) {
        return fail(QStringLiteral("設定ファイル「%1」に書き込めません。\n%2").arg(path, e.reason()));
    }
    learnWritten(*m_base);
    m_base = m_tree->clone();
    m_ops.clear();
    m_stamp = stamp();
    ++m_writes;
    return true;
}

bool RegistryStore::beginBatch(bool exclusive, QString *error)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    if (exclusive && !m_lock) {
        if (!lockFile(error))
            return false;
        // What the batch reads is the file as it is now.
        if (!(stamp() == m_stamp))
            loadFromDisk(false);
    }
    if (m_batchDepth++ == 0)
        m_batchStart = m_ops.size();
    return true;
}

bool RegistryStore::endBatch(bool keep, QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (m_batchDepth == 0)
        return true;
    if (--m_batchDepth > 0)
        return true;
    bool kept = false;
    if (keep) {
        m_committing = true;
        kept = flush(error);
        m_committing = false;
    } else {
        // Back to the file as read plus the changes made before the batch.
        dropFrom(m_batchStart, QString(), m_batchStart);
    }
    m_lock.reset();
    return kept;
}

bool RegistryStore::inBatch()
{
    QMutexLocker lock(&m_mutex);
    return m_batchDepth > 0;
}

quint64 RegistryStore::lastSerial()
{
    QMutexLocker lock(&m_mutex);
    return m_serial;
}

bool RegistryStore::droppedReason(quint64 serial, QString *reason)
{
    QMutexLocker lock(&m_mutex);
    for (auto d = m_drops.rbegin(); d != m_drops.rend(); ++d) {
        if (serial >= d->from && serial <= d->to) {
            if (reason)
                *reason = d->reason;
            return true;
        }
    }
    return false;
}

void RegistryStore::setReadOnly(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_readOnly = on;
}

quint64 RegistryStore::writeCount()
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

QString RegistryStore::takeLoadWarning()
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    return std::exchange(m_loadWarning, QString());
}
