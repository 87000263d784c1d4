#pragma once

#include "platform/registry/registry.h"

// The program's registry class: typed reads that take a default and never
// fail. A missing value, one of another type or size, or (for strings) an
// empty text gives the default.
//
// What a typed read takes counts as what this program knows of the value
// (TRegistry::SetKeepOthers): a save that writes back a default it took for
// a missing value writes it while the file still lacks it, and leaves it
// when another copy of the program stored one since. The keys that only
// ever hold windows' states (GUI, OBJECTTREE) are saved so everywhere: a
// window's close writes what changed in this copy, not its copy of another
// copy's layout.
class TzkRegistry : public TRegistry
{
public:
    using TRegistry::TRegistry;

    bool GetBool(const QString &name, bool defaultValue);
    int GetInteger(const QString &name, int defaultValue);
    QString GetString(const QString &name, const QString &defaultValue);
    TDateTime GetDateTime(const QString &name, TDateTime defaultValue);
    TDateTime GetDate(const QString &name, TDateTime defaultValue);
    TDateTime GetTime(const QString &name, TDateTime defaultValue);
    double GetFloat(const QString &name, double defaultValue);
    double GetCurrency(const QString &name, double defaultValue);

protected:
    bool KeepsOthersAt(const QString &path) const override;
};
