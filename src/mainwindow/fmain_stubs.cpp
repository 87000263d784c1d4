// Parts of the main window that later work fills: the file-built menus,
// the client tools and the news check. Each does the least that keeps the
// window consistent until then.

#include "mainwindow/fmain.h"

#include <QAction>
#include <QMenu>

// No user commands, reports or web pages are listed yet: the submenus hold
// their built-in items only.
void TfrmMain::SetCommandList()
{
}

void TfrmMain::SetReportList()
{
}

void TfrmMain::SetHomePage()
{
    if (auto *menu = findChild<QMenu *>(QStringLiteral("mnuHelpHomePage")))
        menu->menuAction()->setEnabled(!menu->actions().isEmpty());
}

void TfrmMain::GetProgramPath()
{
}

void TfrmMain::prcCheckZKInfoUpdated()
{
}
