// Usage statistics: events and their JSON form, the manager's buffering and
// flushes, the two stores, the Measurement Protocol sender against a loopback
// server, and the application's start and end of a run.
#include "common/AddressLimit.h"
#include "common/SignalWait.h"
#include "ZTools/ZAnalyticsManager.h"
#include "ZTools/analytics/ZAnalyticsDb.h"
#include "ZTools/analytics/ZAnalyticsEvent.h"
#include "ZTools/analytics/ZAnalyticsFile.h"
#include "ZTools/analytics/ZAnalyticsProviderGoogleAnalytics.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"
#include "ZTools/analytics/ZAnalyticsSession.h"

#include "common/TestData.h"
#include "common/UploadServer.h"
#include "common/DamagedStore.h"
#include "common/WatchedPipe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

constexpr int kPatience = 20000;

template <class Pred> bool waitUntil(Pred pred, int ms = kPatience) { return VoxTest::waitUntil(pred, ms); }

// Each test gets a fresh manager whose data folder and organisation-wide
// settings lie in a temporary folder; the process's own are restored after.
class Analytics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZAnalyticsManager::destroyInstance();
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    }
    void TearDown() override
    {
        ZAnalyticsManager::destroyInstance();
        QCoreApplication::processEvents(); // deferred deletions
        if (oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QDir::homePath() + QStringLiteral("/.config"));
    }
    QString platformDef()
    {
        return QSettings(QStringLiteral("Orvek"), QString()).value(QStringLiteral("platformDef")).toString();
    }
    QTemporaryDir dir;
    QByteArray oldData;
};

// A sender that records what each flush hands it.
class RecordingProvider : public ZAnalyticsProvider
{
public:
    QList<QStringList> batches;
    int initialised = 0;

protected:
    void initStorage() override { ++initialised; }
    void sendPendingEvents() override { batches << QStringList(); }
    void sendRawEvent(ZAnalyticsRawEvent *event) override { batches.last() << event->value(); }
};

QString eventJson(const QString &category, const QString &name, const QVariant &value, qint64 timestamp)
{
    ZAnalyticsEvent e;
    e.setCategory(category);
    e.setName(name);
    e.setValue(value);
    e.setTimestamp(timestamp);
    return e.toJson();
}

} // namespace

// The JSON form and its reading: exact text, the unknown type, an array
// document, text that is no JSON.
TEST(ZAnalyticsEvent, JsonForm)
{
    ZAnalyticsEvent e;
    e.setCategory(QStringLiteral("Files"));
    e.setName(QStringLiteral("Open"));
    e.setTimestamp(1000);
    e.setValue(3);
    EXPECT_EQ(e.toJson(), QStringLiteral("{\"category\":\"Files\",\"name\":\"Open\",\"timestamp\":1000,"
                                         "\"type\":\"action\",\"value\":3}"));

    e.setType(ZAnalyticsEvent::EventType(7));
    EXPECT_TRUE(e.toJson().contains(QStringLiteral("\"type\":\"unknow\"")));
    ZAnalyticsEvent back;
    back.setType(ZAnalyticsEvent::EventCounter);
    back.fromJson(e.toJson());
    EXPECT_EQ(back.type(), ZAnalyticsEvent::EventAction);
    EXPECT_EQ(back.timestamp(), 1000);
    EXPECT_EQ(back.value().toDouble(), 3.0);

    QSignalSpy names(&back, &ZAnalyticsEvent::nameChanged);
    back.fromJson(QStringLiteral("not json"));
    EXPECT_EQ(back.name(), QStringLiteral("Open"));
    EXPECT_EQ(names.count(), 0);
    back.fromJson(QStringLiteral("[1]"));
    EXPECT_EQ(back.timestamp(), 0);
    EXPECT_TRUE(back.name().isEmpty());
    EXPECT_TRUE(back.category().isEmpty());
    EXPECT_FALSE(back.value().isValid());
    EXPECT_EQ(names.count(), 1);

    // Setting what is already there emits nothing; a map comes back as a map.
    QSignalSpy values(&back, &ZAnalyticsEvent::valueChanged);
    back.setValue(QVariant());
    EXPECT_EQ(values.count(), 0);
    back.setValue(QVariantMap{{QStringLiteral("a"), 1}});
    ZAnalyticsEvent mapped;
    mapped.fromJson(back.toJson());
    EXPECT_EQ(mapped.value().toMap().value(QStringLiteral("a")).toInt(), 1);
}

