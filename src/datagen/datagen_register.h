#pragma once

// Registers the test-data generator and the object comparison in the
// opening table, replacing the placeholders.
void RegisterDataGenWindows();
