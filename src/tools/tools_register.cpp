#include "tools/tools_register.h"

#include "connection/fobject_open.h"
#include "tools/fsession.h"
#include "tools/fsqlcrud.h"

void RegisterToolWindows()
{
    RegisterSessionWindow();
    RegisterSQLCRUDWindow();
}
