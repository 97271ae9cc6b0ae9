/*
 * Decides whether a path can be relied on by walking it from "/" one descriptor at a time and
 * judging the owner and write bits of each entry met. walk() keeps a queue of names still to take
 * and a stack of open folders, puts the target of a link back into the queue, and ends with an
 * O_PATH descriptor of the last entry or a refusal with errno set. judgeTrust() keeps just the
 * verdict, while openTrusted() goes on to open the judged entry with the caller's flags. Both rest
 * on judgeStatus(), which asks isPrivateGroupOf() about group-writable entries; those answers are
 * cached behind one mutex.
 */
#include "ZTools/TrustRule.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ZTools {

namespace {

// The 40th link is still followed and the 41st is refused with ELOOP, which is what ends a cycle
// of links.
constexpr int kMaxLinks = 40;

// A buffer for the reentrant account look-ups, grown while they ask for more.
template <typename Record, typename Call> bool lookUp(Record *record, std::vector<char> *buffer, Call call)
{
    buffer->resize(4096);
    while (true) {
        Record *found = nullptr;
        const int rc = call(record, buffer->data(), buffer->size(), &found);
        // The buffer doubles from 4096 bytes up to 1 MiB; ERANGE at that size counts as not found.
        if (rc == ERANGE && buffer->size() < (1u << 20)) {
            buffer->resize(buffer->size() * 2);
            continue;
        }
        // These calls return 0 with a null result when there is no such entry, so both must be
        // checked.
        return rc == 0 && found;
    }
}

// Whether an account other than `uid` has `gid` as its primary group.
bool otherAccountInGroup(uid_t uid, gid_t gid)
{
    // The enumeration has one position per process: the caller's lock keeps it ours.
    bool other = false;
    std::vector<char> buffer(16384);
    ::setpwent();
    while (true) {
        struct passwd entry;
        struct passwd *found = nullptr;
        const int rc = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found)
            break;
        // A second account name with the same uid is the same user to the kernel and does not
        // count.
        if (entry.pw_gid == gid && entry.pw_uid != uid) {
            other = true;
            break;
        }
    }
    ::endpwent();
    return other;
}

// A look-up that fails answers false, so doubt leads to a refusal. The walk over all accounts
// comes last because it costs the most.
bool privateGroupOf(uid_t uid, gid_t gid)
{
    struct passwd account;
    // Must live as long as `account`, whose pw_name points into this buffer.
    std::vector<char> accountBuffer;
    if (!lookUp(&account, &accountBuffer, [uid](passwd *r, char *b, size_t n, passwd **f) {
            return ::getpwuid_r(uid, r, b, n, f);
        }))
        return false;
    if (account.pw_gid != gid)
        return false;
    struct group group;
    std::vector<char> groupBuffer;
    if (!lookUp(&group, &groupBuffer,
                [gid](struct group *r, char *b, size_t n, struct group **f) { return ::getgrgid_r(gid, r, b, n, f); }))
        return false;
    if (std::strcmp(group.gr_name, account.pw_name) != 0)
        return false;
    // gr_mem lists the supplementary members; accounts that have the group as their primary one
    // need not appear there, hence the enumeration below.
    if (group.gr_mem && group.gr_mem[0])
        return false;
    return !otherAccountInGroup(uid, gid);
}

// Whether an access list on the entry of `fd` may grant writing beyond its
// owner and its owning group (the mode's group bits are then the list's mask).
bool accessListWidens(int fd)
{
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // Goes by the /proc name because fgetxattr does not work on an O_PATH descriptor. Size 0 asks
    // for the length alone; -1 (no list, or a file system without them) reads as no list.
    return ::getxattr(proc, "system.posix_acl_access", nullptr, 0) > 0;
}

QString decoded(const QByteArray &path) { return QFile::decodeName(path); }

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    // Keeps "/" and "etc" from becoming "//etc".
    return folder == "/" ? QByteArray("/") + name : folder + '/' + name;
}

struct Step
{
    int fd;
    QByteArray path;
};

