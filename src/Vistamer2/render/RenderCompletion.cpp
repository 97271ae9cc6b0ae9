/*
 * Reports a finished render by sound and statistics. OnFinalRenderDone drives the rest: it has
 * Events turn the queued definition into plain strings while the manager holds the entry, then
 * plays the sound, then hands the strings on one by one. Events relies on the two code functions
 * for its projection and format values, and PlaySound relies on SoundFile to accept the setting.
 */
#include "Vistamer2/render/RenderCompletion.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZAnalyticsManager.h"

#include <QFileInfo>
#include <QSound>

#include <algorithm>

namespace RenderCompletion {

int ProjectionCode(int projectionType)
{
    switch (projectionType) {
    case 2: return 1; // planar
    case 4: return 2; // Panini
    case 1: return 3; // cylindrical
    case 3: return 4; // Mercator
    case 5: return 5; // Hammer
    case 6: return 6; // mirror ball
    case 9: return 7; // fisheye
    case 7: return 8; // orthographic
    case 8: return 9; // stereographic
    default: return 0;
    }
}

// The comparison is exact, case included. The fallback 0 is also the code of "exr", so the
// statistics cannot tell the two apart.
int OutputFormatCode(const QString &fileType)
{
    // The output box stores "jpg" and "tif"; a large document (PSB) counts
    // as Photoshop. Unknown types, DPX among them, give 0.
    static const struct
    {
        const char *type;
        int code;
    } types[] = {{"exr", 0}, {"hdr", 1}, {"jpeg", 2}, {"jpg", 2}, {"zro", 3}, {"png", 4},
                 {"psd", 5}, {"psb", 5}, {"tiff", 6}, {"tif", 6}};
    for (const auto &t : types)
        if (fileType == QLatin1String(t.type))
            return t.code;
    return 0;
}

QList<RenderCompletionEvent> Events(PanoDef &def)
{
    const QString create = QStringLiteral("MEDIA | CREATE");
    const QString source = QStringLiteral("MEDIA | SOURCE");
    QList<RenderCompletionEvent> events;
    // Every value passes through qint64 before it becomes decimal text, so fractions have to be
    // scaled by the caller.
    auto add = [&events](const QString &category, const char *name, qint64 value) {
        events.append({category, QLatin1String(name), QString::number(value)});
    };
    add(create, "RENDERING TIME", def.benchRenderTotal);
    add(source, "SOURCE CAMERA COUNT", def.images.size());
    // The lens of the last picture decides: 2 for a fisheye, else 0.
    add(source, "SOURCE CAMERA TYPE", !def.images.isEmpty() && def.images.last()->lensModel == 1 ? 2 : 0);
    int largestStack = 0;
    for (const QVector<int> &stack : qAsConst(def.stacks))
        largestStack = std::max(largestStack, int(stack.size()));
    add(create, "CREATE STACK", largestStack);
    add(create, "FUSION", def.render_exposure_weights ? 1 : 0);
    add(create, "COLOR", def.colorEqMode);
    // Sent in whole hundredths with the rest cut off: 1.239 becomes 123.
    add(create, "RMS", qint64(def.totalRMS * 100.0));
    qint64 points = 0, pairs = 0;
    // Starting j at i + 1 visits each pair of pictures once. Pairs without matches stay out of the
    // average: counts of 10, 0 and 5 give 15 / 2 = 7 in whole numbers, and no matched pair at all
    // gives 0.
    for (int i = 0; i < def.images.size(); ++i)
        for (int j = i + 1; j < def.images.size(); ++j) {
            const int n = def.matches.Value(i, j).Count();
            if (n != 0) {
                points += n;
                ++pairs;
            }
        }
    add(create, "CONTROL POINTS", pairs ? points / pairs : 0);
    int green = 0, red = 0;
    for (const MaskData &m : qAsConst(def.mask)) {
        if (m.type == MaskData::Keep || m.type == MaskData::KeepStack)
            ++green;
        else if (m.type == MaskData::Remove || m.type == MaskData::RemoveStack)
            ++red;
    }
    add(create, "GREEN MARKERS", green);
    add(create, "RED MARKERS", red);
    // Both sides are widened before multiplying, since 50000 x 50000 would already overflow a
    // 32-bit int.
    add(create, "RESOLUTION", qint64(def.nCols) * qint64(def.nRows));
    add(create, "OUTPUT FORMAT", OutputFormatCode(def.GetRenderFileType()));
    add(create, "BLENDING CUT", def.render_cut_mode);
    add(create, "BLENDING DIAMOND", def.render_alpha_diamond ? 1 : 0);
    add(create, "PANO PROJECTION", ProjectionCode(def.GetProjection()));
    add(create, "FULL SPHERICAL PANO", def.IsFullHorizontal() && def.IsFullVertical() ? 1 : 0);
    return events;
}

QString SoundFile(const QString &setting)
{
    // Only a file path: a URL scheme never reaches the player.
    if (setting.isEmpty() || setting.contains(QLatin1String("://")))
        return QString();
    // A "Sound:" prefix passes the test above because no slashes follow its colon; QFileInfo then
    // resolves it through Qt's search paths.
    const QFileInfo info(setting);
    return info.exists() && info.isFile() ? info.absoluteFilePath() : QString();
}

void PlaySound(const QString &setting)
{
    const QString sound = SoundFile(setting);
    if (sound.isEmpty())
        return;
    // An installed player replaces QSound entirely.
    if (const auto &play = RenderServices::instance().playSound)
        play(sound);
    else
        QSound::play(sound);
}

bool OnFinalRenderDone(RendersManager *manager, PanoDef *def, const SettingsManager *settings, const EventSink &sink)
{
    if (!manager || !def)
        return false;
    // Only the reading of the queued copy holds the queue's mutex: the sound
    // and the statistics follow without it, so the render thread never waits
    // for them.
    QList<RenderCompletionEvent> events;
    // The pointer is only passed to the manager here, not dereferenced, because the entry may have
    // left the queue by now. In that case neither sound nor events follow.
    if (!manager->WithQueued(def, [&events](PanoDef &queued) { events = Events(queued); }))
        return false;
    // Without a settings object the sound counts as switched on and the default file is used.
    if (!settings || settings->soundRenderDoneEnable)
        PlaySound(settings ? settings->soundRenderDoneFullFilename : QStringLiteral("Sound:notify.wav"));
    for (const RenderCompletionEvent &e : qAsConst(events)) {
        if (sink)
            sink(e);
        else
            ZAnalyticsManager::instance()->sendEvent(ZAnalyticsEvent::EventType(0), e.category, e.name,
                                                     QVariant(e.value));
    }
    return true;
}

} // namespace RenderCompletion
