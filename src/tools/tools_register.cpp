#include "tools/tools_register.h"

#include "connection/fobject_open.h"
#include "tools/fmatrix.h"
#include "tools/fsession.h"

void RegisterToolWindows()
{
    RegisterSessionWindow();
    // A further reference matrix on the selection each time.
    RegisterWindow(QStringLiteral("TfrmMatrix"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return new TfrmMatrix(owner); });
}
