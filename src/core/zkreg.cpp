/*
 * Typed reads run through one helper that turns a registry error into the caller's default. Each
 * getter then hands NoteRead the value it is about to return, default included, in the form built
 * for its type: a DWORD, a string or the raw bytes of a double. KeepsOthersAt separately decides
 * by key path, adding two window-state subtrees to whatever the base class already answers for.
 */
#include "core/zkreg.h"

#include "core/zksub.h"

#include <cstring>

namespace {
template<typename F, typename T>
T orDefault(F read, T defaultValue)
{
    // Only ERegistryException selects the default; any other exception passes through to the
    // caller, and NoteRead is then not reached.
    try {
        return read();
    } catch (const ERegistryException &) {
        return defaultValue;
    }
}

RegValue binaryOf(double value)
{
    // Copies the double's own bytes, so the noted value is exact and in the machine's byte order.
    return RegValue::fromBinary(QByteArray(reinterpret_cast<const char *>(&value), sizeof value));
}

// Below the settings root, without the leading "\" and folded.
QString underRoot(const char *key)
{
    return RegKey::fold(ZK_REG_ROOT.mid(1) + QLatin1Char('\\') + QLatin1String(key));
}
} // namespace

bool TzkRegistry::GetBool(const QString &name, bool defaultValue)
{
    const bool v = orDefault([&] { return ReadBool(name); }, defaultValue);
    NoteRead(name, RegValue::fromDword(v ? 1 : 0));
    return v;
}

int TzkRegistry::GetInteger(const QString &name, int defaultValue)
{
    const int v = orDefault([&] { return ReadInteger(name); }, defaultValue);
    // The cast keeps the bit pattern: -1 is noted as 0xFFFFFFFF.
    NoteRead(name, RegValue::fromDword(quint32(v)));
    return v;
}

QString TzkRegistry::GetString(const QString &name, const QString &defaultValue)
{
    const QString s = orDefault([&] { return ReadString(name); }, defaultValue);
    // A stored empty text succeeds as a read, so it needs this second test; the default, not the
    // empty text, is what gets noted.
    const QString v = s.isEmpty() ? defaultValue : s;
    NoteRead(name, RegValue::fromString(v));
    return v;
}

TDateTime TzkRegistry::GetDateTime(const QString &name, TDateTime defaultValue)
{
    const TDateTime v = orDefault([&] { return ReadDateTime(name); }, defaultValue);
    NoteRead(name, binaryOf(v));
    return v;
}

TDateTime TzkRegistry::GetDate(const QString &name, TDateTime defaultValue)
{
    const TDateTime v = orDefault([&] { return ReadDate(name); }, defaultValue);
    NoteRead(name, binaryOf(v));
    return v;
}

TDateTime TzkRegistry::GetTime(const QString &name, TDateTime defaultValue)
{
    const TDateTime v = orDefault([&] { return ReadTime(name); }, defaultValue);
    NoteRead(name, binaryOf(v));
    return v;
}

double TzkRegistry::GetFloat(const QString &name, double defaultValue)
{
    const double v = orDefault([&] { return ReadFloat(name); }, defaultValue);
    NoteRead(name, binaryOf(v));
    return v;
}

double TzkRegistry::GetCurrency(const QString &name, double defaultValue)
{
    const double v = orDefault([&] { return ReadCurrency(name); }, defaultValue);
    NoteRead(name, binaryOf(v));
    return v;
}

bool TzkRegistry::KeepsOthersAt(const QString &path) const
{
    if (TRegistry::KeepsOthersAt(path))
        return true;
    static const QString windows[] = {underRoot("GUI"), underRoot("OBJECTTREE")};
    const QString folded = RegKey::fold(path);
    // The added backslash limits the prefix match to real subkeys: a key GUI2 beside GUI does not
    // match, while GUI itself and GUI\Main do.
    for (const QString &key : windows)
        if (folded == key || folded.startsWith(key + QLatin1Char('\\')))
            return true;
    return false;
}
