#include "Vistamer2/render/RenderPanoLink.h"

#include "VistamerKernel/managers/SettingsManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

RenderServices &RenderServices::instance()
{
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
    const QString canonical = info.isDir() ? info.canonicalFilePath() : QString();
    if (canonical.isEmpty())
        return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(canonical));
    return true;
}
