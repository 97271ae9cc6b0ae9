#include "ZTools/analytics/ZAnalyticsProvider.h"

#include "ZTools/analytics/ZAnalyticsEvent.h"

#include <QDateTime>

void ZAnalyticsProvider::setDb(ZAnalyticsDb *store)
{
    m_db = store;
    if (store)
        initStorage();
}

void ZAnalyticsProvider::setFile(ZAnalyticsFile *store)
{
    m_file = store;
    if (store)
        initStorage();
}

void ZAnalyticsProvider::sendEvents(const QList<ZAnalyticsRawEvent *> &events)
{
    sendPendingEvents();
    for (ZAnalyticsRawEvent *e : events)
        sendRawEvent(e);
    sendEventsDone();
}

bool ZAnalyticsProvider::isEventRecent(const ZAnalyticsEvent *event)
{
    // Compared without a difference: a stored timestamp may be any number,
    // and one far in the past would overflow it.
    return event->timestamp() > QDateTime::currentMSecsSinceEpoch() - 864000001LL;
}
