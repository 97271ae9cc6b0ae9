// Library start-up, memory functions, the bitmap record, metadata blocks,
// error names, the format table and the default parameter records.
#include "ZGFL.h"
#include "ZGFL_Decode.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

void *heapAlloc(size_t size, void *) { return std::malloc(size); }
void *heapRealloc(void *block, size_t size) { return std::realloc(block, size); }
void heapFree(void *block, void *) { std::free(block); }

// Blocks carry no mark of the heap they came from, so gflMemoryFree uses whichever function is set
// at that moment. The functions must therefore not change while a block allocated through them is
// still held.
std::atomic<GFL_ALLOC_CALLBACK> g_alloc{&heapAlloc};
std::atomic<GFL_REALLOC_CALLBACK> g_realloc{&heapRealloc};
std::atomic<GFL_FREE_CALLBACK> g_free{&heapFree};

struct Format
{
    // Lookups lower-case the caller's text and compare it exactly, so names and extensions in the
    // table must be lower case to be found.
    const char *name;
    const char *extensions; // space separated, lower case, without dots
    bool readable;
};

// A row's position is its format index and must match zgfl::FormatIndex in ZGFL_Decode.h: "jpeg"
// is row 0 and FormatJpeg is 0, down to "psd" at 6. Inserting or reordering rows means changing
// that enum too.
const Format k_formats[] = {
    {"jpeg", "jpg jpeg jpe jfif", true},
    {"tiff", "tif tiff", true},
    {"png", "png", true},
    {"raw", "arw crw cr2 raf nef nrw dng srf sr2 orf mrw pef mef mos rw2 3fr erf kdc dcr x3f", true},
    {"hdri", "hdr rgbe pic", true},
    {"exr", "exr", true},
    {"psd", "psd psb", false}, // written only
};
constexpr int k_formatCount = int(sizeof(k_formats) / sizeof(k_formats[0]));

