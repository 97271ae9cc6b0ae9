#pragma once
// UISaveAsTemplate: "Save as a template". Writes the panorama's project as a
// named template into the user's templates folder; the panorama stays tied
// to its own project file, its modified mark and the last project folder.
#include "Vistamer2/views/WDialog.h"
#include "ui_UISaveAsTemplate.h"

class Pano;

class UISaveAsTemplate : public WDialog, public Ui::UISaveAsTemplateClass
{
    Q_OBJECT
public:
    UISaveAsTemplate(Pano *pano, QWidget *parent);

    // The user templates folder.
    static QString TemplatesFolder();
    // The file a template name is written to, or empty when the name is
    // refused (empty, "." or "..", or holding a path separator).
    static QString TemplatePath(const QString &name);

signals:
    void Accepted();
    void Rejected();

public slots:
    void OnOK();
    void OnCancel();
    void OnRestoreDefault();

private:
    void FillTemplateList();

    Pano *m_pano;
};
