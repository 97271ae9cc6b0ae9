// Blending of the rendered pieces into the preview and the layers.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/PhotoreceptorToneMap.h"
#include "VistamerKernel/preview/PreviewBlend.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/colour/ColorHistogram.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Opens a profiler section for the lifetime of a block, so the section is also closed when the
// block is left by an exception. The name is kept because begin and end must be given the same
// one.
struct Section
{
    explicit Section(const char *n) : name(QLatin1String(n)) { Profiler::begin(name); }
    ~Section() { Profiler::end(name); }
    QString name;
};

} // namespace

// Gives each image of the definition one layer whose box encloses its pieces. Blending calls this
// when the colour copies were made anew; paintLayers then fills the bitmaps created here.
void CRenderPreview::BuildLayers()
{
    PanoDef &def = *definition;
    // The last run's pictures are dropped, not freed: the controller and
    // the views may still be drawing them.
    layers.clear();
    const int n = std::max(0, int(def.images.size()));
    layers.resize(n);
    QVector<bool> hasCell(n, false);
    // The corner starts at the far edge of the panorama so that the first piece pulls it in. Until
    // the last loop, width and height hold the largest xMax and yMax, not sizes.
    for (LayerDef &layer : layers) {
        layer.x = def.panoWidth;
        layer.y = def.panoHeight;
    }
    for (const RenderPiece &cell : renderedPieces) {
        if (cell.id_image < 0 || cell.id_image >= n)
            continue;
        LayerDef &l = layers[cell.id_image];
        hasCell[cell.id_image] = true;
        l.x = std::min(l.x, cell.xMin);
        l.y = std::min(l.y, cell.yMin);
        l.width = std::max(l.width, cell.xMax);
        l.height = std::max(l.height, cell.yMax);
        l.rects.append(LayerRect{float(cell.xMin), float(cell.yMin), float(cell.xMax), float(cell.yMax)});
    }
    for (int i = 0; i < n; ++i) {
        LayerDef &l = layers[i];
        if (!hasCell[i]) {
            // No piece reached the picture: an empty layer without bitmap.
            l = LayerDef();
            continue;
        }
        // Piece bounds are inclusive, hence the added 1. Pieces spanning 100 to 199 and 200 to 299
        // give x = 100 and a width of 299 + 1 - 100 = 200.
        l.width = l.width + 1 - l.x;
        l.height = l.height + 1 - l.y;
        l.bitmap = QSharedPointer<ZImage>::create(l.width, l.height, ZImage::RGBA, 8, true);
        if (i < def.cameras.size()) {
            double lon = 0, lat = 0, px = 0, py = 0;
            def.cameras[i].CenterToSphere(lon, lat, false);
            def.PanoThetaPhitoXY(lon, lat, px, py);
            l.centreX = float(px);
            l.centreY = float(py);
        }
    }
}

