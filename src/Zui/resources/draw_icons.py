#!/usr/bin/env python3
"""Draws the toolkit's built-in icons and wait-animation frames (plain shapes,
no outside artwork) into UI/. Run from this folder; needs only the standard library."""
import math
import struct
import zlib


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(bytes(pixel(x + 0.5, y + 0.5)) for x in range(w))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def disc_icon(path, size, colour, mark):
    """A filled disc of `colour` with a white mark drawn by `mark(u, v)` (u, v in -1..1)."""
    r = size / 2.0

    def pixel(x, y):
        u, v = (x - r) / r, (y - r) / r
        d = math.hypot(u, v)
        if d > 0.96:
            return (0, 0, 0, 0)
        if mark(u, v):
            return (255, 255, 255, 255)
        return colour + (255,)
    png(path, size, size, pixel)


def bar(u, v, x0, y0, x1, y1):
    return x0 <= u <= x1 and y0 <= v <= y1


MARKS = {
    "book": lambda u, v: bar(u, v, -0.5, -0.45, -0.05, 0.45) or bar(u, v, 0.05, -0.45, 0.5, 0.45),
    "case": lambda u, v: bar(u, v, -0.5, -0.25, 0.5, 0.45) or bar(u, v, -0.2, -0.45, 0.2, -0.25),
    "play": lambda u, v: u > -0.3 and abs(v) < (0.5 - u) * 0.6 and u < 0.5,
    "bubble": lambda u, v: (u / 0.6) ** 2 + (v / 0.4) ** 2 < 1 or bar(u, v, -0.4, 0.2, -0.2, 0.55),
    "info": lambda u, v: bar(u, v, -0.1, -0.1, 0.1, 0.5) or math.hypot(u, v + 0.38) < 0.12,
    "letter": lambda u, v: bar(u, v, -0.35, -0.45, -0.15, 0.45) or bar(u, v, -0.35, 0.25, 0.35, 0.45),
    "dots": lambda u, v: math.hypot(u + 0.35, v) < 0.18 or math.hypot(u - 0.35, v) < 0.18,
}

ICONS = [
    ("help_user_manual_icon_64px.png", 64, (40, 110, 190), "book"),
    ("help_case_studies_icon_64px.png", 64, (60, 150, 90), "case"),
    ("help_video_tutorials_icon_64px.png", 64, (200, 70, 60), "play"),
    ("help_forum_icon_64px.png", 64, (230, 140, 30), "bubble"),
    ("help_general_icon_64px.png", 64, (90, 90, 100), "info"),
    ("blog.png", 32, (240, 120, 20), "letter"),
    ("facebook.png", 32, (50, 80, 150), "letter"),
    ("twitter.png", 32, (40, 160, 230), "bubble"),
    ("google-plus.png", 32, (210, 60, 50), "info"),
    ("youtube.png", 32, (220, 30, 30), "play"),
    ("flickr.png", 32, (30, 30, 30), "dots"),
    ("help_16.png", 16, (40, 110, 190), "info"),
    ("sound_play_16.png", 16, (60, 150, 90), "play"),
]


def wait_frame(path, lead):
    size = 32

    def pixel(x, y):
        for k in range(12):
            a = 2 * math.pi * k / 12 - math.pi / 2
            cx, cy = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
            if math.hypot(x - cx, y - cy) < 2.8:
                age = (lead - k) % 12
                grey = 60 + age * 15
                return (grey, grey, grey, 255 - age * 18)
        return (0, 0, 0, 0)
    png(path, size, size, pixel)


if __name__ == "__main__":
    for name, size, colour, mark in ICONS:
        disc_icon("UI/" + name, size, colour, MARKS[mark])
    for i in range(12):
        wait_frame("UI/iconwait_%02d.png" % (i + 1), i)
