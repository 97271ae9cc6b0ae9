#pragma once
// Damaged files made by tests: a header bomb, and bytes that are no file
// format at all.
#include <QByteArray>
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
    const uint32_t tags[][4] = {{256, 4, 1, width},   {257, 4, 1, height},   {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 3},       {273, 4, 1, stripAt},  {277, 3, 1, 1}, {278, 4, 1, height},
                                {279, 4, 1, 16},      {320, 3, 768, mapAt}};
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

} // namespace VoxTest
