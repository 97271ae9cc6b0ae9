/*
 * Moves the render defaults of one PanoDatas record, plus the render-done sound kept in the
 * program settings, into a page of controls and back. SetValues and GetValues are the two
 * directions: the constructor and restore use the first, accept the second, so the record and the
 * settings change only on accept. A change in the format box goes through followFormat, which
 * reads the controls into a scratch record and shows that again, because the output box depends on
 * what the format allows. m_updating keeps this refresh from setting itself off. Either the record
 * or the settings may be absent.
 */
#include "Vistamer2/render/UIRenderSettings.h"

#include "Vistamer2/render/RenderCompletion.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/Zui.h"
#include "Zui/ZuiWidgetToolHelp.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QRegularExpressionValidator>

#include <cmath>

namespace {
// Marks a stored sound that is looked up by name. It pairs with the "Sound" search path name used
// in SoundSetting and SoundPath, so both must change together; SoundPath cuts off exactly this
// length, turning "Sound:done.wav" into "done.wav".
const QString kSoundAlias = QStringLiteral("Sound:");

QString text(const char *t) { return QCoreApplication::translate("UIRenderSettings", t); }

// The pattern describes the text that is allowed, here a run of characters outside the listed
// ones. It filters typing only: setText bypasses a validator, so a stored value with such
// characters still shows. The field owns the validator.
void refuse(QLineEdit *field, const QString &pattern)
{
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), field));
}

bool ctrlHeld() { return QGuiApplication::keyboardModifiers() & Qt::ControlModifier; }
} // namespace

