// TIFF decoder over libtiff (BigTIFF included): contiguous grey, grey + alpha,
// RGB and RGBA pictures of 8/16-bit integers or 32-bit floats, in strips or
// tiles, decoded at their own depth. Other 8-bit layouts (palette, min-is-white,
// YCbCr, separate planes, 1-bit ...) go through libtiff's RGBA reader. CMYK and
// Lab files are described but not decoded. libtiff's messages are silenced
// per handle, and its single-allocation limit guards against hostile headers.
#include "ZGFL_Decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

namespace zgfl {
namespace {

int silent(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Work buffers sized from the header are left uninitialised: their pages are
// only touched as data is decoded, so a hostile header claiming a huge strip
// or raster costs memory only for the data the file really holds.
template <class T> std::unique_ptr<T[]> workBuffer(size_t count) { return std::unique_ptr<T[]>(new T[count]); }

struct TiffCloser
{
    void operator()(TIFF *t) const { TIFFClose(t); }
};

TIFF *openTiff(const char *path)
{
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, silent, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(1) << 32);
    TIFF *t = TIFFOpenExt(path, "r", opts);
    TIFFOpenOptionsFree(opts);
    return t;
}

// Whether the file is large enough for its strips or tiles to decode to
// `bytes` bytes: uncompressed data is stored whole, PackBits expands at most
// 128 : 2, LZW's 12-bit codes stand for at most 4096 bytes each, a JPEG block
// of 64 samples takes at least a bit, and the other codecs are held to the
// bound of the unbounded ones.
bool dataCanHold(TIFF *t, uint64_t bytes, uint16_t compression)
{
    uint64_t ratio = k_unboundedCodecRatio;
    switch (compression) {
    case COMPRESSION_NONE: ratio = 1; break;
    case COMPRESSION_PACKBITS: ratio = 64; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: ratio = k_deflateRatio; break;
    case COMPRESSION_LZW: ratio = 2731; break;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: ratio = 512; break;
    default: break;
    }
    return expansionFits(bytes, fileBytes(TIFFFileno(t)), ratio);
}

// Copies one line of `spp` samples per pixel into `channels` output components
// (grey + alpha becomes RGBA).
template <class T> void copySamples(const T *src, int spp, T *dst, int channels, int width)
{
    if (spp == channels) {
        std::memcpy(dst, src, size_t(width) * spp * sizeof(T));
        return;
    }
    for (int x = 0; x < width; ++x) {
        const T *s = src + ptrdiff_t(x) * spp;
        T *d = dst + ptrdiff_t(x) * channels;
        if (spp == 2) {
            d[0] = d[1] = d[2] = s[0];
            d[3] = s[1];
        } else {
            for (int c = 0; c < channels; ++c)
                d[c] = s[c];
        }
    }
}

void copyLine(const uint8_t *src, int spp, uint8_t *dst, int channels, int width, int bits)
{
    if (bits == 8)
        copySamples(src, spp, dst, channels, width);
    else if (bits == 16)
        copySamples(reinterpret_cast<const uint16_t *>(src), spp, reinterpret_cast<uint16_t *>(dst), channels, width);
    else
        copySamples(reinterpret_cast<const uint32_t *>(src), spp, reinterpret_cast<uint32_t *>(dst), channels, width);
}

GFL_ERROR readNative(TIFF *t, int width, int height, int spp, int bits, int channels, GFL_BITMAP *b)
{
    const size_t pixelBytes = size_t(spp) * (bits / 8);
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(t);
        if (tw == 0 || th == 0 || tileSize <= 0 || size_t(tileSize) < size_t(tw) * th * pixelBytes)
            return GFL_ERROR_FILE_READ;
        if (uint64_t(tileSize) > uint64_t(GFL_MAX_BITMAP_BYTES))
            return GFL_ERROR_BAD_BITMAP;
        const auto tile = workBuffer<uint8_t>(static_cast<size_t>(tileSize));
        for (uint32_t ty = 0; ty < uint32_t(height); ty += th) {
            for (uint32_t tx = 0; tx < uint32_t(width); tx += tw) {
                if (TIFFReadTile(t, tile.get(), tx, ty, 0, 0) < 0)
                    return GFL_ERROR_FILE_READ;
                const int cw = int(std::min<uint32_t>(tw, uint32_t(width) - tx));
                const int ch = int(std::min<uint32_t>(th, uint32_t(height) - ty));
                for (int r = 0; r < ch; ++r)
                    copyLine(tile.get() + size_t(r) * tw * pixelBytes, spp,
                             b->Data + size_t(ty + r) * b->BytesPerLine + size_t(tx) * b->BytesPerPixel, channels, cw,
                             bits);
            }
        }
        return GFL_NO_ERROR;
    }
    uint32_t rowsPerStrip = 0;
    if (!TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0)
        rowsPerStrip = uint32_t(height);
    rowsPerStrip = std::min<uint32_t>(rowsPerStrip, uint32_t(height));
    const tmsize_t stripSize = TIFFStripSize(t);
    const size_t lineBytes = size_t(width) * pixelBytes;
    if (stripSize <= 0)
        return GFL_ERROR_FILE_READ;
    const size_t stripBytes = std::max(size_t(stripSize), lineBytes * rowsPerStrip);
    if (stripBytes > uint64_t(GFL_MAX_BITMAP_BYTES))
        return GFL_ERROR_BAD_BITMAP;
    const auto strip = workBuffer<uint8_t>(stripBytes);
    const uint32_t strips = TIFFNumberOfStrips(t);
    for (uint32_t y = 0; y < uint32_t(height); y += rowsPerStrip) {
        const uint32_t index = TIFFComputeStrip(t, y, 0);
        if (index >= strips)
            return GFL_ERROR_FILE_READ;
        const int rows = int(std::min<uint32_t>(rowsPerStrip, uint32_t(height) - y));
        const tmsize_t want = tmsize_t(lineBytes * rows);
        const tmsize_t got = TIFFReadEncodedStrip(t, index, strip.get(), want);
        if (got < want)
            return GFL_ERROR_FILE_READ;
        for (int r = 0; r < rows; ++r)
            copyLine(strip.get() + size_t(r) * lineBytes, spp, b->Data + size_t(y + r) * b->BytesPerLine, channels,
                     width, bits);
    }
    return GFL_NO_ERROR;
}

GFL_ERROR readRgba(TIFF *t, int width, int height, int channels, GFL_BITMAP *b)
{
    const auto raster = workBuffer<uint32_t>(size_t(width) * size_t(height));
    // Stop at the first damaged strip or tile: a truncated file is an error,
    // not a picture with holes (nor with the raster's unset memory).
    if (!TIFFReadRGBAImageOriented(t, uint32_t(width), uint32_t(height), raster.get(), ORIENTATION_TOPLEFT, 1))
        return GFL_ERROR_FILE_READ;
    for (int y = 0; y < height; ++y) {
        const uint32_t *s = raster.get() + size_t(y) * width;
        uint8_t *d = b->Data + size_t(y) * b->BytesPerLine;
        for (int x = 0; x < width; ++x) {
            const uint32_t v = s[x];
            if (channels == 1) {
                d[x] = uint8_t(TIFFGetR(v));
            } else {
                d[x * channels] = uint8_t(TIFFGetR(v));
                d[x * channels + 1] = uint8_t(TIFFGetG(v));
                d[x * channels + 2] = uint8_t(TIFFGetB(v));
                if (channels == 4)
                    d[x * channels + 3] = uint8_t(TIFFGetA(v));
            }
        }
    }
    return GFL_NO_ERROR;
}

// Runs the read into `b`; hands `b` out on success, releases it on any failure.
template <class F> GFL_ERROR keepOrFree(GFL_BITMAP *b, F read, GFL_BITMAP **out)
{
    GFL_ERROR e;
    try {
        e = read();
    } catch (...) {
        gflFreeBitmap(b);
        throw;
    }
    if (e != GFL_NO_ERROR) {
        gflFreeBitmap(b);
        return e;
    }
    *out = b;
    return GFL_NO_ERROR;
}

} // namespace

