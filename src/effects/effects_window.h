#pragma once
// EffectsWindow: the effects window. It edits a copy of the main window's original
// picture (channel offsets, brightness, inversion, "Cristalizar") and resizes
// it with the seven-filter resize ("Mega Renderização"); "Concluir" hands the
// result back to the workbench through LoadPicture.

#include "effects/step_queue.h"
#include "picture/bitmap.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tavorn {

namespace frame {
class TitleBar;
}

class FillBar;
class HoverLabel;
class Prompts;
class WorkbenchAccess;
class WorkView;

class EffectsWindow : public QDialog {
    Q_OBJECT
public:
    inline static const QString kCaption = QStringLiteral("Efeitos (e defeitos) especiais");
    inline static const QString kCopyFailedMessage = QStringLiteral("Erro ao assimilar imagem!");
    inline static const QString kBadSizeMessage =
        QStringLiteral("Tamanho inválido\rDigite a largura e a altura, de 1 a %1 pixels.");
    inline static const QString kSaveFailedMessage =
        QStringLiteral("Não foi possível gravar a imagem alterada\r%1\r\rA imagem continua nesta janela.");

    // `main` and `prompts` outlive the window.
    EffectsWindow(WorkbenchAccess& main, Prompts& prompts, QWidget* parent = nullptr);
    ~EffectsWindow() override;

    // The work picture (`workView`) and the reference copy.
    const Bitmap& workPicture() const { return work_; }
    const Bitmap& referencePicture() const { return *reference_; }
    // Whether an operation is running or waiting (tests wait for idle()).
    bool busy() const { return queue_.busy(); }

    // ---- handlers ----
    void takeOriginal();
    void ApplyColorChannels();
    void channelReleased();
    void brightnessBarMoved();
    void resetPicture();
    void invertColours();
    void crystallize();
    void sizePresetChosen();
    void resetSize();
    void applyResize();
    void finish();
    void cancelEffects();

signals:
    void idle();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override; // the close box and Esc cancel

private:
    void buildControls();
    QWidget* buildChannelGroup();
    QWidget* buildReadyEffectsGroup();
    QWidget* buildResizeGroup();
    bool brightnessKeyPress(QKeyEvent* e); // true: the key is discarded or handled
    bool sizeKeyPress(QKeyEvent* e);
    void brightnessEntered();
    void applyChannels(int red, int green, int blue);
    void showResult(Bitmap picture, QImage shown, QSize box);
    void refreshShown();
    void conclude();
    void backToMainWindow();

    WorkbenchAccess& main_;
    Prompts& prompts_;
    StepQueue queue_;
    std::shared_ptr<const Bitmap> reference_;
    Bitmap work_;
    bool touched_ = false; // an effect or a resize has changed the work picture
    bool minusMark_ = false;

    frame::TitleBar* titleBar = nullptr; // drags the window; its glyph closes it
    WorkView* workView = nullptr;
    FillBar* redBar = nullptr;
    FillBar* greenBar = nullptr;
    FillBar* blueBar = nullptr;
    QLabel* redLabel = nullptr;
    QLabel* greenLabel = nullptr;
    QLabel* blueLabel = nullptr;
    QCheckBox* invertCheck = nullptr;
    FillBar* crystallizeBar = nullptr;
    QLineEdit* brightnessEdit = nullptr;
    FillBar* brightnessBar = nullptr;
    QComboBox* filterList = nullptr;
    QComboBox* sizePresetList = nullptr;
    HoverLabel* heightLabel = nullptr;
    HoverLabel* widthLabel = nullptr;
    QLineEdit* widthEdit = nullptr;
    QLineEdit* heightEdit = nullptr;
};

} // namespace tavorn
