#include "editors/schema/schema_register.h"

#include "editors/schema/fseq.h"
#include "editors/schema/fsource.h"
#include "editors/schema/fsynonym.h"
#include "editors/schema/fview.h"

void RegisterSchemaEditorWindows()
{
    // Each editor of this folder adds its own registration here.
    RegisterSourceEditorWindows();
    RegisterViewEditorWindows();
    RegisterSeqEditorWindows();
    RegisterSynonymEditorWindows();
}
