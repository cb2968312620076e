#pragma once
// A window's control by its object name, for tests: a missing one (renamed,
// never made) fails the test with its name instead of crashing the run.

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavorn::test {

template <class T>
T* child(const QObject* parent, const QString& name) {
    T* c = parent ? parent->findChild<T*>(name) : nullptr;
    if (!c) throw std::runtime_error("no control named \"" + name.toStdString() + "\" of the expected type");
    return c;
}

template <class T, class U>
T* child(const std::unique_ptr<U>& parent, const QString& name) {
    return child<T>(parent.get(), name);
}

template <class T> T* need(const QObject* root, const char* name) { return child<T>(root, QString::fromLatin1(name)); }

} // namespace tavorn::test
