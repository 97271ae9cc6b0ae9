// Loading front end: format detection, file information, full loads and
// thumbnails, and the common finishing steps (depth reduction to 8 bits,
// forced colour model, line padding) applied to every decoder's bitmap.
#include "ZGFL.h"
#include "ZGFL_Decode.h"
#include "zipp/ZippDepth.h"
#include "zipp/ZippResize.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace zgfl {

// Decoders' information goes through here. FileSize is saved across the memset because the callers
// of decodeFormat store it before decoding starts; clearing it would lose the only place where it
// is kept.
void setInfo(GFL_FILE_INFORMATION &info, int formatIndex, const char *description, int width, int height, int bits,
             int components, uint16_t colorModel)
{
    const int64_t fileSize = info.FileSize;
    std::memset(&info, 0, sizeof(info));
    info.FileSize = fileSize;
    info.FormatIndex = formatIndex;
    std::snprintf(info.FormatName, sizeof(info.FormatName), "%s", gflGetFormatNameByIndex(formatIndex));
    std::snprintf(info.Description, sizeof(info.Description), "%s", description);
    info.Width = width;
    info.Height = height;
    info.BitsPerComponent = uint16_t(bits);
    info.ComponentsPerPixel = uint16_t(components);
    info.ColorModel = colorModel;
    info.NumberOfImages = 1;
    // Two components (grey with alpha) take the type of four, and more than four are capped at
    // four: 1 gives 1, 2 gives 4, 3 gives 3, 5 gives 4.
    info.Type = typeForChannels(components == 2 ? 4 : std::min(components, 4));
}

// The size from the open descriptor. A negative descriptor, a failed fstat and an empty file all
// give 0, so 0 means "no usable size" and not an error by itself.
uint64_t fileBytes(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

uint64_t fileBytes(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

namespace {
// One string per thread, so that loads running in parallel do not overwrite each other's reason.
// The public load and information calls clear it before they start, because endCall keeps whatever
// non-empty text it finds.
thread_local std::string t_reason;
} // namespace

// Stores the reason and hands the code back, so a caller can write "return refuse(...)" in one
// statement. endCall then leaves this text alone instead of making a general one from the code.
GFL_ERROR refuse(GFL_ERROR code, const std::string &reason)
{
    t_reason = reason;
    return code;
}

// A zero side is worded differently from an excessive one: 0 and 600 end in "holds no pixels",
// while two sides above zero end in "is too large".
GFL_ERROR refuseSize(GFL_ERROR code, uint64_t width, uint64_t height)
{
    return refuse(code, "declared size " + std::to_string(width) + " \u00d7 " + std::to_string(height)
                      + (width == 0 || height == 0 ? " holds no pixels" : " is too large"));
}

} // namespace zgfl

using namespace zgfl;

namespace {

// The text after the last dot, in lower case: "a/IMG.CR2" gives "cr2". A dot that belongs to a
// directory does not count, so "a.b/file" gives an empty string.
std::string lowerSuffix(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    const char *slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash))
        return std::string();
    std::string s(dot + 1);
    // The cast matters: std::tolower is undefined for negative values, which plain char yields for
    // bytes above 127, as in UTF-8 names.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Expects the suffix in lower case, as lowerSuffix returns it, since the comparison is exact. A
// new entry in the table must be lower case too.
bool isRawSuffix(const std::string &suffix)
{
    static const char *const k_raw[] = {"arw", "crw", "cr2", "raf", "nef", "nrw", "dng", "srf", "sr2", "orf",
                                        "mrw", "pef", "mef", "mos", "rw2", "3fr", "erf", "kdc", "dcr", "x3f"};
    for (const char *r : k_raw)
        if (suffix == r)
            return true;
    return false;
}

// The format of a file by its first bytes (camera RAW by its suffix, since
// most RAW files are TIFF containers); -1 when unknown.
int detectFormat(const char *path, GFL_ERROR &error, int64_t &fileSize)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        error = GFL_ERROR_FILE_OPEN;
        return -1;
    }
    struct stat st;
    fileSize = fstat(fileno(f), &st) == 0 ? int64_t(st.st_size) : 0;
    if (fileSize == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        error = GFL_ERROR_FILE_OPEN;
        return -1;
    }
    uint8_t h[16] = {};
    const size_t n = std::fread(h, 1, sizeof(h), f);
    std::fclose(f);
    error = GFL_NO_ERROR;
    // An entirely empty read is kept apart from 1 to 3 bytes: with no format known, endCall words
    // the first as "empty file" and the second as "not a picture". Past this point the four-byte
    // comparisons below have real data.
    if (n < 4) {
        error = n == 0 ? GFL_ERROR_FILE_READ : GFL_ERROR_UNKNOWN_FORMAT;
        return -1;
    }
    // Must come before the signature tests, or a TIFF-based camera file would be returned as
    // FormatTiff by its first four bytes.
    if (isRawSuffix(lowerSuffix(path)))
        return FormatRaw;
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return FormatJpeg;
    if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0)
        return FormatPng;
    // Both byte orders are accepted, with 42 for classic TIFF and 43 for BigTIFF. The number is
    // stored in the file's own order, hence the swapped positions of the zero byte.
    if ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0)
        || (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)))
        return FormatTiff;
    if (h[0] == 0x76 && h[1] == 0x2f && h[2] == 0x31 && h[3] == 0x01)
        return FormatExr;
    if (n >= 2 && h[0] == '#' && h[1] == '?')
        return FormatHdr;
    // Recognised only to give a better reason: decodeFormat has no case for it and returns
    // GFL_ERROR_UNKNOWN_FORMAT, which endCall turns into "a kind of Photoshop file that cannot be
    // read".
    if (std::memcmp(h, "8BPS", 4) == 0)
        return FormatPsd;
    error = GFL_ERROR_UNKNOWN_FORMAT;
    return -1;
}

