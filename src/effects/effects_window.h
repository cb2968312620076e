#pragma once
// TFx: the effects window. It edits a copy of the main window's original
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

class FillBar;
class HoverLabel;
class Prompts;
class TForm1;
class WorkView;

class TFx : public QDialog {
    Q_OBJECT
public:
    inline static const QString kCaption = QStringLiteral("Efeitos (e defeitos) especiais");
    inline static const QString kCopyFailedMessage = QStringLiteral("Erro ao assimilar imagem!");
    inline static const QString kBadSizeMessage =
        QStringLiteral("Tamanho inválido\rDigite a largura e a altura, de 1 a %1 pixels.");
    inline static const QString kSaveFailedMessage =
        QStringLiteral("Não foi possível gravar a imagem alterada\r%1\r\rA imagem continua nesta janela.");

    // `main` and `prompts` outlive the window.
    TFx(TForm1& main, Prompts& prompts, QWidget* parent = nullptr);
    ~TFx() override;

    // The work picture (`Image1`) and the reference copy (`Image2`).
    const Bitmap& workPicture() const { return work_; }
    const Bitmap& referencePicture() const { return *reference_; }
    // Whether an operation is running or waiting (tests wait for idle()).
    bool busy() const { return queue_.busy(); }

    // ---- handlers, named after their controls' events ----
    void FormShow();
    void ApplyColorChannels();
    void RMouseUp();
    void darkeChange();
    void SpeedButton7Click(); // "Resetar"
    void bmpinvertClick();
    void blurMouseUp();       // "Cristalizar"
    void tamanhoChange();
    void lalturaClick();
    void SpeedButton1Click(); // "Aplicar"
    void SpeedButton2Click(); // "Concluir"
    void SpeedButton3Click(); // "Cancelar"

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
    bool brilhoKeyPress(QKeyEvent* e); // true: the key is discarded or handled
    bool wKeyPress(QKeyEvent* e);
    void brilhoEnter();
    void applyChannels(int red, int green, int blue);
    void showResult(Bitmap picture, QImage shown, QSize box);
    void refreshShown();
    void conclude();
    void backToMainWindow();

    TForm1& main_;
    Prompts& prompts_;
    StepQueue queue_;
    std::shared_ptr<const Bitmap> reference_;
    Bitmap work_;
    bool touched_ = false; // an effect or a resize has changed the work picture
    bool minusMark_ = false;

    WorkView* Image1 = nullptr;
    FillBar* R = nullptr;
    FillBar* g = nullptr;
    FillBar* b = nullptr;
    QLabel* rl = nullptr;
    QLabel* gl = nullptr;
    QLabel* bl = nullptr;
    QCheckBox* bmpinvert = nullptr;
    FillBar* blur = nullptr;
    QLineEdit* brilho = nullptr;
    FillBar* darke = nullptr;
    QComboBox* efeito = nullptr;
    QComboBox* tamanho = nullptr;
    HoverLabel* laltura = nullptr;
    HoverLabel* llargura = nullptr;
    QLineEdit* w = nullptr;
    QLineEdit* h = nullptr;
};

} // namespace tavorn
