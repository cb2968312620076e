#pragma once
// Requests to the desktop portal (org.freedesktop.portal.Desktop) on the
// session bus, for sessions that do not let a program read the screen
// itself: Wayland, and XWayland inside a Wayland session.

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

namespace tavorn {

// Whether this session needs the portal: a Wayland platform, or the X11 one
// inside a Wayland session, where a direct read sees only our own windows.
bool sessionNeedsPortal();

// One portal request: call a method that answers with a Request object, then
// wait for that Request's Response signal.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Answered, Cancelled, Failed };
    // `results` is the Response's vardict, filled only when Answered.
    using Done = std::function<void(Outcome, const QVariantMap& results)>;

    explicit PortalRequest(QObject* parent = nullptr);
    ~PortalRequest() override;
    // Calls interface.method(parent_window "", options + handle_token).
    // `done` runs once, from the event loop: Answered for response 0,
    // Cancelled for the user's refusal (1), Failed for any other response, an
    // error reply, no bus or no answer within timeoutMs. A request still
    // running is abandoned first.
    void start(const QString& interface, const QString& method, QVariantMap options, int timeoutMs, Done done);
    // Abandons the running request without calling its `done`; the portal is
    // asked to close it.
    void abandon();
    bool busy() const { return bool(done_); }

private slots:
    void Response(uint response, const QVariantMap& results);

private:
    void listenOn(const QString& requestPath);
    void stopListening();
    void closeAtPortal();
    void finish(Outcome outcome, const QVariantMap& results = {});

    Done done_;
    QString requestPath_;
    quint64 serial_ = 0;
    QTimer timeout_;
};

// The colour of one screen pixel the user points at, through the portal's
// Screenshot.PickColor.
class PortalColorPick : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Picked, Cancelled, Failed };
    using Done = std::function<void(Outcome, const QColor&)>;

    explicit PortalColorPick(QObject* parent = nullptr);
    // `done` runs once with the colour (Picked), on the user's refusal
    // (Cancelled), or on an error, a missing or malformed colour or no answer
    // within timeoutMs (Failed).
    void start(int timeoutMs, Done done);
    void abandon() { request_.abandon(); }
    bool busy() const { return request_.busy(); }

    // The `color` result, a (ddd) struct of 0..1 components; invalid when it
    // is missing or not that.
    static QColor colorFromResults(const QVariantMap& results);

private:
    PortalRequest request_;
};

} // namespace tavorn
