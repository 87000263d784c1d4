#include "editors/schema/schema_register.h"

void RegisterSchemaEditorWindows()
{
    // Each editor of this folder adds its own registration here.
}
