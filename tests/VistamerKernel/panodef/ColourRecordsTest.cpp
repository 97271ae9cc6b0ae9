// Colour-correction settings and records: mode, anchor types, filters, the
// colour under a preview pixel and the records' preparation for rendering.
#include "EditTestSupport.h"

#include "ZImage/bitmap/ZImage.h"

#include <cstring>

using namespace VoxTest;

namespace {

// Clears both change flags last, so a flag found set afterwards comes from the operation under
// test and not from this setup.
void withTypes(PanoDef &pd, std::initializer_list<int> types)
{
    pd.colorTrfs.clear();
    for (int t : types) {
        pd.colorTrfs.append(ColorTrf());
        pd.colorTrfs.last().SetType(t);
    }
    pd.dirty = false;
    pd.colorEqualizationDirty = false;
}

QVector<int> typesOf(const PanoDef &pd)
{
    QVector<int> out;
    for (const ColorTrf &t : pd.colorTrfs)
        out.append(t.GetType());
    return out;
}

} // namespace

TEST(ColourRecords, ModeAndPerLayerSetting)
{
    struct Case
    {
        // A perLayer of -1 leaves the stored setting alone.
        int mode, perLayer, wantPerLayer;
        QVector<int> wantTypes;
    };
    // The records start as {2, 0} with the per-layer setting at 0. Only the row that moves the
    // setting to 1 refills every record with color_initialAnchors (3); passing 0 again keeps the
    // types.
    const Case cases[] = {
        {2, -1, 0, {2, 0}},
        {1, 1, 1, {3, 3}},
        {1, 0, 0, {2, 0}},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        pd.images = {makeImageDef({}), makeImageDef({})};
        withTypes(pd, {2, 0});
        pd.colorEqPerLayer = 0;
        pd.color_initialAnchors = 3;
        pd.SetColorCorrectionMode(c.mode, c.perLayer);
        EXPECT_EQ(pd.colorEqMode, c.mode);
        EXPECT_EQ(pd.colorEqPerLayer, c.wantPerLayer);
        EXPECT_EQ(typesOf(pd), c.wantTypes);
        EXPECT_TRUE(pd.dirty);
        EXPECT_TRUE(pd.colorEqualizationDirty);
    }
}

TEST(ColourRecords, SettingAnchorTypes)
{
    PanoDef pd(0);
    // A type of 0 marks a record that is no anchor. It stays 0 while another record has a type,
    // but when all are 0 every record takes the new type.
    withTypes(pd, {0, 3, 2});
    pd.ColorCorrectionSetAllAnchorsType(7);
    EXPECT_EQ(typesOf(pd), (QVector<int>{0, 7, 7}));
    EXPECT_TRUE(pd.dirty && pd.colorEqualizationDirty);

    withTypes(pd, {0, 0});
    pd.ColorCorrectionSetAllAnchorsType(7);
    EXPECT_EQ(typesOf(pd), (QVector<int>{7, 7}));

    // 8 and 16 lie above the type proper. Setting 3 + 8 gives the first record the 8 and drops its
    // 16, yet its type stays 0, hence 8; the second becomes 11.
    withTypes(pd, {0 + 16, 2});
    pd.ColorCorrectionSetAllAnchorsType(3 + 8);
    EXPECT_EQ(typesOf(pd), (QVector<int>{8, 11}));

    // Indexes outside the list are skipped, and a call that hits no record must leave both flags
    // clear.
    withTypes(pd, {3, 3});
    for (int index : {-1, 2})
        pd.ColorCorrectionSetAnchorType(index, 7);
    pd.ColorCorrectionSetAnchorTypes({-1, 2}, 7);
    EXPECT_FALSE(pd.dirty);
    EXPECT_FALSE(pd.colorEqualizationDirty);
    pd.ColorCorrectionSetAnchorType(0, 5);
    EXPECT_TRUE(pd.dirty && pd.colorEqualizationDirty);
    // The 9 is skipped while index 1 is still set. The 2 contained in the old type 3 is present in
    // both results: 5 reads back as 7 and 4 as 6.
    pd.ColorCorrectionSetAnchorTypes({9, 1}, 4);
    EXPECT_EQ(typesOf(pd), (QVector<int>{7, 6}));
}

TEST(ColourRecords, CommonAnchorType)
{
    struct Case
    {
        std::initializer_list<int> types;
        std::vector<int> indexes;
        int expected;
    };
    // An empty index list asks about all records. Zeros don't count beside a real type, so {3, 3,
    // 0} gives 3, while 3 against 7 gives 0. The 16 is ignored, and 65535 is the answer when no
    // index is in range.
    const Case cases[] = {
        {{3, 3, 0}, {}, 3},       {{7, 7}, {}, 7},        {{6, 2}, {}, 2},
        {{3, 7}, {}, 0},          {{0, 0}, {}, 0},        {{3 + 8, 3 + 8 + 16}, {}, 11},
        {{3, 7}, {-1, 5}, 65535}, {{3, 6, 6}, {2, 1}, 6},
    };
    for (const Case &c : cases) {
        PanoDef pd(0);
        withTypes(pd, c.types);
        EXPECT_EQ(pd.ColorCorrectionGetAnchorType(c.indexes), c.expected);
    }
}

