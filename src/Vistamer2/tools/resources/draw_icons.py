#!/usr/bin/env python3
"""Draws the editor tools' built-in pictures (plain shapes, no outside
artwork) into UI/. Run from this folder; needs only the standard library."""
import struct
import zlib


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def disc(fill):
    """A 32 x 32 marker spot: a dark ring around a disc of the given colour."""
    def pixel(x, y):
        d = ((x + 0.5 - 16) ** 2 + (y + 0.5 - 16) ** 2) ** 0.5
        if d > 13:
            return (0, 0, 0, 0)
        if d > 11.5:
            return (30, 30, 30, 255)
        return fill
    return pixel


png("UI/spot.png", 32, 32, disc((235, 235, 235, 230)))
png("UI/spot_sel.png", 32, 32, disc((255, 170, 40, 240)))


def viewpoint(x, y):
    """A 16 x 10 badge: two overlapping rings, the viewpoints of one picture."""
    for cx in (5.0, 11.0):
        d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - 5) ** 2) ** 0.5
        if abs(d - 3.5) < 1.0:
            return (20, 60, 200, 255)
    return (0, 0, 0, 0)


png("UI/multiple_viewpoint.png", 16, 10, viewpoint)


def marker(colour, minus, stacked):
    """A 17 x 17 mask marker: a ring of the marker's colour around a plus or a
    minus; the whole-stack kind has a second ring."""
    def pixel(x, y):
        d = ((x - 8) ** 2 + (y - 8) ** 2) ** 0.5
        if 6.5 <= d <= 8.2 or (stacked and 3.6 <= d <= 4.6):
            return colour + (255,)
        if (y == 8 and 5 <= x <= 11) or (not minus and x == 8 and 5 <= y <= 11):
            return (255, 255, 255, 255)
        if d < 6.5:
            return colour + (150,)
        return (0, 0, 0, 0)
    return pixel


png("UI/mask_add.png", 17, 17, marker((20, 170, 40), False, False))
png("UI/mask_remove.png", 17, 17, marker((210, 30, 30), True, False))
png("UI/mask_add_stack.png", 17, 17, marker((20, 170, 40), False, True))
png("UI/mask_remove_stack.png", 17, 17, marker((210, 30, 30), True, True))
