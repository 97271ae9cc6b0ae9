#pragma once
// ZImageCached: an image that may be far larger than memory.
//
// The image is cut into horizontal strips of whole lines ("blocks"). A block's
// bytes live in one fixed-size block of the process-wide pool
// (ZPoolMemManager) while the block is resident; when the pool runs out, the
// least recently used unlocked block of any image is evicted and, when it was
// written, compressed (LZO1X-1) into a scratch file of its own, from which it is
// read back the next time one of its lines is locked.
//
// All pixel access goes through line locks. A lock returns the address of the
// line's stride bytes and keeps its block resident until the matching unlock:
//
//     ZImageCachedLineLock src(source, y);                              // read
//     ZImageCachedLineLock dst(dest, y, ZImageCachedLineLock::Write);   // write
//     memcpy(dst.data(), src.data(), n);
//
// Prefer the scoped guards (ZImageCachedLineLock, ZImageCachedWholeLock) to the
// raw LockLine/UnlockLine pairs: a guard never leaves a block pinned when an
// exception passes.
//
// Pixel layout: a line is width pixels of the GFL type's components (grey; R G
// B; R G B A) of 8-bit, 16-bit or float values, followed by filler bytes up to
// the stride (a multiple of 4). Only the GFL types grey (2), RGB (16) and RGBA
// (32) at 8, 16 or 32 bits per component are supported.
//
// Threads: any number of threads may lock and unlock lines of any images at
// once. Create, Free, ResetBlocks, Copy, assignment and destruction need the
// image to themselves. Every whole-image operation runs on its caller's thread
// (with an OpenMP loop inside) and the caller must not touch the images
// involved until it returns.
#include "ZGFL/ZGFL_PixelFormat.h"

#include <atomic>
#include <cstdint>
#include <omp.h>

#include <QString>

class ZImage;
class ZImageMetadata;
class ZImageVirtual;
class ZImageVirtualLayer;
struct ZImageCachedBloc;

class ZImageCached
{
public:
    // ---- Layout and blocks -------------------------------------------------

    // Empty image: all sizes 0, no blocks.
    ZImageCached();
    // Empty image, then Create(width, height, gflType, bits).
    ZImageCached(int width, int height, int gflType, int bitsPerComponent);
    // Empty image, then Copy(source, marginX, marginY, duplicatedColumn); with
    // the defaults a plain deep copy.
    ZImageCached(const ZImageCached &source, int marginX = 0, int marginY = 0, int duplicatedColumn = -1);
    // Copy(source, 0, 0, -1) unless source is this object.
    ZImageCached &operator=(const ZImageCached &source);
    virtual ~ZImageCached();

    // Lays out the strips; every line reads as zeros afterwards. No pool
    // memory is taken until a line is locked. Throws "Not enough space for one
    // line in one block" when one line does not fit a pool block, and
    // "Invalid Parameter" for a GFL type or depth the cache does not store.
    void Create(int width, int height, int gflType, int bitsPerComponent);
    // Releases blocks, swap files and any pending whole-image lock (written
    // content is copied back first). Size and format fields keep their values
    // but no line can be locked until Create runs again.
    void Free();
    // Free, then a fresh block table of the same layout: same size and
    // format, every line reads as zeros.
    void ResetBlocks();
    void Reset() { ResetBlocks(); } // other name of ResetBlocks

