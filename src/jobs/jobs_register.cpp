#include "jobs/jobs_register.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "jobs/fjob.h"
#include "jobs/fjoblist.h"

void RegisterJobWindows()
{
    RegisterWindow(QStringLiteral("TfrmJob"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return OpenJobEditor(owner, a.ObjectName);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmJob"), &TfrmObjectEditor::WriteScript<TfrmJob>);
    RegisterWindow(QStringLiteral("TfrmJobList"), [](TfrmObject *owner, const TOpenArgs &) -> QWidget * {
        return TfrmJobList::ShowWindow(owner);
    });
    // The job list opens the history window by name; until that window is
    // built, its placeholder answers.
    if (!WindowRegistered(QStringLiteral("TfrmJobHistory")))
        RegisterWindowStub(QStringLiteral("TfrmJobHistory"));
}
