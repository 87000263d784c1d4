#include "tools/tools_register.h"

#include "connection/fobject_open.h"
#include "tools/findexadviser.h"

void RegisterToolWindows()
{
    // Index adviser: a further window every time.
    RegisterWindow(QStringLiteral("TfrmIndexAdviser"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return new TfrmIndexAdviser(owner); });
}
