// Parts of the table editor that later work builds: the report menu. Each
// does the least that keeps the window consistent until then.

#include "editors/table/ftable.h"

void TfrmTable::SetReportList()
{
}
