/*
 * A small HTTP server on the local machine and a network manager that leads https requests to it.
 * A test registers raw responses by path, passes the port to the network manager, and reads back
 * which paths were asked for. Host names are lost on the way, so routes of different hosts share
 * one set of paths.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <map>

namespace update_test {

// Answers each request by its path with a scripted raw response; a path without
// a script is held open without an answer.
class ScriptedServer {
public:
    ScriptedServer() {
        // Port 0 lets the system choose a free one, which port() then reports.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    void route(const QString& path, QByteArray response) { _routes[path] = std::move(response); }
    const QStringList& requested() const { return _requested; }

    // Header lines come without their line end. Turning withLength off lets a caller announce a
    // Content-Length that differs from the body.
    static QByteArray response(int status, const QByteArray& body, QList<QByteArray> headers = {},
                               bool withLength = true) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
        for (const QByteArray& header : headers) out += header + "\r\n";
        if (withLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }
    static QByteArray redirect(const QByteArray& location) {
        return response(302, "moved", {"Location: " + location});
    }

private:
    void serve(QTcpSocket* socket) {
        // A request can arrive in pieces, so they are collected until the blank line that ends its
        // headers.
        QByteArray& pending = _buffers[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        const QString path = QString::fromLatin1(pending.split(' ').value(1));
        pending.clear();
        // Noted before the lookup, so unanswered requests count too.
        _requested.append(path);
        const auto found = _routes.find(path);
        if (found == _routes.end()) return;
        socket->write(found->second);
        // Closes only after the written bytes have been sent.
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    std::map<QString, QByteArray> _routes;
    std::map<QTcpSocket*, QByteArray> _buffers;
    QStringList _requested;
};

// Sends every https request to the local server over plain http, so the code
// under test sees the https addresses it checks.
class LocalNetwork final : public QNetworkAccessManager {
public:
    explicit LocalNetwork(quint16 port) : _port(port) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override {
        QNetworkRequest request(original);
        QUrl url = original.url();
        // Other schemes keep their address unchanged.
        if (url.scheme() == QLatin1String("https")) {
            url.setScheme(QStringLiteral("http"));
            url.setHost(QStringLiteral("127.0.0.1"));
            url.setPort(_port);
        }
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    quint16 _port;
};

}  // namespace update_test
