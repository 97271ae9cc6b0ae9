/*
 * Writes one picture file from a header that carries size, type, depth and metadata but no pixels.
 * Create builds the header, SetMetadata attaches blocks to it, and Save checks everything, turns
 * the save option into library parameters and starts the write, during which the library asks for
 * the lines through forwardLine. The object owns the header and releases it in Create and in the
 * destructor. The save parameter mapping, the name normalisation and the check after a failed
 * write also serve the multi-page writer.
 */
#include "ZImage/writers/ZImageVirtual.h"
#include "ZImage/writers/ZImageMetadata.h"
#include "ZImage/writers/ZImageWritable.h"

#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZTools/ZException.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstring>

// The writers ask for room for 100,000,000 bytes.
void checkWritableLeavingNothing(const QString &path, const QString &location)
{
    CheckWritableLeavingNothing(path, 100000000, location);
}

// ---- Save parameters ------------------------------------------------------------

void SetSaveParamsForFormat(const QString &format, int code, GFL_SAVE_PARAMS *params)
{
    if (code == -1 || !params)
        return;
    if (format == QLatin1String("jpeg")) {
        // Codes 0 to 12 give qualities 4 to 100 in steps of 8; code 10, for example, gives 84.
        params->Quality = int16_t(8 * code + 4);
    } else if (format == QLatin1String("png")) {
        params->Compression = uint16_t(code);
    } else if (format == QLatin1String("tiff")) {
        // Any code other than 2 and 3 writes uncompressed.
        params->Compression = code == 2 ? GFL_LZW : code == 3 ? GFL_ZIP : GFL_NO_COMPRESSION;
    } else if (format == QLatin1String("hdri") || format == QLatin1String("psd")) {
        params->Compression = uint16_t(code);
    } else if (format == QLatin1String("exr")) {
        // Codes 1 to 8 become 0 to 7; anything else, such as 0 or 9, becomes 4.
        params->Compression = uint16_t(code >= 1 && code <= 8 ? code - 1 : 4);
    }
}

// ---- ZImageVirtual ---------------------------------------------------------------

namespace {

// Lets the library's line callback reach a ZLineCallback.
struct LineForward
{
    ZLineCallback callback;
    void *userData;
};

int forwardLine(void **line, int32_t y, int32_t, void *user)
{
    const LineForward *f = static_cast<const LineForward *>(user);
    return f->callback(line, y, nullptr, f->userData);
}

} // namespace

ZImageVirtual::~ZImageVirtual() { gflFreeBitmap(m_header); }

QString ZImageVirtual::NormalizeFormat(const QString &format)
{
    const QString f = format.toLower();
    if (f == QLatin1String("jpg"))
        return QStringLiteral("jpeg");
    if (f == QLatin1String("tif"))
        return QStringLiteral("tiff");
    if (f == QLatin1String("hdr"))
        return QStringLiteral("hdri");
    return f;
}

void ZImageVirtual::Create(int width, int height, int type, int bits, int dpi)
{
    const int components = gflComponentsOfType(uint16_t(type));
    // The range is tested on the int because the cast above keeps only 16 bits: 65537 would be
    // looked up as type 1.
    if (components == 0 || type < 0 || type > 0xFFFF)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 66));
    gflFreeBitmap(m_header);
    // Nulled before the allocation, so that a throw below leaves no released pointer for the
    // destructor or Save to use.
    m_header = nullptr;
    // The library's header record fills the fields that follow from the type
    // (components, transparent index, colours used, colour map); size and depth
    // are then set as given, because a header of a depth the writers refuse
    // (1 or 12 bits) is still created and only refused by Save.
    GFL_BITMAP *b = gflAllocBitmapHeader(uint16_t(type), 1, 1, 8, 1);
    if (!b)
        throw ZException(QStringLiteral("Not enough memory"), ZLOC("ZImageVirtual", 74));
    b->Width = width;
    b->Height = height;
    // Lines are counted without padding: 1000 pixels of 3 components at 16 bits give 1000 x 3 x 2
    // = 6000 bytes, the least the callback must supply for each line.
    b->BytesPerLine = uint32_t(int64_t(width) * components * (bits / 8));
    b->BitsPerComponent = uint16_t(bits);
    b->BytesPerPixel = uint16_t(components * (bits / 8));
    b->Xdpi = b->Ydpi = uint16_t(dpi);
    m_header = b;
}

void ZImageVirtual::SetMetadata(const ZImageMetadata &metadata)
{
    // Create has to come first, and a later Create starts over with a header that has none of
    // these blocks.
    if (!m_header)
        return;
    gflBitmapSetEXIF2(m_header, metadata.EXIF());
    // The library copies the profile, so no second copy is needed here.
    const GFL_ICC_DATA *icc = metadata.ICC();
    gflBitmapSetICCProfile(m_header, icc ? icc->Data : nullptr, icc ? icc->Length : 0);
    gflBitmapSetIPTC(m_header, metadata.IPTC());
    gflBitmapSetXMP(m_header, metadata.XMP());
}

void ZImageVirtual::Save(const QString &path, const QString &format, ZLineCallback callback, void *userData,
                         int saveOption)
{
    if (!m_header)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageVirtual", 106));
    if (path.isEmpty())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 107));
    if (format.isEmpty())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 108));
    const int bits = m_header->BitsPerComponent;
    if (bits != 8 && bits != 16 && bits != 32)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImageVirtual", 109));
    // From here on only the normalised name counts: SetSaveParamsForFormat compares exactly, so
    // "JPG" has to arrive there as "jpeg" or the save option would be ignored.
    const QString f = NormalizeFormat(format);
    // JPEG stores width and height in 16 bits each.
    if (f == QLatin1String("jpeg") && (m_header->Width > 65535 || m_header->Height > 65535))
        throw ZException(ZException::tr("A JPEG picture can be at most 65535 pixels wide and high (this one is "
                                        "%1 x %2); choose TIFF or PSB for larger panoramas.")
                             .arg(m_header->Width)
                             .arg(m_header->Height),
                         ZLOC("ZImageVirtual", 110));
    if (!callback)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 111));

    GFL_SAVE_PARAMS params;
    gflGetDefaultSaveParams(&params);
    SetSaveParamsForFormat(f, saveOption, &params);
    params.FormatIndex = gflGetFormatIndexByName(f.toLocal8Bit().constData());
    // Lives on the stack, which is enough because the lines are pulled before gflSaveBitmapUTF8
    // returns.
    LineForward forward{callback, userData};
    params.GetLine = forwardLine;
    params.GetLineUserData = &forward;
    params.Flags |= GFL_SAVE_ICC_PROFILE;

    const GFL_ERROR rc = gflSaveBitmapUTF8(path.toUtf8().constData(), m_header, &params);
    if (rc != GFL_NO_ERROR) {
        // Runs before the general check, so that a disk-space or permission message takes
        // precedence over the library's own error.
        checkWritableLeavingNothing(path, ZLOC("ZImageVirtual", 130));
        CheckGflError(rc, path, ZLOC("ZImageVirtual", 131));
    }
}
