/*
 * Binds references to a set of MainWindow's members, so that a test can use them from outside the
 * class. A test passes its window to inside(), by raw or by unique pointer, and gets back an
 * access object that owns nothing and copies no widget. Since the references stand for the members
 * themselves, a pointer the window changes later is seen through an access object made earlier.
 * The object must not be used once the window is gone.
 */
#pragma once
// Test-only: the main window's own controls, which no other window reaches.
// Tests that drive the workbench press its buttons, move its knob and read
// its views through this.

#include "workbench/main_window.h"

#include <memory>

namespace tavorn {

// Reference members cannot be rebound: an access object belongs to one window for life and can be
// copied but not assigned.
struct MainWindowTestAccess {
    // The names are taken straight from MainWindow, so renaming or removing one of these members
    // there stops this from compiling. A further control needs both an initialiser here and a
    // declaration below.
    explicit MainWindowTestAccess(MainWindow& w)
        : old(w.old), new_(w.new_), PluginCommand(w.PluginCommand), indicatorTimer(w.indicatorTimer),
          warningBlinkTimer(w.warningBlinkTimer), zoomInRepeat(w.zoomInRepeat), zoomOutRepeat(w.zoomOutRepeat),
          viewButton(w.viewButton), qualityKnob(w.qualityKnob), grayscaleCheck(w.grayscaleCheck), body(w.body),
          fileMenu(w.fileMenu), captureMenu(w.captureMenu), pictureMenu(w.pictureMenu), infoMenu(w.infoMenu),
          pluginsMenu(w.pluginsMenu), pluginAction(w.pluginAction), newCopyAction(w.newCopyAction),
          newPictureAction(w.newPictureAction), saveAction(w.saveAction), quitAction(w.quitAction),
          exportBitmapAction(w.exportBitmapAction), exportPngAction(w.exportPngAction),
          exportPcxAction(w.exportPcxAction), exportGifAction(w.exportGifAction),
          captureAreaAction(w.captureAreaAction), downloadAction(w.downloadAction), openAction(w.openAction),
          editAction(w.editAction), viewAction(w.viewAction), effectsAction(w.effectsAction),
          exportAction(w.exportAction), targetSizeAction(w.targetSizeAction),
          compareFormatsAction(w.compareFormatsAction), centreAction(w.centreAction),
          stretchAction(w.stretchAction), proportionalAction(w.proportionalAction),
          webSiteAction(w.webSiteAction), contactAction(w.contactAction), aboutAction(w.aboutAction),
          openButton(w.openButton), saveButton(w.saveButton), captureButton(w.captureButton),
          mailButton(w.mailButton), explorerButton(w.explorerButton), settingsButton(w.settingsButton),
          exportButton(w.exportButton), aboutButton(w.aboutButton), effectsButton(w.effectsButton) {}

    // The reference is to a const pointer: a test can operate the object behind it, but cannot
    // make the window point to another.
    PictureView* const& old;
    PictureView* const& new_;
    // Not const, unlike the rest: assigning to it changes the window's own string.
    QString& PluginCommand;
    QTimer* const& indicatorTimer;
    QTimer* const& warningBlinkTimer;
    QTimer* const& zoomInRepeat;
    QTimer* const& zoomOutRepeat;
    QToolButton* const& viewButton;
    ImageControl* const& qualityKnob;
    QCheckBox* const& grayscaleCheck;
    QWidget* const& body;
    QMenu* const& fileMenu;
    QMenu* const& captureMenu;
    QMenu* const& pictureMenu;
    QMenu* const& infoMenu;
    QMenu* const& pluginsMenu;
    QAction* const& pluginAction;
    QAction* const& newCopyAction;
    QAction* const& newPictureAction;
    QAction* const& saveAction;
    QAction* const& quitAction;
    QAction* const& exportBitmapAction;
    QAction* const& exportPngAction;
    QAction* const& exportPcxAction;
    QAction* const& exportGifAction;
    QAction* const& captureAreaAction;
    QAction* const& downloadAction;
    QAction* const& openAction;
    QAction* const& editAction;
    QAction* const& viewAction;
    QAction* const& effectsAction;
    QAction* const& exportAction;
    QAction* const& targetSizeAction;
    QAction* const& compareFormatsAction;
    QAction* const& centreAction;
    QAction* const& stretchAction;
    QAction* const& proportionalAction;
    QAction* const& webSiteAction;
    QAction* const& contactAction;
    QAction* const& aboutAction;
    QToolButton* const& openButton;
    QToolButton* const& saveButton;
    QToolButton* const& captureButton;
    QToolButton* const& mailButton;
    QToolButton* const& explorerButton;
    QToolButton* const& settingsButton;
    QToolButton* const& exportButton;
    QToolButton* const& aboutButton;
    QToolButton* const& effectsButton;
};

namespace test {
// The window is dereferenced unchecked, so it must not be null.
inline MainWindowTestAccess inside(MainWindow* w) { return MainWindowTestAccess(*w); }
// A unique_ptr does not convert to a raw pointer by itself, hence this overload; the caller keeps
// ownership.
inline MainWindowTestAccess inside(const std::unique_ptr<MainWindow>& w) { return MainWindowTestAccess(*w); }
} // namespace test

} // namespace tavorn
