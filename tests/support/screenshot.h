#pragma once
// A screenshot for a person to look at, only when TAVORN_SCREENSHOTS names a folder.

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace tavorn::test {

inline void saveShot(QWidget* w, const char* name) {
    const QByteArray folder = qgetenv("TAVORN_SCREENSHOTS");
    if (!folder.isEmpty()) w->grab().save(QString::fromLocal8Bit(folder) + QChar('/') + QString::fromLatin1(name));
}

} // namespace tavorn::test
