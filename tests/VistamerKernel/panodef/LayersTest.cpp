// Blended layers: regrouping by each grouping mode, replacing the list and
// the pictures' visibility.
#include "EditTestSupport.h"

using namespace VoxTest;

namespace {

// The tests fill this by position, so the order of the fields matters. Speed is the exposure time
// in seconds; group and rank become the camera's optimisation group and its index in that group.
struct Shot
{
    double focal, speed, aperture;
    float bias;
    int group, rank;
};

// One picture per shot; their entries spread over `layerCount` layers in
// picture order, the entry of picture i with preview flag i % 2.
void fillShots(PanoDef &pd, const std::vector<Shot> &shots, int layerCount)
{
    pd.layers.resize(layerCount);
    for (size_t i = 0; i < shots.size(); ++i) {
        ImageDefValues v;
        v.focal35mm = shots[i].focal;
        v.speed = shots[i].speed;
        v.aperture = shots[i].aperture;
        v.exposureBias = shots[i].bias;
        pd.images.append(makeImageDef(v));
        // Cameras run parallel to the pictures: entry i of both lists belongs to the same shot.
        pd.cameras.append(Camera());
        pd.cameras.last().optimizationGroup = shots[i].group;
        pd.cameras.last().optimizationGroupIndex = shots[i].rank;
        // Four shots on two layers give layer 0 the pictures 0 and 2, and layer 1 the pictures 1
        // and 3. The third argument is the preview flag.
        pd.layers[int(i) % layerCount].images.append(BlendedLayerImage(int(i), 1, int(i % 2), 1));
    }
    // Cleared last, so that a set flag afterwards can only come from the call under test.
    pd.dirty = false;
}

QStringList names(const QVector<BlendedLayerDef> &layers)
{
    QStringList out;
    for (const BlendedLayerDef &l : layers)
        out << l.name;
    return out;
}

QVector<int> indexes(const BlendedLayerDef &layer)
{
    QVector<int> out;
    for (const BlendedLayerImage &e : layer.images)
        out << e.index;
    return out;
}

} // namespace

