#pragma once
// EditorToolLayer: the common part of the editor's tool layers drawn over
// the panorama view: a layer of the view (WLayer) with a titled enable
// action, a tool panel for the "Current tool" dock, the panorama binding,
// its settings record behind a version word, and the pending-edits protocol
// (isDirty / dirtyValidation) that the window looks up by name.
#include "Vistamer2/tools/EditorPendingEdits.h"
#include "Vistamer2/views/WLayer.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

class Pano;

class EditorToolLayer : public WLayer, public EditorPendingEdits
{
    Q_OBJECT
public:
    // `view` is the panorama view (any WImage5); another widget only
    // parents the layer, which then gets no events.
    EditorToolLayer(QWidget *view, const QString &actionText, const QString &icon);
    ~EditorToolLayer() override;

    QWidget *GetToolWidget() override { return m_toolWidget; }
    virtual void SetPano(Pano *pano) { m_pano = pano; }

    // The layer's settings behind its own version word; RestoreState
    // ignores bytes that another writer (or another version) wrote.
    QByteArray SaveState() const;
    bool RestoreState(const QByteArray &state);
    QByteArray settingsBytes; // the layer's own settings record

    Q_INVOKABLE bool isDirty() { return query(); }
    Q_INVOKABLE void dirtyValidation(int mode) { answer(mode); }

protected:
    QPointer<QWidget> m_toolWidget;
    Pano *m_pano = nullptr;
    quint32 m_stateTag = 0; // 0: the layer stores no state
};
