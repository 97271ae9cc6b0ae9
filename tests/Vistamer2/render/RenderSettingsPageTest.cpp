// The render settings page: loading and storing a defaults record, the
// sound setting's two stored forms, the template fields' refused
// characters, the exported-data box following the format before OK, and
// Restore Defaults that changes only the controls.
#include "RenderUiFixture.h"

#include "Vistamer2/render/UIBlendSettings.h"
#include "Vistamer2/render/UIInterpolatorSettings.h"
#include "Vistamer2/render/UIOutputData.h"
#include "Vistamer2/render/UIRenderSettings.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "Zui/ZuiGroupBoxPictureFileFormat.h"
#include "Zui/ZuiWidgetToolHelp.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace {

// Gives the tests a defaults record, two "Sound" search folders and a third folder outside them,
// each holding a notify.wav. A page is built over the record's address and the settings store that
// the base fixture installs, its controls are driven directly, and what accept() or reject()
// leaves in both is read back. Anything the page is to load has to be set before the page is
// constructed. The record is a fixture member, so it outlives the pages, which are locals of the
// test bodies.
struct RenderSettingsPage : VoxTest::RenderUiFixture
{
    void SetUp() override
    {
        RenderUiFixture::SetUp();
        // Qt keeps search paths for the whole process, so the old list is kept for TearDown.
        // Without that, later tests would resolve "Sound:" into a scratch folder that is gone.
        keptSoundPaths = QDir::searchPaths("Sound");
        userSound = dir.filePath("user/Sound");
        installSound = dir.filePath("install/Sound");
        elsewhere = dir.filePath("elsewhere");
        for (const QString &folder : {userSound, installSound, elsewhere}) {
            QDir().mkpath(folder);
            // The files have to exist, since Qt resolves "Sound:notify.wav" to the first search
            // folder that holds the file. Their content is never needed, so they stay empty.
            QFile f(folder + "/notify.wav");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QDir::setSearchPaths("Sound", {userSound, installSound});
        // The fractions tell truncation from rounding: 37.9 must show as 37 and 300.7 as 300,
        // where rounding would give 38 and 301.
        record.render_percent = 37.9f;
        record.render_overwrite = false;
        record.render_fileType = "tif";
        record.render_fileDPI = 300.7f;
        record.render_filenameTpl = "%a_%s";
        record.render_folderTpl = "%l";
        record.render_interpolation = 4;
    }
    void TearDown() override
    {
        QDir::setSearchPaths("Sound", keptSoundPaths);
        RenderUiFixture::TearDown();
    }
    QStringList keptSoundPaths;
    QString userSound, installSound, elsewhere;
    PanoDatas record;
};

} // namespace

