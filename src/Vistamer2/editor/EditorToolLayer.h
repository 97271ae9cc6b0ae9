#pragma once
// EditorToolLayer: what the editor window needs of a tool layer drawn over
// the panorama view until the layers are built on the view's layer base:
// a checkable enable action, a tool panel for the "Current tool" dock, the
// panorama binding, the view cursor, and the pending-edits protocol
// (isDirty / dirtyValidation) that the window looks up by name.
#include "Vistamer2/editor/EditorPendingEdits.h"

#include <QAction>
#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QWidget>

class Pano;

class EditorToolLayer : public QObject, public EditorPendingEdits
{
    Q_OBJECT
public:
    EditorToolLayer(QWidget *view, const QString &actionText, const QString &icon);
    ~EditorToolLayer() override;

    QAction *GetAction() const { return m_enableAction; }
    QWidget *GetToolWidget() const { return m_toolWidget; }
    bool isEnabled() const { return m_enableAction->isChecked(); }
    // Switching through the action, so the window's slot runs as for a click.
    void setEnabled(bool b);
    void SetCursor(const QCursor &cursor);
    virtual void SetPano(Pano *pano) { m_pano = pano; }

    // The layer's settings behind its own version word; RestoreState
    // ignores bytes that another writer (or another version) wrote.
    QByteArray SaveState() const;
    bool RestoreState(const QByteArray &state);
    QByteArray settingsBytes; // the layer's own settings record

    Q_INVOKABLE bool isDirty() { return query(); }
    Q_INVOKABLE void dirtyValidation(int mode) { answer(mode); }

protected:
    QWidget *m_view;
    QAction *m_enableAction;
    QPointer<QWidget> m_toolWidget;
    Pano *m_pano = nullptr;
    quint32 m_stateTag = 0; // 0: the layer stores no state
};