TEST(ZAnalyticsEvent, TimerAndCounter)
{
    ZAnalyticsEventCounter counter;
    EXPECT_EQ(counter.type(), ZAnalyticsEvent::EventCounter);
    counter.increase();
    counter.increase();
    for (int i = 0; i < 3; ++i)
        counter.decrease();
    EXPECT_EQ(counter.value().toInt(), -1);

    ZAnalyticsEventTimer timer;
    EXPECT_EQ(timer.type(), ZAnalyticsEvent::EventDuration);
    EXPECT_EQ(timer.value().toInt(), 0);
    timer.start();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 30) {
    }
    timer.stop();
    EXPECT_GE(timer.value().toLongLong(), 30);
    EXPECT_EQ(timer.value().userType(), int(QMetaType::LongLong));
    timer.start();
    EXPECT_EQ(timer.value().toLongLong(), 0);
}

// Nine events ask no flush, the tenth and every later one do; raising the
// threshold after 15 silences the requests until 100; a flush hands every
// stored event to each sender and still calls them with nothing stored.
TEST_F(Analytics, ManagerBuffersAndFlushes)
{
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    auto *a = new RecordingProvider, *b = new RecordingProvider;
    m->addProvider(a);
    m->addProvider(b);
    EXPECT_EQ(a->parent(), m);
    QSignalSpy asked(m, &ZAnalyticsManager::flushEventsAsked);
    for (int i = 1; i <= 15; ++i) {
        m->sendEventAction(QStringLiteral("C"), QStringLiteral("E%1").arg(i), i);
        EXPECT_EQ(asked.count(), std::max(0, i - 9)) << i;
    }
    // The store exists now and both senders were given it.
    EXPECT_EQ(a->initialised, 1);
    EXPECT_TRUE(QFile::exists(ZAnalyticsManager::storePath()));
    m->setMaxEventsBufferised(100);
    asked.clear();
    for (int i = 16; i <= 100; ++i)
        m->sendEventAction(QStringLiteral("C"), QStringLiteral("E%1").arg(i), i);
    EXPECT_EQ(asked.count(), 1); // the 100th
    m->sendEvent(new ZAnalyticsEvent, false);
    EXPECT_EQ(asked.count(), 1);

    // The queued requests run from the event loop: the first takes everything.
    ASSERT_TRUE(waitUntil([&] { return a->batches.size() >= 1; }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(a->batches.isEmpty());
    EXPECT_EQ(a->batches[0].size(), 101);
    EXPECT_TRUE(a->batches[0][0].contains(QStringLiteral("\"name\":\"E1\"")));
    EXPECT_EQ(a->batches, b->batches);
    const int before = a->batches.size();
    m->flushEvents(false);
    EXPECT_EQ(a->batches.size(), before + 1);
    EXPECT_TRUE(a->batches.last().isEmpty());
}

// Timers and counters: one key for "AB"+"C" and "A"+"BC"; a restarted timer
// counts from the second start; three up and one down flush as 2; nothing
// while inactive, and a timer started before can be stopped after.
TEST_F(Analytics, TimersAndCounters)
{
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    auto *p = new RecordingProvider;
    m->addProvider(p);
    m->startTimerEvent(QStringLiteral("AB"), QStringLiteral("C"));
    m->startTimerEvent(QStringLiteral("A"), QStringLiteral("BC"));
    m->stopTimerEvent(QStringLiteral("AB"), QStringLiteral("C"));
    m->stopTimerEvent(QStringLiteral("A"), QStringLiteral("BC")); // already stopped
    m->stopTimerEvent(QStringLiteral("X"), QStringLiteral("never"));
    for (int i = 0; i < 3; ++i)
        m->increaseCounterEvent(QStringLiteral("AB"), QStringLiteral("C"));
    m->decreaseCounterEvent(QStringLiteral("A"), QStringLiteral("BC"));
    m->decreaseCounterEvent(QStringLiteral("N"), QStringLiteral("ew"));

    m->startTimerEvent(QStringLiteral("T"), QStringLiteral("run"));
    m->setIsActive(false);
    m->sendEventAction(QStringLiteral("Off"), QStringLiteral("ignored"), 1);
    auto *discarded = new ZAnalyticsEvent;
    QSignalSpy gone(discarded, &QObject::destroyed);
    m->sendEvent(discarded);
    m->increaseCounterEvent(QStringLiteral("Off"), QStringLiteral("counter"));
    m->setIsActive(true);
    m->stopTimerEvent(QStringLiteral("T"), QStringLiteral("run"));

    m->flushEvents(false);
    ASSERT_EQ(p->batches.size(), 1);
    const QStringList events = p->batches[0];
    ASSERT_EQ(events.size(), 4) << events.join(QLatin1Char('\n')).toStdString();
    QList<ZAnalyticsEvent *> parsed;
    QStringList names;
    for (const QString &json : events) {
        auto *e = new ZAnalyticsEvent;
        e->fromJson(json);
        names << e->category() + QLatin1Char('|') + e->name() + QLatin1Char('=') + e->value().toString();
        parsed << e;
    }
    EXPECT_EQ(names[0].left(6), QStringLiteral("AB|C=0")); // the first timer, stopped at once
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("T|run=")));
    QStringList counters = names.mid(2);
    counters.sort();
    EXPECT_EQ(counters, QStringList({QStringLiteral("AB|C=2"), QStringLiteral("N|ew=-1")}));
    EXPECT_EQ(parsed[0]->type(), ZAnalyticsEvent::EventDuration);
    EXPECT_EQ(parsed[2]->type(), ZAnalyticsEvent::EventCounter);
    qDeleteAll(parsed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gone.count(), 1);
}

