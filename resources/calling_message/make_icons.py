#!/usr/bin/env python3
"""Draws the three call-record icons of the chat's custom messages (our own drawings, 48 px,
shown at 16 px): a telephone handset (voice call), a video camera pointing right (video call)
and the same camera pointing left in the primary blue (video call on the user's own side).
Writes assets/calling_message/{voice_call,video_call,video_call_self}.png. Pure Python."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 48
SS = 4
GREY = (0x33, 0x33, 0x33)
BLUE = (0x14, 0x7A, 0xFF)


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2, (y1 - y0) / 2
    qx = abs(x - cx) - (hw - r)
    qy = abs(y - cy) - (hh - r)
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r <= 0


def triangle(x, y, a, b, c):
    def s(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = s((x, y), a, b), s((x, y), b, c), s((x, y), c, a)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def camera(x, y, mirrored):
    if mirrored:
        x = 1.0 - x
    body = rounded_rect(x, y, 0.08, 0.26, 0.66, 0.74, 0.09)
    lens = triangle(x, y, (0.62, 0.5), (0.94, 0.28), (0.94, 0.72))
    return body or lens


def handset(x, y):
    # A thick arc from the ear piece (top left) to the mouth piece (bottom right), with round ends.
    cx, cy, r = 0.86, 0.14, 0.62
    d = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(y - cy, x - cx))
    arc = abs(d - r) <= 0.09 and 95 <= angle <= 175
    ends = []
    for deg in (100, 170):
        ex = cx + r * math.cos(math.radians(deg))
        ey = cy + r * math.sin(math.radians(deg))
        ends.append(math.hypot(x - ex, y - ey) <= 0.15)
    return arc or any(ends)


def render(shape, colour):
    rows = []
    for j in range(SIZE):
        row = bytearray()
        for i in range(SIZE):
            hits = 0
            for sj in range(SS):
                for si in range(SS):
                    u = (i + (si + 0.5) / SS) / SIZE
                    v = (j + (sj + 0.5) / SS) / SIZE
                    hits += 1 if shape(u, v) else 0
            alpha = round(255 * hits / (SS * SS))
            row += bytes(colour) + bytes([alpha])
        rows.append(bytes(row))
    return rows


def png(rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = os.path.join(HERE, "assets", "calling_message")
    os.makedirs(out, exist_ok=True)
    icons = {
        "voice_call.png": render(handset, GREY),
        "video_call.png": render(lambda x, y: camera(x, y, False), GREY),
        "video_call_self.png": render(lambda x, y: camera(x, y, True), BLUE),
    }
    for name, rows in icons.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(rows))


if __name__ == "__main__":
    main()
