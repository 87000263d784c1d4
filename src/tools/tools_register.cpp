#include "tools/tools_register.h"

#include "connection/fobject_open.h"

void RegisterToolWindows()
{
}
