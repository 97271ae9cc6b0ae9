#pragma once
// What follows every successful render of the queue: the completion sound
// and the usage-statistics events that describe the rendered panorama.
#include <QList>
#include <QString>

#include <functional>

class PanoDef;
class RendersManager;
class SettingsManager;

struct RenderCompletionEvent
{
    QString category;
    QString name;
    QString value; // decimal text
    bool operator==(const RenderCompletionEvent &o) const
    {
        return category == o.category && name == o.name && value == o.value;
    }
};

namespace RenderCompletion {

// The sixteen events of a rendered definition, in the order they are sent.
QList<RenderCompletionEvent> Events(PanoDef &def);
// Projection type id to its statistics code.
int ProjectionCode(int projectionType);
// Render file type to its statistics code.
int OutputFormatCode(const QString &fileType);
// The local file the sound setting names ("Sound:" + name, or a native
// path); empty when it names no existing regular file.
QString SoundFile(const QString &setting);
// Plays the sound file a setting names once, asynchronously; nothing when it
// names no existing local file.
void PlaySound(const QString &setting);

// After a successful render: with the definition still in the queue (its
// events read under the queue's mutex), plays the sound when switched on and
// sends the events to the usage statistics, both with the mutex free. A null or no longer queued definition does
// nothing. Events go to `sink`, or to the usage statistics (event type 0)
// when it is empty. Returns whether anything was done.
using EventSink = std::function<void(const RenderCompletionEvent &)>;
bool OnFinalRenderDone(RendersManager *manager, PanoDef *def, const SettingsManager *settings,
                       const EventSink &sink = EventSink());

} // namespace RenderCompletion
