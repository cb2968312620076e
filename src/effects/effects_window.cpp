/*
 * Runs a modal dialog that edits copies of the main window's picture and hands the result back as
 * a bitmap file. Showing the window fills reference_, the source for channel, reset, crystallising
 * and resize steps, and work_, which they replace and inversion changes in place. The controls
 * post their steps to queue_; the two resampling effects compute in a background job and deliver
 * through showResult. touched_ notes that work_ was changed, which decides what conclude writes.
 * Keys typed into the edits pass through eventFilter first.
 */
#include "effects/effects_window.h"

#include "effects/effects_controls.h"
#include "effects/effects_pixels.h"
#include "effects/filtered_resize.h"
#include "picture/codecs.h"
#include "picture/picture.h"
#include "platform/accessibility.h"
#include "platform/artwork.h"
#include "platform/error_handler.h"
#include "platform/prompts.h"
#include "platform/signed_edit.h"
#include "platform/window_frame.h"
#include "workbench/workbench_access.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavorn {

namespace {

constexpr int kSideWidth = 292;
const QString kResetHint = QStringLiteral("Clique para resetar os valores");

QLabel* title(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel* caption(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QToolButton* flatButton(const QString& name, const QString& text, QWidget* parent, bool hand) {
    auto* btn = new QToolButton(parent);
    btn->setObjectName(name);
    btn->setText(text);
    btn->setAutoRaise(true);
    btn->setMinimumWidth(72);
    if (hand) btn->setCursor(Qt::PointingHandCursor);
    return btn;
}

QFrame* group(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// Qt tells the main Return key from the keypad's Enter, so both are asked for.
bool isEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// The decimal number in a size edit, when it is one the resize accepts.
int sizeFrom(const QLineEdit* edit) {
    // toInt clears ok for empty text and for numbers beyond int. These give 0, just as sides
    // outside 1..kMaxResizeSide do, so 0 is the one value a caller has to test for.
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    return ok && v >= 1 && v <= kMaxResizeSide ? v : 0;
}

// The main window's picture as a 24 bpp bitmap: the window's copies are decoded
// bitmaps from the start, whatever kind the original is.
Bitmap decodedCopy(const Picture& p) { return p.bitmap().bpp() == 24 ? p.bitmap() : p.bitmap().toRgb24(); }

// Sets the busy cursor around a short step.
template <class F> void withBusyCursor(F&& f) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack in Qt, so each set needs its restore; the destructor gives it even
    // when f throws.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    f();
}

} // namespace

// reference_ starts as an empty bitmap rather than a null pointer, so code that dereferences it
// works even if the first copy of the original fails.
EffectsWindow::EffectsWindow(WorkbenchAccess& main, Prompts& prompts, QWidget* parent)
    : QDialog(parent), main_(main), prompts_(prompts), reference_(std::make_shared<Bitmap>()) {
    setObjectName(QStringLiteral("Fx"));
    setWindowTitle(kCaption);
    setModal(true);
    frame::setUpFrameless(this);
    buildControls();
    connect(&queue_, &StepQueue::idle, this, &EffectsWindow::idle);
}

EffectsWindow::~EffectsWindow() = default;

// ---- construction ----

void EffectsWindow::buildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    titleBar = new frame::TitleBar(kCaption, art::icon(art::Icon::Effects, 16), this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    connect(titleBar, &frame::TitleBar::closeClicked, this, &EffectsWindow::reject);
    outer->addWidget(titleBar);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(6);
    workView = new WorkView(QStringLiteral("Image1"), this);
    workView->setMinimumSize(320, 240);
    // A hidden window needs no image: takeOriginal makes one when the window is shown.
    connect(workView, &WorkView::resized, this, [this] {
        if (isVisible()) refreshShown();
    });
    top->addWidget(workView, 1);

    auto* side = new QWidget(this);
    side->setFixedWidth(kSideWidth);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The three builders fill the member pointers that the table of accessible names reads, so
    // they have to run before it.
    column->addWidget(buildChannelGroup());
    column->addWidget(buildReadyEffectsGroup());
    column->addWidget(buildResizeGroup());
    column->addStretch(1);
    top->addWidget(side);

    // Screen readers get the caption each control stands beside.
    const std::pair<QWidget*, const char*> names[] = {
        {redBar, "Canal vermelho"},       {greenBar, "Canal verde"},    {blueBar, "Canal azul"},
        {crystallizeBar, "Cristalizar:"}, {brightnessEdit, "Brilho:"},  {brightnessBar, "Brilho:"},
        {filterList, "Método:"},          {sizePresetList, "Tamanho:"}, {widthEdit, "Largura:"},
        {heightEdit, "Altura:"},          {workView, "Imagem"}};
    for (const auto& [widget, name] : names) widget->setAccessibleName(QString::fromUtf8(name));

    resize(1000, 700);
    // The 340 beside the side column holds the view's minimum of 320 and 18 for the two outer
    // margins and the gap.
    setMinimumSize(kSideWidth + 340, 640);
}

QWidget* EffectsWindow::buildChannelGroup() {
    QFrame* box = group(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);
    grid->addWidget(title(QStringLiteral("Label2"), QStringLiteral("Canais de cores"), box), 0, 0, 1, 2);

    // Each entry carries the addresses of two member pointers, so one loop creates the bars and
    // also sets redBar, greenBar, blueBar and their value labels.
    struct Channel {
        const char* bar;
        const char* label;
        QColor fill;
        FillBar** slider;
        QLabel** value;
    } channels[] = {{"R", "rl", Qt::red, &redBar, &redLabel}, {"g", "gl", QColor(0, 255, 0), &greenBar, &greenLabel},
                    {"b", "bl", Qt::blue, &blueBar, &blueLabel}};
    int row = 1;
    for (const Channel& c : channels) {
        auto* bar = new FillBar(QString::fromLatin1(c.bar), -255, 255, 0, Qt::white, c.fill, box);
        auto* value = new QLabel(QStringLiteral("0"), box);
        value->setObjectName(QString::fromLatin1(c.label));
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(36);
        // RChange, gChange, bChange
        connect(bar, &QSlider::valueChanged, value, [value](int v) { value->setText(QString::number(v)); });
        // Moving a bar only rewrites its number; the pixels are recomputed once, when the mouse
        // button is let go.
        connect(bar, &FillBar::released, this, &EffectsWindow::channelReleased);
        grid->addWidget(bar, row, 0);
        grid->addWidget(value, row, 1);
        *c.slider = bar;
        *c.value = value;
        ++row;
    }

    auto* reset = flatButton(QStringLiteral("SpeedButton7"), QStringLiteral("Resetar"), box, false);
    connect(reset, &QToolButton::clicked, this, &EffectsWindow::resetPicture);
    invertCheck = new QCheckBox(QStringLiteral("Inverter cores:"), box);
    invertCheck->setObjectName(QStringLiteral("bmpinvert"));
    invertCheck->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    // Checking by the program inverts as a click does.
    connect(invertCheck, &QCheckBox::toggled, this, &EffectsWindow::invertColours);
    auto* line = new QHBoxLayout;
    line->addWidget(reset);
    line->addStretch(1);
    line->addWidget(invertCheck);
    grid->addLayout(line, row, 0, 1, 2);
    return box;
}

QWidget* EffectsWindow::buildReadyEffectsGroup() {
    QFrame* box = group(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);
    grid->addWidget(title(QStringLiteral("Lefeito"), QStringLiteral("Efeitos prontos"), box), 0, 0, 1, 3);

    grid->addWidget(caption(QStringLiteral("lcristal"), QStringLiteral("Cristalizar:"), box), 1, 0);
    crystallizeBar = new FillBar(QStringLiteral("blur"), 2, 100, 50, QColor(230, 230, 230), QColor(120, 120, 120), box);
    crystallizeBar->setPageStep(10);
    connect(crystallizeBar, &FillBar::released, this, &EffectsWindow::crystallize);
    grid->addWidget(crystallizeBar, 1, 1, 1, 2);

    grid->addWidget(caption(QStringLiteral("Label1"), QStringLiteral("Brilho:"), box), 2, 0);
    brightnessEdit = new QLineEdit(QStringLiteral("0"), box);
    brightnessEdit->setObjectName(QStringLiteral("brilho"));
    brightnessEdit->setFixedWidth(48);
    brightnessEdit->setAlignment(Qt::AlignRight);
    brightnessEdit->installEventFilter(this);
    grid->addWidget(brightnessEdit, 2, 1);
    brightnessBar = new FillBar(QStringLiteral("darke"), -255, 255, 0, Qt::black, Qt::white, box);
    // A move copies the value to the three channel bars, and the release then posts a single step
    // that reads those bars. This bar therefore needs no pixel code of its own.
    connect(brightnessBar, &QSlider::valueChanged, this, &EffectsWindow::brightnessBarMoved);
    connect(brightnessBar, &FillBar::released, this, &EffectsWindow::channelReleased);
    grid->addWidget(brightnessBar, 2, 2);
    grid->setColumnStretch(2, 1);

    auto* done = flatButton(QStringLiteral("SpeedButton4"), QStringLiteral("Concluir"), box, false);
    auto* cancel = flatButton(QStringLiteral("SpeedButton5"), QStringLiteral("Cancelar"), box, false);
    connect(done, &QToolButton::clicked, this, &EffectsWindow::finish);
    connect(cancel, &QToolButton::clicked, this, &EffectsWindow::cancelEffects);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(done);
    line->addWidget(cancel);
    grid->addLayout(line, 3, 0, 1, 3);
    return box;
}

QWidget* EffectsWindow::buildResizeGroup() {
    QFrame* box = group(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);
    grid->addWidget(title(QStringLiteral("Lrender"), QStringLiteral("Mega Renderização (esticar - encolher)"), box),
                    0, 0, 1, 2);

    grid->addWidget(caption(QStringLiteral("lmetodo"), QStringLiteral("Método:"), box), 1, 0);
    filterList = new QComboBox(box);
    filterList->setObjectName(QStringLiteral("efeito"));
    // The index in this list is later passed to FilteredResize as the filter, so the entries have
    // to keep the order of ResizeFilterNames.
    for (const char* name : ResizeFilterNames()) filterList->addItem(QString::fromUtf8(name));
    grid->addWidget(filterList, 1, 1);

    grid->addWidget(caption(QStringLiteral("llen"), QStringLiteral("Tamanho:"), box), 2, 0);
    sizePresetList = new QComboBox(box);
    sizePresetList->setObjectName(QStringLiteral("tamanho"));
    sizePresetList->addItems({QStringLiteral("Não alterar"), QStringLiteral("2  X"), QStringLiteral("4  X"),
                              QStringLiteral("6  X"), QStringLiteral("10X")});
    // Connected after the entries are in: adding the first one makes it current, and that change
    // would otherwise already call sizePresetChosen during construction.
    connect(sizePresetList, &QComboBox::currentIndexChanged, this, &EffectsWindow::sizePresetChosen);
    grid->addWidget(sizePresetList, 2, 1);

    widthLabel = new HoverLabel(QStringLiteral("llargura"), QStringLiteral("Largura:"), kResetHint, box);
    heightLabel = new HoverLabel(QStringLiteral("laltura"), QStringLiteral("Altura:"), kResetHint, box);
    widthEdit = new QLineEdit(box);
    widthEdit->setObjectName(QStringLiteral("w"));
    heightEdit = new QLineEdit(box);
    heightEdit->setObjectName(QStringLiteral("h"));
    // The filter is what limits typing to digits here; the edits have no validator, so applyResize
    // still checks the text.
    for (QLineEdit* e : {widthEdit, heightEdit}) e->installEventFilter(this);
    // Both reset the edits when clicked: to a screen reader, buttons named
    // after their own caption, the hint read as their description.
    for (auto [label, spoken] : {std::pair{widthLabel, QStringLiteral("Largura: resetar os valores")},
                                 std::pair{heightLabel, QStringLiteral("Altura: resetar os valores")}}) {
        setClickableName(label, spoken);
        label->setAccessibleName(spoken);
        label->setAccessibleDescription(kResetHint);
    }
    connect(widthLabel, &HoverLabel::clicked, this, &EffectsWindow::resetSize);
    connect(heightLabel, &HoverLabel::clicked, this, &EffectsWindow::resetSize);
    grid->addWidget(widthLabel, 3, 0);
    grid->addWidget(widthEdit, 3, 1);
    grid->addWidget(heightLabel, 4, 0);
    grid->addWidget(heightEdit, 4, 1);
    grid->setColumnStretch(1, 1);

    auto* apply = flatButton(QStringLiteral("SpeedButton1"), QStringLiteral("Aplicar"), box, true);
    auto* done = flatButton(QStringLiteral("SpeedButton2"), QStringLiteral("Concluir"), box, true);
    auto* cancel = flatButton(QStringLiteral("SpeedButton3"), QStringLiteral("Cancelar"), box, true);
    connect(apply, &QToolButton::clicked, this, &EffectsWindow::applyResize);
    connect(done, &QToolButton::clicked, this, &EffectsWindow::finish);
    connect(cancel, &QToolButton::clicked, this, &EffectsWindow::cancelEffects);
    auto* line = new QHBoxLayout;
    line->addWidget(apply);
    line->addStretch(1);
    line->addWidget(done);
    line->addWidget(cancel);
    grid->addLayout(line, 5, 0, 1, 2);
    return box;
}

// ---- showing ----

void EffectsWindow::showEvent(QShowEvent* e) {
    // A window brought back from the task bar gets a spontaneous show: the
    // work picture must survive that.
    if (e->spontaneous()) return QDialog::showEvent(e);
    // Each show that is not spontaneous starts over from the main window's picture and replaces
    // what an earlier opening left in work_.
    takeOriginal();
    if (const QScreen* s = main_.mainWidget().screen()) {
        const QRect desk = s->availableGeometry();
        // Centres the dialog on the free area of the screen the main window is on, frame included.
        QRect r = frameGeometry();
        r.moveCenter(desk.center());
        move(r.topLeft());
    }
    QDialog::showEvent(e);
}

void EffectsWindow::takeOriginal() {
    {
        // Without the block the index change would run sizePresetChosen, which writes the size
        // edits; they are filled below from the copy instead.
        const QSignalBlocker block(sizePresetList);
        sizePresetList->setCurrentIndex(0);
    }
    minusMark_ = false;
    touched_ = false;
    try {
        // A new object is made rather than the old one overwritten, because a background job may
        // still hold the old reference and read it. reference_ is switched last, so when a copy
        // throws it keeps its former picture.
        auto reference = std::make_shared<Bitmap>(decodedCopy(main_.originalPicture()));
        work_ = *reference;
        reference_ = std::move(reference);
    } catch (const std::exception&) {
        prompts_.message(kCopyFailedMessage);
    }
    widthEdit->setText(QString::number(reference_->width()));
    heightEdit->setText(QString::number(reference_->height()));
    refreshShown();
}

// Reduces work_ afresh for the view's present size. The full size goes along separately, since the
// reduced image no longer tells it.
void EffectsWindow::refreshShown() {
    workView->setShown(previewImage(work_, workView->size()), {work_.width(), work_.height()});
}

// ---- channels, brightness, inversion ----

void EffectsWindow::ApplyColorChannels() { applyChannels(redBar->value(), greenBar->value(), blueBar->value()); }

// The offsets count from the reference, not from the last result: red 40 followed by red 10 gives
// 10, not 50. Each pixel of work_ is written anew, so an earlier inversion or crystallising is
// replaced too, and only the size of work_ carries over.
void EffectsWindow::applyChannels(int red, int green, int blue) {
    withBusyCursor([&] {
        // The namespace is needed: inside the class the plain name finds the member without
        // parameters, which hides the free function.
        tavorn::ApplyColorChannels(*reference_, work_, red, green, blue);
        touched_ = true;
        refreshShown();
    });
}

void EffectsWindow::channelReleased() {
    // The offsets as they are at the release, even when the step has to wait.
    const int red = redBar->value(), green = greenBar->value(), blue = blueBar->value();
    queue_.post([this, red, green, blue] { applyChannels(red, green, blue); });
}

// Runs for each change of the bar, by mouse or by program. Setting the channel bars updates their
// numbers through valueChanged but posts no pixel step, and it replaces offsets chosen for single
// channels.
void EffectsWindow::brightnessBarMoved() {
    const int v = brightnessBar->value();
    for (FillBar* bar : {redBar, greenBar, blueBar}) bar->setValue(v);
    brightnessEdit->setText(QString::number(v));
}

// True swallows the key, false leaves it to the edit. minusMark_ records that a minus sign was
// typed: it lets Backspace work and makes the test on further characters stricter. Without the
// mark, Backspace is swallowed and changes nothing.
bool EffectsWindow::brightnessKeyPress(QKeyEvent* e) {
    // The mark lasts while the sign it stands for is in the text.
    if (minusMark_ && !brightnessEdit->text().contains(QLatin1Char('-'))) minusMark_ = false;
    if (isEnter(e)) {
        brightnessEntered();
        return true;
    }
    // Pasted text would get past the tests made on single characters, so the shortcut is
    // swallowed.
    if (e->matches(QKeySequence::Paste)) return true;
    if (e->key() == Qt::Key_Backspace) {
        if (!minusMark_) return true;
        // After a minus sign Backspace edits; the mark goes with the sign.
        brightnessEdit->backspace();
        return true;
    }
    const QString t = e->text();
    if (t.isEmpty() || !t[0].isPrint()) return false; // arrows, Delete, Home, End edit as usual
    const QChar c = t[0];
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool sign = c == QLatin1Char('+') || c == QLatin1Char('-');
    // After a minus sign a sign still goes in where it starts a number, so a
    // second value typed over the first keeps its own minus sign.
    const QString after = textAfterTyping(brightnessEdit, QString(c));
    // With the mark, the text as it would read after the key must still be a signed number in
    // progress. Without it a digit or sign passes here, and only the length test below can still
    // stop it.
    const bool accepted = minusMark_ ? (digit || sign) && isSignedNumberInProgress(after) : (digit || sign);
    if (!accepted) return true;
    // Every position of the bar fits, "-255" included.
    if (after.size() > charsForRange(brightnessBar->minimum(), brightnessBar->maximum())) return true;
    // The edit puts the sign in only after this returns false. Should the sign be gone later, the
    // test at the top drops the mark on the next key.
    if (c == QLatin1Char('-')) minusMark_ = true;
    return false;
}

// Carries the typed number over to the bar. With the bar at 0, typing 300 moves it to 255, its
// maximum, and the edit is rewritten as 255; text that is no number leaves the bar, the focus and
// the mark as they were.
void EffectsWindow::brightnessEntered() {
    bool ok = false;
    const int v = brightnessEdit->text().toInt(&ok);
    if (!ok) return; // empty, or a sign without digits
    brightnessBar->setValue(v); // the bar limits it; brightnessBarMoved rewrites brightnessEdit when the position moves
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    minusMark_ = false;
}

// The three bars go to 0 at once, while the picture is restored in a queued step like other edits.
// Copying the reference also brings back its size, which zero offsets through applyChannels would
// not do after a resize.
void EffectsWindow::resetPicture() {
    for (FillBar* bar : {redBar, greenBar, blueBar}) bar->setValue(0);
    queue_.post([this] {
        withBusyCursor([&] {
            work_ = *reference_;
            touched_ = true;
            refreshShown();
        });
    });
}

// Runs when the box is checked and when it is unchecked, without reading its state: a second
// inversion undoes the first, as 200 becomes 55 and then 200 again. It works on work_ as it
// stands, offsets included.
void EffectsWindow::invertColours() {
    queue_.post([this] {
        withBusyCursor([&] {
            InvertColors(work_);
            touched_ = true;
            refreshShown();
        });
    });
}

// ---- "Cristalizar" and the resize panel ----

namespace {

// What a background resize hands back to the window.
struct Resized {
    Bitmap picture;
    // Already reduced by the job, so the window only has to paint it, provided the view kept its
    // size meanwhile.
    QImage shown;
    // The job catches its exceptions and leaves the outcome here, so the message is shown by the
    // follow-up and not from the background.
    bool failed = false;
    QString error;
};

} // namespace

// Strength, filter and target size are read now, at the release, and travel with the step; moving
// the controls while it waits does not change it.
void EffectsWindow::crystallize() {
    const int strength = crystallizeBar->value(), filter = filterList->currentIndex();
    const QSize view = main_.originalViewSize(); // on screen, as "estender" has made it
    queue_.post([this, strength, filter, view] {
        // Shared between the job, which fills it, and the follow-up, which empties it; it lives as
        // long as either function does.
        auto out = std::make_shared<Resized>();
        // Read when the step starts, not when it is posted, so the reduced image suits the view as
        // it is by then.
        const QSize box = workView->size();
        // The job captures no this. It reads only its own copies and ref, whose shared ownership
        // keeps the reference alive even if the window takes a new one.
        queue_.runInBackground(
            [out, ref = reference_, strength, filter, view, box] {
                try {
                    // Starts from the reference, so offsets and inversions held in work_ do not
                    // carry into the result. A 640 x 480 picture at strength 50 goes down to 320 x
                    // 240 and then to the size of the main window's view, which becomes the size
                    // of work_.
                    out->picture = Crystallize(*ref, strength, view.width(), view.height(), filter);
                    out->shown = previewImage(out->picture, box);
                } catch (const std::exception&) {
                    out->failed = true;
                    out->error = currentFailureText();
                }
            },
            [this, out, box] {
                if (out->failed) { // told as the resize tells it; the work picture stays
                    prompts_.message(out->error);
                    return;
                }
                showResult(std::move(out->picture), std::move(out->shown), box);
            });
    });
}

// Takes over what a background job made. box is the view size the reduced image was meant for; if
// the view has changed since, that image would not fit, and refreshShown makes another from the
// new work_.
void EffectsWindow::showResult(Bitmap picture, QImage shown, QSize box) {
    work_ = std::move(picture);
    touched_ = true;
    if (box == workView->size())
        workView->setShown(std::move(shown), {work_.width(), work_.height()});
    else
        refreshShown();
}

void EffectsWindow::sizePresetChosen() {
    const int k = sizePresetList->currentIndex() + 1;
    const Picture& p = main_.originalPicture();
    widthEdit->setText(QString::number(int64_t(p.width()) * k));
    heightEdit->setText(QString::number(int64_t(p.height()) * k));
}

// Either label resets both edits, so the pair always returns to the original's proportions. The
// preset list keeps its entry.
void EffectsWindow::resetSize() {
    const Picture& p = main_.originalPicture();
    widthEdit->setText(QString::number(p.width()));
    heightEdit->setText(QString::number(p.height()));
}

// Only digits get through to the edit; Enter applies the size. Backspace and the paste shortcut
// are swallowed, while keys without printable text, such as Delete and the arrows, work as usual.
bool EffectsWindow::sizeKeyPress(QKeyEvent* e) {
    if (isEnter(e)) {
        applyResize();
        return true;
    }
    if (e->matches(QKeySequence::Paste) || e->key() == Qt::Key_Backspace) return true;
    const QString t = e->text();
    if (t.isEmpty() || !t[0].isPrint()) return false;
    return !(t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9'));
}

void EffectsWindow::applyResize() {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    const int filter = filterList->currentIndex();
    const int newHeight = sizeFrom(heightEdit), newWidth = sizeFrom(widthEdit);
    // Both sides are tested before anything is queued, so an unusable entry costs a message and
    // leaves work_ alone.
    if (newWidth == 0 || newHeight == 0) {
        prompts_.message(kBadSizeMessage.arg(kMaxResizeSide));
        return;
    }
    queue_.post([this, filter, newWidth, newHeight] {
        auto out = std::make_shared<Resized>();
        const QSize box = workView->size();
        // The original and the reference copy hold the same picture while the
        // window is open; the reference is the one the job can keep alive.
        queue_.runInBackground(
            [out, ref = reference_, filter, newWidth, newHeight, box] {
                try {
                    // Each resize starts from the reference, so losses do not pile up: going to
                    // 100 wide and then back to 640 resamples the full picture, not the small one.
                    // As with crystallising, colour changes in work_ are not carried over.
                    FilteredResize(newWidth, newHeight, filter, 0.0f, *ref, out->picture);
                    out->shown = previewImage(out->picture, box);
                } catch (const std::exception&) {
                    out->failed = true;
                    out->error = currentFailureText();
                }
            },
            [this, out, box] {
                if (out->failed) {
                    prompts_.message(out->error);
                    return;
                }
                showResult(std::move(out->picture), std::move(out->shown), box);
            });
    });
}

// ---- leaving ----

void EffectsWindow::finish() {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    // Saving goes through the same queue as the edits, so it takes its turn among them instead of
    // writing work_ beside a step that is still due.
    queue_.post([this] { withBusyCursor([this] { conclude(); }); });
}

// Hands the result over through a temporary bitmap file, which the main window loads like another
// picture. If encoding or writing fails, the function returns before the dialog is closed: the
// user sees the reason, work_ is kept, and finishing can be tried again.
void EffectsWindow::conclude() {
    // The name is appended as it is, so WorkFolder has to end in a separator for the file to land
    // inside the folder.
    const std::string path = main_.WorkFolder() + "alterada.bmp";
    const Picture& original = main_.originalPicture();
    try {
        // Untouched, a bitmap original goes back in its own depth.
        const bool asOriginal = !touched_ && original.kind() == PictureKind::Bitmap;
        // A reset counts as a change too: after one, touched_ is true and the 24 bpp work picture
        // is written, even though its colours match the original.
        writeFile(path, encodeBmp(asOriginal ? original.bitmap() : work_));
    } catch (const std::exception&) {
        // A write that broke off may have left part of the file behind.
        QFile::remove(QString::fromStdString(path));
        prompts_.message(kSaveFailedMessage.arg(currentFailureText()));
        return;
    }
    // Removes the file whenever the function is left, by an exception from the calls below as
    // well. It stays on disk until then, so the main window has to be done reading it when
    // conclude ends.
    struct Remove {
        std::string path;
        ~Remove() { QFile::remove(QString::fromStdString(path)); }
    } remove{path};
    main_.LoadPicture(QString::fromStdString(path));
    main_.mainWidget().repaint();
    // A refused file leaves the view empty: it still gets the work picture.
    const Picture& now = main_.originalPicture();
    // The size serves as the test for whether the main window took the file; equal sides count as
    // loaded.
    if (now.width() != work_.width() || now.height() != work_.height()) {
        try {
            // Should this throw as well, the dialog still closes and the main window keeps what
            // the load left it with.
            main_.showOriginal(Picture::fromBitmap(work_));
        } catch (const std::exception&) {
        }
    }
    QDialog::accept();
    backToMainWindow();
}

void EffectsWindow::cancelEffects() {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    reject();
}

// Also reached from the title bar's close button and from Escape, which QDialog turns into
// reject(). The queue is cleared before closing, so edits still waiting are not left to run on an
// abandoned picture. The main window's picture needs no restoring, since only conclude replaces
// it.
void EffectsWindow::reject() {
    queue_.clear();
    QDialog::reject();
    backToMainWindow();
}

void EffectsWindow::backToMainWindow() {
    main_.bringToFront();
}

// Sees the keys before the edits do. When a handler returns true the key ends here, and neither
// the edit nor the dialog around it gets it, Enter included.
bool EffectsWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (watched == brightnessEdit) return brightnessKeyPress(key);
        if (watched == widthEdit || watched == heightEdit) return sizeKeyPress(key);
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace tavorn
