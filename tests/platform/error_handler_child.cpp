// error_handler_child FOLDER on|off [MESSAGE [runtime|memoria|arquivo|numero]]
// Throws MESSAGE (or a failure of the C++ runtime of the named kind) from a timer handler under TavornApplication with the setting
// `error` as given. Prints what the user would see and what ran afterwards.
#include "platform/error_handler.h"
#include "support/scripted_prompts.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

namespace {

class PrintingPrompts : public tavorn::ScriptedPrompts {
public:
    void message(const QString& text) override {
        std::printf("mensagem: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
};

// Stands for the main window: its closing sequence must not run on the error path.
class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override {
        std::printf("fechamento\n");
        QWidget::closeEvent(e);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool errorOn = std::string(argv[2]) == "on";
    const std::string what = argc > 3 ? argv[3] : "falha de teste";
    const std::string kind = argc > 4 ? argv[4] : "runtime";

    tavorn::TavornApplication app(argc, argv);
    PrintingPrompts prompts;
    app.setUnexpectedErrorHandler(
        [&](const QString& message) { tavorn::handleUnexpectedError(message, errorOn, prompts, folder); });
    Window window;
    window.show();
    QTimer::singleShot(0, &window, [&] {
        if (kind == "memoria") throw std::bad_alloc();
        if (kind == "arquivo") std::filesystem::file_size("/nao/existe/mesmo");
        if (kind == "numero") (void)std::stoi("x");
        throw std::runtime_error(what);
    });
    QTimer::singleShot(50, &window, [&] {
        std::printf("continua\n");
        window.close();
    });
    return app.exec();
}
