// The client tools of the main window: an SQL shell (FreeTDS's fisql) on the
// current connection, started in the desktop's terminal, and the import and
// export program the options name. The trace tool has no counterpart here:
// its command stays hidden (its key setting is kept).

#include "mainwindow/fmain.h"

#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

std::function<bool(const QString &, const QStringList &, const QString &)> TfrmMain::StartProgram =
    [](const QString &program, const QStringList &arguments, const QString &folder) {
        return QProcess::startDetached(program, arguments, folder);
    };

namespace {

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// Whether a command's programs are there, looked for again a second later at
// the earliest: the commands are updated whenever the program is idle and
// whenever a window is activated, and a search of the PATH costs a dozen
// file-system calls. The key names what the answer depends on.
struct TProgramCheck
{
    QString Key;
    bool Present = false;
    QElapsedTimer Age;
};
TProgramCheck g_shellCheck;
TProgramCheck g_importCheck;

bool present(TProgramCheck &check, const QString &key, const std::function<bool()> &look)
{
    if (check.Key != key || !check.Age.isValid() || check.Age.hasExpired(1000)) {
        check.Key = key;
        check.Present = look();
        check.Age.start();
    }
    return check.Present;
}

} // namespace

void ForgetProgramChecks()
{
    for (TProgramCheck *check : {&g_shellCheck, &g_importCheck})
        check->Age.invalidate();
}

QString ClientToolPath()
{
    if (!zkOption.MS_EXE.isEmpty())
        return zkOption.MS_EXE;
    return QStandardPaths::findExecutable(QStringLiteral("fisql"));
}

QString ClientToolTerminal()
{
    return QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
}

QStringList ClientToolArguments(const TzkClientToolLogon &logon, bool autoLogon)
{
    if (!autoLogon)
        return {};
    QStringList arguments{QStringLiteral("-S"), ClientToolServer(logon.Server), QStringLiteral("-D"), logon.DataBase};
    if (!logon.WindowsAuth)
        arguments << QStringLiteral("-U") << logon.Login;
    return arguments;
}

void TfrmMain::CreateClientToolCommands()
{
    QAction *profiler = Action(QStringLiteral("actViewMSProfiler"));
    profiler->setVisible(false);
    profiler->setEnabled(false);
    m_actMain->SetOnExecute(Action(QStringLiteral("actViewMS")), [this] { actViewMSExecute(); });
    m_actMain->SetOnUpdate(Action(QStringLiteral("actViewMS")), [this] { actViewMSUpdate(); });
    m_actMain->SetOnExecute(Action(QStringLiteral("actViewMSDTS")), [this] { actViewMSDTSExecute(); });
    m_actMain->SetOnUpdate(Action(QStringLiteral("actViewMSDTS")), [this] { actViewMSDTSUpdate(); });
}

void TfrmMain::actViewMSUpdate()
{
    QAction *action = Action(QStringLiteral("actViewMS"));
    const QString key = zkOption.MS_EXE + QLatin1Char('\n') + qEnvironmentVariable("PATH");
    if (!present(g_shellCheck, key, [] { return isProgram(ClientToolPath()) && !ClientToolTerminal().isEmpty(); }))
        action->setEnabled(false);
    else if (m_cmbDBName->count() > 0)
        action->setEnabled(true);
}

void TfrmMain::actViewMSDTSUpdate()
{
    QAction *action = Action(QStringLiteral("actViewMSDTS"));
    if (!present(g_importCheck, zkOption.DTS_EXE, [] { return isProgram(zkOption.DTS_EXE); }))
        action->setEnabled(false);
    else if (m_cmbDBName->count() > 0)
        action->setEnabled(true);
}

void TfrmMain::actViewMSExecute()
{
    TzkConnectionWindow *form = CurrentForm();
    if (!form || !form->dmSQLServer)
        return;
    // The shell offers automatic logon as the newer client tools did.
    bool autoLogon = true;
    if (ShowCheckMessage(QStringLiteral("fisqlを起動しますか？"), MB_YESNO | MB_ICONQUESTION,
                         {{QStringLiteral("自動ログイン"), &autoLogon}})
        != IDYES)
        return;
    const TdmSQLServer *dm = form->dmSQLServer;
    const TzkClientToolLogon logon{dm->Server(), dm->DataBase(), dm->Login(), form->g_Win_Attest};
    const QString tool = ClientToolPath();
    const QString terminal = ClientToolTerminal();
    if (tool.isEmpty() || terminal.isEmpty())
        return;
    // A start that fails (a moved program) is not reported.
    StartProgram(terminal, QStringList{QStringLiteral("-e"), tool} + ClientToolArguments(logon, autoLogon),
                 QCoreApplication::applicationDirPath());
}

void TfrmMain::actViewMSDTSExecute()
{
    if (ShowAppMessage(QStringLiteral("SQL Server インポートおよびエクスポート ウィザードを起動しますか？"),
                       MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    const QString program = zkOption.DTS_EXE;
    StartProgram(program, {}, QFileInfo(program).absolutePath());
}
