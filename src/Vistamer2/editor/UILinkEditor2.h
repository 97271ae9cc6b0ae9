#pragma once
// Stand-in of the link and control-point editor window: it makes the link
// editor layer on the view and is bound to the panorama while that tool is on.
#include "Vistamer2/editor/WHLinkEditor.h"

#include <QWidget>

class Pano;
class SelectionManager;

class UILinkEditor2 : public QWidget
{
    Q_OBJECT
public:
    UILinkEditor2(SelectionManager *selection, QWidget *parent) : QWidget(parent), m_selection(selection) {}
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
