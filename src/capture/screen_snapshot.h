#pragma once
// The frozen picture of the primary screen: read directly from the X server,
// or, where the session does not let programs read the screen (Wayland, also
// through XWayland), asked of the desktop portal's Screenshot interface.

#include "platform/desktop_portal.h"

#include <QImage>
#include <QObject>

#include <functional>

class QScreen;

namespace tavorn {

enum class SnapshotSource { Automatic, Direct, Portal };

// The primary screen's pixels as RGB32, read directly; null on failure.
QImage grabPrimaryScreen();

// A picture from the portal brought to the primary screen's own pixels: a
// picture of the whole desktop gives the primary screen's part, one of
// another size (a scaled output) is scaled to the screen.
QImage primaryScreenPart(const QImage& picture, const QScreen* screen);

// One non-interactive org.freedesktop.portal.Screenshot request.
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
    bool busy() const { return request_.busy(); }

private:
    PortalRequest request_;
};

} // namespace tavorn
