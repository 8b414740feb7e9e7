#!/usr/bin/env python3
"""Draws the main toolbar's pictures (16 x 16, 24-bit BMP), the program icon vy.ico (32 x 32) and
the logo vylogo.gif.
Run it here to redraw them; the build takes the files as they are."""
import struct

FACE = (212, 208, 200)
INK = (0, 0, 128)
GREEN = (0, 128, 64)
RED = (176, 32, 32)
WHITE = (255, 255, 255)


def canvas(w, h, colour=FACE):
    return [[colour] * w for _ in range(h)]


def rect(p, x0, y0, x1, y1, colour, fill=False):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if fill or y in (y0, y1) or x in (x0, x1):
                p[y][x] = colour


def line(p, x0, y0, x1, y1, colour):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        p[round(y0 + (y1 - y0) * i / n)][round(x0 + (x1 - x0) * i / n)] = colour


def bmp_bytes(p):
    h, w = len(p), len(p[0])
    row_size = (w * 3 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(p):
        part = bytearray()
        for r, g, b in row:
            part += bytes((b, g, r))
        data += part + b"\0" * (row_size - len(part))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header, bytes(data)


def write_bmp(path, p):
    header, data = bmp_bytes(p)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 54))
        f.write(header + data)


def write_ico(path, p):
    h, w = len(p), len(p[0])
    header, data = bmp_bytes(p)
    # In an icon the height counts the colour rows and the mask rows.
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 24, 0, len(data), 0, 0, 0, 0)
    mask = b"\0" * (((w + 31) // 32 * 4) * h)
    image = header + data + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", w, h, 0, 0, 1, 24, len(image), 22))
        f.write(image)


def toolbar_pictures():
    pics = {}
    p = canvas(16, 16)  # a notebook with a plus
    rect(p, 3, 2, 12, 13, INK)
    line(p, 5, 2, 5, 13, INK)
    line(p, 9, 6, 9, 10, GREEN)
    line(p, 7, 8, 11, 8, GREEN)
    pics["newnotebook"] = p
    p = canvas(16, 16)  # a magnifying glass
    rect(p, 3, 3, 8, 8, INK)
    line(p, 8, 8, 13, 13, INK)
    line(p, 9, 8, 13, 12, INK)
    pics["findcompany"] = p
    p = canvas(16, 16)  # a briefcase
    rect(p, 2, 5, 13, 13, INK)
    rect(p, 6, 3, 9, 5, INK)
    line(p, 2, 8, 13, 8, INK)
    pics["portfolio"] = p
    p = canvas(16, 16)  # a funnel
    line(p, 2, 3, 13, 3, INK)
    line(p, 2, 3, 7, 9, INK)
    line(p, 13, 3, 8, 9, INK)
    rect(p, 7, 9, 8, 13, INK, fill=True)
    pics["screen"] = p
    p = canvas(16, 16)  # a table of columns
    rect(p, 2, 3, 13, 12, INK)
    for x in (5, 9):
        line(p, x, 3, x, 12, INK)
    line(p, 2, 5, 13, 5, INK)
    pics["views"] = p
    p = canvas(16, 16)  # f(x)
    line(p, 5, 3, 5, 12, RED)
    line(p, 5, 3, 8, 3, RED)
    line(p, 3, 7, 7, 7, RED)
    line(p, 9, 7, 13, 12, INK)
    line(p, 13, 7, 9, 12, INK)
    pics["udf"] = p
    p = canvas(16, 16)  # a printer
    rect(p, 4, 2, 11, 6, INK)
    rect(p, 2, 6, 13, 11, INK)
    rect(p, 4, 10, 11, 14, INK, fill=True)
    rect(p, 5, 11, 10, 13, WHITE, fill=True)
    pics["printreport"] = p
    return pics


def icon():
    p = canvas(32, 32, INK)
    line(p, 6, 6, 16, 26, WHITE)
    line(p, 7, 6, 16, 24, WHITE)
    line(p, 26, 6, 16, 26, WHITE)
    line(p, 25, 6, 16, 24, WHITE)
    return p


def logo():
    w, h = 360, 120
    p = canvas(w, h, WHITE)
    rect(p, 0, 0, w - 1, h - 1, INK)
    for i in range(8):
        x = 20 + i * 40
        top = 100 - (i * 9 + (i % 3) * 7)
        rect(p, x, top, x + 24, 100, GREEN if i % 2 else INK, fill=True)
    line(p, 20, 90, 340, 20, RED)
    return p


def write_gif(path, p):
    """A GIF whose LZW stream holds every pixel as a literal code: 7-bit codes plus the clear and
    end codes, the table cleared before it would need wider codes."""
    h, w = len(p), len(p[0])
    colours = sorted({c for row in p for c in row})
    assert len(colours) <= 128
    index = {c: i for i, c in enumerate(colours)}
    palette = b"".join(bytes(c) for c in colours) + b"\0" * 3 * (128 - len(colours))
    clear, end = 128, 129
    codes = [clear]
    since_clear = 0
    for row in p:
        for c in row:
            if since_clear == 120:
                codes.append(clear)
                since_clear = 0
            codes.append(index[c])
            since_clear += 1
    codes.append(end)
    bits, nbits, stream = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 8
        while nbits >= 8:
            stream.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        stream.append(bits & 0xFF)
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF6, 0, 0) + palette)
        f.write(b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + bytes((7,)))
        for i in range(0, len(stream), 255):
            block = stream[i:i + 255]
            f.write(bytes((len(block),)) + block)
        f.write(b"\0;")


if __name__ == "__main__":
    for name, pic in toolbar_pictures().items():
        write_bmp(name + ".bmp", pic)
    write_ico("vy.ico", icon())
    write_gif("vylogo.gif", logo())
