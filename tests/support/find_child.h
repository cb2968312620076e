#pragma once
// A window's control by its object name, for tests: a missing one (renamed,
// never made) fails the test with its name instead of crashing the run.

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavorn::test {

// Throws, which gtest reports as the test's failure; inside a Qt event handler
// (a timer's lambda) check with findControl() instead: Qt must not unwind.
template <class T>
T* child(const QObject* parent, const QString& name) {
    T* c = parent ? parent->findChild<T*>(name) : nullptr;
    if (!c)
        throw std::runtime_error("no " + std::string(T::staticMetaObject.className()) + " named \"" +
                                 name.toStdString() + "\" in " +
                                 (parent ? parent->metaObject()->className() : "a missing window"));
    return c;
}

// The same without throwing: a gtest failure naming the control, and nullptr.
template <class T>
T* findControl(const QObject* parent, const QString& name) {
    T* c = parent ? parent->findChild<T*>(name) : nullptr;
    if (!c)
        ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named \"" << name.toStdString() << "\" in "
                      << (parent ? parent->metaObject()->className() : "a missing window");
    return c;
}

template <class T, class U>
T* child(const std::unique_ptr<U>& parent, const QString& name) {
    return child<T>(parent.get(), name);
}

template <class T> T* need(const QObject* root, const char* name) { return child<T>(root, QString::fromLatin1(name)); }

} // namespace tavorn::test
