// One transfer of a web address into a file, as the download window makes it:
// download_bench URL OUTPUT. Prints the wall time in microseconds; exit 1 when
// the transfer did not end complete.
#include "download/transfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_bench URL OUTPUT\n");
        return 2;
    }
    QNetworkAccessManager* network = tavorn::UrlTransfer::makeNetworkAccess(&app);
    tavorn::UrlTransfer::Limits limits;
    limits.maxBytes = qint64(4) * 1024 * 1024 * 1024;
    tavorn::UrlTransfer transfer(*network, QUrl(QString::fromLocal8Bit(argv[1])), QString::fromLocal8Bit(argv[2]),
                                 limits);
    bool done = false;
    QObject::connect(&transfer, &tavorn::UrlTransfer::finished, &app, [&](tavorn::UrlTransfer::Outcome o) {
        done = o == tavorn::UrlTransfer::Outcome::Done;
        app.quit();
    });
    QElapsedTimer clock;
    clock.start();
    if (!transfer.start()) return 1;
    app.exec();
    std::printf("%lld\n", static_cast<long long>(clock.nsecsElapsed() / 1000));
    return done ? 0 : 1;
}