GFL_ERROR decodeTiff(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    std::unique_ptr<TIFF, TiffCloser> tif(openTiff(path));
    if (!tif)
        return GFL_ERROR_FILE_READ;
    TIFF *t = tif.get();
    // The page asked for (multi-page files).
    const int page = rq.params->ImageWanted;
    if (page > 0 && (page >= int(TIFFNumberOfDirectories(t)) || !TIFFSetDirectory(t, tdir_t(page))))
        return GFL_ERROR_BAD_PARAMETERS;
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, format = SAMPLEFORMAT_UINT,
             planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
        return GFL_ERROR_FILE_READ;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    uint16_t model = GFL_CM_RGB;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: model = GFL_CM_GREY; break;
    case PHOTOMETRIC_SEPARATED: model = inkset == INKSET_CMYK && spp >= 4 ? GFL_CM_CMYK : GFL_CM_CMY; break;
    case PHOTOMETRIC_YCBCR: model = GFL_CM_YCBCR; break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: model = GFL_CM_LAB; break;
    case PHOTOMETRIC_LOGLUV: model = GFL_CM_LOGLUV; break;
    case PHOTOMETRIC_LOGL: model = GFL_CM_LOGL; break;
    default: break;
    }
    // A palette picture is described as the RGB one it decodes to.
    const int components = photometric == PHOTOMETRIC_PALETTE && spp == 1 ? 3 : spp;
    setInfo(info, FormatTiff, TIFFIsTiled(t) ? "TIFF tiled" : "TIFF", int(std::min<uint32_t>(w, INT32_MAX)),
            int(std::min<uint32_t>(h, INT32_MAX)), bits, components, model);
    info.NumberOfImages = int32_t(std::min<int64_t>(TIFFNumberOfDirectories(t), INT32_MAX));
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    info.Compression = compression;
    float xres = 0, yres = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && xres > 0
        && xres < 65536 && yres > 0 && yres < 65536) {
        info.Xdpi = uint16_t(xres);
        info.Ydpi = uint16_t(yres);
    }
    // Subsampled YCbCr holds fewer chroma samples: only luma is counted.
    const uint64_t samples = uint64_t(w) * h * (photometric == PHOTOMETRIC_YCBCR ? 1 : spp);
    const bool sizeFits = w >= 1 && h >= 1 && w <= uint32_t(GFL_MAX_DIMENSION) && h <= uint32_t(GFL_MAX_DIMENSION);
    if (!out) {
        // A layout the decoder takes, with a size no bitmap can hold or more
        // samples than the file's data can decode to, can never be read: the
        // description already says so.
        if (spp < 1 || spp > 4 || !TIFFIsCODECConfigured(compression))
            return GFL_NO_ERROR;
        if (!sizeFits)
            return refuseSize(GFL_ERROR_BAD_BITMAP, w, h);
        if (!dataCanHold(t, samples * std::max<uint16_t>(bits, 1) / 8, compression))
            return refuseSize(GFL_ERROR_FILE_READ, w, h);
        return GFL_NO_ERROR;
    }

    if (model == GFL_CM_CMYK || model == GFL_CM_CMY || model == GFL_CM_LAB || model == GFL_CM_LOGLUV
        || model == GFL_CM_LOGL)
        return GFL_ERROR_UNKNOWN_FORMAT;
    // At most four samples a pixel: the layer stores grey, RGB and RGBA, and
    // every work buffer below is sized by the sample count.
    if (spp < 1 || spp > 4)
        return refuse(GFL_ERROR_BAD_BITMAP, std::to_string(spp) + " samples per pixel are not supported");
    if (!sizeFits)
        return refuseSize(GFL_ERROR_BAD_BITMAP, w, h);
    const int width = int(w), height = int(h);
    // A codec this libtiff lacks cannot decode anything.
    if (!TIFFIsCODECConfigured(compression))
        return refuse(GFL_ERROR_UNKNOWN_FORMAT,
                      "TIFF compression " + std::to_string(compression) + " is not supported");
    if (!dataCanHold(t, samples * std::max<uint16_t>(bits, 1) / 8, compression))
        return refuseSize(GFL_ERROR_FILE_READ, w, h);

    const bool intDepth = (bits == 8 || bits == 16) && (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID);
    const bool floatDepth = bits == 32 && format == SAMPLEFORMAT_IEEEFP;
    const bool native = planar == PLANARCONFIG_CONTIG && (intDepth || floatDepth)
        && ((photometric == PHOTOMETRIC_MINISBLACK && spp <= 2) || (photometric == PHOTOMETRIC_RGB && spp >= 3));
    if (native) {
        const int channels = spp == 1 ? 1 : spp == 3 ? 3 : 4;
        GFL_BITMAP *b = allocDecodeBitmap(typeForChannels(channels), width, height, bits, rq.linePadding);
        if (!b)
            return GFL_ERROR_NO_MEMORY;
        return keepOrFree(
            b, [&] { return readNative(t, width, height, spp, bits, channels, b); }, out);
    }
    if (!(bits <= 8 || (bits == 16 && format == SAMPLEFORMAT_UINT)))
        return GFL_ERROR_UNKNOWN_FORMAT;
    if (int64_t(width) * height * 4 > GFL_MAX_BITMAP_BYTES)
        return GFL_ERROR_BAD_BITMAP;
    uint16_t extra = 0;
    uint16_t *extraTypes = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int channels = extra > 0 ? 4 : grey ? 1 : 3;
    GFL_BITMAP *b = allocDecodeBitmap(typeForChannels(channels), width, height, 8, rq.linePadding);
    if (!b)
        return GFL_ERROR_NO_MEMORY;
    return keepOrFree(
        b, [&] { return readRgba(t, width, height, channels, b); }, out);
}

} // namespace zgfl
