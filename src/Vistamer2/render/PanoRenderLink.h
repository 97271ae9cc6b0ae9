#pragma once
// The render windows' view of a live panorama controller.
#include "Vistamer2/render/RenderPanoLink.h"

class Pano;

class PanoRenderLink : public RenderPanoLink
{
public:
    explicit PanoRenderLink(Pano *pano) : m_pano(pano) {}
    PanoDef *Lock() override;
    void Unlock() override;
    void GetMaxSize(int &width, int &height) override;
    void SetDirty() override;
    QObject *Notifier() override;
    Pano *pano() const { return m_pano; }

private:
    Pano *m_pano;
};
