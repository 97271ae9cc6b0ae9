#pragma once
// One usage fact: what happened (category and name), when (milliseconds since
// the epoch, UTC), of which kind and with which value, with its compact JSON
// form as the stores keep it. The timer and the counter are the two kinds the
// manager keeps open while they accumulate their value.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

class ZAnalyticsEvent : public QObject
{
    Q_OBJECT
public:
    // A fixed underlying type: stored numbers outside the three kinds stay valid values.
    enum EventType : int
    {
        EventAction = 0,
        EventDuration = 1,
        EventCounter = 2
    };
    Q_ENUM(EventType)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(EventType type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(qlonglong timestamp READ timestamp WRITE setTimestamp NOTIFY timestampChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)

    explicit ZAnalyticsEvent(QObject *parent = nullptr);

    QString name() const { return m_name; }
    QString category() const { return m_category; }
    EventType type() const { return m_type; }
    qlonglong timestamp() const { return m_timestamp; }
    QVariant value() const { return m_value; }

    QJsonObject toJsonObject() const;
    // Compact JSON text (keys in ascending order).
    QString toJson() const;
    // Not a JSON document: nothing changes. An array document resets the event.
    void fromJson(const QString &json);
    void fromJsonObject(const QJsonObject &object);
    // A new parentless event with the same members.
    ZAnalyticsEvent *clone() const;

signals:
    void nameChanged(QString name);
    void categoryChanged(QString category);
    void timestampChanged(qlonglong timestamp);
    void typeChanged(ZAnalyticsEvent::EventType type);
    void valueChanged(QVariant value);

public slots:
    void setName(const QString &name);
    void setCategory(const QString &category);
    void setTimestamp(qlonglong timestamp);
    void setType(ZAnalyticsEvent::EventType type);
    void setValue(const QVariant &value);

private:
    QString m_name;
    QString m_category;
    EventType m_type = EventAction;
    qlonglong m_timestamp;
    QVariant m_value;
};

// A duration: start() sets the value 0, stop() the elapsed milliseconds.
class ZAnalyticsEventTimer : public ZAnalyticsEvent
{
    Q_OBJECT
public:
    explicit ZAnalyticsEventTimer(QObject *parent = nullptr);
    void start();
    void stop();

private:
    QElapsedTimer clock;
};

// A count stepped up and down; its value is the count after the last step.
class ZAnalyticsEventCounter : public ZAnalyticsEvent
{
    Q_OBJECT
public:
    explicit ZAnalyticsEventCounter(QObject *parent = nullptr);
    void increase();
    void decrease();
    int count() const { return m_count; }

private:
    int m_count = 0;
};
