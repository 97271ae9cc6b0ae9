// Whole-image copy of ZImageCached (copy constructor and assignment).
#include "ZImage/cached/ZImageCached.h"

#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <cstring>

void ZImageCached::Copy(const ZImageCached &source, int marginX, int marginY, int duplicatedColumn)
{
    if (&source == this)
        return;
    // Margins and the duplicated column address memory: refuse what would
    // write outside the new lines.
    if (marginX < 0 || marginY < 0 || duplicatedColumn < -1
        || (duplicatedColumn >= 0 && duplicatedColumn >= source.m_width))
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 670));
    Free();
    if (source.m_width < 1 || source.m_height < 1 || !source.m_blocks) {
        // An empty source (also one freed, which keeps its size but has no
        // lines to read) gives an empty image: size 0, no blocks, so no later
        // line lock can reach released storage.
        m_width = 0;
        m_height = 0;
        m_stride = 0;
        m_linesPerBlock = 0;
        m_blockCount = 0;
        m_gflType = source.m_gflType;
        m_bitsPerComponent = source.m_bitsPerComponent;
        m_channels = source.m_channels;
        m_bytesPerPixel = source.m_bytesPerPixel;
        return;
    }
    const bool duplicate = duplicatedColumn >= 0;
    Create(source.m_width + marginX + (duplicate ? 1 : 0), source.m_height + marginY, source.m_gflType,
           source.m_bitsPerComponent);

    const size_t p = m_bytesPerPixel;
    const size_t length = size_t(source.m_width) * p;
    const size_t head = duplicate ? size_t(duplicatedColumn + 1) * p : length;
    const size_t tail = duplicate ? size_t(source.m_width - duplicatedColumn - 1) * p : 0;
    const size_t left = size_t(marginX) * p;
    const int lines = source.m_height;

    // Without margins every pixel of every line is written below: no zero-fill.
    const ZImageCachedLineLock::Mode mode =
        marginX == 0 && marginY == 0 ? ZImageCachedLineLock::Overwrite : ZImageCachedLineLock::Write;
    ZOmpExceptionTrap trap("ZImageCached::Copy");
#pragma omp parallel for schedule(static) num_threads(ZTools::ompCoreCount())
    for (int j = 0; j < lines; ++j) {
        trap.run([&] {
            ZImageCachedLineLock from(source, j);
            ZImageCachedLineLock to(*this, marginY + j, mode);
            const uint8_t *s = from.data();
            uint8_t *d = to.data() + left;
            std::memcpy(d, s, head);
            if (duplicate) {
                std::memcpy(d + head, s + head - p, p);
                std::memcpy(d + head + p, s + head, tail);
            }
        });
    }
    trap.rethrow();
}