// The anonymous id: an existing "platformDef" is reused, else a new braced
// UUID is written; nothing at all is made before the first recorded event.
TEST_F(Analytics, PlatformIdAndNothingWrittenEarly)
{
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    m->setIsActive(false);
    m->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
    m->flushEvents(false);
    m->waitBeforeExit();
    EXPECT_FALSE(QFile::exists(ZAnalyticsManager::storePath()));
    EXPECT_TRUE(platformDef().isEmpty());
    EXPECT_TRUE(m->userId().isEmpty());

    m->setIsActive(true);
    m->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
    const QString made = platformDef();
    EXPECT_EQ(made.size(), 38);
    EXPECT_TRUE(made.startsWith(QLatin1Char('{')) && made.endsWith(QLatin1Char('}')));
    EXPECT_EQ(m->userId(), made);
    EXPECT_EQ(QFileInfo(ZAnalyticsManager::storePath()).fileName(), QStringLiteral("68c4283db8074b12df1660b31c0220a9"));

    ZAnalyticsManager::destroyInstance();
    QSettings(QStringLiteral("Orvek"), QString()).setValue(QStringLiteral("platformDef"), QStringLiteral("{kept}"));
    ZAnalyticsManager *again = ZAnalyticsManager::instance();
    again->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
    EXPECT_EQ(again->userId(), QStringLiteral("{kept}"));
}

// The database store: ids, event order, and a damaged file made again.
TEST(ZAnalyticsDb, StoreAndUserId)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store"));
    QString id;
    {
        ZAnalyticsDb db(QStringLiteral("test-db"), QStringLiteral("QSQLITE"));
        db.setFilePath(path);
        EXPECT_TRUE(db.userId(false).isEmpty());
        id = db.userId(true);
        EXPECT_EQ(id.size(), 36);
        EXPECT_FALSE(id.contains(QLatin1Char('{')));
        db.setUserId(QStringLiteral("other"));
        EXPECT_EQ(db.userId(false), id);

        EXPECT_TRUE(db.takeEvents().isEmpty());
        db.storeEvent(nullptr);
        for (int i = 0; i < 3; ++i) {
            auto *e = new ZAnalyticsEvent;
            e->setName(QStringLiteral("e%1").arg(i));
            db.storeEvent(e);
        }
        const QList<ZAnalyticsRawEvent *> taken = db.takeEvents();
        ASSERT_EQ(taken.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(taken[i]->value().contains(QStringLiteral("\"e%1\"").arg(i)));
        EXPECT_LT(taken[0]->id(), taken[1]->id());
        qDeleteAll(taken);
        EXPECT_TRUE(db.takeEvents().isEmpty());

        // The rollback journal is kept.
        QSqlQuery q = db.execQuery(QStringLiteral("PRAGMA journal_mode"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("delete"));
        q.finish();
        db.close();
    }
    {
        ZAnalyticsDb db(QStringLiteral("test-db"), QStringLiteral("QSQLITE"));
        db.setFilePath(path);
        EXPECT_EQ(db.userId(false), id);
        db.close();
    }
    // A file that is no database is erased and made again, empty and working.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    {
        ZAnalyticsDb db(QStringLiteral("test-db"), QStringLiteral("QSQLITE"));
        db.setFilePath(path);
        EXPECT_TRUE(db.userId(false).isEmpty());
        auto *e = new ZAnalyticsEvent;
        db.storeEvent(e);
        const QList<ZAnalyticsRawEvent *> taken = db.takeEvents();
        EXPECT_EQ(taken.size(), 1);
        qDeleteAll(taken);
        db.close();
    }
    QCoreApplication::processEvents();
}