TEST(Layers, RegroupingNamesLayersByTheModesKey)
{
    const std::vector<Shot> shots = {
        {24, 1.0 / 250, 8, -1, 0, 0},
        {50, 1.0 / 60, 5.6, 0, 1, 0},
        {24, 2, 8, 1, 0, 1},
        {50, 0, 11, 0, 2, 2},
    };
    struct Case
    {
        int mode;
        QStringList layerNames;
        QVector<QVector<int>> members;
    };
    const QString blended = BlendedLayerDef().name;
    // Regrouping walks the old layers one after the other, here 0, 2, 1, 3, and opens a new layer
    // when a key first turns up. That is why mode 2 lists picture 2's "2" before picture 1's
    // "1/60". Times below a second read as 1/N, and biases that are not negative carry a leading
    // space where the minus sign would be.
    const Case cases[] = {
        {0, {blended}, {{0, 2, 1, 3}}},
        {1, {QStringLiteral("24.00mm"), QStringLiteral("50.00mm")}, {{0, 2}, {1, 3}}},
        {2,
         {QStringLiteral("1/250"), QStringLiteral("2"), QStringLiteral("1/60"), QStringLiteral("0")},
         {{0}, {2}, {1}, {3}}},
        {3, {QStringLiteral("F8.0"), QStringLiteral("F5.6"), QStringLiteral("F11.0")}, {{0, 2}, {1}, {3}}},
        {4, {QStringLiteral("-1.0"), QStringLiteral(" 1.0"), QStringLiteral(" 0.0")}, {{0}, {2}, {1, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        PanoDef pd(0);
        // Two starting layers make the walking order differ from the picture order; with one layer
        // the two could not be told apart.
        fillShots(pd, shots, 2);
        pd.RegroupLayersBy(c.mode);
        EXPECT_EQ(names(pd.layers), c.layerNames);
        ASSERT_EQ(pd.layers.size(), c.members.size());
        for (int l = 0; l < pd.layers.size(); ++l) {
            EXPECT_EQ(indexes(pd.layers[l]), c.members[l]) << l;
            EXPECT_EQ(pd.layers[l].output, 1);
            for (const BlendedLayerImage &e : pd.layers[l].images)
                EXPECT_EQ(e.preview, e.index % 2); // the entries' own flags travel
        }
        EXPECT_TRUE(pd.optimGroupLayers.isEmpty());
        EXPECT_TRUE(pd.dirty);
    }
}

TEST(Layers, StackPositionsAndOptimisationGroups)
{
    const std::vector<Shot> shots(6, Shot{24, 0.01, 8, 0, 0, 0});
    PanoDef pd(0);
    fillShots(pd, shots, 1);
    // Mode 5 builds one layer per position in the stack: N_0 takes the first picture of each
    // stack, 0 and 3.
    pd.stacks = {{0, 1, 2}, {3, 4, 5}};
    pd.RegroupLayersBy(5);
    EXPECT_EQ(names(pd.layers), (QStringList{QStringLiteral("N_0"), QStringLiteral("N_1"), QStringLiteral("N_2")}));
    // Picture 0 started with preview 0 and is shown now: this mode makes new entries, while modes
    // 0 to 4 carry the old flags along.
    EXPECT_EQ(pd.layers[0].images, (QVector<BlendedLayerImage>{{0, 1, 1, 1}, {3, 1, 1, 1}}));
    EXPECT_EQ(indexes(pd.layers[1]), (QVector<int>{1, 4}));
    EXPECT_EQ(indexes(pd.layers[2]), (QVector<int>{2, 5}));

    pd.stacks = {{0}, {1}, {2}, {3}, {4}}; // picture 5 in no stack
    pd.RegroupLayersBy(5);
    EXPECT_EQ(names(pd.layers), (QStringList{QStringLiteral("N_0")}));
    EXPECT_EQ(indexes(pd.layers[0]), (QVector<int>{0, 1, 2, 3, 4}));

    // Pictures 0 to 4 get the groups 0, 0, 1, 1, 2 and the ranks 0, 1, 0, 1, 0. Picture 5 keeps
    // group 0 and rank 0 from its shot.
    for (int i = 0; i < 5; ++i) {
        pd.cameras[i].optimizationGroup = i / 2;
        pd.cameras[i].optimizationGroupIndex = i % 2;
    }
    // Modes 6 and 7 write to optimGroupLayers only, so the blended layers must come out equal to
    // this copy.
    const QVector<BlendedLayerDef> before = pd.layers;
    pd.RegroupLayersBy(6);
    EXPECT_EQ(pd.layers, before);
    EXPECT_EQ(names(pd.optimGroupLayers),
              (QStringList{QStringLiteral("Optimization group #1"), QStringLiteral("Optimization group #2"),
                           QStringLiteral("Optimization group #3")}));
    EXPECT_EQ(indexes(pd.optimGroupLayers[1]), (QVector<int>{2, 3}));
    pd.RegroupLayersBy(7);
    EXPECT_EQ(names(pd.optimGroupLayers), (QStringList{QStringLiteral("Rank #1"), QStringLiteral("Rank #2")}));
    // Picture 5 also has rank 0 but is missing here, because the stack regrouping left it without
    // a layer entry and only pictures in layers are grouped.
    EXPECT_EQ(indexes(pd.optimGroupLayers[0]), (QVector<int>{0, 2, 4}));

    pd.dirty = false;
    // Modes outside 0 to 7 do nothing, and do not mark the definition as changed either.
    pd.RegroupLayersBy(8);
    pd.RegroupLayersBy(-1);
    EXPECT_EQ(pd.layers, before);
    EXPECT_FALSE(pd.dirty);
}

TEST(Layers, VisibilityOfPicturesAndEntries)
{
    PanoDef pd(0);
    fillShots(pd, std::vector<Shot>(4, Shot{24, 0.01, 8, 0, 0, 0}), 2);
    // Picture 0 has a second, visible entry in layer 1; picture 3 has none.
    pd.layers[1].images.append(BlendedLayerImage(0, 1, 1, 1));
    // removeAll compares whole entries, so all four values have to match the one fillShots made
    // for picture 3.
    pd.layers[1].images.removeAll(BlendedLayerImage(3, 1, 1, 1));
    EXPECT_FALSE(pd.IsImageVisible(0));
    EXPECT_TRUE(pd.IsImageVisible(1));
    EXPECT_FALSE(pd.IsImageVisible(3));
    std::vector<uint8_t> flags;
    pd.GetImagesVisibleFlags(flags);
    // Picture 0 has a hidden and a visible entry. One visible entry is enough for these flags but
    // not for IsImageVisible, which said no above. A picture without entries is hidden for both.
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 0, 0}));

    // The result tells whether an entry changed. An empty list, a picture already shown, one
    // without entries and indexes out of range all give false.
    EXPECT_FALSE(pd.SetImagesVisible({}, true));
    EXPECT_FALSE(pd.SetImagesVisible({1}, true));
    EXPECT_FALSE(pd.SetImagesVisible({3, 9, -1}, true));
    EXPECT_TRUE(pd.SetImagesVisible({0, 2}, true));
    EXPECT_TRUE(pd.IsImageVisible(0));
    for (const BlendedLayerDef &l : pd.layers)
        for (const BlendedLayerImage &e : l.images)
            if (e.index == 0 || e.index == 2) {
                EXPECT_EQ(e.preview, 1);
            }

    EXPECT_TRUE(pd.SetImagesVisible({0, 1, 2}, false));
    pd.layers[1].images[0].preview = 1; // one entry of picture 1 visible
    const QVector<BlendedLayerDef> before = pd.layers;
    // This acts only when no entry at all is visible. With a single visible one the layers stay as
    // they are; once that is hidden too, the next call shows every entry.
    pd.ShowAllImages();
    EXPECT_EQ(pd.layers, before);
    pd.layers[1].images[0].preview = 0;
    pd.ShowAllImages();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pd.IsImageVisible(i)) << i;
    EXPECT_FALSE(pd.IsImageVisible(3));

    pd.dirty = false;
    // The list is replaced without setting dirty, unlike a regrouping.
    EXPECT_TRUE(pd.SetLayers({BlendedLayerDef()}));
    EXPECT_EQ(pd.layers.size(), 1);
    EXPECT_FALSE(pd.dirty);
}
