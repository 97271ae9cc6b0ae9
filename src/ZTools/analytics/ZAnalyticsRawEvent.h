/*
 * Holds an id and a text that are fixed at construction or changed through slots. Each setter
 * stores first and then signals, and only for a different value, so a listener reads the new state
 * and two objects bound to each other do not signal endlessly.
 */
#pragma once
// An event as a store hands it back: the store's id of it and its JSON text.
#include <QObject>
#include <QString>

class ZAnalyticsRawEvent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
public:
    ZAnalyticsRawEvent(int id, const QString &value, QObject *parent = nullptr)
        : QObject(parent), m_id(id), m_value(value)
    {
    }
    int id() const { return m_id; }
    QString value() const { return m_value; }

signals:
    void idChanged(int id);
    void valueChanged(QString value);

public slots:
    void setId(int id)
    {
        if (id != m_id) {
            m_id = id;
            emit idChanged(id);
        }
    }
    void setValue(const QString &value)
    {
        if (value != m_value) {
            m_value = value;
            emit valueChanged(value);
        }
    }

private:
    // Not unique across batches when it comes from ZAnalyticsFile, whose takeEvents numbers each
    // batch from 0.
    int m_id;
    QString m_value;
};
