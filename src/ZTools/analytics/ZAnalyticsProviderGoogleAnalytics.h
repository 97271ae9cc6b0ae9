#pragma once
// Sends usage events as Measurement Protocol (version 1) hits: one form-encoded
// POST to "<collection address>/collect" per event (an event whose value is a
// map gives one hit per entry). Hits whose delivery failed wait in the queue
// "providerGA" of the store and go out first in the next batch.
//
// The collection address and the tracking id are settings of the application;
// an empty or refused address sends nothing.
#include "ZTools/analytics/ZAnalyticsProviderHttp.h"

class ZAnalyticsProviderGoogleAnalytics : public ZAnalyticsProviderHttp
{
    Q_OBJECT
public:
    // `collectionAddress`: "https://host[:port]"; "/collect" is appended.
    ZAnalyticsProviderGoogleAnalytics(QNetworkAccessManager *network, const QString &trackingId,
                                      const QString &applicationName, const QString &collectionAddress,
                                      QObject *parent = nullptr);

    // The User-Agent text: "<application>/<version> (X11;U;Linux <architecture>)".
    QString userAgent() const;
    // The form body of one hit for an event's JSON text.
    QByteArray hitBody(const QString &eventJson) const;
    void sendHit(const QString &eventJson);

protected:
    void initStorage() override;
    void sendPendingEvents() override;
    void sendRawEvent(ZAnalyticsRawEvent *event) override;
    bool checkReply(const QString &) override { return true; }
    void storePendingEvent(const QString &eventJson) override;

private:
    QString trackingId;
    QString applicationName;
};
