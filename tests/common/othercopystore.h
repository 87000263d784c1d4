#pragma once

#include "platform/registry/regstore.h"

#include <memory>

// A second copy of the program on the same settings folder, in this
// process: a settings store of its own, in place of this copy's while an
// TOtherCopyStore::Acting lives. Everything that reaches the settings
// (TRegistry, the core's zkReg) then reaches them as that copy does.
class TOtherCopyStore
{
public:
    class Acting
    {
    public:
        explicit Acting(TOtherCopyStore &copy)
            : m_was(RegistryStore::use(RegHive::CurrentUser, copy.m_store.get()))
        {
        }
        ~Acting() { RegistryStore::use(RegHive::CurrentUser, m_was); }
        Acting(const Acting &) = delete;
        Acting &operator=(const Acting &) = delete;

    private:
        RegistryStore *m_was;
    };

    RegistryStore &Store() { return *m_store; }

private:
    std::unique_ptr<RegistryStore> m_store = RegistryStore::separate(RegHive::CurrentUser);
};
