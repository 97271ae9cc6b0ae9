#pragma once
// The process-wide set of scratch folders. It hands out unique scratch file
// paths  <base>/<prefix>.<pid>.<k>/<n mod 1024>  in the first base folder
// whose volume has room, making one private sub-folder per 1024 paths; k is
// n / 1024 unless that name was taken. At start-up purgeStale() removes what
// crashed earlier runs left behind; at exit removeSessionFolders() removes
// this run's empty sub-folders.
//
// The sub-folders are the run's own: each is made anew with mode 0700 (an
// entry that exists under its name, whoever made it, is never taken: another
// name is tried), judged by its descriptor (a folder, the user's, open to no
// one else) and kept open. Files in them are opened through that descriptor
// and never through a link (createFile, openFile, removeFile), so no other
// user can put an entry where the program writes. Callers that hand a path
// to a library which opens it by name (the picture cache's copies) still get
// a name inside the private folder.
//
// The purge only touches folders of the user's named exactly
// <prefix>.<digits>.<digits> whose process is no longer running, and in them
// only the user's regular files named 0 to 1023, each judged from the
// folder's descriptor (no link is followed, a folder or a file of another
// user's is left as it is).
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <deque>

class TempFolders
{
public:
    // Free bytes available to the user and total bytes of the volume of a folder.
    using VolumeQuery = std::function<void(const QString &folder, uint64_t &freeBytes, uint64_t &totalBytes)>;

    TempFolders();
    // Closes the descriptors of the sub-folders; touches nothing on disk.
    ~TempFolders();
    TempFolders(const TempFolders &) = delete;
    TempFolders &operator=(const TempFolders &) = delete;

    // With a set: it becomes the process-wide one (the previous is not
    // destroyed). Without: the process-wide set, created with the defaults.
    static TempFolders *instance(TempFolders *adopt = nullptr);
    // Removes this run's empty sub-folders, destroys the set, clears the pointer.
    static void removeSessionFolders();

    void setPrefix(const QString &prefix);
    QString prefix() const { return m_prefix; }
    // Base folders in order of preference, taken as given.
    void setFolders(const QStringList &folders);
    QStringList folders() const { return m_folders; }
    // The volume query (ZSystemInfo::DiskInfo unless replaced).
    void setVolumeQuery(VolumeQuery query);

    // A new unique scratch file path, or empty text when no base folder has
    // `needed` bytes plus 1 GiB free (else plus 100 MiB) and a private
    // sub-folder there.
    QString chooseFolder(uint64_t needed);
    // The next scratch file path in `base`, making its private sub-folder
    // when needed; empty text when none can be made there.
    QString newFilePath(const QString &base);
    // Creates a new scratch file, exclusively, in this run's private
    // sub-folder of the first base folder with `needed` bytes of room (the
    // same room rule as chooseFolder); returns its descriptor (O_RDWR |
    // O_CLOEXEC, mode 0600) and sets *path to its name, or returns -1
    // (errno set) when no base folder serves.
    int createFile(uint64_t needed, QString *path);
    // Opens `path` with `flags` (O_NOFOLLOW and O_CLOEXEC added; mode 0600
    // when it creates): a file of this set's sub-folders through the
    // folder's descriptor, any other path by its name. -1 with errno set
    // when it fails, a link in its place among them.
    int openFile(const QString &path, int flags) const;
    // openFile of the process-wide set when there is one, else `path` by its
    // name (O_NOFOLLOW and O_CLOEXEC added): for readers and writers of files
    // that may have come from another set, which never make a set of their own.
    static int openScratch(const QString &path, int flags);
    // The sub-folder most recently taken by this set, or empty text.
    QString lastCreatedFolder() const;
    // Sub-folders taken by this set, in order (one taken again after another
    // base folder served stands twice).
    QStringList createdFolders() const;
    int fileCount() const { return m_fileCounter.load(); }

    void purgeStale();
    // Deletes this run's scratch files and sub-folders while their owners may
    // still hold them: for a process that ends at once (on a signal), whose
    // owners never get to delete their files. No path is handed out after it.
    void removeSessionScratch();
    // Deletes one scratch file (through its folder's descriptor when it is
    // one of the process-wide set's); the outcome is not reported.
    static void removeFile(const QString &path);

    // True when `name` is <prefix>.<pid>.<number> and the process is not alive.
    bool isStaleFolderName(const QString &name) const;

    // Why `folder`, a base folder the user chose, is not used: the trust
    // rule's reason (ZTools::judgeTrust: root's and the user's folders that
    // no one else can write, sticky ones among them, pass), or that the user
    // may not write in it; empty when it serves. The system's temporary
    // folder (the default) and an empty entry always serve: only the run's
    // private sub-folders need be the user's alone there.
    static QString refusal(const QString &folder);
    // Of the ";"-separated base folders, those that serve (empty parts left
    // out), in order.
    static QStringList servingFolders(const QString &folders);

private:
    // One private sub-folder: the k-th of a base folder, its path, the
    // descriptors of the folder and of the base folder that holds it.
    struct SubFolder
    {
        QString base;
        int index = 0;
        QString path;
        QByteArray name;
        int fd = -1;
        int baseFd = -1;
    };
    // The position in m_subFolders of the sub-folder for (base, index), made
    // when this set has none yet (its descriptor -1 when none could be made).
    // Called with m_createdLock held.
    size_t takeSubFolder(const QString &base, int index);
    // The descriptor of the sub-folder holding `path` and the file's name in
    // it; -1 when `path` is not in one of this set's sub-folders.
    int folderOf(const QString &path, QByteArray *name) const;
    // Removes the sub-folder when it is empty and still the entry under its name.
    static void removeIfEmpty(const SubFolder &folder);

    QString m_prefix = QStringLiteral("ORVEK");
    QStringList m_folders;
    VolumeQuery m_query;
    std::atomic<int> m_fileCounter{0};
    std::atomic<bool> m_closed{false}; // set by removeSessionScratch
    // Appended once per 1024 paths (or when the base folder changes); the lock
    // also makes "compare with the last folder, make, append" one step.
    mutable std::mutex m_createdLock;
    QStringList m_created;
    std::deque<SubFolder> m_subFolders; // each made once, in order (stable addresses)
    int m_last = -1;                     // index in m_subFolders of the last taken
};
