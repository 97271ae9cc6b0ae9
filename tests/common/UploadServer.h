#pragma once
// An HTTP server on 127.0.0.1 for the tests and the benchmarks (crash reports,
// usage statistics): plain HTTP, or TLS with a given certificate and key. It
// reads each POST whole, keeps its headers and body, splits a multipart form
// into fields, and answers with `status` and `body`, not at all when `silent`
// is set, or by closing the connection when `drop` is set.
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct ReceivedUpload
{
    QByteArray path;
    QByteArray head; // request line and headers
    QByteArray body; // the whole request body
    QHash<QString, QByteArray> fields; // form field name -> content
    QHash<QString, QString> fileNames; // form field name -> file name of a file part
};

class UploadServer : public QTcpServer
{
public:
    // Plain HTTP when `certificateFile` is empty.
    explicit UploadServer(const QString &certificateFile = QString(), const QString &keyFile = QString())
    {
        if (!certificateFile.isEmpty()) {
            QFile c(certificateFile), k(keyFile);
            if (c.open(QIODevice::ReadOnly))
                certificate = QSslCertificate(c.readAll(), QSsl::Pem);
            if (k.open(QIODevice::ReadOnly))
                key = QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
            tls = true;
        }
        listen(QHostAddress::LocalHost, 0);
    }
    QString base() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(serverPort());
    }

    int status = 200;
    QByteArray body = "Report received, thank you.";
    bool silent = false;
    bool drop = false; // close the connection instead of answering
    // Not empty: answer with a reply without end, this chunk every
    // `streamIntervalMs` until the client goes.
    QByteArray streamChunk;
    int streamIntervalMs = 1;
    bool keepUploads = true; // false: parse each upload, then forget it
    int connections = 0;
    QList<ReceivedUpload> uploads;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        QTcpSocket *s;
        if (tls) {
            auto *ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(descriptor);
            ssl->setLocalCertificate(certificate);
            ssl->setPrivateKey(key);
            ssl->startServerEncryption();
            s = ssl;
        } else {
            s = new QTcpSocket(this);
            s->setSocketDescriptor(descriptor);
        }
        connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buffer = pending[s];
        buffer += s->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = buffer.left(headerEnd);
        qint64 length = 0;
        QByteArray boundary;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-length:"))
                length = l.mid(15).trimmed().toLongLong();
            if (l.toLower().startsWith("content-type:")) {
                const int b = l.indexOf("boundary=");
                if (b >= 0)
                    boundary = l.mid(b + 9).trimmed();
            }
        }
        if (buffer.size() - headerEnd - 4 < length)
            return;
        if (boundary.startsWith('"'))
            boundary = boundary.mid(1, boundary.size() - 2);
        ReceivedUpload upload;
        upload.path = head.left(head.indexOf("\r\n")).split(' ').value(1);
        upload.head = head;
        upload.body = buffer.mid(headerEnd + 4, int(length));
        if (!boundary.isEmpty())
            parse(upload.body, boundary, upload);
        if (keepUploads)
            uploads << upload;
        pending.remove(s);
        if (silent)
            return;
        if (drop) {
            s->abort();
            return;
        }
        if (!streamChunk.isEmpty()) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [this, s] {
                if (s->bytesToWrite() < 4 * streamChunk.size())
                    s->write(streamChunk);
            });
            timer->start(streamIntervalMs);
            return;
        }
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    static void parse(const QByteArray &form, const QByteArray &boundary, ReceivedUpload &upload)
    {
        const QByteArray delimiter = "--" + boundary;
        int at = form.indexOf(delimiter);
        while (at >= 0) {
            const int start = at + delimiter.size();
            if (form.mid(start, 2) == "--")
                break;
            const int next = form.indexOf("\r\n" + delimiter, start);
            if (next < 0)
                break;
            const QByteArray part = form.mid(start + 2, next - start - 2);
            const int split = part.indexOf("\r\n\r\n");
            const QByteArray headers = part.left(split);
            const QByteArray content = part.mid(split + 4);
            QString name, fileName;
            for (const QByteArray &h : headers.split('\n')) {
                if (!h.toLower().startsWith("content-disposition"))
                    continue;
                const int n = h.indexOf("name=\"");
                name = QString::fromUtf8(h.mid(n + 6, h.indexOf('"', n + 6) - n - 6));
                const int f = h.indexOf("filename=\"");
                if (f >= 0)
                    fileName = QString::fromUtf8(h.mid(f + 10, h.indexOf('"', f + 10) - f - 10));
            }
            upload.fields.insert(name, content);
            if (!fileName.isEmpty())
                upload.fileNames.insert(name, fileName);
            at = next + 2;
        }
    }

    bool tls = false;
    QSslCertificate certificate;
    QSslKey key;
    QHash<QTcpSocket *, QByteArray> pending;
};

#include <QSemaphore>
#include <QThread>

// The server on a thread of its own (for benchmarks that time the caller's
// thread): it parses each upload and forgets it. start(), then ready.acquire()
// before reading `base`.
class UploadServerThread : public QThread
{
public:
    void run() override
    {
        UploadServer server;
        server.keepUploads = false;
        base = server.base();
        ready.release();
        exec();
    }
    QString base;
    QSemaphore ready;
};
