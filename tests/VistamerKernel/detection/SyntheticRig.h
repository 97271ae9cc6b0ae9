#pragma once
// Pictures of a made-up world, rendered with plain pinhole formulas: a world
// is an equirectangular grey texture of overlapping discs (sharp edges and
// corners for the keypoint detector); a view looks along a yaw angle at
// pitch 0 with a horizontal field of view.
#include <QImage>
#include <QString>
#include <cmath>
#include <cstdint>
#include <vector>

namespace VoxTest {

class RigWorld
{
public:
    static constexpr int W = 3600;
    static constexpr int H = 1800;

    explicit RigWorld(uint32_t seed) : pixels(size_t(W) * H, 128.0f), state(seed * 2654435761u + 12345u)
    {
        for (int d = 0; d < 9000; ++d) {
            const double u = next() * W;
            const double v = H * 0.25 + next() * H * 0.5; // latitudes within +-45 degrees
            const double r = 3.0 + next() * 16.0;
            const float value = float(next() * 255.0);
            for (int y = int(v - r) - 1; y <= int(v + r) + 1; ++y) {
                if (y < 0 || y >= H)
                    continue;
                for (int x = int(u - r) - 1; x <= int(u + r) + 1; ++x) {
                    const double dx = x - u, dy = y - v;
                    const double t = r - std::sqrt(dx * dx + dy * dy); // soft one-pixel edge
                    if (t <= -0.5)
                        continue;
                    const double a = t >= 0.5 ? 1.0 : t + 0.5;
                    float &p = pixels[size_t(y) * W + size_t((x % W + W) % W)];
                    p = float(p * (1.0 - a) + value * a);
                }
            }
        }
    }

    // Bilinear sample at a longitude and latitude (radians).
    float Sample(double lon, double lat) const
    {
        double u = lon / (2.0 * M_PI) * W;
        u -= std::floor(u / W) * W;
        const double v = (M_PI / 2.0 - lat) / M_PI * H - 0.5;
        const int x0 = int(std::floor(u - 0.5)), y0 = int(std::floor(v));
        const double fx = u - 0.5 - x0, fy = v - y0;
        const auto at = [&](int x, int y) {
            y = std::max(0, std::min(H - 1, y));
            return double(pixels[size_t(y) * W + size_t((x % W + W) % W)]);
        };
        return float((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy)
                     + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy);
    }

    // A width x height view along `yawDegrees` with `hfovDegrees`.
    QImage View(int width, int height, double yawDegrees, double hfovDegrees) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        const double f = (width / 2.0) / std::tan(hfovDegrees * M_PI / 360.0);
        const double yaw = yawDegrees * M_PI / 180.0;
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const double X = x + 0.5 - width / 2.0, Y = y + 0.5 - height / 2.0;
                const double lon = yaw + std::atan2(X, f);
                const double lat = -std::atan2(Y, std::sqrt(X * X + f * f));
                const int g = std::max(0, std::min(255, int(std::lround(Sample(lon, lat)))));
                line[x] = qRgb(g, g, g);
            }
        }
        return image;
    }

private:
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 4294967296.0;
    }

    std::vector<float> pixels;
    uint32_t state;
};

} // namespace VoxTest
