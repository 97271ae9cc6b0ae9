#pragma once
// A child process that swaps two entries of one folder for each other, again
// and again, until it goes: a link for a link (a link flip), a folder for a
// folder, a folder for a link. Each swap is one atomic exchange
// (renameat2 with RENAME_EXCHANGE), so both names exist at every moment; the
// swaps are counted, so a reader can go on until many were made while it read.
// With `uid` set (tests that run as root), the child swaps as that user, the
// owner of the folder: another user racing the program's reader.
//
// Also the layouts of such races: RaceLayout builds, below a folder, a place
// whose file the reader reads, the good file (the user's own) and the bad
// one (the other user's, or one others may write), and names the two
// entries the loop exchanges.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VoxTest {

class SwapLoop
{
public:
    // Returns once the child has made its first swap (or has ended).
    SwapLoop(const QString &a, const QString &b, uid_t uid = uid_t(-1))
        : first(QFile::encodeName(a)), second(QFile::encodeName(b))
    {
        void *shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                              -1, 0);
        if (shared == MAP_FAILED)
            return;
        count = new (shared) std::atomic<long>(0);
        child = ::fork();
        if (child == 0) {
            // Only system calls from here: the test program has other threads.
            if (uid != uid_t(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(3);
            while (true)
                if (::renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE) == 0)
                    count->fetch_add(1);
        }
        // A generous bound: on a loaded machine the child may be slow to run.
        for (int waited = 0; child > 0 && swaps() == 0 && waited < 60000; ++waited) {
            if (::waitpid(child, nullptr, WNOHANG) == child) {
                child = -1;
                break;
            }
            ::usleep(1000);
        }
    }
    ~SwapLoop()
    {
        stop();
        if (count)
            ::munmap(count, sizeof(std::atomic<long>));
    }
    SwapLoop(const SwapLoop &) = delete;
    SwapLoop &operator=(const SwapLoop &) = delete;

    // Whether the child runs and swaps.
    bool started() const { return child > 0 && swaps() > 0; }
    // The swaps made so far.
    long swaps() const { return count ? count->load() : 0; }
    // Ends the loop; the two entries are then in one of their two places.
    void stop()
    {
        if (child <= 0)
            return;
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        child = -1;
    }

private:
    QByteArray first, second;
    pid_t child = -1;
    std::atomic<long> *count = nullptr; // shared with the child
};

// The three ways a name on the reader's way changes under it.
enum class Swap { LinkFlip, FolderSwap, FolderToLink };

inline const char *swapName(Swap s)
{
    return s == Swap::LinkFlip ? "link flip" : s == Swap::FolderSwap ? "folder swap" : "folder for a link";
}

// Below `base`: the reader reads `file`, below the folder `guarded` (a place
// of the program's); `a` and `b` are the entries the loop exchanges. With `otherUser` (root only), the folder
// holding `a` and `b` is user 65534's, who swaps the user's folder on the way
// with one of theirs (holding their own file); without, the user's folder
// holds a good file and, swapped in, a bad one that others may write.
// `write(path, text)` writes a file of the user's (a copy of a library, a
// style sheet).
struct RaceLayout
{
    QString guarded, file, a, b;
    uid_t swapper = uid_t(-1);

