/*
 * Drives the update check against small servers on the loopback address and watches the signals it
 * emits, the requests it sends and the settings it stores. A check starts on a thread of its own,
 * which a test waits for before asking for the next one; the answers then arrive through the event
 * loop of the test, so waiting means processing events. Automatic checks stay silent unless there
 * is a newer version, while checks by the user end in a signal. Time is faked in the shared
 * fixture, and TLS cases use their own server, certificate and trust setting.
 */
#include "common/LoopbackHttpServer.h"
#include "common/SignalWait.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZUpdateManager.h"
#include "QtPrint.h"
#include "common/TestData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Every wait is on a condition, with a bound far beyond any real answer.
constexpr int kPatience = 20000;

struct Fixture
{
    Fixture(const QString &version = QStringLiteral("4.4.1.400"))
        : settings(dir.filePath(QStringLiteral("settings.ini"))), manager(&settings, server.base())
    {
        // Reads the member at the time of the call, so a check always sees the fixture's own date
        // and the rule on days does not depend on the real clock.
        manager.setClock([this] { return now; });
        current = version;
    }
    // The check thread ends before the counters and spies go.
    ~Fixture() { manager.wait(); }
    // An automatic check at start-up.
    void startAuto() { manager.checkIfDue(QStringLiteral("vmo"), current, extra); }
    // The user's check (no automatic one is due).
    void startUser()
    {
        // Storing the present time makes checkIfDue start nothing. It is still needed, since it
        // hands over the program name and version that checkNow then uses.
        settings.setValue(QStringLiteral("general/last_update_check"), now);
        manager.checkIfDue(QStringLiteral("vmo"), current, extra);
        manager.wait();
        manager.checkNow(true);
    }
    // Server and manager both need the event loop of this thread, so sleeping here instead would
    // stop the answers. The condition is read again at the end, after the extra rounds, and that
    // reading is the result.
    template <class Pred> bool waitUntil(Pred pred, int ms = kPatience)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !pred())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Whatever the last answer triggers.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pred();
    }
    bool waitDone(int ms = kPatience)
    {
        return waitUntil([this] { return done(); }, ms);
    }
    bool waitRequests(int n, int ms = kPatience)
    {
        // Counts requests that have reached the server, answered or not.
        return waitUntil([this, n] { return server.requests.size() >= n; }, ms);
    }
    // Every reply the manager has seen end (it handles each before this spy hears of it).
    bool waitReplies(int n, int ms = kPatience)
    {
        return waitUntil([this, n] { return replies.count() >= n; }, ms);
    }
    bool waitChecked(int ms = kPatience)
    {
        // The stored time is the one visible sign of an automatic check that found nothing new.
        // After startUser it is no use, because the key is already set there.
        return waitUntil([this] { return settings.contains(QStringLiteral("general/last_update_check")); }, ms);
    }
    // True as soon as a check has reported any of its three outcomes; a silent automatic check
    // never makes it true.
    bool done() const { return newer.count() + latest.count() + failed.count() > 0; }

    // Members are built in this order and destroyed in reverse: the manager needs the settings and
    // the server's address, and the spies need the manager.
    QTemporaryDir dir;
    VoxTest::LocalServer server;
    ZSettingsManager settings;
    ZUpdateManager manager;
    QDateTime now = QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC);
    QString current;
    QString extra;
    QSignalSpy newer{&manager, &ZUpdateManager::NewVersionAvailable};
    QSignalSpy latest{&manager, &ZUpdateManager::AlreadyLatestVersion};
    QSignalSpy failed{&manager, &ZUpdateManager::CheckFailed};
    QSignalSpy cleared{&manager, &ZUpdateManager::ClearUserData};
    // Emitted on the check thread.
    VoxTest::EmissionCounter resolved{&manager, &ZUpdateManager::UrlResolved};
    // Works because the manager has already created its network object as a child when it is
    // constructed.
    QSignalSpy replies{manager.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished};
};

} // namespace

