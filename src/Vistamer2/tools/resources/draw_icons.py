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


# Plain shapes the badges below are made of.
def icon(*shapes):
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        for test, colour in shapes:
            if test(px, py):
                return colour
        return (0, 0, 0, 0)
    return pixel


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w=1.5):
    return lambda x, y: abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r) <= w / 2


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, w=1.5):
    return lambda x, y: box(x0, y0, x1, y1)(x, y) and not box(x0 + w, y0 + w, x1 - w, y1 - w)(x, y)


def plus(cx, cy, r, w=1.5):
    return lambda x, y: (abs(x - cx) <= w and abs(y - cy) <= r) or (abs(y - cy) <= w and abs(x - cx) <= r)


def minus(cx, cy, r, w=1.5):
    return lambda x, y: abs(y - cy) <= w and abs(x - cx) <= r


def cross(cx, cy, r, w=1.2):
    return lambda x, y: abs(abs(x - cx) - abs(y - cy)) <= w and abs(x - cx) <= r


def play(x0, cy, size):
    return lambda x, y: x0 <= x <= x0 + size and abs(y - cy) <= (x0 + size - x) * 0.6


WHITE, DARK = (255, 255, 255, 255), (40, 40, 40, 255)
GREEN, RED, BLUE, YELLOW = (40, 160, 60, 255), (200, 40, 40, 255), (40, 90, 200, 255), (230, 190, 30, 255)


# Anchor-type icons of the colour-anchor tool: 16 x 16 badges.
def half(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x < cx


def left_to_right(x0, y0, x1, y1):
    """A box whose grey darkens from left to right."""
    def pixel_colour(x, y):
        v = int(230 - 180 * (x - x0) / max(1, x1 - x0))
        return (v, v, v, 255)
    inside = box(x0, y0, x1, y1)

    def pixel(x, y):
        return pixel_colour(x, y) if inside(x + 0.5, y + 0.5) else None
    return pixel


anchor_icons = {
    "optimcolor_none": icon((box(6, 7, 10, 12), WHITE), (ring(8, 6, 2, 1.2), WHITE), (disc(8, 8, 7.5), RED)),
    "optimcolor_gamma": icon((disc(8, 8, 3), DARK), (disc(8, 8, 7.5), YELLOW)),
    "optimcolor_exposure": icon((half(8, 8, 6), DARK), (disc(8, 8, 6), WHITE), (disc(8, 8, 7.5), DARK)),
    "optimcolor_color": icon((disc(5, 6, 3), RED), (disc(11, 6, 3), GREEN), (disc(8, 11, 3), BLUE),
                             (disc(8, 8, 7.5), WHITE)),
    "optimcolor_vignetting": icon((disc(8, 8, 3.5), WHITE), (disc(8, 8, 7.5), DARK)),
}
for name, pixel in anchor_icons.items():
    png("UI/%s.png" % name, 16, 16, pixel)
gradient = left_to_right(1, 1, 14, 14)
png("UI/optimcolor_gradient.png", 16, 16, lambda x, y: gradient(x, y) or (0, 0, 0, 0))
