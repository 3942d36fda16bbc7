#!/usr/bin/env python3
"""Draws the station's icons as PNG files beside this script (no imaging library needed).

icon128.png  application icon: three partial images stacked into one column
icon137.png  status lamp, blue ball (sent)
icon138.png  status lamp, orange ball (failed)
icon139.png  status lamp, grey ball (idle or busy)
hicolor/<n>x<n>/apps/plavex.png  the application icon at 48, 128 and 256 px for the desktop's
             icon theme (the installed package's menu entry)
"""
import math
import os
import struct
import zlib

SS = 4  # supersampling per axis, for smooth edges


def write_png(path, w, h, rgba):
    raw = b"".join(b"\x00" + bytes(rgba[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(w, h, shade):
    """shade(x, y) -> (r, g, b, a) in 0..1 at a point in pixel units; averaged over SS x SS."""
    out = []
    for py in range(h):
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0, 0, 0]
            out += [round(c * 255) for c in rgb] + [round(a * 255)]
    return out


def ball(base):
    size = 25
    cx = cy = size / 2
    radius = size / 2 - 1.5

    def shade(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > radius:
            return (0, 0, 0, 0)
        # light from the upper left; darker rim
        hx, hy = cx - radius * 0.35, cy - radius * 0.4
        hl = max(0.0, 1.0 - math.hypot(x - hx, y - hy) / (radius * 0.9))
        rim = (d / radius) ** 3
        col = [c * (1.0 - 0.45 * rim) for c in base]
        col = [c + (1.0 - c) * hl ** 2 * 0.85 for c in col]
        return (*col, 1.0)

    return size, render(size, size, shade)


def app_icon(size=32):
    """Drawn on a 32-unit grid, scaled to `size` pixels."""
    scale = size / 32

    def inside_round_rect(x, y, x0, y0, x1, y1, r):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return math.hypot(x - cx, y - cy) <= r

    def shade(x, y):
        x, y = x / scale, y / scale
        if not inside_round_rect(x, y, 1, 1, 31, 31, 5):
            return (0, 0, 0, 0)
        col = (0.10, 0.20, 0.36)
        # three partial images, each slightly offset, overlapping at their seams
        for i, (x0, y0) in enumerate(((9, 4), (10, 12), (9, 20))):
            if x0 <= x <= x0 + 13 and y0 <= y <= y0 + 9:
                g = 0.55 + 0.12 * i
                col = (g, g, g * 1.02)
        # the joined column of vertebrae across all three
        for k in range(7):
            vy = 6 + k * 3.3
            if ((x - 16) / 3.2) ** 2 + ((y - vy) / 1.2) ** 2 <= 1.0:
                col = (0.97, 0.97, 0.94)
        return (*col, 1.0)

    return size, render(size, size, shade)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    icons = {
        "icon128.png": app_icon(),
        "icon137.png": ball((0.15, 0.40, 0.95)),
        "icon138.png": ball((1.00, 0.55, 0.05)),
        "icon139.png": ball((0.55, 0.55, 0.55)),
    }
    for n in (48, 128, 256):
        icons["hicolor/%dx%d/apps/plavex.png" % (n, n)] = app_icon(n)
    for name, (size, pixels) in icons.items():
        path = os.path.join(here, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, size, size, pixels)


if __name__ == "__main__":
    main()
