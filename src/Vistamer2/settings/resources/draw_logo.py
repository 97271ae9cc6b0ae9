#!/usr/bin/env python3
# Draws Logo/VistamerOxel.png, the program's logo as the OpenGL page shows
# it: a sun over two hills and a lake, fully opaque shapes on a transparent
# ground (no partly transparent pixels, so a GPU rendering of it can be
# compared with the CPU's pixel for pixel). Run from this folder.
import struct
import zlib

W, H = 160, 96


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    if (cx - 112) ** 2 + (cy - 30) ** 2 <= 18 ** 2:
        return (246, 166, 35, 255)                       # sun
    if cy >= 70 and 8 <= cx <= 152:
        return (40, 96, 200, 255)                        # lake
    if cy >= 30 + abs(cx - 56) * 0.9 and cy < 70 and 8 <= cx <= 152:
        return (58, 150, 72, 255)                        # near hill
    if cy >= 46 + abs(cx - 120) * 0.6 and cy < 70 and 8 <= cx <= 152:
        return (30, 110, 60, 255)                        # far hill
    return (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open("Logo/VistamerOxel.png", "wb") as f:
    f.write(png)
