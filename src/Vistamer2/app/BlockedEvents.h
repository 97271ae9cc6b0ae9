#pragma once
// The event types swallowed for particular receivers, keyed by the object.
// An object's entry goes with the object (on destroyed()), so a new object
// made at the same address starts unblocked.
#include <QHash>
#include <QList>
#include <QObject>

class BlockedEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Adds an entry when there is none, then the type unless listed.
    void block(QObject *receiver, int type);
    // Removes the first occurrence of the type; an emptied entry goes.
    void unblock(QObject *receiver, int type);
    bool isBlocked(QObject *receiver, int type) const;
    bool hasEntry(QObject *receiver) const { return m_table.contains(receiver); }
    QList<int> types(QObject *receiver) const { return m_table.value(receiver); }
    int size() const { return m_table.size(); }

private:
    void forget(QObject *object);
    QHash<QObject *, QList<int>> m_table;
};
