#include "ZTools/ZAnalyticsManager.h"

#include "ZTools/StandardPaths.h"

#include "ZTools/ZSettingsManager.h"

#include "ZTools/analytics/ZAnalyticsDb.h"
#include "ZTools/analytics/ZAnalyticsFile.h"
#include "ZTools/analytics/ZAnalyticsProvider.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace {
ZAnalyticsManager *g_manager = nullptr;
}

ZAnalyticsManager::ZAnalyticsManager()
{
    if (!g_manager)
        g_manager = this;
    connect(this, &ZAnalyticsManager::flushEventsAsked, this, &ZAnalyticsManager::flushEventsSend,
            Qt::QueuedConnection);
}

ZAnalyticsManager::~ZAnalyticsManager()
{
    qDeleteAll(providers);
    providers.clear();
    qDeleteAll(timers);
    qDeleteAll(counters);
    delete db;
    delete file;
    if (g_manager == this)
        g_manager = nullptr;
}

ZAnalyticsManager *ZAnalyticsManager::instance()
{
    if (!g_manager)
        g_manager = new ZAnalyticsManager;
    return g_manager;
}

void ZAnalyticsManager::setInstance(ZAnalyticsManager *manager)
{
    if (manager)
        g_manager = manager;
    else
        instance();
}

void ZAnalyticsManager::destroyInstance()
{
    delete g_manager;
    g_manager = nullptr;
}

QString ZAnalyticsManager::storePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("analytics"), QCryptographicHash::Md5).toHex());
    return folder + QLatin1Char('/') + name;
}

void ZAnalyticsManager::setupStore(bool userIdFromSettings)
{
    storeReady = true;
    const QString path = storePath();
    StandardPaths::makeFolder(QFileInfo(path).absolutePath(), 0700); // the user's private data
    if (useDb) {
        db = new ZAnalyticsDb(QStringLiteral("analytics"), QStringLiteral("QSQLITE"));
        db->setFilePath(path);
    } else {
        file = new ZAnalyticsFile;
        file->setFilePath(path);
    }
    if (userIdFromSettings) {
        // The organisation's own store; when it is refused (a pipe, say) the
        // id made here lasts this run only.
        const std::unique_ptr<QSettings> settings = ZSettingsManager::openCheckedStore(
            QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvek"), QString());
        QString id = settings ? settings->value(QStringLiteral("platformDef")).toString() : QString();
        if (id.isEmpty()) {
            id = QUuid::createUuid().toString();
            if (settings)
                settings->setValue(QStringLiteral("platformDef"), id);
        }
        m_userId = id;
        if (db)
            db->setUserId(id);
        else
            file->setUserId(id);
    } else {
        m_userId = db ? db->userId(true) : file->userId();
    }
    for (ZAnalyticsProvider *p : providers) {
        if (db)
            p->setDb(db);
        if (file)
            p->setFile(file);
    }
}

void ZAnalyticsManager::store(ZAnalyticsEvent *event, bool flush)
{
    if (!storeReady)
        setupStore(true);
    if (useDb) {
        if (db) {
            db->storeEvent(event);
            db->commitAll();
        } else {
            event->deleteLater();
        }
    } else {
        file->storeEvent(event);
    }
    ++storedCount;
    if (flush && storedCount >= m_maxEventsBufferised)
        emit flushEventsAsked();
}

void ZAnalyticsManager::sendEvent(ZAnalyticsEvent::EventType type, const QString &category, const QString &name,
                                  const QVariant &value)
{
    if (!m_isActive)
        return;
    auto *e = new ZAnalyticsEvent;
    e->setType(type);
    e->setCategory(category);
    e->setName(name);
    e->setValue(value);
    store(e, true);
}

void ZAnalyticsManager::sendEventAction(const QString &category, const QString &name, const QVariant &value)
{
    sendEvent(ZAnalyticsEvent::EventAction, category, name, value);
}

void ZAnalyticsManager::sendEvent(ZAnalyticsEvent *event, bool flush)
{
    if (!event)
        return;
    if (!m_isActive) {
        event->deleteLater();
        return;
    }
    store(event, flush);
}

void ZAnalyticsManager::sendEvent(ZAnalyticsEvent *event)
{
    sendEvent(event, true);
}

namespace {

// The open event of a kind under category + name (no separator), made and
// entered when there is none.
template <class Kind>
Kind *openEvent(QHash<QString, Kind *> &table, const QString &category, const QString &name)
{
    const QString key = category + name;
    Kind *event = table.value(key);
    if (!event) {
        event = new Kind;
        event->setCategory(category);
        event->setName(name);
        table.insert(key, event);
    }
    return event;
}

} // namespace

void ZAnalyticsManager::startTimerEvent(const QString &category, const QString &name)
{
    if (m_isActive)
        openEvent(timers, category, name)->start();
}

void ZAnalyticsManager::stopTimerEvent(const QString &category, const QString &name)
{
    if (!m_isActive)
        return;
    ZAnalyticsEventTimer *timer = timers.take(category + name);
    if (!timer)
        return;
    timer->stop();
    store(timer, true);
}

void ZAnalyticsManager::increaseCounterEvent(const QString &category, const QString &name)
{
    if (m_isActive)
        openEvent(counters, category, name)->increase();
}

void ZAnalyticsManager::decreaseCounterEvent(const QString &category, const QString &name)
{
    if (m_isActive)
        openEvent(counters, category, name)->decrease();
}

void ZAnalyticsManager::setMaxEventsBufferised(int value)
{
    if (value == m_maxEventsBufferised)
        return;
    m_maxEventsBufferised = value;
    emit maxEventsBufferisedChanged(value);
}

void ZAnalyticsManager::flushEvents(bool delayed)
{
    if (delayed)
        emit flushEventsAsked();
    else
        flushEventsSend();
}

void ZAnalyticsManager::flushEventsSend()
{
    for (ZAnalyticsEventCounter *counter : qAsConst(counters)) {
        if (m_isActive)
            store(counter, false);
        else
            counter->deleteLater();
    }
    counters.clear();
    // Without a store nothing was ever recorded: nothing to take.
    QList<ZAnalyticsRawEvent *> events;
    if (db)
        events = db->takeEvents();
    else if (file)
        events = file->takeEvents();
    for (ZAnalyticsProvider *p : qAsConst(providers))
        p->sendEvents(events);
    qDeleteAll(events);
}

void ZAnalyticsManager::waitBeforeExit()
{
    flushEventsSend();
    for (ZAnalyticsProvider *p : qAsConst(providers))
        p->waitBeforeExit();
}

QString ZAnalyticsManager::userId()
{
    return m_userId;
}

void ZAnalyticsManager::setVersion(const QString &version)
{
    if (version == m_version)
        return;
    m_version = version;
    emit versionChanged(version);
}

void ZAnalyticsManager::setIsActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    emit isActiveChanged(active);
}

void ZAnalyticsManager::addProvider(ZAnalyticsProvider *provider)
{
    if (!provider)
        return;
    provider->setParent(this);
    if (db)
        provider->setDb(db);
    if (file)
        provider->setFile(file);
    providers.append(provider);
}
