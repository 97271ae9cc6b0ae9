/*
 * Deep-copies a picture's metadata blocks into memory that the image library can release itself. A
 * setter builds the copy through the helpers below, then releases the held block and stores the
 * new one; copying and assigning a whole object go through the same setters. Each object therefore
 * owns its blocks alone. Running out of memory is not reported: it shows as a null block or as one
 * with less in it.
 */
#include "ZImage/writers/ZImageMetadata.h"

#include "ZGFL/ZGFL.h"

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
    // Dividing keeps the test itself from wrapping: with a 32-bit size_t and 16-byte items, a
    // count of 268,435,456 would multiply to 0, but it exceeds SIZE_MAX / 16 = 268,435,455 and
    // gives null.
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

template <class Block> Block *copyBytes(const Block *src)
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
    // The count is set only once the list exists, so it never promises entries that are not there.
    // An entry whose text is null or could not be copied keeps a null pointer.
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
    // tail points at the link to fill next, first Root and then the Next of the latest entry, so
    // source order is kept. New entries are zeroed, so the chain ends in null after each step and
    // the break below leaves a valid, shorter list.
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

ZImageMetadata::~ZImageMetadata() { Clear(); }

void ZImageMetadata::Clear()
{
    gflFreeEXIF2(m_exif);
    gflFreeIPTC(m_iptc);
    gflFreeICCProfile(m_icc);
    gflFreeXMP(m_xmp);
    // Nulling lets the object be refilled or destroyed afterwards without releasing a block twice.
    m_exif = nullptr;
    m_iptc = nullptr;
    m_icc = nullptr;
    m_xmp = nullptr;
}

void ZImageMetadata::SetICC(const GFL_ICC_DATA *icc)
{
    // The copy is made before the held block is released, so that passing the object's own block,
    // as in m.SetICC(m.ICC()), still reads live memory. The other setters keep this order.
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
