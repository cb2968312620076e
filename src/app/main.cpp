// Tavorn Image: start-up, then the message loop until the main window closes.
#include "platform/error_handler.h"
#include "platform/prompts.h"
#include "workbench/main_window.h"
#include "app/startup.h"
#include "picture/file_write.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

int main(int argc, char** argv) {
    // Before Qt starts any thread.
    tavorn::rememberFileCreationMask();
    tavorn::TavornApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tavorn Image"));

    // The program speaks Portuguese whatever the desktop's language: Qt's own
    // dialogs and buttons too, when its translations are installed.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    tavorn::WidgetPrompts prompts;

    tavorn::StartupOptions options;
    options.executablePath = QCoreApplication::applicationFilePath().toStdString();
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) options.args.push_back(args[i].toStdString());
    options.prompts = &prompts;

    tavorn::ProgramWindows windows = tavorn::startProgram(options);
    if (!windows.mainWindow) return 0;
    return app.exec();
}
