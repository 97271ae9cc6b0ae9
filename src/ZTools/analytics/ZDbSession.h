#pragma once
// One named database connection on one database file: opened with fixed
// SQLite settings, its schema made by the subclass on every new connection,
// statements run without reporting their errors (the returned query carries
// them), optionally every change kept inside one savepoint until committed.
//
// SQLite files keep their rollback journal (journal_mode DELETE, synchronous
// NORMAL), so a crash in the middle of a write cannot leave a damaged store.
// A file that does not open as a database, or fails "PRAGMA quick_check", is
// erased and made again: the store is a buffer of usage facts, never the only
// copy of anything the user made.
#include <QList>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

class ZDbSession : public QObject
{
    Q_OBJECT
public:
    ZDbSession(const QString &connectionName, const QString &driverName, QObject *parent = nullptr);

    void setUseSavepoint(bool on) { useSavepoint = on; }
    QString filePath() const { return path; }
    QSqlDatabase &database() { return db; }

    QSqlDatabase openDb(const QString &connectionName, const QString &filePath);
    QSqlQuery execQuery(const QString &statement);
    QSqlQuery execQuery(const QString &statement, const QList<QPair<QString, QVariant>> &bindings);
    QSqlQuery execQueries(const QStringList &statements);

public slots:
    void commitAll();
    void cancelAll();
    virtual void setFilePath(const QString &filePath);
    void copyDbTo(const QString &filePath);
    void eraseDb();
    void close();

protected:
    virtual void createTables(QSqlDatabase &database) = 0;
    virtual QStringList tableNames() = 0;

private:
    void closeConnection();
    QSqlDatabase openFile(const QString &connectionName, const QString &filePath, bool *healthy);

    bool useSavepoint = false;
    QString connection;
    QString path;
    QString driver;
    QSqlDatabase db;
};
