// The render group boxes: blending presets and their advanced controls, the
// hidden Poisson item, the exposure-weights curve, the interpolator list and
// the exported-data box, driven through their controls.
#include "RenderUiFixture.h"

#include "Vistamer2/render/UIBlendSettings.h"
#include "Vistamer2/render/UIExposureWeights.h"
#include "Vistamer2/render/UIInterpolatorSettings.h"
#include "Vistamer2/render/UIOutputData.h"
#include "Zui/ZuiFramePixmap.h"
#include "common/DamagedStore.h"
#include "common/WatchedPipe.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using VoxTest::RenderUiFixture;

namespace {

struct RenderBoxes : RenderUiFixture
{
};

RenderPresetDatas valuesOf(const UIBlendSettings &box)
{
    PanoDatas d;
    box.getValues(&d);
    return d;
}

bool same(const RenderPresetDatas &a, const RenderPresetDatas &b)
{
    return a.render_blendAlgo == b.render_blendAlgo && a.render_multiband_level == b.render_multiband_level &&
           a.render_alpha_diamond == b.render_alpha_diamond && a.render_exposure_weights == b.render_exposure_weights &&
           a.render_cut_mode == b.render_cut_mode && a.render_graphcut_ghost_focal == b.render_graphcut_ghost_focal &&
           a.render_bracketed_ghost == b.render_bracketed_ghost;
}

QRadioButton *checkedPreset(UIBlendSettings &box)
{
    for (auto *b : box.findChildren<QRadioButton *>())
        if (b->isChecked())
            return b;
    return nullptr;
}

} // namespace

