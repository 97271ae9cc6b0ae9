#pragma once
// ZGFL: the image-file library of the system, a small layer of our own over
// libjpeg-turbo, libtiff, libpng, LibRaw, OpenEXR and Exiv2, plus our own
// Radiance HDR and PSD/PSB code. It offers the bitmap record, library start-up,
// memory functions, load and save parameters, format lookup, file information,
// thumbnails, multi-page files and the metadata blocks, with the names the
// image core calls.
//
// Limits of the reading side:
// - Decoded bitmaps are only grey (GFL_GREY), RGB (GFL_RGB) or RGBA (GFL_RGBA),
//   with 8-bit, 16-bit or 32-bit float components. Palette files are expanded,
//   two-channel files (grey + alpha) become RGBA. CMYK and Lab files are not
//   decoded (GFL_ERROR_UNKNOWN_FORMAT); their file information still reports
//   colour model GFL_CM_CMYK / GFL_CM_LAB so the reader can refuse them.
// - Without GFL_LOAD_ORIGINAL_DEPTH every bitmap is reduced to 8 bits with the
//   exact 16 -> 8 and float -> 8 rules of the conversions (zipp/ZippDepth.h).
// - Formats: "jpeg", "tiff" (strips and tiles, 8/16-bit integer and 32-bit
//   float, BigTIFF), "png" (8/16-bit), "raw" (camera RAW through LibRaw),
//   "hdri" (Radiance RGBE, our own reader) and "exr" (OpenEXR, float). "psd"
//   (PSD/PSB) is written but not read: loading one gives GFL_ERROR_UNKNOWN_FORMAT
//   (its file information is not available either).
// - Sizes are checked before any allocation: a width or height below 1 or
//   above GFL_MAX_DIMENSION, or a pixel block above GFL_MAX_BITMAP_BYTES, is
//   refused with GFL_ERROR_BAD_BITMAP (a hostile header never overflows).
// - Corrupt or truncated files give GFL_ERROR_FILE_READ, never a crash.
// - All functions are thread-safe apart from gflLibraryInitEx/gflLibraryExit,
//   which run once on the main thread.
#include "ZGFL/ZGFL_PixelFormat.h"

#include <cstddef>
#include <cstdint>

// ---- Result codes ---------------------------------------------------------

typedef int16_t GFL_ERROR;

enum : GFL_ERROR {
    GFL_NO_ERROR = 0,
    GFL_ERROR_FILE_OPEN = 1,      // file cannot be opened for reading
    GFL_ERROR_FILE_READ = 2,      // corrupt, truncated or unreadable file
    GFL_ERROR_FILE_CREATE = 3,    // output file cannot be created
    GFL_ERROR_FILE_WRITE = 4,     // output file write failed
    GFL_ERROR_NO_MEMORY = 5,      // allocation failed
    GFL_ERROR_UNKNOWN_FORMAT = 6, // no decoder knows this file (or its colour model)
    GFL_ERROR_BAD_BITMAP = 7,     // bitmap unusable (bad type, depth or size)
    GFL_ERROR_BAD_FORMAT_INDEX = 10,
    GFL_ERROR_BAD_PARAMETERS = 50,
};

// The code's name ("GFL_ERROR_FILE_OPEN" ...), "GFL_UNKNOWN_ERROR" for any
// other non-zero code and "GFL_NO_ERROR" for 0. Static text.
const char *gflGetErrorString(GFL_ERROR code);

// Why the last file-information, load or thumbnail call of the calling
// thread failed, in a few words for the user ("truncated JPEG", "not a
// picture", "declared size 100000 × 100000 is too large"); empty after a call
// that succeeded. UTF-8, valid until the thread's next such call.
const char *gflGetLastErrorReason();

// Bitmap types (GFL_GREY, GFL_RGB, GFL_RGBA ...), depths and the component
// and byte counts they give: ZGFL_PixelFormat.h.

// ---- Colour models (GFL_FILE_INFORMATION::ColorModel) ---------------------

