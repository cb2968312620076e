#pragma once
// The program's start-up: floppy refusal, the windows in their order, the
// picture named on the command line and the opening animation.

#include "settings/settings_values.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavorn {

class CopyFolder;
class MainCommands;
class Prompts;
class SendToEntry;
class CaptureOverlay;
class SettingsWindow;
class EffectsWindow;
class DownloadWindow;
class AboutWindow;
class MainWindow;
class ExplorerWindow;
class ViewerWindow;
class ExportWindow;

inline constexpr int kHintHidePauseMs = 7000;

struct StartupOptions {
    std::string executablePath;         // full path of the program's own file
    std::vector<std::string> args;      // the arguments after the program's path
    // Injected by tests; the real program leaves them unset.
    std::optional<std::string> programFolder;     // default: the executable's folder
    std::optional<std::string> systemTempFolder;  // default: this copy's own folder in the user's private one
    std::optional<bool> programFolderWritable;    // default: tried for real
    // Fixed settings for the whole run instead of the settings window's
    // (tests); unset, the settings window is the source once it exists.
    SettingsSource* settings = nullptr;
    Prompts* prompts = nullptr;
    std::optional<std::string> registryFile;      // default: the user's registry
    std::optional<std::string> sendToFolder;      // default: the user's applications folder
    std::optional<std::string> mailProgram;       // default: xdg-email
    std::function<void()> exitProgram;            // "Sair"; default: leave the event loop
};

// The windows of the run; every one exists until the program ends.
struct ProgramWindows {
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(ProgramWindows&&) noexcept;
    ProgramWindows& operator=(ProgramWindows&&) noexcept;

    // Declared ahead of the main window so that they outlive it: the window
    // reads its settings from `config` to the end.
    std::unique_ptr<CopyFolder> copyFolder; // this copy's work folder, when it has its own
    std::unique_ptr<SendToEntry> sendTo; // alive for the whole run
    std::unique_ptr<SettingsWindow> config;
    std::unique_ptr<MainWindow> mainWindow;
    MainCommands* commands = nullptr;    // the main window's child
    std::unique_ptr<CaptureOverlay> capture;   // the capture overlay
    std::unique_ptr<EffectsWindow> effects;
    // Windows of later issues are added here in their creation order.
    std::unique_ptr<ViewerWindow> viewer;
    std::unique_ptr<ExplorerWindow> explorer;
    std::unique_ptr<ExportWindow> exportWindow;   // the export window
    std::unique_ptr<DownloadWindow> download;
    std::unique_ptr<AboutWindow> about;
};

// Runs the start-up up to the message loop. Returns no main window when the
// program refuses to run (floppy drive); the caller then ends at once.
ProgramWindows startProgram(const StartupOptions& options);

} // namespace tavorn
