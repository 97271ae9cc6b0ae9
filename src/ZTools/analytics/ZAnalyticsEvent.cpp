/*
 * Holds one usage event as observable properties and converts it to and from JSON. The setters
 * emit their signal on a real change, and reading JSON goes through them, while clone copies the
 * members directly. The timer and the counter work out a number and pass it to setValue.
 */
#include "ZTools/analytics/ZAnalyticsEvent.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

const char *typeText(ZAnalyticsEvent::EventType type)
{
    switch (type) {
    case ZAnalyticsEvent::EventAction:
        return "action";
    case ZAnalyticsEvent::EventDuration:
        return "duration";
    case ZAnalyticsEvent::EventCounter:
        return "counter";
    }
    // Reached by numbers outside the three kinds; fromJsonObject turns this text into EventAction,
    // so such a number does not survive a round trip.
    return "unknow";
}

} // namespace

ZAnalyticsEvent::ZAnalyticsEvent(QObject *parent)
    : QObject(parent), m_timestamp(QDateTime::currentMSecsSinceEpoch())
{
}

QJsonObject ZAnalyticsEvent::toJsonObject() const
{
    QJsonObject o;
    // JSON numbers are doubles here, exact for whole numbers up to 2^53, far above present-day
    // milliseconds since the epoch.
    o.insert(QStringLiteral("timestamp"), double(m_timestamp));
    o.insert(QStringLiteral("name"), m_name);
    o.insert(QStringLiteral("category"), m_category);
    o.insert(QStringLiteral("type"), QString::fromLatin1(typeText(m_type)));
    o.insert(QStringLiteral("value"), QJsonValue::fromVariant(m_value));
    return o;
}

QString ZAnalyticsEvent::toJson() const
{
    return QString::fromUtf8(QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact));
}

void ZAnalyticsEvent::fromJson(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (doc.isNull())
        return;
    fromJsonObject(doc.object());
}

void ZAnalyticsEvent::fromJsonObject(const QJsonObject &o)
{
    // Missing keys reset their member: an empty object gives timestamp 0, empty texts, EventAction
    // and an invalid value.
    setTimestamp(o.value(QStringLiteral("timestamp")).toVariant().toLongLong());
    setName(o.value(QStringLiteral("name")).toString());
    setCategory(o.value(QStringLiteral("category")).toString());
    const QString t = o.value(QStringLiteral("type")).toString();
    setType(t == QLatin1String("counter")    ? EventCounter
            : t == QLatin1String("duration") ? EventDuration
                                             : EventAction);
    setValue(o.value(QStringLiteral("value")).toVariant());
}

ZAnalyticsEvent *ZAnalyticsEvent::clone() const
{
    // The copy is a plain event even when this is a timer or counter, so its value no longer
    // advances. Direct assignment replaces the constructor's current time and emits nothing.
    auto *e = new ZAnalyticsEvent;
    e->m_name = m_name;
    e->m_category = m_category;
    e->m_type = m_type;
    e->m_timestamp = m_timestamp;
    e->m_value = m_value;
    return e;
}

void ZAnalyticsEvent::setName(const QString &name)
{
    if (name != m_name) {
        m_name = name;
        emit nameChanged(name);
    }
}

void ZAnalyticsEvent::setCategory(const QString &category)
{
    if (category != m_category) {
        m_category = category;
        emit categoryChanged(category);
    }
}

void ZAnalyticsEvent::setTimestamp(qlonglong timestamp)
{
    if (timestamp != m_timestamp) {
        m_timestamp = timestamp;
        emit timestampChanged(timestamp);
    }
}

void ZAnalyticsEvent::setType(ZAnalyticsEvent::EventType type)
{
    if (type != m_type) {
        m_type = type;
        emit typeChanged(type);
    }
}

void ZAnalyticsEvent::setValue(const QVariant &value)
{
    // A null value and an invalid one differ in type but are the same "no value".
    if (value != m_value || value.isValid() != m_value.isValid()) {
        m_value = value;
        emit valueChanged(value);
    }
}

ZAnalyticsEventTimer::ZAnalyticsEventTimer(QObject *parent) : ZAnalyticsEvent(parent)
{
    setType(EventDuration);
    setValue(0);
}

void ZAnalyticsEventTimer::start()
{
    setValue(0);
    clock.start();
}

void ZAnalyticsEventTimer::stop()
{
    // The clock keeps running: stops 200 ms and 500 ms after start() give 200 and then 500.
    // Without a start() the value is 0.
    setValue(qint64(clock.isValid() ? clock.elapsed() : 0));
}

ZAnalyticsEventCounter::ZAnalyticsEventCounter(QObject *parent) : ZAnalyticsEvent(parent)
{
    setType(EventCounter);
}

void ZAnalyticsEventCounter::increase()
{
    // The count is kept apart from the value: after setValue(10) on a count of 3, this step gives
    // 4.
    ++m_count;
    setValue(m_count);
}

void ZAnalyticsEventCounter::decrease()
{
    // There is no lower bound: from 0 this gives -1.
    --m_count;
    setValue(m_count);
}