enum : uint16_t {
    GFL_CM_RGB = 0,
    GFL_CM_GREY = 1,
    GFL_CM_CMY = 2,
    GFL_CM_CMYK = 3,
    GFL_CM_YCBCR = 4,
    GFL_CM_YUV16 = 5,
    GFL_CM_LAB = 6,
    GFL_CM_LOGLUV = 7,
    GFL_CM_LOGL = 8,
};

// ---- Limits ------------------------------------------------------------------

// Largest width or height a decoder accepts, and largest pixel block (bytes).
constexpr int32_t GFL_MAX_DIMENSION = 1 << 20;
constexpr int64_t GFL_MAX_BITMAP_BYTES = int64_t(1) << 36; // 64 GiB

// ---- Metadata blocks held by a bitmap ------------------------------------

// The raw metadata blocks a decoder found in the file (with GFL_LOAD_METADATA)
// or a writer attaches. Every pointer is gflMemoryAlloc memory owned by the
// block; null with length 0 when absent. gflFreeBitmap releases it.
struct GFL_BITMAP_METADATA
{
    uint8_t *Exif = nullptr; // TIFF-structured EXIF ("II*\0" / "MM\0*" ...), no "Exif\0\0" prefix
    uint32_t ExifLength = 0;
    uint8_t *Icc = nullptr; // ICC profile bytes
    uint32_t IccLength = 0;
    uint8_t *Iptc = nullptr; // IPTC-IIM records (0x1C tag sets)
    uint32_t IptcLength = 0;
    uint8_t *Xmp = nullptr; // XMP packet bytes
    uint32_t XmpLength = 0;
};

// A new empty block (null when out of memory), a deep copy (null for null or
// out of memory), and release (null allowed).
GFL_BITMAP_METADATA *gflAllocMetadata();
GFL_BITMAP_METADATA *gflCopyMetadata(const GFL_BITMAP_METADATA *source);
void gflFreeMetadata(GFL_BITMAP_METADATA *metadata);
// Replaces one raw block by a copy of `size` bytes (null/0 removes it).
// Returns false when out of memory (the block is then absent).
bool gflMetadataSetBlock(uint8_t *&block, uint32_t &length, const void *data, uint32_t size);

// ---- The bitmap record ---------------------------------------------------------

struct GFL_COLORMAP
{
    uint8_t Red[256];
    uint8_t Green[256];
    uint8_t Blue[256];
    uint8_t Alpha[256];
}; // 1024 bytes

// Pixel (x, y) is at Data + y * BytesPerLine + x * BytesPerPixel; lines run from
// the top. Every pointer is memory of the library's memory functions.
struct GFL_BITMAP
{
    uint16_t Type;   // GFL_GREY, GFL_RGB, GFL_RGBA, GFL_COLORS ...
    uint16_t Origin; // 0: top-left
    int32_t Width;
    int32_t Height;
    uint32_t BytesPerLine;
    int16_t LinePadding;       // lines start on multiples of this (1, 2 or 4)
    uint16_t BitsPerComponent; // 8, 16 or 32 (float)
    uint16_t ComponentsPerPixel;
    uint16_t BytesPerPixel;
    uint16_t Xdpi;
    uint16_t Ydpi;
    int16_t TransparentIndex; // -1: none
    int16_t Reserved;
    int32_t ColorUsed;
    GFL_COLORMAP *ColorMap; // GFL_COLORS only, else null
    uint8_t *Data;          // null in a header-only bitmap
    char *Comment;          // zero-terminated, or null
    GFL_BITMAP_METADATA *MetaData;
    int32_t XOffset;
    int32_t YOffset;
    char *Name; // zero-terminated, or null
};