// The folders walked so far, from "/": each descriptor closed as it goes.
class Steps
{
public:
    ~Steps()
    {
        for (const Step &s : m_steps)
            ::close(s.fd);
    }
    void push(int fd, QByteArray path) { m_steps.push_back({fd, std::move(path)}); }
    void pop()
    {
        ::close(m_steps.back().fd);
        m_steps.pop_back();
    }
    // Back to "/" alone.
    void toRoot()
    {
        while (m_steps.size() > 1)
            pop();
    }
    size_t size() const { return m_steps.size(); }
    const Step &last() const { return m_steps.back(); }
    // Hands the last descriptor over to the caller.
    int takeLast()
    {
        // Removed from the stack without a close, so the destructor leaves it open for its new
        // owner.
        const int fd = m_steps.back().fd;
        m_steps.pop_back();
        return fd;
    }

private:
    std::vector<Step> m_steps;
};

// Has no destructor: whoever receives it must close or pass on `fd`. `status` is filled for a
// trusted entry alone.
struct Walked
{
    int fd = -1; // O_PATH descriptor of the entry judged, when trusted
    struct stat status = {};
    TrustVerdict verdict;
};

// Refuses at `path` with `why`; the wording's file-or-folder from the name
// as given (a word of the message only: nothing is read from it).
Walked refused(TrustVerdict::Why why, const QByteArray &path, uid_t owner, bool atFolder, bool atLink,
               const QByteArray &whole, int error)
{
    Walked w;
    w.verdict.why = why;
    w.verdict.path = decoded(path);
    w.verdict.owner = owner;
    w.verdict.atFolder = atFolder;
    w.verdict.atLink = atLink;
    struct stat st;
    w.verdict.isFolder = !whole.isEmpty() && ::stat(whole.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    // Set last, since the stat() above may have changed errno.
    errno = error;
    return w;
}

Walked walk(const QByteArray &given)
{
    if (given.isEmpty())
        return refused(TrustVerdict::Unexamined, given, 0, false, false, given, ENOENT);
    QByteArray whole = given;
    // getcwd can yield a name that does not begin with "/" when the working folder lies outside
    // the process's root; no walk from "/" could reach it, so it is refused.
    if (whole[0] != '/') {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here) || here[0] != '/')
            return refused(TrustVerdict::Unexamined, given, 0, false, false, QByteArray(), errno ? errno : ENOENT);
        whole = QByteArray(here) + '/' + given;
    }
    std::deque<QByteArray> todo;
    for (const QByteArray &part : whole.split('/'))
        if (!part.isEmpty() && part != ".")
            todo.push_back(part);

    Steps steps;
    // O_PATH asks for no read permission, so folders the user may search but not list can still be
    // walked.
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return refused(TrustVerdict::Unexamined, "/", 0, !todo.empty(), false, whole, errno);
    steps.push(root, "/");
    struct stat st;
    if (::fstat(root, &st) != 0)
        return refused(TrustVerdict::Unexamined, "/", 0, !todo.empty(), false, whole, errno);
    if (const TrustVerdict::Why why = judgeStatus(st); why != TrustVerdict::Trusted)
        return refused(why, "/", st.st_uid, !todo.empty(), false, whole, EACCES);

    int links = 0;
    while (!todo.empty()) {
        // A copy, because pop_front() destroys the element.
        const QByteArray name = todo.front();
        todo.pop_front();
        if (name == ".")
            continue;
        // Resolved on the stack and not in the text: after a link to /x/y, ".." means /x, not the
        // folder holding the link. The folder returned to was judged on the way down, and "/" is
        // its own parent.
        if (name == "..") {
            if (steps.size() > 1)
                steps.pop();
            continue;
        }
        const QByteArray path = joined(steps.last().path, name);
        const bool last = todo.empty();
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the link can be
        // judged before it is followed.
        const int fd = ::openat(steps.last().fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            const bool missing = error == ENOENT || error == ENOTDIR;
            return refused(missing ? TrustVerdict::Missing : TrustVerdict::Unexamined, path, 0, !last, false, whole,
                           error);
        }
        if (::fstat(fd, &st) != 0) {
            // Saved because close() may change errno.
            const int error = errno;
            ::close(fd);
            return refused(TrustVerdict::Unexamined, path, 0, !last, false, whole, error);
        }
        if (S_ISLNK(st.st_mode)) {
            // The name as given is the entry itself only before any link was followed.
            const bool itself = last && links == 0;
            if (const TrustVerdict::Why why = judgeStatus(st); why != TrustVerdict::Trusted) {
                ::close(fd);
                return refused(why, path, st.st_uid, false, !itself, whole, EACCES);
            }
            char target[PATH_MAX];
            // The empty name reads the link that `fd` refers to, so the target belongs to the link
            // judged even if its name has been replaced since.
            const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
            const int error = errno;
            ::close(fd);
            // A result that fills the buffer may be cut short, so it is refused too.
            if (++links > kMaxLinks || n <= 0 || size_t(n) >= sizeof target)
                return refused(TrustVerdict::Unexamined, path, st.st_uid, false, !itself, whole,
                               n < 0 ? error : ELOOP);
            const QByteArray to(target, int(n));
            const QList<QByteArray> parts = to.split('/');
            // Pushed from back to front to keep the order: with "v2/d" as the target and "x" still
            // to come, the queue becomes v2, d, x.
            for (auto it = parts.crbegin(); it != parts.crend(); ++it)
                if (!it->isEmpty() && *it != ".")
                    todo.push_front(*it);
            // A relative target needs no step here: the link was never pushed, so the folder
            // holding it is still the last one.
            if (to.startsWith('/'))
                steps.toRoot();
            continue;
        }
        TrustVerdict::Why why = judgeStatus(st);
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        // The mode does not show an access list. Without the group write bit the list's mask
        // denies writing to its named users and groups, so the list matters just when that bit is
        // set.
        if (why == TrustVerdict::Trusted && (st.st_mode & S_IWGRP) && !sticky && accessListWidens(fd))
            why = TrustVerdict::OthersWrite;
        if (why != TrustVerdict::Trusted) {
            ::close(fd);
            return refused(why, path, st.st_uid, !last, false, whole, EACCES);
        }
        // A file in the middle of a path, as in "/etc/passwd/x", fails with ENOTDIR as it would in
        // the kernel.
        if (!last && !S_ISDIR(st.st_mode)) {
            ::close(fd);
            return refused(TrustVerdict::Missing, path, st.st_uid, true, false, whole, ENOTDIR);
        }
        steps.push(fd, path);
    }
    Walked w;
    // Read again because `st` may describe another entry: after "a/.." it still holds the status
    // of "a".
    if (::fstat(steps.last().fd, &w.status) != 0)
        return refused(TrustVerdict::Unexamined, steps.last().path, 0, false, false, whole, errno);
    w.verdict.why = TrustVerdict::Trusted;
    w.verdict.path = decoded(steps.last().path);
    w.verdict.owner = w.status.st_uid;
    w.verdict.isFolder = S_ISDIR(w.status.st_mode);
    w.fd = steps.takeLast();
    return w;
}

