// Hostile pictures: headers that claim far more than the file holds must give
// the library's error without the memory the claim asks for. Each file is
// loaded in a child process under an address-space limit, and the child's
// peak resident memory is checked, so a decoder that allocates (or fills) what
// the header says fails here instead of slowing the machine down.
#include "ZGFL/ZGFL.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

long peakResidentKiB()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Limits the address space to what the process maps now plus `headroomMiB`.
void limitAddressSpace(long headroomMiB)
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f || std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        std::_Exit(90);
    std::fclose(f);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = rlim_t(pages) * 4096 + (rlim_t(headroomMiB) << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0)
        std::_Exit(91);
}

// Child body: loads the file (full load at both depths, thumbnail, file
// information) and exits 0 when every call gave `expected` and the resident
// memory grew by less than 100 MiB; otherwise the exit code tells what failed.
[[noreturn]] void loadBounded(const QByteArray &path, GFL_ERROR expected)
{
    limitAddressSpace(2048);
    const long before = peakResidentKiB();
    for (uint32_t flags : {0u, uint32_t(GFL_LOAD_ORIGINAL_DEPTH | GFL_LOAD_METADATA)}) {
        GFL_LOAD_PARAMS p;
        gflGetDefaultLoadParams(&p);
        p.Flags = flags;
        GFL_BITMAP *b = nullptr;
        const GFL_ERROR e = gflLoadBitmapUTF8(path.constData(), &b, &p, nullptr);
        if (b)
            std::_Exit(10);
        if (e != expected)
            std::_Exit(20 + e);
        const GFL_ERROR t = gflLoadThumbnailUTF8(path.constData(), 64, 64, &b, &p, nullptr);
        if (b || t == GFL_NO_ERROR)
            std::_Exit(11);
    }
    GFL_FILE_INFORMATION info;
    gflGetFileInformationExUTF8(path.constData(), -1, &info, 4);
    if (peakResidentKiB() - before > 100 * 1024)
        std::_Exit(12);
    std::_Exit(0);
}

} // namespace

// Exit codes of the child: 0 passed, 10/11 a bitmap was returned, 12 memory
// grew by 100 MiB or more, 20 + n the load gave error n instead.
TEST(HostileFilesDeathTest, HeadersClaimingGigabytesCostNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        GFL_ERROR error;
    } cases[] = {
        // 16 x 16 baseline grey whose frame header says 65500 x 65500 (4 GB).
        {"baseline-huge-header.jpg", GFL_ERROR_FILE_READ},
        // 86 bytes of arithmetic-coded progressive data for 60000 x 60000 RGB.
        {"arithmetic-huge-header.jpg", GFL_ERROR_FILE_READ},
        // 190 old-style run-length scanlines of a million pixels, 16 bytes each.
        {"old-rle-expansion.hdr", GFL_ERROR_FILE_READ},
        // A text chunk claiming 1.5 GiB in a 47-byte file.
        {"text-chunk-claims-gigabytes.png", GFL_ERROR_FILE_READ},
        // 48000 x 48000 RGBA (9.2 GB) with an image stream of a few bytes.
        {"huge-header-tiny-data.png", GFL_ERROR_FILE_READ},
        // RGB with 65535 samples per pixel: the strip alone would be 4.3 GB.
        {"samples-per-pixel-65535.tif", GFL_ERROR_BAD_BITMAP},
        // 60000 x 60000 uncompressed grey (3.6 GB) whose only strip has 16 bytes.
        {"uncompressed-strip-past-end.tif", GFL_ERROR_FILE_READ},
        // The same header with compression 150, which no codec decodes.
        {"unknown-codec-huge-header.tif", GFL_ERROR_UNKNOWN_FORMAT},
        // An RLE scanline OpenEXR of 117440520 x 1 float RGBA in 754 bytes:
        // opening it made the library allocate 2.8 GB of line buffers.
        {"window-wider-than-the-file.exr", GFL_ERROR_FILE_READ},
        // The same window behind attributes whose declared sizes the library
        // does not follow (a name past 255 characters; a channel list longer
        // than its channels).
        {"window-wider-than-the-file-unreadable-channels.exr", GFL_ERROR_FILE_READ},
        {"window-wider-than-the-file-long-channel-list.exr", GFL_ERROR_FILE_READ},
        // ...and a compression attribute declaring 11 bytes for its one.
        {"window-wider-than-the-file-long-compression.exr", GFL_ERROR_FILE_READ},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = VoxTest::fixture(QStringLiteral("ZGFL/corrupt/") + QLatin1String(c.name)).toUtf8();
        EXPECT_EXIT(loadBounded(path, c.error), ::testing::ExitedWithCode(0), "");
    }
}
