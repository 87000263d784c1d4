// Parts of the main window that later work fills: the client tools' paths.
// Each does the least that keeps the window consistent until then.

#include "mainwindow/fmain.h"

void TfrmMain::GetProgramPath()
{
}
