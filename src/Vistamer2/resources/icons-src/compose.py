#!/usr/bin/env python3
"""Writes the program's icon and cursor sources (*.svg in this folder and in
cursors/) from a few shared shapes, so every picture keeps one stroke width
(2 units on a 32-unit grid) and one palette. The build renders the SVG files
to PNG; run `python3 compose.py` here after changing a shape. Standard library
only; the output is plain SVG 1.1 Tiny that QSvgRenderer draws."""
import math
import os

# One palette, chosen to read on the dark theme and on the light one: mid-tone
# colours with a pale paper and a slate outline.
INK = "#768699"
PAPER = "#EEF2F6"
BLUE = "#3B8BEB"
GREEN = "#2FA84F"
RED = "#E5484D"
ORANGE = "#F29B2E"
YELLOW = "#F5C542"
SKY = "#9CCBF2"
HILL = "#4F9A5E"
DARK = "#3A4654"
PURPLE = "#8E63D8"
W = 2  # the one stroke width

S = 'stroke-width="%d" stroke-linecap="round" stroke-linejoin="round"' % W


# The rim every icon is drawn over: a mid-tone slate (relative luminance
# about 0.19) that keeps 3:1 against the dark theme's faces and the light
# one's, so the shape of a picture reads on both whatever its own colours.
HALO = "#6F7A89"
HALO_W = 2.5  # units beyond the shape on each side


def halo(body):
    """The silhouette of body, widened by HALO_W on every side, in HALO."""
    import re
    out = re.sub(r'stroke="#[0-9A-Fa-f]{6}"', 'stroke="%s"' % HALO, body)
    out = re.sub(r'fill="#[0-9A-Fa-f]{6}"', 'fill="%s"' % HALO, out)
    out = out.replace('stroke-width="%d"' % W, 'stroke-width="%g"' % (W + 2 * HALO_W))
    out = out.replace('stroke="none"', 'stroke="%s" stroke-width="%g" stroke-linejoin="round"' % (HALO, 2 * HALO_W))
    out = out.replace(' stroke-dasharray="3 3"', '')
    return out


def svg(size, body, height=None, rim=True):
    h = height or size
    if rim:
        body = halo(body) + "\n" + body
    return ('<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            'width="%d" height="%d" viewBox="0 0 32 %g">\n%s\n</svg>\n'
            % (size, h, 32.0 * h / size, body))


def line(x0, y0, x1, y1, c=INK):
    return '<path d="M%g %gL%g %g" fill="none" stroke="%s" %s/>' % (x0, y0, x1, y1, c, S)


def poly(points, c=INK, fill="none", closed=False):
    d = "M" + "L".join("%g %g" % p for p in points) + ("Z" if closed else "")
    return '<path d="%s" fill="%s" stroke="%s" %s/>' % (d, fill, c, S)


def path(d, c=INK, fill="none"):
    return '<path d="%s" fill="%s" stroke="%s" %s/>' % (d, fill, c, S)


def fpath(d, fill):
    return '<path d="%s" fill="%s" stroke="none"/>' % (d, fill)


def rect(x, y, w, h, c=INK, fill=PAPER, r=1.5):
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" %s/>' % (x, y, w, h, r, fill, c, S)


def circle(cx, cy, r, c=INK, fill="none"):
    return '<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" %s/>' % (cx, cy, r, fill, c, S)


def dot(cx, cy, r, fill):
    return '<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="none"/>' % (cx, cy, r, fill)


def ellipse(cx, cy, rx, ry, c=INK, fill="none"):
    return '<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s" stroke="%s" %s/>' % (cx, cy, rx, ry, fill, c, S)


def arrowhead(x, y, angle, size=4.5, c=INK):
    """An open arrow head with its tip at (x, y) pointing along angle (degrees)."""
    a = math.radians(angle)
    pts = []
    for da in (150, -150):
        b = a + math.radians(da)
        pts.append((round(x + size * math.cos(b), 2), round(y + size * math.sin(b), 2)))
    return poly([pts[0], (x, y), pts[1]], c)


def arrow(x0, y0, x1, y1, c=INK):
    ang = math.degrees(math.atan2(y1 - y0, x1 - x0))
    return line(x0, y0, x1, y1, c) + arrowhead(x1, y1, ang, c=c)


def arc_arrow(cx, cy, r, a0, a1, c=INK, head=True):
    """An arc from angle a0 to a1 (degrees, clockwise on screen when a1 > a0)
    with a head at its end."""
    p0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    p1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    large = 1 if abs(a1 - a0) > 180 else 0
    sweep = 1 if a1 > a0 else 0
    d = "M%.2f %.2fA%g %g 0 %d %d %.2f %.2f" % (p0[0], p0[1], r, r, large, sweep, p1[0], p1[1])
    out = path(d, c)
    if head:
        tangent = a1 + (90 if sweep else -90)
        out += arrowhead(round(p1[0], 2), round(p1[1], 2), tangent, c=c)
    return out


# --- shared pictures ---------------------------------------------------------

def photo(x=4, y=7, w=24, h=18):
    """A photograph: a pale frame with a sun and two hills."""
    return (rect(x, y, w, h) +
            dot(x + w * 0.72, y + h * 0.32, max(1.6, h * 0.12), YELLOW) +
            fpath("M%g %gL%g %gL%g %gL%g %gL%g %gL%g %gZ" % (
                x + 1, y + h - 1, x + w * 0.32, y + h * 0.45, x + w * 0.55, y + h * 0.75,
                x + w * 0.72, y + h * 0.58, x + w - 1, y + h - 1, x + 1, y + h - 1), HILL))


def pano(y=9, h=14):
    return photo(2, y, 28, h)


