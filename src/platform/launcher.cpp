/*
 * Refuses a blank program name; otherwise QProcess starts it detached.
 */
#include "platform/launcher.h"

#include <QProcess>

namespace tavorn {

bool Launcher::start(const QString& program, const QStringList& args) {
    if (program.trimmed().isEmpty()) return false;
    return QProcess::startDetached(program, args);
}

} // namespace tavorn
