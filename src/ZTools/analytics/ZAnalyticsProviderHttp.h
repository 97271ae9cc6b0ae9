#pragma once
// The base of senders that talk HTTP: posts through the application's network
// access manager, remembers each outstanding reply with its payload, sorts
// finished replies into successes and failures (failures go back to the
// concrete sender for a later try) and lets the quit wait for the replies.
//
// Only "https://" addresses are posted to, with the system's certificate
// checks; plain "http://" only to a loopback host. A reply is read up to
// 64 KiB.
#include "ZTools/analytics/ZAnalyticsProvider.h"

#include <QBasicTimer>
#include <QHash>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class ZAnalyticsProviderHttp : public ZAnalyticsProvider
{
    Q_OBJECT
public:
    static constexpr int kReplyLimit = 64 * 1024;

    ZAnalyticsProviderHttp(QNetworkAccessManager *network, QObject *parent = nullptr);

    // True for https, or http to a loopback host.
    static bool isAllowedAddress(const QUrl &url);
    // Milliseconds the quit waits for outstanding replies (10000).
    void setExitTimeout(int ms) { exitTimeoutMs = ms; }
    int pendingCount() const { return pending.size(); }

    QString url;

signals:
    void noMoreRepliesWaiting();

public slots:
    void finished(QNetworkReply *reply);
    void waitBeforeExit() override;

protected:
    void post(const QNetworkRequest &request, const QByteArray &body, const QString &payload);
    virtual bool checkReply(const QString &body) = 0;
    virtual void storePendingEvent(const QString &payload) = 0;
    void timerEvent(QTimerEvent *event) override;
    QNetworkAccessManager *network;

private:
    QHash<QNetworkReply *, QString> pending;
    QBasicTimer exitTimer;
    int exitTimeoutMs = 10000;
};