TEST_F(RenderBoxes, BlendPresetsSetTheirSevenValuesAndAnyMismatchIsCustom)
{
    UIBlendSettings box;
    box.show();
    struct Case
    {
        const char *button;
        RenderPresetDatas expected;
    };
    const Case cases[] = {{"radioButtonSimple", UIBlendSettings::presetSimple()},
                          {"radioButtonSmartblend", UIBlendSettings::presetAntiGhost()},
                          {"radioButtonBracket", UIBlendSettings::presetExposureFusion()},
                          {"radioButtonBracketHDR", UIBlendSettings::presetHdrOutput()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        auto *button = box.findChild<QRadioButton *>(c.button);
        ASSERT_TRUE(button);
        QSignalSpy values(&box, &UIBlendSettings::valuesChanged);
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_TRUE(same(valuesOf(box), c.expected));
        EXPECT_EQ(checkedPreset(box), button);
        EXPECT_GE(values.count(), 1);
    }
    // The HDR preset's values, one by one, as the table gives them.
    const RenderPresetDatas hdr = valuesOf(box);
    EXPECT_EQ(hdr.render_blendAlgo, 2);
    EXPECT_EQ(hdr.render_multiband_level, -2);
    EXPECT_FALSE(hdr.render_alpha_diamond);
    EXPECT_TRUE(hdr.render_exposure_weights);
    EXPECT_EQ(hdr.render_cut_mode, 1);
    EXPECT_EQ(hdr.render_graphcut_ghost_focal, 0);
    EXPECT_TRUE(hdr.render_bracketed_ghost);

    // "Simple" after "HDR output", then "HDR output" again: one blend-mode change each way.
    QTest::mousePress(box.radioButtonSimple, Qt::LeftButton);
    QSignalSpy blend(&box, &UIBlendSettings::blendModeChanged);
    QTest::mousePress(box.radioButtonBracketHDR, Qt::LeftButton);
    EXPECT_EQ(blend.count(), 1);

    // Anti-ghost with the ghost slider at 1 is custom; back at 0 it is Anti-ghost again.
    QTest::mousePress(box.radioButtonSmartblend, Qt::LeftButton);
    box.horizontalSliderGhostFocal->setValue(1);
    EXPECT_EQ(checkedPreset(box), box.radioButtonCustom);
    box.horizontalSliderGhostFocal->setValue(0);
    EXPECT_EQ(checkedPreset(box), box.radioButtonSmartblend);
    box.spinBoxMultiBand->setValue(-3);
    EXPECT_EQ(box.horizontalSliderMultiBand->value(), -3);
    EXPECT_EQ(checkedPreset(box), box.radioButtonCustom);
}

TEST_F(RenderBoxes, BlendSetValuesIsSilentKeepsHiddenValuesAndUnknownCodes)
{
    UIBlendSettings box;
    QSignalSpy values(&box, &UIBlendSettings::valuesChanged);
    QSignalSpy blend(&box, &UIBlendSettings::blendModeChanged);
    PanoDatas d; // the Anti-ghost values
    box.setValues(&d);
    EXPECT_EQ(checkedPreset(box), box.radioButtonSmartblend);
    EXPECT_TRUE(same(valuesOf(box), d));

    // Simple with a ghost value of 57 (its slider hidden) reads back 57.
    PanoDatas simple;
    static_cast<RenderPresetDatas &>(simple) = UIBlendSettings::presetSimple();
    simple.render_graphcut_ghost_focal = 57;
    box.setValues(&simple);
    EXPECT_EQ(checkedPreset(box), box.radioButtonSimple);
    EXPECT_EQ(valuesOf(box).render_graphcut_ghost_focal, 57);
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(blend.count(), 0);

    // Codes the lists do not hold are written back as stored, never as -1.
    PanoDatas odd;
    odd.render_blendAlgo = 4;
    odd.render_cut_mode = 7;
    box.setValues(&odd);
    EXPECT_EQ(valuesOf(box).render_blendAlgo, 4);
    EXPECT_EQ(valuesOf(box).render_cut_mode, 7);
    EXPECT_EQ(checkedPreset(box), box.radioButtonCustom);
}

TEST_F(RenderBoxes, BlendAdvancedPartFollowsTheListsAndTheExpander)
{
    UIBlendSettings box;
    box.show();
    EXPECT_FALSE(box.m_advancedVisible);
    EXPECT_FALSE(box.comboBoxBlendMode->isVisible());
    QTest::mousePress(box.m_pbAdvancedSetting, Qt::LeftButton);
    EXPECT_TRUE(box.m_advancedVisible);
    box.comboBoxBlendMode->setCurrentIndex(2);
    box.comboBoxCutting->setCurrentIndex(1);
    EXPECT_TRUE(box.spinBoxMultiBand->isVisible());
    EXPECT_TRUE(box.horizontalSliderGhostFocal->isVisible());
    box.comboBoxBlendMode->setCurrentIndex(1);
    box.comboBoxCutting->setCurrentIndex(2);
    EXPECT_FALSE(box.spinBoxMultiBand->isVisible());
    EXPECT_FALSE(box.horizontalSliderGhostFocal->isVisible());
    EXPECT_TRUE(box.radioButtonSimple->isVisible());
    QTest::mousePress(box.m_pbAdvancedSetting, Qt::LeftButton);
    EXPECT_FALSE(box.comboBoxBlendMode->isVisible());
    EXPECT_TRUE(box.radioButtonSimple->isVisible());

    box.showAdvancedSettings();
    EXPECT_FALSE(box.m_pbAdvancedSetting->isVisible());
    EXPECT_FALSE(box.radioButtonSimple->isVisible());
    EXPECT_TRUE(box.comboBoxBlendMode->isVisible());
    box.comboBoxBlendMode->setCurrentIndex(2);
    EXPECT_TRUE(box.spinBoxMultiBand->isVisible());

    // The expander's starting state comes from the application settings.
    settings->algorithm_showAdvanced = true;
    UIBlendSettings open;
    EXPECT_TRUE(open.m_advancedVisible);
}

TEST_F(RenderBoxes, PoissonItemOnlyForTheExactKey)
{
    struct Case
    {
        const char *value; // nullptr: no key
        int items;
    };
    for (const Case &c : {Case{"marbled", 4}, Case{"Marbled", 3}, Case{nullptr, 3}, Case{"marbled ", 3}}) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        {
            QSettings hidden(QSettings::NativeFormat, QSettings::UserScope, "Orvek", "VistamerOxel2.5");
            if (c.value)
                hidden.setValue("Poisson", QString::fromLatin1(c.value));
            else
                hidden.remove("Poisson");
        }
        UIBlendSettings box;
        ASSERT_EQ(box.comboBoxBlendMode->count(), c.items);
        if (c.items == 4) {
            EXPECT_EQ(box.comboBoxBlendMode->itemText(3), "Poisson");
        }
    }
}

