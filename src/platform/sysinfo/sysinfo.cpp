/*
 * Answers questions about the system from uname, the group database and files such as os-release
 * and meminfo, and tunes the glibc heap. The query functions take their inputs through
 * SysInfoSources(), whose one shared object can replace the kernel release, machine name and group
 * lookup or name other files to read. When a source cannot be read they return a fallback instead
 * of throwing.
 */
#include "platform/sysinfo/sysinfo.h"

#include <QFile>
#include <QRegularExpression>

#include <grp.h>
#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

namespace {

// A failed call gives an empty string, which the callers then treat as unknown.
QString unameField(bool machine)
{
    struct utsname info;
    if (uname(&info) != 0)
        return QString();
    return QString::fromLocal8Bit(machine ? info.machine : info.release);
}

QString kernelRelease()
{
    // Read on each call, so a change to the sources takes effect at once.
    const QString &given = SysInfoSources().KernelRelease;
    return given.isEmpty() ? unameField(false) : given;
}

QString machineName()
{
    const QString &given = SysInfoSources().Machine;
    return given.isEmpty() ? unameField(true) : given;
}

struct TKernelVersion
{
    QString Major, Minor, Build;
};

// "6.1.0-18-amd64": major 6, minor 1, build 0. A release without a third
// number has build 0.
bool readKernelVersion(TKernelVersion &version)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = re.match(kernelRelease());
    if (!m.hasMatch())
        return false;
    // Going through a number drops leading zeros: "05" becomes "5".
    auto plain = [](const QString &digits) { return QString::number(digits.toULongLong()); };
    version.Major = plain(m.captured(1));
    version.Minor = plain(m.captured(2));
    version.Build = m.captured(3).isEmpty() ? QStringLiteral("0") : plain(m.captured(3));
    return true;
}

// Returns false only when the group list cannot be read; groups without a name entry are left out.
bool systemUserGroups(unsigned &euid, QStringList &groups)
{
    euid = geteuid();
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    // The spare element keeps the size above zero: with size 0 getgroups() would only report the
    // count and store nothing.
    std::vector<gid_t> ids(size_t(count) + 1);
    const int read = getgroups(int(ids.size()), ids.data());
    if (read < 0)
        return false;
    ids.resize(size_t(read));
    // getgroups() need not include the effective group, so it is added. A duplicate does no harm,
    // as the names are only searched.
    ids.push_back(getegid());
    for (gid_t id : ids)
        if (const group *g = getgrgid(id))
            groups.append(QString::fromLocal8Bit(g->gr_name));
    return true;
}

} // namespace

// Returns a reference to the single instance, created on first use.
TSysInfoSources &SysInfoSources()
{
    static TSysInfoSources sources;
    return sources;
}

QString GetWindowsProductName(const QString &Default)
{
    for (const QString &name : std::as_const(SysInfoSources().OsReleaseFiles)) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
                continue;
            // 12 is the length of "PRETTY_NAME=".
            QString value = line.mid(12).trimmed();
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            // Done after the outer quotes are gone, so only escaped quotes inside the name are
            // changed.
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            return value.isEmpty() ? Default : value;
        }
        // The first readable file is the one that counts, as os-release says.
        return Default;
    }
    return Default;
}

QString GetWindowsVersionText(int Code, const QString &Default)
{
    // Code 0 depends on the machine name alone, so it is answered before the kernel version is
    // read.
    if (Code == 0) {
        static const QStringList bits64 = {QStringLiteral("x86_64"), QStringLiteral("aarch64"),
                                           QStringLiteral("arm64")};
        // Anchored at both ends: "i686" and "armv7l" match, while a longer name that merely
        // contains one does not.
        static const QRegularExpression bits32(QStringLiteral("^(i[3-6]86|armv[5-7].*|arm)$"));
        const QString machine = machineName();
        if (bits64.contains(machine))
            return QStringLiteral("64ビット");
        if (bits32.match(machine).hasMatch())
            return QStringLiteral("32ビット");
        return Default;
    }
    if (Code < 0 || Code > 9)
        return Default;
    // Read for all codes from 1 to 9, so an unreadable release gives an empty text even for those
    // that do not show it.
    TKernelVersion v;
    if (!readKernelVersion(v))
        return QString();
    switch (Code) {
    case 1: return v.Build;
    case 2: return v.Major;
    case 3: return v.Minor;
    case 4: return GetWindowsProductName(QStringLiteral("Unknown"));
    case 5: return QStringLiteral("Linux");
    // Linux has no service packs: the texts of a system without one.
    case 6: return QStringLiteral("0.0");
    case 7:
    case 8: return QStringLiteral("0");
    // Only code 9 gets here: "6.1.0-18-amd64" gives "6.1.0".
    default: return v.Major + u'.' + v.Minor + u'.' + v.Build;
    }
}

QString GetExeBitness(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Unknown");
    // Four magic bytes and the class byte after them, 1 for 32-bit and 2 for 64-bit, are enough.
    const QByteArray head = file.read(5);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. The size check comes first so that at(4) is valid.
    if (head.size() == 5
        && head.startsWith("\x7f"
                           "ELF")) {
        if (head.at(4) == 1)
            return QStringLiteral("32ビット");
        if (head.at(4) == 2)
            return QStringLiteral("64ビット");
    }
    return QStringLiteral("Unknown");
}

QString GetUserGroupName(const QString &Default)
{
    unsigned euid = 0;
    QStringList groups;
    const auto &given = SysInfoSources().UserGroups;
    // A lookup set in the sources replaces the system one entirely; Default is for a lookup that
    // fails.
    if (!(given ? given(euid, groups) : systemUserGroups(euid, groups)))
        return Default;
    // Root counts whatever its groups are; others need membership of sudo or wheel.
    if (euid == 0 || groups.contains(QLatin1String("sudo")) || groups.contains(QLatin1String("wheel")))
        return QStringLiteral("Administrator");
    return QStringLiteral("Users");
}

// Only the effective user id shapes the text, but a failed group lookup still gives the short
// form.
QString GetUacStateText()
{
    unsigned euid = 0;
    QStringList groups;
    const auto &given = SysInfoSources().UserGroups;
    if (!(given ? given(euid, groups) : systemUserGroups(euid, groups)))
        return QStringLiteral("なし");
    return euid == 0 ? QStringLiteral("なし (root で実行)") : QStringLiteral("なし (一般ユーザーで実行)");
}

// Returns 0 when the file cannot be opened or has no MemTotal line. 16384000 kB gives 16000.
double GetPhysicalMemoryMB()
{
    QFile file(SysInfoSources().MemInfoFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    static const QRegularExpression re(QStringLiteral("^MemTotal:\\s*(\\d+)\\s*kB"));
    // A /proc file has no size, so atEnd() can hold before the first read:
    // read until a line comes back empty instead.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
        if (m.hasMatch())
            return m.captured(1).toDouble() / 1024.0;
    }
    return 0;
}

bool IsOSVersion6(bool AtLeast)
{
    Q_UNUSED(AtLeast)
    return false;
}

// The settings act on later allocations, so this belongs early in the program's start.
void ConfigureHeap()
{
    // Blocks up to 32 MB (glibc's most) come from the heap, not mappings of
    // their own; up to 64 MB free at the heap's end stays there.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Turns off the fast bins, so small freed blocks are merged with free neighbours at once and
    // can serve larger requests.
    mallopt(M_MXFAST, 0);
}

// Hands free heap memory back to the system, including what the trim threshold set above holds
// back; 0 asks for no spare room at the heap's end.
void ReleaseFreedMemory()
{
    malloc_trim(0);
}
