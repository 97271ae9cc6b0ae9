#pragma once
// Writers of output image files that are too large to be handed over as whole
// bitmaps: the image-file layer gets a bitmap header without pixels (a
// "virtual" bitmap) and pulls every line through a callback while it writes.
// ZImageVirtual writes one output file (TIFF, JPEG, PNG, HDR, EXR, PSD);
// ZImageVirtualLayer (its own header) one multi-page file; ZImageMetadata
// (its own header) the blocks carried into them.
//
// Failures are ZException: "Invalid Bitmap", "Invalid Parameter", "VFW Error"
// and "Not enough memory" (not translated), the disk-space and permission
// messages of ZException::checkWritable, and the image-library errors of
// CheckGflError. A failed write leaves no file under the final name.
#include <QString>

// The image-file layer's records, named by pointer only.
struct GFL_BITMAP;
struct GFL_SAVE_PARAMS;
class ZImageMetadata;

// Line callback of the writers: stores in *lineResult a pointer to line `line`
// (at least the header's bytes per line, valid until the next call) and
// returns 0. The third value is not used.
using ZLineCallback = int (*)(void **lineResult, int line, void *unused, void *userData);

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
