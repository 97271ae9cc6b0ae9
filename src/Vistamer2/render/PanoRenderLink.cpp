#include "Vistamer2/render/PanoRenderLink.h"

#include "VistamerKernel/controller/Pano.h"

#include <QCoreApplication>

PanoDef *PanoRenderLink::Lock()
{
    PanoDef *def = nullptr;
    m_pano->Lock(&def, nullptr);
    return def;
}

void PanoRenderLink::Unlock() { m_pano->Unlock(); }
void PanoRenderLink::GetMaxSize(int &width, int &height) { m_pano->GetMaxSize(width, height); }
// The render settings change in place: recorded as a step of the history,
// so an undo in the editor never takes them back without a word.
void PanoRenderLink::SetDirty() { m_pano->RecordInPlaceChange(QCoreApplication::translate("Pano", "Render settings")); }
QObject *PanoRenderLink::Notifier() { return m_pano; }