// Runs the decoder of one format. A null `out` asks for the information alone, as the information
// call and the first pass of loadThumbnail do. Exceptions stop here and become error codes, so the
// callers need no handler around a decode.
GFL_ERROR decodeFormat(int format, const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info,
                       GFL_BITMAP **out)
{
    try {
        switch (format) {
        case FormatJpeg: return decodeJpeg(path, rq, info, out);
        case FormatTiff: return decodeTiff(path, rq, info, out);
        case FormatPng: return decodePng(path, rq, info, out);
        case FormatRaw: return decodeRaw(path, rq, info, out);
        case FormatHdr: return decodeHdr(path, rq, info, out);
        case FormatExr: return decodeExr(path, rq, info, out);
        default: return GFL_ERROR_UNKNOWN_FORMAT;
        }
    } catch (const std::bad_alloc &) {
        return GFL_ERROR_NO_MEMORY;
    } catch (...) {
        return GFL_ERROR_FILE_READ;
    }
}

// The name of a format in the reasons given to the user.
const char *formatWords(int format)
{
    switch (format) {
    case FormatJpeg: return "JPEG";
    case FormatTiff: return "TIFF";
    case FormatPng: return "PNG";
    case FormatRaw: return "camera RAW file";
    case FormatHdr: return "Radiance HDR file";
    case FormatExr: return "OpenEXR file";
    case FormatPsd: return "Photoshop file";
    default: return "file";
    }
}

// Ends one public call: a failure keeps the decoder's reason, or gets one
// from its code and the format (-1 when none was recognised).
GFL_ERROR endCall(GFL_ERROR error, int format)
{
    // Success also wipes a reason left by a step that failed and was then made up for, so the last
    // reason describes the outcome of the whole call.
    if (error == GFL_NO_ERROR) {
        t_reason.clear();
        return error;
    }
    if (!t_reason.empty())
        return error;
    const std::string name = formatWords(format);
    switch (error) {
    case GFL_ERROR_FILE_OPEN: t_reason = "the file cannot be opened"; break;
    // Without a format this code comes from detectFormat having read no bytes at all; with one, it
    // comes from decoding a file that was recognised.
    case GFL_ERROR_FILE_READ: t_reason = format < 0 ? "empty file" : "damaged or truncated " + name; break;
    case GFL_ERROR_NO_MEMORY: t_reason = "not enough memory to read it"; break;
    case GFL_ERROR_UNKNOWN_FORMAT:
        t_reason = format < 0 ? "not a picture" : "a kind of " + name + " that cannot be read";
        break;
    case GFL_ERROR_BAD_BITMAP: t_reason = "picture size not supported"; break;
    case GFL_ERROR_BAD_FORMAT_INDEX: t_reason = "a file type that cannot be read here"; break;
    case GFL_ERROR_BAD_PARAMETERS: t_reason = "cannot be read with these settings"; break;
    default: t_reason = "cannot be read"; break;
    }
    return error;
}