// The copy of the tables to another file, and erasing.
TEST(ZAnalyticsDb, CopyAndErase)
{
    QTemporaryDir dir;
    ZAnalyticsDb db(QStringLiteral("copy-db"), QStringLiteral("QSQLITE"));
    db.setFilePath(dir.filePath(QStringLiteral("a")));
    for (int i = 0; i < 2; ++i)
        db.storeEvent(new ZAnalyticsEvent);
    db.copyDbTo(dir.filePath(QStringLiteral("a"))); // itself: nothing
    db.copyDbTo(dir.filePath(QStringLiteral("b")));
    {
        ZAnalyticsDb copy(QStringLiteral("copy-b"), QStringLiteral("QSQLITE"));
        copy.setFilePath(dir.filePath(QStringLiteral("b")));
        const QList<ZAnalyticsRawEvent *> taken = copy.takeEvents();
        EXPECT_EQ(taken.size(), 2);
        qDeleteAll(taken);
        copy.close();
    }
    db.eraseDb();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a"))));
    QCoreApplication::processEvents();
}

// The file store: created by the first event, ids by position, and a damaged
// file neither read nor overwritten.
TEST(ZAnalyticsFile, StoreAndDamage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store"));
    ZAnalyticsFile none;
    EXPECT_TRUE(none.readDocument().isEmpty());

    ZAnalyticsFile f;
    f.setFilePath(path);
    auto *e = new ZAnalyticsEvent;
    e->setName(QStringLiteral("first"));
    f.storeEvent(e);
    ASSERT_TRUE(QFile::exists(path));
    f.setUserId(QStringLiteral("u1"));
    f.setUserId(QStringLiteral("u2")); // the file store replaces it
    EXPECT_EQ(f.userId(), QStringLiteral("u2"));
    const QList<ZAnalyticsRawEvent *> taken = f.takeEvents();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0]->id(), 0);
    EXPECT_TRUE(taken[0]->value().contains(QStringLiteral("\"first\"")));
    qDeleteAll(taken);
    EXPECT_TRUE(f.takeEvents().isEmpty());

    const QByteArray damaged("\xff\x01garbage", 9);
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
    }
    f.storeEvent(new ZAnalyticsEvent);
    EXPECT_TRUE(f.takeEvents().isEmpty());
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), damaged);
    QCoreApplication::processEvents();
}

namespace {

// Reads the store at `path` with 512 MiB of address space beyond what the
// process maps, then ends with 0 when it read as damaged (3 when it did not).
[[noreturn]] void readUnderAddressLimit(const QString &path)
{
    VoxTest::limitAddressSpace(512ull << 20);
    ZAnalyticsFile f;
    f.setFilePath(path);
    std::_Exit(f.readDocument().isEmpty() ? 0 : 3);
}

} // namespace

