#pragma once
// A sender of usage events to one statistics service. The manager attaches
// its store, hands the stored events over at every flush and asks the sender
// to wait for its outstanding work at quit.
#include <QList>
#include <QObject>

class ZAnalyticsDb;
class ZAnalyticsEvent;
class ZAnalyticsFile;
class ZAnalyticsRawEvent;

class ZAnalyticsProvider : public QObject
{
    Q_OBJECT
public:
    explicit ZAnalyticsProvider(QObject *parent = nullptr) : QObject(parent) {}

    void setDb(ZAnalyticsDb *store);
    void setFile(ZAnalyticsFile *store);
    ZAnalyticsDb *db() const { return m_db; }
    ZAnalyticsFile *file() const { return m_file; }

    // sendPendingEvents, each raw event in order, then sendEventsDone; the raw
    // events stay the caller's.
    void sendEvents(const QList<ZAnalyticsRawEvent *> &events);
    // At most ten days (864000000 ms) old; a timestamp in the future is recent.
    static bool isEventRecent(const ZAnalyticsEvent *event);

public slots:
    virtual void waitBeforeExit() {}

protected:
    virtual void initStorage() = 0;
    virtual void sendPendingEvents() {}
    virtual void sendRawEvent(ZAnalyticsRawEvent *event) = 0;
    virtual void sendEventsDone() {}

private:
    ZAnalyticsDb *m_db = nullptr;
    ZAnalyticsFile *m_file = nullptr;
};
