#pragma once
// ZImageMetadata: the EXIF, IPTC, ICC and XMP blocks carried from source
// pictures to output files, held in the image-file layer's own block formats
// and memory (deep copies) so that they can be attached to a written file.
#include "ZGFL/ZGFL_Metadata.h"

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