    // `write(path, bad)` writes the file of that name, the good one or the bad one.
    template <typename Write> RaceLayout(const QString &base, Swap swap, bool otherUser, const QString &name, Write write)
    {
        const auto folder = [](const QString &path, mode_t mode) {
            EXPECT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << qPrintable(path);
            EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
        const auto link = [](const QString &target, const QString &path) {
            EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        };
        const auto give = [](const QString &path) {
            EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0) << qPrintable(path);
        };
        if (otherUser) {
            // base/G (theirs) / P (the user's folder, or what they swap in) / place
            swapper = 65534;
            // The other user passes through the test's folder to theirs.
            EXPECT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
            const QString g = base + QStringLiteral("/G");
            folder(g, 0755);
            folder(base + QStringLiteral("/mine"), 0755);
            folder(base + QStringLiteral("/mine/place"), 0755);
            write(base + QStringLiteral("/mine/place/") + name, false);
            folder(base + QStringLiteral("/theirs"), 0755);
            folder(base + QStringLiteral("/theirs/place"), 0755);
            write(base + QStringLiteral("/theirs/place/") + name, true);
            for (const char *p : {"/theirs", "/theirs/place"})
                give(base + QLatin1String(p));
            give(base + QStringLiteral("/theirs/place/") + name);
            a = g + QStringLiteral("/P");
            b = g + QStringLiteral("/Q");
            guarded = a + QStringLiteral("/place");
            file = guarded + QLatin1Char('/') + name;
            if (swap == Swap::LinkFlip) {
                link(base + QStringLiteral("/mine"), a);
                link(base + QStringLiteral("/theirs"), b);
            } else if (swap == Swap::FolderSwap) {
                EXPECT_EQ(::rename(QFile::encodeName(base + QStringLiteral("/mine")).constData(),
                                   QFile::encodeName(a).constData()),
                          0);
                EXPECT_EQ(::rename(QFile::encodeName(base + QStringLiteral("/theirs")).constData(),
                                   QFile::encodeName(b).constData()),
                          0);
            } else {
                EXPECT_EQ(::rename(QFile::encodeName(base + QStringLiteral("/mine")).constData(),
                                   QFile::encodeName(a).constData()),
                          0);
                link(base + QStringLiteral("/theirs"), b);
            }
            // Theirs: the folder, and what they swap in (the user's folder stays the user's).
            give(g);
            give(b);
            if (swap == Swap::LinkFlip)
                give(a);
            return;
        }
        // base/place (the user's) / name, where `a` and `b` swap.
        const QString place = base + QStringLiteral("/place");
        guarded = place;
        folder(place, 0755);
        if (swap == Swap::LinkFlip) {
            // place/name is a link flipped between the good file and the bad one.
            folder(base + QStringLiteral("/files"), 0755);
            write(base + QStringLiteral("/files/good"), false);
            write(base + QStringLiteral("/files/bad"), true);
            EXPECT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/files/bad")).constData(), 0666), 0);
            a = place + QLatin1Char('/') + name;
            b = place + QStringLiteral("/other");
            file = a;
            link(base + QStringLiteral("/files/good"), a);
            link(base + QStringLiteral("/files/bad"), b);
            return;
        }
        // place/sub is a folder swapped for one others may write, or for a
        // link to a folder whose file others may write.
        const QString sub = place + QStringLiteral("/sub");
        folder(sub, 0755);
        write(sub + QLatin1Char('/') + name, false);
        a = sub;
        b = place + QStringLiteral("/other");
        file = sub + QLatin1Char('/') + name;
        if (swap == Swap::FolderSwap) {
            folder(b, 0755);
            write(b + QLatin1Char('/') + name, true);
            EXPECT_EQ(::chmod(QFile::encodeName(b).constData(), 0777), 0);
        } else {
            folder(base + QStringLiteral("/elsewhere"), 0755);
            write(base + QStringLiteral("/elsewhere/") + name, true);
            EXPECT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/elsewhere/") + name).constData(), 0666), 0);
            link(base + QStringLiteral("/elsewhere"), b);
        }
    }
};

// Runs `body(folder, swap, otherUser)` for each of the three swaps, by the
// user and, where the tests run as root, by another user, each in a fresh
// folder and under its own trace.
template <typename Body> void forEachRace(Body body)
{
    for (const bool otherUser : {false, true}) {
        if (otherUser && ::geteuid() != 0)
            continue; // another user's folder needs root to be made; CI runs as root
        for (const Swap swap : {Swap::LinkFlip, Swap::FolderSwap, Swap::FolderToLink}) {
            SCOPED_TRACE(std::string(swapName(swap)) + (otherUser ? ", another user" : ", the user"));
            QTemporaryDir base;
            body(base.path(), swap, otherUser);
        }
    }
}

} // namespace VoxTest
