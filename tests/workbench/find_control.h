#pragma once
// A control found by its object name for a test. A missing one throws, which
// gtest reports as a failure of that test instead of a crash of the run.

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace tavorn::test {

template <class T> T* need(const QObject* root, const char* name) {
    T* c = root->findChild<T*>(QString::fromLatin1(name));
    if (!c) throw std::runtime_error(std::string("no control named ") + name);
    return c;
}

} // namespace tavorn::test
