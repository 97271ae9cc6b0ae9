#pragma once
// The SQLite store of usage events: table "events" (the buffered events as
// JSON text), table "metadata" (the user id) and the senders' own tables.
#include "ZTools/analytics/ZDbSession.h"

#include <QList>

class ZAnalyticsEvent;
class ZAnalyticsRawEvent;

class ZAnalyticsDb : public ZDbSession
{
    Q_OBJECT
public:
    ZAnalyticsDb(const QString &connectionName, const QString &driverName, QObject *parent = nullptr);

    // "CREATE TABLE IF NOT EXISTS <name>( <columns> );" on `db`, or on the
    // store's own connection when none is given.
    void createTable(const QString &name, const QString &columns, const QSqlDatabase *db = nullptr);
    // Writes the event's JSON text and takes the event over.
    void storeEvent(ZAnalyticsEvent *event);
    // Every stored event in recording order; the table is then empty.
    QList<ZAnalyticsRawEvent *> takeEvents();
    QString userId(bool create);
    // A stored id is never replaced.
    void setUserId(const QString &id);

public slots:
    void setFilePath(const QString &filePath) override { ZDbSession::setFilePath(filePath); }

protected:
    void createTables(QSqlDatabase &db) override;
    QStringList tableNames() override { return {QStringLiteral("events")}; }

private:
    QString cachedUserId;
};
