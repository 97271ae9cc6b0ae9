#pragma once
// ZicWriter: the output writer thread of a final render. The render hands it
// finished images as jobs that own copies of their image and metadata, so the
// render may free or reuse its own images at once; the jobs are written one
// at a time in the order they were pushed, by whichever thread drains the
// queue (the writer thread itself, or the render thread through Drain()).
//
//   writer.enabled = true;
//   writer.Push(image, path, "tiff", 1, false, 0, 0, 300, metadata); // thread starts
//   ...
//   writer.WaitForWriter();            // every job pushed so far is written
//   ZException failure;
//   if (writer.TakeFailure(failure)) ...  // first save that failed on the thread
//
// A save that fails on the writer thread never ends the process: the job is
// dropped, the first failure is kept for the render, and the later jobs are
// still written. Jobs left queued when a render ends early are dropped by
// DropQueued(), never written later into a layered file that was closed;
// those of a render whose writes were aborted are dropped at once.
#include "ZImage/writers/ZImageMetadata.h"
#include "ZTools/ZException.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <omp.h>

class ZImageCached;
class ZImageVirtualLayer;

class ZicWriter : public QThread
{
public:
    struct Job
    {
        std::unique_ptr<ZImageCached> image;       // full copy of the image to write
        ZImageVirtualLayer *layeredFile = nullptr; // borrowed; null for a file of its own
        QString name;                              // file path, or the page name of a page
        QString format;                            // file type of a file; empty for a page
        int compression = 0;                       // compression setting of a file; 0 for a page
        int removeAlpha = 0;                       // write an RGBA image as RGB
        int x = 0;                                 // position written into the file's position tags
        int y = 0;
        int dpi = 0;             // resolution written into the file
        ZImageMetadata metadata; // deep copy of the blocks to embed
    };

    ZicWriter();
    // The owner makes sure the thread has ended (WaitForWriter); jobs still
    // queued are dropped.
    ~ZicWriter() override;

    // A page of `layered`: a job with a full copy of `image` and `metadata`;
    // starts the thread when `enabled` (a running drain simply takes it).
    void Push(const ZImageCached &image, ZImageVirtualLayer *layered, const QString &pageName, bool removeAlpha, int x,
              int y, int dpi, const ZImageMetadata &metadata);
    // A file of its own at `path`, of type `format` with `compression`.
    void Push(const ZImageCached &image, const QString &path, const QString &format, int compression, bool removeAlpha,
              int x, int y, int dpi, const ZImageMetadata &metadata);

    // Writes every queued job in this thread, holding the writer lock for the
    // whole drain. A failing save is thrown (ZException) after its job has
    // been dropped and the lock released.
    void Drain();
    // True while some thread holds the writer lock or the writer thread has
    // been started and has not ended yet.
    bool IsWriting();
    // Blocks until the writer thread has written every job it was started
    // for; returns at once when it is not running.
    void WaitForWriter();
    // Deletes every job still queued, unwritten. Not while a drain runs.
    void DropQueued();
    // The first save that failed on the writer thread since the last call;
    // false when none failed.
    bool TakeFailure(ZException &failure);
    // Number of jobs waiting.
    int QueuedCount() const;

    // Push starts the thread only when set; the render's initialisation sets it.
    bool enabled = true;
    // The owner's flag for writes that must stop, when it has one: once set,
    // the job being written stops at its next line (its file is not
    // written) and the jobs still queued are dropped unwritten.
    const std::atomic<bool> *abort = nullptr;

protected:
    // Thread body: drains the queue until it is found empty; failures are kept.
    void run() override;

private:
    static std::unique_ptr<Job> makeJob(const ZImageCached &image, ZImageVirtualLayer *layered, const QString &name,
                        const QString &format, int compression, bool removeAlpha, int x, int y, int dpi,
                        const ZImageMetadata &metadata);
    void push(std::unique_ptr<Job> job);
    void write(Job &job) const;

    // The oneTBB bounded queue of jobs (capacity left unbounded, so a push
    // never blocks), kept out of this header: its profiling names clash
    // with Qt's keywords.
    struct Queue;
    std::unique_ptr<Queue> queue;
    omp_lock_t writerLock;

    QMutex startMutex;         // serialises a push's start with the thread's last look at the queue
    bool threadActive = false; // under startMutex: the thread was started and has not seen an empty queue
    QMutex failureMutex;
    bool failed = false; // under failureMutex
    ZException failure;  // under failureMutex: the first failure on the writer thread
};
