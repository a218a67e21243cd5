#pragma once

#include <functional>

class TMainForm;

// The whole program: application object, main window, input dialog, event loop. `started`
// runs once the windows exist, before the event loop (benchmarks hook in there).
int RunProgram(int argc, char* argv[], const std::function<void(TMainForm&)>& started = {});
