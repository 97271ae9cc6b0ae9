/*
 * Keeps usage events and one user id in SQL tables through the queries of ZDbSession. storeEvent
 * adds a JSON row, and takeEvents hands the rows out and empties the table. The user id is created
 * on demand, stored once and then served from cachedUserId.
 */
#include "ZTools/analytics/ZAnalyticsDb.h"

#include "ZTools/analytics/ZAnalyticsEvent.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"

#include <QUuid>

ZAnalyticsDb::ZAnalyticsDb(const QString &connectionName, const QString &driverName, QObject *parent)
    : ZDbSession(connectionName, driverName, parent)
{
    setUseSavepoint(false);
}

void ZAnalyticsDb::createTable(const QString &name, const QString &columns, const QSqlDatabase *on)
{
    QSqlQuery q(on ? *on : database());
    // Name and columns go into the SQL text itself, because SQL cannot bind identifiers as values.
    q.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS %1( %2 );").arg(name, columns));
    q.exec();
}

void ZAnalyticsDb::createTables(QSqlDatabase &on)
{
    createTable(QStringLiteral("events"), QStringLiteral("id INTEGER PRIMARY KEY, value TEXT"), &on);
    createTable(QStringLiteral("metadata"), QStringLiteral("name TEXT  PRIMARY KEY, value TEXT"), &on);
}

void ZAnalyticsDb::storeEvent(ZAnalyticsEvent *event)
{
    if (!event)
        return;
    execQuery(QStringLiteral("INSERT INTO events (value) VALUES(:value)"),
              {{QStringLiteral("value"), event->toJson()}});
    // The event must be on the heap, and the caller must not use it afterwards.
    event->deleteLater();
}

QList<ZAnalyticsRawEvent *> ZAnalyticsDb::takeEvents()
{
    QList<ZAnalyticsRawEvent *> events;
    QSqlQuery rows = execQuery(QStringLiteral("SELECT id,value FROM events"));
    while (rows.next())
        events << new ZAnalyticsRawEvent(rows.value(0).toInt(), rows.value(1).toString());
    // Ends the read before the same table is emptied.
    rows.finish();
    execQuery(QStringLiteral("DELETE FROM events"));
    return events;
}

QString ZAnalyticsDb::userId(bool create)
{
    if (!cachedUserId.isEmpty())
        return cachedUserId;
    QSqlQuery q = execQuery(QStringLiteral("SELECT value FROM metadata WHERE name=:name;"),
                            {{QStringLiteral("name"), QStringLiteral("user_id")}});
    if (q.next()) {
        cachedUserId = q.value(0).toString();
    } else if (create) {
        // The read ends before setUserId runs its own queries; that calls userId(false), finds
        // nothing and inserts the row.
        q.finish();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        setUserId(id);
        cachedUserId = id;
    }
    return cachedUserId;
}

void ZAnalyticsDb::setUserId(const QString &id)
{
    // Also fills the cache when an id is stored; name is the primary key, so there is room for one
    // user_id row.
    if (!userId(false).isEmpty())
        return;
    execQuery(QStringLiteral("INSERT INTO metadata (name,value) VALUES(:name, :value)"),
              {{QStringLiteral("name"), QStringLiteral("user_id")}, {QStringLiteral("value"), id}});
}