def page(x=7, y=3, w=18, h=26, fill=PAPER):
    f = 6
    return (poly([(x, y), (x + w - f, y), (x + w, y + f), (x + w, y + h), (x, y + h)], fill=fill, closed=True) +
            poly([(x + w - f, y), (x + w - f, y + f), (x + w, y + f)]))


def folder(x=3, y=7, w=26, h=19, fill=ORANGE):
    return (poly([(x, y + 3), (x, y + h), (x + w, y + h), (x + w, y + 5), (x + 12, y + 5), (x + 9, y + 1.5),
                  (x + 2, y + 1.5)], c=DARK, fill=fill, closed=True) +
            line(x + 1, y + 8, x + w - 1, y + 8, PAPER))


def disk(x=5, y=5, s=22, fill=BLUE):
    return (poly([(x, y), (x + s - 4, y), (x + s, y + 4), (x + s, y + s), (x, y + s)], c=DARK, fill=fill, closed=True) +
            rect(x + 4, y + s - 9, s - 8, 9, c=DARK, fill=PAPER, r=0.5) +
            rect(x + 5, y, s - 11, 6, c=DARK, fill=PAPER, r=0.5))


def gear(cx=16, cy=16, r=11, teeth=8, fill=INK):
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * (i - 0.5) / (teeth * 4)
        rr = r if (i % 4) in (1, 2) else r * 0.74
        pts.append((round(cx + rr * math.cos(a), 2), round(cy + rr * math.sin(a), 2)))
    return poly(pts, c=DARK, fill=fill, closed=True) + circle(cx, cy, r * 0.3, c=DARK, fill=PAPER)


def layers(x=4, y=6, w=24, n=3, fill=PAPER, top=BLUE):
    out = ""
    for i in reversed(range(n)):
        yy = y + i * 6
        out += poly([(x, yy + 6), (x + w / 2, yy), (x + w, yy + 6), (x + w / 2, yy + 12)],
                    c=DARK if i == 0 else INK, fill=top if i == 0 else fill, closed=True)
    return out


def badge(kind, cx=23.5, cy=23.5, r=7.5):
    """A round sign at the bottom right: plus, minus, cross, check, info, reload, gear, play."""
    # Each sign its own colour, so two pictures that differ by their sign
    # alone (add and remove, open and save) still differ at a glance.
    colours = {"plus": GREEN, "minus": RED, "cross": DARK, "check": GREEN, "info": BLUE, "reload": PURPLE,
               "gear": INK, "play": GREEN, "star": ORANGE, "down": BLUE, "up": ORANGE}
    out = circle(cx, cy, r, c=PAPER, fill=colours[kind])
    g = r * 0.5
    if kind == "plus":
        out += line(cx - g, cy, cx + g, cy, PAPER) + line(cx, cy - g, cx, cy + g, PAPER)
    elif kind == "minus":
        out += line(cx - g, cy, cx + g, cy, PAPER)
    elif kind == "cross":
        out += line(cx - g * 0.8, cy - g * 0.8, cx + g * 0.8, cy + g * 0.8, PAPER) + line(
            cx - g * 0.8, cy + g * 0.8, cx + g * 0.8, cy - g * 0.8, PAPER)
    elif kind == "check":
        out += poly([(cx - g, cy), (cx - g * 0.2, cy + g * 0.8), (cx + g, cy - g * 0.7)], c=PAPER)
    elif kind == "info":
        out += line(cx, cy - 0.5, cx, cy + g, PAPER) + dot(cx, cy - g, 1.2, PAPER)
    elif kind == "reload":
        out += arc_arrow(cx, cy, g, -60, 220, c=PAPER, head=False) + arrowhead(
            round(cx + g * math.cos(math.radians(-60)), 2), round(cy + g * math.sin(math.radians(-60)), 2), 30,
            size=2.5, c=PAPER)
    elif kind == "gear":
        out += dot(cx, cy, g, PAPER) + dot(cx, cy, g * 0.45, INK)
    elif kind == "play":
        out += fpath("M%g %gL%g %gL%g %gZ" % (cx - g * 0.6, cy - g, cx + g, cy, cx - g * 0.6, cy + g), PAPER)
    elif kind == "star":
        out += line(cx, cy - g, cx, cy + g, PAPER) + line(cx - g, cy, cx + g, cy, PAPER)
    elif kind == "down":
        out += line(cx, cy - g, cx, cy + g, PAPER) + poly([(cx - g, cy), (cx, cy + g), (cx + g, cy)], c=PAPER)
    elif kind == "up":
        out += line(cx, cy + g, cx, cy - g, PAPER) + poly([(cx - g, cy), (cx, cy - g), (cx + g, cy)], c=PAPER)
    return out


def cross(c=RED, m=8):
    return line(m, m, 32 - m, 32 - m, c) + line(m, 32 - m, 32 - m, m, c)


def triangle_alert(x=3, y=4, s=26, c=ORANGE):
    return (poly([(x + s / 2, y), (x + s, y + s * 0.9), (x, y + s * 0.9)], c=DARK, fill=c, closed=True) +
            line(x + s / 2, y + s * 0.32, x + s / 2, y + s * 0.58, DARK) + dot(x + s / 2, y + s * 0.73, 1.5, DARK))


def flag(c):
    return line(8, 5, 8, 28, DARK) + poly([(8, 6), (25, 10), (8, 17)], c=DARK, fill=c, closed=True)


def globe(cx=16, cy=16, r=11, fill=SKY):
    return (circle(cx, cy, r, c=DARK, fill=fill) + ellipse(cx, cy, r * 0.45, r, c=DARK) +
            line(cx - r, cy, cx + r, cy, DARK))


def window(x=3, y=5, w=26, h=22):
    return rect(x, y, w, h, c=INK, fill=PAPER) + line(x, y + 5, x + w, y + 5)


def magnifier(kind):
    out = circle(13, 13, 8, c=DARK, fill=PAPER) + line(19, 19, 27, 27, DARK)
    out += line(9, 13, 17, 13, BLUE)
    if kind == "plus":
        out += line(13, 9, 13, 17, BLUE)
    return out


