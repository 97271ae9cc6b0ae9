/*
 * Posts requests and settles each reply exactly once. post() files the payload under its reply in
 * pending; finished() looks it up there, returns the payload to the subclass through
 * storePendingEvent on failure, and forgets the reply. waitBeforeExit() runs a local event loop
 * until pending drains or the exit timer fires.
 */
#include "ZTools/analytics/ZAnalyticsProviderHttp.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimerEvent>

Q_LOGGING_CATEGORY(lcAnalyticsHttp, "zanalyticsproviderhttp", QtWarningMsg)

namespace {

QString errorName(QNetworkReply::NetworkError error)
{
    // A code without an enumerator has no key and gives an empty name.
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

} // namespace

ZAnalyticsProviderHttp::ZAnalyticsProviderHttp(QNetworkAccessManager *network_, QObject *parent)
    : ZAnalyticsProvider(parent), network(network_)
{
    if (network)
        connect(network, &QNetworkAccessManager::finished, this, &ZAnalyticsProviderHttp::finished,
                Qt::DirectConnection);
}

bool ZAnalyticsProviderHttp::isAllowedAddress(const QUrl &u)
{
    const QString scheme = u.scheme().toLower();
    if (u.host().isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name lookup is made: a host that is not a literal IP address parses as null and is
    // refused, whatever it would resolve to.
    const QHostAddress address(u.host());
    return !address.isNull() && address.isLoopback();
}

void ZAnalyticsProviderHttp::post(const QNetworkRequest &request, const QByteArray &body, const QString &payload)
{
    if (!network)
        return;
    if (!isAllowedAddress(request.url())) {
        qCWarning(lcAnalyticsHttp) << "refused address" << request.url().toString();
        return;
    }
    QNetworkRequest r = request;
    // Redirects are not followed, because only the address of this request has passed
    // isAllowedAddress.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->post(r, body);
    if (!reply)
        return;
    pending.insert(reply, payload);
    if (reply->error() != QNetworkReply::NoError)
        qCWarning(lcAnalyticsHttp) << "HTTP error:" << reply->errorString() << errorName(reply->error());
}

void ZAnalyticsProviderHttp::finished(QNetworkReply *reply)
{
    // The network manager signals every reply it finishes, including those of other users; only
    // replies filed by post() are handled here.
    const auto it = pending.find(reply);
    if (it == pending.end())
        return;
    bool ok = false;
    if (reply->error() == QNetworkReply::NoError) {
        QByteArray bytes = reply->read(kReplyLimit);
        // The text ends at the first zero byte: "ok", zero, "rest" is checked as "ok".
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        ok = checkReply(QString::fromUtf8(bytes));
    }
    if (!ok) {
        qCWarning(lcAnalyticsHttp) << "RESPONSE ERROR" << int(reply->error()) << errorName(reply->error()) << "|"
                                   << reply->errorString();
        storePendingEvent(it.value());
    }
    // Removed only now, since the iterator still supplied the payload above. The reply is deleted
    // later because its manager is still signalling it.
    pending.remove(reply);
    reply->deleteLater();
    if (pending.isEmpty())
        emit noMoreRepliesWaiting();
}

void ZAnalyticsProviderHttp::waitBeforeExit()
{
    // With nothing pending no reply would end the loop, and the quit would last the full timeout.
    if (pending.isEmpty())
        return;
    exitTimer.start(exitTimeoutMs, Qt::CoarseTimer, this);
    QEventLoop loop;
    connect(this, &ZAnalyticsProviderHttp::noMoreRepliesWaiting, &loop, &QEventLoop::quit);
    loop.exec();
}

void ZAnalyticsProviderHttp::timerEvent(QTimerEvent *event)
{
    // The timeout uses the same signal as the last reply, so the signal does not prove that
    // pending is empty.
    if (event->timerId() == exitTimer.timerId())
        emit noMoreRepliesWaiting();
    else
        ZAnalyticsProvider::timerEvent(event);
}
