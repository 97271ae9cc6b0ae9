// oneTBB before any Qt header: Qt defines "emit" as a macro.
#include <tbb/concurrent_queue.h>

#include "VistamerKernel/render/ZicWriter.h"

#include "ZImage/cached/ZImageCached.h"
#include "ZImage/writers/ZImageVirtualLayer.h"

#include <QMutexLocker>

#include <exception>
#include <memory>

// Pages on the ordinary heap, as the pool's free-block queue has them: the
// thread checker sees a page freed by the writer and reused for a later job.
struct ZicWriter::Queue
{
    tbb::concurrent_bounded_queue<std::unique_ptr<ZicWriter::Job>, std::allocator<std::unique_ptr<ZicWriter::Job>>>
        jobs;
};

ZicWriter::ZicWriter() : queue(new Queue) { omp_init_lock(&writerLock); }

ZicWriter::~ZicWriter()
{
    WaitForWriter();
    DropQueued();
    omp_destroy_lock(&writerLock);
}

void ZicWriter::Push(const ZImageCached &image, ZImageVirtualLayer *layered, const QString &pageName, bool removeAlpha,
                     int x, int y, int dpi, const ZImageMetadata &metadata)
{
    push(makeJob(image, layered, pageName, QString(), 0, removeAlpha, x, y, dpi, metadata));
}

void ZicWriter::Push(const ZImageCached &image, const QString &path, const QString &format, int compression,
                     bool removeAlpha, int x, int y, int dpi, const ZImageMetadata &metadata)
{
    push(makeJob(image, nullptr, path, format, compression, removeAlpha, x, y, dpi, metadata));
}

std::unique_ptr<ZicWriter::Job> ZicWriter::makeJob(const ZImageCached &image, ZImageVirtualLayer *layered, const QString &name,
                                   const QString &format, int compression, bool removeAlpha, int x, int y, int dpi,
                                   const ZImageMetadata &metadata)
{
    auto job = std::make_unique<Job>();
    job->image.reset(new ZImageCached(image, 0, 0, -1));
    job->layeredFile = layered;
    job->name = name;
    job->format = format;
    job->compression = compression;
    job->removeAlpha = removeAlpha ? 1 : 0;
    job->x = x;
    job->y = y;
    job->dpi = dpi;
    job->metadata = metadata;
    return job;
}

void ZicWriter::push(std::unique_ptr<Job> job)
{
    QMutexLocker lock(&startMutex);
    queue->jobs.push(std::move(job));
    if (!enabled || threadActive)
        return;
    // A thread that has seen the queue empty may still be on its way out.
    wait();
    threadActive = true;
    start(QThread::InheritPriority);
}

void ZicWriter::write(Job &job) const
{
    if (job.layeredFile)
        job.image->SaveLayer(*job.layeredFile, job.name, job.removeAlpha != 0, job.x, job.y, job.dpi, job.metadata,
                             abort);
    else
        job.image->Save(job.name, job.format, job.compression, job.removeAlpha != 0, job.x, job.y, job.dpi,
                        job.metadata, abort);
}

void ZicWriter::Drain()
{
    omp_set_lock(&writerLock);
    std::unique_ptr<Job> job;
    while (queue->jobs.try_pop(job)) {
        if (abort && abort->load()) {
            job.reset(); // an aborted render writes nothing more
            continue;
        }
        try {
            write(*job);
        } catch (...) {
            job.reset();
            omp_unset_lock(&writerLock);
            throw;
        }
        job.reset();
    }
    omp_unset_lock(&writerLock);
}

void ZicWriter::run()
{
    for (;;) {
        QString message;
        QString location;
        bool caught = true;
        try {
            Drain();
            caught = false;
        } catch (const ZException &e) {
            message = e.message();
            location = e.location();
        } catch (const std::exception &e) {
            message = QString::fromLocal8Bit(e.what());
            location = QStringLiteral("ZicWriter::run");
        } catch (...) {
            message = QStringLiteral("Unknown exception");
            location = QStringLiteral("ZicWriter::run");
        }
        if (caught) {
            QMutexLocker lock(&failureMutex);
            if (!failed) {
                failed = true;
                failure = ZException(message, location);
            }
        }
        QMutexLocker lock(&startMutex);
        if (queue->jobs.empty()) {
            threadActive = false;
            return;
        }
    }
}

bool ZicWriter::IsWriting()
{
    if (!omp_test_lock(&writerLock))
        return true;
    omp_unset_lock(&writerLock);
    return isRunning();
}

void ZicWriter::WaitForWriter()
{
    wait();
    // The thread's last look at the queue is made under this lock: taking it
    // orders all the thread did before what the caller does next, in terms
    // that race detectors see as well.
    QMutexLocker lock(&startMutex);
}

void ZicWriter::DropQueued()
{
    std::unique_ptr<Job> job;
    while (queue->jobs.try_pop(job))
        job.reset();
}

bool ZicWriter::TakeFailure(ZException &out)
{
    QMutexLocker lock(&failureMutex);
    if (!failed)
        return false;
    out = failure;
    failed = false;
    failure = ZException();
    return true;
}

int ZicWriter::QueuedCount() const { return int(queue->jobs.size()); }
