#include "tools/tools_register.h"

#include "connection/fobject_open.h"
#include "tools/findexadviser.h"
#include "tools/flock.h"
#include "tools/fsession.h"

void RegisterToolWindows()
{
    RegisterSessionWindow();
    // Index adviser: a further window every time.
    RegisterWindow(QStringLiteral("TfrmIndexAdviser"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return new TfrmIndexAdviser(owner); });
    RegisterLockWindow();
}
