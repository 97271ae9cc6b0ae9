#include "ZTools/ZException.h"
#include "ZTools/ZNumber.h"
#include "ZTools/ZOmp.h"
#include "common/AddressLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <stdexcept>

TEST(ZException, LocationTextNamesModuleAndNumber)
{
    const ZException e(QStringLiteral("Not enough memory"), ZLOC("ZImage", 256));
    EXPECT_EQ(e.location(), QStringLiteral("File: \"ZImage\" Line: 256"));
    EXPECT_EQ(e.logText(), QStringLiteral("Exception Not enough memory in File: \"ZImage\" Line: 256"));
}

TEST(ZException, CheckExistsAndWritable)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    try {
        ZException::checkExists(missing, ZLOC("ZTools", 1));
        FAIL() << "no throw";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("\nFile \"%1\" is not found").arg(missing));
    }
    // A writable folder with room: the file is created empty.
    ZException::checkWritable(missing, 0, ZLOC("ZTools", 2));
    EXPECT_TRUE(QFile::exists(missing));
    EXPECT_EQ(QFile(missing).size(), 0);
    ZException::checkExists(missing, ZLOC("ZTools", 1));
    // More room than any volume has: the message names the folder, not the file.
    try {
        ZException::checkWritable(missing, int64_t(1) << 62, ZLOC("ZTools", 3));
        FAIL() << "no throw";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not enough free space on \"%1\" to finish operation").arg(dir.path()));
        EXPECT_EQ(e.location(), QStringLiteral("File: \"ZTools\" Line: 3"));
    }
    // A folder that does not exist cannot be written, whatever the room
    // asked for: that is the reason given, not the free space.
    for (const int64_t needed : {int64_t(0), int64_t(1) << 62}) {
        const QString file = dir.filePath(QStringLiteral("no/such/file"));
        try {
            ZException::checkWritable(file, needed, ZLOC("ZTools", 4));
            ADD_FAILURE() << "no throw";
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot write into file \"%1\"").arg(file)) << needed;
            EXPECT_EQ(e.reason(), QStringLiteral("No such file or directory")) << needed;
            EXPECT_EQ(userFailureText(QStringLiteral("The render of %1 failed").arg(file), std::current_exception()),
                      QStringLiteral("The render of %1 failed: Cannot write into file \"%1\": No such file or directory.")
                          .arg(file));
        }
    }
    // Short of room, a file the test created is not left behind.
    const QString fresh = dir.filePath(QStringLiteral("fresh.tif"));
    EXPECT_THROW(ZException::checkWritable(fresh, int64_t(1) << 62, ZLOC("ZTools", 3)), ZException);
    EXPECT_FALSE(QFile::exists(fresh));
}

