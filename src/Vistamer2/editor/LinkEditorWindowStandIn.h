#pragma once
// Stand-in of the link and control-point editor window inside the editor
// window until its view is the panorama view the real window (UILinkEditor2)
// needs: it makes the editor's link tool and is bound to the panorama.
#include "Vistamer2/editor/WHLinkEditor.h"

#include <QWidget>

class Pano;
class SelectionManager;

class LinkEditorWindowStandIn : public QWidget
{
    Q_OBJECT
public:
    LinkEditorWindowStandIn(SelectionManager *selection, QWidget *parent) : QWidget(parent), m_selection(selection) {}
    void CreateLinkEditorLayer(QWidget *view) { m_whLinkEditor = new LinkEditorToolStandIn(view); }
    void SetPano(Pano *pano) { m_pano = pano; }
    void ConnectPano() { connected = true; }
    void DisconnectPano() { connected = false; }
    bool connected = false;
    LinkEditorToolStandIn *m_whLinkEditor = nullptr;

private:
    SelectionManager *m_selection;
    Pano *m_pano = nullptr;
};
