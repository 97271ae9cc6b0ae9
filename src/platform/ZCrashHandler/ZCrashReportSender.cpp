/*
 * Uploads one dump with its text fields as a streamed multipart form and reports the outcome
 * through finished(). send() checks the address and the file, then leaves the transfer to the
 * event loop; refusals before sending go through fail(), and the end of a transfer goes through
 * done(). The two timers and the reply size check report nothing themselves: they set a flag and
 * abort the reply, and done() turns the flag into a message. A non-null reply marks a running
 * upload, so done() clears it before emitting.
 */
#include "ZCrashHandler/ZCrashReportSender.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>

namespace {

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
    part.setBody(value.toUtf8());
    return part;
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ZCrashReportSender::ZCrashReportSender(const QString &checkpointFile, QObject *parent)
    : QObject(parent), checkpoint(checkpointFile), network(new QNetworkAccessManager(this)),
      ssl(QSslConfiguration::defaultConfiguration()), clock([] { return QDate::currentDate(); })
{
    // A queued connection to finished() has to copy the Result, which needs the type registered
    // under this name.
    qRegisterMetaType<ZCrashReportSender::Result>("ZCrashReportSender::Result");
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, &ZCrashReportSender::timedOut);
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &ZCrashReportSender::deadlinePassed);
}

ZCrashReportSender::~ZCrashReportSender()
{
    // abort() emits finished(), so the reply is forgotten and disconnected first; otherwise done()
    // would run and emit from an object being destroyed.
    if (QNetworkReply *r = reply) {
        reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

QUrl ZCrashReportSender::uploadUrl(const QString &server, QString *why)
{
    const QUrl base(server.trimmed(), QUrl::StrictMode);
    auto refuse = [why](const QString &text) {
        if (why)
            *why = text;
        return QUrl();
    };
    // An address without a scheme, such as "host.example", parses as a bare path with an empty
    // host and is refused here.
    if (!base.isValid() || base.host().isEmpty())
        return refuse(QStringLiteral("No crash-report server is configured (\"%1\").").arg(server));
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!isLoopback(base.host()))
            return refuse(QStringLiteral("The crash-report server \"%1\" is not reached over https.").arg(server));
    } else if (scheme != QLatin1String("https")) {
        return refuse(QStringLiteral("The crash-report server \"%1\" is not an https address.").arg(server));
    }
    QUrl url = base;
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/upload.php"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString ZCrashReportSender::emptyReportText(const QString &dumpPath)
{
    return QStringLiteral("The report file \"%1\" is empty: there is nothing to send.")
        .arg(QDir::toNativeSeparators(dumpPath));
}

bool ZCrashReportSender::send(const QString &server, const QMap<QString, QString> &parameters,
                              const QString &dumpPath)
{
    // False means only that an upload is running. The refusals below return true, because their
    // answer still arrives through finished().
    if (reply)
        return false;
    QString why;
    const QUrl url = uploadUrl(server, &why);
    if (url.isEmpty()) {
        fail(why);
        return true;
    }
    // The file has no parent until the form adopts it, so each early return must delete it.
    auto *file = new QFile(dumpPath);
    const QFileInfo info(dumpPath);
    if (!ZTools::openRegularFile(*file)) {
        delete file;
        fail(QStringLiteral("The report file \"%1\" cannot be read.").arg(QDir::toNativeSeparators(dumpPath)));
        return true;
    }
    if (file->size() == 0) {
        delete file;
        fail(emptyReportText(dumpPath));
        return true;
    }

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // QMap iterates in key order, so the text parts go out sorted by name, ahead of the dump.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        form->append(textPart(it.key(), it.value()));
    QHttpPart filePart;
    // A double quote would end the quoted filename early, so a"b.dmp is sent as a_b.dmp.
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"upload_file_minidump\"; filename=\"%1\"")
                           .arg(info.fileName().replace(QLatin1Char('"'), QLatin1Char('_'))));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    filePart.setBodyDevice(file); // streamed by the network layer
    file->setParent(form);
    form->append(filePart);

    QNetworkRequest request(url);
    request.setSslConfiguration(ssl);
    // A redirect therefore comes back as the final status, and done() fails a 302 like any other
    // status outside 200 to 299.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The flags describe one upload; left set, an earlier abort would be reported as the outcome
    // of this one.
    timedOutFlag = false;
    deadlineFlag = false;
    tooLongFlag = false;
    unreachable = false;
    reply = network->post(request, form);
    // The network layer reads the form and file during the transfer. With the form owned by the
    // reply and the file by the form, deleting the reply in done() frees all three.
    form->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, &ZCrashReportSender::progressed);
    connect(reply, &QNetworkReply::downloadProgress, this, &ZCrashReportSender::received);
    connect(reply, &QNetworkReply::finished, this, &ZCrashReportSender::done);
    // Progress restarts the watchdog but not the deadline.
    watchdog.start(timeoutMs);
    deadline.start(deadlineMs);
    return true;
}

