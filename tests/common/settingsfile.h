#pragma once

#include "core/zkreg.h"
#include "core/zksub.h"
#include "platform/registry/registry.h"
#include "platform/registry/regstore.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// While it lives, the core's settings object is there as the program's
// start-up makes it, so that the settings records reach the file
// (StoreSettings writes nothing without it).
class TSettingsStoreScope
{
public:
    TSettingsStoreScope()
    {
        if (!zkReg) {
            zkReg = new TzkRegistry(HKEY_CURRENT_USER);
            m_made = true;
        }
    }
    ~TSettingsStoreScope()
    {
        if (m_made) {
            delete zkReg;
            zkReg = nullptr;
        }
    }
    TSettingsStoreScope(const TSettingsStoreScope &) = delete;
    TSettingsStoreScope &operator=(const TSettingsStoreScope &) = delete;

private:
    bool m_made = false;
};

// A value of the program's settings as its next start reads it: from the
// settings file alone, whatever this process holds and did not write
// forgotten. "(none)" when the file holds no such value.
inline QString SettingInFile(const QString &key, const QString &name, bool integer = false)
{
    RegistryStore::resetAll();
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(ZK_REG_ROOT + QLatin1Char('\\') + key) || !reg.ValueExists(name))
        return QStringLiteral("(none)");
    return integer ? QString::number(reg.ReadInteger(name)) : reg.ReadString(name);
}

// The settings file as a write would leave it changed: a write replaces the
// file (another inode) and sets its modification time, even when the text
// it writes is the same.
struct TSettingsFileState
{
    bool exists = false;
    quint64 inode = 0;
    qint64 mtimeNs = 0;
    QByteArray text;
    bool operator==(const TSettingsFileState &) const = default;
};

inline TSettingsFileState SettingsFileNow()
{
    TSettingsFileState s;
    const QString path = RegistryStore::hive(RegHive::CurrentUser).filePath();
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.inode = quint64(st.st_ino);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        s.text = f.readAll();
    return s;
}

// While it lives, every write of the settings file is refused, as a full
// disk or a folder made read-only would.
class TSettingsWritesRefused
{
public:
    TSettingsWritesRefused() { RegistryStore::hive(RegHive::CurrentUser).setReadOnly(true); }
    ~TSettingsWritesRefused() { RegistryStore::hive(RegHive::CurrentUser).setReadOnly(false); }
    TSettingsWritesRefused(const TSettingsWritesRefused &) = delete;
    TSettingsWritesRefused &operator=(const TSettingsWritesRefused &) = delete;
};

// How many of the messages shown say that the settings could not be saved.
inline qsizetype SettingsRefusals(const QStringList &shown)
{
    qsizetype n = 0;
    for (const QString &m : shown)
        n += m.startsWith(QStringLiteral("設定を保存できませんでした。")) ? 1 : 0;
    return n;
}
