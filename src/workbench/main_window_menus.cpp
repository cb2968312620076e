// The tool bar, its four menus and the button strip. The display options
// are wired here; the other commands are connected by the command layer
// through the window's typed members.
#include "workbench/main_window.h"

#include "platform/artwork.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavorn {

namespace {

// Creates the action inside the menu, which owns it, so the returned pointer is good for as long
// as the menu lives. The object name is kept apart from the visible text, so the text can be
// reworded without breaking a lookup by name.
QAction* entry(QMenu* menu, const QString& name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

// The new menu is a child of the parent menu. The same name goes on the menu and on the action
// that stands for it in the parent, so a lookup by name has to give the type, QMenu or QAction, to
// tell them apart.
QMenu* submenu(QMenu* menu, const QString& name, const QString& text) {
    QMenu* m = menu->addMenu(text);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
}

// Shows the key in the menu without making it a live shortcut: the window's
// key handler decides what Ctrl+A does.
void showKey(QAction* a, const QKeySequence& key) {
    a->setShortcut(key);
    // The default context covers the whole window, so the key would trigger the action there and
    // compete with the window's key handler.
    a->setShortcutContext(Qt::WidgetShortcut);
}

class ToolBarBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Built afresh at each paint because it spans the current height.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
        g.setColorAt(1, QColor(0xe3, 0xe9, 0xf2));
        p.fillRect(rect(), g);
        p.setPen(QColor(0xc4, 0xcd, 0xda));
        // Drawn after the fill, which would otherwise cover it; height() - 1 is the last pixel
        // row, y = 25 for a bar 26 high.
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

} // namespace

// Must run before buildToolBar, which copies the four menu pointers into its table. The four top
// menus are children of the window, and entries appear in the order they are added here.
void MainWindow::buildMenus() {
    fileMenu = new QMenu(this);
    fileMenu->setObjectName(QStringLiteral("PopupMenu1"));
    newCopyAction = entry(fileMenu, QStringLiteral("Novo1"), QStringLiteral("Novo"));
    newPictureAction = entry(fileMenu, QStringLiteral("Novaimagem1"), QStringLiteral("&Abrir..."));
    showKey(newPictureAction, QKeySequence(QStringLiteral("Ctrl+A")));
    saveAction = entry(fileMenu, QStringLiteral("Salvar1"), QStringLiteral("Salvar"));
    showKey(saveAction, QKeySequence(QStringLiteral("Ctrl+S")));
    // A local pointer is enough, since fileMenu owns the submenu and its four entries are kept as
    // members.
    QMenu* exportTo = submenu(fileMenu, QStringLiteral("Exportarpara1"), QStringLiteral("Exportar para..."));
    exportBitmapAction = entry(exportTo, QStringLiteral("Bitmap1"), QStringLiteral("Bitmap"));
    exportPngAction = entry(exportTo, QStringLiteral("Png1"), QStringLiteral("Png"));
    exportPcxAction = entry(exportTo, QStringLiteral("Pcx1"), QStringLiteral("Pcx"));
    exportGifAction = entry(exportTo, QStringLiteral("Gif1"), QStringLiteral("Gif"));
    fileMenu->addSeparator();
    quitAction = entry(fileMenu, QStringLiteral("Sair1"), QStringLiteral("Sair"));

    captureMenu = new QMenu(this);
    captureMenu->setObjectName(QStringLiteral("conf"));
    captureAreaAction = entry(captureMenu, QStringLiteral("Area1"), QStringLiteral("Area"));
    downloadAction = entry(captureMenu, QStringLiteral("ImagemdaInternet1"), QStringLiteral("Imagem da Internet"));

    pictureMenu = new QMenu(this);
    pictureMenu->setObjectName(QStringLiteral("popimg"));
    openAction = entry(pictureMenu, QStringLiteral("abrir1"), QStringLiteral("Abrir"));
    editAction = entry(pictureMenu, QStringLiteral("editar1"), QStringLiteral("Editar"));
    viewAction = entry(pictureMenu, QStringLiteral("visualizar1"), QStringLiteral("Visualizar"));
    effectsAction = entry(pictureMenu, QStringLiteral("aplicarefeitos1"), QStringLiteral("Aplicar efeitos"));
    exportAction = entry(pictureMenu, QStringLiteral("exportar1"), QStringLiteral("Exportar"));
    targetSizeAction = entry(pictureMenu, QStringLiteral("tamanhoalvo1"), QStringLiteral("Tamanho alvo..."));
    connect(targetSizeAction, &QAction::triggered, this, &MainWindow::chooseTargetSize);
    compareFormatsAction = entry(pictureMenu, QStringLiteral("compararformatos1"), QStringLiteral("Comparar formatos..."));
    connect(compareFormatsAction, &QAction::triggered, this, &MainWindow::compareFormats);
    QMenu* options = submenu(pictureMenu, QStringLiteral("opes1"), QStringLiteral("Opções"));
    centreAction = entry(options, QStringLiteral("centralizar1"), QStringLiteral("centralizar"));
    stretchAction = entry(options, QStringLiteral("estender1"), QStringLiteral("estender"));
    proportionalAction = entry(options, QStringLiteral("proporcional1"), QStringLiteral("proporcional"));
    // Qt lets only checkable actions be checked, so this comes before the setChecked calls. The
    // three are not in an action group: they are ticked independently, and "proporcional" starts
    // unticked.
    for (QAction* a : {centreAction, stretchAction, proportionalAction}) a->setCheckable(true);
    centreAction->setChecked(true);
    stretchAction->setChecked(true);
    // The options listen to triggered, not toggled, because setChecked emits toggled but not
    // triggered. pictureMenuAboutToShow ticks "estender" by code when zooming has switched
    // stretching on; with toggled, that tick would run applyStretchOption, which flips the flag
    // back off and resizes the views.
    connect(centreAction, &QAction::triggered, this, &MainWindow::applyCentreOption);
    connect(stretchAction, &QAction::triggered, this, &MainWindow::applyStretchOption);
    connect(proportionalAction, &QAction::triggered, this, &MainWindow::applyProportionalOption);
    pluginsMenu = submenu(pictureMenu, QStringLiteral("plugins1"), QStringLiteral("Plugins"));
    pluginAction = entry(pluginsMenu, QStringLiteral("PluginEntry1"), QString());
    // Runs before each opening of the menu, to match the "estender" tick to the view and to
    // disable the entries that need a picture while there is none. Loading a picture therefore
    // need not update these entries.
    connect(pictureMenu, &QMenu::aboutToShow, this, &MainWindow::pictureMenuAboutToShow);

    infoMenu = new QMenu(this);
    infoMenu->setObjectName(QStringLiteral("popinfo"));
    // Name and text differ here: a lookup by name needs "Dicas1", not "Web Site".
    webSiteAction = entry(infoMenu, QStringLiteral("Dicas1"), QStringLiteral("Web Site"));
    contactAction = entry(infoMenu, QStringLiteral("Contato1"), QStringLiteral("Contato"));
    aboutAction = entry(infoMenu, QStringLiteral("sobre1"), QStringLiteral("Sobre"));
}

// Needs body and the four menus to exist already.
void MainWindow::buildToolBar() {
    auto* bar = new ToolBarBackground(body);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    // A fixed place, not a layout: the bar ends at y = 46, two pixels above the button strip at
    // 48.
    bar->setGeometry(0, 20, 622, 26);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(2);
    // The pointers are copied as they are now, so a menu created later would not reach its button.
    // QToolButton does not take ownership of a menu; the window keeps it.
    const std::pair<QString, QMenu*> buttons[] = {
        {QStringLiteral("Arquivo"), fileMenu},
        {QStringLiteral("Captura"), captureMenu},
        {QStringLiteral("Imagem"), pictureMenu},
        {QStringLiteral("Informações"), infoMenu},
    };
    // Names run from ToolButton1 to ToolButton4 in table order, so moving a row renames the
    // buttons.
    int n = 1;
    for (const auto& [text, menu] : buttons) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("ToolButton%1").arg(n++));
        b->setText(text);
        b->setMenu(menu);
        // The menu opens at once on a press, so the button needs no click handler.
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        layout->addWidget(b);
    }
    // Takes up the spare width, which keeps the buttons together at the left.
    layout->addStretch();
}