// A bitmap with zeroed pixels, bytes per line = width x bytes per pixel rounded
// up to `linePadding` (1, 2 or 4; other values count as 1). Null when the type
// or depth is refused, the size is outside the limits, or memory is short.
GFL_BITMAP *gflAllocBitmap(uint16_t type, int32_t width, int32_t height, int bitsPerComponent, int linePadding);
// The same record without pixel memory (Data null), for writers that pull lines.
GFL_BITMAP *gflAllocBitmapHeader(uint16_t type, int32_t width, int32_t height, int bitsPerComponent, int linePadding);
// Releases the record and everything it points to (pixel data, colour map,
// comment, metadata, name). Null allowed.
void gflFreeBitmap(GFL_BITMAP *bitmap);
// Releases only the pixel data (Data becomes null).
void gflFreeBitmapData(GFL_BITMAP *bitmap);
// Replaces the name text by a copy of `name` (null removes it).
void gflBitmapSetName(GFL_BITMAP *bitmap, const char *name);
void gflBitmapSetComment(GFL_BITMAP *bitmap, const char *comment);

// ---- Start-up, exit and memory --------------------------------------------------

typedef void *(*GFL_ALLOC_CALLBACK)(size_t size, void *tag);
typedef void *(*GFL_REALLOC_CALLBACK)(void *block, size_t size);
typedef void (*GFL_FREE_CALLBACK)(void *block, void *tag);

// Starts the library with the memory functions every bitmap and block is
// allocated with; null functions mean the C heap. Calling the other functions
// without start-up works and uses the C heap.
GFL_ERROR gflLibraryInit();
GFL_ERROR gflLibraryInitEx(GFL_ALLOC_CALLBACK alloc, GFL_REALLOC_CALLBACK realloc, GFL_FREE_CALLBACK free,
                           void *userParams);
void gflLibraryExit();
// LZW is always available in this library; the switch has no effect.
void gflEnableLZW(int enable);

// The library's memory functions (those given at start-up).
void *gflMemoryAlloc(size_t size);
void *gflMemoryRealloc(void *block, size_t size);
void gflMemoryFree(void *block);

// ---- Formats ------------------------------------------------------------------

// Index of a format by its name ("jpeg", "tiff", "png", "raw", "hdri", "exr",
// "psd"; case-insensitive), or -1.
int32_t gflGetFormatIndexByName(const char *name);
int32_t gflGetNumberOfFormat();
// Name of a format index, or null for a bad index.
const char *gflGetFormatNameByIndex(int32_t index);
// Non-zero when the extension (".jpg", "jpg", any case) belongs to a format
// this library reads.
int gflHasGoodExtension(const char *extension);

// ---- Load parameters -------------------------------------------------------------

enum : uint32_t {
    // Convert the decoded picture to the bitmap type in ColorModel (grey, RGB
    // or RGBA; alpha added is DefaultAlpha scaled to the depth).
    GFL_LOAD_FORCE_COLOR_MODEL = 0x0010,
    // Thumbnails are not padded to the requested w x h canvas. This library
    // never pads, so the bit changes nothing.
    GFL_LOAD_PREVIEW_NO_CANVAS_RESIZE = 0x0020,
    // Keep the file's component depth: 16-bit files stay 16-bit, float files
    // (HDR, EXR, float TIFF) stay float, RAW files decode to 16 bits. Without
    // it every bitmap is reduced to 8 bits.
    GFL_LOAD_ORIGINAL_DEPTH = 0x0200,
    // Read the EXIF, IPTC, XMP and ICC blocks into GFL_BITMAP::MetaData: a
    // JPEG's from the segments read with its header, other files' through
    // Exiv2. The XMP block is the packet as the file holds it.
    GFL_LOAD_METADATA = 0x0400,
    // Thumbnails: take the thumbnail embedded in the file (EXIF or RAW) when
    // it exists; otherwise the picture is decoded and reduced.
    GFL_LOAD_EMBEDDED_THUMBNAIL = 0x2000,
    // Thumbnails: reduce by area averaging (super-sampling) rather than by
    // point sampling. This library always averages, so the bit changes nothing.
    GFL_LOAD_HIGH_QUALITY_THUMBNAIL = 0x4000,
    // Full loads: always decode the main picture at full size (never a reduced
    // JPEG scale or the RAW file's embedded preview). gflLoadBitmapUTF8 always
    // does so; the bit is accepted for callers that state it.
    GFL_LOAD_FULL_IMAGE = 0x8000,
};
// Unknown bits are ignored.