// Takes the warped pieces through colour correction, blending, tone mapping and levels to the
// 8-bit preview, the layers and the thumbnail. Without flags.Blend the last run's colour copies
// and blendBitmap are used again, and the work restarts at tone mapping.
void CRenderPreview::Blending()
{
    PanoDef &def = *definition;
    log(QStringLiteral("BLEND PIECES\n"), QVariant());
    if (renderedPieces.empty())
        return;
    def.UpdateColorTransforms();
    for (size_t i = 0; i < renderedPieces.size(); ++i)
        log(QStringLiteral("   Cell %1, image %2 \n").arg(i).arg(renderedPieces[i].id_image), QVariant());
    // The five steps match the five ProgressStep calls below, which stand outside the conditions
    // so that a run without blending also counts to the end.
    emit ProgressNextStage(0, 5, tr("Blending"));

    const int n = std::max(0, int(def.images.size()));
    // An image named by no layer stays at 0 and is left out. If several entries name the same
    // image, the last one decides.
    QVector<int> shown(n, 0);
    for (const BlendedLayerDef &layer : def.layers)
        for (const BlendedLayerImage &entry : layer.images)
            if (entry.index >= 0 && entry.index < n)
                shown[entry.index] = entry.preview;
    // These point into renderedPieces, which must not grow or shrink while they are in use.
    std::vector<RenderPiece *> visible;
    for (RenderPiece &cell : renderedPieces)
        if (cell.id_image >= 0 && cell.id_image < n && shown[cell.id_image] != 0)
            visible.push_back(&cell);

    // A visible piece without a colour copy cannot be reused, for example when its picture was
    // hidden during the last blend. One such piece turns the whole run into a full blend.
    if (!flags.Blend)
        for (const RenderPiece *cell : visible)
            if (cell->colorImage.IsEmpty()) {
                flags.Blend = true;
                break;
            }

    if (flags.Blend) {
        // Colour correction works on the copy, so warpImage keeps its uncorrected pixels and a
        // later blend does not correct them twice.
        for (RenderPiece *cell : visible)
            cell->colorImage.Copy(cell->warpImage);
        Section s("B2_ColorTrf");
        const int mode = def.colorEqMode;
        if (mode == 1 || mode == 2)
            for (RenderPiece *cell : visible)
                if (cell->id_image < def.colorTrfs.size())
                    def.colorTrfs[cell->id_image].TransformWithLut(cell->colorImage);
    }
    emit ProgressStep();

    if (flags.Blend) {
        if (!visible.empty()) {
            blendBitmap.Free();
            blendBitmap.Create(def.panoWidth, def.panoHeight, ZImage::RGBA, 32, true);
            Section s("B2_Blend");
            Blend_LinearBlend(std::vector<const RenderPiece *>(visible.begin(), visible.end()), blendBitmap);
        } else {
            // With no visible piece an earlier blend is kept; the blank 800 by 400 bitmap is made
            // just when there is none.
            if (blendBitmap.IsEmpty())
                blendBitmap.Create(800, 400, ZImage::RGBA, 32, true);
            ZImage::CheckBitmap(blendBitmap);
        }
    }
    emit ProgressStep();

    // Tone mapping and levels change floatPreview in place. Working on a copy keeps blendBitmap
    // unfiltered for the next run that skips blending.
    floatPreview.Free();
    floatPreview.Copy(blendBitmap);
    {
        Section s("B2_Filter");
        if (!floatPreview.IsEmpty())
            PhotoreceptorToneMap(int(def.filters), &def.toneMapping, floatPreview);
    }
    emit ProgressStep();
    {
        Section s("B2_Histo");
        ColorHistogram &h = def.colorHisto;
        h.SetUnitRange();
        // RTP applies the histogram's existing tables as they are, while the other branch works
        // out levels and updates the tables. Either way this comes before paintLayers, which puts
        // the same tables on the layers.
        if (flags.RTP) {
            if (!floatPreview.IsEmpty())
                h.TransformWithLut(floatPreview);
        } else {
            levelFloatPreview();
        }
    }
    emit ProgressStep();

    // Without a blend the layers keep their boxes and bitmaps, and paintLayers is told that they
    // are reused.
    if (flags.Blend)
        BuildLayers();
    {
        Section s("B2_Layers");
        paintLayers(visible, !flags.Blend);
    }
    emit ProgressStep();

    displayBitmap.Free();
    // An empty result raises the abort flag and clears the picture, which also leaves the
    // thumbnail null.
    if (floatPreview.IsEmpty()) {
        aborted.store(true);
        previewImage = QImage();
    } else {
        floatPreview.ConvertTo(displayBitmap, ZImage::RGBA, 8);
        displayBitmap.ToQImage(previewImage);
    }
    def.thumbnail =
        previewImage.isNull() ? QImage() : previewImage.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Paints the colour copies of the visible pieces into the layer bitmaps with the tone mapping and
// levels of the main preview. It relies on Blending having removed negative image indices from the
// list.
void CRenderPreview::paintLayers(const std::vector<RenderPiece *> &visible, bool reused)
{
    PanoDef &def = *definition;
    const int mode = int(def.filters);
    const bool toneMapped = mode == 1 || mode == 2;
    // Each picture's cells, in their order; a cell only paints its own
    // picture's layer.
    const int n = layers.size();
    std::vector<std::vector<const RenderPiece *>> byPicture(size_t(std::max(0, n)));
    for (const RenderPiece *cell : visible)
        if (cell->id_image < n && !cell->colorImage.IsEmpty() && layers[cell->id_image].bitmap)
            byPicture[size_t(cell->id_image)].push_back(cell);
    LayerDef *layerData = layers.data(); // the list is detached before any thread writes
    const ColorHistogram &levels = def.colorHisto;
    // The picture the window draws, converted here rather than in the
    // window's thread.
    auto toPicture = [](LayerDef &l) {
        QImage picture;
        l.bitmap->ToQImage(picture);
        l.picture = std::move(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    auto paintPicture = [&](int i) {
        LayerDef &l = layerData[i];
        // The controller and the views may still hold the last run's
        // picture: a layer painted again paints its own copy.
        if (reused)
            l.bitmap = QSharedPointer<ZImage>::create(*l.bitmap);
        const bool bytes = l.bitmap->BitsPerComponent() == 8 && l.bitmap->ComponentsPerPixel() == 4;
        for (const RenderPiece *cell : byPicture[size_t(i)]) {
            // Converts panorama positions to layer positions: a cell at xMin 140 in a layer at x
            // 100 is painted from column 40.
            const int dx = cell->xMin - l.x, dy = cell->yMin - l.y;
            const ZImage &source = cell->colorImage;
            if (!toneMapped && bytes && source.BitsPerComponent() == 32 && source.ComponentsPerPixel() == 4) {
                // Table and conversion in one pass, without the copy.
                BlendConvertThroughLut(source, levels, *l.bitmap, dx, dy);
                continue;
            }
            // The slower path alters pixels in place, so it takes a copy and leaves the colour
            // image intact for the next run.
            ZImage t(source);
            PhotoreceptorToneMapApply(mode, &def.toneMapping, t);
            levels.TransformWithLut(t);
            BlendConvertTo(t, *l.bitmap, dx, dy);
        }
        toPicture(l);
    };
    auto busy = [&](int i) { return !byPicture[size_t(i)].empty(); };
    for (int i = 0; i < n; ++i)
        if (!busy(i) && layerData[i].bitmap && layerData[i].picture.isNull())
            toPicture(layerData[i]); // a layer without pieces still has its blank picture
    if (toneMapped) {
        // The tone mapping keeps its own record: one picture after the other.
        for (int i = 0; i < n; ++i)
            if (busy(i))
                paintPicture(i);
        return;
    }
    // An exception must not leave an OpenMP loop, so it is held in the trap and thrown again after
    // the loop. The threads need no lock on the layers, as an iteration writes just its own.
    // Pictures are handed out singly because their piece counts differ.
    ZOmpExceptionTrap trap("CRenderPreview::Blending");
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(1, KernelThreadCount()))
    for (int i = 0; i < n; ++i)
        if (busy(i))
            trap.run([&] { paintPicture(i); });
    trap.rethrow();
}

// Sets the levels and applies them to floatPreview in place, for both Blending and renderOnGpu.
// Callers must refill floatPreview and set the histogram's range first; a second call on the same
// pixels would level them twice. With LevelsAuto on, the dark and white point picks are ignored.
void CRenderPreview::levelFloatPreview()
{
    PanoDef &def = *definition;
    ColorHistogram &h = def.colorHisto;
    if (flags.LevelsAuto) {
        CountHistogram(floatPreview, h, &aborted);
        h.AutoLevels(flags.levelsType != 0, flags.clipW, flags.clipB);
    } else {
        if (flags.HistoDarkPoint)
            PickDarkPoint(def, floatPreview, float(flags.pointX), float(flags.pointY));
        if (flags.HistoWhitePoint)
            PickWhitePoint(def, floatPreview, float(flags.pointX), float(flags.pointY));
    }
    ApplyLevels(floatPreview, h, &aborted);
    h.UpdateTables();
}
