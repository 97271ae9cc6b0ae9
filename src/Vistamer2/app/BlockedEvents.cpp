/*
 * Maps each receiver to a list of blocked event types without duplicates, the entry living from
 * its first block() until its last type is unblocked or the receiver is destroyed.
 */
#include "Vistamer2/app/BlockedEvents.h"

void BlockedEvents::block(QObject *receiver, int type)
{
    if (!receiver)
        return;
    auto it = m_table.find(receiver);
    if (it == m_table.end()) {
        it = m_table.insert(receiver, {});
        connect(receiver, &QObject::destroyed, this, [this](QObject *gone) { forget(gone); });
    }
    if (!it->contains(type))
        it->append(type);
}

void BlockedEvents::unblock(QObject *receiver, int type)
{
    auto it = m_table.find(receiver);
    if (it == m_table.end())
        return;
    it->removeOne(type);
    if (it->isEmpty()) {
        m_table.erase(it);
        // Otherwise each new entry for this receiver would add another connection to forget().
        disconnect(receiver, &QObject::destroyed, this, nullptr);
    }
}

bool BlockedEvents::isBlocked(QObject *receiver, int type) const
{
    auto it = m_table.constFind(receiver);
    return it != m_table.constEnd() && it->contains(type);
}

void BlockedEvents::forget(QObject *object) { m_table.remove(object); }
