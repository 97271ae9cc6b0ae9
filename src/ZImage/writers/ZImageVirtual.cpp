#include "ZImage/writers/ZImageVirtual.h"

#include "ZGFL/ZGFL_MetadataWrite.h"
#include "ZGFL/ZGFL_MultiPage.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZTools/ZException.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstring>

// ---- ZImageMetadata -----------------------------------------------------------
// Every block and every piece inside it comes from the library's memory
// functions (gflMemoryAlloc), which its gflFree… functions release, so that
// copies and the library's own blocks pass either way whatever allocator the
// image module installed.

namespace {

void *zeroedBlock(size_t count, size_t size)
{
    if (count == 0 || size > SIZE_MAX / count)
        return nullptr;
    void *p = gflMemoryAlloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

char *duplicateText(const char *s)
{
    if (!s)
        return nullptr;
    const size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(gflMemoryAlloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

template <class Block>
Block *copyBytes(const Block *src)
{
    Block *b = static_cast<Block *>(zeroedBlock(1, sizeof(Block)));
    if (!b)
        return nullptr;
    if (src->Length > 0 && src->Data) {
        b->Data = static_cast<unsigned char *>(gflMemoryAlloc(src->Length));
        if (!b->Data) {
            gflMemoryFree(b);
            return nullptr;
        }
        std::memcpy(b->Data, src->Data, src->Length);
        b->Length = src->Length;
    }
    return b;
}

GFL_IPTC_DATA *copyIptc(const GFL_IPTC_DATA *src)
{
    GFL_IPTC_DATA *d = static_cast<GFL_IPTC_DATA *>(zeroedBlock(1, sizeof(GFL_IPTC_DATA)));
    if (!d)
        return nullptr;
    if (src->NumberOfItems == 0 || !src->ItemsList)
        return d;
    d->ItemsList = static_cast<GFL_IPTC_ENTRY *>(zeroedBlock(src->NumberOfItems, sizeof(GFL_IPTC_ENTRY)));
    if (!d->ItemsList)
        return d; // the empty block
    d->NumberOfItems = src->NumberOfItems;
    for (uint32_t i = 0; i < src->NumberOfItems; ++i) {
        d->ItemsList[i].Id = src->ItemsList[i].Id;
        d->ItemsList[i].Name = duplicateText(src->ItemsList[i].Name);
        d->ItemsList[i].Value = duplicateText(src->ItemsList[i].Value);
    }
    return d;
}

GFL_EXIF_DATAEX *copyExif(const GFL_EXIF_DATAEX *src)
{
    GFL_EXIF_DATAEX *d = static_cast<GFL_EXIF_DATAEX *>(zeroedBlock(1, sizeof(GFL_EXIF_DATAEX)));
    if (!d)
        return nullptr;
    d->UseMsbf = src->UseMsbf;
    GFL_EXIF_ENTRYEX **tail = &d->Root;
    for (const GFL_EXIF_ENTRYEX *e = src->Root; e; e = e->Next) {
        GFL_EXIF_ENTRYEX *n = static_cast<GFL_EXIF_ENTRYEX *>(zeroedBlock(1, sizeof(GFL_EXIF_ENTRYEX)));
        if (!n)
            break;
        n->Tag = e->Tag;
        n->Format = e->Format;
        n->Ifd = e->Ifd;
        n->NumberOfComponents = e->NumberOfComponents;
        n->Value = e->Value;
        if (e->DataLength > 0 && e->Data) {
            n->Data = static_cast<char *>(gflMemoryAlloc(size_t(e->DataLength)));
            if (n->Data) {
                std::memcpy(n->Data, e->Data, size_t(e->DataLength));
                n->DataLength = e->DataLength;
            }
        }
        *tail = n;
        tail = &n->Next;
    }
    return d;
}

} // namespace

ZImageMetadata::ZImageMetadata(const ZImageMetadata &source)
{
    SetICC(source.m_icc);
    SetIPTC(source.m_iptc);
    SetEXIF(source.m_exif);
    SetXMP(source.m_xmp);
}

ZImageMetadata &ZImageMetadata::operator=(const ZImageMetadata &source)
{
    if (&source != this) {
        SetICC(source.m_icc);
        SetIPTC(source.m_iptc);
        SetEXIF(source.m_exif);
        SetXMP(source.m_xmp);
    }
    return *this;
}

ZImageMetadata::~ZImageMetadata()
{
    Clear();
}

void ZImageMetadata::Clear()
{
    gflFreeEXIF2(m_exif);
    gflFreeIPTC(m_iptc);
    gflFreeICCProfile(m_icc);
    gflFreeXMP(m_xmp);
    m_exif = nullptr;
    m_iptc = nullptr;
    m_icc = nullptr;
    m_xmp = nullptr;
}

void ZImageMetadata::SetICC(const GFL_ICC_DATA *icc)
{
    GFL_ICC_DATA *copy = icc ? copyBytes(icc) : nullptr;
    gflFreeICCProfile(m_icc);
    m_icc = copy;
}

void ZImageMetadata::SetIPTC(const GFL_IPTC_DATA *iptc)
{
    GFL_IPTC_DATA *copy = iptc ? copyIptc(iptc) : nullptr;
    gflFreeIPTC(m_iptc);
    m_iptc = copy;
}

void ZImageMetadata::SetEXIF(const GFL_EXIF_DATAEX *exif)
{
    GFL_EXIF_DATAEX *copy = exif ? copyExif(exif) : nullptr;
    gflFreeEXIF2(m_exif);
    m_exif = copy;
}

void ZImageMetadata::SetXMP(const GFL_XMP_DATA *xmp)
{
    GFL_XMP_DATA *copy = xmp ? copyBytes(xmp) : nullptr;
    gflFreeXMP(m_xmp);
    m_xmp = copy;
}

// ---- Save parameters ------------------------------------------------------------

void SetSaveParamsForFormat(const QString &format, int code, GFL_SAVE_PARAMS *params)
{
    if (code == -1 || !params)
        return;
    if (format == QLatin1String("jpeg")) {
        params->Quality = int16_t(8 * code + 4);
    } else if (format == QLatin1String("png")) {
        params->Compression = uint16_t(code);
    } else if (format == QLatin1String("tiff")) {
        params->Compression = code == 2 ? GFL_LZW : code == 3 ? GFL_ZIP : GFL_NO_COMPRESSION;
    } else if (format == QLatin1String("hdri") || format == QLatin1String("psd")) {
        params->Compression = uint16_t(code);
    } else if (format == QLatin1String("exr")) {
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

ZImageVirtual::~ZImageVirtual()
{
    gflFreeBitmap(m_header);
}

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
    if (components == 0 || type < 0 || type > 0xFFFF)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtual", 66));
    gflFreeBitmap(m_header);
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
    b->BytesPerLine = uint32_t(int64_t(width) * components * (bits / 8));
    b->BitsPerComponent = uint16_t(bits);
    b->BytesPerPixel = uint16_t(components * (bits / 8));
    b->Xdpi = b->Ydpi = uint16_t(dpi);
    m_header = b;
}

void ZImageVirtual::SetMetadata(const ZImageMetadata &metadata)
{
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
    const QString f = NormalizeFormat(format);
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
    LineForward forward{callback, userData};
    params.GetLine = forwardLine;
    params.GetLineUserData = &forward;
    params.Flags |= GFL_SAVE_ICC_PROFILE;

    const GFL_ERROR rc = gflSaveBitmapUTF8(path.toUtf8().constData(), m_header, &params);
    if (rc != GFL_NO_ERROR) {
        CheckWritableLeavingNothing(path, 100000000, ZLOC("ZImageVirtual", 130));
        CheckGflError(rc, path, ZLOC("ZImageVirtual", 131));
    }
}

// ---- ZImageVirtualLayer -----------------------------------------------------------

ZImageVirtualLayer::~ZImageVirtualLayer()
{
    // A destructor cannot report: callers that must know call Close() first.
    if (m_handle)
        gflFileClose(m_handle);
}

void ZImageVirtualLayer::Close()
{
    if (!m_handle)
        return;
    const GFL_ERROR rc = gflFileCloseChecked(m_handle);
    m_handle = nullptr;
    if (rc != GFL_NO_ERROR) {
        // Completing the file (the layers of a PSD are assembled here) can
        // fail on a full disk: say so rather than leave the caller believing
        // the file was written.
        CheckWritableLeavingNothing(m_path, 100000000, ZLOC("ZImageVirtualLayer", 90));
        CheckGflError(rc, m_path, ZLOC("ZImageVirtualLayer", 91));
    }
}

int ZImageVirtualLayer::ForwardLine(void **lineResult, int32_t line, int32_t, void *user)
{
    ZImageVirtualLayer *layer = static_cast<ZImageVirtualLayer *>(user);
    if (!layer || !layer->m_callback)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 26));
    if (!layer->m_userData)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 27));
    return layer->m_callback(lineResult, line, nullptr, layer->m_userData);
}

