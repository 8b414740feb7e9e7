#!/usr/bin/env python3
"""Draws the four pictures of the record navigation bar as 16 x 16 24-bit BMP files:
top.bmp (first record), prior.bmp, next.bmp and bottom.bmp (last record). Run it here to
redraw them; the build takes the files as they are."""
import struct

SIZE = 16
FACE = (212, 208, 200)
INK = (0, 0, 128)


def triangle(pixels, tip_x, base_x, half=4, mid=7):
    """A filled triangle pointing from base_x to tip_x around row mid."""
    step = 1 if tip_x > base_x else -1
    length = abs(tip_x - base_x)
    for i in range(length + 1):
        x = base_x + i * step
        reach = round(half * (length - i) / length) if length else 0
        for y in range(mid - reach, mid + reach + 1):
            pixels[y][x] = INK


def bar(pixels, x):
    for y in range(3, 12):
        pixels[y][x] = INK
        pixels[y][x + 1] = INK


def picture(kind):
    pixels = [[FACE] * SIZE for _ in range(SIZE)]
    if kind == "top":
        bar(pixels, 3)
        triangle(pixels, tip_x=6, base_x=11)
    elif kind == "prior":
        triangle(pixels, tip_x=5, base_x=10)
    elif kind == "next":
        triangle(pixels, tip_x=10, base_x=5)
    elif kind == "bottom":
        triangle(pixels, tip_x=9, base_x=4)
        bar(pixels, 11)
    return pixels


def write_bmp(path, pixels):
    row_size = (SIZE * 3 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(row_size - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


for name in ("top", "prior", "next", "bottom"):
    write_bmp(name + ".bmp", picture(name))