// The judged entry of O_PATH descriptor `fd` opened anew with `flags`: the
// same file, whatever its name leads to now.
int reopen(int fd, const struct stat &judged, int flags)
{
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // An O_PATH descriptor cannot be read from, so the entry is opened through /proc. That name is
    // itself a link, and O_NOFOLLOW would make the open fail.
    const int opened = ::open(proc, (flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (opened < 0)
        return -1;
    struct stat st;
    if (::fstat(opened, &st) != 0 || st.st_dev != judged.st_dev || st.st_ino != judged.st_ino) {
        ::close(opened);
        // openTrusted() recognises this value and withdraws the trusted verdict.
        errno = ESTALE;
        return -1;
    }
    return opened;
}

} // namespace

TrustVerdict::Why judgeStatus(const struct stat &st)
{
    // The owner comes first, so a sticky folder of a third user is refused, while root's /tmp with
    // mode 1777 passes.
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0)
        return TrustVerdict::OtherOwner;
    // A link's own mode gives no one anything; a sticky folder keeps what it holds of ours ours.
    if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return TrustVerdict::Trusted;
    if (st.st_mode & S_IWOTH)
        return TrustVerdict::OthersWrite;
    // Accounts are looked up just for group-writable entries; a mode such as 0755 never gets that
    // far.
    if ((st.st_mode & S_IWGRP) && !isPrivateGroup(st.st_gid) && !isPrivateGroupOf(0, st.st_gid))
        return TrustVerdict::OthersWrite;
    return TrustVerdict::Trusted;
}