TEST_F(RenderBoxes, ExposureWeightsSlidersCurveAndSignals)
{
    UIExposureWeights box;
    box.resize(300, 260);
    box.show();
    QSignalSpy changed(&box, &UIExposureWeights::valuesChanged);
    PanoDef def(0);
    box.getValues(&def);
    EXPECT_FALSE(def.render_exposure_weights);
    EXPECT_FLOAT_EQ(def.exposureWeighting.Tone(), 0.5f);
    EXPECT_FLOAT_EQ(def.exposureWeighting.Dark(), 0.4f);
    EXPECT_FLOAT_EQ(def.exposureWeighting.Light(), 0.4f);

    def.exposureWeighting.Set(0.7f, 0.25f, 0.6f);
    def.render_exposure_weights = true;
    box.setValues(&def);
    EXPECT_EQ(box.horizontalSliderMidtone->value(), 70);
    EXPECT_EQ(box.horizontalSliderDark->value(), 25);
    EXPECT_EQ(box.horizontalSliderLight->value(), 60);
    EXPECT_TRUE(box.checkBoxUseExposureWeights->isChecked());
    EXPECT_EQ(changed.count(), 0);
    PanoDef back(0);
    box.getValues(&back);
    EXPECT_EQ(back.exposureWeighting, def.exposureWeighting);
    EXPECT_TRUE(back.render_exposure_weights);
    // The curve is drawn: the darkest column's weight is low, so its top
    // rows stay white while the best-exposed column is filled near the top.
    const QImage picture = box.pixmap().toImage();
    ASSERT_GT(picture.width(), 10);
    const int best = int(0.7 * (picture.width() - 1));
    EXPECT_EQ(picture.pixelColor(1, 5), QColor(Qt::white));
    EXPECT_NE(picture.pixelColor(best, 5), QColor(Qt::white));

    // Enabled: sliders and Reset report; unticking reports; disabled: silent.
    box.horizontalSliderMidtone->setValue(40);
    EXPECT_EQ(changed.count(), 1);
    box.toolButtonReset->click();
    EXPECT_EQ(box.horizontalSliderDark->value(), 50);
    const int afterReset = changed.count();
    EXPECT_GE(afterReset, 2);
    box.checkBoxUseExposureWeights->click();
    EXPECT_EQ(changed.count(), afterReset + 1);
    box.horizontalSliderLight->setValue(20);
    box.toolButtonReset->click();
    EXPECT_EQ(changed.count(), afterReset + 1);

    // A flag clear in the definition wins over an enabled curve.
    def.render_exposure_weights = false;
    box.setValues(&def);
    EXPECT_FALSE(box.checkBoxUseExposureWeights->isChecked());
    box.getValues(&back);
    EXPECT_FALSE(back.exposureWeighting.IsEnabled());

    // A frame one pixel wide draws nothing and does not fail.
    box.frameGraphic->setFixedWidth(1);
    box.resize(1, 260);
    box.horizontalSliderMidtone->setValue(55);
    VoxTest::saveScreenshot(&box, "UIExposureWeights");
}

