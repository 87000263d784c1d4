#include "datagen/datagen_register.h"

#include "connection/fobject_open.h"
#include "datagen/fcomp.h"

void RegisterDataGenWindows()
{
    RegisterCompWindow();
}
