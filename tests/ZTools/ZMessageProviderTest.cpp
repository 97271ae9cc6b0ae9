/*
 * Follows messages from a provider to its Qt signals, to the interceptor installed through ZTools,
 * and from an interceptor into log files. The installed interceptor is state shared by the whole
 * process: ZTools::init makes the cell that holds it and ZTools::exit removes it, so the provider
 * tests set that state themselves and leave it cleared. The file tests call their interceptor
 * directly and need no cell. An error carries two texts, a report for the log and words for the
 * user, and the last test keeps them apart.
 */
#include "ZTools/ZMessageInterceptorToFile.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZException.h"
#include "ZTools/ZTools.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Keeps the messages in order of arrival. The value sent with a log line is dropped here; the
// signal spy checks it.
class Recorder : public ZMessageInterceptor
{
public:
    QStringList logs, errors;
    void emitError(QString e) override { errors << e; }
    void emitLog(QString l, QVariant) override { logs << l; }
};
} // namespace

TEST(ZMessageInterceptorToFile, FileNamesFromTheChosenPath)
{
    struct Case
    {
        const char *path, *base, *suffix;
        QVariant value;
        const char *file;
    };
    // The name is split at the first dot after the last slash, so run.log.txt gives the suffix
    // log.txt while the dot in my.logs does not count. A valid value goes in between after a dash,
    // hence two dashes for -1. Slashes in a value become underscores, so it adds no folder to the
    // path.
    const Case cases[] = {
        {"/logs/run.log.txt", "/logs/run", "log.txt", QVariant(), "/logs/run.log.txt"},
        {"/logs/run.log.txt", "/logs/run", "log.txt", QVariant(3), "/logs/run-3.log.txt"},
        {"/logs/run.log.txt", "/logs/run", "log.txt", QVariant(-1), "/logs/run--1.log.txt"},
        {"/my.logs/run", "/my.logs/run", "", QVariant(), "/my.logs/run"},
        {"/my.logs/run", "/my.logs/run", "", QVariant(QStringLiteral("a")), "/my.logs/run-a"},
        {"/logs/run.txt", "/logs/run", "txt", QVariant(QStringLiteral("../../x")), "/logs/run-.._.._x.txt"},
    };
    for (const Case &c : cases) {
        ZMessageInterceptorToFile i(QString::fromLatin1(c.path));
        EXPECT_EQ(i.basePath, QString::fromLatin1(c.base));
        EXPECT_EQ(i.suffix, QString::fromLatin1(c.suffix));
        EXPECT_EQ(i.fileFor(c.value), QString::fromLatin1(c.file)) << c.path;
    }
}

TEST(ZMessageInterceptorToFile, EachFileEmptiedOnItsFirstMessage)
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("run.log"));
    const QString three = dir.filePath(QStringLiteral("run-3.log"));
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old run\n");
    old.close();
    {
        ZMessageInterceptorToFile i(chosen);
        i.emitLog(QStringLiteral("AUTOMATIC SETTING\n"), QVariant());
        i.emitLog(QStringLiteral("été\n"), QVariant());
        i.emitLog(QStringLiteral("group 3\n"), QVariant(3));
        i.emitError(QStringLiteral("not logged\n"));
        // Read while the interceptor is still alive: a message must be in the file when emitLog
        // returns, not only once the object is destroyed.
        EXPECT_EQ(contents(chosen), QByteArray("AUTOMATIC SETTING\n\xc3\xa9t\xc3\xa9\n"));
        EXPECT_EQ(contents(three), QByteArray("group 3\n"));
    }
    // Choosing the same path again starts the files afresh.
    ZMessageInterceptorToFile again(chosen);
    // Only run.log is emptied. run-3.log keeps its old text because this object has sent nothing
    // there: a file is emptied by its first message, not by the constructor.
    again.emitLog(QStringLiteral("second\n"), QVariant());
    EXPECT_EQ(contents(chosen), QByteArray("second\n"));
    EXPECT_EQ(contents(three), QByteArray("group 3\n"));
    // A file that cannot be written loses the message quietly.
    ZMessageInterceptorToFile nowhere(dir.filePath(QStringLiteral("no/such/run.log")));
    nowhere.emitLog(QStringLiteral("lost\n"), QVariant());
}

