#pragma once
// EditorToolPanel: what the editor window needs of a side panel shown in the
// "Current tool" dock: its checkable tool action, the panorama binding and
// the pending-edits protocol (isDirty / dirtyValidation) looked up by name.
#include "Vistamer2/tools/EditorPendingEdits.h"

#include <QAction>
#include <QWidget>

class Pano;

class EditorToolPanel : public QWidget, public EditorPendingEdits
{
    Q_OBJECT
public:
    EditorToolPanel(QWidget *parent, const QString &actionText, const QString &icon);
    QAction *toolAction() const { return m_toolAction; }
    virtual void SetPano(Pano *pano) { m_pano = pano; }

    Q_INVOKABLE bool isDirty() { return query(); }
    Q_INVOKABLE void dirtyValidation(int mode) { answer(mode); }

protected:
    QAction *m_toolAction;
    Pano *m_pano = nullptr;
};
