#include "tools/tools_register.h"

#include "connection/fobject_open.h"
#include "tools/fcomment.h"
#include "tools/fsession.h"

void RegisterToolWindows()
{
    RegisterSessionWindow();
    RegisterCommentWindow();
}
