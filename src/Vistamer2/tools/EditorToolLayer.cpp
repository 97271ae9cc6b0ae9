/*
 * Sets up an editor layer with its action and a labelled panel, and packs its settings into tagged
 * bytes and back. A zero m_stateTag turns saving and restoring off.
 */
#include "Vistamer2/tools/EditorToolLayer.h"

#include "Vistamer2/views/WImage5.h"

#include <QDataStream>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

EditorToolLayer::EditorToolLayer(QWidget *view, const QString &actionText, const QString &icon)
    : WLayer(qobject_cast<WImage5 *>(view))
{
    // A view that is not a WImage5 leaves m_view null; it still becomes the parent and so owns the
    // layer.
    if (!m_view)
        setParent(view);
    m_enableAction->setText(actionText);
    m_enableAction->setIcon(QIcon(icon));
    m_toolWidget = new QWidget;
    m_toolWidget->setObjectName(actionText);
    auto *layout = new QVBoxLayout(m_toolWidget);
    layout->addWidget(new QLabel(actionText, m_toolWidget));
}

EditorToolLayer::~EditorToolLayer()
{
    // The panel may already belong to the tool dock's stack.
    QWidget *panel = m_toolWidget.data();
    // A panel without a parent is its own window and has no other owner; an embedded one is left
    // to its parent.
    if (panel && panel->window() == panel)
        delete panel;
}

QByteArray EditorToolLayer::SaveState() const
{
    QByteArray out;
    if (!m_stateTag)
        return out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_0);
    stream << m_stateTag << settingsBytes;
    return out;
}

bool EditorToolLayer::RestoreState(const QByteArray &state)
{
    if (!m_stateTag || state.isEmpty())
        return false;
    QDataStream stream(state);
    stream.setVersion(QDataStream::Qt_5_0);
    quint32 tag = 0;
    QByteArray bytes;
    stream >> tag;
    if (stream.status() != QDataStream::Ok || tag != m_stateTag)
        return false;
    stream >> bytes;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return false;
    // Assigned only after the tag, the length and the end of data have passed, so a refused state
    // changes nothing.
    settingsBytes = bytes;
    return true;
}
