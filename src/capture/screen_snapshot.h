#pragma once
// The frozen picture of the primary screen: read directly from the X server,
// or, where the session does not let programs read the screen (Wayland, also
// through XWayland), asked of the desktop portal's Screenshot interface.

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class QScreen;

namespace tavorn {

enum class SnapshotSource { Automatic, Direct, Portal };

// Whether this session needs the portal: a Wayland platform, or the X11 one
// inside a Wayland session, where a direct grab sees only our own windows.
bool sessionNeedsPortal();

// The primary screen's pixels as RGB32, read directly; null on failure.
QImage grabPrimaryScreen();

// A picture from the portal brought to the primary screen's own pixels: a
// picture of the whole desktop gives the primary screen's part, one of
// another size (a scaled output) is scaled to the screen.
QImage primaryScreenPart(const QImage& picture, const QScreen* screen);

// One non-interactive org.freedesktop.portal.Screenshot request on the
// session bus: call, then wait for the Request's Response signal.
class PortalScreenshot : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Taken, Cancelled, Failed };
    using Done = std::function<void(Outcome, const QImage&)>;

    explicit PortalScreenshot(QObject* parent = nullptr);
    // Starts a request; `done` runs once, from the event loop, with the
    // picture (Taken), on the user's refusal (Cancelled), or on an error, an
    // unreadable file or no answer within timeoutMs (Failed).
    void start(int timeoutMs, Done done);
    bool busy() const { return bool(done_); }

private slots:
    void Response(uint response, const QVariantMap& results);

private:
    void listenOn(const QString& requestPath);
    void finish(Outcome outcome, const QImage& image = {});

    Done done_;
    QString requestPath_;
    quint64 serial_ = 0;
    QTimer timeout_;
};

} // namespace tavorn
