#pragma once
// The start-up of a whole program inside a temporary folder: the program in
// dir/prog, dir/temp as the system's temporary folder, and its registry file
// and applications folder inside dir, so nothing reaches the user's own.

#include "app/startup.h"
#include "support/test_support.h"

#include <filesystem>

namespace tavorn::test {

inline StartupOptions testStartupOptions(const TempDir& dir, SettingsSource& settings, Prompts& prompts) {
    std::filesystem::create_directories(dir.path() / "prog");
    std::filesystem::create_directories(dir.path() / "temp");
    StartupOptions o;
    o.executablePath = dir.file("prog") + "/tavorn-image";
    o.programFolder = dir.file("prog") + "/";
    o.systemTempFolder = dir.file("temp") + "/";
    o.settings = &settings;
    o.prompts = &prompts;
    o.registryFile = dir.file("registry.ini");
    o.sendToFolder = dir.file("applications");
    return o;
}

} // namespace tavorn::test
