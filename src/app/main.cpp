#include "admin/fdb.h"
#include "connection/fobject_open.h"
#include "core/zkapp.h"
#include "core/zksub.h"
#include "core/zkwindows.h"
#include "datagen/datagen_register.h"
#include "editors/table/ftable.h"
#include "editors/schema/fsample.h"
#include "editors/schema/schema_register.h"
#include "editors/security/fuser.h"
#include "jobs/jobs_register.h"
#include "mainwindow/fmain.h"
#include "sqlwindow/fexecprc.h"
#include "tools/fmatrix.h"
#include "tools/tools_register.h"
#include "platform/fonts/fontmap.h"
#include "platform/nls/qttranslations.h"
#include "platform/registry/regstore.h"

int main(int argc, char *argv[])
{
    TzkApplication app(argc, argv);
    FontMap::install();
    InstallQtJapaneseTranslations(app);
    TzkApplication::SetTitle(APP_TITLE);

    int rc = 1;
    bool started = false;
    // What escapes the start-up or the loop (the main window's creation
    // failing, say) is reported and ends the program, never a bare abort.
    try {
        InitializeCore();
        // The sample files shipped beside the program, into the data folder
        // as an installer puts them (a user's file there stays).
        InstallSampleFiles(ProgramPath + QStringLiteral("sample/"));
        InstallMatrixTemplate(ProgramPath + QStringLiteral("xlsdef/"));
        // The opening table: every folder registers the windows it builds.
        RegisterSqlWindowWindows();
        RegisterTableEditorWindows();
        RegisterAdminWindows();
        RegisterSecurityEditorWindows();
        RegisterSchemaEditorWindows();
        RegisterJobWindows();
        RegisterToolWindows();
        RegisterDataGenWindows();
        const QString warning = RegistryStore::hive(RegHive::CurrentUser).takeLoadWarning();
        if (!warning.isEmpty())
            ShowAppMessage(warning, MB_ICONWARNING);

        TfrmMain mainWindow;
        mainWindow.show();
        started = true;
        rc = app.exec();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }

    // Settings still unsaved (a value written with its key left open) are
    // saved now; a failure is said, not lost silently (after a failed start
    // its cause has been shown already).
    QString error;
    if (!RegistryStore::flushAll(&error) && started)
        ShowAppMessage(QStringLiteral("設定を保存できませんでした。\n%1").arg(error), MB_ICONERROR);
    FinalizeCore();
    return rc;
}