TEST(ZUpdateManager, StableRequestWithSourceAndData)
{
    Fixture f;
    f.extra = QStringLiteral("u1");
    f.server.answers[QStringLiteral("/vmo/stable/version")] = "4.4.1.400_2026-11-02";
    f.startAuto();
    // Nothing is emitted for an equal version, so the stored time is what to wait for.
    ASSERT_TRUE(f.waitChecked());
    EXPECT_EQ(f.server.requests, QStringList({QStringLiteral("/vmo/stable/version?src=vmo/4.4.1.400&data=u1")}));
    // Sending the extra data asks once for it to be cleared.
    EXPECT_EQ(f.cleared.count(), 1);
    // Same version, automatic check: silent; the check time is stored.
    EXPECT_EQ(f.newer.count() + f.latest.count() + f.failed.count(), 0);
    EXPECT_EQ(f.settings.value(QStringLiteral("general/last_update_check"), QDateTime()), f.now);
    // The user asks: "already the latest", and the data is not sent again.
    f.manager.wait();
    f.manager.checkNow(true);
    EXPECT_TRUE(f.waitDone());
    EXPECT_EQ(f.latest.count(), 1);
    // value() gives an empty string when there was no second request, so the test fails here
    // instead of stopping the program.
    EXPECT_EQ(f.server.requests.value(1), QStringLiteral("/vmo/stable/version?src=vmo/4.4.1.400"));
}

TEST(ZUpdateManager, BetaChannelForNonReleasesOrOnRequest)
{
    for (const bool betaSetting : {false, true}) {
        // Two ways to the beta channel: a version whose last part is not 400, or the setting. A
        // 400 version without the setting asks the stable channel alone, as in the test before.
        Fixture f(betaSetting ? QStringLiteral("4.4.1.400") : QStringLiteral("4.4.1.203"));
        f.manager.setCheckBeta(betaSetting);
        f.server.answers[QStringLiteral("/vmo/stable/version")] = "4.4.1.400_2026-11-02";
        f.server.answers[QStringLiteral("/vmo/beta/version")] = "4.4.1.203_2026-11-01";
        f.startAuto();
        ASSERT_TRUE(f.waitRequests(2));
        QStringList sorted = f.server.requests.mid(0, 2);
        // The two channels are asked in no promised order; sorting puts beta before stable.
        sorted.sort();
        const QString v = f.current;
        EXPECT_EQ(sorted,
                  QStringList({QStringLiteral("/vmo/beta/version?src=vmo/") + v,
                               QStringLiteral("/vmo/stable/version?src=vmo/") + v}));
    }
}

TEST(ZUpdateManager, SevenDayRule)
{
    struct Case
    {
        const char *name;
        qint64 agoSeconds;
        bool stored;
        bool starts;
    };
    // 604800 seconds are exactly 7 * 86400, and the check is not yet due: more than seven days
    // have to pass. A stored time ahead of the clock counts as due, so a clock once set wrong
    // cannot hold back checks until that date.
    const Case cases[] = {
        {"never checked", 0, false, true},           {"six days ago", 6 * 86400, true, false},
        {"exactly seven days", 604800, true, false}, {"eight days ago", 8 * 86400, true, true},
        {"in the future", -86400, true, true},
    };
    for (const Case &c : cases) {
        Fixture f;
        // The sign turns round for the case in the future: minus -86400 seconds is one day after
        // the fixture's time.
        if (c.stored)
            f.settings.setValue(QStringLiteral("general/last_update_check"), f.now.addSecs(-c.agoSeconds));
        f.server.answers[QStringLiteral("/vmo/stable/version")] = "4.4.1.400_2026-11-02";
        f.startAuto();
        f.manager.wait(); // a started check has announced itself once its thread ends
        EXPECT_EQ(f.resolved.count(), c.starts ? 1 : 0) << c.name;
        if (c.starts) {
            EXPECT_TRUE(f.waitRequests(1)) << c.name;
        }
        // Repeats the count for cases that must not start, where there is no request to wait for.
        EXPECT_EQ(f.server.requests.size(), c.starts ? 1 : 0) << c.name;
        EXPECT_FALSE(f.manager.userRequest()) << c.name;
    }
}

