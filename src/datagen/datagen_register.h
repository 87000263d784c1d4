#pragma once

// Registers the test-data generator and the object comparison in the
// opening table.
void RegisterDataGenWindows();