TEST(ColourRecords, Filters)
{
    PanoDef pd(0);
    pd.dirty = false;
    // Filter 0 has no bits to test, so it counts as enabled even with nothing set.
    EXPECT_TRUE(pd.IsFilterEnabled(0));
    pd.FilterSetEnable(1, true);
    pd.FilterSetEnable(2, true);
    EXPECT_EQ(pd.filters, 3u);
    for (int f : {1, 2, 3})
        EXPECT_TRUE(pd.IsFilterEnabled(f)) << f;
    pd.FilterSetEnable(1, false);
    EXPECT_EQ(pd.filters, 2u);
    // A combined mask is enabled only if all its bits are: with 1 cleared, 3 fails although 2 is
    // still set.
    EXPECT_FALSE(pd.IsFilterEnabled(3));
    EXPECT_FALSE(pd.dirty);
}

namespace {

void setPixel(ZImage &image, int x, int y, float r, float g, float b, float a)
{
    // Writes 16 bytes, so the image must have four 32-bit float channels and (x, y) must lie
    // inside it.
    const float px[4] = {r, g, b, a};
    std::memcpy(image.PixelAddress(x, y), px, sizeof(px));
}

} // namespace

TEST(ColourRecords, ColourAtPointAveragesTheOpaquePixelsOfTheBlock)
{
    // Red holds x and green holds y, so the mean of a full 3 x 3 block equals its centre: around
    // (2, 1), x runs 1 to 3 and y runs 0 to 2.
    ZImage image(5, 4, ZImage::RGBA, 32, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            setPixel(image, x, y, float(x), float(y), 1.0f, 1.0f);
    float r = -1, g = -1, b = -1;
    ASSERT_TRUE(PanoDef::GetColorAtPoint(image, 2, 1, r, g, b));
    EXPECT_FLOAT_EQ(r, 2.0f);
    EXPECT_FLOAT_EQ(g, 1.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);

    // A transparent neighbour adds neither colour nor weight.
    setPixel(image, 1, 0, 100.0f, 100.0f, 100.0f, 0.0f);
    ASSERT_TRUE(PanoDef::GetColorAtPoint(image, 2, 1, r, g, b));
    // The nine reds sum to 18 and the greens to 9; leaving out pixel (1, 0) takes away 1 and 0 and
    // leaves eight pixels to divide by.
    EXPECT_FLOAT_EQ(r, (18.0f - 1.0f) / 8.0f);
    EXPECT_FLOAT_EQ(g, (9.0f - 0.0f) / 8.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);

    // Points on each of the four borders are refused because their block would reach outside the
    // image.
    for (auto xy : {std::make_pair(0, 1), std::make_pair(4, 1), std::make_pair(2, 0), std::make_pair(2, 3)})
        EXPECT_FALSE(PanoDef::GetColorAtPoint(image, xy.first, xy.second, r, g, b));
    // The block around (3, 2) fits, so it is the transparent centre itself that refuses the point,
    // opaque neighbours or not.
    setPixel(image, 3, 2, 5, 5, 5, 0.0f);
    EXPECT_FALSE(PanoDef::GetColorAtPoint(image, 3, 2, r, g, b));

    ZImage narrow(1, 5, ZImage::RGBA, 32, true);
    EXPECT_FALSE(PanoDef::GetColorAtPoint(narrow, 0, 2, r, g, b));
    ZImage eightBit(5, 5, ZImage::RGBA, 8, true);
    EXPECT_FALSE(PanoDef::GetColorAtPoint(eightBit, 2, 2, r, g, b));
    EXPECT_FALSE(PanoDef::GetColorAtPoint(ZImage(), 2, 2, r, g, b));
}

TEST(ColourRecords, RecordsPreparedForRendering)
{
    struct Case
    {
        int mode, depth;
        const char *file;
        float scaler;
        int active;
        float inGamma, outGamma, multiplier;
    };
    // Input gamma is 1 for an HDR source, and output gamma is 1 in mode 2. colorDtScaler reaches
    // the exposure only in mode 1, and mode 0 is active only at depth 32.
    const Case cases[] = {
        {0, 8, "a.jpg", 1.5f, 0, 2.2f, 2.2f, 1.0f}, {0, 32, "a.jpg", 1.5f, 1, 2.2f, 2.2f, 1.0f},
        {2, 8, "a.EXR", 1.5f, 1, 1.0f, 1.0f, 1.0f}, {2, 8, "a.jpg", 1.5f, 1, 2.2f, 1.0f, 1.0f},
        {1, 8, "a.jpg", 1.5f, 1, 2.2f, 2.2f, 1.5f}, {3, 8, "a.hdr", 1.5f, 1, 1.0f, 2.2f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.depth);
        PanoDef pd(0);
        ImageDefValues v;
        v.path = QString::fromLatin1(c.file);
        pd.images = {makeImageDef(v)};
        pd.images[0]->isHdr = v.path.endsWith(QLatin1String(".exr"), Qt::CaseInsensitive)
            || v.path.endsWith(QLatin1String(".hdr"), Qt::CaseInsensitive);
        pd.colorTrfs = {ColorTrf()};
        pd.colorEqMode = c.mode;
        pd.render_fileDepth = c.depth;
        pd.colorDtScaler = c.scaler;
        pd.dirty = false;
        pd.UpdateColorTransforms();
        const ColorTrf &t = pd.colorTrfs[0];
        EXPECT_EQ(t.tableMode, c.active);
        EXPECT_EQ(t.inputGamma, c.inGamma);
        EXPECT_EQ(t.outputGamma, c.outGamma);
        EXPECT_EQ(t.exposureScale, c.multiplier);
        if (c.active == 0) {
            // An inactive record still gets a linear table, entry i being i / 256. 100 / 256 is
            // exact in a float, so plain equality holds.
            EXPECT_EQ(t.Table(1)[100], 100.0f / 256.0f);
        }
        EXPECT_FALSE(pd.dirty);
    }
}
