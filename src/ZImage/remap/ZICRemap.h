#pragma once
// ZICRemap: resamples one ZImageCached into another through a ZRemaper.
//
//     ResizeExtRemaper mapping(0, 0, 1, 1);
//     ZICRemap remap(&destination, &source, &mapping);
//     remap.run();
//
// Every destination pixel inside the mapping's region is mapped to a
// normalised source position; inside the source it is sampled bilinearly and
// written through the write policy that the colour models choose:
//
//   alphaBlend and RGBA source:  PixelBlendToGrey (grey destination), PixelBlend
//   grey source:                 PixelSet (grey destination), PixelSetToRGBA
//   RGB or RGBA source:          PixelSetToGrey (grey destination), PixelSet
//
// Pixels outside the region, or whose position falls outside the source, keep
// their values. All nine pairs of 8-bit, 16-bit and float components are
// handled; an empty image, or a depth other than 8, 16 and 32, writes nothing.
//
// run works on the calling thread: the region is cut into square tiles whose
// side is the number of source lines that fill half of the block pool (at
// least 1), and each tile's lines are shared among ZTools::threadCount
// threads. The first failure of a tile (a line lock that finds no memory, for
// instance) is thrown as a ZException once that tile's other lines are done;
// later tiles are not processed. The class is a QThread by descent but is
// never started: callers call run directly. The images and the mapping are not
// owned and must outlive the object.
#include <QThread>

#include <cstdint>

class ZImageCached;
class ZRemaper;

class ZICRemap : public QThread
{
public:
    ZICRemap(ZImageCached *destination, ZImageCached *source, ZRemaper *remaper);
    ~ZICRemap() override;

    void run() override;

    // Side of the square tiles: the number of source lines of `sourceStride`
    // bytes that fill half of a pool of `poolBytes`, at least 1.
    static int64_t TileSide(int64_t poolBytes, int sourceStride);

    // Uses the AVX2 loops where the processor has them (the default) or the
    // plain ones; both give the same pixels. Returns the previous choice.
    // For tests and benchmarks; not while a remap runs.
    static bool SetWideLoops(bool on);

    ZImageCached *destination;
    ZImageCached *source;
    ZRemaper *remaper;
    float valueScale = 0.0f;     // 255, 65535 or 1 by the destination depth; set by run
    float roundingOffset = 0.0f; // 0.5, 0.5 or 0; set by run
    bool alphaBlend = false;     // blend RGBA sources by their alpha

private:
    // The kernel for destination components D and source components S.
    template <class D, class S> static void remap(ZICRemap *job);
};
