#pragma once

// Registers the schema-object editors (views, procedures and functions,
// sequences, synonyms) in the opening table.
void RegisterSchemaEditorWindows();