    // True when width and height are both non-zero.
    bool IsValid() const { return m_width != 0 && m_height != 0; }
    // True when lines can be locked (false when empty, and after Free, which
    // keeps the size).
    bool hasLines() const { return m_blocks != nullptr; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    int stride() const { return m_stride; }
    int bitsPerComponent() const { return m_bitsPerComponent; }
    int channels() const { return m_channels; }
    int gflType() const { return m_gflType; }
    int linesPerBlock() const { return m_linesPerBlock; }
    int blockCount() const { return m_blockCount; }

    // Channels of a GFL type word (other name of gflComponentsOfType).
    static int channelsOfType(int gflType) { return gflComponentsOfType(uint16_t(gflType)); }

    // ---- Whole-image copy --------------------------------------------------

    // This image becomes a copy of source, shifted right by marginX and down
    // by marginY (the margin reads as zeros); with duplicatedColumn c >= 0 the
    // source column c is written twice, so the copy is one pixel wider. An
    // empty source leaves this image empty (size 0).
    void Copy(const ZImageCached &source, int marginX, int marginY, int duplicatedColumn);

    // ---- Line locks --------------------------------------------------------
    // The line index must lie in 0 .. height - 1 ("Invalid Parameter"
    // otherwise; an unlock of such a line does nothing). Each successful
    // lock needs exactly one UnlockLine of a line of the same block. Null when
    // the image has no blocks. Throws "No more block freeable ..." when every
    // pool block is locked, "No more space in temporary folder" when an
    // evicted block has nowhere to go, and a swap-file error when a scratch
    // file cannot be written or read back.

    uint8_t *LockLine(int line, bool write);
    uint8_t *LockLineDirty(int line) { return LockLine(line, true); }
    // A write lock for code that is about to write every pixel of this line
    // and of every other line of the image before any of them is read (the
    // destination of a whole-image operation): a block never written before
    // is not zero-filled when it comes into memory, so its lines hold
    // whatever the pool block held until they are written. The filler bytes
    // after the pixels are zeroed. Other locks see no difference.
    uint8_t *LockLineOverwrite(int line);
    const uint8_t *LockLineConst(int line) const;
    void UnlockLine(int line) const;

    // Bytes written to and read from swap files by all images of the process
    // (the render's profile report prints and resets them).
    static std::atomic<int64_t> BlocWrite;
    static std::atomic<int64_t> BlocRead;

    // ---- Whole-image lock, zones and saving --------------------------------

    // The whole image as one bitmap, valid until the matching Unlock. A
    // one-block image is wrapped without copying; a larger one is assembled
    // and, after a write lock, copied back at the outermost Unlock. Nests.
    ZImage *Lock(bool write);
    void Unlock();
    ZImage *Image();

    // Rectangle (x, y, width, height), inside the image, into destination
    // (re-created with this image's type and depth).
    void GetZone(int x, int y, int width, int height, ZImage &destination) const;
    // height rows of width * bytesPerPixel bytes, packed in source, into lines
    // y .. y + height - 1 at byte bytesPerPixel * x.
    void SetZone(const void *source, int width, int height, int bytesPerPixel, int x, int y);

    // Streams the image line by line into one file through the image-file
    // writers; dropAlpha writes RGBA as RGB; a non-zero (x, y) is stored as
    // the file's offset and EXIF position tags. Once `abort` is set the next
    // line throws kSaveAborted: the file is not written (an old one under
    // its name stays).
    void Save(const QString &path, const QString &formatName, int saveOption, bool dropAlpha, int x, int y, int dpi,
              const ZImageMetadata &metadata, const std::atomic<bool> *abort = nullptr);
    // The same, as one named page appended to an open layered file (which
    // an aborted page leaves failed).
    void SaveLayer(ZImageVirtualLayer &layered, const QString &pageName, bool dropAlpha, int x, int y, int dpi,
                   const ZImageMetadata &metadata, const std::atomic<bool> *abort = nullptr);
    // The message of the exception an aborted save throws.
    static const char *const kSaveAborted;
    // Line callback of both saves (user data = the image); returns 0.
    static int VirtualWriterCB(void **lineResult, int line, void *unused, void *image);

    // ---- Resizing ----------------------------------------------------------

    // Bilinear resampling into destination (created by the caller with the
    // target size and this image's format); destination pixel (x, y) samples
    // ((x - offsetX) * sx, (y - offsetY) * sy). RGBA colours are divided by
    // the interpolated alpha and alpha becomes full wherever it is non-zero.
    void ResizeBili(ZImageCached &destination, bool wrap, float offsetX, float offsetY) const;

    // Per-pixel combine operators for RGBA pixels of each component type,
    // called with one destination pixel and four floats (R, G, B, A) in the
    // component scale. Set/add/subtract; integer differences are biased by
    // 127 (8-bit) or 32767 (16-bit), float empty pixels hold -11.5129.
    template <class T> using PixelOp = void (*)(T *pixel, const float *value);
    static void CombineSet(uint8_t *pixel, const float *value);
    static void CombineSet(uint16_t *pixel, const float *value);
    static void CombineSet(float *pixel, const float *value);
    static void CombineAdd(uint8_t *pixel, const float *value);
    static void CombineAdd(uint16_t *pixel, const float *value);
    static void CombineAdd(float *pixel, const float *value);
    static void CombineSubtract(uint8_t *pixel, const float *value);
    static void CombineSubtract(uint16_t *pixel, const float *value);
    static void CombineSubtract(float *pixel, const float *value);
    // The operator of index 0 (set), 1 (add) or 2 (subtract) for component
    // type T (uint8_t, uint16_t or float); null for any other index.
    template <class T> static PixelOp<T> pixelOp(int index);

    // Alpha-weighted bilinear resampling of this RGBA image onto the grid of
    // destination (an RGBA image of the same depth), combined into it by the
    // operator of index op (0 set, 1 add, 2 subtract).
    void ResizeBiliOp(ZImageCached *destination, int op, bool wrap, float offsetX, float offsetY) const;
    // The typed form (T = uint8_t, uint16_t or float) with the operator itself.
    template <class T>
    void ResizeBiliOp(ZImageCached *destination, PixelOp<T> op, bool wrap, float offsetX, float offsetY) const;
    // The same resampling on lines of both images: this image holds lines
    // sourceFirst .. of an image sourceHeight lines high, destination line i
    // is line destinationFirst + i of a grid sampled at (scaleX, scaleY)
    // source pixels a step. The destination is RGBA of this depth or float
    // (then the values are those of a float copy of this image).
    void ResizeBiliOpLines(ZImageCached *destination, int op, bool wrap, float offsetX, float offsetY, float scaleX,
                           float scaleY, int sourceFirst, int sourceHeight, int destinationFirst) const;

    // ---- Previews ----------------------------------------------------------

    // Reduces this image by factor into destination (re-created at
    // ceil((W + offsetX) / factor) x ceil((H + offsetY) / factor), at least
    // 1 x 1, with this image's format); each preview pixel is the mean of a
    // factor x factor box (alpha-weighted colours for RGBA). Types other than
    // grey 8/16/32, RGB 8/16/32 and RGBA 8/16/32 give a zero destination.
    void CreatePreview(ZImageCached &destination, int factor, int offsetX, int offsetY) const;

    // The reduction kernels, writing into an (already locked) bitmap which
    // they re-create at the preview size; T is uint8_t, uint16_t or float and
    // must match the source's depth (the caller chooses by type and depth).
    template <class T> void CreatePreviewRGB(ZImage &destination, int factor, int offsetX, int offsetY) const;
    template <class T> void CreatePreviewGREY(ZImage &destination, int factor, int offsetX, int offsetY) const;
    // fullAlpha: 255 (8-bit), 65535 (16-bit) or 1 (float).
    template <class T>
    void CreatePreviewRGBA(ZImage &destination, int factor, int offsetX, int offsetY, int fullAlpha) const;
    // Runs the kernel that fits this image's type and depth; false (and the
    // destination untouched) when none does.
    bool CreatePreviewKernel(ZImage &destination, int factor, int offsetX, int offsetY) const;

    // ---- Crop copy, conversion, alpha, blending, reduced copies ------------

    // Rectangle (x, y, width, height) of this image into destination at
    // (dx, dy), converting the pixel format; cut at the destination's right
    // and bottom edges.
    void CropCopyTo(int x, int y, int width, int height, ZImageCached *destination, int dx, int dy) const;
    // destination = this image converted to gflType / bitsPerComponent.
    void ConvertTo(ZImageCached *destination, int gflType, int bitsPerComponent) const;
    // destination = the alpha of this RGBA image as grey at the given depth.
    void ExtractAlpha(ZImageCached *destination, int bitsPerComponent) const;
    // Replaces the alpha of this RGBA image by the grey alpha image.
    void SetAlpha(const ZImageCached *alpha);
    // Blends this image into destination with its top-left pixel at (x, y).
    void BlendTo(ZImageCached *destination, int x, int y) const;
    // Reduced copy into a bitmap (the preview kernels).
    void CreatePreview(ZImage &destination, int factor, int offsetX, int offsetY) const;
    // Reduced copy at a target size into a bitmap.
    void ResizeTo(ZImage &destination, int width, int height) const;

    // ---- Image pyramids and upsampling (src/ZImage/pyramid) ----------------
    // Half-size 5-tap reduction into destination (re-created at ceil(W/2) x ceil(H/2)).
    void CreateHalf55(ZImageCached *destination, bool wrap, bool nadir, bool zenith) const;
    // The same reduction into a 32-bit float destination whatever this image's
    // depth: the values the reduction of a float copy of this image gives.
    void CreateHalf55Float(ZImageCached *destination, bool wrap, bool nadir, bool zenith) const;
    // Where an image lies in a larger, otherwise transparent one: the larger
    // image's size and the image's first column and line in it; a wrapping
    // placement continues past the larger image's right edge at column 0.
    struct Placement
    {
        int width = 0, height = 0;
        int left = 0, top = 0;
        bool wraps = false;
        // Line `line` of the image (imageWidth pixels of bytesPerPixel bytes)
        // into its place in `into`, a line of the larger image; the other
        // bytes of `into` are left alone.
        void place(const uint8_t *line, uint8_t *into, size_t bytesPerPixel, int imageWidth) const;
    };
    // The reductions of this image as placed in a larger transparent one:
    // the values the reduction of such a copy gives, without the copy.
    void CreateHalf55(ZImageCached *destination, const Placement &placement, bool wrap, bool nadir, bool zenith) const;
    void CreateHalf55Float(ZImageCached *destination, const Placement &placement, bool wrap, bool nadir,
                           bool zenith) const;
    // Double-size 5-tap expansion combined into destination by operator op (0 set, 1 add, 2 subtract).
    void CreateDouble55(ZImageCached *destination, int op, bool wrap, bool nadir, bool zenith) const;
    // Makes RGBA line `line` one colour, its alpha-weighted mean; alphas unchanged.
    void FlattenPoleLine(int line);
    // Joint bilateral upsampling of a reduced grey solution guided by this RGBA
    // image; returns a new grey image of this size that the caller deletes.
    ZImageCached *upsampleSolution(const ZImage &solution, const ZImage &reducedGuide, bool ratio) const;
    // In-place separable filtering of an 8-bit image by one kernel along lines, then columns.
    void SymetricConvolution(const float *kernel, int length, int centre, float scale);

private:
    void lockObject() const { omp_set_lock(&m_objectLock); }
    void unlockObject() const { omp_unset_lock(&m_objectLock); }
    void allocateBlocks();
    void releaseBlocks();
    void endWholeLocks(); // unlocks pending whole-image locks (copying back writes)
    void freeWhole();     // frees the whole-image bitmap
    // Common first steps of Save and SaveLayer: line buffer, header, metadata copy.
    void beginSave(bool dropAlpha, ZImageVirtual &header, int x, int y, int dpi, const ZImageMetadata &metadata,
                   ZImageMetadata &copy);
    friend struct ZImageCachedSaveScope;
    ZImageCachedBloc *blockOf(int line) const;
    uint8_t *lockLine(int line, bool write, bool overwrite = false) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    uint16_t m_bytesPerPixel = 0;
    int32_t m_stride = 0;
    uint16_t m_bitsPerComponent = 0;
    uint16_t m_channels = 0;
    uint16_t m_gflType = 0;
    int32_t m_linesPerBlock = 0;
    int32_t m_blockCount = 0;
    ZImageCachedBloc *m_blocks = nullptr; // owned, m_blockCount descriptors
    ZImage *m_whole = nullptr;            // owned; the whole-image lock's bitmap
    int32_t m_lockDepth = 0;
    mutable omp_lock_t m_objectLock;
    bool m_written = false;
    uint8_t *m_saveLine = nullptr; // stride bytes while saving
    const std::atomic<bool> *m_saveAbort = nullptr; // while saving: set when the save must stop
    bool m_dropAlpha = false;
};

// Scoped line lock: locks one line in the constructor and unlocks it in the
// destructor (or at unlock()). Movable, not copyable. data() is null when the
// image has no blocks.
class ZImageCachedLineLock
{
public:
    // Overwrite: LockLineOverwrite, for code that writes every pixel of
    // every line of the image it locks so.
    enum Mode { Read, Write, Overwrite };

