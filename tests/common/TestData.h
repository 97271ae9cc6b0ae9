#pragma once
// Where tests find their fixtures: files of this repository and the shared data
// folder of real photographs and peer project files beside the checkout.
//
// A clone alone has no shared folder: a test that needs a shared file skips with
// a message naming it. When VOX_REQUIRE_SHARED_DATA is set (continuous
// integration does) and the shared folder exists, a missing file fails the test
// instead, so a broken path is never skipped silently.
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

namespace VoxTest {

inline QString sourceDir() { return QString::fromUtf8(VOX_SOURCE_DIR); }

// The repository's own fixture: tests/<relative>.
inline QString fixture(const QString &relative) { return sourceDir() + QStringLiteral("/tests/") + relative; }

// The Canon CR2 (EOS 30D) that Debian's rawtran-doc ships; scripts/setup installs it.
inline QString canonCr2() { return QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2"); }

// Writes a small plain JPEG (no metadata) to `path`: a carrier for tests that
// write their own EXIF, IPTC or XMP blocks. The pixels are a fixed gradient.
inline bool writeCarrierJpeg(const QString &path, int width = 96, int height = 64)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, 128));
    return image.save(path, "JPEG", 90);
}

// The shared folder beside the checkout, or the one VOX_SHARED_DIR names (a
// worktree's checkout has no shared folder beside it).
inline QString sharedRoot()
{
    const QByteArray other = qgetenv("VOX_SHARED_DIR");
    return (other.isEmpty() ? QString::fromUtf8(VOX_SHARED_DIR) : QString::fromLocal8Bit(other))
        + QStringLiteral("/data");
}

// ../shared/data/<relative> whether it exists or not.
inline QString sharedPath(const QString &relative) { return sharedRoot() + QLatin1Char('/') + relative; }

// ../shared/data/<relative>, or an empty string when the file is absent.
inline QString sharedData(const QString &relative)
{
    const QString path = sharedPath(relative);
    return QFileInfo::exists(path) ? path : QString();
}

// True when a missing shared file must fail the test rather than skip it.
inline bool sharedDataRequired()
{
    const char *flag = std::getenv("VOX_REQUIRE_SHARED_DATA");
    return flag && *flag && std::string(flag) != "0" && QFileInfo(sharedRoot()).isDir();
}

} // namespace VoxTest

// Declares `var` as the path of ../shared/data/<relative>; skips the test (or
// fails it, see above) when the file is absent. Use at the top of a test body.
#define VOX_SHARED_OR_SKIP(var, relative)                                                                              \
    const QString var = VoxTest::sharedData(QStringLiteral(relative));                                                 \
    if (var.isEmpty()) {                                                                                               \
        if (VoxTest::sharedDataRequired())                                                                             \
            FAIL() << "missing shared file: " << VoxTest::sharedPath(QStringLiteral(relative)).toStdString();          \
        GTEST_SKIP() << "missing shared file: " << VoxTest::sharedPath(QStringLiteral(relative)).toStdString();        \
    }
