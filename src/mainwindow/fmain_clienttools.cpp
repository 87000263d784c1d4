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
    QString Missing; // the program not found, when one is not
    QElapsedTimer Age;
};
TProgramCheck g_shellCheck;
TProgramCheck g_importCheck;

// look names the missing program, or gives an empty text when all are there.
bool present(TProgramCheck &check, const QString &key, const std::function<QString()> &look)
{
    if (check.Key != key || !check.Age.isValid() || check.Age.hasExpired(1000)) {
        check.Key = key;
        check.Missing = look();
        check.Present = check.Missing.isEmpty();
        check.Age.start();
    }
    return check.Present;
}

// A disabled command says in its hint which program it lacks.
void hintMissing(QAction *action, const QString &missing)
{
    const QString tip = missing.isEmpty() ? QString() : missing + QStringLiteral(" が見つかりません。");
    if (action->statusTip() == tip)
        return;
    action->setStatusTip(tip);
    action->setToolTip(tip.isEmpty() ? QString() : action->iconText() + QStringLiteral("：") + tip);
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
    const bool there = present(g_shellCheck, key, [] {
        const QString tool = ClientToolPath();
        if (!isProgram(tool))
            return tool.isEmpty() ? QStringLiteral("fisql") : tool;
        return ClientToolTerminal().isEmpty() ? QStringLiteral("x-terminal-emulator") : QString();
    });
    hintMissing(action, g_shellCheck.Missing);
    if (QAction *item = findChild<QAction *>(QStringLiteral("mnuViewMS"))) {
        const QString text =
            g_shellCheck.Missing.isEmpty()
                ? action->text()
                : action->text() + QStringLiteral("（") + g_shellCheck.Missing + QStringLiteral(" が見つかりません）");
        if (item->text() != text)
            item->setText(text);
    }
    if (!there)
        action->setEnabled(false);
    else if (m_cmbDBName->count() > 0)
        action->setEnabled(true);
}

void TfrmMain::actViewMSDTSUpdate()
{
    QAction *action = Action(QStringLiteral("actViewMSDTS"));
    if (!present(g_importCheck, zkOption.DTS_EXE,
                 [] { return isProgram(zkOption.DTS_EXE) ? QString() : QStringLiteral("-"); }))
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