def rgb(cx=16, cy=16, r=6, grey=False):
    cs = [INK, "#A7B2BF", "#C9D1DA"] if grey else [RED, GREEN, BLUE]
    out = ""
    for (dx, dy), c in zip(((0, -4), (-4.5, 3.5), (4.5, 3.5)), cs):
        out += circle(cx + dx, cy + dy, r, c=c, fill="none")
    return out


def question():
    return (circle(16, 16, 13, c=BLUE, fill=BLUE) +
            path("M11.5 12.5C11.5 9 13.8 7.5 16.2 7.5C18.8 7.5 20.8 9.3 20.8 11.7C20.8 15.5 16 15.3 16 19.5", PAPER) +
            dot(16, 24, 1.7, PAPER))


def play(c=GREEN):
    return poly([(10, 6), (26, 16), (10, 26)], c=DARK, fill=c, closed=True)


def four_arrows(cx=16, cy=16, r=12, c=INK):
    return (arrow(cx, cy, cx + r, cy, c) + arrow(cx, cy, cx - r, cy, c) + arrow(cx, cy, cx, cy - r, c) +
            arrow(cx, cy, cx, cy + r, c))


def lens(cx=16, cy=16, fill=SKY):
    return (rect(6, 9, 20, 14, c=DARK, fill=INK, r=3) + circle(cx, cy, 5.5, c=DARK, fill=fill) +
            dot(cx - 1.5, cy - 1.5, 1.3, PAPER))


def projection(kind):
    """The projection pictures: a frame or a sphere with its grid bent the way
    the projection bends it."""
    if kind == "spherical":   # equirectangular: a 2:1 frame with straight lines
        return (rect(2, 8, 28, 16, c=DARK, fill=SKY) + line(9, 8, 9, 24, DARK) + line(16, 8, 16, 24, DARK) +
                line(23, 8, 23, 24, DARK) + line(2, 16, 30, 16, DARK))
    if kind == "sphere":
        return globe()
    if kind == "cylindrical":
        return (ellipse(16, 7, 10, 3, c=DARK, fill=SKY) + line(6, 7, 6, 25, DARK) + line(26, 7, 26, 25, DARK) +
                path("M6 25A10 3 0 0 0 26 25", DARK) + path("M6 16A10 3 0 0 0 26 16", DARK))
    if kind == "planar":
        return (poly([(8, 7), (24, 7), (29, 25), (3, 25)], c=DARK, fill=SKY, closed=True) + line(16, 7, 16, 25, DARK) +
                line(5.5, 16, 26.5, 16, DARK))
    if kind == "mercator":
        return (rect(5, 3, 22, 26, c=DARK, fill=SKY) + line(16, 3, 16, 29, DARK) + line(5, 16, 27, 16, DARK) +
                line(5, 10, 27, 10, DARK) + line(5, 22, 27, 22, DARK) + line(5, 6, 27, 6, DARK) +
                line(5, 26, 27, 26, DARK))
    if kind == "panini":
        return (path("M3 8Q16 13 29 8L29 24Q16 19 3 24Z", DARK, SKY) + line(16, 10.5, 16, 21.5, DARK) +
                path("M9.5 10Q8.5 16 9.5 22", DARK) + path("M22.5 10Q23.5 16 22.5 22", DARK))
    if kind == "hammer":
        return (ellipse(16, 16, 14, 8, c=DARK, fill=SKY) + line(2, 16, 30, 16, DARK) +
                ellipse(16, 16, 5, 8, c=DARK))
    if kind == "mirrorball":
        return (circle(16, 16, 12, c=DARK, fill=SKY) + circle(16, 16, 6, c=DARK) +
                dot(11, 11, 2, PAPER))
    if kind == "fisheye":
        return (circle(16, 16, 12, c=DARK, fill=SKY) + path("M16 4Q10 16 16 28", DARK) +
                path("M16 4Q22 16 16 28", DARK) + path("M4 16Q16 10 28 16", DARK) + path("M4 16Q16 22 28 16", DARK))
    if kind == "orthographic":
        return (circle(16, 16, 12, c=DARK, fill=SKY) + line(4, 16, 28, 16, DARK) + line(6, 10, 26, 10, DARK) +
                line(6, 22, 26, 22, DARK) + line(16, 4, 16, 28, DARK))
    if kind == "stereographic":
        return (circle(16, 16, 12, c=DARK, fill=SKY) + circle(16, 16, 3.5, c=DARK) + circle(16, 16, 8, c=DARK) +
                line(16, 4, 16, 28, DARK) + line(4, 16, 28, 16, DARK))
    raise KeyError(kind)


def optimcolor(parts):
    """Colour-correction choices: G (gamma curve), E (exposure sun), C (colour
    dots), drawn side by side in the order given."""
    n = len(parts)
    out = ""
    slot = 32.0 / n
    for i, p in enumerate(parts):
        cx = slot * (i + 0.5)
        s = min(slot / 2 - 1, 10)
        if p == "gamma":
            out += path("M%g %gQ%g %g %g %g" % (cx - s, cx * 0 + 16 + s, cx - s * 0.2, 16 - s * 0.9, cx + s, 16 - s), BLUE)
        elif p == "exposure":
            out += dot(cx, 16, s * 0.55, YELLOW)
            for k in range(8):
                a = k * math.pi / 4
                out += line(cx + s * 0.75 * math.cos(a), 16 + s * 0.75 * math.sin(a), cx + s * math.cos(a),
                            16 + s * math.sin(a), ORANGE)
        elif p == "color":
            out += dot(cx, 16 - s * 0.45, s * 0.5, RED) + dot(cx - s * 0.5, 16 + s * 0.4, s * 0.5, GREEN) + dot(
                cx + s * 0.5, 16 + s * 0.4, s * 0.5, BLUE)
    return out