// Converts a decoded bitmap to the type and depth asked for, and replaces it.
GFL_ERROR convertBitmap(GFL_BITMAP *&bitmap, uint16_t type, int bits, int linePadding, uint8_t defaultAlpha)
{
    const int channels = gflComponentsOfType(type);
    // Nothing to do when type, depth and line padding already suit; the bitmap is then kept
    // without a copy. With a padding of 1 the last test holds for every line length.
    if (type == bitmap->Type && bits == bitmap->BitsPerComponent && (bitmap->BytesPerLine % linePadding) == 0)
        return GFL_NO_ERROR;
    GFL_BITMAP *out = allocDecodeBitmap(type, bitmap->Width, bitmap->Height, bits, linePadding);
    if (!out)
        return GFL_ERROR_NO_MEMORY;
    if (!zipp::convertRect(bitmap->Data, bitmap->BytesPerLine, bitmap->BitsPerComponent, bitmap->ComponentsPerPixel,
                           out->Data, out->BytesPerLine, bits, channels, bitmap->Width, bitmap->Height)) {
        // On failure the new bitmap goes and the old one stays in `bitmap`, untouched and still
        // the caller's to free.
        gflFreeBitmap(out);
        return GFL_ERROR_BAD_BITMAP;
    }
    // An alpha channel the file did not have takes the default alpha.
    if (channels == 4 && bitmap->ComponentsPerPixel != 4 && defaultAlpha != 255) {
        for (int y = 0; y < out->Height; ++y) {
            uint8_t *line = out->Data + size_t(y) * out->BytesPerLine;
            for (int x = 0; x < out->Width; ++x) {
                // The alpha is given as 8 bits and is scaled to the depth of the output; depths
                // other than 8 and 16 are written as float samples.
                if (bits == 8)
                    line[4 * x + 3] = defaultAlpha;
                else if (bits == 16)
                    reinterpret_cast<uint16_t *>(line)[4 * x + 3] = zipp::depth8to16(defaultAlpha);
                else
                    reinterpret_cast<float *>(line)[4 * x + 3] = zipp::depth8toF(defaultAlpha);
            }
        }
    }
    // The metadata record changes owner. The old bitmap's pointer is cleared before that bitmap is
    // freed, so that only one bitmap ever holds the record.
    out->MetaData = bitmap->MetaData;
    bitmap->MetaData = nullptr;
    out->Xdpi = bitmap->Xdpi;
    out->Ydpi = bitmap->Ydpi;
    gflFreeBitmap(bitmap);
    bitmap = out;
    return GFL_NO_ERROR;
}

GFL_ERROR finish(GFL_BITMAP *&bitmap, const GFL_LOAD_PARAMS &p, const DecodeRequest &rq)
{
    // The decoder's type is kept unless the flag is set and the model asked for is grey, RGB or
    // RGBA; other model values are ignored rather than refused.
    uint16_t type = bitmap->Type;
    if (p.Flags & GFL_LOAD_FORCE_COLOR_MODEL) {
        if (p.ColorModel == GFL_GREY || p.ColorModel == GFL_RGB || p.ColorModel == GFL_RGBA)
            type = p.ColorModel;
    }
    const int bits = rq.keepDepth ? bitmap->BitsPerComponent : 8;
    return convertBitmap(bitmap, type, bits, rq.linePadding, p.DefaultAlpha);
}

// The request keeps a pointer to `p` and no copy, so `p` must outlive it; the callers hold both as
// locals of one function. A line padding other than 1 or 2 becomes 4.
DecodeRequest makeRequest(const GFL_LOAD_PARAMS &p)
{
    DecodeRequest rq;
    rq.params = &p;
    rq.keepDepth = (p.Flags & GFL_LOAD_ORIGINAL_DEPTH) != 0;
    rq.linePadding = (p.LinePadding == 1 || p.LinePadding == 2) ? int(p.LinePadding) : 4;
    return rq;
}