// A damaged store of a few bytes that declares a string or a map far longer
// than itself reads as damaged without setting room aside for it (before, a
// 9-byte file asked for 1.7 GB, and where that much was not to be had the
// program ended), and stays as it was.
TEST(ZAnalyticsFile, DeclaredLengthsBeyondTheFileReadAsDamaged)
{
    VOX_ADDRESS_LIMIT_OR_SKIP();
    const QByteArray cases[] = {
        QByteArray("\x7a\x65\x76\x01\x65" "efnts", 9),                // a text of 1.7 GB
        QByteArray("\xa1\x61" "a" "\x5a\x65\x76\x01\x65" "efnts", 12), // {"a": bytes of 1.7 GB}
        QByteArray("\xa1\x61" "a" "\x9a\x65\x76\x01\x65" "\x01", 9),  // {"a": an array of 1.7 G items}
        QByteArray("\xba\x65\x76\x01\x65" "efnts", 9),                // a map of 1.7 G pairs
    };
    QTemporaryDir dir;
    int n = 0;
    for (const QByteArray &bytes : cases) {
        const QString path = dir.filePath(QStringLiteral("store%1").arg(++n));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        EXPECT_EXIT(readUnderAddressLimit(path), ::testing::ExitedWithCode(0), "") << n;
        ZAnalyticsFile f;
        f.setFilePath(path);
        f.storeEvent(new ZAnalyticsEvent);
        EXPECT_TRUE(f.takeEvents().isEmpty()) << n;
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), bytes) << n;
    }
    QCoreApplication::processEvents();
}

