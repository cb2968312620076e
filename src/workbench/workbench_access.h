#pragma once
// What the other windows (capture, effects, viewer, explorer, download) may
// ask of the workbench. The main window implements it; its controls stay its own.

#include "settings/settings_values.h"

#include <QSize>
#include <QString>

#include <string>

class QWidget;

namespace tavorn {

class Picture;
class Prompts;

class WorkbenchAccess {
public:
    virtual ~WorkbenchAccess() = default;

    // The original picture `old` and the JPEG generated from it `new`.
    virtual const Picture& originalPicture() const = 0;
    virtual const Picture& generatedPicture() const = 0;
    // A generation still on its way is finished now, so generatedPicture()
    // and "preview.jpg" match the knob.
    virtual void settleGeneration() = 0;
    virtual int quality() const = 0;

    // Opens a file as the new original and generates its JPEG; failures are told to the user.
    virtual void LoadPicture(const QString& path) = 0;
    // Shows `picture` as the original without reading a file or generating.
    virtual void showOriginal(Picture picture) = 0;
    // The size of the original's view on screen.
    virtual QSize originalViewSize() const = 0;
    // The original fitted into its view, as "estender" does.
    virtual void stretchOriginal() = 0;

    // Folders, each ending with '/'.
    virtual const std::string& WorkFolder() const = 0;
    virtual const std::string& DataFolder() const = 0;
    virtual const std::string& SystemTempFolder() const = 0;

    virtual SettingsSource* settingsSource() const = 0;
    virtual SettingsValues settings() const = 0;
    virtual Prompts& prompts() const = 0;

    // The main window as a whole: hidden, shown, raised, its screen.
    virtual QWidget& mainWidget() = 0;
    // Raised and made the active window.
    virtual void bringToFront() = 0;
};

} // namespace tavorn
