#pragma once
// The one rule for what the program may read, load or run as the user: an
// entry is trusted when it and every folder on its way from "/" belong to
// root or to the user and no one else can write them.
//
// - The owner is root or the user (the effective user id).
// - No one else can write it: no write bit for others, and a group write
//   bit only for a private group (the user's or root's: see isPrivateGroup)
//   on an entry that carries no access list widening it. A folder that is
//   sticky passes whatever its write bits (as /tmp, /var/tmp or a sticky
//   folder of the user's): no one else may move or replace what it holds
//   of the user's or root's.
// - A symbolic link met on the way belongs to root or to the user too; it is
//   read from the descriptor that was judged and followed from the judged
//   folder that holds it (an absolute target from "/" again), at most 40
//   links for one name.
// - The walk opens each step through the descriptor of the folder before it
//   (openat with O_NOFOLLOW) and judges the descriptor, never a name twice:
//   what openTrusted hands back is exactly the entry that was judged.
// - A relative name is judged against the working folder (getcwd); a name
//   that cannot be walked (getcwd fails, a step that cannot be opened or
//   read) is Unexamined, and so refused.
//
// Readers differ only in what they do with a refusal (read as absent, not
// loaded, not run, left out); each says it with notTrustedMessage.
//
// Threads: every function may run in any thread; none uses Qt's file
// classes (the file-engine guard calls them while Qt asks it for a name).
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace ZTools {

struct TrustVerdict
{
    enum Why { Trusted, OtherOwner, OthersWrite, Missing, Unexamined };
    Why why = Unexamined;
    QString path;          // the entry that decided the verdict: the one judged or a folder on its way
    uid_t owner = 0;       // that entry's owner (so a caller can call root's folder root's)
    bool atFolder = false; // `path` is a folder on the way, not the entry judged
    bool atLink = false;   // `path` is a symbolic link met on the way (or the name judged itself)
    bool isFolder = false; // the entry judged is a folder
    bool trusted() const { return why == Trusted; }
    // The one wording, of the entry judged: "it belongs to another user",
    // "its folder /x is writable by other users", "its link /x belongs to
    // another user", "it does not exist", "it cannot be examined"; empty
    // when trusted.
    QString reason() const;
};

// The rule, for a path (absolute, or relative to the working folder),
// walking from "/" through descriptors.
TrustVerdict judgeTrust(const QString &path);

// Opens `path` by walking from "/" through descriptors (openat, O_NOFOLLOW
// at each step; a link met on the way is read and followed from the judged
// folder that holds it, with a bound on the links), judging each step;
// returns the descriptor of the judged entry opened with `flags` (O_CLOEXEC
// added, O_NOFOLLOW dropped: the entry is reopened through its judged
// descriptor), or -1 with *verdict saying why (errno set). `status`, when
// given, receives the entry's status. An entry that is neither a regular
// file nor a folder is opened only when `flags` hold O_PATH: otherwise -1
// with errno ENXIO and a trusted verdict, so a reader never waits on a pipe
// or wakes a device.
int openTrusted(const QString &path, int flags, TrustVerdict *verdict, struct stat *status = nullptr);

// The rule for one entry's own status (owner, mode, sticky folders, the
// private groups), without its way.
TrustVerdict::Why judgeStatus(const struct stat &st);

// Whether `gid` is the user's private group: the user's primary group, named
// like the user, with no other member (none listed in the group, no other
// account whose primary group it is). isPrivateGroupOf asks the same of
// another account (root's group "root" with no members is root's private
// group). Answers are kept for the process's life.
bool isPrivateGroup(gid_t gid);
bool isPrivateGroupOf(uid_t uid, gid_t gid);

// "The file %1 is not used: %2." ("The folder" when the entry judged is a
// folder), with the verdict's reason.
QString notTrustedMessage(const QString &path, const TrustVerdict &verdict);

} // namespace ZTools
