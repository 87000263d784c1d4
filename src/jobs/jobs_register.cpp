#include "jobs/jobs_register.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "jobs/fjob.h"
#include "jobs/fjoblist.h"
#include "jobs/fjobschedule.h"

void RegisterJobWindows()
{
    RegisterWindow(QStringLiteral("TfrmJob"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return OpenJobEditor(owner, a.ObjectName);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmJob"), &TfrmObjectEditor::WriteScript<TfrmJob>);
    // A schedule comes with its id in the schema and its name; the editor
    // goes by the id. Script output hands the id over as the object name.
    // Its first page is the option's.
    RegisterWindow(QStringLiteral("Tfrmjobschedule"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmObjectEditor::Open<Tfrmjobschedule>(owner, QString(), QString(), a.Schema, [&a](Tfrmjobschedule &w) {
            w.SetOpenName(a.ObjectName);
            w.SetOpenMode(zkOption.OpenMode);
        });
    });
    RegisterScriptGenerator(QStringLiteral("Tfrmjobschedule"), &TfrmObjectEditor::WriteScript<Tfrmjobschedule>);
    RegisterWindow(QStringLiteral("TfrmJobList"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmJobList::ShowWindow(owner); });
}
