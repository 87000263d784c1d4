#pragma once

// Registers the monitoring and analysis tool windows (monitors, bcp loader,
// statistics, matrices, adviser, capture, load test, ...) in the opening
// table.
void RegisterToolWindows();
