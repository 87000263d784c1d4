// Parts of the main window that later work fills: the client tools and the
// news check. Each does the least that keeps the window consistent until
// then.

#include "mainwindow/fmain.h"

void TfrmMain::GetProgramPath()
{
}

void TfrmMain::prcCheckZKInfoUpdated()
{
}
