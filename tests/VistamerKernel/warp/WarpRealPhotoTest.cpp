// Two real photographs warped with the cameras of their PTStitcher script
// into its 500 x 182 rectilinear output, compared with the script's own
// rendering where only one picture covers the output.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/warp/InterpolatorZic.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/ImageDefFactory.h"
#include "common/TestData.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

constexpr double Deg = M_PI / 180.0;

struct ScriptPicture
{
    const char *file;
    double yaw, pitch, roll;
};

} // namespace

TEST(WarpRealPhoto, SimpleStitchAgainstItsReference)
{
    VOX_SHARED_OR_SKIP(first, "libpano13/simpleStitch/051221_6054_750.jpg");
    VOX_SHARED_OR_SKIP(second, "libpano13/simpleStitch/051221_6055_750.jpg");
    VOX_SHARED_OR_SKIP(referencePath, "libpano13/simpleStitch/reference_jpeg.jpg");
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(64, 8, 1);

    // "p f0 w500 h182 v80": rectilinear output, 80 degrees across 500 pixels.
    const int W = 500, H = 182;
    const double dist = (W / 2.0) / std::tan(40 * Deg);
    PanoDef def(0);
    def.SetProjection(2);
    def.panoWidth = W;
    def.panoHeight = H;
    double xn0, xn1, yn0, yn1, unused;
    def.projectionObject->ThetaPhiToXYn(-std::atan((W - 1) / 2.0 / dist), 0, &xn0, &unused);
    def.projectionObject->ThetaPhiToXYn(std::atan((W - 1) / 2.0 / dist), 0, &xn1, &unused);
    def.projectionObject->ThetaPhiToXYn(0, std::atan((H - 1) / 2.0 / dist), &unused, &yn0);
    def.projectionObject->ThetaPhiToXYn(0, -std::atan((H - 1) / 2.0 / dist), &unused, &yn1);
    def.x_nMin = xn0;
    def.x_nMax = xn1;
    def.y_nMin = yn0;
    def.y_nMax = yn1;
    def.render_fileDepth = 8;

    // "o w750 h500 f0 v25.3608" with their yaw, pitch and roll.
    const ScriptPicture pictures[] = {{"a", -13.4262, 8.91614, 0.192433}, {"b", -26.6329, 8.61975, -0.511296}};
    const QString paths[] = {first, second};
    std::vector<std::unique_ptr<ZImageCached>> outputs;
    for (int i = 0; i < 2; ++i) {
        QImage q(paths[i]);
        ASSERT_FALSE(q.isNull()) << paths[i].toStdString();
        ZImage src(q.convertToFormat(QImage::Format_ARGB32));
        def.cameras.append(VoxTest::makeCamera(750, 500, 25.3608 * Deg, pictures[i].yaw * Deg, pictures[i].pitch * Deg,
                                               pictures[i].roll * Deg));
        // The script measures from pixel centres: its optical centre is
        // the middle of pixel ((w - 1) / 2, (h - 1) / 2).
        Camera &cam = def.cameras.last();
        cam.cx = 374.5;
        cam.cy = 249.5;
        cam.Update(0);
        def.colorTrfs.append(ColorTrf());
        RenderPiece piece;
        piece.xMax = W - 1;
        piece.yMax = H - 1;
        piece.id_image = i;
        piece.valid = true;
        RenderPatch patch;
        patch.image = new ZImageCached(W, H, GFL_RGBA, 8);
        ASSERT_TRUE(InterpolatorZicDispatch(&def, &src, &piece, &patch, QPoint(0, 0), nullptr, false, 2, true, false,
                                            false, false, 0));
        outputs.emplace_back(std::exchange(patch.image, nullptr));
    }

    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.width(), W);
    ASSERT_EQ(reference.height(), H);
    // Pixels that one picture covers with a margin of 3 pixels all round
    // (the script's rendering softens the pictures' edges).
    // Whether every pixel within 3 of (x, y) has alpha 255 (all) or some has
    // alpha other than 0 (any).
    auto around = [&](const ZImageCached &img, int x, int y, bool all) {
        for (int yy = std::max(0, y - 3); yy <= std::min(H - 1, y + 3); ++yy) {
            ZImageCachedLineLock l(img, yy);
            for (int xx = std::max(0, x - 3); xx <= std::min(W - 1, x + 3); ++xx) {
                const uint8_t a = l.data()[4 * xx + 3];
                if (all ? a != 255 : a != 0)
                    return !all;
            }
        }
        return all;
    };
    double squares = 0;
    long count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int own = -1;
            if (around(*outputs[0], x, y, true) && !around(*outputs[1], x, y, false))
                own = 0;
            else if (around(*outputs[1], x, y, true) && !around(*outputs[0], x, y, false))
                own = 1;
            if (own < 0)
                continue;
            ZImageCachedLineLock l(*outputs[size_t(own)], y);
            const uint8_t *p = l.data() + 4 * x;
            const QRgb r = reference.pixel(x, y);
            const int d[3] = {p[0] - qRed(r), p[1] - qGreen(r), p[2] - qBlue(r)};
            for (int c = 0; c < 3; ++c)
                squares += d[c] * d[c];
            count += 3;
        }
    ASSERT_GT(count, 3L * 10000);
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
    std::printf("simpleStitch: PSNR %.2f dB over %ld single-coverage pixels\n", psnr, count / 3);
    EXPECT_GT(psnr, 33.0);
}
