// Parts of the connection window that later work fills: the user-command and report copies of the
// main window's menus. Each does the least that keeps the window consistent
// until then.

#include "connection/fobject.h"

#include "controls/zkcomctrls.h"
