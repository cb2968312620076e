// Tavorn Image: start-up, then the message loop until the main window closes.
#include "platform/error_handler.h"
#include "platform/prompts.h"
#include "workbench/main_window.h"
#include "workbench/startup.h"

#include <QStringList>

int main(int argc, char** argv) {
    tavorn::TavornApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tavorn Image"));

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