def eye(open_=True):
    out = path("M3 16Q16 4 29 16Q16 28 3 16Z", DARK, PAPER) + circle(16, 16, 4.5, c=DARK, fill=BLUE)
    if not open_:
        out += line(6, 26, 26, 6, RED)
    return out


def padlock(closed):
    shackle = "M10 15V10A6 6 0 0 1 22 10V15" if closed else "M10 15V10A6 6 0 0 1 22 10V11"
    return path(shackle, DARK) + rect(7, 15, 18, 13, c=DARK, fill=ORANGE if closed else YELLOW, r=2) + dot(
        16, 21.5, 1.8, DARK)


def mask_marks(kind):
    """Mask brush marks: a green keep ring, a red remove ring or both."""
    out = ""
    if kind in ("all", "green"):
        out += circle(11, 12, 6, c=GREEN, fill="none") + line(8, 12, 14, 12, GREEN) + line(11, 9, 11, 15, GREEN)
    if kind in ("all", "red"):
        out += circle(21, 12 if kind == "red" else 14, 6, c=RED, fill="none") + line(
            18, 12 if kind == "red" else 14, 24, 12 if kind == "red" else 14, RED)
    return out


def bars(values, x0=5, y0=27, width=22, colour=BLUE):
    n = len(values)
    step = width / n
    out = line(x0 - 1, y0, x0 + width + 1, y0, DARK)
    for i, v in enumerate(values):
        out += fpath("M%g %gh%gv%gh%gZ" % (x0 + i * step + 0.5, y0 - 1, step - 1, -v, 1 - step), colour)
    return out


def calendar():
    return (rect(5, 7, 22, 20, c=DARK, fill=PAPER) + rect(5, 7, 22, 5, c=DARK, fill=RED, r=1) +
            line(11, 4, 11, 9, DARK) + line(21, 4, 21, 9, DARK) +
            "".join(dot(10 + 4 * i, 17 + 5 * j, 1.3, INK) for i in range(4) for j in range(2)))


def stopwatch():
    return (circle(16, 18, 10, c=DARK, fill=PAPER) + line(16, 4, 16, 8, DARK) + line(13, 4, 19, 4, DARK) +
            line(16, 18, 21, 13, RED) + dot(16, 18, 1.5, DARK))


def hourglass():
    return (line(8, 4, 24, 4, DARK) + line(8, 28, 24, 28, DARK) +
            poly([(10, 4), (22, 4), (16, 16), (22, 28), (10, 28), (16, 16)], c=DARK, fill=PAPER, closed=True) +
            fpath("M12.5 26L19.5 26L16 21Z", ORANGE) + fpath("M12.5 8L19.5 8L16 13Z", ORANGE))


def aperture():
    pts = [(round(16 + 11 * math.cos(math.radians(60 * i + 30)), 2),
            round(16 + 11 * math.sin(math.radians(60 * i + 30)), 2)) for i in range(6)]
    inner = [(round(16 + 5 * math.cos(math.radians(60 * i)), 2), round(16 + 5 * math.sin(math.radians(60 * i)), 2))
             for i in range(6)]
    out = poly(pts, c=DARK, fill=INK, closed=True) + poly(inner, c=DARK, fill=SKY, closed=True)
    for (x0, y0), (x1, y1) in zip(inner, pts):
        out += line(x0, y0, x1, y1, DARK)
    return out


def split(which):
    out = rect(3, 6, 26, 20, c=INK, fill=PAPER)
    # One pane over nearly all the window, the other folded to a strip.
    panes = {"left": (3, 25), "right": (7, 29)}
    if which == "middle":
        out += fpath("M4 7H15.5V25H4Z", BLUE) + fpath("M16.5 7H28V25H16.5Z", SKY) + line(16, 6, 16, 26)
    else:
        x0, x1 = panes[which]
        out += fpath("M%g 7H%gV25H%gZ" % (x0 + 1, x1 - 1, x0 + 1), BLUE if which == "left" else SKY)
        out += line(x1 if which == "left" else x0, 6, x1 if which == "left" else x0, 26)
    return out


def logo():
    """The program's own mark: a wide arc of sky over hills, framed by a ring."""
    return (circle(16, 16, 14, c=DARK, fill=BLUE) +
            fpath("M4 18L11 11L16 16L21 12L28 18A12 12 0 0 1 4 18Z", HILL) +
            dot(22, 8.5, 2.5, YELLOW) + path("M5 21Q16 15 27 21", PAPER))


def crosshair(c=INK):
    return circle(16, 16, 8, c=c) + line(16, 3, 16, 11, c) + line(16, 21, 16, 29, c) + line(3, 16, 11, 16, c) + line(
        21, 16, 29, 16, c)


def wand():
    return (line(6, 26, 20, 12, DARK) + line(19, 13, 22, 10, ORANGE) +
            line(24, 3, 24, 8, YELLOW) + line(21.5, 5.5, 26.5, 5.5, YELLOW) +
            line(13, 6, 13, 9, YELLOW) + line(11.5, 7.5, 14.5, 7.5, YELLOW) +
            line(27, 14, 27, 17, YELLOW) + line(25.5, 15.5, 28.5, 15.5, YELLOW))


def plug():
    return (rect(9, 11, 14, 11, c=DARK, fill=INK, r=2) + line(12, 5, 12, 11, DARK) + line(20, 5, 20, 11, DARK) +
            path("M16 22V25Q16 28 20 28H26", DARK))


def palette_shape():
    return (path("M16 4C8 4 3 10 3 16C3 23 9 28 15 28C18 28 18 25 16.5 23.5C15 22 16 19.5 19 19.5H23"
                 "C26.5 19.5 29 17 29 14C29 8 23 4 16 4Z", DARK, PAPER) +
            dot(10, 12, 2, RED) + dot(16, 9, 2, GREEN) + dot(22, 11, 2, BLUE) + dot(9, 19, 2, YELLOW))


