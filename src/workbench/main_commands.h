#pragma once
// The commands of the main window: its menus, its button strip, files dropped
// on it and the outside programs it starts (a new copy, the picture editor,
// the registered plug-in, the mail client, the browser).

#include "platform/launcher.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QToolButton;

namespace tavorn {

class Mailer;
class Picture;
class MainWindow;
class UserRegistry;

// The windows the commands open that are built elsewhere. A command runs its
// own guard first (no picture: nothing happens) and then its hook; an empty
// hook makes the command do nothing more.
struct WindowHooks {
    // CaptureOverlay: the capture command (`captureButton`, "Area", Print Screen).
    std::function<void()> capture;
    // ExportWindow, modal. format kKeepFormat: keep the format list's choice and
    // copy `old` into the window's `buffer`; 0..3: choose "Bitmap", "Png",
    // "Pcx" or "Gif" and let the window take `old` itself when shown.
    static constexpr int kKeepFormat = -1;
    std::function<void(int format)> exportWindow;
    // EffectsWindow, modal; it reads `old` itself.
    std::function<void()> effects;
    // ExplorerWindow, modal.
    std::function<void()> explorer;
    // ViewerWindow, not modal. Called with nullptr when there is no picture (only
    // the viewer's button "atual" is made visible), else with the picture of
    // `new` to copy into the viewer before showing it.
    std::function<void(const Picture* generated)> viewer;
    // DownloadWindow, not modal.
    std::function<void()> download;
    // AboutWindow, modal.
    std::function<void()> about;
    // True while a new original is being fetched (the download): the
    // commands that would replace the picture are refused meanwhile.
    std::function<bool()> pictureBusy;
};

class MainCommands : public QObject {
    Q_OBJECT
public:
    inline static const QString kOpenTitle = QStringLiteral("Selecione a imagem");
    inline static const QString kOpenFilter = QStringLiteral(
        "Todos os tipos |*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.pcx;*.webp;*.tif;*.tiff;*.avif;*.heic;*.heif;|Jpeg (*.jpg)|*.jpg;*.jpeg;|Bitmaps (*.bmp)|*.bmp;|"
        "Gif (estático)|*.gif;|Png (*.png)|*.png;|Pcx|*.pcx;|WebP (*.webp)|*.webp;|Tiff (*.tif)|*.tif;*.tiff;|"
        "Avif (*.avif)|*.avif;|Heif (*.heic)|*.heic;*.heif;");
    inline static const QString kSaveFilter = QStringLiteral(
        "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Icone (*.ico)|*.ico");
    inline static const QString kNoEditorMessage = QStringLiteral("Nenhum editor configurado");
    inline static const QString kBusyMessage = QStringLiteral("Aguarde o fim do download da imagem");

    struct Options {
        QString executablePath;                      // "Novo" starts it again
        QString mailProgram = QStringLiteral("xdg-email");
        // "Sair": ends the program without the closing sequence. Default:
        // leave the event loop at once.
        std::function<void()> exitProgram;
    };

    // Connects every command of `form`; lives as the window's child.
    MainCommands(MainWindow& form, Options options);

    // At the main window's creation: stores the program folder under "path"
    // and gives the "Plugins" entry the first registered plug-in (its value
    // name as caption, its data as PluginCommand). With none, the entry stays
    // blank and does nothing.
    static void setUpRegistry(MainWindow& form, UserRegistry& registry);

    // SettingsWindow, shown modally by `settingsButton`.
    void setSettingsWindow(QDialog* window) { settingsWindow_ = window; }
    WindowHooks hooks;

    // ---- the commands ----
    void newCopy();
    void choosePicture();          // `abre`, then LoadPicture
    void saveJpeg();   // `saveButton`: the generated JPEG as ".jpg"
    void quit();
    void showExport();
    void exportAs(int format);
    void showEffects();
    void showViewer();
    void editPicture();
    void runPlugin();
    void mailPicture();
    void startCapture();
    void showExplorer();
    void showSettings();
    void showAbout();
    void showDownload();
    void showWebSite();
    void mailContact();
    void dropFiles(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void onTriggered(QAction* a, std::function<void()> f);
    void onTriggered(QAction* a, void (MainCommands::*f)());
    void onClicked(QToolButton* b, void (MainCommands::*f)());
    bool hasOriginal() const;
    // Says so and returns true while hooks.pictureBusy holds.
    bool refusedWhileBusy();

    MainWindow& form_;
    // The drop target, kept apart from form_: its filter still sees the hide
    // events sent while the window is being destroyed, after MainWindow's own part is gone.
    QObject* dropTarget_ = nullptr;
    Options options_;
    Launcher launcher_;
    Mailer* mailer_;
    QPointer<QDialog> settingsWindow_;
};

} // namespace tavorn