namespace {

// The network object of the tests: it records each body in the order the
// sender posts it (the server may see parallel connections in another order).
class RecordingNetwork : public QNetworkAccessManager
{
public:
    QList<QByteArray> bodies;
    std::function<void()> onPost;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        if (onPost)
            onPost();
        bodies << (data ? data->peek(data->size()) : QByteArray());
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// A sender over a loopback server, attached to the manager's database store.
struct SenderFixture
{
    explicit SenderFixture(const QString &address)
    {
        ZAnalyticsManager *m = ZAnalyticsManager::instance();
        m->setVersion(QStringLiteral("4.4.1.400"));
        m->setMaxEventsBufferised(1000);
        sender = new ZAnalyticsProviderGoogleAnalytics(&network, QStringLiteral("UA-1 2&3"), QStringLiteral("App"),
                                                       address);
        sender->setExitTimeout(300);
        m->addProvider(sender);
    }
    ZAnalyticsDb *db() { return sender->db(); }
    int queued()
    {
        QSqlQuery q = db()->execQuery(QStringLiteral("SELECT COUNT(*) FROM providerGA"));
        return q.next() ? q.value(0).toInt() : -1;
    }
    RecordingNetwork network;
    ZAnalyticsProviderGoogleAnalytics *sender;
};

QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

// One hit's form body and headers, exactly.
TEST_F(Analytics, SenderHitBody)
{
    UploadServer server;
    SenderFixture f(server.base());
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    m->sendEventAction(QStringLiteral("Files"), QStringLiteral("Open"), 3); // makes the store and the id
    m->flushEvents(false);
    ASSERT_TRUE(waitUntil([&] { return server.uploads.size() == 1; }));
    const QString ua = QStringLiteral("App/4.4.1.400 (X11;U;Linux ") + QSysInfo::currentCpuArchitecture()
                       + QLatin1Char(')');
    EXPECT_EQ(f.sender->userAgent(), ua);
    const QString expected = QStringLiteral("v=1&tid=UA-1%202%263&cid=") + enc(m->userId())
                             + QStringLiteral("&an=App&av=4.4.1.400&t=event&ua=") + enc(ua) + QStringLiteral("&ul=")
                             + enc(QLocale::system().bcp47Name())
                             + QStringLiteral("&dp=%2Fapp%2FApp%2FFiles%2FOpen&ec=Files&ea=Open&ev=3");
    const ReceivedUpload &u = server.uploads[0];
    EXPECT_EQ(QString::fromLatin1(u.body), expected);
    EXPECT_EQ(u.path, "/collect");
    EXPECT_TRUE(u.head.contains("User-Agent: " + ua.toLatin1())) << u.head.constData();
    EXPECT_TRUE(u.head.contains("application/x-www-form-urlencoded"));

    // No value: "ev" is there, empty; a map value of a split hit: "el" first.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(f.sender->hitBody(eventJson(QStringLiteral("a"), QStringLiteral("b"), QVariant(), now)).endsWith("&ea=b&ev="));
    EXPECT_TRUE(f.sender->hitBody(eventJson(QStringLiteral("a"), QStringLiteral("b"),
                                            QVariantMap{{QStringLiteral("label"), QStringLiteral("x")},
                                                        {QStringLiteral("value"), 5}},
                                            now))
                    .endsWith("&ea=b&el=x&ev=5"));
    m->waitBeforeExit();
}

// A map value is split into one hit per entry; queued hits go first and the
// queue is empty before the first post; failures come back to the queue as
// the same JSON; old events are dropped.
TEST_F(Analytics, SenderBatchesAndQueue)
{
    UploadServer server;
    SenderFixture f(server.base());
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    m->sendEventAction(QStringLiteral("Map"), QStringLiteral("m"), QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    m->flushEvents(false);
    ASSERT_TRUE(waitUntil([&] { return server.uploads.size() == 2; }));
    ASSERT_EQ(f.network.bodies.size(), 2);
    EXPECT_TRUE(f.network.bodies[0].endsWith("&el=a&ev=1"));
    EXPECT_TRUE(f.network.bodies[1].endsWith("&el=b&ev=2"));

    // Failures: a 500 and a dropped connection each queue the hit's JSON.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const char *kind : {"500", "drop"}) {
        server.uploads.clear();
        server.status = QByteArray(kind) == "500" ? 500 : 200;
        server.drop = QByteArray(kind) == "drop";
        const QString json = eventJson(QStringLiteral("Fail"), QString::fromLatin1(kind), 1, now);
        f.sender->sendHit(json);
        ASSERT_TRUE(waitUntil([&] { return f.sender->pendingCount() == 0; })) << kind;
        QSqlQuery q = f.db()->execQuery(QStringLiteral("SELECT value FROM providerGA"));
        QStringList queued;
        while (q.next())
            queued << q.value(0).toString();
        EXPECT_EQ(queued.last(), json) << kind;
    }
    server.status = 200;
    server.drop = false;
    f.sender->sendHit(eventJson(QStringLiteral("Q"), QStringLiteral("third"), 1, now));
    ASSERT_TRUE(waitUntil([&] { return f.sender->pendingCount() == 0; }));
    // Make the third one fail too, by hand, so three wait.
    f.db()->execQuery(QStringLiteral("INSERT INTO providerGA (value) VALUES(:value)"),
                      {{QStringLiteral("value"), eventJson(QStringLiteral("Q"), QStringLiteral("third"), 1, now)}});
    ASSERT_EQ(f.queued(), 3);

    server.uploads.clear();
    f.network.bodies.clear();
    int queuedAtFirstPost = -1;
    f.network.onPost = [&] {
        if (queuedAtFirstPost < 0)
            queuedAtFirstPost = f.queued();
    };
    m->sendEventAction(QStringLiteral("New"), QStringLiteral("one"), 1);
    m->sendEventAction(QStringLiteral("New"), QStringLiteral("two"), 2);
    m->flushEvents(false);
    EXPECT_EQ(f.queued(), 0); // emptied before the posts went out
    ASSERT_EQ(f.network.bodies.size(), 5);
    EXPECT_TRUE(f.network.bodies[0].contains("&ec=Fail&ea=500&"));
    EXPECT_TRUE(f.network.bodies[1].contains("&ec=Fail&ea=drop&"));
    EXPECT_TRUE(f.network.bodies[2].contains("&ec=Q&ea=third&"));
    EXPECT_TRUE(f.network.bodies[3].contains("&ea=one&"));
    EXPECT_TRUE(f.network.bodies[4].contains("&ea=two&"));
    EXPECT_EQ(queuedAtFirstPost, 0);
    f.network.onPost = nullptr;
    ASSERT_TRUE(waitUntil([&] { return server.uploads.size() == 5; }));

    // Exactly ten days old is sent; one millisecond more is dropped.
    server.uploads.clear();
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    f.sender->sendHit(eventJson(QStringLiteral("Old"), QStringLiteral("kept"), 1, t - 864000000LL + 2000));
    f.sender->sendHit(eventJson(QStringLiteral("Old"), QStringLiteral("dropped"), 1, t - 864000001LL));
    ASSERT_TRUE(waitUntil([&] { return f.sender->pendingCount() == 0; }));
    ASSERT_EQ(server.uploads.size(), 1);
    EXPECT_TRUE(server.uploads[0].body.contains("&ea=kept&"));
    m->waitBeforeExit();
}

// A stored event may carry any timestamp: the far past is old, the far
// future recent, and neither end overflows the age (the store is untrusted).
TEST(ZAnalyticsProvider, AnyStoredTimestampIsJudgedWithoutOverflow)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 86400000LL;
    const struct
    {
        qint64 timestamp;
        bool recent;
    } cases[] = {{std::numeric_limits<qint64>::min(), false},
                 {std::numeric_limits<qint64>::min() + 1, false},
                 {0, false},
                 {now - 20 * day, false},
                 {now - day, true},
                 {now + day, true},
                 {std::numeric_limits<qint64>::max(), true}};
    for (const auto &c : cases) {
        ZAnalyticsEvent e;
        e.setTimestamp(c.timestamp);
        EXPECT_EQ(ZAnalyticsProvider::isEventRecent(&e), c.recent) << c.timestamp;
    }
}

// A server that never answers: the quit returns at the sender's time-out.
TEST_F(Analytics, QuitWaitsAtMostTheTimeout)
{
    UploadServer server;
    server.silent = true;
    SenderFixture f(server.base());
    ZAnalyticsManager *m = ZAnalyticsManager::instance();
    m->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
    QElapsedTimer t;
    t.start();
    m->waitBeforeExit();
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(f.sender->pendingCount(), 1);
}

// Addresses: https anywhere, http only to this machine; nothing is posted to
// a refused or empty address.
TEST_F(Analytics, SenderAddresses)
{
    EXPECT_TRUE(ZAnalyticsProviderHttp::isAllowedAddress(QUrl(QStringLiteral("https://stats.example.org/collect"))));
    EXPECT_TRUE(ZAnalyticsProviderHttp::isAllowedAddress(QUrl(QStringLiteral("http://127.0.0.1:9/collect"))));
    EXPECT_FALSE(ZAnalyticsProviderHttp::isAllowedAddress(QUrl(QStringLiteral("http://stats.example.org/collect"))));
    EXPECT_FALSE(ZAnalyticsProviderHttp::isAllowedAddress(QUrl(QStringLiteral("ftp://127.0.0.1/collect"))));
    for (const QString &address : {QStringLiteral("http://stats.example.org"), QString()}) {
        ZAnalyticsManager::destroyInstance();
        SenderFixture f(address);
        f.sender->sendHit(eventJson(QStringLiteral("C"), QStringLiteral("N"), 1, QDateTime::currentMSecsSinceEpoch()));
        EXPECT_EQ(f.sender->pendingCount(), 0);
    }
}

// The application's start and end of a run, with statistics off and on.
TEST_F(Analytics, SessionStartAndEnd)
{
    {
        ZAnalyticsSession session;
        ZAnalyticsSessionSettings off;
        off.version = QStringLiteral("4.4.1.400");
        off.trackingId = QStringLiteral("UA-1");
        off.collectionAddress = QStringLiteral("https://stats.example.org");
        session.start(off);
        EXPECT_FALSE(ZAnalyticsManager::instance()->isActive());
        EXPECT_EQ(session.network(), nullptr);
        session.stop(ZAnalyticsSessionFacts());
        EXPECT_EQ(ZAnalyticsManager::instance()->storedEventCount(), 0);
        EXPECT_FALSE(QFile::exists(ZAnalyticsManager::storePath()));
    }
    for (bool factory : {true, false}) {
        ZAnalyticsManager::destroyInstance();
        UploadServer server;
        ZAnalyticsSession session;
        session.setExitTimeout(5000);
        ZAnalyticsSessionSettings on;
        on.disabled = false;
        on.version = QStringLiteral("4.4.1.400");
        on.applicationName = QStringLiteral("Vistamer Oxel");
        on.trackingId = QStringLiteral("UA-1");
        on.collectionAddress = server.base();
        session.start(on);
        ASSERT_NE(session.network(), nullptr);
        EXPECT_EQ(ZAnalyticsManager::instance()->version(), QStringLiteral("4.4.1.400"));
        EXPECT_EQ(ZAnalyticsManager::instance()->storedEventCount(), 1);
        ZAnalyticsSessionFacts facts;
        facts.disabled = false;
        facts.detectionAtFactoryValues = factory;
        facts.userAddedControlPoints = true;
        session.stop(facts);
        EXPECT_EQ(session.network(), nullptr);
        QStringList hits;
        for (const ReceivedUpload &u : server.uploads)
            hits << QString::fromLatin1(u.body.mid(u.body.indexOf("&ec=")));
        // Replies come over parallel connections: compare the set of hits.
        hits.sort();
        ASSERT_EQ(hits.size(), 4) << hits.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(hits[0].startsWith(QStringLiteral("&ec=APP%20START%2FSTOP&ea=EXECUTION%20TIME&ev=")));
        EXPECT_EQ(hits[1], QStringLiteral("&ec=APP%20START%2FSTOP&ea=FOREGROUND%20START&ev=1"));
        EXPECT_EQ(hits[2], QStringLiteral("&ec=FEATURE%20%7C%20DATA%20MANAGEMENT&ea=DETECTION%20SETTINGS&ev=")
                               + (factory ? QLatin1Char('1') : QLatin1Char('0')));
        EXPECT_EQ(hits[3], QStringLiteral("&ec=MEDIA%20%7C%20CREATE&ea=USER%20ADDED%20CONTROL%20POINT&ev=1"));
    }
}

// TLS: a collection server whose certificate is not trusted gets nothing
// delivered; the hit waits in the queue.
TEST_F(Analytics, UntrustedCertificateQueuesTheHit)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    UploadServer server(VoxTest::fixture(QStringLiteral("ZBreakpad/localhost.crt")),
                        VoxTest::fixture(QStringLiteral("ZBreakpad/localhost.key")));
    SenderFixture f(server.base());
    ZAnalyticsManager::instance()->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
    ZAnalyticsManager::instance()->flushEvents(false);
    ASSERT_TRUE(waitUntil([&] { return f.sender->pendingCount() == 0; }));
    EXPECT_TRUE(server.uploads.isEmpty());
    EXPECT_EQ(f.queued(), 1);
}