def exposure_fusion():
    return (circle(12, 16, 8, c=DARK, fill=DARK) + circle(20, 16, 8, c=DARK, fill=YELLOW) +
            path("M16 9.1A8 8 0 0 1 16 22.9A8 8 0 0 1 16 9.1Z", DARK, ORANGE))


def blend():
    return (rect(3, 5, 17, 15, c=DARK, fill=BLUE) + rect(12, 12, 17, 15, c=DARK, fill=YELLOW) +
            fpath("M13 13H19V19H13Z", GREEN))


def render_sign():
    return pano(6, 14) + arrow(16, 19, 16, 29, BLUE)


def batch_sign():
    return rect(6, 3, 22, 10, c=INK, fill=PAPER) + rect(4, 7, 22, 10, c=INK, fill=PAPER) + pano(11, 13)


def frame_corners(c=INK):
    return (poly([(4, 11), (4, 4), (11, 4)], c) + poly([(21, 4), (28, 4), (28, 11)], c) +
            poly([(28, 21), (28, 28), (21, 28)], c) + poly([(11, 28), (4, 28), (4, 21)], c))


def rotation_mark(axis):
    if axis == "yaw":
        return (line(16, 4, 16, 28, DARK) + ellipse(16, 16, 11, 4, c=BLUE) + arrowhead(27, 16.5, 80, c=BLUE))
    if axis == "pitch":
        return (line(4, 16, 28, 16, DARK) + ellipse(16, 16, 4, 11, c=GREEN) + arrowhead(16.5, 5, -10, c=GREEN))
    if axis == "roll":
        return (dot(16, 16, 2.5, DARK) + arc_arrow(16, 16, 10, 120, 400, c=RED))
    raise KeyError(axis)


# --- the pictures, by resource name -------------------------------------------

ICONS = {}


def add(name, body, size=32):
    ICONS[name] = (size, body)


# Pictures and panoramas.
add("picture_open", photo(3, 12, 20, 15) + folder(12, 3, 17, 13))
add("picture_add", photo() + badge("plus"))
add("picture_remove", photo() + badge("minus"))
add("picture_info", photo() + badge("info"))
add("picture_reload", photo() + badge("reload"))
for kind in ("add", "remove", "info", "reload"):
    sign = {"add": "plus", "remove": "minus", "info": "info", "reload": "reload"}[kind]
    add("picture_%s_g" % kind, rect(8, 3, 21, 15, c=INK, fill=PAPER) + photo(3, 8, 22, 16) + badge(sign))
add("pano_add", pano() + badge("plus"))
add("pano_remove", pano() + badge("minus"))
add("pano_close", pano() + badge("cross"))
add("pano_edit", pano() + line(16, 27, 28, 15, DARK) + line(27, 16, 29, 14, ORANGE))
add("pano_open", pano(4, 12) + folder(8, 12, 22, 16))
add("pano_save", disk())
add("pano_save_all", disk(8, 2, 20, fill=SKY) + disk(4, 8, 20))
add("pano_save_pt", disk(3, 3, 20) + badge("star"))
add("import_open", folder(fill=SKY) + arrow(16, 2, 16, 14, BLUE))
add("folder_open", folder())
add("workspace_open", window(3, 3, 20, 16) + folder(9, 13, 20, 15))
add("workspace_save", window(3, 3, 20, 16) + disk(13, 13, 16))
add("qss_open", palette_shape() + badge("up"))
add("qss_save", palette_shape() + badge("down"))
add("group_new", rect(9, 4, 19, 14, c=INK, fill=PAPER) + photo(3, 9, 20, 15) + badge("plus"))
add("group_close", rect(9, 4, 19, 14, c=INK, fill=PAPER) + photo(3, 9, 20, 15) + badge("cross"))
add("close_bar", cross(INK, 9))
add("split_left", split("left"))
add("split_middle", split("middle"))
add("split_right", split("right"))
add("settings", gear())
add("settings_blend", blend() + badge("gear"))
add("plugin", plug())
add("whats_this", question())
add("vistamer_oxel", logo(), size=64)

# Rendering and the batch queue.
add("render", render_sign())
add("quick_render", photo(2, 13, 18, 13) + path("M24 2L13 17H19L15 30L29 12H22Z", ORANGE, YELLOW))
add("batch_render", batch_sign() + badge("play"))
add("batch_render_open", batch_sign() + badge("up"))
add("batch_render_save", batch_sign() + badge("down"))
add("start", play())
add("pause", rect(8, 6, 6, 20, c=DARK, fill=BLUE, r=1) + rect(18, 6, 6, 20, c=DARK, fill=BLUE, r=1))
add("stop", rect(7, 7, 18, 18, c=DARK, fill=RED, r=2))
add("l_arrow", arrow(5, 16, 27, 16, BLUE) + line(5, 10, 5, 22, INK))
add("check_on", dot(16, 16, 13, GREEN) + poly([(9, 16.5), (14, 21.5), (23, 11)], c=PAPER), size=24)
add("check_off", dot(16, 16, 13, RED) + cross(PAPER, 10.5), size=24)
add("check_alert", triangle_alert(), size=24)
add("output_file", page() + arrow(11, 19, 21, 19, BLUE))
add("output_layer", layers(4, 5) + badge("down"))