TEST(ZMessageProvider, SignalsAndInterceptor)
{
    // Before start-up there is no interceptor cell: logging must still work.
    ZTools::exit();
    ZMessageProvider p;
    QSignalSpy logs(&p.connector, &ZMessageConnector::logMessage);
    QSignalSpy errors(&p.connector, &ZMessageConnector::errorMessage);
    p.log(QStringLiteral("before\n"));
    ZTools::installInterceptor(nullptr);
    EXPECT_EQ(ZTools::interceptor(), nullptr);
    EXPECT_EQ(logs.count(), 1);

    ZTools::init();
    Recorder rec;
    ZTools::installInterceptor(&rec);
    p.log(QStringLiteral("line\n"), 3);
    p.setError(QStringLiteral("broken"));
    EXPECT_EQ(p.lastErrorText(), QStringLiteral("broken"));
    EXPECT_EQ(logs.count(), 2);
    EXPECT_EQ(logs.last().value(1).toInt(), 3);
    EXPECT_EQ(errors.count(), 1);
    // The line sent before the interceptor was installed is not replayed to it, though the signal
    // spy counted both.
    EXPECT_EQ(rec.logs, QStringList({QStringLiteral("line\n")}));
    EXPECT_EQ(rec.errors, QStringList({QStringLiteral("broken")}));

    // Forwarding re-emits on the other provider.
    ZMessageProvider owner;
    QSignalSpy ownerLogs(&owner.connector, &ZMessageConnector::logMessage);
    QSignalSpy ownerErrors(&owner.connector, &ZMessageConnector::errorMessage);
    p.forwardLog(&owner);
    p.forwardError(&owner);
    p.log(QStringLiteral("x\n"));
    p.setError(QStringLiteral("y"));
    EXPECT_EQ(ownerLogs.count(), 1);
    EXPECT_EQ(ownerErrors.count(), 1);

    ZTools::exit();
    // After exit: no cell, the interceptor is not called and still alive.
    p.log(QStringLiteral("after\n"));
    // The two are "line" and "x". Forwarding "x" to the owner did not hand it to the interceptor a
    // second time, and "after" did not reach it.
    EXPECT_EQ(rec.logs.size(), 2);
    EXPECT_EQ(ZTools::interceptorSlot(), nullptr);
}

// The words a provider has reach the user as they are, whatever they hold
// (" in ", a line break, the shape of a log report); a caught failure gives
// its report to the last error and its own words to the user.
TEST(ZMessageProvider, TheUsersWordsArePassedAsTheyAre)
{
    ZTools::init();
    Recorder rec;
    ZTools::installInterceptor(&rec);
    ZMessageProvider p;
    QSignalSpy errors(&p.connector, &ZMessageConnector::errorMessage);
    // Each text looks like a log report or contains its separators, so a provider that tried to
    // parse or shorten its words would fail here.
    const QString words[] = {
        QStringLiteral("Exception A picture in the group is gone in PanosManager::run"),
        QStringLiteral("The render of /a in b.tif failed:\nthe disk is full."),
        QStringLiteral("What : Invalid Parameter\nEmit   : File: \"ZImageCached\" Line: 652\nCatched :Render"),
        QStringLiteral("Unknown exception in File: \"Pano\" Line: 2"),
    };
    for (const QString &text : words) {
        // With one argument, the same text serves as report and as words.
        p.setError(text);
        EXPECT_EQ(p.lastErrorText(), text);
        EXPECT_EQ(p.lastErrorMessage(), text);
        EXPECT_EQ(errors.takeLast().value(0).toString(), text);
        EXPECT_EQ(rec.errors.takeLast(), text);
    }
    p.setError(QStringLiteral("report for the log"), QStringLiteral("Words in\ntwo lines."));
    EXPECT_EQ(p.lastErrorText(), QStringLiteral("report for the log"));
    EXPECT_EQ(p.lastErrorMessage(), QStringLiteral("Words in\ntwo lines."));
    EXPECT_EQ(errors.takeLast().value(0).toString(), QStringLiteral("Words in\ntwo lines."));

    // A report names the place: a ZException gives its own location, other types the name passed
    // to setCaughtError. The words shown get a capital and a full stop, so "two\nlines in it"
    // becomes "Two\nlines in it."
    const struct
    {
        std::function<void()> thrown;
        QString report, shown;
    } caught[] = {
        {[] { throw ZException(QStringLiteral("A picture in the group is gone"), ZLOC("ZTools", 7)); },
         QStringLiteral("Exception A picture in the group is gone in File: \"ZTools\" Line: 7"),
         QStringLiteral("A picture in the group is gone.")},
        {[] { throw std::runtime_error("two\nlines in it"); }, QStringLiteral("Exception two\nlines in it in Run::here"),
         QStringLiteral("Two\nlines in it.")},
        {[] { throw 7; }, QStringLiteral("Unknown exception in Run::here"),
         QStringLiteral("An unexpected internal error.")},
    };
    for (const auto &c : caught) {
        try {
            c.thrown();
        } catch (...) {
            // Called inside the handler because it is given only the place; the exception being
            // handled is current only there.
            p.setCaughtError(QStringLiteral("Run::here"));
        }
        EXPECT_EQ(p.lastErrorText(), c.report);
        EXPECT_EQ(p.lastErrorMessage(), c.shown);
        EXPECT_EQ(rec.errors.takeLast(), c.shown);
    }
    // The recorder is a local object, so its pointer is taken out before the test ends.
    ZTools::installInterceptor(nullptr);
    ZTools::exit();
}
