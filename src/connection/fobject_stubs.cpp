// Parts of the connection window that later work fills: the copy and paste
// commands, and the user-command and report copies of the
// main window's menus. Each does the least that keeps the window consistent
// until then.

#include "connection/fobject.h"

#include "controls/zkcomctrls.h"

// The copy command puts the selected names on the clipboard, as the list's
// own copy key did before the command took the key; it remembers nothing
// to paste yet. The other commands do nothing yet.
void TfrmObject::actCopyExecute()
{
    lstObject->CopySelection();
}

void TfrmObject::actPasteExecute()
{
}
