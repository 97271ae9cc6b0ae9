#pragma once
// Writers of output image files that are too large to be handed over as whole
// bitmaps: the image-file layer gets a bitmap header without pixels (a
// "virtual" bitmap) and pulls every line through a callback while it writes.
//
//   ZImageMetadata       the EXIF, IPTC, ICC and XMP blocks carried from source
//                        pictures to output files (deep copies)
//   ZImageVirtual        one output file (TIFF, JPEG, PNG, HDR, EXR, PSD)
//   ZImageVirtualLayer   one multi-page output file (TIFF pages, PSD layers)
//
// Failures are ZException: "Invalid Bitmap", "Invalid Parameter", "VFW Error"
// and "Not enough memory" (not translated), the disk-space and permission
// messages of ZException::checkWritable, and the image-library errors of
// CheckGflError. A failed write leaves no file under the final name.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"

#include <QString>

// Line callback of the writers: stores in *lineResult a pointer to line `line`
// (at least the header's bytes per line, valid until the next call) and
// returns 0. The third value is not used.
using ZLineCallback = int (*)(void **lineResult, int line, void *unused, void *userData);

class ZImageMetadata
{
public:
    ZImageMetadata() = default;
    ZImageMetadata(const ZImageMetadata &source);
    ZImageMetadata &operator=(const ZImageMetadata &source);
    ~ZImageMetadata();

    // Releases all four blocks.
    void Clear();
    // Each setter releases the held block and stores a deep copy of the given
    // one (nothing for null). A copy whose memory cannot be had is left out.
    void SetICC(const GFL_ICC_DATA *icc);
    void SetIPTC(const GFL_IPTC_DATA *iptc);
    void SetEXIF(const GFL_EXIF_DATAEX *exif);
    void SetXMP(const GFL_XMP_DATA *xmp);

    const GFL_ICC_DATA *ICC() const { return m_icc; }
    const GFL_IPTC_DATA *IPTC() const { return m_iptc; }
    const GFL_EXIF_DATAEX *EXIF() const { return m_exif; }
    const GFL_XMP_DATA *XMP() const { return m_xmp; }

private:
    GFL_EXIF_DATAEX *m_exif = nullptr;
    GFL_IPTC_DATA *m_iptc = nullptr;
    GFL_ICC_DATA *m_icc = nullptr;
    GFL_XMP_DATA *m_xmp = nullptr;
};

// Compression or quality of `params` from a save option (-1: the library's
// defaults). `format` is the lower-case name ("jpeg", "png", "tiff", "hdri",
// "psd", "exr"), compared case-sensitively.
void SetSaveParamsForFormat(const QString &format, int code, GFL_SAVE_PARAMS *params);

class ZImageVirtual
{
public:
    ZImageVirtual() = default;
    ~ZImageVirtual();
    ZImageVirtual(const ZImageVirtual &) = delete;
    ZImageVirtual &operator=(const ZImageVirtual &) = delete;

    // A new header width x height of a GFL type (grey, RGB, RGBA, colour map
    // ...) with `bits` per component and `dpi` both ways; "Invalid Parameter"
    // for a type without a component count.
    void Create(int width, int height, int type, int bits, int dpi);
    // Attaches the four blocks to the header (nothing without a header).
    void SetMetadata(const ZImageMetadata &metadata);
    // Writes the file; `format` is a format name in any case ("jpg", "tif" and
    // "hdr" accepted), `saveOption` -1 or the code of SetSaveParamsForFormat.
    void Save(const QString &path, const QString &format, ZLineCallback callback, void *userData, int saveOption);

    GFL_BITMAP *Bitmap() const { return m_header; }

    // "jpg" -> "jpeg", "tif" -> "tiff", "hdr" -> "hdri", all lower case.
    static QString NormalizeFormat(const QString &format);

private:
    GFL_BITMAP *m_header = nullptr;
};

class ZImageVirtualLayer
{
public:
    ZImageVirtualLayer() = default;
    // Closes an open file (it is completed then).
    ~ZImageVirtualLayer();
    ZImageVirtualLayer(const ZImageVirtualLayer &) = delete;
    ZImageVirtualLayer &operator=(const ZImageVirtualLayer &) = delete;

    // Opens a multi-page file ("tiff" or "psd") for `pageCount` pages.
    void Create(const QString &path, const QString &format, int pageCount, int saveOption);
    // Writes one page from a header bitmap (its name, offsets and dpi are the
    // page's), pulling its lines through `callback`.
    void AddPicture(GFL_BITMAP *header, ZLineCallback callback, void *userData);
    // Completes and closes the file; nothing when none is open. Throws when the
    // file could not be completed (a page failed, no page was added, or the
    // disk is full); nothing is then left under the file's name.
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // The library's line callback while a page is added: forwards to the
    // stored callback ("VFW Error" when none is stored).
    static int ForwardLine(void **lineResult, int32_t line, int32_t unused, void *layer);

private:
    GFL_FILE_HANDLE m_handle = nullptr;
    QString m_path; // of the open file, for the messages of Close()
    ZLineCallback m_callback = nullptr;
    void *m_userData = nullptr;
};
