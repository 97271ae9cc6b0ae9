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
