#pragma once
// Small synthetic definitions for the final render's tests: pictures written
// to a scratch folder, known cameras, outputs into the same folder.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/pieces/RenderPiece.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/ImageDefFactory.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace VoxTest {

// Saves `image` at `path` (unless a file is there) and appends it to `def` as
// the next picture, with its camera, a plain colour record and an entry of
// the first layer (created when missing).
inline void appendPicture(PanoDef &def, const QImage &image, const QString &path, const Camera &camera)
{
    if (!QFileInfo::exists(path))
        image.save(path);
    ImageDefValues v;
    v.path = path;
    v.width = image.width();
    v.height = image.height();
    def.images.append(makeImageDef(v));
    def.cameras.append(camera);
    def.colorTrfs.append(ColorTrf());
    if (def.layers.isEmpty())
        def.layers.resize(1);
    def.layers[0].images.append(BlendedLayerImage(def.images.size() - 1, 1, 1, 0));
}

// `def` rendered at its output size nCols x nRows into memory, as a 32-bit
// ARGB picture; null, and a failure, when the render failed.
inline QImage renderedImage(PanoDef &def)
{
    def.panoWidth = def.nCols;
    def.panoHeight = def.nRows;
    RenderFinalZic render(false);
    ZImageCached target;
    if (render.Render(&def, &target) != 0) {
        ADD_FAILURE() << render.lastErrorText().toStdString();
        return QImage();
    }
    ZImageCachedWholeLock lock(target, false);
    QImage image;
    if (!lock.bitmap())
        return QImage();
    lock.bitmap()->ToQImage(image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// `def` rendered `width` pixels wide, as high as its largest size's aspect
// gives: the pixels of alpha 0 no picture covers (-1, and a failure, when the
// render failed).
inline int transparentPixels(PanoDef &def, int width)
{
    def.GetMaxSize(def.maxWidth, def.maxHeight);
    if (def.maxWidth <= 0 || def.maxHeight <= 0) {
        ADD_FAILURE() << "no largest size: " << def.maxWidth << " x " << def.maxHeight;
        return -1;
    }
    def.nCols = width;
    def.nRows = std::max(2, int(std::lround(double(width) * def.maxHeight / def.maxWidth)));
    const QImage image = renderedImage(def);
    if (image.isNull())
        return -1;
    EXPECT_EQ(image.width(), width);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 0;
    return count;
}

// A full sphere covered by a cols x rows grid of w x h pictures whose fields
// overlap their neighbours by a third, coloured by `colour(x, y, picture)`
// and saved at `pathOf(picture)`; an equirectangular output of the full
// plane at full size.
template <class PathOf, class Colour>
void appendSphereGrid(PanoDef &def, int cols, int rows, int w, int h, PathOf pathOf, Colour colour)
{
    constexpr double deg = M_PI / 180.0;
    const double yawStep = 360.0 / cols, pitchStep = 180.0 / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int i = r * cols + c;
            QImage img(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    img.setPixel(x, y, colour(x, y, i));
            appendPicture(def, img, pathOf(i),
                          makeCamera(w, h, std::max(yawStep, pitchStep * 4 / 3) * 1.33 * deg,
                                     (-180.0 + (c + 0.5) * yawStep) * deg, (-90.0 + (r + 0.5) * pitchStep) * deg, 0));
        }
    def.SetProjection(0);
    def.x_nMin = def.y_nMin = 0.0;
    def.x_nMax = def.y_nMax = 1.0;
    int mw = 0, mh = 0;
    def.GetMaxSize(mw, mh);
    def.nCols = def.panoWidth = mw;
    def.nRows = def.panoHeight = mh;
}

// n pictures of w x h in a row, 4 degrees apart, 20 degrees wide, one layer
// holding them all, a planar output cropped to the pictures at full size;
// outputs go to <dir>/out as TIFF files.
struct Scene
{
    QTemporaryDir dir;
    PanoDef def{0};

    explicit Scene(int n = 3, int w = 40, int h = 30)
    {
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        def.layers.resize(1);
        for (int i = 0; i < n; ++i) {
            QImage img(w, h, QImage::Format_RGB32);
            img.fill(qRgb(20 * (i + 1), 100, 200));
            appendPicture(def, img, dir.filePath(QStringLiteral("p%1.png").arg(i)),
                          VoxTest::makeCamera(w, h, 20 * M_PI / 180, (i - (n - 1) / 2.0) * 4 * M_PI / 180, 0, 0));
        }
        def.SetProjection(2);
        // Crop to the pictures' box at the full size.
        int mw = 0, mh = 0;
        def.GetMaxSize(mw, mh);
        def.panoWidth = mw;
        def.panoHeight = mh;
        int x0 = mw, x1 = 0, y0 = mh, y1 = 0;
        for (int i = 0; i < n; ++i) {
            RenderPieceList l;
            l.ComputeRanges(def.cameras[i], def.images[i].data(), def);
            for (const RenderPiece &p : l.pieces) {
                x0 = std::min(x0, p.xMin);
                x1 = std::max(x1, p.xMax);
                y0 = std::min(y0, p.yMin);
                y1 = std::max(y1, p.yMax);
            }
        }
        def.x_nMin = double(x0) / mw;
        def.x_nMax = double(x1 + 1) / mw;
        def.y_nMin = double(y0) / mh;
        def.y_nMax = double(y1 + 1) / mh;
        def.GetMaxSize(mw, mh);
        def.nCols = def.panoWidth = mw;
        def.nRows = def.panoHeight = mh;

        def.render_folderTpl = dir.filePath(QStringLiteral("out"));
        def.render_filenameTpl = QStringLiteral("pano");
        def.render_fileType = QStringLiteral("tif");
        def.render_fileCompression = 2;
        def.render_cut_mode = 0;
        def.render_blendAlgo = 1;
        def.render_overwrite = true;
    }
    QString pictureFile(int i) const { return def.GetRenderFullFilename(-1, i, true, false, true); }
    QString out() const { return dir.filePath(QStringLiteral("out")); }
};

} // namespace VoxTest
