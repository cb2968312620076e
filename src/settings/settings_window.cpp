/*
 * Builds a frameless modal dialog whose controls are themselves the settings: settings() reads
 * them on demand and setControls() fills them. The settings file is loaded at construction and
 * again at each show the program asks for; confirm() writes it, as does a load that finds no file.
 * Cancelling writes nothing and leaves the controls alone, so it is the next load that puts stored
 * values back. The range check of the delay field runs through the focus handling and the event
 * filter together, with three flags deciding whether it runs now, waits for the mouse release, or
 * has already been done for this click.
 */
#include "settings/settings_window.h"

#include "platform/prompts.h"
#include "platform/window_frame.h"
#include "platform/screen_centre.h"
#include "platform/send_to.h"
#include "settings/panel_button.h"
#include "settings/settings_record.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

namespace tavorn {

// The %1 takes settingsPath() when the message is shown. The texts hold accented letters and are
// decoded with QString::fromUtf8, so they have to stay UTF-8.
const char* const SettingsWindow::kBadFileMessage =
    "Não foi possível ler o arquivo de configurações\r%1\r\rSerão usadas as configurações padrão.\r"
    "Clique em \"Ok\" nas configurações para gravar um arquivo novo.";
const char* const SettingsWindow::kWriteFailedMessage =
    "Não foi possível gravar o arquivo de configurações\r%1\r\rAs configurações valem até o programa ser fechado.";
const char* const SettingsWindow::kDelayTooHighMessage = "Valor alto\rDigite valores na faixa entre 0 e 5000";

namespace {

constexpr int kWidth = 508;
// The title bar is included: the body gets kHeight - kTitleHeight, and the controls inside it are
// placed from the body's own top left corner.
constexpr int kHeight = 181;
constexpr int kTitleHeight = frame::kTitleHeight;
const QString kTitle = QStringLiteral("Configurações"); // drawn in the title bar and the window's name
// Packed as 0x00BBGGRR: 12615680 is 0xC08000, so blue is 0xC0 = 192, green 0x80 = 128 and red 0.
// It has to pass through toQColor() before Qt can use it.
constexpr uint32_t kPanelColor = 12615680; // RGB (0, 128, 192)
const QColor kCaptionColor(0, 64, 128);
const QColor kHoverColor(0, 0, 128);
const QColor kEditorBack(230, 247, 255);

// The "Resetar" values: the first-start ones except `error` and the colour.
SettingsValues resetValues() {
    // Starting from the member defaults means a setting added to the struct is reset to its
    // first-start value unless it is overridden here.
    SettingsValues v;
    v.error = false;
    v.captureColor = kPanelColor;
    return v;
}

QPixmap titlePicture() {
    // A small gear ahead of the title.
    auto gear = [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(11, kTitleHeight / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Eight teeth, 45 degrees apart. With the origin moved to the centre, each tooth spans 6.5
        // down to 3.5 pixels from it; the disc of radius 4.5 drawn afterwards covers the inner end
        // and leaves 2 pixels showing.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(c);
            p.rotate(i * 45);
            p.drawRect(QRectF(-1.3, -6.5, 2.6, 3));
            p.restore();
        }
        p.drawEllipse(c, 4.5, 4.5);
        // The caption blue over the white disc reads as the hole of the gear, so it has to be
        // drawn last.
        p.setBrush(QColor(0, 64, 128));
        p.drawEllipse(c, 1.8, 1.8);
    };
    return frame::titlePicture(kWidth, kTitle, gear, 24);
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& caption, const QRect& geo,
                     const QColor& color = kCaptionColor) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    QPalette pal = box->palette();
    // WindowText is the palette role the caption is drawn with; the box's other colours stay as
    // inherited.
    pal.setColor(QPalette::WindowText, color);
    box->setPalette(pal);
    box->setGeometry(geo);
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geo) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kCaptionColor);
    label->setPalette(pal);
    label->setGeometry(geo);
    return label;
}

} // namespace