// Detection runs even when the caller names a format, because it also proves that the file opens
// and yields its size. A failure to open or read ends the call; an unknown signature does not, if
// an explicit index is given.
int resolveFormat(const char *path, const GFL_LOAD_PARAMS &p, GFL_ERROR &error, int64_t &fileSize)
{
    const int detected = detectFormat(path, error, fileSize);
    if (error == GFL_ERROR_FILE_OPEN || error == GFL_ERROR_FILE_READ)
        return -1;
    if (p.FormatIndex >= 0) {
        if (p.FormatIndex >= gflGetNumberOfFormat()) {
            error = GFL_ERROR_BAD_FORMAT_INDEX;
            return -1;
        }
        // The unknown-format error of the detection is dropped here: the caller's choice wins over
        // the first bytes. A negative index means "detect".
        error = GFL_NO_ERROR;
        return p.FormatIndex;
    }
    return detected;
}

// The common start of a load: parameters (defaults when null), a cleared
// information record with the file size, and the format. Returns -1 with
// `error` set when the file cannot be loaded at all.
int beginLoad(const char *path, const GFL_LOAD_PARAMS *params, GFL_LOAD_PARAMS &p, GFL_FILE_INFORMATION &fi,
              GFL_ERROR &error)
{
    if (params)
        p = *params;
    else
        gflGetDefaultLoadParams(&p);
    // Cleared before detection, so a failed load leaves a record of zeros apart from the file
    // size, and a decoder starts from known contents.
    std::memset(&fi, 0, sizeof(fi));
    int64_t fileSize = 0;
    const int format = resolveFormat(path, p, error, fileSize);
    fi.FileSize = fileSize;
    return format;
}

// The metadata blocks of the file in `read`: those its decoder read, else
// read now through Exiv2.
void readUnlessDone(const char *path, MetadataRead &read)
{
    if (read.done)
        return;
    read.blocks = readMetadataBlocks(path);
    // Set even when no blocks were found, so a file without metadata is not opened again by a
    // later step of the same load.
    read.done = true;
}

// The common end: depth and colour model, metadata blocks, hand-over.
GFL_ERROR endLoad(const char *path, GFL_BITMAP *b, const GFL_LOAD_PARAMS &p, const DecodeRequest &rq,
                  MetadataRead &read, GFL_BITMAP **bitmap)
{
    // Takes over `b`: it is either handed to the caller or freed here. Finishing comes first
    // because it may replace `b` by a converted bitmap. Blocks that the decoder already attached
    // are kept.
    GFL_ERROR error = finish(b, p, rq);
    if (error == GFL_NO_ERROR && (p.Flags & GFL_LOAD_METADATA) && !b->MetaData) {
        readUnlessDone(path, read);
        b->MetaData = read.take();
    }
    if (error != GFL_NO_ERROR) {
        gflFreeBitmap(b);
        return error;
    }
    *bitmap = b;
    return GFL_NO_ERROR;
}

} // namespace

GFL_ERROR gflGetFileInformationExUTF8(const char *path, int32_t formatIndex, GFL_FILE_INFORMATION *info, int32_t)
{
    if (!path || !info)
        return GFL_ERROR_BAD_PARAMETERS;
    GFL_LOAD_PARAMS p;
    gflGetDefaultLoadParams(&p);
    p.FormatIndex = formatIndex;
    GFL_ERROR error;
    int64_t fileSize = 0;
    t_reason.clear();
    const int format = resolveFormat(path, p, error, fileSize);
    std::memset(info, 0, sizeof(*info));
    if (format < 0)
        return endCall(error, format);
    // Has to precede the decode: setInfo clears the record but carries this field over.
    info->FileSize = fileSize;
    const DecodeRequest rq = makeRequest(p);
    return endCall(decodeFormat(format, path, rq, *info, nullptr), format);
}

GFL_ERROR gflGetFileInformationUTF8(const char *path, int32_t formatIndex, GFL_FILE_INFORMATION *info)
{
    return gflGetFileInformationExUTF8(path, formatIndex, info, 0);
}

