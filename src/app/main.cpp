// Start-up of the window program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavorn Image"));
    QWidget w(nullptr, Qt::FramelessWindowHint);
    w.setWindowTitle(QStringLiteral("Tavorn Image"));
    w.resize(622, 424);
    w.show();
    return app.exec();
}