void ZCrashReportSender::progressed()
{
    watchdog.start(timeoutMs);
}

// The total is -1 while the length is unknown, so the bytes received are checked too. An announced
// length of 70000 ends the transfer at the first progress signal; exactly 65536 is still accepted.
void ZCrashReportSender::received(qint64 bytes, qint64 total)
{
    // A reply is a short text: a longer one is not kept growing in memory.
    if (bytes > kReplyAbortBytes || total > kReplyAbortBytes) {
        if (QNetworkReply *r = reply) {
            tooLongFlag = true;
            r->abort(); // finished() follows
        }
        // Progress is not recorded here, since that would restart the watchdog after done() had
        // stopped it.
        return;
    }
    progressed();
}

void ZCrashReportSender::timedOut()
{
    // The flag is set before abort(), which can run done() before it returns.
    if (QNetworkReply *r = reply) {
        timedOutFlag = true;
        r->abort(); // finished() follows
    }
}

void ZCrashReportSender::deadlinePassed()
{
    if (QNetworkReply *r = reply) {
        deadlineFlag = true;
        r->abort(); // finished() follows
    }
}

void ZCrashReportSender::fail(const QString &why)
{
    // A report refused before sending says nothing about the server's state.
    unreachable = false;
    // Always after the caller has returned, as a network answer would be.
    QMetaObject::invokeMethod(
        this, [this, why] { emit finished(Result::Failed, QString(), why); }, Qt::QueuedConnection);
}

void ZCrashReportSender::done()
{
    watchdog.stop();
    deadline.stop();
    QNetworkReply *r = reply;
    // Cleared before any signal, so a slot on finished() may call send() again at once.
    reply = nullptr;
    if (!r)
        return;
    r->deleteLater();
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed and yields no text.
    const QString text = r->isOpen() ? QString::fromUtf8(r->read(kReplyLimit)) : QString();
    // The flags are tested before the status and error, because an aborted reply may already carry
    // status 200, and its own error would only say that it was cancelled.
    if (timedOutFlag) {
        unreachable = true;
        emit finished(Result::Failed, QString(), QStringLiteral("The crash-report server did not answer in time."));
        return;
    }
    if (tooLongFlag) {
        emit finished(Result::Failed, QString(),
                      QStringLiteral("The crash-report server's reply is longer than %1 bytes.").arg(kReplyAbortBytes));
        return;
    }
    if (deadlineFlag) {
        emit finished(Result::Failed, QString(),
                      QStringLiteral("The upload did not end within the time it is allowed (%1 s).")
                          .arg(QString::number(deadlineMs / 1000.0, 'g', 4)));
        return;
    }
    // The status is 0 when no HTTP answer arrived, and the error text is used instead. Qt numbers
    // proxy errors from 101, so the comparison below keeps the connection errors beneath them: an
    // unknown host (3) counts as unreachable, a failed TLS handshake (6) does not.
    if (r->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        const QString why = status ? QStringLiteral("The crash-report server answered %1.").arg(status)
                                   : r->errorString();
        // No status: the connection itself failed (refused, no such host,
        // cut, timed out), unless the secure channel was refused.
        unreachable = status == 0 && r->error() != QNetworkReply::SslHandshakeFailedError
            && r->error() < QNetworkReply::ProxyConnectionRefusedError;
        emit finished(Result::Failed, text, why);
        return;
    }
    // The result is not used: the report has been sent whether or not it could be counted.
    countReport();
    emit finished(Result::Succeeded, text, QString());
}

// Gives 0 when the file cannot be opened or has no line for the day. Lines without exactly two
// fields are skipped, and the first match wins.
int ZCrashReportSender::reportsSentOn(const QDate &day) const
{
    QFile f(checkpoint);
    if (!ZTools::openRegularFile(f))
        return 0;
    const QString key = day.toString(Qt::ISODate);
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine(256).trimmed().split(' ');
        if (fields.size() == 2 && QString::fromLatin1(fields[0]) == key)
            return fields[1].toInt();
    }
    return 0;
}

bool ZCrashReportSender::countReport()
{
    // The clock is read once, so the day looked up and the day written agree even across midnight.
    const QDate today = clock();
    const int count = reportsSentOn(today) + 1;
    StandardPaths::makeFolder(QFileInfo(checkpoint).absolutePath(), 0700); // the reporter's private data
    // The file is replaced by today's line alone: a count of 3 becomes 4, and the first report of
    // a new day writes 1 and drops the earlier day.
    return ZSave::writeFile(checkpoint, today.toString(Qt::ISODate).toLatin1() + ' ' + QByteArray::number(count) + '\n',
                            nullptr, QIODevice::Text);
}
