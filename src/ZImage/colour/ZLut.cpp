/*
 * Fills, copies, clamps and applies the three channel tables that a subclass computes its curves
 * into. Both TransformWithLut overloads end in the one for raw rows, which sends each colour value
 * through Lookup and spreads the rows over threads. The threads read the tables and ranges without
 * a lock, so UpdateTables, Clamp and assignment must not run during a transform.
 */
#include "ZImage/colour/ZLut.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cstdint>

// A count below 2 becomes 2, so size - 1 is never 0 as a divisor here or as a scale in Lookup.
ZLut::ZLut(int n) : size(std::max(2, n))
{
    for (int c = 0; c < 3; ++c) {
        minimum[c] = 0.0f;
        maximum[c] = 1.0f;
        tables[c] = std::make_unique<float[]>(size_t(size));
        const float last = float(size - 1);
        // With 256 entries, entry 51 is 51 / 255 = 0.2.
        for (int j = 0; j < size; ++j)
            tables[c][j] = float(j) / last;
    }
}

ZLut::~ZLut() = default;

ZLut &ZLut::operator=(const ZLut &other)
{
    if (&other == this)
        return *this;
    // All three copies first: a failed allocation leaves this table unchanged.
    std::unique_ptr<float[]> copies[3];
    for (int c = 0; c < 3; ++c) {
        copies[c] = std::make_unique<float[]>(size_t(other.size));
        std::copy(other.tables[c].get(), other.tables[c].get() + other.size, copies[c].get());
    }
    // Nothing from here on can throw, so size, ranges and tables change together. Pointers taken
    // earlier from Table() are dangling afterwards.
    size = other.size;
    for (int c = 0; c < 3; ++c) {
        minimum[c] = other.minimum[c];
        maximum[c] = other.maximum[c];
        tables[c] = std::move(copies[c]);
    }
    return *this;
}

// Three 4-byte floats per entry plus six range ends: 256 entries give 3096.
int ZLut::MemorySize() const { return 12 * size + 24; }

// A range wholly outside collapses to one point: 1.2 to 2.0 clamped to [0, 1] becomes 1 to 1.
// Lookup then acts as a step and never divides by hi - lo. A NaN table entry fails both
// comparisons and stays.
void ZLut::Clamp(float low, float high)
{
    for (int c = 0; c < 3; ++c) {
        minimum[c] = std::min(high, std::max(low, minimum[c]));
        maximum[c] = std::min(high, std::max(low, maximum[c]));
        float *t = tables[c].get();
        for (int i = 0; i < size; ++i) {
            if (t[i] < low)
                t[i] = low;
            else if (t[i] > high)
                t[i] = high;
        }
    }
}

void ZLut::TransformWithLut(float *data, int width, int height, std::ptrdiff_t bytesPerLine, int channels) const
{
    if (!data || width <= 0 || height <= 0 || (channels != 3 && channels != 4))
        return;
    uint8_t *base = reinterpret_cast<uint8_t *>(data);
    // An exception must not leave an OpenMP region, so each row runs inside the trap and rethrow()
    // follows the loop.
    ZOmpExceptionTrap trap("ZLut::TransformWithLut");
#pragma omp parallel for schedule(static) num_threads(std::max(1, KernelThreadCount()))
    for (int y = 0; y < height; ++y) {
        trap.run([&] {
            float *p = reinterpret_cast<float *>(base + std::ptrdiff_t(y) * bytesPerLine);
            if (channels == 3) {
                for (int x = 0; x < width; ++x, p += 3) {
                    p[0] = Lookup(0, p[0]);
                    p[1] = Lookup(1, p[1]);
                    p[2] = Lookup(2, p[2]);
                }
            } else {
                for (int x = 0; x < width; ++x, p += 4) {
                    // A NaN alpha fails this test too, so that pixel stays unchanged.
                    if (p[3] > 0.0f) {
                        p[0] = Lookup(0, p[0]);
                        p[1] = Lookup(1, p[1]);
                        p[2] = Lookup(2, p[2]);
                    }
                }
            }
        });
    }
    trap.rethrow();
}

void ZLut::TransformWithLut(ZImage &image) const
{
    if (image.IsEmpty() || image.BitsPerComponent() != 32
        || (image.ComponentsPerPixel() != 3 && image.ComponentsPerPixel() != 4))
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 400));
    TransformWithLut(reinterpret_cast<float *>(image.Data()), image.Width(), image.Height(), image.BytesPerLine(),
                     image.ComponentsPerPixel());
}
