// The tool bar, its four menus and the button strip. The display options
// are wired here; the other commands are connected by the command layer
// through the window's typed members.
#include "workbench/main_window.h"

#include "workbench/artwork.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavorn {

namespace {

QAction* entry(QMenu* menu, const QString& name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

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
    a->setShortcutContext(Qt::WidgetShortcut);
}

class ToolBarBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
        g.setColorAt(1, QColor(0xe3, 0xe9, 0xf2));
        p.fillRect(rect(), g);
        p.setPen(QColor(0xc4, 0xcd, 0xda));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

} // namespace

void TForm1::buildMenus() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Novo1 = entry(PopupMenu1, QStringLiteral("Novo1"), QStringLiteral("Novo"));
    Novaimagem1 = entry(PopupMenu1, QStringLiteral("Novaimagem1"), QStringLiteral("&Abrir..."));
    showKey(Novaimagem1, QKeySequence(QStringLiteral("Ctrl+A")));
    Salvar1 = entry(PopupMenu1, QStringLiteral("Salvar1"), QStringLiteral("Salvar"));
    showKey(Salvar1, QKeySequence(QStringLiteral("Ctrl+S")));
    QMenu* exportTo = submenu(PopupMenu1, QStringLiteral("Exportarpara1"), QStringLiteral("Exportar para..."));
    Bitmap1 = entry(exportTo, QStringLiteral("Bitmap1"), QStringLiteral("Bitmap"));
    Png1 = entry(exportTo, QStringLiteral("Png1"), QStringLiteral("Png"));
    Pcx1 = entry(exportTo, QStringLiteral("Pcx1"), QStringLiteral("Pcx"));
    Gif1 = entry(exportTo, QStringLiteral("Gif1"), QStringLiteral("Gif"));
    PopupMenu1->addSeparator();
    Sair1 = entry(PopupMenu1, QStringLiteral("Sair1"), QStringLiteral("Sair"));

    conf = new QMenu(this);
    conf->setObjectName(QStringLiteral("conf"));
    Area1 = entry(conf, QStringLiteral("Area1"), QStringLiteral("Area"));
    ImagemdaInternet1 = entry(conf, QStringLiteral("ImagemdaInternet1"), QStringLiteral("Imagem da Internet"));

    popimg = new QMenu(this);
    popimg->setObjectName(QStringLiteral("popimg"));
    abrir1 = entry(popimg, QStringLiteral("abrir1"), QStringLiteral("Abrir"));
    editar1 = entry(popimg, QStringLiteral("editar1"), QStringLiteral("Editar"));
    visualizar1 = entry(popimg, QStringLiteral("visualizar1"), QStringLiteral("Visualizar"));
    aplicarefeitos1 = entry(popimg, QStringLiteral("aplicarefeitos1"), QStringLiteral("Aplicar efeitos"));
    exportar1 = entry(popimg, QStringLiteral("exportar1"), QStringLiteral("Exportar"));
    tamanhoalvo1 = entry(popimg, QStringLiteral("tamanhoalvo1"), QStringLiteral("Tamanho alvo..."));
    connect(tamanhoalvo1, &QAction::triggered, this, &TForm1::TamanhoAlvoClick);
    compararformatos1 = entry(popimg, QStringLiteral("compararformatos1"), QStringLiteral("Comparar formatos..."));
    connect(compararformatos1, &QAction::triggered, this, &TForm1::CompararFormatosClick);
    QMenu* options = submenu(popimg, QStringLiteral("opes1"), QStringLiteral("Opções"));
    centralizar1 = entry(options, QStringLiteral("centralizar1"), QStringLiteral("centralizar"));
    estender1 = entry(options, QStringLiteral("estender1"), QStringLiteral("estender"));
    proporcional1 = entry(options, QStringLiteral("proporcional1"), QStringLiteral("proporcional"));
    for (QAction* a : {centralizar1, estender1, proporcional1}) a->setCheckable(true);
    centralizar1->setChecked(true);
    estender1->setChecked(true);
    connect(centralizar1, &QAction::triggered, this, &TForm1::centralizar1Click);
    connect(estender1, &QAction::triggered, this, &TForm1::estender1Click);
    connect(proporcional1, &QAction::triggered, this, &TForm1::proporcional1Click);
    plugins1 = submenu(popimg, QStringLiteral("plugins1"), QStringLiteral("Plugins"));
    PluginEntry = entry(plugins1, QStringLiteral("PluginEntry1"), QString());
    connect(popimg, &QMenu::aboutToShow, this, &TForm1::popimgPopup);

    popinfo = new QMenu(this);
    popinfo->setObjectName(QStringLiteral("popinfo"));
    Dicas1 = entry(popinfo, QStringLiteral("Dicas1"), QStringLiteral("Web Site"));
    Contato1 = entry(popinfo, QStringLiteral("Contato1"), QStringLiteral("Contato"));
    sobre1 = entry(popinfo, QStringLiteral("sobre1"), QStringLiteral("Sobre"));
}

void TForm1::buildToolBar() {
    auto* bar = new ToolBarBackground(body);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setGeometry(0, 20, 622, 26);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(2);
    const std::pair<QString, QMenu*> buttons[] = {
        {QStringLiteral("Arquivo"), PopupMenu1},
        {QStringLiteral("Captura"), conf},
        {QStringLiteral("Imagem"), popimg},
        {QStringLiteral("Informações"), popinfo},
    };
    int n = 1;
    for (const auto& [text, menu] : buttons) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("ToolButton%1").arg(n++));
        b->setText(text);
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        layout->addWidget(b);
    }
    layout->addStretch();
}

void TForm1::buildButtonStrip() {
    struct Def {
        const char* name;
        art::Icon icon;
        const char* hint;
        bool tooltip;
        const char* caption;
        QToolButton*& member;
    };
    const Def defs[] = {
        {"SpeedButton9", art::Icon::Open, "Abrir imagem", true, "abrir", SpeedButton9},
        {"SpeedButton10", art::Icon::Save, "Salvar imagem", true, "Salvar imagem", SpeedButton10},
        {"SpeedButton11", art::Icon::Capture, "Capturar tela", true, "", SpeedButton11},
        {"SpeedButton12", art::Icon::Mail, "Enviar imagem para e-mail", false, "", SpeedButton12},
        {"SpeedButton13", art::Icon::Explore, "Explorar imagens", true, "", SpeedButton13},
        {"SpeedButton14", art::Icon::Settings, "Configurações", true, "", SpeedButton14},
        {"SpeedButton1", art::Icon::Export, "Exporta imagem para outros formatos", true, "", SpeedButton1},
        {"SpeedButton15", art::Icon::About, "Informações sobre o programa", false, "", SpeedButton15},
        {"JvSpeedButton1", art::Icon::Effects, "aplicar efeitos", false, "", JvSpeedButton1},
    };
    const QString style = QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 7px; background: transparent; }"
        "QToolButton:hover { border-color: #9cc0ef; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #f3f8ff, stop:1 #d6e6fb); }"
        "QToolButton:pressed { background: #bcd5f5; }");
    int x = 8;
    for (const Def& d : defs) {
        auto* b = new QToolButton(body);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setGeometry(x, 48, 50, 50);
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
