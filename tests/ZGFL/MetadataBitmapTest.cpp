// Metadata of decoded bitmaps: the same lists as from the file, and broken
// blocks refused without a crash.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_MetadataBitmap.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::pair<uint32_t, uint32_t>, std::string> entries(GFL_EXIF_DATA *d)
{
    std::map<std::pair<uint32_t, uint32_t>, std::string> m;
    for (uint32_t i = 0; d && i < d->NumberOfItems; ++i)
        m[{d->ItemsList[i].Flag, d->ItemsList[i].Tag}] = d->ItemsList[i].Value;
    gflFreeEXIF(d);
    return m;
}

int rawCount(GFL_EXIF_DATAEX *d)
{
    int n = 0;
    for (const GFL_EXIF_ENTRYEX *e = d ? d->Root : nullptr; e; e = e->Next)
        ++n;
    gflFreeEXIF2(d);
    return n;
}

} // namespace

TEST(MetadataBitmapTest, ThumbnailCarriesTheFileMetadata)
{
    const std::string path = VoxTest::fixture(QStringLiteral("data/leuven/leuvenA.jpg")).toStdString();
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.Flags |= GFL_LOAD_METADATA | GFL_LOAD_EMBEDDED_THUMBNAIL;
    GFL_BITMAP *bitmap = nullptr;
    GFL_FILE_INFORMATION info{};
    ASSERT_EQ(gflLoadThumbnailUTF8(path.c_str(), 128, 128, &bitmap, &params, &info), GFL_NO_ERROR);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(gflBitmapHasEXIF(bitmap), 1);
    const auto fromBitmap = entries(gflBitmapGetEXIF(bitmap, 1));
    const auto fromFile = entries(gflLoadEXIFUTF8(path.c_str(), 1));
    EXPECT_FALSE(fromBitmap.empty());
    EXPECT_EQ(fromBitmap, fromFile);
    EXPECT_EQ(rawCount(gflBitmapGetEXIF2(bitmap)), rawCount(gflLoadEXIF2UTF8(path.c_str(), 1)));
    EXPECT_EQ(gflBitmapHasXMP(bitmap), gflHasXMPUTF8(path.c_str()));
    EXPECT_EQ(gflBitmapHasICCProfile(bitmap), gflHasICCProfileUTF8(path.c_str()));
    gflFreeFileInformation(&info);
    gflFreeBitmap(bitmap);
}

TEST(MetadataBitmapTest, MissingAndBrokenBlocks)
{
    EXPECT_EQ(gflBitmapHasEXIF(nullptr), 0);
    EXPECT_EQ(gflBitmapGetEXIF(nullptr, 1), nullptr);
    GFL_BITMAP *bitmap = gflAllocBitmap(GFL_RGB, 4, 4, 8, 4);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(gflBitmapHasEXIF(bitmap), 0);
    EXPECT_EQ(gflBitmapGetICCProfileEx(bitmap), nullptr);
    bitmap->MetaData = gflAllocMetadata();
    ASSERT_NE(bitmap->MetaData, nullptr);
    // A TIFF header whose first directory lies far outside the block, and
    // IPTC bytes that are no data sets.
    const unsigned char exif[] = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0x0F, 1};
    GFL_BITMAP_METADATA *m = bitmap->MetaData;
    ASSERT_TRUE(gflMetadataSetBlock(m->Exif, m->ExifLength, exif, sizeof exif));
    ASSERT_TRUE(gflMetadataSetBlock(m->Iptc, m->IptcLength, "\x1C\x02\x78\xFF\xFF", 5));
    const unsigned char icc[] = {1, 2, 3, 4};
    ASSERT_TRUE(gflMetadataSetBlock(m->Icc, m->IccLength, icc, sizeof icc));
    EXPECT_EQ(gflBitmapHasEXIF(bitmap), 1);
    EXPECT_EQ(gflBitmapGetEXIF(bitmap, 1), nullptr);
    EXPECT_EQ(gflBitmapGetEXIF2(bitmap), nullptr);
    GFL_IPTC_DATA *iptc = gflBitmapGetIPTC(bitmap);
    gflFreeIPTC(iptc); // whatever Exiv2 makes of it, no crash
    GFL_ICC_DATA *copy = gflBitmapGetICCProfileEx(bitmap);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Length, 4u);
    EXPECT_EQ(0, std::memcmp(copy->Data, icc, 4));
    EXPECT_NE(copy->Data, m->Icc);
    gflFreeICCProfile(copy);
    gflFreeBitmap(bitmap);
}
