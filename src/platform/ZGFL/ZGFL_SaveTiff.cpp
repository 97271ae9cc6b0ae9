// TIFF writer over libtiff: single files and pages of multi-page files.
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZGFL/ZGFL_SaveWriters.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZGFLWrite {

struct TiffWriter::State
{
    TIFF *tif = nullptr;
    bool failed = false;
};

namespace {

// libtiff reports through handlers; a writer only needs to know that it failed.
int onTiffError(TIFF *, void *user, const char *, const char *, va_list)
{
    *static_cast<bool *>(user) = true;
    return 1;
}

int onTiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

} // namespace

TiffWriter::~TiffWriter() { close(); }

bool TiffWriter::needsBigTiff(const GFL_BITMAP *b, uint16_t compression)
{
    const uint64_t raw = uint64_t(b->Height) * uint64_t(b->Width) * b->ComponentsPerPixel * (b->BitsPerComponent / 8);
    // Room below 4 GiB for the directories and metadata, then the worst the
    // codec can make of incompressible data (noisy 16-bit pictures are):
    // LZW's codes reach 12 bits and cover at least one byte each (x 1.5),
    // deflate falls back to stored blocks (5 bytes per 64 kB).
    const uint64_t room = (uint64_t(4096) - 64) << 20;
    if (compression == GFL_LZW)
        return raw > room / 3 * 2;
    if (compression == GFL_ZIP)
        return raw > room / 101 * 100;
    return raw > room;
}

GFL_ERROR TiffWriter::open(PartialFile &file, bool bigTiff)
{
    close();
    m_state = new State;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onTiffError, &m_state->failed);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onTiffWarning, nullptr);
    const int fd = file.releaseFd();
    m_state->tif = TIFFFdOpenExt(fd, file.path().c_str(), bigTiff ? "w8" : "w", opts);
    TIFFOpenOptionsFree(opts);
    if (!m_state->tif) {
        if (fd >= 0)
            ::close(fd);
        return GFL_ERROR_FILE_CREATE;
    }
    return GFL_NO_ERROR;
}

namespace {

// The metadata blocks of the main directory; an entry to retype once the
// directory is written goes into `retyped`.
void setMetadataTags(TIFF *tif, const GFL_BITMAP_METADATA *m, std::vector<RetypedEntry> &retyped)
{
    if (m->Icc && m->IccLength)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(m->IccLength), m->Icc);
    if (m->Xmp && m->XmpLength) {
        const std::string xmp = wrappedXmp(m->Xmp, m->XmpLength);
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.data());
    }
    if (m->Iptc && m->IptcLength) {
        // The standard stores the IPTC block as a LONG array (records padded
        // to whole longs); libtiff versions that know the tag as plain bytes
        // write the padded block, whose entry is then retyped.
        std::vector<uint32_t> words((m->IptcLength + 3) / 4, 0);
        std::memcpy(words.data(), m->Iptc, m->IptcLength);
        const TIFFField *f = TIFFFindField(tif, TIFFTAG_RICHTIFFIPTC, TIFF_ANY);
        if (f && TIFFFieldDataType(f) == TIFF_LONG) {
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(words.size()), words.data());
        } else {
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(words.size() * 4), words.data());
            retyped.push_back({TIFFTAG_RICHTIFFIPTC, TIFF_LONG, words.size(), false, 0});
        }
    }
}

} // namespace

GFL_ERROR TiffWriter::writePage(const GFL_BITMAP *b, const GFL_SAVE_PARAMS *params, const LineSource &lines, int page,
                                int pageCount)
{
    if (!m_state || !m_state->tif)
        return GFL_ERROR_FILE_WRITE;
    const int n = writableComponents(b);
    if (!n)
        return GFL_ERROR_BAD_BITMAP;
    TIFF *tif = m_state->tif;
    const int bits = b->BitsPerComponent;
    const GFL_BITMAP_METADATA *meta = (params->Flags & GFL_SAVE_ICC_PROFILE) ? b->MetaData : nullptr;
    // EXIF and GPS directories go first, so the main directory can point at
    // them when it is written after the pixels.
    uint64_t exifOffset = 0, gpsOffset = 0;
    std::vector<std::pair<uint16_t, std::string>> mainTexts;
    if (meta && meta->Exif && meta->ExifLength
        && !writeTiffExifDirectories(tif, meta->Exif, meta->ExifLength, exifOffset, gpsOffset, mainTexts))
        return GFL_ERROR_FILE_WRITE;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(b->Width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(b->Height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(n));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(n == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    if (n == 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    uint16_t compression = COMPRESSION_NONE;
    if (params->Compression == GFL_LZW)
        compression = COMPRESSION_LZW;
    else if (params->Compression == GFL_ZIP)
        compression = COMPRESSION_ADOBE_DEFLATE;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(bits == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));

    const float xdpi = b->Xdpi ? float(b->Xdpi) : 72.0f;
    const float ydpi = b->Ydpi ? float(b->Ydpi) : 72.0f;
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xdpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, ydpi);
    if (b->XOffset != 0 || b->YOffset != 0) {
        // Positions are in resolution units; negative ones cannot be stored.
        TIFFSetField(tif, TIFFTAG_XPOSITION, float(std::max(0, b->XOffset)) / xdpi);
        TIFFSetField(tif, TIFFTAG_YPOSITION, float(std::max(0, b->YOffset)) / ydpi);
    }
    if (b->Name && *b->Name)
        TIFFSetField(tif, TIFFTAG_PAGENAME, b->Name);
    if (pageCount > 0) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pageCount));
    }

    const uint64_t lineBytes = uint64_t(b->Width) * n * (bits / 8);
    // Strips of about 1 MiB: large enough to compress well, small enough to
    // stream.
    const uint32_t rows = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(b->Height, (1u << 20) / lineBytes)));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);

    std::vector<RetypedEntry> retyped;
    if (meta)
        setMetadataTags(tif, meta, retyped);
    for (const auto &text : mainTexts)
        TIFFSetField(tif, text.first, text.second.c_str());
    if (exifOffset)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    if (gpsOffset)
        TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset);

    std::vector<uint8_t> scratch(lineBytes);
    for (int32_t y = 0; y < b->Height; ++y) {
        const uint8_t *line = lines.line(y);
        if (!line)
            return GFL_ERROR_BAD_BITMAP;
        std::memcpy(scratch.data(), line, lineBytes); // libtiff may encode in place
        if (TIFFWriteScanline(tif, scratch.data(), uint32_t(y), 0) < 0 || m_state->failed)
            return GFL_ERROR_FILE_WRITE;
    }
    if (!TIFFWriteDirectory(tif))
        return GFL_ERROR_FILE_WRITE;
    if (!retyped.empty()) {
        const uint64_t written = lastDirectoryOffset(tif);
        if (!written || !retypeEntries(tif, written, retyped))
            return GFL_ERROR_FILE_WRITE;
    }
    return m_state->failed ? GFL_ERROR_FILE_WRITE : GFL_NO_ERROR;
}

bool TiffWriter::close()
{
    if (!m_state)
        return true;
    bool ok = !m_state->failed;
    if (m_state->tif) {
        TIFFClose(m_state->tif);
        ok = ok && !m_state->failed;
    }
    delete m_state;
    m_state = nullptr;
    return ok;
}

} // namespace ZGFLWrite
