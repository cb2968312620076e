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

ProgramWindows startProgram(const StartupOptions& o) {
    ProgramWindows windows;
    // No display name: Qt would append it to every window's title.
    QGuiApplication::setApplicationDisplayName(QString());
    if (isFloppyPath(o.executablePath)) {
        o.prompts->message(QString::fromUtf8(kFloppyMessage));
        return windows;
    }

    // 1. The main window: folders first; it may read no setting while it is built.
    const std::string programFolder = o.programFolder ? *o.programFolder : programFolderOf(o.executablePath);
    std::string systemTemp;
    if (o.systemTempFolder) {
        systemTemp = *o.systemTempFolder;
    } else {
        windows.copyFolder = std::make_unique<CopyFolder>(CopyFolder::claim(privateTempFolder()));
        systemTemp = windows.copyFolder->path();
    }
    const bool writable = o.programFolderWritable ? *o.programFolderWritable : isWritableFolder(programFolder);
    const UserFolders userFolders = userFoldersFor(programFolder, writable);
    makeFolders(userFolders.config);
    makeFolders(userFolders.data);
    const std::string workFolder = (!o.args.empty() && o.args[0] == "1") ? programFolder : systemTemp;
    // Nothing reads a setting before the settings window exists; should
    // anything do so, it gets the first-start values.
    static FixedSettings firstStart;
    windows.mainWindow = std::make_unique<MainWindow>(programFolder, workFolder, systemTemp,
                                                      o.settings ? o.settings : &firstStart, o.prompts);
    MainWindow* main = windows.mainWindow.get();
    main->setDataFolder(userFolders.data);
    {
        auto registry = o.registryFile ? std::make_unique<UserRegistry>(QString::fromStdString(*o.registryFile))
                                       : std::make_unique<UserRegistry>();
        MainCommands::setUpRegistry(*main, *registry);
    }
    const QString exe = QString::fromStdString(o.executablePath);
    MainCommands::Options commandOptions;
    commandOptions.executablePath = exe;
    if (o.mailProgram) commandOptions.mailProgram = QString::fromStdString(*o.mailProgram);
    commandOptions.exitProgram = o.exitProgram;
    windows.commands = new MainCommands(*main, std::move(commandOptions));

    // Unhandled failures of any handler end up in one place.
    if (auto* app = dynamic_cast<TavornApplication*>(QCoreApplication::instance())) {
        app->setUnexpectedErrorHandler([main](const QString& message) {
            handleUnexpectedError(message, main->settings().error, main->prompts(),
                                  QString::fromStdString(main->DataFolder()));
        });
    }

    // 2. The capture overlay CaptureOverlay; it fills windows.commands->hooks.capture.
    windows.capture = std::make_unique<CaptureOverlay>(*main);
    windows.commands->hooks.capture = [overlay = windows.capture.get()] { overlay->startCapture(); };

    // 3. The settings window: its creation loads config.cfg or writes it.
    windows.sendTo = std::make_unique<SendToEntry>(
        o.sendToFolder ? SendToEntry(exe, QString::fromStdString(*o.sendToFolder)) : SendToEntry::forUser(exe));
    windows.config =
        std::make_unique<SettingsWindow>(QString::fromStdString(userFolders.config), *o.prompts, *windows.sendTo);
    SettingsWindow* config = windows.config.get();
    config->setIndicatorTimerSwitch(
        [main](bool on) { main->setIndicatorRunning(on); });
    config->setKeepOnScreen([main] { main->keepOnScreen(); });
    if (!o.settings) main->setSettingsSource(config);
    windows.commands->setSettingsWindow(config);

    // 4. to 9. The viewer ViewerWindow, the explorer ExplorerWindow, the effects EffectsWindow, the
    // export ExportWindow, the download DownloadWindow and the About window AboutWindow
    // go here, in this order; each fills its hook in windows.commands->hooks.
    windows.viewer = std::make_unique<ViewerWindow>(main);
    windows.commands->hooks.viewer = [viewer = windows.viewer.get()](const Picture* generated) {
        viewer->showPicture(generated, ViewerMode::Workbench);
    };
    windows.explorer = std::make_unique<ExplorerWindow>(
        main, [viewer = windows.viewer.get()](const Picture& picture) { viewer->showPicture(&picture, ViewerMode::Single); },
        *o.prompts);
    windows.commands->hooks.explorer = [ex = windows.explorer.get()] { ex->present(); };
    windows.effects = std::make_unique<EffectsWindow>(*main, *o.prompts);
    windows.commands->hooks.effects = [fx = windows.effects.get()] { fx->exec(); };
    windows.exportWindow = std::make_unique<ExportWindow>(*o.prompts);
    {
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
    windows.download = std::make_unique<DownloadWindow>(*main);
    DownloadWindow* downloader = windows.download.get();
    windows.commands->hooks.download = [downloader] { downloader->showWindow(); };
    windows.commands->hooks.pictureBusy = [downloader] { return downloader->transferring(); };
    windows.about = std::make_unique<AboutWindow>();
    AboutWindow* aboutWindow = windows.about.get();
    windows.commands->hooks.about = [aboutWindow] { aboutWindow->exec(); };

    for (QWidget* w : main->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) w->setToolTipDuration(kHintHidePauseMs);

    if (const QScreen* s = QGuiApplication::primaryScreen())
        main->move(centredTopLeft(s->availableGeometry(), main->size()));
    if (main->settings().oani)
        TelevisionAnimator::playOpen(main);
    else
        main->show();
    main->update();

    const std::string text = commandLineText(o.args);
    if (isAcceptedCommandLineExtension(commandLineExtension(text))) {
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
    return windows;
}

} // namespace tavorn
