#!/usr/bin/env python3
"""Draws the picture of an empty details area or list (our own drawing: an open, empty
cardboard box in soft greys over a faint floor shadow) and writes assets/empty.png (200 px,
transparent background). Pure Python, no imaging library needed."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 200
SAMPLES = 4

# Shapes in drawing order: (kind, points or ellipse, colour rgba). Later shapes cover earlier ones.
SHAPES = [
    ("ellipse", (100, 172, 70, 10), (225, 229, 236, 255)),
    # back flaps, seen through the opening
    ("poly", [(62, 78), (138, 78), (150, 52), (74, 52)], (176, 186, 200, 255)),
    # inside of the box
    ("poly", [(50, 92), (150, 92), (138, 78), (62, 78)], (160, 171, 187, 255)),
    # front face
    ("poly", [(50, 92), (150, 92), (150, 162), (50, 162)], (214, 220, 230, 255)),
    # a darker band on the front face's right side gives it depth
    ("poly", [(118, 92), (150, 92), (150, 162), (118, 162)], (200, 207, 219, 255)),
    # left flap, folded out
    ("poly", [(50, 92), (62, 78), (34, 58), (20, 76)], (230, 234, 241, 255)),
    # right flap, folded out
    ("poly", [(150, 92), (138, 78), (168, 62), (182, 80)], (222, 227, 235, 255)),
]


def inside_poly(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def inside(shape, x, y):
    kind, geo, _ = shape
    if kind == "ellipse":
        cx, cy, rx, ry = geo
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
    return inside_poly(x, y, geo)


def pixel(px, py):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            colour = None
            for shape in SHAPES:
                if inside(shape, x, y):
                    colour = shape[2]
            if colour:
                a = colour[3] / 255.0
                for k in range(3):
                    acc[k] += colour[k] * a
                acc[3] += a
    n = SAMPLES * SAMPLES
    alpha = acc[3] / n
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(acc[k] / acc[3])) for k in range(3)) + (int(round(alpha * 255)),)


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    os.makedirs(os.path.join(HERE, "assets"), exist_ok=True)
    with open(os.path.join(HERE, "assets", "empty.png"), "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
