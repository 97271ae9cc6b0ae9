/*
 * Checks which detector the factory hands out for a type number, and what the detectors behind it
 * have in common. Names, lengths and defaults are compared with fixed values. The detection tests
 * instead run two fresh detectors on the same seeded texture and compare their lists, so no stored
 * result is needed. The memory pools are inspected as well, after a failed run and after
 * successful ones.
 */
#include "ZFeatures/detectors/Gloh.h"
#include "ZFeatures/detectors/HarrisImpl.h"
#include "ZFeatures/detectors/LoweSift.h"
#include "ZTools/ZException.h"

#include "FeatureTestImages.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ZFeatureDetector, FactoryTypes)
{
    const struct
    {
        int type;
        const char *name;
        int length;
    } cases[] = {{-1, "SIFT", 36}, {0, "SIFT", 36}, {1, "GLOH", 32}, {2, "Harris", 0}};
    for (const auto &c : cases) {
        QSharedPointer<ZFeatureDetector> d = ZFeatureDetector::Create(c.type);
        ASSERT_FALSE(d.isNull()) << c.type;
        EXPECT_EQ(d->Name(), QLatin1String(c.name));
        EXPECT_EQ(d->DescriptorLength(), c.length);
        EXPECT_EQ(d->FixedValue(), 2);
    }
    auto sift = ZFeatureDetector::Create(-1).dynamicCast<LoweSift>();
    ASSERT_FALSE(sift.isNull());
    EXPECT_EQ(sift->LevelMode(), 2);
    EXPECT_EQ(sift->Parameter(), 1);
    auto gloh = ZFeatureDetector::Create(1).dynamicCast<gloh::Gloh>();
    auto harris = ZFeatureDetector::Create(2).dynamicCast<HarrisImpl>();
    ASSERT_FALSE(gloh.isNull());
    ASSERT_FALSE(harris.isNull());
    EXPECT_EQ(gloh->LevelMode(), 2);
    EXPECT_EQ(harris->LevelMode(), 2);
    EXPECT_EQ(harris->K(), 0.05f);
    // Of the negative numbers tried, only -1 is accepted, as another way to ask for SIFT; -2 and
    // numbers from 3 up give a null pointer, which a caller has to check for.
    for (int type : {-2, 3, 100})
        EXPECT_TRUE(ZFeatureDetector::Create(type).isNull()) << type;
    EXPECT_EQ(ZFeatureDetector::DefaultDescriptorLength(), 36);
}

TEST(ZFeatureDetector, PictureWithoutBitmapFailsBeforeTakingMemory)
{
    auto d = ZFeatureDetector::Create(-1);
    ZImage empty;
    try {
        d->Detect(empty, 5000);
        FAIL();
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Bitmap"));
    }
    // Nothing under number 1 means that the bitmap was checked before any image memory was
    // requested.
    EXPECT_EQ(d.dynamicCast<LoweSift>()->Pool().NewestBlock(1), nullptr);
    EXPECT_THROW(ZFeatureDetector::Create(2)->Detect(empty, 1), ZException);
}

TEST(ZFeatureDetector, ParameterIsStoredAndChangesNothing)
{
    FeatureTest::Raster r(90, 90);
    FeatureTest::texture(r, 21, 20, 10);
    auto a = ZFeatureDetector::Create(0), b = ZFeatureDetector::Create(0);
    b->SetParameter(7);
    EXPECT_EQ(b->Parameter(), 7);
    int na = 0, nb = 0;
    for (FeaturePoint *p = a->DetectRows(r.image, 5000); p; p = p->next)
        ++na;
    for (FeaturePoint *p = b->DetectRows(r.image, 5000); p; p = p->next)
        ++nb;
    // Without this check two empty lists would also count as equal.
    EXPECT_GT(na, 0);
    EXPECT_EQ(na, nb);
}

TEST(ZFeatureDetector, EveryTypeReadsPicturesAndReleasesItsImages)
{
    // ZImage takes width before height while Raster takes rows before columns, so both are 110
    // rows of 130 pixels.
    ZImage picture(130, 110, ZImage::Grey, 8, true);
    FeatureTest::Raster grey(110, 130);
    FeatureTest::texture(grey, 13, 25, 10);
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 130; ++x) {
            uint8_t *px = picture.PixelAddress(x, y);
            // Rounds to the nearest grey value, 89.6 to 90, and writes it back to the raster. Both
            // inputs then hold the same numbers, which the byte-for-byte comparison of descriptors
            // needs. The texture is clamped to 0..255, so adding 0.5 cannot overflow the byte.
            px[0] = uint8_t(grey.at(y, x) + 0.5f);
            grey.at(y, x) = float(px[0]);
        }
    for (int type : {0, 1, 2}) {
        auto fromPicture = ZFeatureDetector::Create(type), fromRows = ZFeatureDetector::Create(type);
        const auto a = FeatureTest::listOf(fromPicture->Detect(picture, 1));
        const auto b = FeatureTest::listOf(fromRows->DetectRows(grey.image, 1));
        ASSERT_FALSE(a.empty()) << type;
        ASSERT_EQ(a.size(), b.size()) << type;
        const int length = fromPicture->DescriptorLength();
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i]->row, b[i]->row) << type;
            EXPECT_EQ(a[i]->descriptorLength, length) << type;
            // Harris has descriptor length 0, so there are no bytes to compare.
            if (length > 0) {
                EXPECT_EQ(std::memcmp(a[i]->descriptor, b[i]->descriptor, size_t(length)), 0) << type;
            }
        }
        const PoolMemoryManager *pool = nullptr;
        if (auto *sift = dynamic_cast<LoweSift *>(fromPicture.data()))
            pool = &sift->Pool();
        else if (auto *glohDetector = dynamic_cast<gloh::Gloh *>(fromPicture.data()))
            pool = &glohDetector->Pool();
        else if (auto *harris = dynamic_cast<HarrisImpl *>(fromPicture.data()))
            pool = &harris->Pool();
        ASSERT_NE(pool, nullptr) << type;
        // The working images under number 1 are gone once Detect returns, while number 4 still
        // holds memory. The points were read after the call, so they must outlive it.
        EXPECT_EQ(pool->NewestBlock(1), nullptr) << type;
        EXPECT_NE(pool->NewestBlock(4), nullptr) << type;
    }
}