void MainWindow::buildButtonStrip() {
    struct Def {
        const char* name;
        art::Icon icon;
        const char* hint;
        bool tooltip;
        const char* caption;
        // A reference to the window's own pointer member, so that storing through it fills the
        // window's field even though the table is const.
        QToolButton*& member;
    };
    // Row order sets the place on the strip and in strip_. The references are bound before the
    // buttons exist; the loop below writes them and does not read their old values.
    const Def defs[] = {
        {"SpeedButton9", art::Icon::Open, "Abrir imagem", true, "abrir", openButton},
        {"SpeedButton10", art::Icon::Save, "Salvar imagem", true, "Salvar imagem", saveButton},
        {"SpeedButton11", art::Icon::Capture, "Capturar tela", true, "", captureButton},
        {"SpeedButton12", art::Icon::Mail, "Enviar imagem para e-mail", false, "", mailButton},
        {"SpeedButton13", art::Icon::Explore, "Explorar imagens", true, "", explorerButton},
        {"SpeedButton14", art::Icon::Settings, "Configurações", true, "", settingsButton},
        {"SpeedButton1", art::Icon::Export, "Exporta imagem para outros formatos", true, "", exportButton},
        {"SpeedButton15", art::Icon::About, "Informações sobre o programa", false, "", aboutButton},
        {"JvSpeedButton1", art::Icon::Effects, "aplicar efeitos", false, "", effectsButton},
    };
    const QString style = QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 7px; background: transparent; }"
        "QToolButton:hover { border-color: #9cc0ef; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #f3f8ff, stop:1 #d6e6fb); }"
        "QToolButton:pressed { background: #bcd5f5; }");
    // A step of 54 leaves four pixels between buttons 50 wide: they start at 8, 62, 116 and so on,
    // and the ninth covers 440 to 490.
    int x = 8;
    for (const Def& d : defs) {
        auto* b = new QToolButton(body);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setGeometry(x, 48, 50, 50);
        // The icon-only style below keeps the caption from being drawn, though text() still
        // returns it. Captions and hints are decoded as UTF-8 because of their accented letters.
        b->setText(QString::fromUtf8(d.caption));
        b->setIcon(QIcon(art::icon(d.icon, 34)));
        b->setIconSize(QSize(34, 34));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setStyleSheet(style);
        setHint(b, QString::fromUtf8(d.hint), d.tooltip);
        strip_ << b;
        d.member = b;
        x += 54;
    }
}

} // namespace tavorn