// Camera RAW highlight modes (CameraRawHighlight).
enum : uint8_t { GFL_RAW_HIGHLIGHT_CLIP = 0, GFL_RAW_HIGHLIGHT_UNCLIP = 1, GFL_RAW_HIGHLIGHT_BLEND = 2 };

struct GFL_LOAD_PARAMS
{
    uint32_t Flags;       // GFL_LOAD_* bits; default 0
    int32_t FormatIndex;  // -1 (default): found from the file's content
    int32_t ImageWanted;  // page of a multi-page TIFF, default 0 (other formats have one)
    uint16_t Origin;      // default 0 (top-left)
    uint16_t ColorModel;  // bitmap type forced by GFL_LOAD_FORCE_COLOR_MODEL; default GFL_RGB
    uint32_t LinePadding; // default 4: every decoded line starts on 4 bytes
    uint8_t DefaultAlpha; // alpha of an added alpha channel (0..255); default 255

    // Camera RAW decoding (LibRaw).
    uint8_t CameraRawUseAutomaticBalance; // default 0: automatic white balance
    uint8_t CameraRawUseCameraBalance;    // default 1: the camera's white balance
    uint8_t CameraRawHighlight;           // GFL_RAW_HIGHLIGHT_*; default clip
    uint8_t CameraRawAutoBright;          // default 0: automatic brightness off
    float CameraRawGamma;                 // default 2.2: output curve v^(1/gamma)
    float CameraRawBrightness;            // default 1.0: brightness multiplier
    float CameraRawRedScaling;            // default 1.0: red multiplier
    float CameraRawBlueScaling;           // default 1.0: blue multiplier
};

void gflGetDefaultLoadParams(GFL_LOAD_PARAMS *params);

// ---- File information -----------------------------------------------------------

struct GFL_FILE_INFORMATION
{
    uint16_t Type; // bitmap type the full load would give (without forcing)
    uint16_t Origin;
    int32_t Width;
    int32_t Height;
    int32_t FormatIndex;
    char FormatName[8];   // "jpeg", "tiff" ...
    char Description[64]; // "JPEG", "TIFF", "TIFF tiled", "PNG", "Camera RAW", "Radiance HDR", "OpenEXR" ...
    uint16_t Xdpi;
    uint16_t Ydpi;
    uint16_t BitsPerComponent;   // the file's own depth (8, 16, 32)
    uint16_t ComponentsPerPixel; // the file's own channel count (CMYK 4, grey + alpha 2 ...)
    int32_t NumberOfImages;
    int64_t FileSize;
    uint16_t ColorModel; // GFL_CM_*: CMYK 3 and Lab 6 let readers refuse those files
    uint16_t Compression;
    char CompressionDescription[64];
    int32_t XOffset;
    int32_t YOffset;
};

// Fills the record from the file's header (no pixels are decoded). The options
// value (callers pass 4) is accepted and ignored: the record is always full.
GFL_ERROR gflGetFileInformationExUTF8(const char *path, int32_t formatIndex, GFL_FILE_INFORMATION *info,
                                      int32_t options);
GFL_ERROR gflGetFileInformationUTF8(const char *path, int32_t formatIndex, GFL_FILE_INFORMATION *info);
// The record owns nothing today; callers still release it after every call.
void gflFreeFileInformation(GFL_FILE_INFORMATION *info);

// ---- Loading ------------------------------------------------------------------------

// Decodes the file into a new bitmap (*bitmap, null on failure). `params` null
// means the defaults; `info` may be null.
GFL_ERROR gflLoadBitmapUTF8(const char *path, GFL_BITMAP **bitmap, const GFL_LOAD_PARAMS *params,
                            GFL_FILE_INFORMATION *info);
