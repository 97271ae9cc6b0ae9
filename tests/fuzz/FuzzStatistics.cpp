// The usage-statistics stores end to end over arbitrary files, in the order
// the program uses them: the SQLite store (an input that starts as an SQLite
// database does) or the file store (any other input) is opened, its user id
// read and set, the statistics sender attached, one event stored, every event
// taken out and handed to the sender, whose queue is read as well; the sender
// builds each hit's form but posts nothing (it has no network).
// Neither store crashes or reads out of bounds. A damaged file store reads as empty and is never written over;
// a readable one hands back what it held and the event stored, and keeps the
// rest of its document but for the user id and the sender's emptied queue.
#include "FuzzSupport.h"
#include "ZTools/analytics/ZAnalyticsDb.h"
#include "ZTools/analytics/ZAnalyticsEvent.h"
#include "ZTools/analytics/ZAnalyticsFile.h"
#include "ZTools/analytics/ZAnalyticsProviderGoogleAnalytics.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

namespace {

const QString kUserId = QStringLiteral("{0f3c5e4a-1b2c-4d5e-8f90-a1b2c3d4e5f6}");
const QString kQueue = QStringLiteral("providerGA");

ZAnalyticsEvent *newEvent()
{
    auto *e = new ZAnalyticsEvent;
    e->setType(ZAnalyticsEvent::EventCounter);
    e->setCategory(QStringLiteral("render"));
    e->setName(QStringLiteral("done"));
    e->setTimestamp(1750000000000LL);
    e->setValue(QVariantMap{{QStringLiteral("jpeg"), 2}, {QStringLiteral("tiff"), 1}});
    return e;
}

// What the sender makes of each event: the form of every hit.
void send(ZAnalyticsProviderGoogleAnalytics &sender, const QList<ZAnalyticsRawEvent *> &events)
{
    sender.sendEvents(events);
    for (const ZAnalyticsRawEvent *e : events)
        sender.hitBody(e->value());
}

void databaseStore(const QString &path, ZAnalyticsProviderGoogleAnalytics &sender)
{
    // The database is the file's own (its schema, its triggers): the store
    // may fail to write to it, but neither crashes.
    {
        ZAnalyticsDb db(QStringLiteral("fuzz"), QStringLiteral("QSQLITE"));
        db.setFilePath(path); // a damaged file is made again
        db.userId(false);
        db.setUserId(kUserId);
        db.userId(true);
        sender.setDb(&db);
        const QList<ZAnalyticsRawEvent *> held = db.takeEvents();
        send(sender, held);
        qDeleteAll(held);
        db.storeEvent(newEvent());
        db.commitAll();
        const QString copy = path + QStringLiteral(".copy");
        db.copyDbTo(copy);
        const QList<ZAnalyticsRawEvent *> taken = db.takeEvents();
        send(sender, taken);
        qDeleteAll(taken);
        sender.setDb(nullptr);
        db.close();
        ZAnalyticsDb copied(QStringLiteral("fuzz-copy"), QStringLiteral("QSQLITE"));
        copied.setFilePath(copy);
        const QList<ZAnalyticsRawEvent *> again = copied.takeEvents();
        qDeleteAll(again);
        copied.eraseDb();
    }
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral(".copy-journal"));
}

void fileStore(const QString &path, const QByteArray &bytes, ZAnalyticsProviderGoogleAnalytics &sender)
{
    ZAnalyticsFile store;
    store.setFilePath(path);
    const QJsonObject before = store.readDocument();
    // The sender's queue of an earlier run, as its batch reads it.
    for (const QJsonValue &hit : store.array(kQueue))
        sender.hitBody(hit.toString());
    store.userId();
    store.setUserId(kUserId);
    sender.setFile(&store); // empties the queue
    ZAnalyticsEvent *e = newEvent();
    const QString json = e->toJson();
    store.storeEvent(e);
    const QList<ZAnalyticsRawEvent *> taken = store.takeEvents();
    send(sender, taken);
    sender.setFile(nullptr);
    const QJsonObject after = store.readDocument();

    if (before.isEmpty()) {
        // Unreadable: nothing taken, left byte for byte as it was.
        QFile f(path);
        if (!taken.isEmpty() || !f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
            std::abort();
    } else {
        const int held = before.value(QStringLiteral("events")).toArray().size();
        if (taken.size() != held + 1 || taken.last()->value() != json)
            std::abort();
        QJsonObject expected = before;
        expected.insert(QStringLiteral("events"), QJsonArray());
        expected.insert(QStringLiteral("userId"), kUserId);
        expected.insert(kQueue, QJsonArray());
        if (after != expected)
            std::abort();
    }
    qDeleteAll(taken);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char sqlite[] = "SQLite format 3";
    const bool database = size >= sizeof sqlite && std::memcmp(data, sqlite, sizeof sqlite) == 0;
    const std::string path = VoxFuzz::writeInput(data, size, database ? ".db" : ".stats");
    if (path.empty())
        return 0;
    // No network: the sender builds its hits and posts none.
    ZAnalyticsProviderGoogleAnalytics sender(nullptr, QStringLiteral("UA-0000-1"), QStringLiteral("Vistamer Oxel"),
                                             QStringLiteral("https://statistics.invalid"));
    if (database)
        databaseStore(QString::fromStdString(path), sender);
    else
        fileStore(QString::fromStdString(path), QByteArray(reinterpret_cast<const char *>(data), int(size)), sender);
    // The events the stores let go of.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
