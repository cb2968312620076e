#pragma once
// A small HTTP/1.1 server on the loopback address, inside the test process,
// with one scripted answer per path.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace tavorn::test {

struct HttpRoute {
    enum class Kind {
        Body,       // status + body, then the connection closes
        Redirect,   // 302 to `location`
        Stall,      // announces 100 times the body, sends the body once, then waits for ever
        Endless,    // no length, bytes for as long as the client reads
        HugeLength, // announces 10 GiB, sends nothing more
        Silent,     // never answers
    };
    Kind kind = Kind::Body;
    int status = 200;
    QByteArray body;
    QByteArray location;
    QByteArray contentType = "application/octet-stream";
};

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    HttpTestServer();
    ~HttpTestServer() override;
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>" + pathAndQuery
    QString url(const QString& pathAndQuery) const;
    void route(const QByteArray& pathAndQuery, HttpRoute r) { routes_.insert(pathAndQuery, std::move(r)); }

    QList<QByteArray> requests;   // request targets in arrival order
    QList<QByteArray> userAgents; // the User-Agent of each request
    int openConnections() const { return open_; }

private:
    void accept();
    void readRequest(QTcpSocket* s);
    void answer(QTcpSocket* s, const QByteArray& target);
    void feedEndless(QTcpSocket* s);

    QTcpServer server_;
    QHash<QByteArray, HttpRoute> routes_;
    QHash<QTcpSocket*, QByteArray> pending_;
    int open_ = 0;
};

} // namespace tavorn::test