# Card summaries.
add("exif_nb_image", rect(9, 4, 20, 14, c=INK, fill=PAPER) + rect(6, 7, 20, 14, c=INK, fill=PAPER) + photo(3, 10, 20, 15))
add("exif_size", rect(4, 8, 24, 16, c=INK, fill=PAPER) + arrow(16, 16, 26, 16, BLUE) + arrow(16, 16, 6, 16, BLUE))
add("exif_fov", path("M16 27L5 9M16 27L27 9", DARK) + path("M5 9Q16 3 27 9", BLUE) + path("M10.5 18Q16 15 21.5 18", ORANGE))
add("exif_rms", circle(16, 16, 12, c=DARK, fill=PAPER) + circle(16, 16, 7, c=RED) + dot(16, 16, 2.5, RED))
add("exif_lens", lens())
add("exif_projection", globe(9, 16, 7) + arrow(17, 16, 21, 16, BLUE) + rect(22, 9, 8, 14, c=DARK, fill=SKY, r=0.5))
add("exif_color", optimcolor(["color"]))
add("exif_focal", rect(4, 10, 14, 12, c=DARK, fill=INK, r=2) + rect(18, 12, 10, 8, c=DARK, fill=SKY, r=1) +
    arrow(8, 27, 26, 27, BLUE))
add("exif_speed", stopwatch())
add("exif_aperture", aperture())
add("exif_date", calendar())
add("exif_duration", hourglass())
add("rms_flag-green", flag(GREEN))
add("rms_flag-orange", flag(ORANGE))
add("rms_flag-red", flag(RED))
add("rms_warning", triangle_alert())
add("icon_bkt", rect(2, 4, 28, 24, c=ORANGE, fill=PAPER, r=5), size=24)

# Editor: views and tools.
add("plus", magnifier("plus"))
add("minus", magnifier("minus"))
add("rot90left", photo(9, 12, 20, 15) + arc_arrow(12, 14, 8, -20, -160, BLUE))
add("rot90right", photo(3, 12, 20, 15) + arc_arrow(20, 14, 8, 200, 340, BLUE))
add("fit", rect(8, 9, 16, 14, c=INK, fill=SKY) + frame_corners(BLUE))
add("crop", poly([(9, 3), (9, 23), (29, 23)], ORANGE) + poly([(3, 9), (23, 9), (23, 29)], PAPER) +
    dot(16, 16, 2, BLUE))
add("tool_center", crosshair(BLUE) + dot(16, 16, 2, RED))
add("tool_horizon", rect(3, 6, 26, 20, c=INK, fill=SKY) + fpath("M4 17H28V25H4Z", HILL) + line(3, 16, 29, 16, ORANGE))
add("tool_vertical", rect(3, 4, 26, 24, c=INK, fill=PAPER) + line(10, 7, 10, 25, ORANGE) + line(22, 7, 22, 25, ORANGE) +
    line(16, 7, 16, 25, BLUE))
add("tool_motion", photo(5, 9, 22, 15) + four_arrows(16, 16, 14, BLUE))
add("display_cross", line(16, 3, 16, 29, BLUE) + line(3, 16, 29, 16, BLUE) + circle(16, 16, 5, c=BLUE))
add("display_grid", rect(4, 4, 24, 24, c=INK, fill="none", r=0.5) + line(12, 4, 12, 28) + line(20, 4, 20, 28) +
    line(4, 12, 28, 12) + line(4, 20, 28, 20))
add("histogramme", bars([5, 12, 20, 15, 8]))
add("exposure_fusion", exposure_fusion())
add("proj_sphere", projection("sphere"))
add("projection_on", projection("sphere") + badge("check"))
for kind in ("spherical", "cylindrical", "planar", "mercator", "panini", "hammer", "mirrorball", "fisheye",
             "orthographic", "stereographic"):
    add("proj_" + kind, projection(kind))
add("yaw", rotation_mark("yaw"), size=24)
add("pitch", rotation_mark("pitch"), size=24)
add("roll", rotation_mark("roll"), size=24)
add("yaw_pitch_roll", ellipse(16, 16, 12, 4, c=BLUE) + ellipse(16, 16, 4, 12, c=GREEN) + circle(16, 16, 8, c=RED))
add("mouse_move_pan", four_arrows())
add("mouse_move_rotate", arc_arrow(16, 16, 10, -60, 240, BLUE) + dot(16, 16, 2, DARK))
add("mouse_move_scale", rect(4, 14, 14, 14, c=INK, fill=PAPER) + arrow(12, 20, 27, 5, BLUE))
add("magic", wand())
add("undo", path("M9 12H20A7 7 0 0 1 20 26H12", BLUE) + arrowhead(7, 12, 180, 5, BLUE))
add("redo", path("M23 12H12A7 7 0 0 0 12 26H20", BLUE) + arrowhead(25, 12, 0, 5, BLUE))
add("history_selected", dot(16, 16, 9, BLUE) + poly([(11, 16), (15, 20), (21, 12)], c=PAPER), size=16)
add("history_unselected", circle(16, 16, 9, c=INK), size=16)
add("treeview_arrow_down", fpath("M7 11H25L16 22Z", INK), size=16)
add("treeview_arrow_right", fpath("M11 7V25L22 16Z", INK), size=16)
add("ctrl_pt_editor", rect(2, 8, 13, 16, c=INK, fill=PAPER) + rect(17, 8, 13, 16, c=INK, fill=PAPER) +
    circle(9, 16, 3, c=ORANGE) + circle(23, 16, 3, c=ORANGE) + line(12, 16, 20, 16, GREEN))
add("ancre_edit_on", path("M16 6V27M9 12H23M6 19Q8 27 16 27Q24 27 26 19", DARK) + circle(16, 5, 2.5, c=DARK) +
    badge("check"))
add("color_disabled", rgb(grey=True) + line(5, 27, 27, 5, RED))
add("color_auto", rgb())
add("color_hdr", rgb() + dot(16, 16, 2.5, YELLOW))
add("image_lock", padlock(True))
add("image_unlock", padlock(False))
add("viewer_locked", rect(2, 9, 12, 14, c=INK, fill=PAPER) + rect(18, 9, 12, 14, c=INK, fill=PAPER) +
    path("M13 5H19M13 27H19", BLUE) + arrowhead(19, 5, 0, 3.5, BLUE) + arrowhead(13, 27, 180, 3.5, BLUE))
