#pragma once
// One transfer of a web address into a file over Qt Network. The bytes are
// written as they arrive into "<path>.part", which replaces <path> only once
// the transfer is complete: a cancelled or failed transfer never destroys an
// earlier file of the same name.

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavorn {

class UrlTransfer : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, Failed, TooLarge, Cancelled };
    Q_ENUM(Outcome)

    struct Limits {
        qint64 maxBytes = qint64(512) * 1024 * 1024;
        int idleTimeoutMs = 30000; // no byte for this long: failed
    };

    // The program's own name (its executable file name), sent as user agent.
    static QString userAgent();
    // A network access of the program: the system's proxy settings, none for
    // the loopback address.
    static QNetworkAccessManager* makeNetworkAccess(QObject* parent);

    UrlTransfer(QNetworkAccessManager& network, QUrl url, QString path, Limits limits, QObject* parent = nullptr);
    ~UrlTransfer() override;

    // Creates "<path>.part" and sends the request. False, with nothing sent,
    // when the file cannot be created.
    bool start();
    // Stops at once: no more bytes, the partial file stays, finished(Cancelled).
    void cancel();

    QString path() const { return path_; }
    QString partPath() const { return path_ + QStringLiteral(".part"); }
    qint64 received() const { return received_; }
    qint64 total() const { return total_; } // -1 while unknown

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
    QFile part_;
    QPointer<QNetworkReply> reply_;
    qint64 received_ = 0;
    qint64 total_ = -1;
    bool over_ = false;
};

} // namespace tavorn
