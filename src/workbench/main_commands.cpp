/*
 * Turns the main window's menu entries, buttons and dropped files into work. The constructor
 * connects the controls to methods of MainCommands, several of them to the same method; a method
 * then applies its guards, if it has any, and acts through the window, a hook, the launcher, the
 * mailer or the browser. Two guards recur: hasOriginal ends a command silently, while
 * refusedWhileBusy tells the user why nothing happens. Commands that save or hand on the generated
 * picture call settleGeneration first. Hooks are looked up when a command runs, so they may be set
 * after construction.
 */
#include "workbench/main_commands.h"

#include "picture/picture.h"
#include "platform/mailer.h"
#include "platform/messages.h"
#include "platform/prompts.h"
#include "platform/user_registry.h"
#include "platform/web.h"
#include "workbench/main_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <stdexcept>

namespace tavorn {

namespace {

// The chosen name with its extension replaced by ".jpg", or ".jpg" appended
// when it has none: the saved file is always a JPEG named as one.
QString withJpgExtension(const QString& name) {
    // Only a dot after the last slash starts an extension. "/a.b/foto" has its dot at 2 and its
    // slash at 4, so it becomes "/a.b/foto.jpg"; "foto.jpeg" is cut at 4 and becomes "foto.jpg".
    // With neither character both positions are -1 and ".jpg" is appended.
    const qsizetype slash = name.lastIndexOf(QChar('/'));
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    return (dot > slash ? name.left(dot) : name) + QStringLiteral(".jpg");
}

} // namespace

MainCommands::MainCommands(MainWindow& form, Options options)
    : QObject(&form), form_(form), options_(std::move(options)) {
    setObjectName(QStringLiteral("MainCommands"));
    mailer_ = new Mailer(this, options_.mailProgram);
    if (!options_.exitProgram) options_.exitProgram = [] { QCoreApplication::exit(0); };

    // "Arquivo"
    onTriggered(form_.newCopyAction, &MainCommands::newCopy);
    onTriggered(form_.newPictureAction, &MainCommands::choosePicture);
    onTriggered(form_.saveAction, &MainCommands::saveJpeg);
    onTriggered(form_.exportBitmapAction, [this] { exportAs(0); });
    onTriggered(form_.exportPngAction, [this] { exportAs(1); });
    onTriggered(form_.exportPcxAction, [this] { exportAs(2); });
    onTriggered(form_.exportGifAction, [this] { exportAs(3); });
    onTriggered(form_.quitAction, &MainCommands::quit);
    // The menu shows Ctrl+S; the window makes it a working key.
    form_.saveAction->setShortcutContext(Qt::WindowShortcut);
    form_.addAction(form_.saveAction);

    // "Captura"
    onTriggered(form_.captureAreaAction, [this] { form_.captureButton->click(); });
    onTriggered(form_.downloadAction, &MainCommands::showDownload);

    // "Imagem"
    onTriggered(form_.openAction, &MainCommands::choosePicture);
    onTriggered(form_.editAction, &MainCommands::editPicture);
    onTriggered(form_.viewAction, &MainCommands::showViewer);
    onTriggered(form_.effectsAction, &MainCommands::showEffects);
    onTriggered(form_.exportAction, &MainCommands::showExport);
    onTriggered(form_.pluginAction, &MainCommands::runPlugin);

    // "Informações"
    onTriggered(form_.webSiteAction, &MainCommands::showWebSite);
    onTriggered(form_.contactAction, &MainCommands::mailContact);
    onTriggered(form_.aboutAction, &MainCommands::showAbout);

    // The button strip and the view button.
    onClicked(form_.openButton, &MainCommands::choosePicture);
    onClicked(form_.saveButton, &MainCommands::saveJpeg);
    onClicked(form_.captureButton, &MainCommands::startCapture);
    onClicked(form_.mailButton, &MainCommands::mailPicture);
    onClicked(form_.explorerButton, &MainCommands::showExplorer);
    onClicked(form_.settingsButton, &MainCommands::showSettings);
    onClicked(form_.exportButton, &MainCommands::showExport);
    onClicked(form_.aboutButton, &MainCommands::showAbout);
    onClicked(form_.effectsButton, &MainCommands::showEffects);
    onClicked(form_.viewButton, &MainCommands::showViewer);

    // Files dropped anywhere on the client area.
    form_.body->setAcceptDrops(true);
    dropTarget_ = form_.body;
    dropTarget_->installEventFilter(this);
}

namespace {
// Every entry and button exists once the window is built; one that does not
// is a programming error, reported at once instead of a command that never runs.
template <class T> T* required(T* control) {
    if (!control) throw std::logic_error("MainCommands: a control of the main window is missing");
    return control;
}
} // namespace

// For lambdas. The wrapper takes no argument, so the checked state sent by triggered is dropped,
// and `this` as context ends the connection together with this object.
void MainCommands::onTriggered(QAction* a, std::function<void()> f) {
    connect(required(a), &QAction::triggered, this, [f = std::move(f)] { f(); });
}

void MainCommands::onTriggered(QAction* a, void (MainCommands::*f)()) {
    connect(required(a), &QAction::triggered, this, f);
}

void MainCommands::onClicked(QToolButton* b, void (MainCommands::*f)()) {
    connect(required(b), &QToolButton::clicked, this, f);
}

// The flag put into the action's data is what runPlugin tests; with no plug-in it is not set here
// and reads as false, whatever PluginCommand holds.
void MainCommands::setUpRegistry(MainWindow& form, UserRegistry& registry) {
    registry.writeProgramFolder(QString::fromStdString(form.ProgramFolder()));
    if (auto p = registry.firstPlugin()) {
        form.PluginCommand = p->program;
        form.pluginAction->setText(p->caption);
        form.pluginAction->setData(true); // registered: the entry acts
    }
}

bool MainCommands::hasOriginal() const { return form_.old->picture().width() != 0; }

// Shows the message itself, so callers just return. Call it last in a guard: in `!hasOriginal() ||
// refusedWhileBusy()` a missing picture ends the test early and no message appears. An unset hook
// counts as not busy.
bool MainCommands::refusedWhileBusy() {
    if (!hooks.pictureBusy || !hooks.pictureBusy()) return false;
    form_.prompts().message(kBusyMessage);
    return true;
}

void MainCommands::newCopy() {
    if (!launcher_.startNewCopy(options_.executablePath))
        form_.prompts().message(QString::fromUtf8(kNewCopyFailedMessage));
}

void MainCommands::choosePicture() {
    if (refusedWhileBusy()) return;
    const QString file = form_.prompts().openPicture(kOpenTitle, kOpenFilter);
    if (!file.isEmpty()) form_.LoadPicture(file);
}

void MainCommands::saveJpeg() {
    if (!form_.JpegGenerated) return;
    Prompts& prompts = form_.prompts();
    const QString chosen = prompts.saveFile(kSaveFileTitle, kSaveFilter, QStringLiteral(".jpg"));
    if (chosen.isEmpty()) return;
    // True at once for a name that does not exist yet; only an existing file brings up the
    // question, and any answer but Yes ends the save.
    auto mayWrite = [&prompts](const QString& name) {
        return !QFileInfo::exists(name) ||
               prompts.question(kOverwriteQuestion.arg(QDir::toNativeSeparators(name))) == Prompts::Answer::Yes;
    };
    if (!mayWrite(chosen)) return;
    // The JPEG goes to the ".jpg" name; when that is another existing file
    // than the one just confirmed, it is not replaced without asking.
    const QString target = withJpgExtension(chosen);
    // With "foto.jpeg" chosen the target is "foto.jpg", which gets its own question if it exists;
    // with "foto.jpg" chosen both names are equal and the user is asked once at most.
    if (target != chosen && !mayWrite(target)) return;
    // After the dialogs, not before: they may stay open for long, and the picture is to be read
    // straight after generation has settled.
    form_.settleGeneration();
    try {
        form_.new_->picture().save(target.toStdString());
    } catch (const std::exception&) {
        prompts.message(kPictureSaveFailedMessage.arg(QDir::toNativeSeparators(target)));
    }
}

void MainCommands::quit() { options_.exitProgram(); }

void MainCommands::showExport() {
    if (!hasOriginal() || refusedWhileBusy()) return;
    form_.SetScrollLockLed(false);
    if (hooks.exportWindow) hooks.exportWindow(WindowHooks::kKeepFormat);
}

void MainCommands::exportAs(int format) {
    if (!hasOriginal() || refusedWhileBusy()) return;
    if (hooks.exportWindow) hooks.exportWindow(format);
}

void MainCommands::showEffects() {
    if (!hasOriginal() || refusedWhileBusy()) return;
    // Triggered before the hook, so whatever is connected to stretchAction has run by the time the
    // effects window opens.
    form_.stretchAction->trigger();
    if (hooks.effects) hooks.effects();
}

void MainCommands::showViewer() {
    if (!hooks.viewer) return;
    // "nil" is the extension that stands for no picture; the viewer is then called without one
    // instead of the command being dropped.
    if (PictureExtension(form_.old->picture()) == "nil")
        hooks.viewer(nullptr);
    else {
        // The viewer gets a pointer to the window's own picture, not a copy, so generation has to
        // settle before it is handed out.
        form_.settleGeneration();
        hooks.viewer(&form_.new_->picture());
    }
}

void MainCommands::editPicture() {
    const std::string ext = PictureExtension(form_.old->picture());
    if (ext == "nil") return;
    // The name is fixed, so a later edit with the same extension replaces this file. It is written
    // before the editor setting is looked at, even when no editor is configured.
    const QString file = QString::fromStdString(form_.WorkFolder() + "editar" + ext);
    try {
        form_.old->picture().save(file.toStdString());
    } catch (const std::exception&) {
        form_.prompts().message(kPictureSaveFailedMessage.arg(QDir::toNativeSeparators(file)));
        return;
    }
    const QString editor = QString::fromStdString(form_.settings().editor);
    // A setting of up to two characters counts as no editor.
    if (editor.size() > 2)
        launcher_.startEditor(editor, file); // a failed start is not reported
    else
        form_.prompts().message(kNoEditorMessage);
}

void MainCommands::runPlugin() {
    if (!form_.pluginAction->data().toBool()) return; // the blank entry
    const Picture& old = form_.old->picture();
    const QString name = QStringLiteral("exporta") + QString::fromStdString(PictureExtension(old));
    // An empty original skips the save but not the start; only a failed save holds the plug-in
    // back.
    if (!old.empty()) {
        // The plug-in inherits our current folder and finds the file there.
        const QString file = QDir::current().filePath(name);
        try {
            old.save(file.toStdString());
        } catch (const std::exception&) {
            // A stale file of an earlier run must not reach the plug-in as this picture.
            form_.prompts().message(kPictureSaveFailedMessage.arg(QDir::toNativeSeparators(file)));
            return;
        }
    }
    launcher_.startPlugin(form_.PluginCommand, name); // a failed start is not reported
}

void MainCommands::mailPicture() {
    if (form_.new_->picture().width() == 0) return;
    // The mail takes "preview.jpg" from the work folder, not the picture in memory, and background
    // generation writes that file, so it must settle first.
    form_.settleGeneration();
    mailer_->sendPicture(QString::fromStdString(form_.WorkFolder() + "preview.jpg"), form_.prompts());
}

void MainCommands::startCapture() {
    if (refusedWhileBusy()) return;
    if (hooks.capture) hooks.capture();
}

void MainCommands::showExplorer() {
    if (refusedWhileBusy()) return;
    if (hooks.explorer) hooks.explorer();
}

void MainCommands::showSettings() {
    // A QPointer turns null when the dialog is destroyed, so this test covers a window that was
    // never set as well as one already gone.
    if (settingsWindow_) settingsWindow_->exec();
}

void MainCommands::showAbout() {
    if (hooks.about) hooks.about();
}

void MainCommands::showDownload() {
    if (hooks.download) hooks.download();
}

void MainCommands::showWebSite() { Web::openWebSite(); }

void MainCommands::mailContact() { Web::openContact(); }

// Only the first path of a drop is loaded; the others are ignored.
void MainCommands::dropFiles(const QStringList& paths) {
    if (paths.isEmpty() || refusedWhileBusy()) return;
    form_.LoadPicture(paths.first());
    form_.body->setFocus();
}

bool MainCommands::eventFilter(QObject* watched, QEvent* e) {
    // Nothing of form_ is touched for other objects or for events other than those below, which
    // keeps the filter usable while the window is being torn down.
    if (watched != dropTarget_) return false;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two
        // cases. Returning true keeps the event from the widget itself.
        auto* d = static_cast<QDropEvent*>(e);
        if (d->mimeData() && d->mimeData()->hasUrls()) {
            d->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (!d->mimeData() || !d->mimeData()->hasUrls()) return false;
        QStringList paths;
        for (const QUrl& url : d->mimeData()->urls()) paths << url.toLocalFile();
        d->acceptProposedAction();
        dropFiles(paths);
        return true;
    }
    default:
        return false;
    }
}

} // namespace tavorn
