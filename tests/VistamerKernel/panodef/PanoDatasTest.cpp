// The panorama settings record: defaults, copies and the "pano/" keys.
#include "PanoDefTestSupport.h"

#include "ZTools/KernelSettings.h"
#include "ZTools/StandardPaths.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

using namespace VoxTest;

namespace {

// A settings store in memory: typed getters over stored variants, a writer
// that records the keys in order.
class MemoryStore : public KernelSettingsReader, public KernelSettingsWriter
{
public:
    // Writing a key twice would list it twice in order but keep one value, so the order test also
    // catches repeated writes.
    void setValue(const QString &key, const QVariant &value) override
    {
        order.append(key);
        values[key] = value;
    }
    // A key that is present wins over the default whatever its value. Unlike the numeric getters,
    // this one does not check that the conversion worked.
    bool value(const QString &key, bool d) const override { return values.contains(key) ? values[key].toBool() : d; }
    int value(const QString &key, int d) const override
    {
        bool ok = false;
        const int v = values.value(key).toInt(&ok);
        // A value that does not parse as a number counts as missing. This lets a test store text
        // under a numeric key and expect the default back.
        return values.contains(key) && ok ? v : d;
    }
    double value(const QString &key, double d) const override
    {
        bool ok = false;
        const double v = values.value(key).toDouble(&ok);
        return values.contains(key) && ok ? v : d;
    }
    QString value(const QString &key, const QString &d) const override
    {
        // An empty string under an existing key is returned as it is, so a deliberately emptied
        // setting does not turn back into its default.
        return values.contains(key) ? values[key].toString() : d;
    }

    QMap<QString, QVariant> values;
    QStringList order;
};

} // namespace

TEST(PanoDatas, ConstructorDefaults)
{
    // No defaults record is put in place here, so these are the constructor's own values. Changing
    // one alters what a read falls back to when the defaults are a freshly built record.
    const PanoDatas d;
    EXPECT_EQ(d.render_blendAlgo, 2);
    EXPECT_EQ(d.render_multiband_level, -2);
    EXPECT_FALSE(d.render_alpha_diamond);
    EXPECT_FALSE(d.render_exposure_weights);
    EXPECT_EQ(d.render_cut_mode, 1);
    EXPECT_EQ(d.render_graphcut_ghost_focal, 0);
    EXPECT_FALSE(d.render_bracketed_ghost);
    EXPECT_EQ(d.autoFlags, 2u);
    // The value -1 stands for no chosen projection; a PanoDef built with it uses the spherical
    // one.
    EXPECT_EQ(d.projection, -1);
    EXPECT_EQ(d.geo_fitMode, 1);
    EXPECT_EQ(d.colorEqMode, 0);
    EXPECT_EQ(d.colorEqPerLayer, 1);
    EXPECT_EQ(d.ColorClipW, 0.001);
    EXPECT_EQ(d.ColorClipB, 0.001);
    EXPECT_EQ(d.preview_panoSize, 800);
    EXPECT_EQ(d.project_filenameTpl, QStringLiteral("[Group %b]-%i_%j-%n images.pano"));
    // The folder depends on the machine, so it is compared with the same call and not with a
    // literal.
    EXPECT_EQ(d.project_folderTpl, StandardPaths::defaultFolder());
    EXPECT_EQ(d.project_lastFolder, StandardPaths::defaultFolder());
    EXPECT_TRUE(d.render_filename.isEmpty());
    EXPECT_EQ(d.render_filenameTpl, QStringLiteral("%a"));
    EXPECT_EQ(d.render_folderTpl, QStringLiteral("%p"));
    EXPECT_TRUE(d.render_overwrite);
    EXPECT_EQ(d.render_percent, 100.0f);
    EXPECT_EQ(d.render_interpolation, 2);
    EXPECT_EQ(d.render_fileType, QStringLiteral("jpg"));
    EXPECT_EQ(d.render_fileDPI, 72.0f);
    EXPECT_EQ(d.render_fileCompression, 11);
    EXPECT_EQ(d.render_fileDepth, 8);
    EXPECT_TRUE(d.render_outputPanorama);
    EXPECT_EQ(d.render_outputLayers, 0);
    EXPECT_TRUE(d.render_keepCenters);
    EXPECT_EQ(d.color_initialAnchors, 3);
    EXPECT_EQ(d.color_autoCCUpdate, 1);
    EXPECT_EQ(d.layer_groupMode, 5);
    EXPECT_EQ(d.optim_sift_quality, 1);
    EXPECT_EQ(d.optim_sift_cpnumber, 50);
    EXPECT_EQ(d.ransacModel, -1);
    EXPECT_FALSE(d.ransacModelAuto);
    EXPECT_EQ(d.render_graphcut_split_max, 1);
    EXPECT_TRUE(d.optimOptions.automaticSteps);
}

