#include "ZImage/cached/ZImageCachedSwap.h"

#include "ZTools/SystemReason.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZException.h"
#include "zipp/ZippLzo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZImageCachedSwap {

namespace {

std::mutex g_providerLock;
PathProvider g_provider;

// One compression buffer per thread, grown to the largest bound seen, so an
// eviction allocates nothing once the thread has evicted a block.
uint8_t *scratchBuffer(size_t bytes)
{
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < bytes) {
        try {
            buffer.resize(bytes);
        } catch (const std::bad_alloc &) {
            throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZImage", 700));
        }
    }
    return buffer.data();
}

} // namespace

void setPathProvider(PathProvider provider)
{
    std::lock_guard<std::mutex> lock(g_providerLock);
    g_provider = std::move(provider);
}

QString newPath(int64_t bytes)
{
    // Serialised: the first evictions of many threads ask at the same moment.
    std::lock_guard<std::mutex> lock(g_providerLock);
    if (g_provider)
        return g_provider(bytes);
    return TempFolders::instance()->chooseFolder(uint64_t(bytes));
}

int64_t writeBlock(const QString &path, const uint8_t *data, uint64_t n, uint32_t &checksum)
{
    const size_t capacity = zipp::lzoCompressBound(n);
    uint8_t *packed = scratchBuffer(capacity);
    const size_t length = zipp::lzo1x1Compress(data, n, packed, capacity);
    if (length == 0)
        throw ZException(ZException::tr("Cannot compress a block for swap file \"%1\"").arg(path), ZLOC("ZImage", 701));
    checksum = zipp::lzoCrc32(packed, length);

    // Rewritten in place and then cut to the new length: truncating first
    // would free the file's pages only to allocate them again. A file of the
    // run's scratch folders is opened through its folder's descriptor, and
    // never through a link.
    ZTools::ClosedDescriptor file{TempFolders::openScratch(path, O_WRONLY | O_CREAT)};
    if (file.fd < 0)
        throw ZException(ZException::tr("Cannot write into file \"%1\"").arg(path) + QStringLiteral(": ")
                             + ZTools::systemReason(errno),
                         ZLOC("ZImage", 702));
    size_t done = 0;
    while (done < length) {
        const ssize_t w = ::write(file.fd, packed + done, length - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int error = w < 0 ? errno : ENOSPC;
            throw ZException(ZException::tr("Cannot write into file \"%1\"").arg(path) + QStringLiteral(": ")
                                 + ZTools::systemReason(error),
                             ZLOC("ZImage", 703));
        }
        done += size_t(w);
    }
    if (::ftruncate(file.fd, off_t(length)) != 0)
        throw ZException(ZException::tr("Cannot write into file \"%1\"").arg(path) + QStringLiteral(": ")
                             + ZTools::systemReason(errno),
                         ZLOC("ZImage", 711));
    const int fd = file.fd;
    file.fd = -1;
    // Delayed write errors (a full volume over NFS, for instance) show up here.
    if (::close(fd) != 0)
        throw ZException(ZException::tr("Cannot write into file \"%1\"").arg(path) + QStringLiteral(": ")
                             + ZTools::systemReason(errno),
                         ZLOC("ZImage", 704));
    return int64_t(length);
}

int64_t readBlock(const QString &path, uint8_t *data, uint64_t n, uint32_t checksum)
{
    ZTools::ClosedDescriptor file{TempFolders::openScratch(path, O_RDONLY)};
    if (file.fd < 0)
        throw ZException(ZException::tr("Cannot read swap file \"%1\"").arg(path) + QStringLiteral(": ")
                             + ZTools::systemReason(errno),
                         ZLOC("ZImage", 705));
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        throw ZException(ZException::tr("Cannot read swap file \"%1\"").arg(path) + QStringLiteral(": ")
                             + ZTools::systemReason(errno),
                         ZLOC("ZImage", 706));
    // A stream of n bytes is never longer than the compressor's bound: a
    // larger file is not ours, and is refused before anything is allocated.
    const uint64_t length = uint64_t(info.st_size);
    if (info.st_size <= 0 || length > zipp::lzoCompressBound(n))
        throw ZException(ZException::tr("Swap file \"%1\" is damaged").arg(path), ZLOC("ZImage", 707));

    uint8_t *packed = scratchBuffer(size_t(length));
    size_t done = 0;
    while (done < length) {
        const ssize_t r = ::read(file.fd, packed + done, size_t(length - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw ZException(ZException::tr("Cannot read swap file \"%1\"").arg(path) + QStringLiteral(": ")
                                 + ZTools::systemReason(errno),
                             ZLOC("ZImage", 708));
        if (r == 0)
            throw ZException(ZException::tr("Swap file \"%1\" is damaged").arg(path), ZLOC("ZImage", 709));
        done += size_t(r);
    }
    // A flipped bit or a lost byte may still decompress to n bytes of wrong
    // pixels: the checksum kept since the write tells.
    if (zipp::lzoCrc32(packed, size_t(length)) != checksum)
        throw ZException(ZException::tr("Swap file \"%1\" is damaged").arg(path), ZLOC("ZImage", 710));
    const int64_t out = zipp::lzo1xDecompress(packed, size_t(length), data, size_t(n));
    if (out != int64_t(n))
        throw ZException(ZException::tr("Swap file \"%1\" is damaged").arg(path), ZLOC("ZImage", 710));
    return int64_t(length);
}

} // namespace ZImageCachedSwap
