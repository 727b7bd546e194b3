#!/usr/bin/env python3
"""Draws the launch logo and the tray icon of the client (our own drawing: a blue rounded
square with a white speech bubble holding three dots) and writes
assets/logo_transparent.png (512 px, transparent outside the square) and assets/app_icon.ico
(16/32/48/256 px, 32-bit). Pure Python, no imaging library needed."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def rounded_rect_sd(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - (hw - r)
    qy = abs(y - cy) - (hh - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def ellipse_inside(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def tri_inside(x, y, a, b, c):
    def s(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = s((x, y), a, b), s((x, y), b, c), s((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def sample(u, v, square):
    """Colour (r, g, b, a) at unit coordinates u, v in [0, 1]."""
    if square:
        if rounded_rect_sd(u, v, 0.5, 0.5, 0.5, 0.5, 0.22) > 0:
            return (0, 0, 0, 0)
    # top-left to bottom-right blue gradient
    t = (u + v) / 2
    bg = (int(0x2F + (0x00 - 0x2F) * t), int(0x9B + (0x5F - 0x9B) * t), 0xFF, 255)
    bubble = ellipse_inside(u, v, 0.5, 0.47, 0.30, 0.24) or tri_inside(
        u, v, (0.30, 0.60), (0.42, 0.66), (0.24, 0.80))
    if bubble:
        for dx in (-0.13, 0.0, 0.13):
            if ellipse_inside(u, v, 0.5 + dx, 0.47, 0.045, 0.045):
                return bg
        return (255, 255, 255, 255)
    return bg


def render(size, square=True, ss=3):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size, square)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = ss * ss
            a = acc[3] / n
            if acc[3]:
                row += bytes((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]),
                              int(a)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(
            ">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0,
                                                                0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows, size):
    # BITMAPINFOHEADER with doubled height (XOR + AND mask), bottom-up BGRA.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            pixels += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, blob in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def main():
    assets = os.path.join(HERE, "assets")
    os.makedirs(assets, exist_ok=True)
    logo = render(512, ss=2)
    with open(os.path.join(assets, "logo_transparent.png"), "wb") as f:
        f.write(png(logo, 512))
    images = []
    for size in (16, 32, 48):
        images.append((size, dib(render(size, ss=4), size)))
    images.append((256, png(render(256, ss=2), 256)))
    with open(os.path.join(assets, "app_icon.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
