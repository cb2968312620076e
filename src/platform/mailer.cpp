/*
 * Runs the mail program as a child process and reports through a callback whether it succeeded.
 * send looks up the executable, wires the process signals to one shared finish function and starts
 * it without blocking; sendPicture adds the fixed body and a message on failure.
 */
#include "platform/mailer.h"

#include "platform/prompts.h"

#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace tavorn {

Mailer::Mailer(QObject* parent, const QString& program) : QObject(parent), program_(program) {}

Mailer::~Mailer() {
    // A mail client still running from xdg-email must outlive us: let go of
    // the process objects instead of letting QProcess kill them.
    for (QProcess* p : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (p->state() != QProcess::NotRunning) {
            // Cut off first, so no later signal can reach a callback.
            p->disconnect();
            p->setParent(nullptr);
        }
    }
}

QStringList Mailer::arguments(const QString& attachment, const QString& body) {
    return {QStringLiteral("--attach"), attachment, QStringLiteral("--body"), body};
}

void Mailer::send(const QString& attachment, const QString& body, std::function<void(bool)> done) {
    const QString exe = QStandardPaths::findExecutable(program_);
    if (exe.isEmpty()) {
        // Here the callback runs before send() returns; otherwise it follows a process signal.
        done(false);
        return;
    }
    auto* process = new QProcess(this);
    // A crash raises both errorOccurred and finished; the flag, shared by the copies of the
    // lambda, lets only the first report through.
    auto reported = std::make_shared<bool>(false);
    auto finish = [process, reported, done](bool ok) {
        if (*reported) return;
        *reported = true;
        process->deleteLater();
        done(ok);
    };
    QObject::connect(process, &QProcess::finished, this, [process, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed) finish(false);
    });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(exe, arguments(attachment, body));
}

void Mailer::sendPicture(const QString& attachment, Prompts& prompts) {
    // Held by reference until the process ends, so prompts must live that long.
    send(attachment, QString::fromUtf8(kMailBody), [&prompts](bool ok) {
        if (!ok) prompts.message(QString::fromUtf8(kMailFailedMessage));
    });
}

} // namespace tavorn
