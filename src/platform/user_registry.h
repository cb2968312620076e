#pragma once
// The program's values under the current user: "path" (the program folder,
// for plug-ins to find it) and the "plugins" group, whose first value names
// the one registered plug-in. On Windows this is the registry key
// HKCU\Software\Tavorn Soft; elsewhere the native settings file of the
// organisation "Tavorn Soft" in the user's config folder.

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace tavorn {

struct PluginEntry {
    QString caption;  // the value's name: the menu caption
    QString program;  // the value's data: the plug-in's program path
};

class UserRegistry {
public:
    UserRegistry();
    // A settings file of our own (tests).
    explicit UserRegistry(const QString& iniFilePath);
    ~UserRegistry();

    // Writes "path" = programFolder. False when it cannot be stored.
    bool writeProgramFolder(const QString& programFolder);
    QString programFolder() const;

    // The first value of "plugins" as the store lists them; none when the group is empty.
    std::optional<PluginEntry> firstPlugin() const;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace tavorn
