#include "Vistamer2/mainwindow/VistamerSplash.h"

#include "Vistamer2/app/ShellHelpers.h"

VistamerSplash::VistamerSplash(const QPixmap &pixmap, Qt::WindowFlags flags) : ZuiSplashScreen(pixmap, QString(), flags)
{
    setObjectName(QStringLiteral("VistamerSplash"));
    m_title = ::windowTitle(false, true);
}

VistamerSplash::~VistamerSplash() = default;
