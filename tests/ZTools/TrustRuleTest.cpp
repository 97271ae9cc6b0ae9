// The one trust rule: owners, write bits, sticky folders, private groups,
// access lists, links on the way, names that cannot be walked; and the
// descriptor openTrusted hands back being the entry judged.
#include "ZTools/TrustRule.h"

#include "common/WatchedPipe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using ZTools::TrustVerdict;

namespace {

// The result is a temporary, so the pointer its constData() gives lasts until the end of the full
// statement. That is why callers convert inside the system call itself.
QByteArray bytes(const QString &path) { return QFile::encodeName(path); }

// Creates the file at 0600 and sets the wanted mode with chmod, because the umask would strip bits
// from a mode given to open: under umask 022, 0666 would become 0644. O_EXCL refuses a name
// already taken. A failed ASSERT leaves this helper but not the test that called it.
void makeFile(const QString &path, mode_t mode, const char *text = "mine")
{
    const int fd = ::open(bytes(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << qPrintable(path);
    ASSERT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    ::close(fd);
    ASSERT_EQ(::chmod(bytes(path).constData(), mode), 0);
}

// As in makeFile, chmod sets the mode after creation, so write bits such as those of 0777 survive
// the umask.
void makeFolder(const QString &path, mode_t mode)
{
    ASSERT_EQ(::mkdir(bytes(path).constData(), 0700), 0) << qPrintable(path);
    ASSERT_EQ(::chmod(bytes(path).constData(), mode), 0);
}

// The target is stored as text and not looked up. It may be relative to the link's own folder or
// name something not made yet, which lets two links point at each other.
void makeLink(const QString &target, const QString &path)
{
    ASSERT_EQ(::symlink(bytes(target).constData(), bytes(path).constData()), 0) << qPrintable(path);
}

// An access list that lets account 65534 write the entry (its group bits then
// show the list's mask, rw-): the entry's mode alone looks like 0664.
void letNobodyWrite(const QString &path)
{
    // One entry as the attribute stores it: 2 + 2 + 4 bytes without padding, so the array below
    // can be appended as raw memory.
    struct Entry
    {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t none = 0xffffffffu;
    // The entries are the owner, one named account, the owning group, the mask and all others, in
    // the order the kernel demands. Naming an account makes the mask mandatory. The owning group
    // itself gets read only (4); the write right belongs to account 65534.
    const Entry entries[] = {{0x01, 6, none}, {0x02, 6, 65534}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}};
    QByteArray value(4, '\0');
    value[0] = 2; // the list's format version, little-endian
    value.append(reinterpret_cast<const char *>(entries), sizeof entries);
    // Five entries of 8 bytes after the 4-byte header make 44 bytes. The file system must support
    // access lists or this assertion fails. Call it after the mode is set, since a later chmod
    // would rewrite the mask.
    ASSERT_EQ(::setxattr(bytes(path).constData(), "system.posix_acl_access", value.constData(), size_t(value.size()), 0),
              0);
}

// Builds a status in memory, so entries of root or of another account can be judged without
// creating them or having the right to.
struct stat statusOf(uid_t uid, gid_t gid, mode_t mode)
{
    struct stat st = {};
    st.st_uid = uid;
    st.st_gid = gid;
    st.st_mode = mode;
    return st;
}

// The effective id is what decides whether the chown and lchown calls below can hand entries to
// another account.
const bool kRoot = ::geteuid() == 0;

} // namespace

TEST(TrustRule, OneEntrysStatus)
{
    const uid_t me = ::geteuid();
    // A group of no one's in particular: "nogroup" is not named like any account that has it.
    const gid_t shared = 65534;
    // The write bits for group and others (022) decide most rows: 0664 leaves 020 and 0646 leaves
    // 002, and both are refused. A link's 0777 does not count against it, but its owner does. Rows
    // owned by 65534 expect Trusted when the tests themselves run as that account.
    const struct
    {
        uid_t uid;
        gid_t gid;
        mode_t mode;
        TrustVerdict::Why why;
    } cases[] = {
        {me, shared, S_IFREG | 0644, TrustVerdict::Trusted},
        {0, shared, S_IFREG | 0644, TrustVerdict::Trusted},
        {me, shared, S_IFREG | 0664, TrustVerdict::OthersWrite},
        {me, shared, S_IFREG | 0646, TrustVerdict::OthersWrite},
        {me, shared, S_IFDIR | 0777, TrustVerdict::OthersWrite},
        {me, shared, S_IFDIR | 01777, TrustVerdict::Trusted},
        {0, shared, S_IFDIR | 01777, TrustVerdict::Trusted},
        {me, shared, S_IFREG | 01777, TrustVerdict::OthersWrite}, // sticky means something for folders only
        {me, shared, S_IFLNK | 0777, TrustVerdict::Trusted},
        {65534, shared, S_IFREG | 0644, me == 65534 ? TrustVerdict::Trusted : TrustVerdict::OtherOwner},
        {65534, shared, S_IFDIR | 01777, me == 65534 ? TrustVerdict::Trusted : TrustVerdict::OtherOwner},
        {65534, shared, S_IFLNK | 0777, me == 65534 ? TrustVerdict::Trusted : TrustVerdict::OtherOwner},
    };
    // The account is printed before the stream switches to octal, so a failure shows a decimal id
    // and an octal mode.
    for (const auto &c : cases)
        EXPECT_EQ(ZTools::judgeStatus(statusOf(c.uid, c.gid, c.mode)), c.why) << c.uid << " " << std::oct << c.mode;

    // The user's private group may write, as under umask 002 with a group per user.
    if (ZTools::isPrivateGroup(::getegid())) {
        EXPECT_EQ(ZTools::judgeStatus(statusOf(me, ::getegid(), S_IFREG | 0664)), TrustVerdict::Trusted);
        EXPECT_EQ(ZTools::judgeStatus(statusOf(me, ::getegid(), S_IFDIR | 0775)), TrustVerdict::Trusted);
        // A private group excuses the group's write bit, not the one for others: 0777 still has
        // 002 set.
        EXPECT_EQ(ZTools::judgeStatus(statusOf(me, ::getegid(), S_IFDIR | 0777)), TrustVerdict::OthersWrite);
    }
}

TEST(TrustRule, PrivateGroups)
{
    // Root's group "root" has no members here: root's private group.
    EXPECT_TRUE(ZTools::isPrivateGroupOf(0, 0));
    // Not an account's primary group; named otherwise than the account.
    EXPECT_FALSE(ZTools::isPrivateGroupOf(0, 65534));
    EXPECT_FALSE(ZTools::isPrivateGroupOf(65534, 65534));
    // An account that does not exist has none.
    EXPECT_FALSE(ZTools::isPrivateGroupOf(4000000000u, 0));
    // The one-argument form must answer for the effective user, so this comparison holds whichever
    // account runs the tests.
    EXPECT_EQ(ZTools::isPrivateGroup(0), ZTools::isPrivateGroupOf(::geteuid(), 0));
}

namespace {

// One row of the table below: a small tree to build and the complete verdict expected for it.
struct Arrangement
{
    const char *name;
    // Set where build gives an entry to another account or group with chown or lchown.
    bool needsRoot;
    // Builds the case in `d` and returns the path to judge.
    std::function<QString(const QString &d)> build;
    TrustVerdict::Why why;
    const char *decidedAt; // relative to the folder; empty: the path judged, resolved
    // atFolder means a folder on the way decided, not the last name. atLink is expected for a
    // foreign link in mid-path and for a loop, but not for a foreign link that is the last name.
    // isFolder describes the judged entry itself, so it stays false when a folder on the way
    // decides.
    bool atFolder, atLink, isFolder;
    // %1 stands for the deciding path. Trusted rows expect an empty text.
    const char *reason;
};

} // namespace

TEST(TrustRule, WalksFromTheRootThroughEveryStep)
{
    const Arrangement cases[] = {
        {"own file", false, [](const QString &d) { makeFile(d + "/f", 0644); return d + "/f"; },
         TrustVerdict::Trusted, "f", false, false, false, ""},
        {"own folder", false, [](const QString &d) { makeFolder(d + "/a", 0755); return d + "/a"; },
         TrustVerdict::Trusted, "a", false, false, true, ""},
        {"file others may write", false, [](const QString &d) { makeFile(d + "/f", 0646); return d + "/f"; },
         TrustVerdict::OthersWrite, "f", false, false, false, "it is writable by other users"},
        {"folder others may write", false,
         [](const QString &d) {
             // The file's own mode is fine, but whoever can write the folder can replace the file,
             // so the verdict falls on the folder.
             makeFolder(d + "/a", 0777);
             makeFile(d + "/a/f", 0644);
             return d + "/a/f";
         },
         TrustVerdict::OthersWrite, "a", true, false, false, "its folder %1 is writable by other users"},
        {"the user's sticky folder", false,
         [](const QString &d) {
             // In a sticky folder others may add names but cannot rename or remove the user's, so
             // 01777 passes where 0777 above does not.
             makeFolder(d + "/a", 01777);
             makeFile(d + "/a/f", 0644);
             return d + "/a/f";
         },
         TrustVerdict::Trusted, "a/f", false, false, false, ""},
        {"group of no one's in particular", true,
         [](const QString &d) {
             makeFile(d + "/f", 0664);
             // A uid of -1 leaves the owner alone and changes just the group. Without this the
             // file would keep the runner's group, which may be private and make 0664 acceptable.
             EXPECT_EQ(::chown(bytes(d + "/f").constData(), uid_t(-1), 65534), 0);
             return d + "/f";
         },
         TrustVerdict::OthersWrite, "f", false, false, false, "it is writable by other users"},
        {"private group widened by an access list", false,
         [](const QString &d) {
             makeFile(d + "/f", 0644);
             // The group is still the runner's own, so where that group is private the mode alone
             // would pass. The refusal has to come from the access list.
             letNobodyWrite(d + "/f");
             return d + "/f";
         },
         TrustVerdict::OthersWrite, "f", false, false, false, "it is writable by other users"},
        {"another user's file", true,
         [](const QString &d) {
             makeFile(d + "/f", 0644);
             EXPECT_EQ(::chown(bytes(d + "/f").constData(), 65534, 65534), 0);
             return d + "/f";
         },
         TrustVerdict::OtherOwner, "f", false, false, false, "it belongs to another user"},
        {"another user's folder on the way", true,
         [](const QString &d) {
             makeFolder(d + "/a", 0755);
             makeFolder(d + "/a/b", 0755);
             makeFile(d + "/a/b/f", 0644);
             // Folder b and the file stay the runner's own. The verdict must name a, the first bad
             // step from the root.
             EXPECT_EQ(::chown(bytes(d + "/a").constData(), 65534, 65534), 0);
             return d + "/a/b/f";
         },
         TrustVerdict::OtherOwner, "a", true, false, false, "its folder %1 belongs to another user"},
        {"another user's sticky folder", true,
         [](const QString &d) {
             makeFolder(d + "/a", 01777);
             makeFile(d + "/a/f", 0644);
             // The sticky bit does not help here: a sticky folder's owner may still remove or
             // rename what others put in it.
             EXPECT_EQ(::chown(bytes(d + "/a").constData(), 65534, 65534), 0);
             return d + "/a/f";
         },
         TrustVerdict::OtherOwner, "a", true, false, false, "its folder %1 belongs to another user"},
        {"link to an own file, followed from its folder", false,
         [](const QString &d) {
             makeFolder(d + "/a", 0755);
             makeFolder(d + "/b", 0755);
             makeFile(d + "/b/f", 0644);
             // The target counts from the link's folder: d/a plus ../b/f gives d/b/f. The verdict
             // reports that resolved path, not the link.
             makeLink("../b/f", d + "/a/l");
             return d + "/a/l";
         },
         TrustVerdict::Trusted, "b/f", false, false, false, ""},
        {"link to a folder, then a name in it", false,
         [](const QString &d) {
             makeFolder(d + "/b", 0755);
             makeFile(d + "/b/f", 0644);
             makeLink(d + "/b", d + "/l");
             return d + "/l/f";
         },
         TrustVerdict::Trusted, "b/f", false, false, false, ""},
        {"link into a folder others may write", false,
         [](const QString &d) {
             // 0757 gives write to others but not to the group, so the result does not depend on
             // whether the runner's group is private. The link's own folder is fine; the folder it
             // leads into is refused.
             makeFolder(d + "/b", 0757);
             makeFile(d + "/b/f", 0644);
             makeLink(d + "/b/f", d + "/l");
             return d + "/l";
         },
         TrustVerdict::OthersWrite, "b", true, false, false, "its folder %1 is writable by other users"},
        {"another user's link in a sticky folder", true,
         [](const QString &d) {
             makeFolder(d + "/s", 01777);
             makeFile(d + "/f", 0644);
             makeLink(d + "/f", d + "/s/l");
             // lchown changes the link itself, where chown would follow it and give away the file.
             // The file stays acceptable, so the link's owner alone causes the refusal.
             EXPECT_EQ(::lchown(bytes(d + "/s/l").constData(), 65534, 65534), 0);
             return d + "/s/l";
         },
         TrustVerdict::OtherOwner, "s/l", false, false, false, "it belongs to another user"},
        {"another user's link on the way", true,
         [](const QString &d) {
             makeFolder(d + "/s", 01777);
             makeFolder(d + "/b", 0755);
             makeFile(d + "/b/f", 0644);
             makeLink(d + "/b", d + "/s/l");
             // The same foreign link, now in mid-path: atLink is set and the reason names the link
             // instead of saying "it".
             EXPECT_EQ(::lchown(bytes(d + "/s/l").constData(), 65534, 65534), 0);
             return d + "/s/l/f";
         },
         TrustVerdict::OtherOwner, "s/l", false, true, false, "its link %1 belongs to another user"},
        {"links in a loop", false,
         [](const QString &d) {
             // x leads to y and y back to x, so the walk has to give up by itself. The verdict
             // expected is Unexamined at x, not Missing.
             makeLink(d + "/y", d + "/x");
             makeLink(d + "/x", d + "/y");
             return d + "/x";
         },
         TrustVerdict::Unexamined, "x", false, true, false, "its link %1 cannot be examined"},
        {"missing", false, [](const QString &d) { return d + "/none"; }, TrustVerdict::Missing, "none", false, false,
         false, "it does not exist"},
        {"missing folder on the way", false, [](const QString &d) { return d + "/none/f"; }, TrustVerdict::Missing,
         "none", true, false, false, "its folder %1 does not exist"},
        {"a file taken for a folder", false,
         [](const QString &d) {
             // The step to g needs f to be a folder. The user's own plain file there is reported
             // as a missing folder, at f and not at f/g.
             makeFile(d + "/f", 0644);
             return d + "/f/g";
         },
         TrustVerdict::Missing, "f", true, false, false, "its folder %1 does not exist"},
        {"a name too long for one step", false, [](const QString &d) { return d + '/' + QString(300, 'n'); },
         TrustVerdict::Unexamined, "", false, false, false, "it cannot be examined"},
        {"dots on the way", false,
         [](const QString &d) {
             makeFolder(d + "/a", 0755);
             makeFile(d + "/f", 0644);
             // The dot stays in a and the two dots return to d, so the path resolves to d/f and is
             // reported without dots.
             return d + "/a/./../f";
         },
         TrustVerdict::Trusted, "f", false, false, false, ""},
    };
    for (const Arrangement &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !kRoot)
            continue; // another user's entries need root to be made; CI runs as root
        // Each row gets a new folder, so names such as f can repeat despite O_EXCL. The walk
        // starts at the root, so the folders above the temporary one must pass the rule too, and
        // none may be a link or the expected paths would differ.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString d = dir.path();
        const QString judged = c.build(d);
        const TrustVerdict v = ZTools::judgeTrust(judged);
        // An empty decidedAt is used for the name of 300 characters, longer than the usual limit
        // of 255: the path expected back is the one handed in.
        const QString at = *c.decidedAt ? d + '/' + QLatin1String(c.decidedAt) : judged;
        EXPECT_EQ(v.why, c.why);
        EXPECT_EQ(v.path, at);
        EXPECT_EQ(v.atFolder, c.atFolder);
        EXPECT_EQ(v.atLink, c.atLink);
        EXPECT_EQ(v.isFolder, c.isFolder);
        const QString reason = QString::fromLatin1(c.reason);
        // arg() is called just for texts with a %1, since Qt warns when there is no place marker
        // to fill.
        EXPECT_EQ(v.reason(), reason.contains(QLatin1String("%1")) ? reason.arg(at) : reason);
        EXPECT_EQ(v.trusted(), c.why == TrustVerdict::Trusted);
        if (c.why == TrustVerdict::OtherOwner) {
            EXPECT_EQ(v.owner, 65534u);
        }
        // What the rule refuses never opens, whatever is asked.
        TrustVerdict opened;
        // Opening makes its own verdict, which must match the one from judgeTrust above, and a
        // descriptor may come back for Trusted alone.
        const int fd = ZTools::openTrusted(judged, O_RDONLY, &opened);
        EXPECT_EQ(fd >= 0, c.why == TrustVerdict::Trusted);
        EXPECT_EQ(opened.why, c.why);
        if (fd >= 0)
            ::close(fd);
    }
}

// Under umask 002 with a group per user, what the user makes is group
// writable and stays the user's own (root's group "root" is root's); with a
// group shared with others it is not.
TEST(TrustRule, WhatTheUserMakesUnderUmask002)
{
    // Whether the group is private depends on the machine's accounts, so this answer becomes the
    // expected verdict at the end of the test.
    const bool privateGroup = ZTools::isPrivateGroup(::getegid());
    if (kRoot) {
        EXPECT_TRUE(privateGroup);
    }
    // The umask belongs to the whole process, so it is put back before the checks on the
    // descriptor and the modes.
    const mode_t previous = ::umask(002);
    QTemporaryDir dir;
    // Made by direct calls with full modes, not by makeFolder and makeFile, whose chmod would hide
    // the umask: 0777 becomes 0775 and 0666 becomes 0664.
    ASSERT_EQ(::mkdir(bytes(dir.filePath("a")).constData(), 0777), 0);
    const int fd = ::open(bytes(dir.filePath("a/f")).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ::umask(previous);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st;
    ASSERT_EQ(::stat(bytes(dir.filePath("a/f")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(ZTools::judgeTrust(dir.filePath("a/f")).trusted(), privateGroup);
    EXPECT_EQ(ZTools::judgeTrust(dir.filePath("a")).trusted(), privateGroup);
}

// A relative name is judged against the working folder; when that folder
// cannot be named (it was removed), the name is refused, never let through.
TEST(TrustRule, RelativeNames)
{
    // The working folder is shared by the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    const QString previous = QDir::currentPath();
    QTemporaryDir dir;
    makeFile(dir.filePath("f"), 0644);
    ASSERT_EQ(::chdir(bytes(dir.path()).constData()), 0);
    const TrustVerdict here = ZTools::judgeTrust(QStringLiteral("f"));
    EXPECT_TRUE(here.trusted());
    // The verdict carries the full path, although the name given was just "f".
    EXPECT_EQ(here.path, dir.filePath("f"));

    makeFolder(dir.filePath("gone"), 0755);
    ASSERT_EQ(::chdir(bytes(dir.filePath("gone")).constData()), 0);
    // Linux lets a process remove the folder it stands in. The working folder then has no path
    // that a relative name could be joined to.
    ASSERT_EQ(::rmdir(bytes(dir.filePath("gone")).constData()), 0);
    const TrustVerdict nowhere = ZTools::judgeTrust(QStringLiteral("../f"));
    EXPECT_EQ(nowhere.why, TrustVerdict::Unexamined);
    EXPECT_EQ(nowhere.reason(), QStringLiteral("it cannot be examined"));
    // Passing no verdict to fill is allowed; the refusal still shows as -1.
    EXPECT_EQ(ZTools::openTrusted(QStringLiteral("../f"), O_RDONLY, nullptr), -1);
    EXPECT_FALSE(ZTools::judgeTrust(QString()).trusted());
    ASSERT_EQ(::chdir(bytes(previous).constData()), 0);
}

// The descriptor is the entry judged: it reads what was judged even when the
// name is replaced afterwards; a pipe is judged but never opened for reading.
TEST(TrustRule, OpenTrustedHandsBackTheJudgedEntry)
{
    QTemporaryDir dir;
    makeFile(dir.filePath("f"), 0644, "judged");
    TrustVerdict v;
    struct stat st;
    const int fd = ZTools::openTrusted(dir.filePath("f"), O_RDONLY | O_NOFOLLOW, &v, &st);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(v.trusted());
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The descriptor closes on exec although the flags passed did not ask for it.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    makeFile(dir.filePath("other"), 0666, "replaced");
    // The name now leads to a 0666 file with other text, while the descriptor still refers to the
    // old one. Reading 6 bytes of "judged" proves that, and the zeroed buffer ends the string.
    ASSERT_EQ(::rename(bytes(dir.filePath("other")).constData(), bytes(dir.filePath("f")).constData()), 0);
    char text[16] = {};
    EXPECT_EQ(::read(fd, text, sizeof text), 6);
    EXPECT_STREQ(text, "judged");
    ::close(fd);

    VoxTest::WatchedPipe pipe(dir.filePath("p"));
    ASSERT_TRUE(pipe.made);
    // Cleared first, so an older error cannot satisfy the check on errno.
    errno = 0;
    // A trusted verdict does not promise a descriptor: the pipe passes the rule, yet opening it
    // for reading gives -1 and ENXIO. The status is filled in all the same; st held a regular file
    // before this call.
    EXPECT_EQ(ZTools::openTrusted(dir.filePath("p"), O_RDONLY, &v, &st), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_TRUE(v.trusted());
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // O_PATH yields a descriptor that only refers to the entry and cannot read it, so the pipe
    // still counts as unopened below.
    const int pathOnly = ZTools::openTrusted(dir.filePath("p"), O_PATH, &v);
    EXPECT_GE(pathOnly, 0);
    ::close(pathOnly);
    EXPECT_FALSE(pipe.opened());

    const int folder = ZTools::openTrusted(dir.path(), O_RDONLY | O_DIRECTORY, &v);
    EXPECT_GE(folder, 0);
    EXPECT_TRUE(v.isFolder);
    ::close(folder);
    makeFile(dir.filePath("g"), 0644);
    errno = 0;
    // The file passes the rule, but O_DIRECTORY asks for a folder, so the failure is reported
    // through errno and not through the verdict.
    EXPECT_EQ(ZTools::openTrusted(dir.filePath("g"), O_RDONLY | O_DIRECTORY, &v), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_TRUE(v.trusted());
}

// The verdicts are filled in by hand, so the wording is checked without any files.
TEST(TrustRule, Messages)
{
    TrustVerdict v;
    v.why = TrustVerdict::OthersWrite;
    v.path = QStringLiteral("/u/User/Translation");
    v.isFolder = true;
    // isFolder chooses between "The folder" and "The file" at the start of the message.
    EXPECT_EQ(ZTools::notTrustedMessage(v.path, v),
              QStringLiteral("The folder /u/User/Translation is not used: it is writable by other users."));
    v.why = TrustVerdict::OtherOwner;
    v.path = QStringLiteral("/srv");
    v.atFolder = true;
    v.isFolder = false;
    // The first argument is the path that was asked for, and v.path is the step that decided. They
    // differ here because a folder on the way was refused.
    EXPECT_EQ(ZTools::notTrustedMessage(QStringLiteral("/srv/app/x.qss"), v),
              QStringLiteral("The file /srv/app/x.qss is not used: its folder /srv belongs to another user."));
    // A verdict nobody has filled in reads as unexamined, not as trusted.
    EXPECT_TRUE(TrustVerdict().reason() == QStringLiteral("it cannot be examined"));
    v.why = TrustVerdict::Trusted;
    // atFolder and the path are still set from above, but a trusted verdict gives no reason.
    EXPECT_TRUE(v.reason().isEmpty());
}