TEST_F(RenderSettingsPage, LoadsAndStoresTheRecordOnlyOnAccept)
{
    settings->soundRenderDoneEnable = false;
    settings->soundRenderDoneFullFilename = "Sound:notify.wav";
    UIRenderSettings page(&record);
    EXPECT_EQ(page.windowTitle(), "Render");
    EXPECT_EQ(page.m_spinPercent->value(), 37);
    EXPECT_EQ(page.m_sliderPercent->value(), 37);
    EXPECT_TRUE(page.m_rbOutputAutoNumber->isChecked());
    EXPECT_EQ(page.m_leFilenameTpl->text(), "%a_%s");
    EXPECT_EQ(page.m_leFolderTpl->text(), "%l");
    EXPECT_EQ(page.m_uiFileFormat->GetFormat(), "tif");
    EXPECT_EQ(page.m_uiFileFormat->GetDpi(), 300);
    // The alias is shown as the real file it names (user folder first).
    EXPECT_FALSE(page.m_cbSound->isChecked());
    EXPECT_EQ(page.m_leSoundPath->text(), QDir::toNativeSeparators(userSound + "/notify.wav"));

    // The slider and the spin box follow each other; nothing reaches the record before OK.
    page.m_sliderPercent->setValue(60);
    EXPECT_EQ(page.m_spinPercent->value(), 60);
    page.m_rbOutputOverwrite->click();
    // This tick survives the reject() below, as the page object stays in use. It is what the later
    // accept() stores as true.
    page.m_cbSound->click();
    EXPECT_FLOAT_EQ(record.render_percent, 37.9f);
    EXPECT_TRUE(page.reject());
    EXPECT_FLOAT_EQ(record.render_percent, 37.9f);
    EXPECT_FALSE(record.render_overwrite);
    EXPECT_FALSE(settings->soundRenderDoneEnable);

    page.m_spinPercent->setValue(37);
    page.m_rbOutputAutoNumber->click();
    page.m_uiBlendSetting->m_advancedVisible = true;
    EXPECT_TRUE(page.accept());
    // The spin box holds whole numbers, so accepting the 37 that was loaded from 37.9 still drops
    // the fraction.
    EXPECT_FLOAT_EQ(record.render_percent, 37.0f);
    EXPECT_FALSE(record.render_overwrite);
    EXPECT_FLOAT_EQ(record.render_fileDPI, 300.0f);
    EXPECT_EQ(record.render_interpolation, 4);
    EXPECT_EQ(record.render_folderTpl, "%l");
    EXPECT_TRUE(settings->soundRenderDoneEnable);
    EXPECT_TRUE(settings->algorithm_showAdvanced);
    // The field held the real path, so accept() has to turn it back into the alias.
    EXPECT_EQ(settings->soundRenderDoneFullFilename, "Sound:notify.wav");
}

TEST_F(RenderSettingsPage, SoundFileIsStoredAsAliasOnlyInsideASoundFolder)
{
    struct Case
    {
        QString chosen;
        QString stored;
    };
    const QString upper = userSound;
    QString otherCase = upper;
    // Only the letter case differs from a search folder, and that is enough for the path to be
    // stored in full: the match is case-sensitive.
    otherCase.replace("Sound", "SOUND");
    const Case cases[] = {
        {userSound + "/notify.wav", "Sound:notify.wav"},
        {installSound + "/notify.wav", "Sound:notify.wav"},
        {elsewhere + "/notify.wav", QDir::toNativeSeparators(elsewhere + "/notify.wav")},
        {otherCase + "/notify.wav", QDir::toNativeSeparators(otherCase + "/notify.wav")},
        {"", ""},
    };
    // One page serves all the rows, so every accept() has to replace the value stored by the row
    // before.
    UIRenderSettings page(&record);
    for (const Case &c : cases) {
        page.m_leSoundPath->setText(c.chosen);
        page.accept();
        EXPECT_EQ(settings->soundRenderDoneFullFilename, c.stored) << c.chosen.toStdString();
    }
    // Played whatever the check box says; a missing file plays nothing.
    QStringList played;
    RenderServices::instance().playSound = [&played](const QString &f) { played << f; };
    page.m_cbSound->setChecked(false);
    page.m_leSoundPath->setText(elsewhere + "/notify.wav");
    page.m_pbSoundPlay->click();
    page.m_leSoundPath->setText(elsewhere + "/missing.wav");
    page.m_pbSoundPlay->click();
    // The hook holds a reference to the local list and the services object outlives this test. The
    // fixture's TearDown does not clear it, so it is reset here.
    RenderServices::instance().playSound = nullptr;
    // A single entry proves both halves: the first click played with the box unticked, the second
    // added nothing.
    EXPECT_EQ(played, QStringList{QFileInfo(elsewhere + "/notify.wav").absoluteFilePath()});
}

TEST_F(RenderSettingsPage, TemplateFieldsRefuseTheirCharacters)
{
    UIRenderSettings page(&record);
    page.show();
    struct Case
    {
        QLineEdit *field;
        QString typed;
        QString kept;
    };
    // The refused sets differ: the file name loses "/" and ":", while the folder keeps both and
    // loses only "?" and "|".
    const Case cases[] = {
        {page.m_leFilenameTpl, "a/b:c?d", "abcd"},
        {page.m_leFolderTpl, "/a/b:c?d|", "/a/b:cd"},
        {page.m_leSoundPath, "/s/x*.wav", "/s/x.wav"},
    };
    for (const Case &c : cases) {
        c.field->clear();
        // Keys arrive one by one, so a refused character is dropped alone and those after it still
        // get in.
        QTest::keyClicks(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.kept) << c.field->objectName().toStdString();
    }
}