namespace {

// A full load, or (minWidth, minHeight above 0) one at the smallest reduced
// scale of the decoder that still reaches that size.
GFL_ERROR loadBitmap(const char *path, GFL_BITMAP **bitmap, const GFL_LOAD_PARAMS *params, GFL_FILE_INFORMATION &fi,
                     int &format, int32_t minWidth = 0, int32_t minHeight = 0, double *scale = nullptr)
{
    if (scale)
        *scale = 1.0;
    GFL_LOAD_PARAMS p;
    GFL_ERROR error;
    format = beginLoad(path, params, p, fi, error);
    if (format < 0)
        return error;
    MetadataRead read;
    DecodeRequest rq = makeRequest(p);
    rq.minWidth = std::max(0, minWidth);
    rq.minHeight = std::max(0, minHeight);
    if (p.Flags & GFL_LOAD_METADATA)
        rq.metadata = &read;
    rq.scale = scale;
    GFL_BITMAP *b = nullptr;
    error = decodeFormat(format, path, rq, fi, &b);
    // A decoder that reports success without a bitmap counts as a read failure, so endLoad can
    // rely on a non-null bitmap.
    if (error == GFL_NO_ERROR && !b)
        error = GFL_ERROR_FILE_READ;
    if (error != GFL_NO_ERROR) {
        gflFreeBitmap(b);
        return error;
    }
    return endLoad(path, b, p, rq, read, bitmap);
}

// Works in three steps: the information of the whole file, then a source picture (the embedded
// thumbnail if wanted and usable, else a reduced decode), then a resize to fit. `fi` describes the
// file itself throughout, not the thumbnail.
GFL_ERROR loadThumbnail(const char *path, int32_t width, int32_t height, GFL_BITMAP **bitmap,
                        const GFL_LOAD_PARAMS *params, GFL_FILE_INFORMATION &fi, int &format)
{
    GFL_LOAD_PARAMS p;
    GFL_ERROR error;
    format = beginLoad(path, params, p, fi, error);
    if (format < 0)
        return error;
    DecodeRequest rq = makeRequest(p);
    const bool embedded = (p.Flags & GFL_LOAD_EMBEDDED_THUMBNAIL) != 0;
    // The whole file's information first (it also validates the header); a
    // JPEG's metadata segments come with it.
    MetadataRead read;
    // An embedded thumbnail needs the metadata even if the caller did not ask for it, since for
    // JPEG and TIFF it sits inside the EXIF block.
    if (embedded || (p.Flags & GFL_LOAD_METADATA))
        rq.metadata = &read;
    error = decodeFormat(format, path, rq, fi, nullptr);
    // The later decodes work without it; what the first pass gathered stays in `read` for
    // exifThumbnail and endLoad.
    rq.metadata = nullptr;
    if (error != GFL_NO_ERROR)
        return error;

    GFL_BITMAP *b = nullptr;
    if (embedded) {
        try {
            // From here only `b` tells whether a thumbnail was found. Each kind of failure,
            // exceptions included, leaves it null and leads to the reduced decode below.
            if (format == FormatRaw) {
                decodeRawThumbnail(path, rq, &b);
            } else if (format == FormatJpeg || format == FormatTiff) {
                readUnlessDone(path, read);
                const std::string jpeg = exifThumbnail(read.blocks);
                GFL_FILE_INFORMATION thumbInfo;
                if (!jpeg.empty()
                    && decodeJpegMemory(reinterpret_cast<const uint8_t *>(jpeg.data()), jpeg.size(), rq, thumbInfo, &b)
                        != GFL_NO_ERROR)
                    b = nullptr;
            }
        } catch (...) {
            gflFreeBitmap(b);
            b = nullptr;
        }
    }
    if (!b) {
        // A damaged embedded thumbnail is not the file's own fault.
        t_reason.clear();
        // For a file that is already small enough these full sizes stand: 100 x 80 into 200 x 200
        // asks for 100 x 80, since the scale of 2 is not below 1.
        rq.minWidth = std::min(width, fi.Width);
        rq.minHeight = std::min(height, fi.Height);
        // Aspect kept: the scaled picture needs to reach the fitted size only.
        const double s = std::min(double(width) / fi.Width, double(height) / fi.Height);
        if (s < 1.0) {
            // For 4000 x 3000 into 200 x 200 the scale is 0.05, so at least 200 x 150 is asked
            // for. The floor of 1 keeps a very flat picture from asking for 0, which would mean no
            // minimum size.
            rq.minWidth = std::max(1, int(fi.Width * s));
            rq.minHeight = std::max(1, int(fi.Height * s));
        }
        // A copy, so that whatever the reduced decode writes into its record does not change the
        // information already gathered for the caller.
        GFL_FILE_INFORMATION decodeInfo = fi;
        error = decodeFormat(format, path, rq, decodeInfo, &b);
        rq.minWidth = rq.minHeight = 0;
        if (error == GFL_NO_ERROR && !b)
            error = GFL_ERROR_FILE_READ;
        if (error != GFL_NO_ERROR)
            return error;
    }

    // Fit inside width x height, aspect kept, never enlarged.
    if (b->Width > width || b->Height > height) {
        // Rounded to the nearest pixel: 1000 x 667 into 200 x 200 has a scale of 0.2 and gives 200
        // x 133. The clamp keeps a thin side at one pixel and stops rounding from passing the box.
        const double s = std::min(double(width) / b->Width, double(height) / b->Height);
        const int w = std::clamp(int(b->Width * s + 0.5), 1, int(width));
        const int h = std::clamp(int(b->Height * s + 0.5), 1, int(height));
        GFL_BITMAP *r = allocDecodeBitmap(b->Type, w, h, b->BitsPerComponent, rq.linePadding);
        if (!r
            || !zipp::resize(zipp::ResizeMethod::Super, b->Data, b->BytesPerLine, b->Width, b->Height, r->Data,
                             r->BytesPerLine, w, h, b->BitsPerComponent, b->ComponentsPerPixel)) {
            gflFreeBitmap(r);
            gflFreeBitmap(b);
            return GFL_ERROR_NO_MEMORY;
        }
        gflFreeBitmap(b);
        b = r;
    }
    return endLoad(path, b, p, rq, read, bitmap);
}

} // namespace

