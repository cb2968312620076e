#include "app/startup.h"

#include "capture/capture_overlay.h"
#include "effects/effects_window.h"
#include "about/about_window.h"
#include "download/download_window.h"
#include "export/export_window.h"
#include "platform/error_handler.h"
#include "platform/prompts.h"
#include "platform/screen_centre.h"
#include "platform/send_to.h"
#include "platform/tv_animator.h"
#include "platform/user_registry.h"
#include "explorer/explorer_window.h"
#include "settings/settings_window.h"
#include "viewer/viewer_window.h"
#include "workbench/folders.h"
#include "workbench/main_commands.h"
#include "workbench/main_window.h"
#include "workbench/startup_rules.h"

#include <QApplication>
#include <QScreen>

namespace tavorn {

ProgramWindows::ProgramWindows() = default;
ProgramWindows::~ProgramWindows() = default;
ProgramWindows::ProgramWindows(ProgramWindows&&) noexcept = default;
ProgramWindows& ProgramWindows::operator=(ProgramWindows&&) noexcept = default;

namespace {

// Where the run keeps its files, found before any window exists.
struct RunFolders {
    std::string program, work, systemTemp;
    UserFolders user;
};

RunFolders findFolders(const StartupOptions& o, ProgramWindows& windows) {
    RunFolders folders;
    folders.program = o.programFolder ? *o.programFolder : programFolderOf(o.executablePath);
    if (o.systemTempFolder) {
        folders.systemTemp = *o.systemTempFolder;
    } else {
        windows.copyFolder = std::make_unique<CopyFolder>(CopyFolder::claim(privateTempFolder()));
        folders.systemTemp = windows.copyFolder->path();
    }
    const bool writable = o.programFolderWritable ? *o.programFolderWritable : isWritableFolder(folders.program);
    folders.user = userFoldersFor(folders.program, writable);
    makeFolders(folders.user.config);
    makeFolders(folders.user.data);
    folders.work = (!o.args.empty() && o.args[0] == "1") ? folders.program : folders.systemTemp;
    return folders;
}

// 1. The main window and its commands; it may read no setting while it is built.
MainWindow* buildMainWindow(const StartupOptions& o, const RunFolders& folders, ProgramWindows& windows) {
    // Nothing reads a setting before the settings window exists; should
    // anything do so, it gets the first-start values.
    static FixedSettings firstStart;
    windows.mainWindow = std::make_unique<MainWindow>(folders.program, folders.work, folders.systemTemp,
                                                      o.settings ? o.settings : &firstStart, o.prompts);
    MainWindow* main = windows.mainWindow.get();
    main->setDataFolder(folders.user.data);
    {
        auto registry = o.registryFile ? std::make_unique<UserRegistry>(QString::fromStdString(*o.registryFile))
                                       : std::make_unique<UserRegistry>();
        MainCommands::setUpRegistry(*main, *registry);
    }
    MainCommands::Options commandOptions;
    commandOptions.executablePath = QString::fromStdString(o.executablePath);
    if (o.mailProgram) commandOptions.mailProgram = QString::fromStdString(*o.mailProgram);
    commandOptions.exitProgram = o.exitProgram;
    windows.commands = new MainCommands(*main, std::move(commandOptions));
    return main;
}

// Unhandled failures of any handler end up in one place.
void reportUnexpectedErrors(MainWindow* main) {
    if (auto* app = dynamic_cast<TavornApplication*>(QCoreApplication::instance())) {
        app->setUnexpectedErrorHandler([main](const QString& message) {
            handleUnexpectedError(message, main->settings().error, main->prompts(),
                                  QString::fromStdString(main->DataFolder()));
        });
    }
}

// 2. The capture overlay CaptureOverlay; it fills windows.commands->hooks.capture.
void buildCapture(MainWindow* main, ProgramWindows& windows) {
    windows.capture = std::make_unique<CaptureOverlay>(*main);
    windows.commands->hooks.capture = [overlay = windows.capture.get()] { overlay->startCapture(); };
}

// 3. The settings window: its creation loads config.cfg or writes it.
void buildSettings(const StartupOptions& o, const RunFolders& folders, MainWindow* main, ProgramWindows& windows) {
    const QString exe = QString::fromStdString(o.executablePath);
    windows.sendTo = std::make_unique<SendToEntry>(
        o.sendToFolder ? SendToEntry(exe, QString::fromStdString(*o.sendToFolder)) : SendToEntry::forUser(exe));
    windows.config =
        std::make_unique<SettingsWindow>(QString::fromStdString(folders.user.config), *o.prompts, *windows.sendTo);
    SettingsWindow* config = windows.config.get();
    config->setIndicatorTimerSwitch(
        [main](bool on) { main->setIndicatorRunning(on); });
    config->setKeepOnScreen([main] { main->keepOnScreen(); });
    if (!o.settings) main->setSettingsSource(config);
    windows.commands->setSettingsWindow(config);
}

// 4. and 5. The viewer ViewerWindow and the explorer ExplorerWindow.
void buildViewerAndExplorer(const StartupOptions& o, MainWindow* main, ProgramWindows& windows) {
    windows.viewer = std::make_unique<ViewerWindow>(main);
    windows.commands->hooks.viewer = [viewer = windows.viewer.get()](const Picture* generated) {
        viewer->showPicture(generated, ViewerMode::Workbench);
    };
    windows.explorer = std::make_unique<ExplorerWindow>(
        main, [viewer = windows.viewer.get()](const Picture& picture) { viewer->showPicture(&picture, ViewerMode::Single); },
        *o.prompts);
    windows.commands->hooks.explorer = [ex = windows.explorer.get()] { ex->present(); };
}

// 6. and 7. The effects EffectsWindow and the export ExportWindow.
void buildEffectsAndExport(const StartupOptions& o, MainWindow* main, ProgramWindows& windows) {
    windows.effects = std::make_unique<EffectsWindow>(*main, *o.prompts);
    windows.commands->hooks.effects = [fx = windows.effects.get()] { fx->exec(); };
    windows.exportWindow = std::make_unique<ExportWindow>(*o.prompts);
    ExportWindow* preview = windows.exportWindow.get();
    MainCommands* commands = windows.commands;
    preview->setOriginal([main]() -> const Picture& { return main->originalPicture(); });
    preview->setBringMainToFront([main] { main->bringToFront(); });
    // The effects window is looked up when "&Efeitos" is pressed.
    preview->setEffects([commands] {
        if (commands->hooks.effects) commands->hooks.effects();
    });
    commands->hooks.exportWindow = [preview](int format) {
        if (format != WindowHooks::kKeepFormat) preview->selectFormat(format);
        preview->exec();
    };
}

// 8. and 9. The download DownloadWindow and the About window AboutWindow.
void buildDownloadAndAbout(MainWindow* main, ProgramWindows& windows) {
    windows.download = std::make_unique<DownloadWindow>(*main);
    DownloadWindow* downloader = windows.download.get();
    windows.commands->hooks.download = [downloader] { downloader->showWindow(); };
    windows.commands->hooks.pictureBusy = [downloader] { return downloader->transferring(); };
    windows.about = std::make_unique<AboutWindow>();
    AboutWindow* aboutWindow = windows.about.get();
    windows.commands->hooks.about = [aboutWindow] { aboutWindow->exec(); };
}

void showMainWindow(MainWindow* main) {
    for (QWidget* w : main->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) w->setToolTipDuration(kHintHidePauseMs);

    if (const QScreen* s = QGuiApplication::primaryScreen())
        main->move(centredTopLeft(s->availableGeometry(), main->size()));
    if (main->settings().oani)
        TelevisionAnimator::playOpen(main);
    else
        main->show();
    main->update();
}

void openCommandLinePicture(MainWindow* main, const std::vector<std::string>& args) {
    const std::string text = commandLineText(args);
    if (!isAcceptedCommandLineExtension(commandLineExtension(text))) return;
    // The window is up and drawn first: a large photo takes seconds, under
    // the busy cursor. Decoded once: a file without a picture gets the
    // start-up's message.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    main->repaint();
    try {
        main->LoadCommandLinePicture(QString::fromStdString(text));
    } catch (const std::exception&) {
        // The start goes on with whatever the workbench holds.
    }
}

} // namespace

ProgramWindows startProgram(const StartupOptions& o) {
    ProgramWindows windows;
    // No display name: Qt would append it to every window's title.
    QGuiApplication::setApplicationDisplayName(QString());
    if (isFloppyPath(o.executablePath)) {
        o.prompts->message(QString::fromUtf8(kFloppyMessage));
        return windows;
    }
    const RunFolders folders = findFolders(o, windows);
    MainWindow* main = buildMainWindow(o, folders, windows);
    reportUnexpectedErrors(main);
    buildCapture(main, windows);
    buildSettings(o, folders, main, windows);
    // The other windows in this order; each fills its hook in windows.commands->hooks.
    buildViewerAndExplorer(o, main, windows);
    buildEffectsAndExport(o, main, windows);
    buildDownloadAndAbout(main, windows);
    showMainWindow(main);
    openCommandLinePicture(main, o.args);
    return windows;
}

} // namespace tavorn
