#include "ZFeatures/detectors/Gloh.h"
#include "ZFeatures/detectors/HarrisImpl.h"
#include "ZFeatures/detectors/LoweSift.h"
#include "ZTools/ZException.h"

#include "FeatureTestImages.h"

#include <gtest/gtest.h>

TEST(ZFeatureDetector, FactoryTypes)
{
    const struct { int type; const char *name; int length; } cases[] = {
        {-1, "SIFT", 36}, {0, "SIFT", 36}, {1, "GLOH", 144}, {2, "Harris", 0}};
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
    for (int type : {-2, 3, 100})
        EXPECT_TRUE(ZFeatureDetector::Create(type).isNull()) << type;
    EXPECT_EQ(ZFeatureDetector::DefaultDescriptorLength(), 36);
}

TEST(ZFeatureDetector, DetectorsNotInThisBuildSaySo)
{
    FeatureTest::Raster r(64, 64, 10.0f);
    ZImage picture(8, 8, ZImage::Grey, 8, true);
    for (int type : {1, 2}) {
        auto d = ZFeatureDetector::Create(type);
        try {
            d->DetectRows(r.image, 10);
            ADD_FAILURE() << type;
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Detector not available"));
        }
        EXPECT_THROW(d->Detect(picture, 10), ZException);
    }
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
    EXPECT_GT(na, 0);
    EXPECT_EQ(na, nb);
}