    ZImageCachedLineLock() = default;
    // Read lock.
    ZImageCachedLineLock(const ZImageCached &image, int line)
        : m_image(&image), m_line(line), m_data(const_cast<uint8_t *>(image.LockLineConst(line)))
    {
    }
    // Read or write lock.
    ZImageCachedLineLock(ZImageCached &image, int line, Mode mode)
        : m_image(&image), m_line(line),
          m_data(mode == Write           ? image.LockLineDirty(line)
                     : mode == Overwrite ? image.LockLineOverwrite(line)
                                         : const_cast<uint8_t *>(image.LockLineConst(line)))
    {
    }
    ZImageCachedLineLock(ZImageCachedLineLock &&other) noexcept
        : m_image(other.m_image), m_line(other.m_line), m_data(other.m_data)
    {
        other.m_image = nullptr;
        other.m_data = nullptr;
    }
    ZImageCachedLineLock &operator=(ZImageCachedLineLock &&other) noexcept
    {
        if (this != &other) {
            unlock();
            m_image = other.m_image;
            m_line = other.m_line;
            m_data = other.m_data;
            other.m_image = nullptr;
            other.m_data = nullptr;
        }
        return *this;
    }
    ZImageCachedLineLock(const ZImageCachedLineLock &) = delete;
    ZImageCachedLineLock &operator=(const ZImageCachedLineLock &) = delete;
    ~ZImageCachedLineLock() { unlock(); }

