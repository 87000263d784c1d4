#pragma once

#include "core/zkreg.h"
#include "core/zksub.h"
#include "platform/registry/registry.h"
#include "platform/registry/regstore.h"

#include <QString>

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
