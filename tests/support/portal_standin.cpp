// A stand-in for the desktop portal's Screenshot interface on a private
// session bus. Usage: portal_standin MODE [ARGS]
//   answer PNG   Screenshot responds 0 with the file's uri
//   color R G B  PickColor responds 0 with the colour (components 0..1)
//   wrongcolor   PickColor responds 0 with a colour that is not (ddd)
//   cancel       responds 1 (the user refused)
//   silent       returns the request handle and never responds
// Any request without a handle_token, and a Screenshot that is interactive,
// is answered 2.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

// Both slots end in request(), which prints the request path, returns it as the handle and sends
// any response later as a signal. The class info sets the D-Bus interface name, and the
// QDBusMessage last in each slot is filled in by Qt and is not an argument the caller sends.
class ScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    ScreenshotPortal(QString mode, QStringList args) : mode_(std::move(mode)), args_(std::move(args)) {}

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options, const QDBusMessage& call) {
        Q_UNUSED(parentWindow);
        QVariantMap results;
        if (!args_.isEmpty()) results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(args_[0]).toString());
        // A call that leaves "interactive" out counts as interactive and is refused.
        return request(options, call, options.value(QStringLiteral("interactive"), true).toBool(), results);
    }

    QDBusObjectPath PickColor(const QString& parentWindow, const QVariantMap& options, const QDBusMessage& call) {
        Q_UNUSED(parentWindow);
        QVariantMap results;
        if (mode_ == QLatin1String("color") && args_.size() == 3) {
            // Three doubles inside one structure marshal as (ddd); without the structure they
            // would be separate values.
            QDBusArgument rgb;
            rgb.beginStructure();
            rgb << args_[0].toDouble() << args_[1].toDouble() << args_[2].toDouble();
            rgb.endStructure();
            results.insert(QStringLiteral("color"), QVariant::fromValue(rgb));
        } else if (mode_ == QLatin1String("wrongcolor")) {
            results.insert(QStringLiteral("color"), QStringLiteral("amarelo"));
        }
        return request(options, call, false, results);
    }

private:
    QDBusObjectPath request(const QVariantMap& options, const QDBusMessage& call, bool refuse,
                            const QVariantMap& results) {
        // The request path is built from the caller's unique name: ":1.42" loses its colon and
        // becomes "1_42", so with the token "t1" the path ends in "request/1_42/t1".
        QString sender = call.service().mid(1);
        sender.replace(QChar('.'), QChar('_'));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        uint response = 0;
        if (mode_ == QLatin1String("cancel")) response = 1;
        // Comes after the cancel case so that 2 wins over 1.
        if (token.isEmpty() || refuse) response = 2;
        std::printf("request %s\n", qPrintable(path));
        // When stdout is a pipe it is block-buffered; the flush lets a reader see the line at
        // once.
        std::fflush(stdout);
        if (mode_ != QLatin1String("silent")) {
            // The wait lets the method's reply, which carries the handle, go out first. The lambda
            // copies path, response and results because the originals are gone by the time it
            // runs.
            QTimer::singleShot(20, this, [path, response, results] {
                QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                 QStringLiteral("Response"));
                signal << response << (response == 0 ? results : QVariantMap());
                QDBusConnection::sessionBus().send(signal);
            });
        }
        return QDBusObjectPath(path);
    }

    QString mode_;
    QStringList args_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    ScreenshotPortal portal(QString::fromLocal8Bit(argv[1]), args);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a client that sees the name appear finds the
    // object already there.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    // Printed only once both registrations have succeeded.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "portal_standin.moc"
