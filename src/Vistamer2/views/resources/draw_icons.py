#!/usr/bin/env python3
"""Draws the view widgets' built-in pictures (plain shapes, no outside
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


def slider_handle(x, y):
    """An 11 x 20 upright handle: a dark outline around a light body, pointed at the top."""
    w, h = 11, 20
    half = w // 2
    if y < half and abs(x - half) > y:
        return (0, 0, 0, 0)
    edge = x in (0, w - 1) or y == h - 1 or (y < half and abs(x - half) == y)
    return (40, 40, 40, 255) if edge else (225, 225, 225, 255)


png("UI/cursors/Slider Ver.png", 11, 20, slider_handle)


def zoom_cursor(x, y):
    """A 24 x 24 magnifier: a dark ring with a light lens and a handle to the bottom right."""
    cx, cy, r = 9.5, 9.5, 7.0
    d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
    if abs(d - r) < 1.5:
        return (20, 20, 20, 255)
    if d < r - 1.5:
        return (235, 235, 235, 200)
    if x == y and 14 <= x <= 22 or x == y + 1 and 14 <= x <= 22:
        return (20, 20, 20, 255)
    return (0, 0, 0, 0)


png("UI/cursors/Arrow Zoom.png", 24, 24, zoom_cursor)