// The picture decoded at the cheapest reduced scale its format offers that
// still gives at least minWidth x minHeight (each at least 1): a JPEG with the
// smallest DCT scaling n/8 that reaches it, a camera RAW at half size (LibRaw's
// 2 x 2 pixel merge, no interpolation) when half size reaches it, any other
// file (or a picture smaller than asked) at full size. The size asked is meant
// as a fraction of the picture's own: callers know the picture's size first
// (gflGetFileInformationExUTF8). With GFL_LOAD_METADATA a JPEG's blocks come
// from the same pass over the file. `info` describes the whole file.
// `scale` (may be null) receives the scale of the bitmap to the whole picture
// (n/8, 1/2, or 1): the bitmap holds the picture's first width x scale
// columns and height x scale lines, the last of each possibly in part
// (ceil(width x scale) columns). A RAW decoded at another size (no colour
// pattern, pixels stretched) gives the ratio of the widths, the bitmap then
// holding the whole picture.
GFL_ERROR gflLoadBitmapReducedUTF8(const char *path, int32_t minWidth, int32_t minHeight, GFL_BITMAP **bitmap,
                                   const GFL_LOAD_PARAMS *params, GFL_FILE_INFORMATION *info,
                                   double *scale = nullptr);
// A thumbnail that always fits inside width x height (aspect kept, never
// enlarged): the embedded EXIF/RAW thumbnail with GFL_LOAD_EMBEDDED_THUMBNAIL
// when there is one, else the picture decoded at a reduced scale as
// gflLoadBitmapReducedUTF8 does, then reduced by area averaging. `info`
// describes the whole file.
GFL_ERROR gflLoadThumbnailUTF8(const char *path, int32_t width, int32_t height, GFL_BITMAP **bitmap,
                               const GFL_LOAD_PARAMS *params, GFL_FILE_INFORMATION *info);

// ---- Save parameters (writers: ZGFL_Save*, ZGFL_MultiPage*) --------------------

// Compression codes of GFL_SAVE_PARAMS::Compression.
enum : uint16_t {
    GFL_NO_COMPRESSION = 0,
    GFL_RLE = 1,
    GFL_LZW = 2,
    GFL_CCITT_FAX3 = 3,
    GFL_ZIP = 4,
    GFL_CCITT_FAX4 = 5,
    GFL_JPEG = 7,
};

enum : uint32_t {
    // Write the bitmap's ICC profile and other metadata blocks into the file.
    GFL_SAVE_ICC_PROFILE = 0x0008,
};

// Pulls line `y` of a header-only bitmap while a file is written: stores in
// *line a pointer to at least BytesPerLine bytes of that line (valid until the
// next call) and returns 0. `unused` is always 0.
typedef int (*GFL_LINE_CALLBACK)(void **line, int32_t y, int32_t unused, void *userData);

struct GFL_SAVE_PARAMS
{
    uint32_t Flags;               // GFL_SAVE_* bits; default 0
    int32_t FormatIndex;          // default -1: must be set (gflGetFormatIndexByName)
    uint16_t Compression;         // default GFL_NO_COMPRESSION; "exr" reads codes as Imf compressions
    int16_t Quality;              // JPEG quality 0..100; default 90
    uint8_t Progressive;          // JPEG; default 0
    uint8_t OptimizeHuffmanTable; // JPEG; default 0
    int32_t Offset;               // default 0
    GFL_LINE_CALLBACK GetLine;    // lines of a header-only bitmap; default null
    void *GetLineUserData;        // default null
};

void gflGetDefaultSaveParams(GFL_SAVE_PARAMS *params);

// Writing (defined by the writers' sources).
GFL_ERROR gflSaveBitmapUTF8(const char *path, const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params);

struct GFL_FILE_HANDLE_STRUCT;
typedef GFL_FILE_HANDLE_STRUCT *GFL_FILE_HANDLE;
GFL_ERROR gflFileCreateUTF8(GFL_FILE_HANDLE *handle, const char *path, int32_t pageCount,
                            const GFL_SAVE_PARAMS *params);
GFL_ERROR gflFileAddPicture(GFL_FILE_HANDLE handle, const GFL_BITMAP *bitmap);
void gflFileClose(GFL_FILE_HANDLE handle);
