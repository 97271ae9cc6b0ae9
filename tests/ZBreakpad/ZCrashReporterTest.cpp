// The crash reporter as the user meets it: its arguments, its dialog, Delete
// and Upload against loopback servers (plain and TLS), and what it refuses.
#include "common/ButtonFaces.h"
#include "common/SignalWait.h"
#include "ZBreakpad/ZCrashReporter.h"
#include "ZCrashHandler/ZCrashReportSender.h"

#include "common/UploadServer.h"
#include "common/TestData.h"
#include "common/DamagedStore.h"
#include "common/WatchedPipe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int kPatience = 20000;

template <class Pred> bool waitUntil(Pred pred, int ms = kPatience) { return VoxTest::waitUntil(pred, ms); }

// Answers every message box that opens, as a user pressing OK would, and
// keeps what each said.
struct BoxAnswerer
{
    BoxAnswerer()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            texts << box->text();
            icons << box->icon();
            formats << box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        timer.start(10);
    }
    QTimer timer;
    QStringList titles, texts;
    QList<QMessageBox::Icon> icons;
    QList<Qt::TextFormat> formats;
};

QString screenshotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    return dir;
}

struct Dump
{
    Dump(const QByteArray &bytes = QByteArray("MDMP\x93\xa7\0\0 dump bytes", 18))
    {
        QFile f(dir.filePath(QStringLiteral("4f1c-22.dmp")));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        content = bytes;
    }
    QString folder() const { return dir.path(); }
    QString file() const { return dir.filePath(QStringLiteral("4f1c-22.dmp")); }
    QTemporaryDir dir;
    QByteArray content;
};

ZCrashReporterOptions optionsFor(const QString &server, const QTemporaryDir &state, int timeoutMs = 60000,
                                 int deadlineMs = 300000)
{
    ZCrashReporterOptions o;
    o.deadlineMs = deadlineMs;
    o.server = server;
    o.supportEmail = QStringLiteral("help@example.org");
    o.checkpointFile = state.filePath(QStringLiteral("data/checkpoint"));
    o.timeoutMs = timeoutMs;
    return o;
}

std::unique_ptr<ZCrashReporter> reporter(const Dump &dump, const ZCrashReporterOptions &o,
                                         const QString &user = QStringLiteral("alice@example.org"),
                                         const QString &id = QStringLiteral("4f1c-22"))
{
    return std::make_unique<ZCrashReporter>(QStringLiteral("Vistamer Oxel"), QStringLiteral("4.4.1.400"), QString(),
                                            QStringLiteral("en_GB"), user, dump.folder(), id, true, o);
}

template <class T> T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

// The command line: fewer than six arguments give nothing; the crashed flag is
// an integer, anything else (or nothing) means not crashed.
TEST(ZCrashReporter, Arguments)
{
    const QStringList five = {QStringLiteral("prog"), "P", "1.0", "", "en", "bob"};
    EXPECT_FALSE(ZCrashReporterArguments::parse(five));

    const auto six = ZCrashReporterArguments::parse(five + QStringList{QStringLiteral("/tmp/d")});
    ASSERT_TRUE(six);
    EXPECT_EQ(six->dumpFolder, QStringLiteral("/tmp/d"));
    EXPECT_TRUE(six->minidumpId.isEmpty());
    EXPECT_FALSE(six->crashed);

    const struct
    {
        const char *flag;
        bool crashed;
    } flags[] = {{"0", false}, {"1", true}, {"2", true}, {"word", false}, {"", false}, {"-1", true}};
    for (const auto &c : flags) {
        const auto nine = ZCrashReporterArguments::parse(
            five + QStringList{"/tmp/d", "id", "boom", QString::fromLatin1(c.flag)});
        ASSERT_TRUE(nine);
        EXPECT_EQ(nine->crashed, c.crashed) << c.flag;
        EXPECT_EQ(nine->product, QStringLiteral("P"));
        EXPECT_EQ(nine->user, QStringLiteral("bob"));
    }
}

