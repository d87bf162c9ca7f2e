// The interactive host: a window whose meters run on the meters' own 50 ms
// timer, follow the window's size, and offer their shortcut menu and
// settings dialog on a right click; their settings survive between runs.
#pragma once

#include <string>
#include <vector>

#include "MeterScene.h"

namespace demo {

struct InteractiveOptions {
    LONG locale = 0;            // handed to SetLocale; 1049 for Russian texts
    DWORD exitAfterMs = 0;      // closes the window by itself after this long; 0 never
    std::wstring snapshotPath;  // with exitAfterMs: the client area as a PNG just before closing
};

// Runs the window until it is closed. Returns the process exit code; on a
// failure before the window shows, `error` says why.
int RunInteractive(const MeterFactory& factory,
                   const std::vector<Recording>& recordings,
                   const InteractiveOptions& options,
                   std::wstring& error);

}  // namespace demo
