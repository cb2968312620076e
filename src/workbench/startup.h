#pragma once
// The program's start-up: floppy refusal, the windows in their order, the
// picture named on the command line and the opening animation.

#include "settings/settings_values.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavorn {

class Prompts;
class TForm1;

inline constexpr int kHintHidePauseMs = 7000;

struct StartupOptions {
    std::string executablePath;         // full path of the program's own file
    std::vector<std::string> args;      // the arguments after the program's path
    // Injected by tests; the real program leaves them unset.
    std::optional<std::string> programFolder;     // default: the executable's folder
    std::optional<std::string> systemTempFolder;  // default: a private folder in the system temporary folder
    SettingsSource* settings = nullptr;           // until the settings window exists
    Prompts* prompts = nullptr;
};

// The windows of the run; every one exists until the program ends.
struct ProgramWindows {
    std::unique_ptr<TForm1> mainWindow;
    // Windows of later issues are added here in their creation order.
};

// Runs the start-up up to the message loop. Returns no main window when the
// program refuses to run (floppy drive); the caller then ends at once.
ProgramWindows startProgram(const StartupOptions& options);

} // namespace tavorn
