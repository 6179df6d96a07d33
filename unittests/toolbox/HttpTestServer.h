// A small HTTP server on 127.0.0.1 for the toolbox's web tests: it answers each path with the reply the
// test gave it (or ends that reply early, or stalls in the middle of it) and keeps every request it got.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <map>
#include <vector>

class QTcpSocket;

namespace toolboxtest {

class HttpTestServer : public QObject {
public:
    // How a reply ends: whole; its connection closed after half of the announced length; or held open
    // after two parts, never finishing.
    enum class Ending { Whole, CloseEarly, Stall };

    struct Response {
        int Status = 200;
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        Ending End = Ending::Whole;
    };

    struct Request {
        QByteArray Method;
        QByteArray Target;                        // path and query as sent
        std::map<QByteArray, QByteArray> Headers; // names in lower case
        QByteArray Body;
    };

    HttpTestServer();

    // "127.0.0.1:<port>", as the maker's host setting takes it.
    QString Host() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString Address(const QString& path) const;
    // The reply to a path (the target without its query); other paths get 404.
    void Route(const QByteArray& path, Response response);
    const std::vector<Request>& Requests() const { return requests_; }

    // A port on 127.0.0.1 where nothing listens.
    static quint16 UnusedPort();

private:
    void Accept();
    void Read(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const Request& request);

    QTcpServer server_;
    std::map<QByteArray, Response> routes_;
    std::map<QTcpSocket*, QByteArray> pending_;
    std::vector<Request> requests_;
};

} // namespace toolboxtest