TEST_F(RenderSettingsPage, ExportedDataFollowsTheFormatBeforeOk)
{
    record.render_fileType = "psd";
    record.render_embedAll = true;
    record.render_outputLayers = true;
    UIRenderSettings page(&record);
    EXPECT_TRUE(page.m_uiOutputData->m_cbEmbedAll->isEnabled());
    EXPECT_TRUE(page.m_uiOutputData->m_cbEmbedAll->isChecked());
    page.m_uiFileFormat->SetFormat("jpg");
    // Emitted by hand, so the page reacts here whether or not SetFormat() signals by itself.
    emit page.m_uiFileFormat->Changed();
    EXPECT_FALSE(page.m_uiOutputData->m_cbEmbedAll->isEnabled());
    EXPECT_FALSE(page.m_uiOutputData->m_cbEmbedAll->isChecked());
    EXPECT_EQ(record.render_fileType, "psd");
    EXPECT_TRUE(record.render_embedAll);
    page.accept();
    EXPECT_EQ(record.render_fileType, "jpg");
    // The box was cleared by the format change, and accept() writes that cleared state over the
    // record's true.
    EXPECT_FALSE(record.render_embedAll);
}

TEST_F(RenderSettingsPage, RestoreDefaultsChangesOnlyTheControls)
{
    settings->soundRenderDoneEnable = false;
    settings->soundRenderDoneFullFilename = elsewhere + "/notify.wav";
    // The page works on the record itself, so the comparison after reject() needs a copy taken
    // first.
    const PanoDatas before = record;
    UIRenderSettings page(&record);
    page.m_uiBlendSetting->m_advancedVisible = true;
    page.restore();
    EXPECT_EQ(page.m_spinPercent->value(), 100);
    EXPECT_EQ(page.m_uiFileFormat->GetFormat(), "jpg");
    EXPECT_EQ(page.m_leFilenameTpl->text(), "%a");
    EXPECT_EQ(page.m_leFolderTpl->text(), "%p");
    EXPECT_TRUE(page.m_rbOutputOverwrite->isChecked());
    EXPECT_TRUE(page.m_cbSound->isChecked());
    EXPECT_EQ(page.m_leSoundPath->text(), QDir::toNativeSeparators(userSound + "/notify.wav"));
    // The advanced view is not among the defaults: restore() leaves it as it was set.
    EXPECT_TRUE(page.m_uiBlendSetting->m_advancedVisible);
    page.reject();
    EXPECT_FLOAT_EQ(record.render_percent, before.render_percent);
    EXPECT_EQ(record.render_fileType, before.render_fileType);
    EXPECT_EQ(record.render_filenameTpl, before.render_filenameTpl);
    EXPECT_FALSE(settings->soundRenderDoneEnable);
    EXPECT_EQ(settings->soundRenderDoneFullFilename, elsewhere + "/notify.wav");

    // The two help panels.
    page.m_pbFolderTpl->click();
    // The page is shown only further down, and a child inside a hidden window would not count as
    // visible, so the panel must be a window of its own.
    EXPECT_TRUE(page.folderHelp()->isVisible());
    EXPECT_EQ(page.folderHelp()->windowTitle(), "Rendering folder template");
    EXPECT_EQ(page.filenameHelp()->windowTitle(), "Rendering file template");
    page.show();
    VoxTest::saveScreenshot(&page, "UIRenderSettings");
}

TEST_F(RenderSettingsPage, WithoutARecordTheControlsKeepTheFormValues)
{
    UIRenderSettings page(nullptr);
    EXPECT_EQ(page.m_spinPercent->value(), 100);
    // With no record to write to, accept() must still succeed.
    EXPECT_TRUE(page.accept());
}