// What the user reads of a caught failure, and of the log's reports of one:
// the failure's own words, never the location or the catcher.
TEST(ZException, UserWordsOfAFailure)
{
    const auto caught = [](auto thrown) {
        try {
            thrown();
        } catch (...) {
            return userFailureText(QStringLiteral("Saving a.pano failed"), std::current_exception());
        }
        return QString();
    };
    EXPECT_EQ(caught([] { throw ZException(QStringLiteral("\nThe disk is gone.\n"), ZLOC("ZTools", 9)); }),
              QStringLiteral("Saving a.pano failed: The disk is gone."));
    EXPECT_EQ(caught([] { throw std::runtime_error("bad options"); }), QStringLiteral("Saving a.pano failed: bad options."));
    EXPECT_EQ(caught([] { throw std::bad_alloc(); }),
              QStringLiteral("Saving a.pano failed: there is not enough memory."));
    EXPECT_EQ(caught([] { throw 7; }), QStringLiteral("Saving a.pano failed: an unexpected internal error."));

    // Standing alone, the words are a sentence of their own.
    const auto alone = [](auto thrown) {
        try {
            thrown();
        } catch (...) {
            return currentFailureWords();
        }
        return QString();
    };
    EXPECT_EQ(alone([] { throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZImage", 256)); }),
              QStringLiteral("Not enough memory."));
    EXPECT_EQ(alone([] { throw std::bad_alloc(); }), QStringLiteral("There is not enough memory."));
    EXPECT_EQ(alone([] { throw 7; }), QStringLiteral("An unexpected internal error."));
}

TEST(ZOmp, FirstExceptionOfARegionIsRethrown)
{
    struct Case
    {
        int failAt;
        bool zexception;
        bool foreign;
        QString message;
        QString location;
    };
    const Case cases[] = {
        {-1, false, false, {}, {}},
        {17, true, false, QStringLiteral("bad line"), QStringLiteral("File: \"ZTest\" Line: 9")},
        {17, false, false, QStringLiteral("std failure"), QStringLiteral("Kernel::run")},
        {17, false, true, QStringLiteral("Unknown exception"), QStringLiteral("Kernel::run")},
    };
    for (const Case &c : cases) {
        ZOmpExceptionTrap trap("Kernel::run");
        int done = 0;
#pragma omp parallel for reduction(+ : done)
        for (int i = 0; i < 64; ++i) {
            trap.run([&] {
                if (i == c.failAt) {
                    if (c.zexception)
                        throw ZException(QStringLiteral("bad line"), ZLOC("ZTest", 9));
                    if (c.foreign)
                        throw 42;
                    throw std::runtime_error("std failure");
                }
                ++done;
            });
        }
        // The region runs to its end even after a failure.
        EXPECT_EQ(done, c.failAt < 0 ? 64 : 63);
        if (c.failAt < 0) {
            EXPECT_NO_THROW(trap.rethrow());
            continue;
        }
        try {
            trap.rethrow();
            FAIL() << "no rethrow";
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.location(), c.location);
        }
    }
}

TEST(ZOmp, ThreadBuffers)
{
    ZOmpThreadBuffers none;
    none.Allocate();
    none.Release();
    EXPECT_EQ(none.buffers, nullptr);

    ZOmpThreadBuffers b;
    b.count = 4;
    b.width = 1000;
    b.Allocate();
    for (int i = 0; i < b.count; ++i)
        b.buffers[i][b.width - 1] = float(i);
    EXPECT_EQ(b.buffers[3][999], 3.0f);
    b.Release();
    EXPECT_EQ(b.buffers, nullptr);
}

namespace {
// Two buffers of 256 MB under a limit that leaves room for one: the second
// fails, and what the first took is given back (the same size fits again).
// The limit leaves 480 MB: never room for both, and 224 MB to spare for what
// the child's other threads reserve meanwhile (a thread's malloc arena is a
// 64 MB reservation; on a loaded machine they start late), which with less to
// spare could leave the retry no room.
[[noreturn]] void secondBufferFailsUnderAddressLimit()
{
    VoxTest::limitAddressSpace(480ull << 20);
    ZOmpThreadBuffers b;
    b.count = 2;
    b.width = 64 << 20; // floats: 256 MB each
    try {
        b.Allocate();
        std::_Exit(3);
    } catch (const ZException &e) {
        if (e.message() != QStringLiteral("Not enough memory") || e.location() != ZLOC("ZOmp", 168) || b.buffers)
            std::_Exit(4);
    }
    void *again = std::malloc(size_t(256) << 20);
    std::_Exit(again ? 0 : 5);
}
} // namespace

TEST(ZOmpDeathTest, PartlyAllocatedBuffersAreGivenBack)
{
    VOX_ADDRESS_LIMIT_OR_SKIP();
    EXPECT_EXIT(secondBufferFailsUnderAddressLimit(), ::testing::ExitedWithCode(0), "");
}

// Runs a second time under LC_ALL=de_DE.UTF-8.
TEST(ZNumberLocale, ParsesAndPrintsInTheCLocale)
{
    EXPECT_EQ(ZNumber::toDouble(u"1.5").value_or(0), 1.5);
    EXPECT_EQ(ZNumber::toDouble(u" -4.32666 ").value_or(0), -4.32666);
    EXPECT_FALSE(ZNumber::toDouble(u"1,5").has_value());
    EXPECT_FALSE(ZNumber::toDouble(u"1.5x").has_value());
    EXPECT_FALSE(ZNumber::toInt(u"").has_value());
    EXPECT_EQ(ZNumber::toInt(u"1000").value_or(0), 1000);
    EXPECT_FALSE(ZNumber::toInt(u"1,000").has_value());
    EXPECT_EQ(ZNumber::fromDouble(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(ZNumber::fromDouble(1234567.25), QStringLiteral("1234567.25"));
    EXPECT_EQ(ZNumber::fromDouble(2.5, 'f', 3), QStringLiteral("2.500"));
    const double tricky = 0.1 + 0.2;
    EXPECT_EQ(ZNumber::toDouble(ZNumber::fromDouble(tricky)).value_or(0), tricky);
}
