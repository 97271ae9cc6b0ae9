#pragma once
// The "Circular crop" page of the picture properties dialogs: the picture
// list panel with the circle editor, stepping through the fisheye pictures.
#include "Vistamer2/pictures/UIImageDefListSettings.h"

class WCircularCropSettings;

class UICircularCropSettings : public UIImageDefListSettings
{
    Q_OBJECT
public:
    explicit UICircularCropSettings(QWidget *parent = nullptr);
    ~UICircularCropSettings() override;

    // The editor keeps the circles of pictures it already knows.
    void SetImageDefs(const QList<QPointer<ImageDef>> &list);
    WCircularCropSettings *Editor() const { return m_editor; }

    void ShowImage(ImageDef *picture) override;
    void ApplyAll() override;

public slots:
    bool OnOK() override;
    bool OnCancel() override;
    bool OnRestoreDefault() override;

private:
    WCircularCropSettings *m_editor;
};
