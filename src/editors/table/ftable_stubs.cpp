// Parts of the table editor that later work builds: the compile road's
// script, the report menu. Each does the least that keeps the window
// consistent until then.

#include "editors/table/ftable.h"

#include "controls/zkgrid.h"
#include "editors/rgrant.h"
#include "platform/rtl/exceptions.h"

// Without the difference script nothing may run, and nothing the user
// entered may be dropped: the road ends quietly and the edits stay. On the
// privilege tab the frame's statements are the whole script.
QStringList TfrmTable::BuildCompileScript()
{
    if (pagObject->currentWidget() != tabGrant)
        throw EAbort();
    QStringList grants;
    fraGrant->GetSource(grants);
    if (grants.isEmpty())
        return {};
    return DatabaseLine() + grants;
}

void TfrmTable::SetReportList()
{
}
