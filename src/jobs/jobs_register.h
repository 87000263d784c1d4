#pragma once

// Registers the Agent job windows (job list, job editor, schedule editor,
// history, run monitor) in the opening table.
void RegisterJobWindows();