std::string lower(const char *text)
{
    // Null becomes an empty string, which matches no format name and is refused as an extension.
    std::string s(text ? text : "");
    // The cast to unsigned char matters because std::tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

const char *gflGetErrorString(GFL_ERROR code)
{
    switch (code) {
    case GFL_NO_ERROR: return "GFL_NO_ERROR";
    case GFL_ERROR_FILE_OPEN: return "GFL_ERROR_FILE_OPEN";
    case GFL_ERROR_FILE_READ: return "GFL_ERROR_FILE_READ";
    case GFL_ERROR_FILE_CREATE: return "GFL_ERROR_FILE_CREATE";
    case GFL_ERROR_FILE_WRITE: return "GFL_ERROR_FILE_WRITE";
    case GFL_ERROR_NO_MEMORY: return "GFL_ERROR_NO_MEMORY";
    case GFL_ERROR_UNKNOWN_FORMAT: return "GFL_ERROR_UNKNOWN_FORMAT";
    case GFL_ERROR_BAD_BITMAP: return "GFL_ERROR_BAD_BITMAP";
    case GFL_ERROR_BAD_FORMAT_INDEX: return "GFL_ERROR_BAD_FORMAT_INDEX";
    case GFL_ERROR_BAD_PARAMETERS: return "GFL_ERROR_BAD_PARAMETERS";
    default: return "GFL_UNKNOWN_ERROR";
    }
}

// ---- Memory ----

GFL_ERROR gflLibraryInit() { return gflLibraryInitEx(nullptr, nullptr, nullptr, nullptr); }

GFL_ERROR gflLibraryInitEx(GFL_ALLOC_CALLBACK alloc, GFL_REALLOC_CALLBACK realloc, GFL_FREE_CALLBACK free, void *)
{
    // The three functions go together: a partial set would mix heaps.
    if (alloc && realloc && free) {
        g_alloc = alloc;
        g_realloc = realloc;
        g_free = free;
    } else {
        // An incomplete set is not reported: the call falls back to the C heap and still returns
        // GFL_NO_ERROR.
        g_alloc = &heapAlloc;
        g_realloc = &heapRealloc;
        g_free = &heapFree;
    }
    return GFL_NO_ERROR;
}

void gflLibraryExit()
{
    // Blocks still held from a caller's own functions would go to std::free after this, so release
    // them before the exit call.
    g_alloc = &heapAlloc;
    g_realloc = &heapRealloc;
    g_free = &heapFree;
}

void gflEnableLZW(int) {}

// A zero size is raised to one byte, since malloc(0) may return null and callers read null as out
// of memory.
void *gflMemoryAlloc(size_t size) { return g_alloc.load()(size ? size : 1, const_cast<char *>("ZGFL")); }
void *gflMemoryRealloc(void *block, size_t size) { return g_realloc.load()(block, size ? size : 1); }
void gflMemoryFree(void *block)
{
    // Null stops here, so a caller's free function need not handle it.
    if (block)
        g_free.load()(block, const_cast<char *>("ZGFL"));
}

// ---- Metadata blocks ----

GFL_BITMAP_METADATA *gflAllocMetadata()
{
    void *p = gflMemoryAlloc(sizeof(GFL_BITMAP_METADATA));
    // Placement new runs the member initialisers, giving null pointers and zero lengths. The
    // record has a trivial destructor, so gflMemoryFree alone can release it.
    return p ? new (p) GFL_BITMAP_METADATA : nullptr;
}

bool gflMetadataSetBlock(uint8_t *&block, uint32_t &length, const void *data, uint32_t size)
{
    // The old block is released before the copy is made, so `data` must not point into it.
    gflMemoryFree(block);
    block = nullptr;
    length = 0;
    if (!data || size == 0)
        return true;
    block = static_cast<uint8_t *>(gflMemoryAlloc(size));
    if (!block)
        return false;
    std::memcpy(block, data, size);
    length = size;
    return true;
}

GFL_BITMAP_METADATA *gflCopyMetadata(const GFL_BITMAP_METADATA *source)
{
    if (!source)
        return nullptr;
    GFL_BITMAP_METADATA *m = gflAllocMetadata();
    if (!m)
        return nullptr;
    // An absent source block counts as success. The chain stops at the first failed copy, and the
    // blocks not reached are still null, so gflFreeMetadata can release the partial record.
    if (!gflMetadataSetBlock(m->Exif, m->ExifLength, source->Exif, source->ExifLength)
        || !gflMetadataSetBlock(m->Icc, m->IccLength, source->Icc, source->IccLength)
        || !gflMetadataSetBlock(m->Iptc, m->IptcLength, source->Iptc, source->IptcLength)
        || !gflMetadataSetBlock(m->Xmp, m->XmpLength, source->Xmp, source->XmpLength)) {
        gflFreeMetadata(m);
        return nullptr;
    }
    return m;
}

void gflFreeMetadata(GFL_BITMAP_METADATA *metadata)
{
    if (!metadata)
        return;
    gflMemoryFree(metadata->Exif);
    gflMemoryFree(metadata->Icc);
    gflMemoryFree(metadata->Iptc);
    gflMemoryFree(metadata->Xmp);
    gflMemoryFree(metadata);
}

// ---- Bitmaps ----

namespace {

GFL_BITMAP *allocBitmap(uint16_t type, int32_t width, int32_t height, int bits, int linePadding, bool withData,
                        bool zeroed)
{
    const int components = gflComponentsOfType(type);
    // One bit per component is accepted only for single-component types; 8, 16 and 32 go with any
    // type that has components.
    if (components == 0 || (bits != 8 && bits != 16 && bits != 32 && !(bits == 1 && components == 1)))
        return nullptr;
    if (width < 1 || height < 1 || width > GFL_MAX_DIMENSION || height > GFL_MAX_DIMENSION)
        return nullptr;
    if (linePadding != 2 && linePadding != 4)
        linePadding = 1;
    // At 1 bit, bits / 8 is 0, so BytesPerPixel is stored as 0 and pixels cannot be addressed
    // through it.
    const int64_t bytesPerPixel = int64_t(components) * (bits / 8);
    // One-bit lines are packed eight pixels to a byte, rounded up: 10 pixels take 2 bytes.
    int64_t line = bits == 1 ? (int64_t(width) + 7) / 8 : int64_t(width) * bytesPerPixel;
    // Rounds up to the next multiple: 5 RGB pixels at 8 bits are 15 bytes, which become 16 with a
    // padding of 4.
    line = (line + linePadding - 1) / linePadding * linePadding;
    // The 64-bit arithmetic keeps the product from wrapping before it is compared. An 8-bit RGBA
    // line of 1048576 pixels is 4 MiB, so at most 16384 such lines pass. Header-only bitmaps must
    // meet the same limit.
    if (line > INT32_MAX || line * height > GFL_MAX_BITMAP_BYTES)
        return nullptr;

    auto *b = static_cast<GFL_BITMAP *>(gflMemoryAlloc(sizeof(GFL_BITMAP)));
    if (!b)
        return nullptr;
    // Clearing the record makes every owned pointer null, which lets the failure paths below call
    // gflFreeBitmap on a half-built bitmap.
    std::memset(b, 0, sizeof(GFL_BITMAP));
    b->Type = type;
    b->Width = width;
    b->Height = height;
    b->BytesPerLine = uint32_t(line);
    b->LinePadding = int16_t(linePadding);
    b->BitsPerComponent = uint16_t(bits);
    b->ComponentsPerPixel = uint16_t(components);
    b->BytesPerPixel = uint16_t(bytesPerPixel);
    // Index 0 is a usable palette entry, so "none" needs a value of its own.
    b->TransparentIndex = -1;
    b->ColorUsed = (type == GFL_GREY || type == GFL_COLORS) ? 256 : 0;
    if (type == GFL_COLORS) {
        b->ColorMap = static_cast<GFL_COLORMAP *>(gflMemoryAlloc(sizeof(GFL_COLORMAP)));
        if (!b->ColorMap) {
            gflFreeBitmap(b);
            return nullptr;
        }
        std::memset(b->ColorMap, 0, sizeof(GFL_COLORMAP));
    }
    if (withData) {
        const size_t bytes = size_t(line) * size_t(height);
        b->Data = static_cast<uint8_t *>(gflMemoryAlloc(bytes));
        if (!b->Data) {
            gflFreeBitmap(b);
            return nullptr;
        }
        if (zeroed)
            std::memset(b->Data, 0, bytes);
    }
    return b;
}

void replaceText(char *&field, const char *text)
{
    // `text` must not be the field's own string, which is gone after this. If the allocation
    // fails, the field stays null and the caller is not told.
    gflMemoryFree(field);
    field = nullptr;
    if (!text)
        return;
    const size_t n = std::strlen(text) + 1;
    field = static_cast<char *>(gflMemoryAlloc(n));
    if (field)
        std::memcpy(field, text, n);
}

} // namespace

GFL_BITMAP *gflAllocBitmap(uint16_t type, int32_t width, int32_t height, int bitsPerComponent, int linePadding)
{
    return allocBitmap(type, width, height, bitsPerComponent, linePadding, true, true);
}

GFL_BITMAP *gflAllocBitmapHeader(uint16_t type, int32_t width, int32_t height, int bitsPerComponent, int linePadding)
{
    return allocBitmap(type, width, height, bitsPerComponent, linePadding, false, false);
}

void gflFreeBitmapData(GFL_BITMAP *bitmap)
{
    if (!bitmap)
        return;
    gflMemoryFree(bitmap->Data);
    // Nulling the pointer keeps a later gflFreeBitmap from releasing the pixels twice. Size and
    // layout fields stay as they were.
    bitmap->Data = nullptr;
}

void gflFreeBitmap(GFL_BITMAP *bitmap)
{
    if (!bitmap)
        return;
    gflMemoryFree(bitmap->Data);
    gflMemoryFree(bitmap->ColorMap);
    gflMemoryFree(bitmap->Comment);
    gflFreeMetadata(bitmap->MetaData);
    gflMemoryFree(bitmap->Name);
    // The record goes last because the calls above still read its pointers.
    gflMemoryFree(bitmap);
}

void gflBitmapSetName(GFL_BITMAP *bitmap, const char *name)
{
    if (bitmap)
        replaceText(bitmap->Name, name);
}

void gflBitmapSetComment(GFL_BITMAP *bitmap, const char *comment)
{
    if (bitmap)
        replaceText(bitmap->Comment, comment);
}

// ---- Formats ----

int32_t gflGetFormatIndexByName(const char *name)
{
    const std::string n = lower(name);
    for (int i = 0; i < k_formatCount; ++i)
        if (n == k_formats[i].name)
            return i;
    return -1;
}

int32_t gflGetNumberOfFormat() { return k_formatCount; }

const char *gflGetFormatNameByIndex(int32_t index)
{
    return index >= 0 && index < k_formatCount ? k_formats[index].name : nullptr;
}

int gflHasGoodExtension(const char *extension)
{
    std::string e = lower(extension);
    // Just one leading dot is dropped, so "..jpg" is not recognised.
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    // An inner space has to be refused: "jpg jpeg" would otherwise match across two neighbouring
    // entries of the list.
    if (e.empty() || e.find(' ') != std::string::npos)
        return 0;
    for (const Format &f : k_formats) {
        if (!f.readable)
            continue;
        // Spaces on both sides make the search match whole words: " tif " is found in " tif tiff
        // ", while " jp " is not found in the JPEG list.
        const std::string list = std::string(" ") + f.extensions + " ";
        if (list.find(" " + e + " ") != std::string::npos)
            return 1;
    }
    return 0;
}

// ---- Parameter records ----

void gflGetDefaultLoadParams(GFL_LOAD_PARAMS *params)
{
    if (!params)
        return;
    std::memset(params, 0, sizeof(*params));
    params->Flags = 0;
    params->FormatIndex = -1;
    params->ImageWanted = 0;
    params->Origin = 0;
    params->ColorModel = GFL_RGB;
    params->LinePadding = 4;
    params->DefaultAlpha = 255;
    params->CameraRawUseAutomaticBalance = 0;
    params->CameraRawUseCameraBalance = 1;
    params->CameraRawHighlight = GFL_RAW_HIGHLIGHT_CLIP;
    params->CameraRawAutoBright = 0;
    params->CameraRawGamma = 2.2f;
    params->CameraRawBrightness = 1.0f;
    params->CameraRawRedScaling = 1.0f;
    params->CameraRawBlueScaling = 1.0f;
}

void gflGetDefaultSaveParams(GFL_SAVE_PARAMS *params)
{
    if (!params)
        return;
    // Fields not set below keep zero as their default: no flags, no progressive or optimised JPEG
    // coding, and a null GetLine.
    std::memset(params, 0, sizeof(*params));
    params->FormatIndex = -1;
    params->Compression = GFL_NO_COMPRESSION;
    params->Quality = 90;
}

void gflFreeFileInformation(GFL_FILE_INFORMATION *) {}

// Decoders write every pixel of every line (or fail and release the bitmap), so
// their pixel memory is not cleared first: a hostile header asking for a huge
// picture costs no more than the failed read.
GFL_BITMAP *zgfl::allocDecodeBitmap(uint16_t type, int32_t width, int32_t height, int bits, int linePadding)
{
    return allocBitmap(type, width, height, bits, linePadding, true, false);
}
