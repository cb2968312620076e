#pragma once
// The last line of defence: failures that no command caught reach one handler.

#include <QApplication>
#include <QString>

#include <functional>

namespace tavorn {

class Prompts;

inline constexpr const char* kUnexpectedErrorMessage =
    "Ocorreu um erro inesperado\rSe possível, informe o desenvolvedor\rsobre esse erro, ou envie o arquivo de "
    "log\rAssim você estará contribuindo para o \rdesenvolvimento deste software.\r\rUm log de erro foi criado";

// The failure being handled, as the user reads it: our own failures carry
// their Portuguese text; the C++ runtime's English ones get one here. Only
// inside a catch block.
QString currentFailureText();

// The application object: an exception escaping any event handler is caught
// here and given to the unexpected-error handler instead of ending the program.
class TavornApplication : public QApplication {
public:
    TavornApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Called with the failure's message text. Without a handler failures are dropped.
    void setUnexpectedErrorHandler(std::function<void(const QString& message)> handler);

private:
    std::function<void(const QString&)> handler_;
};

// "erro.log" in the program folder.
class ErrorLog {
public:
    // Creates or replaces programFolder + "erro.log" with one line: the text
    // and CR LF. Returns false when the file cannot be written.
    static bool write(const QString& programFolder, const QString& line);
};

// What an unexpected failure does. With the setting `error` off it is dropped.
// With it on: the message is shown, erro.log is written (a failure to write
// it is ignored) and endProgram runs; by default the process ends at once
// with status 1, without the main window's closing sequence.
void handleUnexpectedError(const QString& message, bool errorSettingOn, Prompts& prompts,
                           const QString& programFolder, const std::function<void()>& endProgram = {});

} // namespace tavorn