UIRenderSettings::UIRenderSettings(PanoDatas *record, QWidget *parent) : ZuiWidgetSettings(parent), m_record(record)
{
    setupUi(this);
    // A folder template may hold separators and a drive colon, so "out/day1" passes here. The file
    // name field also refuses backslash, slash and colon, which keeps it to a single path part.
    refuse(m_leFolderTpl, QStringLiteral("[^?*\"<>|]*"));
    refuse(m_leFilenameTpl, QStringLiteral("[^\\\\/:?*\"<>|]*"));
    refuse(m_leSoundPath, QStringLiteral("[^?*\"<>|]*"));
    // Completes drives, folders and files while a sound path is typed; model and completer are
    // children of the page and go with it.
    auto *model = new QFileSystemModel(this);
    model->setFilter(QDir::Drives | QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    m_leSoundPath->setCompleter(new QCompleter(model, this));
    m_uiFileFormat->SetRemoveAlphaVisible(false);

    auto help = [this](const char *title, const QString &body, const char *name) {
        auto *panel = new ZuiWidgetToolHelp(this);
        panel->setObjectName(QLatin1String(name));
        panel->setWindowTitle(text(title));
        panel->SetTitle(text(QT_TRANSLATE_NOOP("UIRenderSettings", "Template syntax")));
        panel->SetHelp(body);
        return panel;
    };
    m_filenameHelp = help("Rendering file template", PanoDef::GetRenderTemplateHelp(), "m_filenameHelp");
    m_folderHelp = help("Rendering folder template", PanoDef::GetProjectTemplateHelp(), "m_folderHelp");

    // Spin box and slider drive each other. The loop ends by itself, because setValue with the
    // value already held emits no valueChanged: typing 50 moves the slider, whose signal sets the
    // spin box to 50 again and stops there.
    connect(m_spinPercent, QOverload<int>::of(&QSpinBox::valueChanged), m_sliderPercent, &QSlider::setValue);
    connect(m_sliderPercent, &QSlider::valueChanged, m_spinPercent, &QSpinBox::setValue);
    connect(m_pbFilenameTpl, &QPushButton::clicked, m_filenameHelp, &QWidget::show);
    connect(m_pbFolderTpl, &QPushButton::clicked, m_folderHelp, &QWidget::show);
    connect(m_pbFolderTplBrowse, &QPushButton::clicked, this, &UIRenderSettings::OnFolderTPLBrowse);
    connect(m_pbSoundPlay, &QPushButton::clicked, this, &UIRenderSettings::OnSoundPlayClicked);
    connect(m_pbSoundBrowse, &QPushButton::clicked, this, &UIRenderSettings::OnSoundBrowseClicked);
    connect(m_uiFileFormat, &ZuiGroupBoxPictureFileFormat::Changed, this, &UIRenderSettings::OnUIFileFormatChanged);

    if (m_record)
        SetValues(*m_record);
    // Without current settings the sound controls start from a default SettingsDatas.
    const SettingsManager *s = RenderServices::currentSettings();
    const SettingsDatas defaults;
    loadSound(s ? s->soundRenderDoneEnable : defaults.soundRenderDoneEnable,
              s ? s->soundRenderDoneFullFilename : defaults.soundRenderDoneFullFilename);
}

UIRenderSettings::~UIRenderSettings() = default;

// Percent and DPI lose their fraction on the way in: 66.7 shows as 66, and a later GetValues
// writes 66.0 back.
void UIRenderSettings::SetValues(const PanoDatas &datas)
{
    // The format box also announces a programmatic resolution.
    const bool kept = m_updating;
    m_updating = true;
    m_spinPercent->setValue(int(std::trunc(datas.render_percent)));
    m_uiInterpolatorSetting->SetValues(&datas);
    m_uiBlendSetting->setValues(&datas);
    m_uiFileFormat->SetFormat(datas.render_fileType);
    m_uiFileFormat->SetDepth(datas.render_fileDepth);
    m_uiFileFormat->SetCompression(datas.render_fileCompression);
    m_uiFileFormat->SetDpi(int(std::trunc(datas.render_fileDPI)));
    // Must follow the format calls above, since the embed and alpha answers passed on here are
    // those of the format just set.
    m_uiOutputData->SetValues(&datas, true, m_uiFileFormat->IsEmbedEnabled(), m_uiFileFormat->IsAlphaEnabled());
    m_leFilenameTpl->setText(datas.render_filenameTpl);
    m_leFolderTpl->setText(datas.render_folderTpl);
    (datas.render_overwrite ? m_rbOutputOverwrite : m_rbOutputAutoNumber)->setChecked(true);
    // Putting the earlier flag back, rather than clearing it, keeps an outer guard in force when
    // the call is nested.
    m_updating = kept;
}

// Fields without a control keep what the caller put in datas, which is why followFormat starts
// from a copy of the record.
void UIRenderSettings::GetValues(PanoDatas &datas) const
{
    datas.render_percent = float(m_spinPercent->value());
    datas.render_fileType = m_uiFileFormat->GetFormat();
    datas.render_fileDepth = m_uiFileFormat->GetDepth();
    datas.render_fileCompression = m_uiFileFormat->GetCompression();
    datas.render_fileDPI = float(m_uiFileFormat->GetDpi());
    m_uiInterpolatorSetting->GetValues(&datas);
    m_uiBlendSetting->getValues(&datas);
    m_uiOutputData->GetValues(&datas);
    datas.render_filenameTpl = m_leFilenameTpl->text();
    datas.render_overwrite = m_rbOutputOverwrite->isChecked();
    datas.render_folderTpl = m_leFolderTpl->text();
}

QString UIRenderSettings::SoundSetting(const QString &file)
{
    if (file.isEmpty())
        return QString();
    // An alias that names no file anywhere is kept as it stands.
    if (file.startsWith(kSoundAlias))
        return file;
    const QFileInfo info(file);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    for (const QString &path : QDir::searchPaths(QStringLiteral("Sound"))) {
        // With "C:/app/sounds" as a search path, "C:/app/sounds/done.wav" is stored as
        // "Sound:done.wav", while "C:/app/sounds/new/done.wav" lies in another folder and is
        // stored in full. Both sides have native separators by now, so slash style does not
        // matter, but letter case does.
        if (QDir::toNativeSeparators(path) == folder)
            return kSoundAlias + info.fileName();
    }
    return QDir::toNativeSeparators(info.absoluteFilePath());
}

QString UIRenderSettings::SoundPath(const QString &setting)
{
    if (!setting.startsWith(kSoundAlias))
        return setting.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(setting).absoluteFilePath());
    const QString name = setting.mid(kSoundAlias.size());
    // The first search folder holding a regular file of that name wins, so the order of the paths
    // decides between duplicates.
    for (const QString &path : QDir::searchPaths(QStringLiteral("Sound"))) {
        const QFileInfo candidate(QDir(path).filePath(name));
        if (candidate.isFile())
            return QDir::toNativeSeparators(candidate.absoluteFilePath());
    }
    // An alias without a match lands in the text field unchanged, and SoundSetting passes it
    // through again on accept, so an unresolved sound survives the page.
    return setting;
}