TEST(ZUpdateManager, NewerVersionFetchesChangeLogOnItsChannel)
{
    struct Case
    {
        const char *stable, *beta, *channel, *version;
    };
    // Each row gives the two answers and the channel that must win. The first shows that words
    // around the version and date are passed over; its null beta leaves the setting off.
    const Case cases[] = {
        {"Latest: 4.4.2.400_2026-12-01 (stable)\n", nullptr, "stable", "4.4.2.400"},
        // 4.10 is newer than 4.9 although it sorts first as text.
        {"4.9.0.400_2026-10-01", "4.10.0.200_2026-12-01", "beta", "4.10.0.200"},
        {"4.10.0.400_2026-10-01", "4.9.0.400_2026-12-01", "stable", "4.10.0.400"},
        // An unusable beta answer does not hide the stable one.
        {"4.5.0.400_2026-10-01", "CHECK", "stable", "4.5.0.400"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.manager.setCheckBeta(c.beta != nullptr);
        f.server.answers[QStringLiteral("/vmo/stable/version")] = c.stable;
        if (c.beta)
            f.server.answers[QStringLiteral("/vmo/beta/version")] = c.beta;
        const QString channel = QString::fromLatin1(c.channel);
        // The log mixes content that must stay, a heading and an https link, with content that
        // must go: a script, an image from another host and a link to a local file.
        f.server.answers[QStringLiteral("/vmo/") + channel + QStringLiteral("/changelog")] =
            "<h1>New</h1><script>alert(1)</script><img src=\"http://evil/x.png\"><a "
            "href=\"https://orvek.com/\">more</a>"
            "<a href=\"file:///etc/passwd\">local</a>";
        f.startUser();
        f.waitDone();
        ASSERT_EQ(f.newer.count(), 1) << c.stable;
        EXPECT_EQ(f.latest.count(), 0);
        EXPECT_EQ(f.manager.latestVersion(), QString::fromLatin1(c.version));
        EXPECT_TRUE(f.manager.releaseDate().isValid());
        const QString base = f.server.base() + QStringLiteral("vmo/") + channel;
        // Download and history addresses follow the winning channel and name the running version,
        // not the new one.
        EXPECT_EQ(f.manager.downloadUrl(), base + QStringLiteral("/x64?src=vmo/4.4.1.400"));
        EXPECT_EQ(f.manager.historyUrl(), base + QStringLiteral("/history?src=vmo/4.4.1.400"));
        // The change log is the last thing asked for, on the winning channel and without the extra
        // data.
        EXPECT_EQ(f.server.requests.last(),
                  QStringLiteral("/vmo/") + channel + QStringLiteral("/changelog?src=vmo/4.4.1.400"));
        const QString log = f.manager.changeLog();
        EXPECT_TRUE(log.contains(QStringLiteral("New")));
        EXPECT_TRUE(log.contains(QStringLiteral("https://orvek.com/")));
        // The text inside the script element has to go too, not just its tags.
        EXPECT_FALSE(log.contains(QStringLiteral("alert")));
        EXPECT_FALSE(log.contains(QStringLiteral("evil")));
        EXPECT_FALSE(log.contains(QStringLiteral("file:")));
    }
}

TEST(ZUpdateManager, OlderMalformedAndBadDates)
{
    {
        Fixture f;
        f.server.answers[QStringLiteral("/vmo/stable/version")] = "4.4.0.400_2026-01-01";
        f.startUser();
        f.waitDone();
        // To the user, an older version on the server means the same as an equal one: already the
        // latest.
        EXPECT_EQ(f.latest.count(), 1);
        EXPECT_EQ(f.server.requests.size(), 1); // no change log for an older version
    }
    {
        Fixture f;
        f.server.answers[QStringLiteral("/vmo/stable/version")] = "<html>maintenance</html>";
        f.startAuto();
        // An answer without a version still stores the check time, unlike a refused connection.
        ASSERT_TRUE(f.waitChecked());
        EXPECT_EQ(f.failed.count(), 0); // automatic: silent
        f.manager.wait();
        f.manager.checkNow(true);
        f.waitDone();
        EXPECT_EQ(f.failed.count(), 1);
        EXPECT_EQ(f.newer.count() + f.latest.count(), 0);
    }
    {
        Fixture f;
        // There is no month 13. The version is still used and announced, and just the date stays
        // invalid.
        f.server.answers[QStringLiteral("/vmo/stable/version")] = "4.4.2.400_2026-13-45";
        f.server.answers[QStringLiteral("/vmo/stable/changelog")] = "fixes";
        f.startAuto();
        f.waitDone();
        EXPECT_EQ(f.newer.count(), 1);
        EXPECT_FALSE(f.manager.releaseDate().isValid());
    }
}

TEST(ZUpdateManager, FailuresAreReportedOnlyToTheUser)
{
    {
        Fixture f; // an answer far beyond any version text is cut off
        // 4 << 20 is 4194304 bytes of filler. The newer version behind it would be announced if
        // the answer were read to its end.
        f.server.answers[QStringLiteral("/vmo/stable/version")] = QByteArray(4 << 20, 'x') + "4.9.9.400_2026-01-01";
        f.startUser();
        f.waitDone();
        EXPECT_EQ(f.failed.count(), 1);
        EXPECT_EQ(f.newer.count(), 0);
    }
    {
        Fixture f; // the server never answers: a time-out
        // No answer is registered for the path, so the request stays open until these 200 ms run
        // out.
        f.manager.setTimeout(200);
        f.startUser();
        EXPECT_TRUE(f.waitDone());
        EXPECT_EQ(f.failed.count(), 1);
        EXPECT_EQ(f.latest.count() + f.newer.count(), 0);
    }
    {
        Fixture f; // the same time-out on an automatic check says nothing
        f.manager.setTimeout(200);
        f.startAuto();
        // Since the check emits nothing, the end of the network reply is the event to wait for.
        ASSERT_TRUE(f.waitReplies(1));
        EXPECT_EQ(f.server.requests.size(), 1);
        EXPECT_EQ(f.failed.count(), 0);
    }
    {
        // A port nobody listens on: connection refused.
        quint16 port = 0;
        {
            // Port 0 lets the system pick a free port. The probe closes at the end of the block,
            // and its number is then one with no listener.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        QTemporaryDir dir;
        ZSettingsManager settings(dir.filePath(QStringLiteral("s.ini")));
        ZUpdateManager m(&settings, QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QSignalSpy failed(&m, &ZUpdateManager::CheckFailed);
        // No time is stored here, so this starts an automatic check of its own, which fails
        // silently; the user's check follows once its thread has ended.
        m.checkIfDue(QStringLiteral("vmo"), QStringLiteral("4.4.1.400"), QString());
        m.wait();
        m.checkNow(true);
        EXPECT_TRUE(VoxTest::waitForEmissions(failed, 1, kPatience));
        // A failed connection stores no time, so the next automatic check is still due.
        EXPECT_FALSE(settings.contains(QStringLiteral("general/last_update_check")));
    }
}

// A second check makes the answers of the first one stale: a late answer of
// the first (here announcing a newer version) changes nothing.
TEST(ZUpdateManager, AnswersOfAnEarlierCheckAreIgnored)
{
    Fixture f;
    // Keeps requests open until the test answers them, which lets it choose the order of the
    // answers.
    f.server.hold = true;
    f.startUser();
    ASSERT_TRUE(f.waitRequests(1));
    // Ends the thread of the first check; its request is still unanswered at the server.
    f.manager.wait();
    f.manager.checkNow(true);
    ASSERT_TRUE(f.waitRequests(2));
    ASSERT_EQ(f.server.held.size(), 2);
    VoxTest::LocalServer::answer(f.server.held[0], "4.9.9.400_2026-01-01");
    ASSERT_TRUE(f.waitReplies(1));
    VoxTest::LocalServer::answer(f.server.held[1], "4.4.1.400_2026-01-01");
    ASSERT_TRUE(f.waitDone());
    // Lets the second reply finish too, so that anything it triggers is in the counts below.
    f.waitReplies(2);
    EXPECT_EQ(f.latest.count(), 1);
    EXPECT_EQ(f.newer.count(), 0);
    EXPECT_EQ(f.server.requests.size(), 2); // no change log asked for
}

namespace {

QSslCertificate testCertificate()
{
    // An unreadable file gives a null certificate, which the TLS tests check for before they
    // start.
    QFile f(VoxTest::fixture(QStringLiteral("ZTools/tls/localhost.crt")));
    return f.open(QIODevice::ReadOnly) ? QSslCertificate(f.readAll(), QSsl::Pem) : QSslCertificate();
}

// A TLS server on 127.0.0.1 with the self-signed test certificate; it sends
// `response` (a whole HTTP answer) to every request.
class TlsServer : public QTcpServer
{
public:
    explicit TlsServer(const QByteArray &answer) : response(answer)
    {
        QFile k(VoxTest::fixture(QStringLiteral("ZTools/tls/localhost.key")));
        if (k.open(QIODevice::ReadOnly))
            key = QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
        // Port 0 takes any free port; base() reads the chosen one back.
        listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1/").arg(serverPort()); }
    QByteArray response;
    QSslKey key;
    int requests = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Overridden because QTcpServer would create a plain socket here. The parent makes the
        // server delete sockets that are still open when it goes.
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(descriptor);
        // Certificate and key have to be set before startServerEncryption, since the handshake
        // uses them.
        s->setLocalCertificate(testCertificate());
        s->setPrivateKey(key);
        connect(s, &QSslSocket::readyRead, s, [this, s] {
            // A request can arrive in several pieces, so they are gathered until the blank line
            // that ends the headers.
            buffers[s] += s->readAll();
            if (!buffers[s].contains("\r\n\r\n"))
                return;
            // Counts requests that came through the encryption; a client that breaks off the
            // handshake leaves this at 0.
            ++requests;
            s->write(response);
            // Closes after the pending answer has been written, not at once.
            s->disconnectFromHost();
        });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        s->startServerEncryption();
    }

private:
    QHash<QSslSocket *, QByteArray> buffers;
};

QByteArray okAnswer(const QByteArray &body)
{
    // Content-Length is taken from the body in bytes, so the client can tell a whole answer from a
    // cut one.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The user's check against `base`; true when it ended in CheckFailed, false
// when it ended otherwise.
struct TlsCheck
{
    explicit TlsCheck(const QString &base) : settings(dir.filePath(QStringLiteral("s.ini"))), manager(&settings, base)
    {
    }
    bool run()
    {
        QSignalSpy failed(&manager, &ZUpdateManager::CheckFailed);
        QSignalSpy latest(&manager, &ZUpdateManager::AlreadyLatestVersion);
        // The settings are new and hold no time, so an automatic check runs first; its thread is
        // waited for before the user's check.
        manager.checkIfDue(QStringLiteral("vmo"), QStringLiteral("4.4.1.400"), QString());
        manager.wait();
        manager.checkNow(true);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kPatience && failed.isEmpty() && latest.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A newer version is not watched here: it would run the loop to its time limit and be
        // recorded as "nothing", which the tests print when they fail.
        outcome = failed.isEmpty() ? (latest.isEmpty() ? "nothing" : "latest") : "failed";
        return !failed.isEmpty();
    }
    QTemporaryDir dir;
    ZSettingsManager settings;
    ZUpdateManager manager;
    std::string outcome;
};

// Trusts the test certificate for the lifetime of the object.
struct TrustTestCertificate
{
    TrustTestCertificate() : saved(QSslConfiguration::defaultConfiguration())
    {
        // Starts from the saved configuration, so the usual authorities stay in place next to the
        // test certificate. The default is shared by the whole process, hence the restoring
        // destructor: the test of an untrusted certificate needs it unchanged.
        QSslConfiguration c = saved;
        c.addCaCertificate(testCertificate());
        QSslConfiguration::setDefaultConfiguration(c);
    }
    ~TrustTestCertificate() { QSslConfiguration::setDefaultConfiguration(saved); }
    QSslConfiguration saved;
};

} // namespace

// An untrusted certificate fails the check: nothing the server says counts.
TEST(ZUpdateManager, CertificateErrorFailsTheCheck)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    // Without its certificate the server could not work, and the check would fail for the wrong
    // reason.
    ASSERT_FALSE(testCertificate().isNull());
    // The version equals the running one, so an accepted certificate would end in "latest" and
    // run() would return false.
    TlsServer server(okAnswer("4.4.1.400_2026-01-01"));
    TlsCheck check(server.base());
    EXPECT_TRUE(check.run()) << check.outcome;
    EXPECT_FALSE(check.settings.contains(QStringLiteral("general/last_update_check")));
}

// With the certificate trusted the same server answers; a redirect from it to
// plain http is not followed.
TEST(ZUpdateManager, RedirectFromHttpsToHttpFailsTheCheck)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    ASSERT_FALSE(testCertificate().isNull());
    // Has to exist before the checks send their requests, and stays in force to the end of the
    // test.
    TrustTestCertificate trust;
    {
        // First shows that the trusted certificate works. Otherwise the failure below could come
        // from the certificate and not from the redirect.
        TlsServer server(okAnswer("4.4.1.400_2026-01-01"));
        TlsCheck check(server.base());
        EXPECT_FALSE(check.run()) << check.outcome;
        EXPECT_EQ(check.outcome, "latest");
    }
    VoxTest::LocalServer plain;
    // A good answer waits at the target, so a followed redirect would end in "latest" instead of a
    // failure.
    plain.answers[QStringLiteral("/vmo/stable/version")] = "4.4.1.400_2026-01-01";
    TlsServer server("HTTP/1.1 302 Found\r\nLocation: " + plain.base().toLatin1()
                     + "vmo/stable/version\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    TlsCheck check(server.base());
    EXPECT_TRUE(check.run()) << check.outcome;
    // At least one request got through the encryption, so the redirect answer was really sent.
    EXPECT_GE(server.requests, 1);
    EXPECT_TRUE(plain.requests.isEmpty()); // the redirect was not followed
    EXPECT_FALSE(check.settings.contains(QStringLiteral("general/last_update_check")));
}

TEST(ZUpdateManager, BaseAddressSetting)
{
    QTemporaryDir dir;
    ZSettingsManager settings(dir.filePath(QStringLiteral("s.ini")));
    EXPECT_EQ(ZUpdateManager::baseAddressFrom(&settings), QStringLiteral("https://update.orvek.com/"));
    settings.setValue(QStringLiteral("application/updateServer"), QStringLiteral("https://mirror.example/updates"));
    // The closing slash is added, because paths such as "vmo/stable/version" are appended
    // directly.
    EXPECT_EQ(ZUpdateManager::baseAddressFrom(&settings), QStringLiteral("https://mirror.example/updates/"));
    // Values that are no usable web address fall back to the built-in one instead of leaving the
    // manager without a server.
    for (const char *bad : {"file:///etc/", "ftp://x/", "not an address", ""}) {
        settings.setValue(QStringLiteral("application/updateServer"), QString::fromLatin1(bad));
        EXPECT_EQ(ZUpdateManager::baseAddressFrom(&settings), QStringLiteral("https://update.orvek.com/")) << bad;
    }
    // An address passed to the constructor goes through the same rule as one from the settings.
    ZUpdateManager m(&settings, QStringLiteral("file:///tmp/"));
    EXPECT_EQ(m.baseAddress(), QStringLiteral("https://update.orvek.com/"));
}
