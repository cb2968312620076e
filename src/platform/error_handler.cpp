/*
 * Turns exceptions that escape event handlers into user-readable text and carries out the
 * program's final reaction to them. TavornApplication::notify catches, currentFailureText rethrows
 * to pick the text, and the installed handler receives it. handleUnexpectedError shows a fixed
 * message, logs the specific text and ends the program.
 */
#include "platform/error_handler.h"

#include "platform/prompts.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "picture/bitmap.h"

namespace tavorn {

namespace {
const QString kOutOfMemoryMessage = QStringLiteral("Memória insuficiente");
const QString kUnknownErrorMessage = QStringLiteral("Erro desconhecido");
} // namespace

QString currentFailureText() {
    try {
        // Rethrows the exception being handled so that its type selects the text; with none active
        // this would call std::terminate. The system_error handler must stay ahead of
        // runtime_error, its base class, or its English text would get through.
        throw;
    } catch (const PictureError& e) {
        return QString::fromUtf8(e.what()); // our own Portuguese text
    } catch (const std::bad_alloc&) {
        return kOutOfMemoryMessage;
    } catch (const std::length_error&) {
        return kOutOfMemoryMessage;
    } catch (const std::system_error&) {
        // File and stream failures: the C++ runtime's English text is not fit for the user or the log.
        return QStringLiteral("Erro de leitura ou gravação de arquivo");
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::invalid_argument&) {
        return QStringLiteral("Valor inválido");
    } catch (const std::out_of_range&) {
        return QStringLiteral("Valor fora do intervalo");
    } catch (...) {
        return kUnknownErrorMessage;
    }
}

TavornApplication::TavornApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TavornApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The text is fetched inside the catch block, while the exception is still current.
        if (handler_) handler_(currentFailureText());
    }
    return false;
}

void TavornApplication::setUnexpectedErrorHandler(std::function<void(const QString&)> handler) {
    handler_ = std::move(handler);
}

bool ErrorLog::write(const QString& programFolder, const QString& line) {
    QFile f(QDir(programFolder).filePath(QStringLiteral("erro.log")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray bytes = line.toUtf8();
    bytes += "\r\n";
    bool ok = f.write(bytes) == bytes.size();
    f.close();
    // Closing flushes buffered data, so an error such as a full disk may appear only now, after
    // write() accepted all the bytes.
    return ok && f.error() == QFileDevice::NoError;
}

void handleUnexpectedError(const QString& message, bool errorSettingOn, Prompts& prompts,
                           const QString& programFolder, const std::function<void()>& endProgram) {
    if (!errorSettingOn) return;
    prompts.message(QString::fromUtf8(kUnexpectedErrorMessage));
    ErrorLog::write(programFolder, message); // the program ends even when the log cannot be written
    if (endProgram) {
        endProgram();
        return;
    }
    // No clean-up on this path: the window's closing sequence must not run.
    std::fflush(nullptr);
    // Runs no destructors or atexit handlers and need not flush C streams, hence the explicit
    // flush before it.
    std::_Exit(1);
}

} // namespace tavorn
