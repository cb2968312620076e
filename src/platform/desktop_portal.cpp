/*
 * Sends one method call at a time to the desktop portal and turns the Response signal, an error
 * reply, a missing bus or a timeout into one callback. PortalRequest::start arms the timer,
 * subscribes to the expected request path and only then makes the call; every ending goes through
 * finish, which resets the state before calling back. A stored callback means a request is
 * running, and a serial number tells current replies from late ones. PortalColorPick builds on
 * this and converts the returned fractions into a QColor.
 */
#include "platform/desktop_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace tavorn {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

bool sessionNeedsPortal() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
    // Under XWayland Qt's platform name is "xcb", so the environment decides. Either variable is
    // enough, and an empty WAYLAND_DISPLAY counts as unset.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// ---- PortalRequest ----

PortalRequest::PortalRequest(QObject* parent) : QObject(parent) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        // The portal may still show its dialog: ask it to go away.
        closeAtPortal();
        // Must come after the close, because finish clears the request path that the Close call is
        // sent to.
        finish(Outcome::Failed);
    });
}

PortalRequest::~PortalRequest() { stopListening(); }

void PortalRequest::start(const QString& interface, const QString& method, QVariantMap options, int timeoutMs,
                          Done done) {
    if (busy()) abandon();
    done_ = std::move(done);
    timeout_.start(timeoutMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Captured by the callbacks below. If this start gets 1, abandon() moves the counter to 2 and
    // the next start to 3, so a reply still carrying 1 is ignored.
    const quint64 serial = ++serial_;
    if (!bus.isConnected()) {
        // Answered from the event loop like every other outcome.
        QTimer::singleShot(0, this, [this, serial] {
            if (done_ && serial == serial_) finish(Outcome::Failed);
        });
        return;
    }
    // The Response can come before the call's reply: listen on the path the
    // portal will use for our token before calling.
    const QString token = QStringLiteral("tavorn%1").arg(QRandomGenerator::global()->generate());
    // The unique bus name becomes a path element: ":1.42" loses its colon and turns into "1_42",
    // giving ".../request/1_42/tavorn" plus the random number.
    QString sender = bus.baseService().mid(1);
    sender.replace(QChar('.'), QChar('_'));
    listenOn(QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    // Has to be the token used in the path above, or the early subscription would wait on the
    // wrong object.
    options.insert(QStringLiteral("handle_token"), token);
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Also true when the Response came before this reply: finish has then emptied done_,
        // although the serial is unchanged.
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

void PortalRequest::abandon() {
    if (!busy()) return;
    // The order matters: stopListening() clears requestPath_, and without a path closeAtPortal()
    // sends nothing.
    closeAtPortal();
    timeout_.stop();
    stopListening();
    done_ = nullptr;
    ++serial_;
}

void PortalRequest::listenOn(const QString& requestPath) {
    // At most one path is subscribed at a time, so moving to a path chosen by the portal drops the
    // predicted one.
    stopListening();
    requestPath_ = requestPath;
    QDBusConnection::sessionBus().connect(kPortalService, requestPath_, kRequestInterface,
                                          QStringLiteral("Response"), this, SLOT(Response(uint, QVariantMap)));
}

void PortalRequest::stopListening() {
    if (requestPath_.isEmpty()) return;
    QDBusConnection::sessionBus().disconnect(kPortalService, requestPath_, kRequestInterface,
                                             QStringLiteral("Response"), this, SLOT(Response(uint, QVariantMap)));
    requestPath_.clear();
}

void PortalRequest::closeAtPortal() {
    if (requestPath_.isEmpty()) return;
    QDBusMessage close =
        QDBusMessage::createMethodCall(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Close"));
    QDBusConnection::sessionBus().send(close); // its reply is not waited for
}

// Connected by its text signature, so a change to the name or parameters must be repeated in the
// SLOT strings of listenOn and stopListening.
void PortalRequest::Response(uint response, const QVariantMap& results) {
    if (!done_) return;
    if (response == 0) finish(Outcome::Answered, results);
    else finish(response == 1 ? Outcome::Cancelled : Outcome::Failed);
}

void PortalRequest::finish(Outcome outcome, const QVariantMap& results) {
    timeout_.stop();
    stopListening();
    // The callback is taken out before it runs, so busy() is already false inside it and it may
    // start the next request on this object.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(outcome, results);
}

// ---- PortalColorPick ----

PortalColorPick::PortalColorPick(QObject* parent) : QObject(parent) {}

void PortalColorPick::start(int timeoutMs, Done done) {
    request_.start(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("PickColor"), {}, timeoutMs,
                   [done = std::move(done)](PortalRequest::Outcome outcome, const QVariantMap& results) {
                       if (outcome == PortalRequest::Outcome::Cancelled) {
                           done(Outcome::Cancelled, {});
                           return;
                       }
                       // A failed request and an unusable colour both become an invalid QColor, so
                       // one validity test covers them.
                       const QColor c = outcome == PortalRequest::Outcome::Answered ? colorFromResults(results)
                                                                                    : QColor();
                       done(c.isValid() ? Outcome::Picked : Outcome::Failed, c);
                   });
}

QColor PortalColorPick::colorFromResults(const QVariantMap& results) {
    const QVariant v = results.value(QStringLiteral("color"));
    if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
    const QDBusArgument arg = v.value<QDBusArgument>();
    // The signature is checked before extraction, since the reads below assume a structure of
    // exactly three doubles.
    if (arg.currentSignature() != QLatin1String("(ddd)")) return {};
    double rgb[3] = {};
    arg.beginStructure();
    arg >> rgb[0] >> rgb[1] >> rgb[2];
    arg.endStructure();
    int channel[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Clamping does not remove a NaN, so it is refused before rounding. For finite values, 0.5
        // gives 127.5 and rounds to 128, while 1.2 is clamped to 1.0 and gives 255.
        if (!std::isfinite(rgb[i])) return {};
        channel[i] = int(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255.0));
    }
    return QColor(channel[0], channel[1], channel[2]);
}

} // namespace tavorn
