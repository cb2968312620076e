#pragma once
// One transfer of a web address into a file over Qt Network. The bytes are
// written as they arrive into "<path>.part", which replaces <path> only once
// the transfer is complete and its check passed: a cancelled, failed or
// refused transfer never destroys an earlier file of the same name. Qt reads
// no further ahead than a small buffer, so memory stays flat whatever the
// server sends and the bytes taken from the network stop near the limit.

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavorn {

class UrlTransfer : public QObject {
    Q_OBJECT
public:
    // NotAccepted: complete, but the check refused the file.
    enum class Outcome { Done, Failed, TooLarge, Cancelled, NotAccepted };
    Q_ENUM(Outcome)

    struct Limits {
        qint64 maxBytes = qint64(512) * 1024 * 1024;
        int idleTimeoutMs = 30000; // no byte for this long: failed
    };
    // How far Qt may read ahead of what was written to the file.
    static constexpr qint64 kReadAheadBytes = 256 * 1024;
    // Given the complete "<path>.part"; false keeps <path> as it was.
    using Check = std::function<bool(const QString& partPath)>;

    // The program's own name (its executable file name), sent as user agent.
    static QString userAgent();
    // A network access of the program: the system's proxy settings, none for
    // the loopback address.
    static QNetworkAccessManager* makeNetworkAccess(QObject* parent);

    UrlTransfer(QNetworkAccessManager& network, QUrl url, QString path, Limits limits, QObject* parent = nullptr);
    ~UrlTransfer() override;

    // Run on the complete file before it replaces <path> (before start()).
    void setCheck(Check check) { check_ = std::move(check); }
    // Creates "<path>.part" and sends the request. False, with nothing sent,
    // when the file cannot be created.
    bool start();
    // Stops at once: no more bytes, the partial file stays, finished(Cancelled).
    void cancel();

    QString path() const { return path_; }
    QString partPath() const { return path_ + QStringLiteral(".part"); }
    qint64 received() const { return received_; }
    qint64 total() const { return total_; } // -1 while unknown
    // The answer's Content-Type header, as sent; empty before the headers.
    QString contentType() const { return contentType_; }

signals:
    void progress(qint64 received, qint64 total);
    // Exactly once per started transfer.
    void finished(tavorn::UrlTransfer::Outcome outcome);

private:
    void readAvailable();
    void headersArrived();
    void replyFinished();
    void finish(Outcome outcome);

    QNetworkAccessManager& network_;
    QUrl url_;
    QString path_;
    Limits limits_;
    Check check_;
    QFile part_;
    QPointer<QNetworkReply> reply_;
    qint64 received_ = 0;
    qint64 total_ = -1;
    QString contentType_;
    bool over_ = false;
};

} // namespace tavorn
