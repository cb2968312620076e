#include "app/startup.h"

#include "capture/capture_overlay.h"
#include "effects/effects_window.h"
#include "about/sobre.h"
#include "download/downloader.h"
#include "export/export_window.h"
#include "platform/error_handler.h"
#include "platform/prompts.h"
#include "platform/screen_centre.h"
#include "platform/send_to.h"
#include "platform/tv_animator.h"
#include "platform/user_registry.h"
#include "explorer/explorer_window.h"
#include "settings/config_window.h"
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
    windows.mainWindow = std::make_unique<TForm1>(programFolder, workFolder, systemTemp,
                                                  o.settings ? o.settings : &firstStart, o.prompts);
    TForm1* main = windows.mainWindow.get();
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

    // 2. The capture overlay Tcapform; it fills windows.commands->hooks.capture.
    windows.capform = std::make_unique<Tcapform>(*main);
    windows.commands->hooks.capture = [capform = windows.capform.get()] { capform->SpeedButton11Click(); };

    // 3. The settings window: its creation loads config.cfg or writes it.
    windows.sendTo = std::make_unique<SendToEntry>(
        o.sendToFolder ? SendToEntry(exe, QString::fromStdString(*o.sendToFolder)) : SendToEntry::forUser(exe));
    windows.config = std::make_unique<TConfig>(QString::fromStdString(userFolders.config), *o.prompts, *windows.sendTo);
    TConfig* config = windows.config.get();
    config->setIndicatorTimerSwitch([main](bool on) { on ? main->Timer2->start() : main->Timer2->stop(); });
    config->setKeepOnScreen([main] { main->formMouseUp(); });
    if (!o.settings) main->setSettingsSource(config);
    windows.commands->setSettingsWindow(config);

    // 4. to 9. The viewer Tvis, the explorer Tthumber, the effects TFx, the
    // export Tpreview, the download Tdownloader and the About window Tsobre
    // go here, in this order; each fills its hook in windows.commands->hooks.
    windows.viewer = std::make_unique<Tvis>(main);
    windows.commands->hooks.viewer = [vis = windows.viewer.get()](const Picture* generated) {
        vis->SpeedButton3->setVisible(true);
        if (!generated) return;
        vis->HeldPicture = *generated;
        vis->present(false);
    };
    windows.explorer = std::make_unique<Tthumber>(main, windows.viewer.get(), *o.prompts);
    windows.commands->hooks.explorer = [ex = windows.explorer.get()] { ex->present(); };
    windows.effects = std::make_unique<TFx>(*main, *o.prompts);
    windows.commands->hooks.effects = [fx = windows.effects.get()] { fx->exec(); };
    windows.preview = std::make_unique<Tpreview>(*o.prompts);
    {
        Tpreview* preview = windows.preview.get();
        MainCommands* commands = windows.commands;
        preview->setOriginal([main]() -> const Picture& { return main->old->picture(); });
        preview->setBringMainToFront([main] {
            main->raise();
            main->activateWindow();
        });
        // The effects window is looked up when "&Efeitos" is pressed.
        preview->setEffects([commands] {
            if (commands->hooks.effects) commands->hooks.effects();
        });
        commands->hooks.exportWindow = [preview](int format) {
            if (format != WindowHooks::kKeepFormat) preview->selectFormat(format);
            preview->exec();
        };
    }
    windows.downloader = std::make_unique<Tdownloader>(*main);
    Tdownloader* downloader = windows.downloader.get();
    windows.commands->hooks.download = [downloader] { downloader->showWindow(); };
    windows.commands->hooks.pictureBusy = [downloader] { return downloader->transferring(); };
    windows.sobre = std::make_unique<Tsobre>();
    Tsobre* sobre = windows.sobre.get();
    windows.commands->hooks.about = [sobre] { sobre->exec(); };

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
