/*
 * Manages the life of one named connection. setFilePath() closes the old connection, and openDb()
 * opens the new file through openFile(), which checks it, replaces it once if the check fails, and
 * has the subclass create the tables. The statement methods then work on that connection, and
 * commitAll() and cancelAll() move or rewind the savepoint if it is in use. Throughout, handles
 * and queries must be gone before removeDatabase(), or Qt warns that the connection is still in
 * use.
 */
#include "ZTools/analytics/ZDbSession.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

Q_LOGGING_CATEGORY(lcDbSession, "dbsession", QtWarningMsg)

ZDbSession::ZDbSession(const QString &connectionName, const QString &driverName, QObject *parent)
    : QObject(parent), connection(connectionName), driver(driverName)
{
}

// healthy turns false only when quick_check does not answer "ok". An empty path, a failed open or
// another driver leaves it true, so openDb() does not erase the file in those cases.
QSqlDatabase ZDbSession::openFile(const QString &connectionName, const QString &filePath, bool *healthy)
{
    *healthy = true;
    if (QSqlDatabase::contains(connectionName)) {
        {
            // The inner block ends this handle before the connection is removed; false keeps the
            // lookup from opening the database.
            QSqlDatabase old = QSqlDatabase::database(connectionName, false);
            old.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }
    if (filePath.isEmpty())
        return QSqlDatabase();
    QSqlDatabase d = QSqlDatabase::addDatabase(driver, connectionName);
    d.setDatabaseName(filePath);
    if (d.isValid() && !d.open())
        qCWarning(lcDbSession) << "[openDb]" << filePath << "Error while opening" << d.lastError().text();
    if (d.isOpen() && driver == QLatin1String("QSQLITE")) {
        QSqlQuery q(d);
        // A damaged file reads as "not a database" at the first statement.
        *healthy = q.exec(QStringLiteral("PRAGMA quick_check")) && q.next()
                   && q.value(0).toString() == QLatin1String("ok");
        q.finish();
        if (*healthy) {
            // These run before createTables() and before any savepoint: SQLite applies page_size
            // to a database that is still empty, and cannot change the journal mode inside a
            // transaction.
            for (const char *pragma : {"PRAGMA page_size = 4096", "PRAGMA cache_size = 16384",
                                       "PRAGMA temp_store = MEMORY", "PRAGMA journal_mode = DELETE",
                                       "PRAGMA locking_mode = EXCLUSIVE", "PRAGMA synchronous = NORMAL"}) {
                q.prepare(QString::fromLatin1(pragma));
                q.exec();
            }
        }
    }
    return d;
}

QSqlDatabase ZDbSession::openDb(const QString &connectionName, const QString &filePath)
{
    bool healthy = true;
    QSqlDatabase d = openFile(connectionName, filePath, &healthy);
    if (!healthy && filePath != QLatin1String(":memory:")) {
        qCWarning(lcDbSession) << "[openDb]" << filePath << "is damaged and is made again";
        d.close();
        d = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        QFile::remove(filePath);
        // A leftover journal belongs to the erased file; SQLite could try to roll it back into the
        // new one.
        QFile::remove(filePath + QStringLiteral("-journal"));
        d = openFile(connectionName, filePath, &healthy);
    }
    // Runs on every open, also for existing files and for the target of copyDbTo(), so the
    // subclass must cope with tables that are already there.
    if (d.isOpen())
        createTables(d);
    return d;
}

QSqlQuery ZDbSession::execQuery(const QString &statement)
{
    if (!db.isValid() || !db.isOpen())
        return QSqlQuery();
    QSqlQuery q(db);
    q.prepare(statement);
    q.exec();
    return q;
}

QSqlQuery ZDbSession::execQuery(const QString &statement, const QList<QPair<QString, QVariant>> &bindings)
{
    QSqlQuery q(db);
    q.prepare(statement);
    // Names are passed without the colon: {"value", text} fills ":value".
    for (const auto &b : bindings)
        q.bindValue(QLatin1Char(':') + b.first, b.second);
    q.exec();
    return q;
}

QSqlQuery ZDbSession::execQueries(const QStringList &statements)
{
    if (!db.isValid() || !db.isOpen())
        return QSqlQuery();
    QSqlQuery q(db);
    // A failing statement does not stop the later ones, and the returned query tells only about
    // the last.
    for (const QString &s : statements) {
        q.prepare(s);
        q.exec();
    }
    return q;
}

void ZDbSession::commitAll()
{
    if (useSavepoint) {
        // Releasing the outermost savepoint commits its changes; the new one starts the next
        // batch. Without a savepoint each statement has already committed itself.
        execQueries({QStringLiteral("RELEASE SAVEPOINT load;")});
        execQueries({QStringLiteral("SAVEPOINT load;")});
    }
}

void ZDbSession::cancelAll()
{
    if (useSavepoint)
        execQueries({QStringLiteral("ROLLBACK TO SAVEPOINT load;")});
}

void ZDbSession::closeConnection()
{
    if (!db.isValid() || !db.isOpen())
        return;
    // With a savepoint in use, changes not yet passed to commitAll() are discarded here, also when
    // setFilePath() switches files.
    cancelAll();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
}

void ZDbSession::setFilePath(const QString &filePath)
{
    closeConnection();
    path = filePath;
    if (path.isEmpty())
        return;
    db = openDb(connection, path);
    // The savepoint is opened only here, so setUseSavepoint() has to be called before the path is
    // set.
    if (useSavepoint)
        execQueries({QStringLiteral("SAVEPOINT load;")});
}

void ZDbSession::copyDbTo(const QString &filePath)
{
    if (filePath == path)
        return;
    const QString copyName = connection + QStringLiteral("_copy");
    {
        // openDb() creates the tables in the target. Rows are added to those already in it, and a
        // row whose insert fails is left out while the copy goes on.
        QSqlDatabase target = openDb(copyName, filePath);
        QSqlDriver *quote = db.isValid() ? db.driver() : nullptr;
        auto identifier = [quote](const QString &name) {
            return quote ? quote->escapeIdentifier(name, QSqlDriver::FieldName) : name;
        };
        for (const QString &table : tableNames()) {
            const QString tableId = quote ? quote->escapeIdentifier(table, QSqlDriver::TableName) : table;
            QSqlQuery rows = execQuery(QStringLiteral("SELECT * FROM %1").arg(tableId));
            if (!rows.isActive())
                continue;
            while (rows.next()) {
                const QSqlRecord record = rows.record();
                QStringList columns, placeholders;
                for (int i = 0; i < record.count(); ++i) {
                    columns << identifier(record.fieldName(i));
                    // Placeholders are numbered by position, because a column name may hold
                    // characters that a placeholder cannot: columns id and "a b" get :c0 and :c1.
                    placeholders << QStringLiteral(":c%1").arg(i);
                }
                QSqlQuery insert(target);
                insert.prepare(QStringLiteral("INSERT INTO ") + tableId + QStringLiteral(" (")
                               + columns.join(QStringLiteral(", ")) + QStringLiteral(") ")
                               + QStringLiteral(" VALUES (") + placeholders.join(QStringLiteral(", "))
                               + QStringLiteral(");"));
                for (int i = 0; i < record.count(); ++i)
                    insert.bindValue(placeholders[i], rows.value(i));
                insert.exec();
            }
        }
        target.close();
    }
    QSqlDatabase::removeDatabase(copyName);
}

void ZDbSession::eraseDb()
{
    // The connection must let go of the file before it is removed. The path is kept, so filePath()
    // still returns it afterwards.
    closeConnection();
    if (path != QLatin1String(":memory:") && QFile::exists(path))
        QFile::remove(path);
}

void ZDbSession::close()
{
    closeConnection();
}
