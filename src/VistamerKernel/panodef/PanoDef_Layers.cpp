// Blended layers of a definition: regrouping the pictures' entries by a
// grouping key, replacing the layer list, and the pictures' visibility (the
// entries' preview flags).
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZImage/picture/ImageDef.h"
#include "ZTools/QtContainerCopy.h"

#include <QHash>

// The records copied here hold QVectors.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

// "1/250" for 0.004 s, "2" for 2 s, "0" for none.
QString exposureTimeText(double t)
{
    // Zero is taken here with the long times, because the branches below divide by t.
    if (t >= 1.0 || t == 0.0)
        return QStringLiteral("%1").arg(t);
    if (t > 0.0)
        return QStringLiteral("1/%1").arg(1.0 / t);
    // Negative values land here: -0.004 gives "-1/250".
    return QStringLiteral("-1/%1").arg(-1.0 / t);
}

} // namespace

// Collects entries under a text key and makes one layer per key. Modes 6 and 7 fill
// optimGroupLayers and leave layers alone, while the others replace layers. Except for mode 5, the
// entries come from the current layers, so a picture without an entry there does not reappear. A
// mode outside 0 to 7 changes nothing, not even dirty.
void PanoDef::RegroupLayersBy(int mode)
{
    if (mode < 0 || mode > 7)
        return;
    const QVector<BlendedLayerDef> source = layers;
    const QString defaultName = BlendedLayerDef().name;

    // Keys in the order they first appear, each with its entries.
    QVector<QString> keys;
    // QHash iterates in no useful order, so keys alone decides the order of the resulting layers.
    QHash<QString, QVector<BlendedLayerImage>> entries;
    const auto add = [&](const QString &key, const BlendedLayerImage &entry) {
        auto it = entries.find(key);
        if (it == entries.end()) {
            keys.append(key);
            it = entries.insert(key, QVector<BlendedLayerImage>());
        }
        it->append(entry);
    };

    // Layer p gathers the p-th picture of each stack, with fresh entries instead of the current
    // ones. Stacks {0,1,2} and {3,4} give N_0 = 0,3, N_1 = 1,4 and N_2 = 2.
    if (mode == 5) {
        for (const QVector<int> &stack : stacks)
            for (int p = 0; p < stack.size(); ++p)
                add(QStringLiteral("N_%1").arg(p), BlendedLayerImage(stack[p], 1, 1, 1));
    } else {
        for (const BlendedLayerDef &layer : source) {
            for (const BlendedLayerImage &entry : layer.images) {
                const int i = entry.index;
                // An entry with a bad index or a null picture is still kept: it is grouped by
                // default exif values, or by group 0 when it has no camera.
                const ImageDef *picture = (i >= 0 && i < images.size()) ? images[i].data() : nullptr;
                const Camera *camera = (i >= 0 && i < cameras.size()) ? &cameras[i] : nullptr;
                const ImageExifDatas noExif;
                const ImageExifDatas &exif = picture ? picture->exif : noExif;
                QString key;
                switch (mode) {
                case 0: key = defaultName; break;
                // Grouping is by the printed text, so focal lengths of 50.001 and 50.004 share the
                // layer "50.00mm".
                case 1: key = QStringLiteral("%1mm").arg(exif.focal35mm, 2, 'f', 2); break;
                case 2: key = exposureTimeText(exif.speed); break;
                case 3: key = QStringLiteral("F%1").arg(exif.aperture, 2, 'f', 1); break;
                // The minimum width of 4 pads on the left: 0.3 becomes " 0.3" and lines up with
                // "-0.3".
                case 4: key = QStringLiteral("%1").arg(double(exif.exposureBias), 4, 'f', 1); break;
                // Stored groups count from 0 and shown ones from 1, so group 0 becomes
                // "Optimization group #1".
                case 6: key = QString::number((camera ? camera->optimizationGroup : 0) + 1); break;
                default: key = QString::number((camera ? camera->optimizationGroupIndex : 0) + 1); break;
                }
                add(key, entry);
            }
        }
    }

    QVector<BlendedLayerDef> regrouped;
    for (const QString &key : keys) {
        BlendedLayerDef layer;
        if (mode == 6)
            layer.name = tr("Optimization group #%1").arg(key);
        else if (mode == 7)
            layer.name = tr("Rank #%1").arg(key);
        else
            layer.name = key;
        layer.images = entries.value(key);
        layer.output = 1;
        regrouped.append(layer);
    }
    if (mode == 6 || mode == 7)
        optimGroupLayers.swap(regrouped);
    else
        layers.swap(regrouped);
    dirty = true;
}

// The argument is copied before the member is touched, so passing layers itself works. The result
// is true on every call.
bool PanoDef::SetLayers(const QVector<BlendedLayerDef> &newLayers)
{
    QVector<BlendedLayerDef> copy(newLayers);
    layers.swap(copy);
    return true;
}

// Sets the preview flag in each layer entry of the listed pictures and tells whether at least one
// flag changed. In wanted, -1 means "leave alone": with 4 pictures, indexes {1, 9} and visible
// false, it holds {-1, 0, -1, -1}, the 9 being ignored.
bool PanoDef::SetImagesVisible(std::vector<int> indexes, bool visible)
{
    const int n = images.size();
    std::vector<int> wanted(size_t(n), -1);
    for (int i : indexes)
        if (i >= 0 && i < n)
            wanted[size_t(i)] = visible ? 1 : 0;
    bool changed = false;
    for (BlendedLayerDef &layer : layers) {
        for (BlendedLayerImage &entry : layer.images) {
            if (entry.index < 0 || entry.index >= n || wanted[size_t(entry.index)] == -1)
                continue;
            const int value = wanted[size_t(entry.index)];
            if (value != entry.preview)
                changed = true;
            entry.preview = value;
        }
    }
    return changed;
}

// Acts only when no picture is visible; a single visible one leaves the user's choice as it is.
void PanoDef::ShowAllImages()
{
    const int n = images.size();
    for (int i = 0; i < n; ++i)
        if (IsImageVisible(i))
            return;
    std::vector<int> all;
    for (int i = 0; i < n; ++i)
        all.push_back(i);
    SetImagesVisible(all, true);
}

// Gives one flag per picture, 1 when at least one of its entries is previewed. A picture without
// an entry stays 0.
void PanoDef::GetImagesVisibleFlags(std::vector<uint8_t> &flags) const
{
    const int n = images.size();
    flags.assign(size_t(n), 0);
    for (const BlendedLayerDef &layer : layers)
        for (const BlendedLayerImage &entry : layer.images)
            if (entry.preview != 0 && entry.index >= 0 && entry.index < n)
                flags[size_t(entry.index)] = 1;
}
VOX_QT_CONTAINER_COPY_END
