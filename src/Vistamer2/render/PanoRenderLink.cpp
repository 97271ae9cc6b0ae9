#include "Vistamer2/render/PanoRenderLink.h"

#include "VistamerKernel/controller/Pano.h"

PanoDef *PanoRenderLink::Lock()
{
    PanoDef *def = nullptr;
    m_pano->Lock(&def, nullptr);
    return def;
}

void PanoRenderLink::Unlock() { m_pano->Unlock(); }
void PanoRenderLink::GetMaxSize(int &width, int &height) { m_pano->GetMaxSize(width, height); }
void PanoRenderLink::SetDirty() { m_pano->SetDirty(true); }
QObject *PanoRenderLink::Notifier() { return m_pano; }
