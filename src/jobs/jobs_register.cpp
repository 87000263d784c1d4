#include "jobs/jobs_register.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "jobs/fjob.h"

void RegisterJobWindows()
{
    RegisterWindow(QStringLiteral("TfrmJob"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return OpenJobEditor(owner, a.ObjectName);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmJob"), &TfrmObjectEditor::WriteScript<TfrmJob>);
}