add("mask_edit", rect(3, 5, 26, 22, c=INK, fill=PAPER) + mask_marks("all"))
add("mask_delete_all", mask_marks("all") + line(6, 24, 26, 24, DARK) + line(19, 19, 29, 29, RED) + line(19, 29, 29, 19, RED))
add("mask_delete_all_green", circle(11, 12, 6, c=GREEN) + circle(21, 12, 6, c=GREEN) + badge("cross"))
add("mask_delete_all_red", circle(11, 12, 6, c=RED) + circle(21, 12, 6, c=RED) + badge("cross"))
add("mask_delete_current", mask_marks("all") + badge("minus"))
add("mask_delete_current_green", circle(14, 13, 8, c=GREEN) + line(10, 13, 18, 13, GREEN) + line(14, 9, 14, 17, GREEN) +
    badge("minus"))
add("mask_delete_current_red", circle(14, 13, 8, c=RED) + line(10, 13, 18, 13, RED) + badge("minus"))
add("optimcolor_exposure_color", optimcolor(["exposure", "color"]))
add("optimcolor_gamma_color", optimcolor(["gamma", "color"]))
add("optimcolor_gamma_exposure", optimcolor(["gamma", "exposure"]))
add("optimcolor_gamma_exposure_color", optimcolor(["gamma", "exposure", "color"]))

# Layers dock.
add("layer_new", layers() + badge("plus"))
add("layer_reset", layers() + badge("reload"))
add("layer_on", layers() + badge("check"))
add("layer_mode", layers(4, 4, 24, 2) + photo(10, 17, 16, 12))
add("layer_info_blend", layers() + badge("info"))
add("layer_info_exif", lens() + badge("info"))
add("layer_info_localization", globe() + badge("info"))
# The five "Group by" choices: the criterion drawn large, the layers mark
# small in the top left corner, so the choices differ in most of their pixels.
def small_layers():
    return "<g transform=\"translate(1 0) scale(0.42)\">%s</g>" % layers(2, 2, 28, 3)


add("layer_regroup_stack", rect(13, 8, 16, 12, c=INK, fill=PAPER) + rect(9, 12, 16, 12, c=INK, fill=PAPER) +
    rect(5, 16, 16, 12, c=DARK, fill=ORANGE) + small_layers())
add("layer_regroup_bracket", rect(3, 15, 8, 12, c=DARK, fill=DARK, r=1) + rect(12, 15, 8, 12, c=DARK, fill=INK, r=1) +
    rect(21, 15, 8, 12, c=DARK, fill=YELLOW, r=1) + path("M16 5V11M13 8H19", GREEN) + small_layers())
add("layer_regroup_aperture", "<g transform=\"translate(6 6) scale(0.82)\">%s</g>" % aperture() + small_layers())
add("layer_regroup_focal", rect(9, 12, 12, 14, c=DARK, fill=INK, r=2) + rect(21, 14, 8, 10, c=DARK, fill=SKY, r=1) +
    arrow(4, 29, 29, 29, BLUE) + small_layers())
add("layer_regroup_speed", "<g transform=\"translate(5 5) scale(0.85)\">%s</g>" % stopwatch() + small_layers())
# The groups pane's thumbnail size slider: a small and a large picture at
# its two ends (given by the theme style sheets).
add("thumbnail_small", photo(9, 11, 14, 11), size=16)
add("thumbnail_large", photo(2, 5, 28, 22), size=16)
# The mark of a tool bar too narrow for its buttons: a double chevron that
# opens the hidden ones (given by the theme style sheets).
add("toolbar_extension", poly([(7, 6), (16, 16), (7, 26)], c=BLUE) + poly([(17, 6), (26, 16), (17, 26)], c=BLUE), size=16)
# The image view's previous and next buttons (given by the theme style sheets).
add("image_previous", dot(16, 16, 13, BLUE) + poly([(18.5, 9), (11.5, 16), (18.5, 23)], c=PAPER))
add("image_next", dot(16, 16, 13, BLUE) + poly([(13.5, 9), (20.5, 16), (13.5, 23)], c=PAPER))
# The panorama view's black-point and white-point droppers: icons of its
# actions and its picking cursors, the tip on pixel (19, 19) of 40 x 40 (the
# cursor's hot spot), drawn in pixels with a contrasting outline.
def dropper(body, edge):
    parts = [("M19.5 19.5L26 13", 3), ("M26 13L31.5 7.5", 7)]
    out = ""
    for d, w in parts:
        out += '<path d="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round"/>' % (d, edge, w + 3)
    out += '<circle cx="33.5" cy="5.5" r="5" fill="%s" stroke="none"/>' % edge
    for d, w in parts:
        out += '<path d="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round"/>' % (d, body, w)
    out += '<circle cx="33.5" cy="5.5" r="3.5" fill="%s" stroke="none"/>' % body
    return out


PIXEL_ICONS = {
    "eyedropper_black": (40, dropper("#000000", PAPER)),
    "eyedropper_white": (40, dropper("#FFFFFF", DARK)),
}
# Rich texts name these at double resolution too.
add("links_optimize", path("M6 24C6 14 12 8 20 8", BLUE) + arrowhead(22, 8, 0, 5, BLUE) + circle(7, 25, 3, c=ORANGE) +
    circle(25, 24, 3, c=GREEN) + line(10, 25, 22, 24, INK))
add("links_optimize_quick", path("M6 24C6 14 12 8 20 8", BLUE) + arrowhead(22, 8, 0, 5, BLUE) + circle(7, 25, 3, c=ORANGE) +
    fpath("M27 12L21 21H25L22 29L30 18H26Z", YELLOW))

