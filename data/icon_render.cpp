// Writes the program's icon at the sizes the hicolor theme wants, from the
// same drawing the windows paint, so the installed icon never drifts from it.
#include "platform/artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: tavorn-icon-render PASTA\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString dir = out + QStringLiteral("/%1x%1/apps").arg(size);
        QImage image = tavorn::art::logo(size, size).toImage();
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/tavorn-image.png"), "PNG")) {
            std::fprintf(stderr, "não foi possível gravar o ícone de %d pixels em %s\n", size, qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