TEST_F(RenderBoxes, InterpolatorAndExportedDataBoxes)
{
    UIInterpolatorSettings interp;
    QSignalSpy changed(&interp, &UIInterpolatorSettings::Changed);
    EXPECT_EQ(interp.m_cbInterpolator->currentIndex(), 0);
    PanoDatas d;
    d.render_interpolation = 5;
    interp.SetValues(&d);
    EXPECT_EQ(interp.m_cbInterpolator->currentText(), "Spline36");
    interp.SetValues(&d);
    EXPECT_EQ(changed.count(), 1);
    interp.m_cbInterpolator->setCurrentIndex(3);
    EXPECT_EQ(interp.GetValues(&d), 3);
    d.render_interpolation = 9; // a code the list lacks comes back unchanged
    interp.SetValues(&d);
    EXPECT_EQ(interp.GetValues(&d), 9);

    UIOutputData data;
    QSignalSpy dataChanged(&data, &UIOutputData::Changed);
    PanoDatas o;
    o.render_outputLayers = 1;
    data.SetValues(&o, false, true, true);
    EXPECT_FALSE(data.m_cbLayers->isEnabled());
    EXPECT_FALSE(data.m_cbLayers->isChecked());
    EXPECT_TRUE(data.m_cbEmbedAll->isEnabled());
    EXPECT_EQ(dataChanged.count(), 0);
    data.GetValues(&o);
    EXPECT_EQ(o.render_outputLayers, 0);
    data.m_cbPictures->click();
    data.m_cbEmbedAll->click();
    EXPECT_EQ(dataChanged.count(), 2);
    data.m_cbNoAlpha->click();
    EXPECT_EQ(dataChanged.count(), 2);
    data.GetValues(&o);
    EXPECT_TRUE(o.render_outputPictures);
    EXPECT_TRUE(o.render_embedAll);
    EXPECT_TRUE(o.render_removeAlpha);
}

// The hidden mode's store as a named pipe (every settings page and render
// dialog builds this box): not opened, the item not offered, said once.
TEST_F(RenderBoxes, APipeAsTheHiddenModeStoreIsNotOpened)
{
    QDir().mkpath(dir.filePath(QStringLiteral("native/Orvek")));
    const QString path = dir.filePath(QStringLiteral("native/Orvek/VistamerOxel2.5.conf"));
    VoxTest::WatchedPipe pipe(path);
    ASSERT_TRUE(pipe.made);
    VoxTest::LoggedMessages logged;
    for (int box = 0; box < 2; ++box) {
        UIBlendSettings blend;
        EXPECT_EQ(blend.comboBoxBlendMode->count(), 3);
    }
    EXPECT_FALSE(pipe.opened());
    EXPECT_TRUE(pipe.stillAPipe());
    EXPECT_EQ(logged.countHolding(QStringLiteral("The settings file %1 is a named pipe").arg(path)), 1);
}

// A damaged typed value in the hidden mode's store once ended the program
// at Edit > Settings… or a card's render button: the box opens, the value is
// set aside (said once), and the store's other key still counts.
TEST_F(RenderBoxes, ADamagedValueInTheHiddenModeStoreIsSetAside)
{
    const QString path = dir.filePath(QStringLiteral("native/Orvek/VistamerOxel2.5.conf"));
    const QByteArray damaged = QByteArray("[General]\nPoisson=marbled\nx=") + VoxTest::kDamagedValue + "\n";
    ASSERT_TRUE(VoxTest::writeFile(path, damaged));
    VoxTest::StoreNotices notices;
    for (int box = 0; box < 2; ++box) {
        UIBlendSettings blend;
        EXPECT_EQ(blend.comboBoxBlendMode->count(), 4);
    }
    EXPECT_EQ(notices.said, QStringList{VoxTest::setAsideMessage(path, QStringLiteral("x"))});
    EXPECT_EQ(VoxTest::readFile(path + QStringLiteral(".damaged")), damaged);
}
