#pragma once
// The settings window `SettingsWindow`. Its controls are the live settings: every
// other window reads them through SettingsSource at the moment it needs them,
// and "config.cfg" is only read into them and written from them.

#include "platform/title_drag.h"
#include "settings/settings_values.h"

#include <QColor>
#include <QDialog>
#include <QPoint>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tavorn {

class PanelButton;
class Prompts;
class SendToEntry;

class SettingsWindow : public QDialog, public SettingsSource {
    Q_OBJECT
public:
    // Not-readable file message, shown once per run.
    static const char* const kBadFileMessage;
    static const char* const kWriteFailedMessage;
    static const char* const kDelayTooHighMessage;

    // programFolder ends with a separator; "config.cfg" lives there. Creation
    // loads the file, or writes it from the first-start values.
    SettingsWindow(const QString& programFolder, Prompts& prompts, SendToEntry& sendTo, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The main window's scanning-line timer `indicatorTimer`: OK switches it on when
    // `oani` is checked, off otherwise.
    void setIndicatorTimerSwitch(std::function<void(bool on)> f) { indicatorTimer_ = std::move(f); }
    // The main window's title-bar release (`keepOnScreen`): OK calls it so that
    // `ajust` applies at once.
    void setKeepOnScreen(std::function<void()> f) { keepOnScreen_ = std::move(f); }

    SettingsValues settings() const override;
    void setAutoviz(bool on) override;
    QString settingsPath() const;

    // Actions.
    void loadSettingsFile();
    void confirm();
    void cancel(); // Cancelar, close image
    void resetDefaults();
    void chooseColour();  // colour swatch

    // The capture colour 0x00BBGGRR held by the colour dialog `cores`.
    uint32_t captureColor() const { return captureColour_; }
    // The colour the swatch `swatch_` shows.
    QColor swatchColor() const;

    static QColor toQColor(uint32_t bgr);
    static uint32_t fromQColor(const QColor& c);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void buildTitleBar();
    void buildBody();
    void buildLeftColumn(QWidget* body);
    void buildRightColumn(QWidget* body);
    void buildButtons(QWidget* body);
    void fitFont();
    void setControls(const SettingsValues& v);
    void setSwatch(uint32_t bgr);
    static void setPanelColor(QWidget* panel, const QColor& c);
    void takeFocusOff();
    void runPendingDelayCheck();
    void delayCheck();
    void sendToToggled(bool checked);
    bool writeFile();

    QString programFolder_;
    Prompts& prompts_;
    SendToEntry& sendTo_;
    std::function<void(bool)> indicatorTimer_;
    std::function<void()> keepOnScreen_;

    uint32_t captureColour_ = 0x000000FF;
    bool badFileReported_ = false;
    bool checkingDelay_ = false;
    bool delayCheckPending_ = false;
    bool warnedThisClick_ = false;
    TitleDrag titleDrag_;

    QWidget* titleBar_ = nullptr;
    PanelButton* closeButton_ = nullptr;
    QFrame* body_ = nullptr;
    QCheckBox* animationCheck_ = nullptr;
    QCheckBox* autoViewCheck_ = nullptr;
    QCheckBox* captureDelayCheck_ = nullptr;
    QLineEdit* captureDelayEdit_ = nullptr;
    QLabel* delayLabel_ = nullptr;
    QCheckBox* progressCheck_ = nullptr;
    QLineEdit* editorEdit_ = nullptr;
    QToolButton* editorBrowse_ = nullptr;
    QCheckBox* errorLogCheck_ = nullptr;
    QCheckBox* sendToCheck_ = nullptr;
    QCheckBox* keepOnScreenCheck_ = nullptr;
    QCheckBox* minimiseCheck_ = nullptr;
    QLabel* colourLabel_ = nullptr;
    PanelButton* swatch_ = nullptr;
    QCheckBox* invertCheck_ = nullptr;
    PanelButton* okButton_ = nullptr;
    PanelButton* cancelButton_ = nullptr;
    PanelButton* resetButton_ = nullptr;
};

} // namespace tavorn