# Control-point editor tools (24 pixels, as their tool bar shows them).
def ctrl_point(cx=16, cy=16, c=ORANGE):
    return circle(cx, cy, 4, c=c) + line(cx, cy - 8, cx, cy - 5, c) + line(cx, cy + 5, cx, cy + 8, c) + line(
        cx - 8, cy, cx - 5, cy, c) + line(cx + 5, cy, cx + 8, cy, c)


def geometry_sign():
    return (rect(3, 3, 26, 26, c=INK, fill=PAPER) + line(3, 12, 29, 12, SKY) + line(3, 20, 29, 20, SKY) +
            line(12, 3, 12, 29, SKY) + line(20, 3, 20, 29, SKY))


add("tool_ctrl_point", circle(16, 16, 7, c=ORANGE) + line(16, 3, 16, 9, ORANGE) + line(16, 23, 16, 29, ORANGE) +
    line(3, 16, 9, 16, ORANGE) + line(23, 16, 29, 16, ORANGE) + dot(16, 16, 2, GREEN))
add("ctrl_pt_add", ctrl_point(13, 13) + badge("plus"), size=24)
add("ctrl_pt_add_area", rect(3, 3, 22, 22, c=INK, fill="none", r=0.5).replace('fill="none"', 'fill="none" stroke-dasharray="3 3"') +
    ctrl_point(13, 13) + badge("plus"), size=24)
add("ctrl_pt_remove", ctrl_point(13, 13) + badge("minus"), size=24)
add("ctrl_pt_add_geo", geometry_sign() + badge("plus"), size=24)
add("ctrl_pt_add_geo_cancel", geometry_sign() + badge("cross"), size=24)
add("ctrl_pt_remove_geo", geometry_sign() + badge("minus"), size=24)
add("ctrl_pt_layout_h", rect(2, 6, 13, 20, c=INK, fill=PAPER) + rect(17, 6, 13, 20, c=INK, fill=SKY), size=24)
add("ctrl_pt_layout_v", rect(5, 2, 22, 13, c=INK, fill=PAPER) + rect(5, 17, 22, 13, c=INK, fill=SKY), size=24)
add("ctrl_pt_display_on", eye(True), size=24)
add("ctrl_pt_display_off", eye(False), size=24)
add("ctrl_pt_link_view", rect(2, 8, 11, 16, c=INK, fill=PAPER) + rect(19, 8, 11, 16, c=INK, fill=PAPER) +
    path("M10 16H22", BLUE) + circle(10, 16, 2, c=BLUE, fill=BLUE) + circle(22, 16, 2, c=BLUE, fill=BLUE), size=24)


# --- cursors (32 x 32, hot spot at the centre, drawn around it) --------------

def outlined(d):
    """A cursor stroke: a dark wide line under a pale one, so it shows on any picture."""
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="4.5" stroke-linecap="round" stroke-linejoin="round"/>'
            '<path d="%s" fill="none" stroke="%s" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>'
            % (d, DARK, d, PAPER))


def double_arrow(angle):
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    vx, vy = -uy, ux
    r, h, k = 11, 5, 4

    def p(s, t):
        return "%.2f %.2f" % (16 + ux * s + vx * t, 16 + uy * s + vy * t)
    d = "M%sL%s" % (p(-r, 0), p(r, 0))
    d += "M%sL%sL%s" % (p(r - h, k), p(r, 0), p(r - h, -k))
    d += "M%sL%sL%s" % (p(-r + h, k), p(-r, 0), p(-r + h, -k))
    return outlined(d) + dot(16, 16, 1.2, RED)


CURSORS = {
    "Arrow Move": outlined("M16 5V27M5 16H27M12 9L16 5L20 9M12 23L16 27L20 23M9 12L5 16L9 20M23 12L27 16L23 20") +
    dot(16, 16, 1.2, RED),
    "Arrow Crop": outlined("M12 6V20H26M6 12H20V26") + dot(16, 16, 1.2, RED),
    "Arrow Ver": double_arrow(90),
    "Arrow Hor": double_arrow(0),
    "Arrow FDiag": double_arrow(45),
    "Arrow BDiag": double_arrow(-45),
}
for i in range(8):
    # A quarter arc around the hot spot, its middle facing the pointer's
    # direction i * 45 degrees (0 to the right, counted anticlockwise on screen).
    mid = -45 * i
    a0, a1 = math.radians(mid - 60), math.radians(mid + 60)
    r = 11
    p0 = (16 + r * math.cos(a0), 16 + r * math.sin(a0))
    p1 = (16 + r * math.cos(a1), 16 + r * math.sin(a1))

    def head(px, py, ang):
        b1, b2 = math.radians(ang + 150), math.radians(ang - 150)
        return "M%.2f %.2fL%.2f %.2fL%.2f %.2f" % (px + 4 * math.cos(b1), py + 4 * math.sin(b1), px, py,
                                                   px + 4 * math.cos(b2), py + 4 * math.sin(b2))
    d = "M%.2f %.2fA%d %d 0 0 1 %.2f %.2f" % (p0[0], p0[1], r, r, p1[0], p1[1])
    d += head(p1[0], p1[1], math.degrees(a1) + 90) + head(p0[0], p0[1], math.degrees(a0) - 90)
    CURSORS["Arrow Rot (%d)" % i] = outlined(d) + dot(16, 16, 1.2, RED)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (size, body) in sorted(ICONS.items()):
        with open(os.path.join(here, name + ".svg"), "w") as f:
            f.write(svg(size, body))
    for name, (size, body) in sorted(PIXEL_ICONS.items()):
        with open(os.path.join(here, name + ".svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
                    'width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n' % (size, size, size, size, body))
    for name, body in sorted(CURSORS.items()):
        with open(os.path.join(here, "cursors", name + ".svg"), "w") as f:
            f.write(svg(32, body, rim=False))


if __name__ == "__main__":
    main()
