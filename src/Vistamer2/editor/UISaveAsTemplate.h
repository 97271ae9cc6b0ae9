#pragma once
// UISaveAsTemplate: "Save as a template". Writes the panorama's project as a
// named template into the user's templates folder; the panorama stays tied
// to its own project file and keeps its modified mark.
#include <QDialog>

class Pano;
class QComboBox;
class QDialogButtonBox;

class UISaveAsTemplate : public QDialog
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
    QComboBox *m_cbTemplateName = nullptr;
    QDialogButtonBox *m_dbBox = nullptr;
};
