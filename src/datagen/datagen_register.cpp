#include "datagen/datagen_register.h"

#include "connection/fobject_open.h"

void RegisterDataGenWindows()
{
}
