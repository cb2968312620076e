// A stand-in for the desktop portal's Screenshot interface on a private
// session bus. Usage: portal_standin MODE [PNG]
//   answer PNG  responds 0 with the file's uri
//   cancel      responds 1 (the user refused)
//   silent      returns the request handle and never responds
// Any request that is interactive or has no handle_token is answered 2.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

// Plays the portal for one program under test on the session bus. main publishes the object and
// then the name, prints "ready" and enters the event loop. Each Screenshot call returns a request
// handle at once, and a timer later emits the Response signal on that handle's path. mode_ and
// png_ are set at construction and only read afterwards, so calls don't affect one another.
class ScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    ScreenshotPortal(QString mode, QString png) : mode_(std::move(mode)), png_(std::move(png)) {}

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options, const QDBusMessage& call) {
        Q_UNUSED(parentWindow);
        // The unique bus name becomes a path element: ":1.42" loses its colon and turns into
        // "1_42", so token "t1" gives ".../request/1_42/t1".
        QString sender = call.service().mid(1);
        sender.replace(QChar('.'), QChar('_'));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        uint response = 0;
        if (mode_ == QLatin1String("cancel")) response = 1;
        // A missing "interactive" counts as true, so the caller must send false explicitly. This
        // check comes last and overrides the 1 of cancel.
        if (token.isEmpty() || options.value(QStringLiteral("interactive"), true).toBool()) response = 2;
        std::printf("request %s\n", qPrintable(path));
        std::fflush(stdout);
        if (mode_ != QLatin1String("silent")) {
            // The delay lets the method reply leave before the signal. The lambda copies path and
            // response because the locals are gone by then.
            QTimer::singleShot(20, this, [path, response, this] {
                QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                 QStringLiteral("Response"));
                QVariantMap results;
                if (response == 0) results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(png_).toString());
                signal << response << results;
                QDBusConnection::sessionBus().send(signal);
            });
        }
        return QDBusObjectPath(path);
    }

private:
    QString mode_, png_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    ScreenshotPortal portal(QString::fromLocal8Bit(argv[1]), argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name, so a client that waits for the name finds it ready to
    // call.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    std::printf("ready\n");
    // Stdout is buffered when piped, so a waiting parent would not see the line without the flush.
    std::fflush(stdout);
    return app.exec();
}

#include "portal_standin.moc"
