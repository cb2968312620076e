// Tavorn Image: start-up, then the message loop until the main window closes.
#include "platform/accessibility.h"
#include "platform/error_handler.h"
#include "platform/portuguese.h"
#include "platform/prompts.h"
#include "platform/artwork.h"
#include "workbench/folders.h"
#include "workbench/main_window.h"
#include "app/startup.h"
#include "picture/file_write.h"

#include <QIcon>
#include <QStringList>

int main(int argc, char** argv) {
    // Before Qt starts any thread.
    tavorn::rememberFileCreationMask();
    tavorn::ignoreFileSizeSignal();
    tavorn::preferPortugueseFormats();
    tavorn::TavornApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tavorn Image"));
    // The desktop entry's name doubles as the Wayland app id, so the desktop
    // finds the entry's icon and name for our windows.
    app.setDesktopFileName(QStringLiteral("tavorn-image"));
    QIcon icon = QIcon::fromTheme(QStringLiteral("tavorn-image"));
    if (icon.isNull())
        for (int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(tavorn::art::logo(size, size));
    app.setWindowIcon(icon);

    // The program speaks Portuguese whatever the desktop's language: Qt's own
    // dialogs and buttons too, when its translations are installed.
    tavorn::installPortuguese(app);

    // Names, label links and tab order for screen readers, on every window shown.
    tavorn::installAccessibility(&app);

    tavorn::WidgetPrompts prompts;

    tavorn::StartupOptions options;
    options.executablePath = QCoreApplication::applicationFilePath().toStdString();
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) options.args.push_back(args[i].toStdString());
    options.prompts = &prompts;

    tavorn::ProgramWindows windows = tavorn::startProgram(options);
    if (!windows.mainWindow) return 0;
    const int status = app.exec();
    // After the closing sequence (the window closed) this copy's work folder
    // goes too; "Sair" ends without it and leaves the folder to the next start.
    if (windows.copyFolder && !windows.mainWindow->isVisible()) windows.copyFolder->remove();
    return status;
}