TEST(PanoDatas, WriteVisitsTheKeysInStoreOrder)
{
    // The keys are listed in the order they must be written. A new setting needs its key at the
    // matching place here, or the comparisons after it shift.
    const QStringList expected =
        QStringLiteral(
            "auto_Crop auto_Color auto_Render auto_Save auto_Level auto_Close projection geo_fitMode "
            "geo_forceHorizontal geo_pitch90 geo_fitHorizontalPlan colorEqMode colorEqPerLayer ColorAutoMode "
            "ColorClipW ColorClipB preview_panoSize project_filenameTpl project_folderTpl project_UseRelativePath "
            "project_lastFolder render_filenameTpl render_folderTpl render_overwrite render_percent render_width "
            "render_height render_interpolation render_blendAlgo render_fileType render_fileDPI "
            "render_fileCompression render_fileDepth render_embedAll render_removeAlpha render_outputPanorama "
            "render_outputLayers render_outputPictures render_skipCameraBorders render_multiband_level "
            "render_alpha_diamond render_exposure_weights render_cut_mode render_graphcut_ghost_focal "
            "render_graphcut_split_max render_bracketed_ghost color_initialAnchors color_autoCCUpdate "
            "color_autoCCAutoLevel color_crossStayActivated layer_groupMode optim_sift_quality "
            "optim_sift_cpnumber optim_advanced_editor")
            .split(QLatin1Char(' '));
    PanoDatas d;
    MemoryStore store;
    d.WriteSettings(&store);
    // The optimiser options follow the listed keys. They are checked by prefix alone, so options
    // can be added there without touching this list.
    ASSERT_GT(store.order.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k)
        EXPECT_EQ(store.order[k], QStringLiteral("pano/") + expected[k]) << k;
    for (int k = expected.size(); k < store.order.size(); ++k)
        EXPECT_TRUE(store.order[k].startsWith(QStringLiteral("pano/oo_"))) << store.order[k].toStdString();
    // Members without a key are not written.
    EXPECT_FALSE(store.values.contains(QStringLiteral("pano/render_filename")));
    EXPECT_FALSE(store.values.contains(QStringLiteral("pano/ransacModel")));
    // The stored variant keeps the member's own type: a float is written as Float and not widened
    // to Double, although the reader has just a double getter for both.
    EXPECT_EQ(store.values[QStringLiteral("pano/render_percent")].userType(), int(QMetaType::Float));
    EXPECT_EQ(store.values[QStringLiteral("pano/ColorClipW")].userType(), int(QMetaType::Double));
    EXPECT_EQ(store.values[QStringLiteral("pano/render_outputLayers")].userType(), int(QMetaType::Int));
}

