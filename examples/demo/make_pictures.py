#!/usr/bin/env python3
"""Draws the demo's pictures (sky.png, dusk.png, rule.png, orb.png, textarea.png, cgsys/white.png
and cgsys/black.png) into this folder.

The PNG files are kept in the repository; run this again only to change them.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 640, 480


def write_png(name, width, height, rows, alpha):
    """rows: one bytes object per row, RGB or RGBA."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def clamp(v):
    return max(0, min(255, int(round(v))))


def landscape(top, bottom, hill, far, sun=None):
    rows = []
    for y in range(H):
        row = bytearray()
        sky = mix(top, bottom, y / (H - 1))
        for x in range(W):
            c = sky
            if sun:
                cx, cy, r, colour = sun
                d = math.hypot(x - cx, y - cy)
                if d < r:
                    c = colour
                elif d < r * 2.2:
                    c = mix(colour, c, (d - r) / (r * 1.2))
            ridge = 330 + 28 * math.sin(x / 70.0) + 14 * math.sin(x / 23.0 + 1.0)
            if y > ridge:
                c = far
            front = 390 + 22 * math.sin(x / 110.0 + 2.0) + 8 * math.sin(x / 37.0)
            if y > front:
                c = mix(hill, (0, 0, 0), min(1.0, (y - front) / 200.0))
            row += bytes(c)
        rows.append(bytes(row))
    return rows


def main():
    write_png("sky.png", W, H, landscape((20, 40, 110), (110, 170, 220), (30, 80, 50), (60, 110, 120)), False)
    write_png("dusk.png", W, H, landscape((60, 20, 90), (250, 140, 60), (50, 25, 40), (110, 50, 70),
                                         sun=(420, 300, 46, (255, 230, 150))), False)
    # The rule of the transition: bright in the middle, dark at the corners, with a ripple, so
    # the second picture opens from the centre outwards.
    rows = []
    maxd = math.hypot(W / 2, H / 2)
    for y in range(H):
        row = bytearray()
        for x in range(W):
            d = math.hypot(x - W / 2, y - H / 2) / maxd
            a = math.atan2(y - H / 2, x - W / 2)
            v = 255 * (1 - d) + 12 * math.sin(a * 8)
            g = clamp(v)
            row += bytes((g, g, g))
        rows.append(bytes(row))
    write_png("rule.png", W, H, rows, False)
    # A glowing orb with a soft edge, white at its core.
    size = 96
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
            alpha = clamp(255 * max(0.0, 1 - d) ** 1.5)
            core = max(0.0, 1 - d * 2.2)
            r, g, b = mix((255, 200, 90), (255, 255, 255), core)
            row += bytes((r, g, b, alpha))
        rows.append(bytes(row))
    write_png("orb.png", size, size, rows, True)
    # The message text's own layer: clear, lying inside the message panel with a margin round it.
    write_png("textarea.png", 560, 72, [bytes(4 * 560)] * 72, True)
    # The system pictures the graphics card fades toward; without them it draws nothing.
    os.makedirs(os.path.join(HERE, "cgsys"), exist_ok=True)
    write_png("cgsys/white.png", 8, 8, [bytes((255, 255, 255)) * 8] * 8, False)
    write_png("cgsys/black.png", 8, 8, [bytes((0, 0, 0)) * 8] * 8, False)


if __name__ == "__main__":
    main()
