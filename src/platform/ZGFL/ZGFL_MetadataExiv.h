#pragma once
// The Exiv2 side of metadata reading, shared by the path and bitmap forms, and
// the one place that includes the Exiv2 headers (with their deprecation
// warnings silenced) for the layer and for tests and benchmarks that write
// metadata with Exiv2. Include from .cpp files only.
#include "ZGFL_Metadata.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <exiv2/exiv2.hpp>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <string>

namespace ZGFLExiv {

// Once per process: silences Exiv2's console log and initialises its XMP parser.
void initExiv2();
// The parsed metadata of a file, from a one-entry cache per thread (checked
// against the file's size and modification time); null when Exiv2 cannot read
// it. The pointer stays valid until the same thread opens another file.
Exiv2::Image *openImage(const char *path);

GFL_EXIF_DATA *textList(const Exiv2::Image &image);
GFL_EXIF_DATAEX *rawList(const Exiv2::Image &image);
GFL_IPTC_DATA *iptcBlock(const Exiv2::Image &image);
GFL_XMP_DATA *xmpBlock(const Exiv2::Image &image);
GFL_ICC_DATA *iccBlock(const Exiv2::Image &image);
bool hasXmp(const Exiv2::Image &image);
GFL_EXIF_DATA *textList(const Exiv2::ExifData &exif);
GFL_EXIF_DATAEX *rawList(const Exiv2::ExifData &exif, Exiv2::ByteOrder byteOrder);
GFL_IPTC_DATA *iptcBlock(const Exiv2::IptcData &iptc);
// Blocks holding a copy of the given bytes (null for none or too large).
GFL_XMP_DATA *xmpBlockOf(const void *bytes, size_t length);
GFL_ICC_DATA *iccBlockOf(const void *bytes, size_t length);
// The LensID key of the maker note ("" when the maker note gives none).
std::string lensIdText(const Exiv2::ExifData &exif);

} // namespace ZGFLExiv
