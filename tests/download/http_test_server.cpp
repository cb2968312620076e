/*
 * Answers HTTP requests on the loopback address with replies the tests have set up. The bytes of
 * each connection are gathered until the blank line that ends the headers; then the target and
 * user agent are recorded and the route for that target decides what is written and whether the
 * connection is closed. Everything runs on Qt signals, so it needs a running event loop. A route
 * must be set before its request arrives, or the answer is a 404.
 */
#include "http_test_server.h"

#include <QTcpSocket>

namespace tavorn::test {

namespace {
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}
constexpr qint64 kEndlessChunk = 16 * 1024;
} // namespace

HttpTestServer::HttpTestServer() {
    connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::accept);
    // Port 0 lets the system pick a free port, so test runs side by side do not collide.
    server_.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer() {
    // The sockets go with the server; they must not call back into a half-destroyed one.
    for (QTcpSocket* s : server_.findChildren<QTcpSocket*>()) s->disconnect(this);
}

QString HttpTestServer::url(const QString& pathAndQuery) const {
    // The path goes in last, so a "%20" in it is not taken for a placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery);
}

void HttpTestServer::accept() {
    // One signal may stand for several waiting connections.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++open_;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { readRequest(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            --open_;
            pending_.remove(s);
            // Deleted later because the socket is still emitting this signal.
            s->deleteLater();
        });
    }
}

void HttpTestServer::readRequest(QTcpSocket* s) {
    // A request may arrive in pieces; an incomplete one waits here for the next readyRead.
    QByteArray& buffer = pending_[s];
    buffer += s->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    // "GET /foto.jpg?w=10 HTTP/1.1" gives the target "/foto.jpg?w=10".
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray target = first.value(1);
    QByteArray agent;
    for (const QByteArray& l : lines)
        if (l.toLower().startsWith("user-agent:")) agent = l.mid(11).trimmed();
    requests << target;
    userAgents << agent;
    answer(s, target);
}

void HttpTestServer::answer(QTcpSocket* s, const QByteArray& target) {
    const auto it = routes_.constFind(target);
    const HttpRoute r = it != routes_.cend() ? *it : HttpRoute{HttpRoute::Kind::Body, 404, "nada aqui", {}};
    switch (r.kind) {
    case HttpRoute::Kind::Body:
        s->write("HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) +
                 "\r\nContent-Type: " + r.contentType + "\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                 "\r\nConnection: close\r\n\r\n" + r.body);
        // Closes only after the queued bytes are written.
        s->disconnectFromHost();
        break;
    case HttpRoute::Kind::Redirect:
        s->write("HTTP/1.1 302 Found\r\nLocation: " + r.location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        s->disconnectFromHost();
        break;
    case HttpRoute::Kind::Stall:
        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(r.body.size() * 100) + "\r\n\r\n" + r.body);
        break;
    case HttpRoute::Kind::Endless:
        // Without a length, the body lasts until the connection closes.
        s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        connect(s, &QTcpSocket::bytesWritten, this, [this, s] { feedEndless(s); });
        feedEndless(s);
        break;
    case HttpRoute::Kind::HugeLength:
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n");
        break;
    case HttpRoute::Kind::Silent:
        break;
    }
}

void HttpTestServer::feedEndless(QTcpSocket* s) {
    // Each bytesWritten tops the queue up, which stays at 32 KB or less however slowly the client
    // reads.
    if (s->state() != QAbstractSocket::ConnectedState || s->bytesToWrite() > kEndlessChunk) return;
    s->write(QByteArray(kEndlessChunk, 'x'));
}

} // namespace tavorn::test
