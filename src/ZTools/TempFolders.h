#pragma once
// The process-wide set of scratch folders. It hands out unique scratch file
// paths  <base>/<prefix>.<pid>.<n / 1024>/<n mod 1024>  in the first base folder
// whose volume has room, creating one sub-folder per 1024 paths; it never
// creates or writes a scratch file itself (the owner does, and deletes it
// through removeFile). At start-up purgeStale() removes what crashed earlier
// runs left behind; at exit removeSessionFolders() removes this run's empty
// sub-folders.
//
// The purge only touches folders named exactly <prefix>.<digits>.<digits>
// whose process is no longer running, and only the files named 0 to 1023 in
// them: a user's folder that merely starts with the prefix is never touched.
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class TempFolders
{
public:
    // Free bytes available to the user and total bytes of the volume of a folder.
    using VolumeQuery = std::function<void(const QString &folder, uint64_t &freeBytes, uint64_t &totalBytes)>;

    TempFolders();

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
    // `needed` bytes plus 1 GiB free (else plus 100 MiB).
    QString chooseFolder(uint64_t needed);
    // The next scratch file path in `base`, creating its sub-folder when needed.
    QString newFilePath(const QString &base);
    // The sub-folder most recently created by this set, or empty text.
    QString lastCreatedFolder() const;
    // Sub-folders created by this set, in order of creation.
    QStringList createdFolders() const;
    int fileCount() const { return m_fileCounter.load(); }

    void purgeStale();
    // Deletes this run's scratch files and sub-folders while their owners may
    // still hold them: for a process that ends at once (on a signal), whose
    // owners never get to delete their files. No path is handed out after it.
    void removeSessionScratch();
    static void removeFile(const QString &path);

    // True when `name` is <prefix>.<pid>.<number> and the process is not alive.
    bool isStaleFolderName(const QString &name) const;

private:
    QString m_prefix = QStringLiteral("ORVEK");
    QStringList m_folders;
    VolumeQuery m_query;
    std::atomic<int> m_fileCounter{0};
    std::atomic<bool> m_closed{false}; // set by removeSessionScratch
    // Appended once per 1024 paths (or when the base folder changes); the lock
    // also makes "compare with the last folder, create, append" one step.
    mutable std::mutex m_createdLock;
    QStringList m_created;
};
