#pragma once
// The "Send To" entry: on the desktop it is a freedesktop desktop entry in the
// user's applications folder, offered by file managers under "Open with" for
// the five picture kinds. Creating or removing it reports nothing to the user.

#include <QString>

namespace tavorn {

class SendToEntry {
public:
    static constexpr const char* kFileName = "tavorn-image.desktop";

    // applicationsFolder: where the entry goes; empty means there is none.
    SendToEntry(const QString& programPath, const QString& applicationsFolder);
    virtual ~SendToEntry() = default;

    // The user's applications folder (created when the platform names one but
    // it does not exist yet, as the XDG rules ask).
    static SendToEntry forUser(const QString& programPath);

    // Creates or replaces the entry. False when there is no folder or it cannot be written.
    virtual bool create();
    // Removes the entry; a missing entry is not an error.
    virtual bool remove();

    // Full path of the entry; empty when there is no folder.
    QString entryPath() const;
    bool exists() const;

    // The file's text for a program path.
    static QString desktopEntryText(const QString& programPath);
    // One argument of an Exec line, quoted and escaped by the desktop entry rules.
    static QString execArgument(const QString& arg);

private:
    QString programPath_;
    QString folder_;
};

} // namespace tavorn