// The organisation's own store, where the anonymous id lives, as a named
// pipe: it is not opened (the statistics would otherwise hold the start for
// ever), the id made lasts the run, and the refusal is said once.
TEST_F(Analytics, APipeAsTheOrganisationFileIsNotOpened)
{
    QDir().mkpath(dir.filePath(QStringLiteral("config")));
    const QString path = dir.filePath(QStringLiteral("config/Orvek.conf"));
    VoxTest::WatchedPipe pipe(path);
    ASSERT_TRUE(pipe.made);
    VoxTest::LoggedMessages logged;
    for (int run = 0; run < 2; ++run) {
        ZAnalyticsManager::destroyInstance();
        ZAnalyticsManager *m = ZAnalyticsManager::instance();
        m->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
        EXPECT_EQ(m->userId().size(), 38) << run;
    }
    EXPECT_FALSE(pipe.opened());
    EXPECT_TRUE(pipe.stillAPipe());
    EXPECT_EQ(logged.countHolding(QStringLiteral("The settings file %1 is a named pipe, not a regular file, so it is "
                                                 "neither read nor written.")
                                      .arg(path)),
              1);
}

// A damaged typed value in the organisation's file, read for the statistics
// id, once ended every start: the id there is kept, the value set aside and
// said once.
TEST_F(Analytics, ADamagedValueInTheOrganisationFileIsSetAside)
{
    const QString path = dir.filePath(QStringLiteral("config/Orvek.conf"));
    const QByteArray damaged = QByteArray("[General]\nplatformDef={kept}\nx=") + VoxTest::kDamagedValue + "\n";
    ASSERT_TRUE(VoxTest::writeFile(path, damaged));
    VoxTest::StoreNotices notices;
    for (int run = 0; run < 2; ++run) {
        ZAnalyticsManager::destroyInstance();
        ZAnalyticsManager *m = ZAnalyticsManager::instance();
        m->sendEventAction(QStringLiteral("C"), QStringLiteral("N"), 1);
        EXPECT_EQ(m->userId(), QStringLiteral("{kept}")) << run;
    }
    EXPECT_EQ(notices.said, QStringList{VoxTest::setAsideMessage(path, QStringLiteral("x"))});
    EXPECT_EQ(VoxTest::readFile(path + QStringLiteral(".damaged")), damaged);
}
