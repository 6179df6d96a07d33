/*
 * Listens on a loopback port that the system picks and serves HTTP replies set up in advance with
 * Route. Accept wires each new connection to Read, and pending_ keeps that socket's partial bytes
 * until a whole request has arrived: the header block plus as many body bytes as its
 * Content-Length gives. Read then parses the request, appends it to requests_ in arrival order and
 * hands it to Answer. Answer looks up the route by path, writes the head and body, and closes the
 * connection, cuts the body short or stalls it, as the response's ending asks.
 */
#include "HttpTestServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace toolboxtest {

namespace {

// Reason phrases for the statuses the routes use; any other code gets the generic word.
QByteArray ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

} // namespace

HttpTestServer::HttpTestServer() {
    // Port 0 lets the system choose a free port, which Host reads back through serverPort.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::Accept);
}

QString HttpTestServer::Host() const {
    return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort());
}

QString HttpTestServer::Address(const QString& path) const {
    return QStringLiteral("http://") + Host() + path;
}

void HttpTestServer::Route(const QByteArray& path, Response response) {
    routes_[path] = std::move(response);
}

quint16 HttpTestServer::UnusedPort() {
    QTcpServer probe;
    // The probe held this port, so it was free; closing the probe leaves nothing listening there.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void HttpTestServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Parenting to the server deletes any sockets still open when the server goes.
        socket->setParent(this);
        // operator[] inserts an empty buffer, so Read always finds an entry for this socket.
        pending_[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.erase(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::Read(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    // Nothing is parsed until the blank line that ends the headers arrives; partial data stays
    // buffered.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    Request request;
    // Lines are split on '\n' only, so each keeps its '\r'; the trimmed() calls remove it.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.Method = first.value(0);
    request.Target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            // Names are lowered so that "Content-Length" is found under "content-length"; a
            // repeated name keeps its last value.
            request.Headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
    }
    // Without the header the body is empty. With headerEnd 100 and length 5, the request is
    // complete once 109 bytes are buffered.
    const qsizetype length =
        request.Headers.count("content-length") != 0 ? request.Headers["content-length"].toLongLong() : 0;
    if (buffer.size() < headerEnd + 4 + length) {
        return;
    }
    request.Body = buffer.mid(headerEnd + 4, length);
    // Clearing the buffer lets the next request on this socket start from empty.
    buffer.clear();
    requests_.push_back(request);
    Answer(socket, request);
}

void HttpTestServer::Answer(QTcpSocket* socket, const Request& request) {
    const qsizetype query = request.Target.indexOf('?');
    const QByteArray path = query < 0 ? request.Target : request.Target.left(query);
    Response response;
    if (const auto route = routes_.find(path); route != routes_.end()) {
        response = route->second;
    } else {
        // Unrouted paths get 404 with an empty body and no extra headers.
        response.Status = 404;
    }
    // For a 10-byte body, CloseEarly announces 20 and closes after 10, while Stall announces 1000
    // and sends 10 bytes, then 10 more.
    qsizetype announced = response.Body.size();
    if (response.End == Ending::CloseEarly) {
        announced *= 2;
    } else if (response.End == Ending::Stall) {
        announced *= 100;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + " " + ReasonOf(response.Status) +
                      "\r\nContent-Length: " + QByteArray::number(announced) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.Headers) {
        head += name + ": " + value + "\r\n";
    }
    socket->write(head + "\r\n" + response.Body);
    if (response.End != Ending::Stall) {
        socket->disconnectFromHost();
        return;
    }
    // A second part a little later, so that the client reports progress (it reports at most a few times
    // a second), and then nothing more.
    QTimer::singleShot(400, socket, [socket, body = response.Body] { socket->write(body); });
}

} // namespace toolboxtest
