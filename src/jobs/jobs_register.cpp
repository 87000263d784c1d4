#include "jobs/jobs_register.h"

#include "connection/fobject_open.h"

void RegisterJobWindows()
{
}