// The caller's pointer is set to null before loading and filled only on success, so after a
// failure inside the load there is nothing to free. A null `info` is replaced by a local record.
GFL_ERROR gflLoadBitmapUTF8(const char *path, GFL_BITMAP **bitmap, const GFL_LOAD_PARAMS *params,
                            GFL_FILE_INFORMATION *info)
{
    if (!path || !bitmap)
        return GFL_ERROR_BAD_PARAMETERS;
    *bitmap = nullptr;
    GFL_FILE_INFORMATION localInfo;
    t_reason.clear();
    int format = -1;
    const GFL_ERROR error = loadBitmap(path, bitmap, params, info ? *info : localInfo, format);
    return endCall(error, format);
}

// Both minimum sizes must be at least 1, since 0 means a full load inside loadBitmap. `scale` is
// set to 1 before the parameters are checked, so it holds a usable value even when they are
// refused.
GFL_ERROR gflLoadBitmapReducedUTF8(const char *path, int32_t minWidth, int32_t minHeight, GFL_BITMAP **bitmap,
                                   const GFL_LOAD_PARAMS *params, GFL_FILE_INFORMATION *info, double *scale)
{
    if (scale)
        *scale = 1.0;
    if (!path || !bitmap || minWidth < 1 || minHeight < 1)
        return GFL_ERROR_BAD_PARAMETERS;
    *bitmap = nullptr;
    GFL_FILE_INFORMATION localInfo;
    t_reason.clear();
    int format = -1;
    const GFL_ERROR error =
        loadBitmap(path, bitmap, params, info ? *info : localInfo, format, minWidth, minHeight, scale);
    return endCall(error, format);
}

GFL_ERROR gflLoadThumbnailUTF8(const char *path, int32_t width, int32_t height, GFL_BITMAP **bitmap,
                               const GFL_LOAD_PARAMS *params, GFL_FILE_INFORMATION *info)
{
    if (!path || !bitmap || width < 1 || height < 1)
        return GFL_ERROR_BAD_PARAMETERS;
    *bitmap = nullptr;
    GFL_FILE_INFORMATION localInfo;
    t_reason.clear();
    int format = -1;
    const GFL_ERROR error = loadThumbnail(path, width, height, bitmap, params, info ? *info : localInfo, format);
    return endCall(error, format);
}

// The pointer leads into this thread's string: it must be read or copied before the next load or
// information call on the same thread, and another thread sees its own reason instead.
const char *gflGetLastErrorReason() { return t_reason.c_str(); }
