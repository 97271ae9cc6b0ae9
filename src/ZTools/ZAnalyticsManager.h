#pragma once
// The one process-wide entry point for usage statistics. Callers report a
// fact (an action, the start and stop of a named timer, a step of a named
// counter); the manager writes it at once into its local store and, once
// `maxEventsBufferised` events have been stored, asks through a queued signal
// for a flush that hands every stored event to each sender. At quit it
// flushes once more and lets each sender wait for its replies.
//
// Nothing is written anywhere until the first fact is recorded while the
// manager is active: the store file and the organisation-wide anonymous id
// "platformDef" are made then, so a run without the user's consent (and every
// test or benchmark) leaves no trace in the user's folders.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include "ZTools/analytics/ZAnalyticsEvent.h"

class ZAnalyticsDb;
class ZAnalyticsEventCounter;
class ZAnalyticsEventTimer;
class ZAnalyticsFile;
class ZAnalyticsProvider;

class ZAnalyticsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int maxEventsBufferised READ maxEventsBufferised WRITE setMaxEventsBufferised NOTIFY
                   maxEventsBufferisedChanged)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)
public:
    ~ZAnalyticsManager() override;

    // The process-wide manager, created when there is none.
    static ZAnalyticsManager *instance();
    // With a manager: it becomes the process-wide one. With null: creates one
    // when there is none.
    static void setInstance(ZAnalyticsManager *manager);
    static void adoptInstance(ZAnalyticsManager *manager) { setInstance(manager); }
    static void destroyInstance();

    int maxEventsBufferised() const { return m_maxEventsBufferised; }
    int bufferLimit() const { return maxEventsBufferised(); }
    QString version() const { return m_version; }
    bool isActive() const { return m_isActive; }
    // Events handed to the store since the manager was made (never reset).
    int storedEventCount() const { return storedCount; }
    // The store's file: the MD5 of "analytics" in the application's data folder.
    static QString storePath();

    // The manager becomes the sender's parent.
    void addProvider(ZAnalyticsProvider *provider);

signals:
    void maxEventsBufferisedChanged(int maxEventsBufferised);
    void versionChanged(QString version);
    void isActiveChanged(bool isActive);
    void flushEventsAsked();

public slots:
    void sendEvent(ZAnalyticsEvent::EventType type, const QString &category, const QString &name,
                   const QVariant &value);
    void sendEventAction(const QString &category, const QString &name, const QVariant &value);
    void sendEvent(ZAnalyticsEvent *event, bool flush);
    void sendEvent(ZAnalyticsEvent *event);
    void startTimerEvent(const QString &category, const QString &name);
    void stopTimerEvent(const QString &category, const QString &name);
    void increaseCounterEvent(const QString &category, const QString &name);
    void decreaseCounterEvent(const QString &category, const QString &name);
    void setMaxEventsBufferised(int maxEventsBufferised);
    void flushEvents(bool delayed);
    void waitBeforeExit();
    QString userId();
    void setVersion(const QString &version);
    void setIsActive(bool isActive);

protected slots:
    void flushEventsSend();

private:
    ZAnalyticsManager();
    void setupStore(bool userIdFromSettings);
    void store(ZAnalyticsEvent *event, bool flush);

    ZAnalyticsDb *db = nullptr;
    ZAnalyticsFile *file = nullptr;
    QList<ZAnalyticsProvider *> providers;
    int storedCount = 0;
    int m_maxEventsBufferised = 10;
    QHash<QString, ZAnalyticsEventTimer *> timers;
    QHash<QString, ZAnalyticsEventCounter *> counters;
    QString m_userId;
    QString m_version;
    bool m_isActive = true;
    bool useDb = true;
    bool storeReady = false;
};
