/*
 * Holds the core's process-wide objects and folders, and sets them up and tears them down.
 * InitializeCore fills the folders and makes the registry object that the rest shares;
 * FinalizeCore empties them again and flushes the registry store. Both clear the lists, so a
 * second start begins empty.
 */
#include "core/zksub.h"
#include "core/zkstyle.h"

#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub_files.h"

#include "platform/db/dbwait.h"
#include "platform/registry/regstore.h"
#include "platform/sysinfo/sysinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

TzkRegistry *zkReg = nullptr;
QStringList SQLLogList;
QStringList SQLLogFList;
QStringList ReserveWords;
QStringList NameTableList;
QStringList TracePathList;
QStringList LockAlertList;
TzkMacroList *MacroList = nullptr;

QString ProgramPath;
QString OutputPath;
QString DataPath;

namespace {
// An empty path would become "/", the root folder, so a location that may be empty is tested
// before it comes here.
QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}
} // namespace

void InitializeCore()
{
    ConfigureHeap();
    // A statement that ESC cancelled stops the loop around it.
    static const bool latched = [] {
        // The static makes this connection once per process, however often InitializeCore runs.
        QObject::connect(TDBWaitNotifier::instance(), &TDBWaitNotifier::escapePressed, [] { SetEscapeLatch(); });
        return true;
    }();
    Q_UNUSED(latched)
    ResetEscapeLatch();
    TzkStyle::Install();

    SQLLogList.clear();
    SQLLogFList.clear();
    ReserveWords.clear();
    NameTableList.clear();
    TracePathList.clear();
    LockAlertList.clear();

    // A repeated start replaces the object; on the first one the pointer is null and the delete
    // does nothing.
    delete zkReg;
    zkReg = new TzkRegistry(HKEY_CURRENT_USER);

    ProgramPath = withSlash(QCoreApplication::applicationDirPath());

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    OutputPath = documents.isEmpty() ? ProgramPath : withSlash(documents);
    QDir().mkpath(OutputPath);

    // The data folder is per user here: no all-users folder is writable on Linux.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    DataPath = data.isEmpty() ? ProgramPath : withSlash(data) + QStringLiteral("ZKS25R/");
    QDir().mkpath(DataPath);
}

void FinalizeCore()
{
    SQLLogList.clear();
    SQLLogFList.clear();
    ReserveWords.clear();
    NameTableList.clear();
    TracePathList.clear();
    LockAlertList.clear();
    delete zkReg;
    // Null again, so that a later InitializeCore does not delete it twice.
    zkReg = nullptr;
    RegistryStore::flushAll();
    ProgramPath.clear();
    OutputPath.clear();
    DataPath.clear();
    FinalizeSettings();
}

// Call it only between InitializeCore and FinalizeCore, while zkReg exists.
void WriteRootBool(const QString &name, bool value)
{
    zkReg->OpenKey(ZK_REG_ROOT, true);
    zkReg->WriteBool(name, value);
}
