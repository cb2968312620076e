/*
 * Keeps the program folder as a top-level value and the plug-ins as a group, both in one QSettings
 * store that the constructors open. The default constructor takes the platform's per-user store,
 * the other an ini file at a given path, and the methods then work the same on either.
 */
#include "platform/user_registry.h"

#include <QSettings>

namespace tavorn {

namespace {
constexpr const char* kPluginsGroup = "plugins";
constexpr const char* kPathValue = "path";
} // namespace

UserRegistry::UserRegistry() {
#ifdef Q_OS_WIN
    // The key itself, not the organisation-defaults subkey QSettings would pick.
    settings_ = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Tavorn Soft"),
                                            QSettings::NativeFormat);
#else
    settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Tavorn Soft"));
#endif
}

UserRegistry::UserRegistry(const QString& iniFilePath)
    : settings_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

UserRegistry::~UserRegistry() = default;

bool UserRegistry::writeProgramFolder(const QString& programFolder) {
    if (!settings_->isWritable()) return false;
    settings_->setValue(QString::fromLatin1(kPathValue), programFolder);
    // setValue changes only the copy in memory; sync writes it out, so that status can report a
    // failed write.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString UserRegistry::programFolder() const {
    return settings_->value(QString::fromLatin1(kPathValue)).toString();
}

std::optional<PluginEntry> UserRegistry::firstPlugin() const {
    // The group prefixes every key until endGroup; left open, programFolder() would look for
    // plugins/path.
    settings_->beginGroup(QString::fromLatin1(kPluginsGroup));
    const QStringList names = settings_->childKeys();
    std::optional<PluginEntry> entry;
    if (!names.isEmpty()) entry = PluginEntry{names.first(), settings_->value(names.first()).toString()};
    settings_->endGroup();
    return entry;
}

} // namespace tavorn
