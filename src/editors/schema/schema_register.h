#pragma once

// Registers the schema-object editors (views, procedures and functions,
// sequences, synonyms) in the opening table, replacing the connection
// window's placeholders for their kinds.
void RegisterSchemaEditorWindows();