QColor SettingsWindow::toQColor(uint32_t bgr) {
    // The lowest byte is red: 0x00C08000 gives (0, 128, 192). The top byte is ignored.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

uint32_t SettingsWindow::fromQColor(const QColor& c) {
    // The reverse packing: (0, 128, 192) gives 0x00C08000. Alpha is dropped, so the top byte of
    // the result is 0.
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// prompts and sendTo are kept as references and must outlive the window. The load comes last
// because it needs finished controls: a stored record is put into them, and a missing file is
// written from them.
SettingsWindow::SettingsWindow(const QString& programFolder, Prompts& prompts, SendToEntry& sendTo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), programFolder_(programFolder), prompts_(prompts),
      sendTo_(sendTo) {
    setObjectName(QStringLiteral("Config"));
    setWindowTitle(kTitle);
    setModal(true);
    frame::setUpFrameless(this, QSize(kWidth, kHeight));
    buildControls();
    if (QScreen* s = screen()) move(centredTopLeft(s->availableGeometry(), size()));
    loadSettingsFile();
}

SettingsWindow::~SettingsWindow() = default;

// Creation order is the focus order: title, body, left column, right column, buttons.
void SettingsWindow::buildControls() {
    buildTitleBar();
    buildBody();
    // The columns and the buttons are children of body_, which exists only after buildBody().
    buildLeftColumn(body_);
    buildRightColumn(body_);
    buildButtons(body_);

    // Measures and moves controls from both columns, so it can run only once they have been built.
    fitFont();

    // Every change of the box's state, by the user or by the program.
    connect(sendToCheck_, &QCheckBox::toggled, this, &SettingsWindow::sendToToggled);

    // The first-start values. The send-to box's first state is no change, and
    // the swatch keeps its own colour until the stored one is shown.
    {
        // A new check box is unchecked, so setting it to the default true would emit toggled and
        // create the "Send To" entry.
        QSignalBlocker quiet(sendToCheck_);
        setControls(SettingsValues{});
    }
    // Only the display changes: captureColour_ keeps the 0x000000FF that setControls() has just
    // stored, and settings() goes on returning that.
    setSwatch(kPanelColor);
}

void SettingsWindow::buildTitleBar() {
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("Image1"));
    title->setPixmap(titlePicture());
    title->setGeometry(0, 0, kWidth, kTitleHeight);
    // The label is a plain QLabel with no drag handling; its events go to eventFilter(), which
    // hands them to titleDrag_.
    title->installEventFilter(this);
    titleBar_ = title;

    // Made after the title label, so it lies above it and gets the mouse events of its own area
    // instead of starting a drag.
    closeButton_ = new PanelButton(QStringLiteral("JvImage1"), this);
    closeButton_->setPixmap(frame::closeGlyph(false));
    closeButton_->setGeometry(kWidth - 19, 2, 16, 16);
    connect(closeButton_, &PanelButton::hoverChanged, this,
            [this](bool on) { closeButton_->setPixmap(frame::closeGlyph(on)); });
    connect(closeButton_, &PanelButton::clicked, this, &SettingsWindow::cancel);
}

void SettingsWindow::buildBody() {
    body_ = new QFrame(this);
    body_->setObjectName(QStringLiteral("Panel5"));
    body_->setGeometry(0, kTitleHeight, kWidth, kHeight - kTitleHeight);
    body_->setFrameShape(QFrame::Box);
    body_->setLineWidth(1);
    // Window fills the body, which works only with the auto-fill set below; WindowText colours the
    // line of the plain box frame.
    QPalette pp = body_->palette();
    pp.setColor(QPalette::Window, Qt::white);
    pp.setColor(QPalette::WindowText, QColor(0, 128, 192));
    body_->setPalette(pp);
    body_->setAutoFillBackground(true);
    // A click on the panel, or on a caption or button panel inside it, takes
    // the focus from the controls.
    body_->setFocusPolicy(Qt::ClickFocus);
}

void SettingsWindow::buildLeftColumn(QWidget* p) {
    animationCheck_ = makeCheck(p, "oani", QStringLiteral("Animar aplicativo"), QRect(10, 8, 235, 18));
    animationCheck_->setToolTip(QStringLiteral("Anima a abertura, fechamento\ne a Imagem original"));
    autoViewCheck_ = makeCheck(p, "autoviz", QStringLiteral("Autovisualização"), QRect(10, 28, 235, 18));
    captureDelayCheck_ = makeCheck(p, "ocapt", QStringLiteral("Capturar tela após: "), QRect(10, 48, 128, 18));
    captureDelayEdit_ = new QLineEdit(p);
    captureDelayEdit_->setObjectName(QStringLiteral("ocapttime"));
    // Holds for pasted and programmatic text too, so the largest number possible is 9999;
    // delayCheck() deals with 5001 to 9999.
    captureDelayEdit_->setMaxLength(4);
    // The x position is provisional: fitFont() moves this field and the unit caption after it to
    // follow the real width of the check box.
    captureDelayEdit_->setGeometry(140, 47, 38, 20);
    captureDelayEdit_->installEventFilter(this);
    captureDelayEdit_->setAccessibleName(QStringLiteral("Capturar tela após (milesegundos)"));
    delayLabel_ = makeLabel(p, "Label1", QStringLiteral("milesegundos"), QRect(182, 49, 70, 16));
    progressCheck_ = makeCheck(p, "progress", QStringLiteral("Jpeg Progressivo"), QRect(10, 70, 235, 18));
    makeLabel(p, "Label2", QStringLiteral("Editor de imagem"), QRect(10, 91, 200, 16));
    editorEdit_ = new QLineEdit(p);
    editorEdit_->setObjectName(QStringLiteral("editor"));
    editorEdit_->setGeometry(10, 107, 214, 21);
    QPalette ep = editorEdit_->palette();
    ep.setColor(QPalette::Base, kEditorBack);
    editorEdit_->setPalette(ep);
    editorBrowse_ = new QToolButton(p);
    editorBrowse_->setObjectName(QStringLiteral("editorBrowse"));
    editorBrowse_->setText(QStringLiteral("..."));
    editorBrowse_->setGeometry(224, 107, 22, 21);
    editorBrowse_->setFocusPolicy(Qt::NoFocus);
    connect(editorBrowse_, &QToolButton::clicked, this, [this] {
        const QString chosen = prompts_.openFile(QStringLiteral("Selecione o programa de edição"),
                                                 QStringLiteral("Programas|*"),
                                                 QFileInfo(editorEdit_->text()).absolutePath());
        // An empty answer keeps the editor already entered.
        if (!chosen.isEmpty()) editorEdit_->setText(chosen);
    });
    errorLogCheck_ = makeCheck(p, "error", QStringLiteral("Finalizar programa em caso de erro interno"),
                               QRect(10, 136, 240, 18), QColor(255, 0, 0));
}

// The rule between the columns, then the column.
void SettingsWindow::buildRightColumn(QWidget* p) {
    auto* bar = new QFrame(p);
    bar->setObjectName(QStringLiteral("Bevel1"));
    // fitFont() keeps the right edge of the delay caption below 253, clear of this rule at 255.
    bar->setGeometry(255, 8, 2, 145);
    bar->setAutoFillBackground(true);
    QPalette bp = bar->palette();
    bp.setColor(QPalette::Window, QColor(0, 128, 192));
    bar->setPalette(bp);

    sendToCheck_ =
        makeCheck(p, "sendto", QStringLiteral("Criar Atalho no menu \"Enviar para...\""), QRect(266, 8, 235, 18));
    keepOnScreenCheck_ = makeCheck(p, "ajust", QStringLiteral("Ajustar aplicativo na tela"), QRect(266, 28, 235, 18));
    minimiseCheck_ = makeCheck(p, "min", QStringLiteral("Minimizar programa ao capturar"), QRect(266, 48, 235, 18));
    colourLabel_ = makeLabel(p, "Label3", QStringLiteral("Cor da captura (linha)"), QRect(266, 72, 150, 16));
    swatch_ = new PanelButton(QStringLiteral("Panel1"), p);
    // The x position is provisional here as well; fitFont() puts the swatch right after its
    // caption.
    swatch_->setGeometry(420, 70, 28, 20);
    swatch_->setFrameShape(QFrame::Box);
    swatch_->setLineWidth(1);
    swatch_->setAutoFillBackground(true);
    swatch_->setCursor(Qt::CrossCursor);
    connect(swatch_, &PanelButton::clicked, this, &SettingsWindow::chooseColour);
    invertCheck_ = makeCheck(p, "invert", QStringLiteral("inverter cor"), QRect(266, 94, 235, 18));
}

void SettingsWindow::buildButtons(QWidget* p) {
    auto makeButton = [this, p](const char* name, const QString& caption, int x) {
        auto* b = new PanelButton(QString::fromLatin1(name), p);
        b->setText(caption);
        b->setGeometry(x, 124, 72, 26);
        b->setAlignment(Qt::AlignCenter);
        b->setFrameShape(QFrame::Panel);
        b->setFrameShadow(QFrame::Raised);
        b->setAutoFillBackground(true);
        QFont bf = b->font();
        bf.setBold(true);
        b->setFont(bf);
        setPanelColor(b, toQColor(kPanelColor));
        // The button is the context, not the dialog: its hide on the dialog's
        // destruction still clears the highlight after SettingsWindow's own part is gone.
        connect(b, &PanelButton::hoverChanged, b,
                [b](bool on) { setPanelColor(b, on ? kHoverColor : toQColor(kPanelColor)); });
        // The focus leaves the controls at the press already. The click handlers call
        // takeFocusOff() again, which also covers calls that come without a press.
        connect(b, &PanelButton::pressed, this, &SettingsWindow::takeFocusOff);
        return b;
    };
    // The buttons are 72 wide and placed 78 apart, which leaves 6 pixels between them; the last
    // one ends at 424 + 72 = 496, inside the width of 508.
    okButton_ = makeButton("JvPanel1", QStringLiteral("Ok"), 268);
    cancelButton_ = makeButton("JvPanel2", QStringLiteral("Cancelar"), 346);
    resetButton_ = makeButton("JvPanel3", QStringLiteral("Resetar"), 424);
    connect(okButton_, &PanelButton::clicked, this, &SettingsWindow::confirm);
    connect(cancelButton_, &PanelButton::clicked, this, &SettingsWindow::cancel);
    connect(resetButton_, &PanelButton::clicked, this, &SettingsWindow::resetDefaults);
}

void SettingsWindow::fitFont() {
    // The captions were measured for a narrow 11-pixel face; a wider desktop
    // font gets a pixel or two less rather than cut captions.
    for (int px = 11; px >= 8; --px) {
        QFont f = font();
        f.setPixelSize(px);
        // The children inherit the dialog's font, so the size hints below are those of the size
        // being tried.
        setFont(f);
        // The check box, the edit and the unit caption are laid out again as one row at each size.
        // With a hint of 120, the edit moves to 10 + 120 + 2 = 132 and covers 132 to 169, and the
        // caption starts at 169 + 5 = 174.
        const int boxWidth = captureDelayCheck_->sizeHint().width();
        captureDelayCheck_->resize(boxWidth, captureDelayCheck_->height());
        captureDelayEdit_->move(captureDelayCheck_->x() + boxWidth + 2, captureDelayEdit_->y());
        delayLabel_->move(captureDelayEdit_->geometry().right() + 5, delayLabel_->y());
        delayLabel_->resize(delayLabel_->sizeHint().width(), delayLabel_->height());
        bool fits = delayLabel_->geometry().right() < 253;
        for (QWidget* c : body_->findChildren<QWidget*>()) {
            if (qobject_cast<QCheckBox*>(c) || qobject_cast<QLabel*>(c))
                fits = fits && c->sizeHint().width() <= c->width();
        }
        // If even 8 pixels is too wide, the loop ends with that size in place.
        if (fits) break;
    }
    // Placed from the width of the caption text, not of its 150-pixel label, and only now that the
    // font size is final.
    swatch_->move(colourLabel_->x() + colourLabel_->sizeHint().width() + 8, swatch_->y());
}

void SettingsWindow::setPanelColor(QWidget* panel, const QColor& c) {
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(pal);
}

// Changes only what is shown. settings() returns captureColour_, so a caller with a new colour has
// to store that as well.
void SettingsWindow::setSwatch(uint32_t bgr) {
    QPalette pal = swatch_->palette();
    pal.setColor(QPalette::Window, toQColor(bgr));
    pal.setColor(QPalette::WindowText, QColor(0, 64, 128));
    swatch_->setPalette(pal);
}

QColor SettingsWindow::swatchColor() const { return swatch_->palette().color(QPalette::Window); }

QString SettingsWindow::settingsPath() const { return programFolder_ + QString::fromLatin1(kSettingsFileName); }

// settings() sees the change at once because it reads the same box; a later load replaces it with
// the stored value.
void SettingsWindow::setAutoviz(bool on) { autoViewCheck_->setChecked(on); }

// A fresh snapshot on each call, so edits not yet confirmed are already visible to callers. The
// delay is passed on as raw text; captureDelayMs() is what turns it into a number.
SettingsValues SettingsWindow::settings() const {
    SettingsValues v;
    v.oani = animationCheck_->isChecked();
    v.autoviz = autoViewCheck_->isChecked();
    v.progress = progressCheck_->isChecked();
    v.ajust = keepOnScreenCheck_->isChecked();
    v.editor = editorEdit_->text().toStdString();
    v.error = errorLogCheck_->isChecked();
    v.ocapt = captureDelayCheck_->isChecked();
    v.ocapttime = captureDelayEdit_->text().toStdString();
    v.min = minimiseCheck_->isChecked();
    v.invert = invertCheck_->isChecked();
    v.captureColor = captureColour_;
    v.sendto = sendToCheck_->isChecked();
    return v;
}

// The counterpart of settings(): a new setting has to be added to both, or it is lost between the
// controls and the file.
void SettingsWindow::setControls(const SettingsValues& v) {
    animationCheck_->setChecked(v.oani);
    captureDelayCheck_->setChecked(v.ocapt);
    // setText() does not go through the key filter, so a stored text need not consist of digits.
    captureDelayEdit_->setText(QString::fromStdString(v.ocapttime));
    autoViewCheck_->setChecked(v.autoviz);
    keepOnScreenCheck_->setChecked(v.ajust);
    // toggled is emitted only when the state differs. Loading a stored false over a checked box
    // therefore removes the "Send To" entry, while loading the same state does nothing.
    sendToCheck_->setChecked(v.sendto);
    captureColour_ = v.captureColor;
    setSwatch(v.captureColor);
    progressCheck_->setChecked(v.progress);
    minimiseCheck_->setChecked(v.min);
    invertCheck_->setChecked(v.invert);
    editorEdit_->setText(QString::fromStdString(v.editor));
    errorLogCheck_->setChecked(v.error);
}

bool SettingsWindow::writeFile() {
    // Saves what the controls hold at this moment. A failure is only returned, since the callers
    // differ in how often they report it.
    return saveSettingsRecord(QFile::encodeName(settingsPath()).toStdString(), SettingsRecord::fromValues(settings()));
}

void SettingsWindow::loadSettingsFile() {
    const SettingsLoadResult r = loadSettingsRecord(QFile::encodeName(settingsPath()).toStdString());
    switch (r.status) {
    case SettingsLoadStatus::Loaded:
        setControls(r.record.toValues());
        break;
    case SettingsLoadStatus::Missing:
        // Writes the controls as they stand, which are the first-start values only during
        // construction. After a reset followed by Cancel, the next show comes here and stores the
        // reset values. The flag is shared with the unreadable case, so loading shows at most one
        // message per window object.
        if (!writeFile() && !badFileReported_) {
            badFileReported_ = true;
            prompts_.message(QString::fromUtf8(kWriteFailedMessage).arg(settingsPath()));
        }
        break;
    case SettingsLoadStatus::Unreadable:
        // The controls keep what they hold; OK writes a good file over it.
        if (!badFileReported_) {
            badFileReported_ = true;
            prompts_.message(QString::fromUtf8(kBadFileMessage).arg(settingsPath()));
        }
        break;
    }
}

void SettingsWindow::showEvent(QShowEvent* e) {
    // A spontaneous show comes from the window system, for example when the window is restored;
    // reloading then would throw away edits in progress.
    if (!e->spontaneous()) loadSettingsFile();
    QDialog::showEvent(e);
}

void SettingsWindow::takeFocusOff() {
    // Read before the focus moves. focusWidget() names the child that holds the dialog's focus
    // even while the dialog is not the active window.
    const bool leavingDelay = focusWidget() == captureDelayEdit_;
    if (warnedThisClick_) {
        // The press of this click left the field and was warned about at the
        // release; the click's own leaving is the same leaving.
        const QScopedValueRollback<bool> quiet(checkingDelay_, true);
        // The focus-out caused here reaches delayCheck() before setFocus() returns, and
        // checkingDelay_ makes it return without a second warning.
        body_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // In an active window with no mouse button down, this call alone runs the check, through the
    // focus-out filter.
    body_->setFocus(Qt::OtherFocusReason);
    // While the window is not the active one no focus-out reaches the field;
    // the check runs all the same.
    if (leavingDelay && !isActiveWindow()) delayCheck();
    // A press (of a button panel) waits for its release; see the focus-out filter.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) runPendingDelayCheck();
}

void SettingsWindow::runPendingDelayCheck() {
    if (!delayCheckPending_) return;
    // The flag and the filter are cleared before the check, because its message brings mouse
    // releases of its own and they must not find a check still pending.
    delayCheckPending_ = false;
    qApp->removeEventFilter(this);
    delayCheck();
}

void SettingsWindow::delayCheck() {
    // Each leaving of the field is checked once; the message box taking the
    // focus is not a leaving (see the focus-out filter).
    if (checkingDelay_) return;
    bool ok = false;
    // "5000" passes and "5001" is warned about; "" and "12a" leave ok false.
    const int value = captureDelayEdit_->text().toInt(&ok);
    // An empty or non-numeric text has nothing to compare; the capture reads it as 1000 ms.
    if (!ok || value <= 5000) return;
    // Stays set over both the message and the return of the focus, so that focus changes in
    // between start no nested check. The text is left as typed for the user to correct.
    checkingDelay_ = true;
    prompts_.message(QString::fromUtf8(kDelayTooHighMessage));
    captureDelayEdit_->setFocus(Qt::OtherFocusReason);
    checkingDelay_ = false;
}

void SettingsWindow::confirm() {
    // Comes first so that a delay that is too high is reported before the file is written. The
    // warning does not stop the confirmation.
    takeFocusOff();
    // Both callbacks are optional and stay empty until the main window sets them. They may run
    // before the write because settings() reads the controls, not the file.
    if (indicatorTimer_) indicatorTimer_(animationCheck_->isChecked());
    if (keepOnScreen_) keepOnScreen_();
    // A failed write is reported each time, unlike in loadSettingsFile(), and the window closes
    // all the same.
    if (!writeFile()) prompts_.message(QString::fromUtf8(kWriteFailedMessage).arg(settingsPath()));
    accept();
}

void SettingsWindow::cancel() {
    takeFocusOff();
    reject();
}

void SettingsWindow::resetDefaults() {
    takeFocusOff();
    // The file goes at once, without waiting for "Ok". "Ok" writes a new one, and otherwise the
    // next load does, from the controls filled below.
    QFile::remove(settingsPath());
    setControls(resetValues());
}

void SettingsWindow::chooseColour() {
    // Passed in as the current colour and changed by the dialog; a refusal leaves both the stored
    // colour and the swatch alone.
    QColor c = toQColor(captureColour_);
    if (!prompts_.chooseColor(c)) return;
    captureColour_ = fromQColor(c);
    setSwatch(captureColour_);
}

// Runs at the moment the box changes, not at "Ok". If a later load turns the box back, this runs
// again, so the entry follows the box.
void SettingsWindow::sendToToggled(bool checked) {
    // Nothing is reported either way.
    if (checked) sendTo_.create();
    else sendTo_.remove();
}

// Gets the events of the title label and the delay field and, while a check is pending, those of
// the whole application through qApp.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    // The release is already on its way to its widget: a message shown now
    // cannot swallow it.
    if (delayCheckPending_ && t == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        // A release passes the native window object first, which the isWidgetType() test turns
        // away; acting there would still be too early for the widget.
        runPendingDelayCheck();
        warnedThisClick_ = true;
        // Queued only after the message has closed, so its event loop cannot run this early. It
        // runs once the release and the click handler it triggers are done, which keeps the flag
        // set for exactly that click.
        QMetaObject::invokeMethod(this, [this] { warnedThisClick_ = false; }, Qt::QueuedConnection);
    }
    if (watched == captureDelayEdit_) {
        if (t == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            // These keys are let through first because several of them, such as Backspace, Return
            // and Tab, carry a control character that the digit test below would reject.
            switch (ke->key()) {
            case Qt::Key_Backspace: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Delete:
            case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End:
            case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape:
                return false;
            default:
                break;
            }
            const QString text = ke->text();
            if (text.isEmpty()) return false; // a key with no character (shift, arrows)
            // Returning true drops the key before the field sees it: "7" goes through, "a" and "-"
            // do not.
            for (QChar c : text)
                if (c < QChar('0') || c > QChar('9')) return true;
            return false;
        }
        if (t == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            // Another window taking the focus (a message box) is not leaving the field.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                if (QGuiApplication::mouseButtons() == Qt::NoButton) {
                    // With no button down, as when leaving by Tab, there is no release to lose and
                    // the check can run at once.
                    delayCheck();
                } else {
                    // Left by a mouse press: the warning, a modal message, waits
                    // for the release, which it would swallow otherwise, and the
                    // click ("Ok") with it.
                    delayCheckPending_ = true;
                    // Installed on the application because the release goes to the widget that was
                    // pressed, not to this field. runPendingDelayCheck() takes it off again.
                    qApp->installEventFilter(this);
                }
            }
        }
        // The field still has to handle the event itself, the focus-out included.
        return false;
    }
    if (watched == titleBar_) {
        return titleDrag_.handle(this, e);
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace tavorn
