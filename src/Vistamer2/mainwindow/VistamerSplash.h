#pragma once
// VistamerSplash: the start-up splash and about box, the toolkit's splash
// screen with the program's title.
#include "Zui/ZuiSplashScreen.h"

class VistamerSplash : public ZuiSplashScreen
{
    Q_OBJECT
public:
    explicit VistamerSplash(const QPixmap &pixmap, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VistamerSplash() override;
    QString title() const { return m_title; }
    QString thanks() const { return m_thanks; }
};