bool isPrivateGroupOf(uid_t uid, gid_t gid)
{
    static std::mutex lock;
    static std::map<std::pair<uid_t, gid_t>, bool> known;
    // Held through the look-up as well as the map access, so two threads asking about the same
    // pair do the work once.
    const std::lock_guard<std::mutex> locked(lock);
    const auto key = std::make_pair(uid, gid);
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    const bool answer = privateGroupOf(uid, gid);
    known.emplace(key, answer);
    return answer;
}

bool isPrivateGroup(gid_t gid) { return isPrivateGroupOf(::geteuid(), gid); }

TrustVerdict judgeTrust(const QString &path)
{
    Walked w = walk(QFile::encodeName(path));
    if (w.fd >= 0)
        ::close(w.fd);
    return w.verdict;
}

int openTrusted(const QString &path, int flags, TrustVerdict *verdict, struct stat *status)
{
    Walked w = walk(QFile::encodeName(path));
    // Saved before the verdict is copied, which may change errno.
    const int error = errno;
    if (verdict)
        *verdict = w.verdict;
    if (!w.verdict.trusted()) {
        errno = error;
        return -1;
    }
    if (status)
        *status = w.status;
    const bool folder = S_ISDIR(w.status.st_mode);
    int fd = -1;
    int failure = 0;
    if ((flags & O_DIRECTORY) && !folder) {
        failure = ENOTDIR;
    } else if (flags & O_PATH) {
        // Leaves -1 in w.fd, so the close below does not touch the descriptor being returned.
        std::swap(fd, w.fd);
    } else if (!folder && !S_ISREG(w.status.st_mode)) {
        failure = ENXIO;
    } else {
        fd = reopen(w.fd, w.status, flags);
        failure = fd < 0 ? errno : 0;
    }
    if (w.fd >= 0)
        ::close(w.fd);
    if (fd < 0 && failure == ESTALE && verdict) {
        // Replaced while it was reopened: not the entry judged.
        verdict->why = TrustVerdict::Unexamined;
        verdict->atFolder = false;
    }
    // Set after the close; it is 0 on success.
    errno = failure;
    return fd;
}

QString TrustVerdict::reason() const
{
    const QString subject = atFolder ? QCoreApplication::translate("TrustRule", "its folder %1").arg(path)
        : atLink                     ? QCoreApplication::translate("TrustRule", "its link %1").arg(path)
                                     : QCoreApplication::translate("TrustRule", "it");
    switch (why) {
    case OtherOwner:
        return QCoreApplication::translate("TrustRule", "%1 belongs to another user").arg(subject);
    case OthersWrite:
        return QCoreApplication::translate("TrustRule", "%1 is writable by other users").arg(subject);
    case Missing:
        return QCoreApplication::translate("TrustRule", "%1 does not exist").arg(subject);
    case Unexamined:
        return QCoreApplication::translate("TrustRule", "%1 cannot be examined").arg(subject);
    case Trusted:
        break;
    }
    return QString();
}

QString notTrustedMessage(const QString &path, const TrustVerdict &verdict)
{
    // The two-argument arg() fills both places in one pass, so a "%2" within the path is left as
    // it is.
    return (verdict.isFolder ? QCoreApplication::translate("TrustRule", "The folder %1 is not used: %2.")
                             : QCoreApplication::translate("TrustRule", "The file %1 is not used: %2."))
        .arg(path, verdict.reason());
}

} // namespace ZTools
