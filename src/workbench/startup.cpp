#include "workbench/startup.h"

#include "platform/error_handler.h"
#include "platform/prompts.h"
#include "platform/tv_animator.h"
#include "workbench/folders.h"
#include "workbench/main_window.h"
#include "workbench/startup_rules.h"

#include <QApplication>
#include <QScreen>

namespace tavorn {

ProgramWindows startProgram(const StartupOptions& o) {
    ProgramWindows windows;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavorn Image"));
    if (isFloppyPath(o.executablePath)) {
        o.prompts->message(QString::fromUtf8(kFloppyMessage));
        return windows;
    }

    // 1. The main window: folders first; it may read no setting while it is built.
    const std::string programFolder = o.programFolder ? *o.programFolder : programFolderOf(o.executablePath);
    const std::string systemTemp = o.systemTempFolder ? *o.systemTempFolder : privateTempFolder();
    const std::string workFolder = (!o.args.empty() && o.args[0] == "1") ? programFolder : systemTemp;
    windows.mainWindow = std::make_unique<TForm1>(programFolder, workFolder, systemTemp, o.settings, o.prompts);
    TForm1* main = windows.mainWindow.get();
    // The registry value and the plug-in entry are set up by the command layer here.

    // Unhandled failures of any handler end up in one place.
    if (auto* app = dynamic_cast<TavornApplication*>(QCoreApplication::instance())) {
        app->setUnexpectedErrorHandler([main](const QString& message) {
            handleUnexpectedError(message, main->settings().error, main->prompts(),
                                  QString::fromStdString(main->ProgramFolder()));
        });
    }

    // 2. to 9. Capture overlay, settings (loads config.cfg and replaces the
    // fixed settings source), viewer, explorer, effects, export, download and
    // About are created here, in this order, as they are added.

    for (QWidget* w : main->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) w->setToolTipDuration(kHintHidePauseMs);

    const std::string text = commandLineText(o.args);
    if (isAcceptedCommandLineExtension(commandLineExtension(text))) {
        bool loadable = true;
        try {
            Picture::load(text);
        } catch (const std::exception&) {
            loadable = false;
        }
        if (!loadable) {
            o.prompts->message(QString::fromUtf8(kNoPictureMessage));
        } else {
            try {
                main->LoadPicture(QString::fromStdString(text));
            } catch (const std::exception&) {
                // The start goes on with whatever the workbench holds.
            }
        }
    }

    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect desk = s->availableGeometry();
        main->move(desk.center() - QPoint(main->width() / 2, main->height() / 2));
    }
    if (main->settings().oani)
        TelevisionAnimator::playOpen(main);
    else
        main->show();
    main->update();
    return windows;
}

} // namespace tavorn
