/*
 * Holds the one set of services the render windows share and opens output folders for them.
 * OpenFolderOrSayMissing builds on OpenFolderInFileBrowser and adds the warning.
 */
#include "Vistamer2/render/RenderPanoLink.h"

#include "VistamerKernel/managers/SettingsManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

RenderServices &RenderServices::instance()
{
    // Built on the first call and shared from then on, so what start-up sets here is seen by later
    // callers.
    static RenderServices services;
    return services;
}

SettingsManager *RenderServices::currentSettings()
{
    SettingsManager *s = instance().settings;
    return s ? s : appSettings();
}

bool OpenFolderInFileBrowser(const QString &folder)
{
    const QFileInfo info(folder);
    // A plain file is turned down here like a missing folder.
    const QString canonical = info.isDir() ? info.canonicalFilePath() : QString();
    if (canonical.isEmpty())
        return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(canonical));
    return true;
}

bool OpenFolderOrSayMissing(QWidget *parent, const QString &folder)
{
    // A relative name would be found from the program's working folder.
    if (QFileInfo(folder).isAbsolute() && OpenFolderInFileBrowser(folder))
        return true;
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("OpenFolder", "Open folder"),
                    QCoreApplication::translate("OpenFolder", "The folder %1 does not exist.")
                        .arg(QDir::toNativeSeparators(folder)),
                    QMessageBox::Ok, parent);
    // Plain text keeps markup characters in a folder name from being rendered as formatting.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}