void ZImageVirtualLayer::Create(const QString &path, const QString &format, int pageCount, int saveOption)
{
    if (m_handle)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 42));
    if (path.isEmpty())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtualLayer", 43));
    if (format.isEmpty())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtualLayer", 44));
    const QString f = ZImageVirtual::NormalizeFormat(format);
    GFL_SAVE_PARAMS params;
    gflGetDefaultSaveParams(&params);
    SetSaveParamsForFormat(f, saveOption, &params);
    params.FormatIndex = gflGetFormatIndexByName(f.toLocal8Bit().constData());
    params.GetLine = &ZImageVirtualLayer::ForwardLine;
    params.GetLineUserData = this;
    GFL_FILE_HANDLE handle = nullptr;
    const GFL_ERROR rc = gflFileCreateUTF8(&handle, path.toUtf8().constData(), pageCount, &params);
    if (rc != GFL_NO_ERROR) {
        m_handle = nullptr;
        CheckWritableLeavingNothing(path, 100000000, ZLOC("ZImageVirtualLayer", 66));
        CheckGflError(rc, path, ZLOC("ZImageVirtualLayer", 68));
    }
    m_handle = handle;
    m_path = path;
}

void ZImageVirtualLayer::AddPicture(GFL_BITMAP *header, ZLineCallback callback, void *userData)
{
    if (!header)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtualLayer", 73));
    if (!m_handle)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 74));
    if (!callback)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 75));
    if (!userData)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 76));
    m_callback = callback;
    m_userData = userData;
    const GFL_ERROR rc = gflFileAddPicture(m_handle, header);
    CheckGflError(rc, QString(), ZLOC("ZImageVirtualLayer", 82));
}
