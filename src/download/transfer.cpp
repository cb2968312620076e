#include "download/transfer.h"

#include "picture/file_write.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>


namespace tavorn {

namespace {

// The system's proxy settings, except for the loopback address: a local
// server is never reached through a proxy.
class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        QHostAddress address;
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (address.setAddress(host) && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

constexpr int kMaxRedirects = 10;

} // namespace

QString UrlTransfer::userAgent() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("tavorn-image") : name;
}

QNetworkAccessManager* UrlTransfer::makeNetworkAccess(QObject* parent) {
    auto* network = new QNetworkAccessManager(parent);
    network->setProxyFactory(new SystemProxies); // the manager owns it
    return network;
}

UrlTransfer::UrlTransfer(QNetworkAccessManager& network, QUrl url, QString path, Limits limits, QObject* parent)
    : QObject(parent), network_(network), url_(std::move(url)), path_(std::move(path)), limits_(limits) {}

UrlTransfer::~UrlTransfer() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool UrlTransfer::start() {
    part_.setFileName(partPath());
    if (!part_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;

    QNetworkRequest request(url_);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Redirects are followed unless they leave https for http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(limits_.idleTimeoutMs);
    reply_ = network_.get(request);
    // Without a bound Qt reads the socket as fast as it can and queues what
    // it read until this thread takes it: a fast endless answer would fill
    // memory long before the limit is counted here.
    reply_->setReadBufferSize(kReadAheadBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UrlTransfer::headersArrived);
    connect(reply_, &QNetworkReply::readyRead, this, &UrlTransfer::readAvailable);
    connect(reply_, &QNetworkReply::finished, this, &UrlTransfer::replyFinished);
    return true;
}

void UrlTransfer::headersArrived() {
    if (over_ || !reply_) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    total_ = length.isValid() ? length.toLongLong() : -1;
    contentType_ = QString::fromLatin1(reply_->rawHeader("Content-Type"));
    // A size announced beyond the limit is refused before its first byte.
    if (total_ > limits_.maxBytes) finish(Outcome::TooLarge);
}

void UrlTransfer::readAvailable() {
    if (over_ || !reply_ || !reply_->isOpen()) return;
    const QByteArray bytes = reply_->readAll();
    if (bytes.isEmpty()) return;
    if (received_ + bytes.size() > limits_.maxBytes) {
        finish(Outcome::TooLarge);
        return;
    }
    if (part_.write(bytes) != bytes.size()) {
        finish(Outcome::Failed);
        return;
    }
    received_ += bytes.size();
    emit progress(received_, total_);
}

void UrlTransfer::replyFinished() {
    if (over_ || !reply_) return;
    readAvailable();
    if (over_) return;
    if (reply_->error() != QNetworkReply::NoError) {
        finish(Outcome::Failed);
        return;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299) {
        finish(Outcome::Failed);
        return;
    }
    finish(Outcome::Done);
}

void UrlTransfer::cancel() {
    if (!over_) finish(Outcome::Cancelled);
}

void UrlTransfer::finish(Outcome outcome) {
    over_ = true;
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // On the disk before it may replace anything: a crash after the rename
    // must not leave a short file under the old name.
    const bool flushed = part_.flush() && syncFile(part_.handle());
    part_.close();
    if (outcome == Outcome::Done && flushed && check_ && !check_(partPath())) outcome = Outcome::NotAccepted;
    if (outcome == Outcome::Done) {
        // Replaces the previous file in one step.
        if (!flushed || !replaceFile(partPath().toStdString(), path_.toStdString())) outcome = Outcome::Failed;
    }
    // What a failed or refused transfer wrote is no picture; only a
    // cancelled one leaves its bytes behind.
    if (outcome != Outcome::Done && outcome != Outcome::Cancelled) QFile::remove(partPath());
    emit finished(outcome);
}

} // namespace tavorn
