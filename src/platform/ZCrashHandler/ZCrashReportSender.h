#pragma once
// Sends one crash report to the crash-report server: an HTTP POST of a
// multipart form to "<server>/upload.php" with the text fields the caller
// gives and the dump file in the part "upload_file_minidump".
//
// Limits and refusals:
// - only "https://" servers, with the system's certificate checks (errors are
//   never ignored); plain "http://" only to a loopback host; redirects are not
//   followed;
// - only a 2xx reply counts as sent; any other status, a network or TLS error,
//   no progress for the time-out (60 s by default), or an upload still
//   running at the deadline (5 minutes by default) is a failure;
// - the dump is streamed from its file, never read whole into memory;
// - the server's reply text is kept up to 4 KiB;
// - an empty dump file is refused (nothing is sent), and so is one that is
//   not a regular file;
// - one report per object: a second send while one runs is refused;
// - nothing is retried.
// After each successful upload the checkpoint file counts the reports sent on
// that day (text lines "yyyy-MM-dd N", rewritten through a temporary file).
#include <QDate>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class ZCrashReportSender : public QObject
{
    Q_OBJECT
public:
    enum class Result
    {
        Succeeded,
        Failed,
        Rejected,
        Throttled
    };

    static constexpr int kReplyLimit = 4096;         // reply text kept
    static constexpr int kReplyAbortBytes = 65536;   // a longer reply ends the transfer
    static constexpr int kDefaultTimeoutMs = 60000;  // without progress
    static constexpr int kDefaultDeadlineMs = 300000; // the whole upload

    explicit ZCrashReportSender(const QString &checkpointFile, QObject *parent = nullptr);
    ~ZCrashReportSender() override;

    // The URL the report goes to for a server address ("https://host[:port]"),
    // or an empty URL with `why` set when the address is refused.
    static QUrl uploadUrl(const QString &server, QString *why = nullptr);

    // Starts the upload; the answer comes with finished(). Returns false (and
    // emits nothing) when an upload is already running.
    bool send(const QString &server, const QMap<QString, QString> &parameters, const QString &dumpPath);
    // Why a dump file of no bytes is not sent (a crash that wrote nothing).
    static QString emptyReportText(const QString &dumpPath);
    bool isRunning() const { return reply != nullptr; }
    // After a failure: whether the server could not be reached or never
    // answered (it seems to be down), rather than answering in a way that
    // failed the upload (an error status, a reply too long, the deadline
    // passed while it sent) or the report being refused before sending.
    bool serverUnreachable() const { return unreachable; }

    // Milliseconds without any progress after which the upload is abandoned.
    void setTimeout(int ms) { timeoutMs = ms; }
    // Milliseconds after which the upload is abandoned however it progresses
    // (a server that drips its reply keeps the watchdog above awake).
    void setDeadline(int ms) { deadlineMs = ms; }
    // The TLS configuration of the request (tests trust their own certificate).
    void setSslConfiguration(const QSslConfiguration &configuration) { ssl = configuration; }
    // Today's date for the checkpoint count (tests fix it).
    void setClock(std::function<QDate()> today) { clock = std::move(today); }

    // Reports counted for `day` in the checkpoint file.
    int reportsSentOn(const QDate &day) const;

signals:
    // `replyText`: the server's reply (cut to 4 KiB); `error`: why it failed.
    void finished(ZCrashReportSender::Result result, const QString &replyText, const QString &error);

private:
    void progressed();
    void received(qint64 bytes, qint64 total);
    void timedOut();
    void deadlinePassed();
    void done();
    void fail(const QString &why);
    bool countReport();

    QString checkpoint;
    QNetworkAccessManager *network;
    QNetworkReply *reply = nullptr; // the running upload, owned until it finishes
    QTimer watchdog;
    QTimer deadline;
    int timeoutMs = kDefaultTimeoutMs;
    int deadlineMs = kDefaultDeadlineMs;
    bool timedOutFlag = false;
    bool deadlineFlag = false;
    bool tooLongFlag = false;
    bool unreachable = false;
    QSslConfiguration ssl;
    std::function<QDate()> clock;
};

Q_DECLARE_METATYPE(ZCrashReportSender::Result)
