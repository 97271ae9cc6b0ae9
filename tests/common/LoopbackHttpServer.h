#pragma once
// A small HTTP server on 127.0.0.1 for tests of network clients.
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace VoxTest {

// A small HTTP server on 127.0.0.1: answers each path from a table, records
// every request line, and leaves unknown paths unanswered (a time-out). With
// `hold` set, requests wait in `held` until the test answers them.
class LocalServer : public QObject
{
public:
    LocalServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }

    QHash<QString, QByteArray> answers; // path -> body
    QStringList requests;               // "path?query"
    bool hold = false;
    QList<QTcpSocket *> held;

    static void answer(QTcpSocket *s, const QByteArray &body)
    {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buffer = pending[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.clear();
        const QUrl url(QString::fromLatin1(line.value(1)));
        requests << url.path() + QLatin1Char('?') + QUrlQuery(url).toString(QUrl::FullyDecoded);
        if (hold) {
            held << s;
            return;
        }
        if (answers.contains(url.path()))
            answer(s, answers.value(url.path()));
    }
    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pending;
};

} // namespace VoxTest