    void unlock()
    {
        if (m_data)
            m_image->UnlockLine(m_line);
        m_data = nullptr;
        m_image = nullptr;
    }

    uint8_t *data() const { return m_data; }
    template <class T> T *as() const { return reinterpret_cast<T *>(m_data); }
    explicit operator bool() const { return m_data != nullptr; }

private:
    const ZImageCached *m_image = nullptr;
    int m_line = 0;
    uint8_t *m_data = nullptr;
};

// Scoped whole-image lock: Lock(write) in the constructor, Unlock in the destructor.
class ZImageCachedWholeLock
{
public:
    ZImageCachedWholeLock(ZImageCached &image, bool write) : m_image(&image), m_bitmap(image.Lock(write)) {}
    // A destructor must not throw: a copy-back failure here leaves the lock
    // held with its bitmap (the writes stay pending for Free). Call unlock()
    // to see that failure.
    ~ZImageCachedWholeLock()
    {
        try {
            unlock();
        } catch (...) {
        }
    }
    ZImageCachedWholeLock(const ZImageCachedWholeLock &) = delete;
    ZImageCachedWholeLock &operator=(const ZImageCachedWholeLock &) = delete;

    ZImage *bitmap() const { return m_bitmap; }

    // Unlocks now; a copy-back failure passes on (and the lock stays held).
    void unlock()
    {
        if (ZImageCached *image = m_image) {
            m_image = nullptr;
            image->Unlock();
        }
    }

private:
    ZImageCached *m_image;
    ZImage *m_bitmap;
};