// The program itself: five arguments end it at once with exit code 1.
TEST(ZCrashReporter, ProgramWithFiveArgumentsExitsWithOne)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/ZCrashReporter_x64");
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, {"P", "1.0", "", "en", "bob"});
    ASSERT_TRUE(p.waitForFinished(kPatience));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
}

// The dialog as built from the arguments, crashed and not crashed.
TEST(ZCrashReporter, DialogShowsTheReport)
{
    Dump dump;
    QTemporaryDir state;
    for (bool crashed : {true, false}) {
        ZCrashReporter d(QStringLiteral("Vistamer Oxel"), QStringLiteral("4.4.1.400"), QString(), QStringLiteral("en"),
                         QStringLiteral("bob"), dump.folder(), QStringLiteral("4f1c-22"), crashed,
                         optionsFor(QStringLiteral("https://x"), state));
        d.show();
        EXPECT_EQ(d.objectName(), QStringLiteral("Dialog"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Quenta crash reporter"));
        EXPECT_EQ(child<QLabel>(d, "program")->text(), QStringLiteral("Vistamer Oxel"));
        EXPECT_EQ(child<QLineEdit>(d, "lineEdit")->text(), dump.file());
        EXPECT_TRUE(child<QLineEdit>(d, "lineEdit")->isReadOnly());
        EXPECT_EQ(child<QLineEdit>(d, "lineEditEmail")->text(), QStringLiteral("bob"));
        // The last message shown holds the user's folders: it is not offered for sending.
        EXPECT_EQ(child<QTextEdit>(d, "descriptionTextEdit")->toPlainText(), QString());
        EXPECT_EQ(child<QLabel>(d, "label_3")->text(),
                  QStringLiteral("Please describe what you were doing in the software when this error occurred:"));
        EXPECT_TRUE(child<QLabel>(d, "label")->text().startsWith(
            QStringLiteral("An unexpected error has occurred during software execution, and we apologize for that.")));
        EXPECT_EQ(child<QPushButton>(d, "uploadButton")->text(), QStringLiteral("Upload"));
        EXPECT_TRUE(child<QPushButton>(d, "uploadButton")->isDefault());
        EXPECT_EQ(child<QPushButton>(d, "pushButtonDelete")->text(), QStringLiteral("Delete report"));
        for (const char *name : {"uploadButton", "pushButtonDelete", "lineEdit", "lineEditEmail"})
            EXPECT_EQ(child<QWidget>(d, name)->isEnabled(), crashed) << name;
        EXPECT_TRUE(child<QTextEdit>(d, "descriptionTextEdit")->isEnabled());
        EXPECT_FALSE(child<QTextEdit>(d, "descriptionTextEdit")->isReadOnly());
        EXPECT_EQ(VoxTest::blankButtons(&d), QStringList()); // every button shows a picture or a text
        d.grab().save(screenshotDir() + (crashed ? QStringLiteral("/crash_reporter.png")
                                                 : QStringLiteral("/crash_reporter_not_crashed.png")));
    }
}

// An empty folder or id leaves the report field empty; an empty id is refused
// by Delete, and nothing is removed.
TEST(ZCrashReporter, EmptyFolderOrIdLeavesTheFieldEmpty)
{
    Dump dump;
    QTemporaryDir state;
    const auto o = optionsFor(QStringLiteral("https://x"), state);
    for (const auto &[folder, id] : {std::pair<QString, QString>{QString(), QStringLiteral("4f1c-22")},
                                     std::pair<QString, QString>{dump.folder(), QString()}}) {
        ZCrashReporter d(QStringLiteral("P"), QString(), QString(), QString(), QString(), folder, id, true, o);
        EXPECT_TRUE(child<QLineEdit>(d, "lineEdit")->text().isEmpty());
        EXPECT_EQ(d.reportFile(), folder + QLatin1Char('/') + id + QStringLiteral(".dmp"));
    }
    ZCrashReporter d(QStringLiteral("P"), QString(), QString(), QString(), QString(), dump.folder(), QString(), true,
                     o);
    BoxAnswerer boxes;
    QTest::mouseClick(child<QPushButton>(d, "pushButtonDelete"), Qt::LeftButton);
    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles[0], QStringLiteral("Error"));
    EXPECT_TRUE(QFile::exists(dump.file()));
}

// Delete removes exactly the report file and closes; a failure says so and
// keeps the dialog.
TEST(ZCrashReporter, Delete)
{
    Dump dump;
    QTemporaryDir state;
    QFile beside(dump.dir.filePath(QStringLiteral("other.dmp")));
    beside.open(QIODevice::WriteOnly);
    beside.close();
    auto d = reporter(dump, optionsFor(QStringLiteral("https://x"), state));
    d->show();
    QTest::mouseClick(child<QPushButton>(*d, "pushButtonDelete"), Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(dump.file()));
    EXPECT_TRUE(QFile::exists(beside.fileName()));
    EXPECT_TRUE(child<QLineEdit>(*d, "lineEdit")->text().isEmpty());

    // The file is gone now (or, for a user who is not root, its folder is
    // read-only): removing it fails.
    Dump second;
    if (geteuid() != 0)
        QFile::setPermissions(second.folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    else
        QFile::remove(second.file());
    auto d2 = reporter(second, optionsFor(QStringLiteral("https://x"), state));
    d2->show();
    BoxAnswerer boxes;
    QTest::mouseClick(child<QPushButton>(*d2, "pushButtonDelete"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.titles[0], QStringLiteral("Error"));
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Unable to delete the file."));
    EXPECT_EQ(boxes.icons[0], QMessageBox::Critical);
    EXPECT_TRUE(d2->isVisible());
    EXPECT_EQ(d2->result(), QDialog::Rejected);
    QFile::setPermissions(second.folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A minidump id that leaves the dump folder, or a report file that is a link,
// is refused by both buttons: nothing is deleted or sent.
TEST(ZCrashReporter, RefusesNamesOutsideTheDumpFolder)
{
    Dump dump;
    QTemporaryDir state;
    UploadServer server;
    QDir(dump.folder()).mkdir(QStringLiteral("sub"));
    QFile outside(dump.dir.filePath(QStringLiteral("x.dmp")));
    outside.open(QIODevice::WriteOnly);
    outside.close();
    QFile::link(dump.file(), dump.dir.filePath(QStringLiteral("sub/link.dmp")));
    const struct
    {
        QString folder, id;
    } cases[] = {{dump.dir.filePath(QStringLiteral("sub")), QStringLiteral("../x")},
                 {dump.folder(), QStringLiteral("sub/../x")},
                 {dump.dir.filePath(QStringLiteral("sub")), QStringLiteral("link")}};
    for (const auto &c : cases) {
        ZCrashReporter r(QStringLiteral("P"), QString(), QString(), QString(), QString(), c.folder, c.id, true,
                         optionsFor(server.base(), state));
        r.show();
        BoxAnswerer boxes;
        QTest::mouseClick(child<QPushButton>(r, "pushButtonDelete"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(r, "uploadButton"), Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_EQ(boxes.titles, QStringList({QStringLiteral("Error"), QStringLiteral("Error")})) << c.id.toStdString();
        EXPECT_TRUE(r.isVisible());
    }
    EXPECT_TRUE(QFile::exists(outside.fileName()));
    EXPECT_TRUE(QFile::exists(dump.file()));
    EXPECT_TRUE(QFileInfo(dump.dir.filePath(QStringLiteral("sub/link.dmp"))).isSymLink());
    EXPECT_EQ(server.connections, 0);
}

// A successful upload sends exactly the shown report, e-mail and description,
// shows the reply as plain text, closes, leaves the dump and counts the report.
TEST(ZCrashReporter, UploadSendsTheReport)
{
    Dump dump;
    QTemporaryDir state;
    UploadServer server;
    server.body = "<b>Thanks</b> for report 17";
    const auto o = optionsFor(server.base(), state);
    for (int round = 1; round <= 2; ++round) {
        auto d = reporter(dump, o, round == 1 ? QStringLiteral("alice@example.org") : QString());
        d->show();
        BoxAnswerer boxes;
        // Only what the user types goes with the report.
        QTest::keyClicks(child<QTextEdit>(*d, "descriptionTextEdit"), QStringLiteral("Rendering <b>a</b> sphere"));
        QTest::mouseClick(child<QPushButton>(*d, "uploadButton"), Qt::LeftButton);
        EXPECT_FALSE(child<QPushButton>(*d, "uploadButton")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(*d, "pushButtonDelete")->isEnabled());
        // A second click while the upload runs sends nothing more.
        QTest::mouseClick(child<QPushButton>(*d, "uploadButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return d->result() == QDialog::Accepted; })) << round;
        ASSERT_EQ(server.uploads.size(), round);
        const ReceivedUpload &u = server.uploads.last();
        EXPECT_EQ(u.path, "/upload.php");
        EXPECT_EQ(u.fields.value("prod"), "Vistamer Oxel");
        EXPECT_EQ(u.fields.value("ver"), "4.4.1.400");
        EXPECT_EQ(u.fields.value("os"), "");
        const QByteArray description = "Rendering <b>a</b> sphere";
        EXPECT_EQ(u.fields.value("comments_"), round == 1 ? "alice@example.org\n" + description : "\n" + description);
        EXPECT_EQ(u.fields.value("upload_file_minidump"), dump.content);
        EXPECT_EQ(u.fileNames.value("upload_file_minidump"), QStringLiteral("4f1c-22.dmp"));
        EXPECT_EQ(u.fields.size(), 5);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.titles[0], QStringLiteral("Report upload"));
        EXPECT_EQ(boxes.texts[0], QStringLiteral("<b>Thanks</b> for report 17"));
        EXPECT_EQ(boxes.formats[0], Qt::PlainText);
        EXPECT_EQ(boxes.icons[0], QMessageBox::Information);
        EXPECT_TRUE(QFile::exists(dump.file()));
        ZCrashReportSender counter(o.checkpointFile);
        EXPECT_EQ(counter.reportsSentOn(QDate::currentDate()), round);
    }
}

// Anything but a 2xx answer, and no answer at all, is a failure: the warning
// says what happened (a server that cannot be reached seems down; one that
// answered, or a report refused before sending, is named for it), names the
// support address, and the dialog stays for another try.
TEST(ZCrashReporter, FailedUploadWarnsAndStays)
{
    Dump dump;
    QTemporaryDir state;
    const QString down = QStringLiteral("The server seems to be down. Please send the report to help@example.org.");
    const QString notSent = QStringLiteral("The report was not sent. %1 Please send the report to help@example.org.");
    const QMap<QString, QString> expected{
        {"500", notSent.arg("The crash-report server answered 500.")},
        {"302", notSent.arg("The crash-report server answered 302.")},
        {"silent", down + "\n\nThe crash-report server did not answer in time."},
        {"no server", down + "\n\nConnection refused"},
        {"https default", notSent.arg("No crash-report server is configured (\"https://\").")}};
    for (const char *kind : {"500", "302", "silent", "no server", "https default"}) {
        UploadServer server;
        QString address = server.base();
        if (QByteArray(kind) == "500")
            server.status = 500;
        else if (QByteArray(kind) == "302")
            server.status = 302;
        else if (QByteArray(kind) == "silent")
            server.silent = true;
        else if (QByteArray(kind) == "no server")
            server.close();
        else
            address = QStringLiteral("https://");
        auto d = reporter(dump, optionsFor(address, state, 500));
        d->show();
        BoxAnswerer boxes;
        QTest::mouseClick(child<QPushButton>(*d, "uploadButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !boxes.texts.isEmpty(); })) << kind;
        EXPECT_EQ(boxes.titles[0], QStringLiteral("Report upload"));
        EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
        EXPECT_EQ(boxes.texts[0], expected.value(QString::fromLatin1(kind))) << kind;
        EXPECT_TRUE(d->isVisible()) << kind;
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(child<QPushButton>(*d, "uploadButton")->isEnabled());
        EXPECT_TRUE(QFile::exists(dump.file()));
        EXPECT_FALSE(QFile::exists(state.filePath(QStringLiteral("data/checkpoint")))) << kind;
    }
}

// Server addresses: https anywhere, http only to this machine, nothing else.
TEST(ZCrashReportSender, ServerAddresses)
{
    const struct
    {
        const char *server, *url;
    } cases[] = {{"https://reports.example.org", "https://reports.example.org/upload.php"},
                 {"https://reports.example.org:8443/crash/", "https://reports.example.org:8443/crash/upload.php"},
                 {"http://127.0.0.1:8080", "http://127.0.0.1:8080/upload.php"},
                 {"http://localhost", "http://localhost/upload.php"},
                 {"http://[::1]:81", "http://[::1]:81/upload.php"},
                 {"http://reports.example.org", ""},
                 {"http://192.168.1.4", ""},
                 {"ftp://reports.example.org", ""},
                 {"https://", ""},
                 {"", ""}};
    for (const auto &c : cases) {
        QString why;
        const QUrl url = ZCrashReportSender::uploadUrl(QString::fromLatin1(c.server), &why);
        EXPECT_EQ(url.toString(), QString::fromLatin1(c.url)) << c.server;
        EXPECT_EQ(why.isEmpty(), *c.url != 0) << c.server;
    }
}

// TLS: a server whose certificate is not trusted is refused before anything
// is sent; with the test's own certificate trusted the report goes through.
TEST(ZCrashReportSender, TlsCertificatesAreChecked)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    Dump dump;
    QTemporaryDir state;
    const QString crt = VoxTest::fixture(QStringLiteral("ZBreakpad/localhost.crt"));
    QFile c(crt);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(QSslCertificate(c.readAll(), QSsl::Pem));

    const struct
    {
        const char *certificate, *key;
        bool trust;
        ZCrashReportSender::Result expected;
    } cases[] = {{"ZBreakpad/localhost.crt", "ZBreakpad/localhost.key", false, ZCrashReportSender::Result::Failed},
                 {"ZBreakpad/other.crt", "ZBreakpad/other.key", true, ZCrashReportSender::Result::Failed},
                 {"ZBreakpad/localhost.crt", "ZBreakpad/localhost.key", true, ZCrashReportSender::Result::Succeeded}};
    for (const auto &t : cases) {
        UploadServer server(VoxTest::fixture(QString::fromLatin1(t.certificate)),
                            VoxTest::fixture(QString::fromLatin1(t.key)));
        ZCrashReportSender sender(state.filePath(QStringLiteral("checkpoint")));
        if (t.trust)
            sender.setSslConfiguration(trusting);
        QSignalSpy spy(&sender, &ZCrashReportSender::finished);
        ASSERT_TRUE(sender.send(server.base(), {{QStringLiteral("prod"), QStringLiteral("P")}}, dump.file()));
        ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); })) << t.certificate;
        EXPECT_EQ(spy[0][0].value<ZCrashReportSender::Result>(), t.expected) << t.certificate << t.trust;
        EXPECT_EQ(server.uploads.size(), t.expected == ZCrashReportSender::Result::Succeeded ? 1 : 0);
    }
}

// A refused address fails without any connection; a missing dump fails
// without sending; one sender sends one report at a time.
TEST(ZCrashReportSender, RefusalsSendNothing)
{
    Dump dump;
    QTemporaryDir state;
    UploadServer server;
    QString plainToOther = server.base();
    plainToOther.replace(QStringLiteral("127.0.0.1"), QStringLiteral("reports.example.org"));
    for (const auto &[address, file] :
         {std::pair<QString, QString>{plainToOther, dump.file()},
          std::pair<QString, QString>{server.base(), dump.dir.filePath(QStringLiteral("missing.dmp"))},
          std::pair<QString, QString>{server.base(), dump.folder()}}) {
        ZCrashReportSender sender(state.filePath(QStringLiteral("checkpoint")));
        QSignalSpy spy(&sender, &ZCrashReportSender::finished);
        ASSERT_TRUE(sender.send(address, {}, file));
        EXPECT_TRUE(spy.isEmpty()); // the answer comes after send() returns
        ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
        EXPECT_EQ(spy[0][0].value<ZCrashReportSender::Result>(), ZCrashReportSender::Result::Failed);
        EXPECT_FALSE(spy[0][2].toString().isEmpty());
    }
    EXPECT_EQ(server.connections, 0);

    server.silent = true;
    ZCrashReportSender sender(state.filePath(QStringLiteral("checkpoint")));
    sender.setTimeout(300);
    QSignalSpy spy(&sender, &ZCrashReportSender::finished);
    ASSERT_TRUE(sender.send(server.base(), {}, dump.file()));
    EXPECT_FALSE(sender.send(server.base(), {}, dump.file()));
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy[0][2].toString(), QStringLiteral("The crash-report server did not answer in time."));
    EXPECT_EQ(server.uploads.size(), 1);
}

// The reply text is kept up to 4 KiB.
TEST(ZCrashReportSender, ReplyIsCut)
{
    Dump dump;
    QTemporaryDir state;
    UploadServer server;
    server.body = QByteArray(10000, 'r');
    ZCrashReportSender sender(state.filePath(QStringLiteral("checkpoint")));
    sender.setClock([] { return QDate(2026, 12, 27); });
    QSignalSpy spy(&sender, &ZCrashReportSender::finished);
    ASSERT_TRUE(sender.send(server.base(), {}, dump.file()));
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy[0][1].toString().size(), ZCrashReportSender::kReplyLimit);
    EXPECT_EQ(sender.reportsSentOn(QDate(2026, 12, 27)), 1);
    EXPECT_EQ(sender.reportsSentOn(QDate(2026, 12, 26)), 0);
}

// An empty dump folder names no report file: both buttons refuse with a
// message, nothing is removed or sent (the report would otherwise be
// "/<id>.dmp", a file of the root folder).
TEST(ZCrashReporter, EmptyDumpFolderIsRefusedByBothButtons)
{
    QTemporaryDir state;
    UploadServer server;
    ZCrashReporter r(QStringLiteral("Vistamer Oxel"), QStringLiteral("2.5"), QString(), QStringLiteral("en"),
                     QStringLiteral("ann"), QString(), QStringLiteral("x"), true, optionsFor(server.base(), state));
    r.show();
    BoxAnswerer boxes;
    QTest::mouseClick(child<QPushButton>(r, "pushButtonDelete"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(r, "uploadButton"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(boxes.titles, QStringList({QStringLiteral("Error"), QStringLiteral("Error")}));
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("No dump folder was given, so there is no report file."));
    EXPECT_TRUE(r.isVisible());
    EXPECT_EQ(server.connections, 0);
}

// The address handed over beside the dump fills the e-mail field and is
// consumed; one readable by others' hands (a link, a file too long) is
// ignored and removed, and the command line's text is kept.
TEST(ZCrashReporter, UserAddressFromThePrivateFileBesideTheDump)
{
    QTemporaryDir state;
    const auto o = optionsFor(QStringLiteral("https://x"), state);
    const QString userFile = QStringLiteral("4f1c-22.user");
    const struct
    {
        const char *kind;
        QByteArray content;
        QString shown;
    } cases[] = {{"file", "ann@example.org\n", QStringLiteral("ann@example.org")},
                 {"too long", QByteArray(2000, 'a'), QStringLiteral("from the command line")},
                 {"link", QByteArray(), QStringLiteral("from the command line")},
                 {"none", QByteArray(), QStringLiteral("from the command line")}};
    for (const auto &c : cases) {
        Dump dump;
        const QString path = dump.dir.filePath(userFile);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("secret"));
        if (QByteArray(c.kind) == "link") {
            QFile t(target);
            ASSERT_TRUE(t.open(QIODevice::WriteOnly));
            t.write("secret@example.org");
            t.close();
            ASSERT_TRUE(QFile::link(target, path));
        } else if (QByteArray(c.kind) != "none") {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        auto d = reporter(dump, o, QStringLiteral("from the command line"));
        EXPECT_EQ(child<QLineEdit>(*d, "lineEditEmail")->text(), c.shown) << c.kind;
        EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << c.kind;
        if (QByteArray(c.kind) == "link") {
            EXPECT_TRUE(QFile::exists(target));
        }
    }
}

// A reply without end is cut: a flood past the limit ends the transfer, a
// reply dripping slowly enough to keep the watchdog awake ends at the
// deadline; both fail, well before the test's patience runs out.
TEST(ZCrashReportSender, EndlessRepliesEndTheUpload)
{
    Dump dump;
    QTemporaryDir state;
    const struct
    {
        const char *kind;
        QByteArray chunk;
        int intervalMs;
        const char *error;
    } cases[] = {{"flood", QByteArray(16384, 'x'), 1, "The crash-report server's reply is longer than 65536 bytes."},
                 {"drip", QByteArray("x"), 50, "The upload did not end within the time it is allowed (1 s)."}};
    for (const auto &c : cases) {
        UploadServer server;
        server.streamChunk = c.chunk;
        server.streamIntervalMs = c.intervalMs;
        ZCrashReportSender sender(state.filePath(QStringLiteral("checkpoint")));
        sender.setTimeout(2000);
        sender.setDeadline(1000);
        QSignalSpy spy(&sender, &ZCrashReportSender::finished);
        ASSERT_TRUE(sender.send(server.base(), {{QStringLiteral("prod"), QStringLiteral("P")}}, dump.file()));
        ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }, 10000)) << c.kind;
        EXPECT_EQ(spy[0][0].value<ZCrashReportSender::Result>(), ZCrashReportSender::Result::Failed) << c.kind;
        EXPECT_EQ(spy[0][2].toString(), QString::fromLatin1(c.error)) << c.kind;
        EXPECT_FALSE(sender.isRunning());
        EXPECT_FALSE(sender.serverUnreachable()) << c.kind; // the server answered, without end
    }
}

// The reporter's warning for a reply without end says what happened, not
// that the server seems to be down.
TEST(ZCrashReporter, EndlessReplyIsNamedInTheWarning)
{
    Dump dump;
    QTemporaryDir state;
    const struct
    {
        const char *kind;
        QByteArray chunk;
        int intervalMs;
        const char *text;
    } cases[] = {{"flood", QByteArray(16384, 'x'), 1,
                  "The report was not sent. The crash-report server's reply is longer than 65536 bytes. Please send "
                  "the report to help@example.org."},
                 {"drip", QByteArray("x"), 50,
                  "The report was not sent. The upload did not end within the time it is allowed (1 s). Please send "
                  "the report to help@example.org."}};
    for (const auto &c : cases) {
        UploadServer server;
        server.streamChunk = c.chunk;
        server.streamIntervalMs = c.intervalMs;
        auto d = reporter(dump, optionsFor(server.base(), state, 2000, 1000));
        d->show();
        BoxAnswerer boxes;
        QTest::mouseClick(child<QPushButton>(*d, "uploadButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !boxes.texts.isEmpty(); }, 10000)) << c.kind;
        EXPECT_EQ(boxes.titles[0], QStringLiteral("Report upload"));
        EXPECT_EQ(boxes.texts[0], QString::fromLatin1(c.text)) << c.kind;
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(QFile::exists(dump.file()));
    }
}

// The reporter fits the smallest screen the program supports, 1280 x 800
// (and so any larger one), with a window manager's title bar above it: its
// least size and the size it shows at.
TEST(ZCrashReporter, FitsA1280By800Screen)
{
    const int titleBar = 30;
    const QSize screen(1280, 800);
    for (const bool crashed : {true, false}) {
        QTemporaryDir state;
        Dump dump;
        auto r = std::make_unique<ZCrashReporter>(QStringLiteral("Vistamer Oxel"), QStringLiteral("4.4.1.400"),
                                                  QString(), QStringLiteral("en_GB"), QStringLiteral("ann"),
                                                  dump.folder(), QStringLiteral("4f1c-22"), crashed,
                                                  optionsFor(QStringLiteral("https://x"), state));
        r->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(r.get()));
        const QSize least = r->minimumSize().expandedTo(r->minimumSizeHint());
        EXPECT_LE(least.width(), screen.width()) << crashed;
        EXPECT_LE(least.height() + titleBar, screen.height()) << crashed;
        EXPECT_LE(r->width(), screen.width()) << crashed;
        EXPECT_LE(r->height() + titleBar, screen.height()) << crashed;
        r->grab().save(screenshotDir() + (crashed ? QStringLiteral("/fit_crash_reporter.png")
                                                  : QStringLiteral("/fit_crash_reporter_not_crashed.png")));
    }
}

// The files the reporter reads as it starts (its own settings) and after an
// upload (the day's count) as named pipes: neither is opened, the defaults
// hold, and the settings' refusal is said once.
TEST(ZCrashReporter, PipesAmongItsFilesAreNotOpened)
{
    QTemporaryDir config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    QDir().mkpath(config.filePath(QStringLiteral("Orvek")));
    const QString ini = config.filePath(QStringLiteral("Orvek/ZCrashReporter.ini"));
    VoxTest::WatchedPipe settingsPipe(ini);
    const QString checkpoint = config.filePath(QStringLiteral("checkpoint"));
    VoxTest::WatchedPipe checkpointPipe(checkpoint);
    ASSERT_TRUE(settingsPipe.made && checkpointPipe.made);
    VoxTest::LoggedMessages logged;
    for (int start = 0; start < 2; ++start) {
        const ZCrashReporterOptions o = ZCrashReporterOptions::fromSettings();
        EXPECT_EQ(o.server, QStringLiteral("https://"));
        EXPECT_EQ(o.supportEmail, QStringLiteral("support@orvek.com"));
    }
    EXPECT_EQ(ZCrashReportSender(checkpoint).reportsSentOn(QDate::currentDate()), 0);
    EXPECT_FALSE(settingsPipe.opened());
    EXPECT_FALSE(checkpointPipe.opened());
    EXPECT_EQ(logged.countHolding(QStringLiteral("The settings file %1 is a named pipe").arg(ini)), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::homePath() + QStringLiteral("/.config"));
}

// A dump of no bytes is no report: Upload says so and sends nothing (the
// sender itself refuses it too); the dialog stays, and Delete still works.
TEST(ZCrashReporter, EmptyDumpIsNotSent)
{
    Dump dump{QByteArray()};
    QTemporaryDir state;
    UploadServer server;
    const QString said = QStringLiteral("The report file \"%1\" is empty: there is nothing to send.").arg(dump.file());
    auto d = reporter(dump, optionsFor(server.base(), state));
    d->show();
    {
        BoxAnswerer boxes;
        QTest::mouseClick(child<QPushButton>(*d, "uploadButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !boxes.texts.isEmpty(); }));
        EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("Report upload")});
        EXPECT_EQ(boxes.texts[0], said);
        EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
    }
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(child<QPushButton>(*d, "pushButtonDelete")->isEnabled());

    ZCrashReportSender sender(state.filePath(QStringLiteral("checkpoint")));
    QSignalSpy spy(&sender, &ZCrashReportSender::finished);
    ASSERT_TRUE(sender.send(server.base(), {}, dump.file()));
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy[0][0].value<ZCrashReportSender::Result>(), ZCrashReportSender::Result::Failed);
    EXPECT_EQ(spy[0][2].toString(), said);
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(QFile::exists(dump.file()));
}

// A damaged typed value in the reporter's settings once ended it before its
// window: its options are read, the value set aside and said once.
TEST(ZCrashReporter, ADamagedValueInItsSettingsIsSetAside)
{
    QTemporaryDir config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    const QString ini = config.filePath(QStringLiteral("Orvek/ZCrashReporter.ini"));
    const QByteArray damaged =
        QByteArray("[crashReporter]\nsupportEmail=help@example.org\nx=") + VoxTest::kDamagedValue + "\n";
    ASSERT_TRUE(VoxTest::writeFile(ini, damaged));
    {
        VoxTest::StoreNotices notices;
        for (int start = 0; start < 2; ++start)
            EXPECT_EQ(ZCrashReporterOptions::fromSettings().supportEmail, QStringLiteral("help@example.org"));
        EXPECT_EQ(notices.said, QStringList{VoxTest::setAsideMessage(ini, QStringLiteral("crashReporter/x"))});
    }
    EXPECT_EQ(VoxTest::readFile(ini + QStringLiteral(".damaged")), damaged);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::homePath() + QStringLiteral("/.config"));
}
