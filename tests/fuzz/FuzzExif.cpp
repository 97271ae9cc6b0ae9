// EXIF parsing into the camera record, from EXIF lists built out of the
// input: records of (kind, IFD, tag, length, value bytes). Kind bit 0 puts a
// record in the raw list instead of the text list; bits 1 and 2 name a
// maker-note entry "LensID" or "ZenithEs".
#include "FuzzSupport.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZImage/picture/ImageDef.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint32_t k_ifds[] = {GFL_EXIF_MAIN_IFD,      GFL_EXIF_EXIF_IFD, GFL_EXIF_INTEROP_IFD,
                                      GFL_EXIF_IFD_THUMBNAIL, GFL_EXIF_GPS_IFD,  GFL_EXIF_MAKERNOTE_IFD};
    std::vector<std::string> names, values;
    std::vector<std::vector<char>> raw;
    std::vector<GFL_EXIF_ENTRY> entries;
    std::vector<GFL_EXIF_ENTRYEX> rawEntries;
    size_t at = 0;
    while (at + 5 <= size) {
        const uint8_t kind = data[at];
        const uint32_t ifd = k_ifds[data[at + 1] % 6];
        const uint16_t tag = uint16_t(data[at + 2] | data[at + 3] << 8);
        const size_t length = std::min<size_t>(data[at + 4], size - at - 5);
        const char *bytes = reinterpret_cast<const char *>(data + at + 5);
        at += 5 + length;
        if (kind & 1) {
            raw.emplace_back(bytes, bytes + length); // unterminated, as a file may give it
            GFL_EXIF_ENTRYEX e{};
            e.Tag = tag;
            e.Format = 7;
            e.Ifd = int32_t(ifd);
            e.NumberOfComponents = int32_t(length);
            e.DataLength = int32_t(length);
            rawEntries.push_back(e);
        } else {
            names.emplace_back((kind & 2) ? "LensID" : (kind & 4) ? "ZenithEs" : "");
            values.emplace_back(bytes, length);
            entries.push_back({ifd, tag, nullptr, nullptr});
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].Name = &names[i][0];
        entries[i].Value = &values[i][0];
    }
    for (size_t i = 0; i < rawEntries.size(); ++i) {
        rawEntries[i].Data = raw[i].empty() ? nullptr : raw[i].data();
        rawEntries[i].Next = i + 1 < rawEntries.size() ? &rawEntries[i + 1] : nullptr;
    }
    GFL_EXIF_DATA list{uint32_t(entries.size()), entries.data()};
    GFL_EXIF_DATAEX rawList{rawEntries.empty() ? nullptr : rawEntries.data(), 0};
    ImageDef def;
    ImageDef::ParseExif(&def, &list, &rawList);
    return 0;
}