TEST(PanoDatas, ReadStartsFromTheDefaultsAndFollowsTheStore)
{
    PanoDatas defaults;
    defaults.render_graphcut_split_max = 4;
    defaults.preview_panoSize = 1600;
    // Puts the changed record in place as the defaults while the test runs; reads of missing keys
    // must then give 4 and 1600 instead of the constructor's 1 and 800.
    WithDefaults scope(&defaults);

    PanoDatas d;
    d.preview_panoSize = 2400;
    d.render_fileType = QStringLiteral("tif");
    // An empty store resets the record to the defaults: the earlier 2400 and "tif" must not
    // survive as fallbacks.
    d.ReadSettings(MemoryStore());
    EXPECT_EQ(d.preview_panoSize, 1600);
    EXPECT_EQ(d.render_graphcut_split_max, 4);
    EXPECT_EQ(d.render_fileType, QStringLiteral("jpg"));

    MemoryStore store;
    store.values[QStringLiteral("pano/auto_Color")] = true;
    // A stored 2 is read back as 1, while the 1 in the round-trip test below stays 1.
    store.values[QStringLiteral("pano/render_outputLayers")] = 2;
    store.values[QStringLiteral("pano/render_percent")] = 50.5;
    // Text that is no number falls back to the default width of 0.
    store.values[QStringLiteral("pano/render_width")] = QStringLiteral("wide");
    store.values[QStringLiteral("pano/render_folderTpl")] = QString();
    // The bit 0x40 belongs to none of the six auto_ keys. A read drops it and leaves 0x02, the bit
    // of auto_Color, and the read without a store below does the same.
    defaults.autoFlags = 0x42;
    d.ReadSettings(store);
    EXPECT_EQ(d.autoFlags, 2u);
    EXPECT_EQ(d.render_outputLayers, 1);
    EXPECT_EQ(d.render_percent, 50.5f);
    EXPECT_EQ(d.render_width, 0);
    EXPECT_TRUE(d.render_folderTpl.isEmpty());

    // Without a store the record becomes the defaults.
    d.render_fileType = QStringLiteral("tif");
    // The cast names the overload that takes a settings manager, here with no manager behind it.
    d.ReadSettings(static_cast<ZSettingsManager *>(nullptr));
    EXPECT_EQ(d.render_fileType, QStringLiteral("jpg"));
    EXPECT_EQ(d.autoFlags, 0x02u);

    // The defaults reading into themselves keep their own values.
    defaults.preview_panoSize = 2000;
    // Here the record being read is also the source of the fallbacks. Resetting it to constructor
    // values first would lose the 2000.
    defaults.ReadSettings(MemoryStore());
    EXPECT_EQ(defaults.preview_panoSize, 2000);
}

TEST(PanoDatas, SaveAndLoadGiveTheSameRecord)
{
    PanoDatas d;
    // 0x15 sets bits 0, 2 and 4 and clears bit 1, the opposite of the default 2, so a flag that
    // was not saved would come back different.
    d.autoFlags = 0x15;
    // 50.5 and 300.25 are exact in binary, so passing through float and double allows an exact
    // comparison.
    d.render_percent = 50.5f;
    d.render_fileDPI = 300.25f;
    d.ColorClipW = 0.0125;
    // The default here is "%p", so an empty string shows that emptiness itself is saved and
    // loaded.
    d.render_folderTpl = QString();
    d.project_lastFolder = QStringLiteral("/data/projects");
    d.render_outputLayers = 1;
    d.render_alpha_diamond = true;
    d.render_graphcut_split_max = 6;
    MemoryStore store;
    d.WriteSettings(&store);

    // Loading starts from fresh defaults, so a member that was not written comes back with the
    // constructor's value instead of the one set above.
    PanoDatas fresh;
    WithDefaults scope(&fresh);
    PanoDatas back;
    back.ReadSettings(store);
    EXPECT_EQ(back.autoFlags, 0x15u);
    EXPECT_EQ(back.render_percent, 50.5f);
    EXPECT_EQ(back.render_fileDPI, 300.25f);
    EXPECT_EQ(back.ColorClipW, 0.0125);
    EXPECT_TRUE(back.render_folderTpl.isEmpty());
    EXPECT_EQ(back.project_lastFolder, QStringLiteral("/data/projects"));
    EXPECT_EQ(back.render_outputLayers, 1);
    EXPECT_TRUE(back.render_alpha_diamond);
    EXPECT_EQ(back.render_graphcut_split_max, 6);
}

TEST(PanoDatas, CopiesOwnTheirOptimiserLists)
{
    PanoDatas a;
    a.optimOptions.hardlinkGroups = {{0, 1}, {2, 3, 4}};
    a.render_filename = QStringLiteral("/out/pano.tif");
    PanoDatas b;
    b = a;
    // One change goes into an inner list and one into the outer list, because independence is
    // needed at both levels. The source keeps two groups, the second with three entries.
    b.optimOptions.hardlinkGroups[1].append(5);
    b.optimOptions.hardlinkGroups.append(QVector<int>{6});
    EXPECT_EQ(a.optimOptions.hardlinkGroups.size(), 2);
    EXPECT_EQ(a.optimOptions.hardlinkGroups[1].size(), 3);
    EXPECT_EQ(b.render_filename, a.render_filename);
    // Self-assignment must keep b's own three groups.
    b = b;
    EXPECT_EQ(b.optimOptions.hardlinkGroups.size(), 3);
}