void UIRenderSettings::loadSound(bool enabled, const QString &setting)
{
    m_cbSound->setChecked(enabled);
    m_leSoundPath->setText(SoundPath(setting));
}

void UIRenderSettings::showEvent(QShowEvent *event) { ZuiWidgetSettings::showEvent(event); }

bool UIRenderSettings::accept()
{
    if (m_record)
        GetValues(*m_record);
    // The field shows a full path, so it is folded back into the alias form where possible. A
    // missing record or missing settings skips its own half, and the page still reports success.
    if (SettingsManager *s = RenderServices::currentSettings()) {
        s->algorithm_showAdvanced = m_uiBlendSetting->m_advancedVisible;
        s->soundRenderDoneEnable = m_cbSound->isChecked();
        s->soundRenderDoneFullFilename = SoundSetting(m_leSoundPath->text());
    }
    return true;
}

bool UIRenderSettings::reject() { return ZuiWidgetSettings::reject(); }

void UIRenderSettings::restore()
{
    SetValues(PanoDatas());
    const SettingsDatas defaults;
    loadSound(defaults.soundRenderDoneEnable, defaults.soundRenderDoneFullFilename);
}

// Re-shows the page with the user's unsaved edits laid over a copy of the record, so that the
// output box gets the current format's embed and alpha answers. m_record itself is not written.
void UIRenderSettings::followFormat(bool embedFromFormat)
{
    // SetValues changes the format box, whose signal leads back here; without this test the
    // refresh could recurse.
    if (m_updating)
        return;
    PanoDatas copy = m_record ? *m_record : PanoDatas();
    GetValues(copy);
    // The output box still holds the embed choice made under the former format, so the format
    // box's own state replaces it.
    if (embedFromFormat)
        copy.render_embedAll = m_uiFileFormat->GetEmbedState();
    SetValues(copy);
}

void UIRenderSettings::OnUIFileFormatChanged() { followFormat(true); }
void UIRenderSettings::OnUIOutputDataChanged() { followFormat(false); }

void UIRenderSettings::OnFolderTPLBrowse()
{
    // With Control held the button opens the folder and leaves the field alone.
    if (ctrlHeld()) {
        OpenFolderInFileBrowser(m_leFolderTpl->text());
        return;
    }
    const QString chosen =
        QFileDialog::getExistingDirectory(this, text(QT_TRANSLATE_NOOP("UIRenderSettings", "Select a path")),
                                          m_leFolderTpl->text(), QFileDialog::ShowDirsOnly | ZuiFileDialogOptions());
    // A cancelled dialog returns an empty string, which must not wipe the field.
    if (!chosen.isEmpty())
        m_leFolderTpl->setText(chosen);
}

void UIRenderSettings::OnSoundBrowseClicked()
{
    if (ctrlHeld()) {
        OpenFolderInFileBrowser(QFileInfo(m_leSoundPath->text()).absolutePath());
        return;
    }
    const QString filter = text(QT_TRANSLATE_NOOP("UIRenderSettings", "Wav files (*.wav)"));
    QString selected = filter;
    const QString chosen =
        QFileDialog::getOpenFileName(this, text(QT_TRANSLATE_NOOP("UIRenderSettings", "Open file")),
                                     m_leSoundPath->text(), filter, &selected, ZuiFileDialogOptions());
    if (!chosen.isEmpty())
        m_leSoundPath->setText(chosen);
}

void UIRenderSettings::OnSoundPlayClicked() { RenderCompletion::PlaySound(m_leSoundPath->text()); }
