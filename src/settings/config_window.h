#pragma once
// The settings window `TConfig`. Its controls are the live settings: every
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

class TConfig : public QDialog, public SettingsSource {
    Q_OBJECT
public:
    // Not-readable file message, shown once per run.
    static const char* const kBadFileMessage;
    static const char* const kWriteFailedMessage;
    static const char* const kDelayTooHighMessage;

    // programFolder ends with a separator; "config.cfg" lives there. Creation
    // loads the file, or writes it from the first-start values.
    TConfig(const QString& programFolder, Prompts& prompts, SendToEntry& sendTo, QWidget* parent = nullptr);
    ~TConfig() override;

    // The main window's scanning-line timer `Timer2`: OK switches it on when
    // `oani` is checked, off otherwise.
    void setIndicatorTimerSwitch(std::function<void(bool on)> f) { indicatorTimer_ = std::move(f); }
    // The main window's title-bar release (`formMouseUp`): OK calls it so that
    // `ajust` applies at once.
    void setKeepOnScreen(std::function<void()> f) { keepOnScreen_ = std::move(f); }

    SettingsValues settings() const override;
    QString settingsPath() const;

    // Actions, named after their controls' events.
    void FormShow();     // Load-or-create
    void JvPanel1Click(); // OK
    void JvPanel2Click(); // Cancelar, close image
    void JvPanel3Click(); // Resetar
    void Panel1Click();  // colour swatch

    // The capture colour 0x00BBGGRR held by the colour dialog `cores`.
    uint32_t captureColor() const { return coresColor_; }
    // The colour the swatch `Panel1` shows.
    QColor swatchColor() const;

    static QColor toQColor(uint32_t bgr);
    static uint32_t fromQColor(const QColor& c);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void fitFont();
    void setControls(const SettingsValues& v);
    void setSwatch(uint32_t bgr);
    static void setPanelColor(QWidget* panel, const QColor& c);
    void takeFocusOff();
    void runPendingDelayCheck();
    void delayCheck();
    void sendtoClick(bool checked);
    bool writeFile();

    QString programFolder_;
    Prompts& prompts_;
    SendToEntry& sendTo_;
    std::function<void(bool)> indicatorTimer_;
    std::function<void()> keepOnScreen_;

    uint32_t coresColor_ = 0x000000FF;
    bool badFileReported_ = false;
    bool checkingDelay_ = false;
    bool delayCheckPending_ = false;
    bool warnedThisClick_ = false;
    TitleDrag titleDrag_;

    QWidget* Image1_ = nullptr;
    PanelButton* JvImage1_ = nullptr;
    QFrame* Panel5_ = nullptr;
    QCheckBox* oani_ = nullptr;
    QCheckBox* autoviz_ = nullptr;
    QCheckBox* ocapt_ = nullptr;
    QLineEdit* ocapttime_ = nullptr;
    QLabel* delayLabel_ = nullptr;
    QCheckBox* progress_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QToolButton* editorBrowse_ = nullptr;
    QCheckBox* error_ = nullptr;
    QCheckBox* sendto_ = nullptr;
    QCheckBox* ajust_ = nullptr;
    QCheckBox* min_ = nullptr;
    QLabel* colourLabel_ = nullptr;
    PanelButton* Panel1_ = nullptr;
    QCheckBox* invert_ = nullptr;
    PanelButton* JvPanel1_ = nullptr;
    PanelButton* JvPanel2_ = nullptr;
    PanelButton* JvPanel3_ = nullptr;
};

} // namespace tavorn
