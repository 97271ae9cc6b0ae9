#pragma once
// Files made by tests that the picture reader refuses: a header bomb, a
// grey picture with alpha, bytes that are no file format at all, and camera
// RAW files cut short or with their data zeroed.
#include "common/TestData.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace VoxTest {

// `size` bytes of a fixed pseudo-random sequence (a linear congruential
// generator from `seed`): no picture, no project, no text.
inline QByteArray noiseBytes(int size, uint32_t seed)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    return bytes;
}

// A little-endian 8-bit palette TIFF written byte by byte: its header says
// width x height and it holds a colour map and one strip of 16 bytes, so a
// large size makes a header that claims far more than the file holds.
inline QByteArray paletteTiff(uint32_t width, uint32_t height)
{
    QByteArray b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t entries = 10, ifd = 8, mapAt = ifd + 2 + entries * 12 + 4, stripAt = mapAt + 3 * 256 * 2;
    const uint32_t tags[][4] = {{256, 4, 1, width}, {257, 4, 1, height},  {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 3},     {273, 4, 1, stripAt}, {277, 3, 1, 1}, {278, 4, 1, height},
                                {279, 4, 1, 16},    {320, 3, 768, mapAt}};
    b.append("II*\0", 4);
    put(ifd, 4);
    put(entries, 2);
    for (const auto &t : tags) {
        put(t[0], 2);
        put(t[1], 2);
        put(t[2], 4);
        put(t[3], 4);
    }
    put(0, 4);
    for (uint32_t i = 0; i < 768; ++i)
        put((i % 256) * 257, 2);
    b.append(QByteArray(16, '\x11'));
    return b;
}

// A 2 x 2 PNG of 8-bit grey with alpha (colour type 4), written chunk by chunk.
inline QByteArray greyAlphaPng()
{
    auto crc = [](const QByteArray &bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (char ch : bytes) {
            c ^= uint8_t(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto be32 = [](uint32_t v) {
        QByteArray b;
        for (int i = 3; i >= 0; --i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type, 4) + data;
        return be32(uint32_t(data.size())) + body + be32(crc(body));
    };
    const QByteArray header = be32(2) + be32(2) + QByteArray("\x08\x04\x00\x00\x00", 5);
    // Two rows, each a filter byte and two grey + alpha pixels.
    const QByteArray rows("\x00\x40\xFF\x80\xFF\x00\xC0\x80\x20\x40", 10);
    const QByteArray zlib = qCompress(rows).mid(4); // the zlib stream, without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib)
        + chunk("IEND", QByteArray());
}

// Copies of each of `sources` (empty names are passed over) cut after 10, 50
// and 90 % of their bytes, written to `folder` as "<name>-cut10.<suffix>" and
// so on; their file names in that order, or none when a source cannot be
// read or a copy written.
inline QStringList writeCutRawFiles(const QString &folder, const QStringList &sources)
{
    QStringList names;
    for (const QString &source : sources) {
        if (source.isEmpty())
            continue;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = in.readAll();
        const QFileInfo info(source);
        for (int percent : {10, 50, 90}) {
            const QString name = info.completeBaseName() + QStringLiteral("-cut%1.").arg(percent) + info.suffix();
            QFile out(folder + QLatin1Char('/') + name);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes.left(int(qint64(bytes.size()) * percent / 100))) < 0)
                return {};
            names << name;
        }
    }
    return names;
}

// A copy of `source` written to `folder` as `name` with the middle half of
// its bytes (from a quarter to three quarters of the file, where a camera
// RAW file keeps its picture data) set to zero: the header and the end are
// whole, so the file information reads and only decoding meets the damage.
// Its path, or none when the source cannot be read or the copy written.
inline QString writeZeroedRawFile(const QString &folder, const QString &source, const QString &name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const int from = bytes.size() / 4, to = int(qint64(bytes.size()) * 3 / 4);
    bytes.replace(from, to - from, QByteArray(to - from, '\0'));
    const QString path = folder + QLatin1Char('/') + name;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// `folder` (made when missing) holding two photographs that overlap (the
// repository's JDW_0302.jpg and JDW_0303.jpg) and the cut copies of
// `rawSources` (writeCutRawFiles); the cut files' names, none on a failure.
inline QStringList writeTwoPhotographsAndCutRawFiles(const QString &folder, const QStringList &rawSources)
{
    if (!QDir().mkpath(folder))
        return {};
    for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"})
        if (!QFile::copy(fixture(QStringLiteral("data/arches/") + QLatin1String(name)),
                         folder + QLatin1Char('/') + QLatin1String(name)))
            return {};
    return writeCutRawFiles(folder, rawSources);
}

} // namespace VoxTest
