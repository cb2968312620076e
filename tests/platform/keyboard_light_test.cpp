/*
 * Switches the Scroll Lock light through KeyboardLight on X11 and compares the result with
 * KeyboardLight's own reading and, where xset is installed, with that program's report.
 */
#include "platform/keyboard_light.h"

#include "support/test_support.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace tavorn;

namespace {

// The X server's own view of the light, read by another client.
std::string xsetScrollLock() {
    std::string out;
    if (test::runProgram({"xset", "q"}, &out) != 0) return {};
    auto at = out.find("Scroll Lock:");
    if (at == std::string::npos) return {};
    // The label is 12 characters long, so "Scroll Lock:    off" gives "off".
    at = out.find_first_not_of(' ', at + 12);
    return out.substr(at, out.find_first_of(" \n", at) - at);
}

} // namespace

TEST(KeyboardLight, FollowsTheRequestedState) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "sem X11";
    const bool initial = KeyboardLight::scrollLockOn();
    const bool withXset = test::haveProgram("xset");

    // Repeated values show that a request sets the state and does not toggle it.
    for (bool on : {true, true, false, false, true, false}) {
        KeyboardLight::setScrollLock(on);
        EXPECT_EQ(KeyboardLight::scrollLockOn(), on);
        if (withXset) EXPECT_EQ(xsetScrollLock(), on ? "on" : "off");
    }
    KeyboardLight::setScrollLock(initial);
}
