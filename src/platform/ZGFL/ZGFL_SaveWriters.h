#pragma once
// Shared pieces of the writers (internal to ZGFL): where the lines of the
// bitmap being written come from, the partial output file that only replaces
// the final name when the whole file was written, and the per-format writers.
//
// Limits of the writing side:
// - Bitmaps: grey, RGB or RGBA (GFL_GREY, GFL_RGB, GFL_RGBA) with 8-bit,
//   16-bit or 32-bit float components; others give GFL_ERROR_BAD_BITMAP.
// - "tiff": all nine combinations, LZW (GFL_LZW) or ZIP (GFL_ZIP) or none,
//   X/Y position and resolution tags, page names; BigTIFF once the file may
//   pass 4 GiB. A multi-page file of one page is classic TIFF when that page
//   fits; with more pages it is always BigTIFF, because each page brings its
//   own size only when it is added. Negative positions are stored as 0.
//   "jpeg": 8-bit grey or RGB (16-bit and float reduced to 8 bits,
//   alpha dropped), at most 65535 pixels per side. "png": 8 or 16 bits (float
//   becomes 16). "hdri": Radiance RGBE. "exr": float channels. "psd": 8 or 16
//   bits (float becomes 16), PSB beyond 30000 pixels per side or 2 GiB.
// - Metadata (with GFL_SAVE_ICC_PROFILE): EXIF, IPTC, XMP and ICC into TIFF,
//   JPEG, PNG and PSD; ICC into EXR is not written. A profile that libpng
//   knows as a broken sRGB one goes into a PNG as an sRGB chunk instead; a
//   PNG's EXIF goes into its eXIf chunk (all of a PNG's metadata is written
//   by libpng, see pngTextChunks). An XMP packet without its packet wrapper
//   is written inside one.
// - A failed write leaves no file under the final name (an existing file there
//   is kept); the result code says what failed.
#include "ZGFL/ZGFL.h"
#include "zipp/ZippDepth.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace ZGFLWrite {

// Lines of the bitmap being written: its own pixels when it has them, else the
// line callback of the save parameters. A callback that fails (non-zero
// result, null line) makes line() return null; an exception it throws passes.
class LineSource
{
public:
    LineSource(const GFL_BITMAP *bitmap, GFL_LINE_CALLBACK callback, void *userData)
        : m_bitmap(bitmap), m_callback(callback), m_userData(userData)
    {
    }
    const uint8_t *line(int32_t y) const
    {
        if (m_bitmap->Data)
            return m_bitmap->Data + size_t(y) * m_bitmap->BytesPerLine;
        if (!m_callback)
            return nullptr;
        void *p = nullptr;
        if (m_callback(&p, y, 0, m_userData) != 0)
            return nullptr;
        return static_cast<const uint8_t *>(p);
    }

private:
    const GFL_BITMAP *m_bitmap;
    GFL_LINE_CALLBACK m_callback;
    void *m_userData;
};

// A new file beside `finalPath` (same folder, hidden name) that replaces the
// final name on commit(); destroyed uncommitted, it is removed.
class PartialFile
{
public:
    explicit PartialFile(const std::string &finalPath);
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    // Creates the file; false when the folder is not writable.
    bool create();
    int fd() const { return m_fd; }
    // Hands the descriptor over to a library that closes it itself.
    int releaseFd()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    const std::string &path() const { return m_path; }
    // Closes the descriptor if still held, then renames onto the final name.
    bool commit();

private:
    std::string m_final;
    std::string m_path;
    int m_fd = -1;
    int m_note = -1; // among the partial files an end that cannot wait removes
    bool m_done = false;
};

// Checks type and depth; the component count of a writable bitmap or 0.
int writableComponents(const GFL_BITMAP *bitmap);

// Depth and channel changes of the lines written (16-bit to 8-bit for JPEG,
// float to 16-bit for PNG and PSD, any depth to float for HDR and EXR, alpha
// dropped for JPEG and HDR) follow the image core's rules: zipp::convertLine.

// Flushes and closes a stream a writer wrote through: `rc` when it already
// failed, else GFL_ERROR_FILE_WRITE when a buffered write fails (disk full).
GFL_ERROR closeStream(std::FILE *out, GFL_ERROR rc);

// Single-file writers: write `bitmap` (lines from `lines`) into `file`.
GFL_ERROR writeJpeg(PartialFile &file, const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params, const LineSource &lines,
                    std::exception_ptr &failure);
GFL_ERROR writePng(PartialFile &file, const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params, const LineSource &lines,
                   std::exception_ptr &failure);
GFL_ERROR writeHdr(PartialFile &file, const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params, const LineSource &lines);
GFL_ERROR writeExr(PartialFile &file, const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params, const LineSource &lines);

// TIFF, single or multi-page.
class TiffWriter
{
public:
    TiffWriter() = default;
    ~TiffWriter();
    // Opens the partial file; `bigTiff` for files that may pass 4 GiB.
    GFL_ERROR open(PartialFile &file, bool bigTiff);
    bool isOpen() const { return m_state != nullptr; }
    // Writes one page (page index of pageCount; pageCount 0: single file).
    GFL_ERROR writePage(const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params, const LineSource &lines, int page,
                        int pageCount);
    // Closes; false when the last writes failed.
    bool close();
    static bool needsBigTiff(const GFL_BITMAP *bitmap, uint16_t compression);

private:
    struct State;
    State *m_state = nullptr;
};

// PSD / PSB, single or layered: layers are spooled and the file is assembled
// on finish().
class PsdWriter
{
public:
    PsdWriter();
    ~PsdWriter();
    GFL_ERROR open(PartialFile &file);
    // A layer (layered file) or the picture itself (single file).
    GFL_ERROR addLayer(const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params, const LineSource &lines);
    // Writes the whole file; `layered` false writes the one added picture as a
    // flat file with its metadata.
    GFL_ERROR finish(bool layered);

private:
    struct State;
    State *m_state;
};

// The name of the ICC profile in the PNGs written (the iCCP chunk's keyword).
constexpr const char *kPngIccName = "ICC Profile";

// Metadata (GFL_SAVE_ICC_PROFILE) into an already written JPEG through Exiv2;
// GFL_ERROR_FILE_WRITE when Exiv2 fails. `xdpi` and `ydpi` go into the EXIF
// block's first directory as its resolution (in inches), which the EXIF
// standard wants there.
GFL_ERROR embedMetadataExiv2(const std::string &path, const GFL_BITMAP_METADATA *meta, uint16_t xdpi, uint16_t ydpi);

// The text chunks that carry `meta`'s XMP packet and IPTC block in a PNG
// (the PNG writer puts the profile and the EXIF block into chunks of their
// own): the packet in an uncompressed iTXt chunk "XML:com.adobe.xmp", as the
// XMP standard places it; the IPTC block in a zTXt chunk "Raw profile type
// iptc", a Photoshop resource block in hexadecimal lines, the form Exiv2 and
// ImageMagick read.
struct PngTextChunk
{
    std::string keyword;
    std::string text;
    bool international; // iTXt, else zTXt
};
std::vector<PngTextChunk> pngTextChunks(const GFL_BITMAP_METADATA *meta);

// An XMP packet as files carry it: inside its packet wrapper (the processing
// instructions that open and close it), which is added when it has none.
std::string wrappedXmp(const uint8_t *packet, uint32_t length);

// The resolution a JPEG states for a bitmap's: 72 dpi when it has none.
inline uint16_t jpegDpi(uint16_t dpi) { return dpi ? dpi : 72; }

} // namespace ZGFLWrite
