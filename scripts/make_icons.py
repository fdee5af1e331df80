#!/usr/bin/env python3
"""Draws the program icon (several sizes and the scalable SVG) and the default row icon 0.png.

The pictures are committed under assets/; run this again only to change them.
"""
import math
import os
import struct
import sys
import zlib


def png(width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(size, body, accent, arrow):
    px = bytearray(size * size * 4)
    s = 4  # supersampling per axis
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(s):
                for sx in range(s):
                    u = (x + (sx + 0.5) / s) / size
                    v = (y + (sy + 0.5) / s) / size
                    colour = None
                    # rounded square body
                    r = 0.2
                    dx = max(abs(u - 0.5) - (0.5 - r - 0.04), 0)
                    dy = max(abs(v - 0.5) - (0.5 - r - 0.04), 0)
                    if math.hypot(dx, dy) <= r:
                        shade = 1.0 - 0.25 * v
                        colour = tuple(int(c * shade) for c in body)
                    if arrow and colour is not None:
                        # down arrow into a tray: a package going onto the phone
                        if abs(u - 0.5) < 0.08 and 0.2 < v < 0.55:
                            colour = accent
                        if v >= 0.5 and v < 0.7 and abs(u - 0.5) < (0.7 - v) * 1.1:
                            colour = accent
                        if 0.74 < v < 0.8 and 0.25 < u < 0.75:
                            colour = accent
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = s * s
            a = acc[3] / n
            i = (y * size + x) * 4
            if a > 0:
                px[i:i + 4] = bytes([int(acc[0] / (acc[3] / 255)), int(acc[1] / (acc[3] / 255)),
                                     int(acc[2] / (acc[3] / 255)), int(a)])
    return png(size, size, px)


def svg(body, accent):
    """The icon of draw() as SVG, in hundredths of its side: the rounded square, its shade
    darkening by a quarter downwards, the arrow and the tray."""
    top = "#%02x%02x%02x" % body
    bottom = "#%02x%02x%02x" % tuple(int(c * 0.75) for c in body)
    fill = "#%02x%02x%02x" % accent
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Drawn by scripts/make_icons.py: the program icon at any size. -->
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100">
  <defs>
    <linearGradient id="body" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="100">
      <stop offset="0" stop-color="{top}"/>
      <stop offset="1" stop-color="{bottom}"/>
    </linearGradient>
  </defs>
  <rect x="4" y="4" width="92" height="92" rx="20" fill="url(#body)"/>
  <g fill="{fill}">
    <rect x="42" y="20" width="16" height="35"/>
    <path d="M28 50H72L50 70Z"/>
    <rect x="25" y="74" width="50" height="6"/>
  </g>
</svg>
"""


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    os.makedirs(os.path.join(root, "icons"), exist_ok=True)
    for size in (16, 24, 32, 48, 64, 96, 128, 192, 256):
        with open(os.path.join(root, "icons", "vestrel-%d.png" % size), "wb") as f:
            f.write(draw(size, (61, 168, 80), (255, 255, 255), True))
    with open(os.path.join(root, "icons", "vestrel.svg"), "w", encoding="utf-8") as f:
        f.write(svg((61, 168, 80), (255, 255, 255)))
    with open(os.path.join(root, "0.png"), "wb") as f:
        f.write(draw(24, (150, 150, 150), (255, 255, 255), False))


if __name__ == "__main__":
    sys.exit(main())
