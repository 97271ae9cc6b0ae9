#pragma once
// Synthetic colour panoramas for the colour tests and the benchmark: a row of
// rectilinear pictures of one scene (radiance as a function of direction),
// each rendered through a known colour transform and vignetting into its own
// full-size preview, so that no file is read.
//
//   ColorScene scene(3);                 // 3 pictures, 20 degrees apart
//   scene.truth[1].dT = 2.0f;            // the transforms the pictures were made with
//   scene.Render(gradientRadiance);      // fills the previews
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/colour/ColorTrf.h"
#include "ZImage/picture/PreviewStore.h"
#include "common/ImageDefFactory.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace VoxTest {

// Radiance (linear, roughly 0.03..0.4) of a direction.
using RadianceFunction = std::function<void(double lambda, double phi, float rgb[3])>;

// A smooth colour field over the sphere.
inline void gradientRadiance(double lambda, double phi, float rgb[3])
{
    rgb[0] = float(0.18 + 0.10 * std::sin(1.3 * lambda + 0.4) + 0.05 * phi);
    rgb[1] = float(0.20 + 0.08 * std::cos(1.1 * lambda) - 0.06 * std::sin(2.0 * phi));
    rgb[2] = float(0.16 + 0.07 * std::sin(0.9 * lambda - 1.0 * phi + 1.0));
}

// A photograph spread over +-60 degrees of longitude and +-40 of latitude,
// blurred (reduced twelve times, then enlarged), read bilinearly, decoded
// and scaled into the range.
inline RadianceFunction photographRadiance(const QImage &photo)
{
    const QImage small =
        photo.convertToFormat(QImage::Format_RGB32)
            .scaled(std::max(8, photo.width() / 12), std::max(8, photo.height() / 12), Qt::IgnoreAspectRatio,
                    Qt::SmoothTransformation)
            .scaled(photo.width() / 2, photo.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return [small](double lambda, double phi, float rgb[3]) {
        const double u = std::clamp((lambda / (M_PI / 3) + 1.0) / 2.0, 0.0, 1.0) * (small.width() - 2);
        const double v = std::clamp((1.0 - phi / (M_PI * 40 / 180)) / 2.0, 0.0, 1.0) * (small.height() - 2);
        const int x = int(u), y = int(v);
        const double fx = u - x, fy = v - y;
        const QRgb p[4] = {small.pixel(x, y), small.pixel(x + 1, y), small.pixel(x, y + 1), small.pixel(x + 1, y + 1)};
        float c[3];
        for (int k = 0; k < 3; ++k) {
            auto ch = [k](QRgb q) { return k == 0 ? qRed(q) : k == 1 ? qGreen(q) : qBlue(q); };
            c[k] = float(((1 - fx) * (1 - fy) * ch(p[0]) + fx * (1 - fy) * ch(p[1]) + (1 - fx) * fy * ch(p[2])
                          + fx * fy * ch(p[3]))
                         / 255.0);
        }
        ColorTrf decode;
        decode.PixelToRadiance(c[0], c[1], c[2]);
        for (int k = 0; k < 3; ++k)
            rgb[k] = 0.03f + 0.35f * c[k];
    };
}

struct ColorScene
{
    PanoDef pano{0};
    QVector<ColorTrf> truth; // transforms the pictures were made with
    int width = 160, height = 120;

    // n pictures with a 50 degree field of view in `rows` rows, stepDeg apart
    // in yaw and pitchRowDeg in pitch, centred on the horizon.
    explicit ColorScene(int n, double stepDeg = 20.0, int rows = 1, double pitchRowDeg = 25.0)
    {
        const double deg = M_PI / 180.0;
        const int perRow = (n + rows - 1) / rows;
        for (int i = 0; i < n; ++i) {
            const int row = i / perRow, col = i % perRow;
            ImageDefValues v;
            v.path = QStringLiteral("/synthetic/colour-%1.png").arg(i);
            v.width = width;
            v.height = height;
            auto def = makeImageDef(v);
            def->exif.maker = QStringLiteral("Maker");
            def->exif.model = QStringLiteral("Model");
            pano.images.append(def);
            const double yaw = (col - (perRow - 1) / 2.0) * stepDeg * deg;
            const double pitch = (row - (rows - 1) / 2.0) * pitchRowDeg * deg;
            pano.cameras.append(makeCamera(width, height, 50.0 * deg, yaw, pitch, 0.0));
            ColorTrf t;
            t.SetType(2 + 4 + 8);
            pano.colorTrfs.append(t);
            truth.append(t);
            pano.exifExposures.append(1.0f);
        }
        BlendedLayerDef layer;
        for (int i = 0; i < n; ++i)
            layer.images.append(BlendedLayerImage(i, 1, 1, 1));
        pano.layers = {layer};
    }

    // Each picture's preview: the scene's radiance carried out through the
    // picture's true transform and divided by its lightning factors (what the
    // colour model undoes), in bytes.
    void Render(const RadianceFunction &radiance)
    {
        for (int i = 0; i < pano.images.size(); ++i) {
            ImageDef *def = pano.images[i].data();
            std::unique_ptr<ZImage> preview(new ZImage(width, height, ZImage::RGB, 8, true));
            const Camera &cam = pano.cameras[i];
            const ColorCoefficients t(truth[i]);
            const double rho2 = cam.cx * cam.cx + cam.cy * cam.cy;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    double lambda = 0, phi = 0;
                    cam.ImageToSphere(x, y, lambda, phi);
                    float c[3];
                    radiance(lambda, phi, c);
                    t.RadianceToPixel(c[0], c[1], c[2]);
                    const double dx = x - cam.cx, dy = y - cam.cy;
                    float L[3];
                    t.LightningFactors(float(double(x) / width - 0.5), float(double(y) / height - 0.5),
                                       float((dx * dx + dy * dy) / rho2), L[0], L[1], L[2]);
                    uint8_t *p = preview->PixelAddress(x, y);
                    for (int k = 0; k < 3; ++k)
                        p[k] = uint8_t(std::clamp(std::lround(255.0 * double(c[k] / L[k])), 0L, 255L));
                }
            PreviewStore::instance().Keep(def, std::move(preview), true);
        }
    }
};

} // namespace VoxTest
