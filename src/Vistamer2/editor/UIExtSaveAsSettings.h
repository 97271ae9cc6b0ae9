#pragma once
// "Save project and images": saves the panorama's project under a new name
// and copies or moves every picture into one folder made from a template
// ("%p" the project's folder, "%a" its base name), re-pointing the pictures
// to their new files. Nothing is touched when two pictures would share one
// file name there; an existing file is replaced only once its replacement is
// complete; a cancelled or failed run puts moved pictures back and leaves
// the panorama as it was.
#include "Vistamer2/views/WDialog.h"
#include "ui_UIExtSaveAsSettings.h"

class Pano;
class ZuiWidgetToolHelp;

class UIExtSaveAsSettings : public WDialog, public Ui::UIExtSaveAsSettingsClass
{
    Q_OBJECT
public:
    UIExtSaveAsSettings(Pano *pano, const QString &projectFile, QWidget *parent = nullptr);
    ~UIExtSaveAsSettings() override;

    // The output folder of `folderTemplate` for `projectFile`: absolute and cleaned.
    static QString PictureFolder(const QString &folderTemplate, const QString &projectFile);
    QString GetPictureFolder() const;
    void UpdateWidgets();

    QString folderTemplate() const { return m_folderTpl; }
    bool moveAction() const { return m_action; }
    ZuiWidgetToolHelp *templateHelp() const { return m_templateHelp; }

    // Copies `from` over `to` through a temporary file beside `to`, renamed
    // over it once complete: an existing `to` is replaced only by a whole
    // copy, and a failed copy leaves no file behind. Empty on success, else
    // the reason.
    static QString CopyFile(const QString &from, const QString &to);
    // Moves `from` to `to`, replacing an existing `to` in one step (across
    // file systems: a complete copy, then the original removed).
    static QString MoveFile(const QString &from, const QString &to);

protected slots:
    void OnOK();
    void OnCancel();
    void OnRestoreDefault();
    void OnLETemplateTextChanged(QString text);
    void OnPBFolderTplBrowseClicked();

private:
    bool findNameClash(const QStringList &sources);
    void rollBack(const QMap<QString, QString> &moved) const;

    Pano *m_pano;
    QString m_projectFile;
    QString m_folderTpl;
    bool m_action = false; // true: move
    bool m_updating = false;
    ZuiWidgetToolHelp *m_templateHelp = nullptr;
};
