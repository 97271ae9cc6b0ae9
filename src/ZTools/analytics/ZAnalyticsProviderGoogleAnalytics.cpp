/*
 * Turns stored events into form-encoded hits and hands each to the HTTP base class. In a batch,
 * sendPendingEvents empties the retry queue first, then sendRawEvent splits events by their value;
 * both end in sendHit, which drops old events and posts the rest. The payload kept with a request
 * is the event's JSON, not the form body, so a failed hit can be queued and its body built anew
 * later. The queue lives in the database if one is attached, otherwise in the file store.
 */
#include "ZTools/analytics/ZAnalyticsProviderGoogleAnalytics.h"

#include "ZTools/ZAnalyticsManager.h"
#include "ZTools/analytics/ZAnalyticsDb.h"
#include "ZTools/analytics/ZAnalyticsEvent.h"
#include "ZTools/analytics/ZAnalyticsFile.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"

#include <QLocale>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrl>

#include <memory>

namespace {

// Names both the database table and the file store's array. The SQL texts below spell it out by
// hand, so a new name must be changed there too.
const QString kQueue = QStringLiteral("providerGA");

QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

ZAnalyticsProviderGoogleAnalytics::ZAnalyticsProviderGoogleAnalytics(QNetworkAccessManager *network_,
                                                                     const QString &trackingId_,
                                                                     const QString &applicationName_,
                                                                     const QString &collectionAddress,
                                                                     QObject *parent)
    : ZAnalyticsProviderHttp(network_, parent), trackingId(trackingId_), applicationName(applicationName_)
{
    QString base = collectionAddress.trimmed();
    // All trailing slashes go, so "host//" gives "host/collect". Blank text or slashes alone leave
    // url empty, and sendHit then returns at once.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url = base.isEmpty() ? QString() : base + QStringLiteral("/collect");
}

QString ZAnalyticsProviderGoogleAnalytics::userAgent() const
{
    return QStringLiteral("%1/%2 (%3)")
        .arg(applicationName, ZAnalyticsManager::instance()->version(),
             QStringLiteral("X11;U;Linux ") + QSysInfo::currentCpuArchitecture());
}

QByteArray ZAnalyticsProviderGoogleAnalytics::hitBody(const QString &eventJson) const
{
    ZAnalyticsEvent event;
    event.fromJson(eventJson);
    ZAnalyticsManager *manager = ZAnalyticsManager::instance();
    // Every value is percent-encoded exactly once, so blanks, "/", "(", ";",
    // "&", "+" and "=" in any of them cannot break the form.
    QList<QPair<QByteArray, QByteArray>> items = {
        {"v", "1"},
        {"tid", encoded(trackingId)},
        {"cid", encoded(manager->userId())},
        {"an", encoded(applicationName)},
        {"av", encoded(manager->version())},
        {"t", "event"},
        {"ua", encoded(userAgent())},
        {"ul", encoded(QLocale::system().bcp47Name())},
        {"dp", encoded(QStringLiteral("/app/%1/%2/%3").arg(applicationName, event.category(), event.name()))},
        {"ec", encoded(event.category())},
        {"ea", encoded(event.name())},
    };
    // A plain value such as 1 converts to an empty map and gives only "ev=1"; a map {label: a,
    // value: 2} gives "el=a&ev=2".
    const QVariantMap map = event.value().toMap();
    if (!map.isEmpty()) {
        items.append({"el", encoded(map.value(QStringLiteral("label")).toString())});
        items.append({"ev", encoded(map.value(QStringLiteral("value")).toString())});
    } else {
        items.append({"ev", encoded(event.value().toString())});
    }
    QByteArray body;
    for (const auto &item : items) {
        if (!body.isEmpty())
            body += '&';
        body += item.first + '=' + item.second;
    }
    return body;
}

void ZAnalyticsProviderGoogleAnalytics::sendHit(const QString &eventJson)
{
    if (url.isEmpty())
        return;
    {
        ZAnalyticsEvent event;
        event.fromJson(eventJson);
        // The age is checked at every attempt, so a hit that keeps failing is dropped for good
        // once it is more than ten days old.
        if (!isEventRecent(&event))
            return;
    }
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = hitBody(eventJson);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    post(request, body, eventJson);
}

void ZAnalyticsProviderGoogleAnalytics::initStorage()
{
    if (ZAnalyticsDb *store = db())
        store->createTable(kQueue, QStringLiteral("id INTEGER PRIMARY KEY, value TEXT"), &store->database());
    else if (ZAnalyticsFile *f = file())
        f->setArray(kQueue, QJsonArray());
}

void ZAnalyticsProviderGoogleAnalytics::sendPendingEvents()
{
    QStringList queued;
    // The queue is read in full and emptied before the first hit goes out: a hit that fails again
    // comes back through storePendingEvent, and clearing afterwards could delete it.
    if (ZAnalyticsDb *store = db()) {
        QSqlQuery rows = store->execQuery(QStringLiteral("SELECT value FROM providerGA"));
        while (rows.next())
            queued << rows.value(0).toString();
        rows.finish();
        store->execQuery(QStringLiteral("DELETE FROM providerGA"));
    } else if (ZAnalyticsFile *f = file()) {
        for (const QJsonValue &v : f->array(kQueue))
            queued << v.toString();
        f->setArray(kQueue, QJsonArray());
    }
    // Queued texts go straight to sendHit; sendRawEvent would split their {label, value} map again
    // into one hit per key.
    for (const QString &hit : queued)
        sendHit(hit);
}

void ZAnalyticsProviderGoogleAnalytics::sendRawEvent(ZAnalyticsRawEvent *raw)
{
    ZAnalyticsEvent event;
    event.fromJson(raw->value());
    const QVariantMap map = event.value().toMap();
    if (map.isEmpty()) {
        sendHit(raw->value());
        return;
    }
    // {a: 1, b: 2} goes out as {label: a, value: 1}, then {label: b, value: 2}, in key order. Each
    // part is queued on its own if it fails, so parts that arrived are not repeated.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        std::unique_ptr<ZAnalyticsEvent> part(event.clone());
        part->setValue(QVariantMap{{QStringLiteral("label"), it.key()}, {QStringLiteral("value"), it.value()}});
        sendHit(part->toJson());
    }
}

void ZAnalyticsProviderGoogleAnalytics::storePendingEvent(const QString &eventJson)
{
    if (ZAnalyticsDb *store = db()) {
        store->execQuery(QStringLiteral("INSERT INTO providerGA (value) VALUES(:value)"),
                         {{QStringLiteral("value"), eventJson}});
    } else if (ZAnalyticsFile *f = file()) {
        QJsonArray queue = f->array(kQueue);
        queue.append(eventJson);
        f->setArray(kQueue, queue);
    }
}
