#include "capture/screen_snapshot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>

namespace tavorn {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

bool sessionNeedsPortal() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QImage grabPrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull()) return {};
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

QImage primaryScreenPart(const QImage& picture, const QScreen* screen) {
    if (picture.isNull() || !screen) return {};
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    const QSize own = screen->geometry().size();
    const QRect desktop = screen->virtualGeometry();
    if (out.size() != own && out.size() == desktop.size())
        out = out.copy(screen->geometry().translated(-desktop.topLeft()));
    if (out.size() != own) out = out.scaled(own, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

PortalScreenshot::PortalScreenshot(QObject* parent) : QObject(parent) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(Outcome::Failed); });
}

void PortalScreenshot::start(int timeoutMs, Done done) {
    done_ = std::move(done);
    timeout_.start(timeoutMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Answered from the event loop like every other outcome.
        QTimer::singleShot(0, this, [this] { finish(Outcome::Failed); });
        return;
    }
    // The Response can come before the call's reply: listen on the path the
    // portal will use for our token before calling.
    const QString token = QStringLiteral("tavorn%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QChar('.'), QChar('_'));
    listenOn(QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), false);
    options.insert(QStringLiteral("modal"), false);
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    const quint64 serial = ++serial_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!done_ || serial != serial_) return; // a late reply to an abandoned request
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            finish(Outcome::Failed);
            return;
        }
        // Portals older than version 0.9 choose their own request path.
        const QString path = reply.value().path();
        if (path != requestPath_) listenOn(path);
    });
}

void PortalScreenshot::listenOn(const QString& requestPath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!requestPath_.isEmpty())
        bus.disconnect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                       SLOT(Response(uint, QVariantMap)));
    requestPath_ = requestPath;
    bus.connect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                SLOT(Response(uint, QVariantMap)));
}

void PortalScreenshot::Response(uint response, const QVariantMap& results) {
    if (!done_) return;
    if (response == 1) {
        finish(Outcome::Cancelled);
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    QImage image;
    if (response == 0 && uri.isLocalFile()) image.load(uri.toLocalFile());
    if (image.isNull())
        finish(Outcome::Failed);
    else
        finish(Outcome::Taken, image);
}

void PortalScreenshot::finish(Outcome outcome, const QImage& image) {
    timeout_.stop();
    if (!requestPath_.isEmpty()) {
        QDBusConnection::sessionBus().disconnect(kPortalService, requestPath_, kRequestInterface,
                                                 QStringLiteral("Response"), this,
                                                 SLOT(Response(uint, QVariantMap)));
        requestPath_.clear();
    }
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(outcome, image);
}

} // namespace tavorn
