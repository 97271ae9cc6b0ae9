#pragma once
// The "Render" settings page: the render defaults of one PanoDatas record
// (the global defaults or a group's), the blending box's advanced switch and
// the render-done sound. Everything stays in the controls until accept;
// restore reloads the controls from the defaults only.
#include "Zui/ZuiWidgetSettings.h"
#include "ui_UIRenderSettings.h"

class PanoDatas;
class ZuiWidgetToolHelp;

class UIRenderSettings : public ZuiWidgetSettings, public Ui::UIRenderSettingsClass
{
    Q_OBJECT
public:
    explicit UIRenderSettings(PanoDatas *record, QWidget *parent = nullptr);
    ~UIRenderSettings() override;

    void SetValues(const PanoDatas &datas);
    void GetValues(PanoDatas &datas) const;

    // The stored form of a chosen sound file: "Sound:" + its name when its
    // folder is one of the "Sound" search paths (exact text), otherwise its
    // native absolute path; empty stays empty.
    static QString SoundSetting(const QString &file);
    // The real path a stored sound setting names.
    static QString SoundPath(const QString &setting);

    ZuiWidgetToolHelp *filenameHelp() const { return m_filenameHelp; }
    ZuiWidgetToolHelp *folderHelp() const { return m_folderHelp; }

protected slots:
    void OnFolderTPLBrowse();
    void OnSoundBrowseClicked();
    void OnSoundPlayClicked();
    void OnUIFileFormatChanged();
    void OnUIOutputDataChanged();

public slots:
    bool accept() override;
    bool reject() override;
    void restore() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followFormat(bool embedFromFormat);
    void loadSound(bool enabled, const QString &setting);

    PanoDatas *m_record = nullptr;
    ZuiWidgetToolHelp *m_filenameHelp = nullptr;
    ZuiWidgetToolHelp *m_folderHelp = nullptr;
    bool m_updating = false;
};
