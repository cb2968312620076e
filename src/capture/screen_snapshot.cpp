/*
 * Produces a still picture of the primary screen in RGB32 along one of two paths.
 * grabPrimaryScreen reads the pixels at once through Qt, while PortalScreenshot sends a portal
 * request and loads the file whose URI comes back in the answer. A picture of the whole desktop or
 * of another size is cut or scaled to the screen's geometry by primaryScreenPart.
 */
#include "capture/screen_snapshot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

namespace tavorn {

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
    // The screen's rectangle is shifted by the desktop's top-left corner, which can be negative.
    // With 1920x1080 screens at -1920,0 and 0,0 the desktop starts at x = -1920, so the second
    // screen is cut from x = 1920.
    if (out.size() != own && out.size() == desktop.size())
        out = out.copy(screen->geometry().translated(-desktop.topLeft()));
    if (out.size() != own) out = out.scaled(own, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

PortalScreenshot::PortalScreenshot(QObject* parent) : QObject(parent) {}

void PortalScreenshot::start(int timeoutMs, Done done) {
    QVariantMap options;
    options.insert(QStringLiteral("interactive"), false);
    options.insert(QStringLiteral("modal"), false);
    request_.start(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), options,
                   timeoutMs, [done = std::move(done)](PortalRequest::Outcome outcome, const QVariantMap& results) {
                       if (outcome == PortalRequest::Outcome::Cancelled) {
                           done(Outcome::Cancelled, {});
                           return;
                       }
                       const QUrl uri(results.value(QStringLiteral("uri")).toString());
                       QImage image;
                       // A refusal has returned already; what is not answered, not local or not
                       // readable leaves the image null and ends as Failed.
                       if (outcome == PortalRequest::Outcome::Answered && uri.isLocalFile())
                           image.load(uri.toLocalFile());
                       if (image.isNull()) done(Outcome::Failed, {});
                       else done(Outcome::Taken, image);
                   });
}

} // namespace tavorn
