#!/usr/bin/env python3
"""Draws the application icon, the page's "AI" mark, into a Windows .ico file.

The mark is the start-up loader's square: cyan (#56d2e8) letters on #111a22
inside a #31515b border with rounded corners.  The letters are drawn as
shapes (no font is needed, so every build machine draws the same pixels),
a little larger than on the page so that they stay readable at 16 pixels.
Each pixel is the average of a grid of samples.  Sizes up to 64 pixels are
stored as 32-bit bitmaps, 256 pixels as PNG, as Windows' own icons are.

    make_app_icon.py OUTPUT.ico
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
CYAN = (0x56, 0xD2, 0xE8)
FILL = (0x11, 0x1A, 0x22)
BORDER = (0x31, 0x51, 0x5B)
# The page's mark: 54 pixels wide, a 1-pixel border, corners of 7 pixels.
MARK = 54.0
CORNER = 7.0 / MARK


def convex_contains(points, x, y):
    """Whether (x, y) lies inside the convex polygon (clockwise or not)."""
    sign = 0
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        cross = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
        if cross != 0:
            s = 1 if cross > 0 else -1
            if sign == 0:
                sign = s
            elif s != sign:
                return False
    return True


def rounded_square_contains(inset, radius, x, y):
    lo, hi = inset, 1.0 - inset
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def letter_shapes():
    """Convex pieces of a bold sans-serif "AI", in the unit square (y down)."""
    cap = 0.44  # cap height
    stroke = 0.105
    top = 0.5 - cap / 2
    base = 0.5 + cap / 2
    a_width = 0.38
    gap = 0.065
    left = (1.0 - (a_width + gap + stroke)) / 2
    right = left + a_width
    middle = (left + right) / 2
    apex = 0.055  # half the flat top of the A
    leg = stroke * 1.12  # a slanted stroke looks thinner than an upright one
    shapes = [
        [(left, base), (left + leg, base), (middle + apex, top), (middle - apex, top)],
        [(right - leg, base), (right, base), (middle + apex, top), (middle - apex, top)],
    ]
    # The crossbar stays inside the legs' outer edges.
    bar_top = base - cap * 0.36
    bar_bottom = bar_top + stroke * 0.85

    def outer_left(y):
        return left + (middle - apex - left) * (base - y) / cap

    inner = outer_left(bar_top) + leg * 0.5
    shapes.append([(inner, bar_top), (2 * middle - inner, bar_top), (2 * middle - inner, bar_bottom),
                   (inner, bar_bottom)])
    i_left = right + gap
    shapes.append([(i_left, top), (i_left + stroke, top), (i_left + stroke, base), (i_left, base)])
    return shapes


def draw(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    shapes = letter_shapes()
    boxes = [(min(p[0] for p in s), max(p[0] for p in s), min(p[1] for p in s), max(p[1] for p in s))
             for s in shapes]
    border = max(1.0, size / MARK) / size
    grid = 6 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(grid):
                y = (py + (sy + 0.5) / grid) / size
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) / size
                    if not rounded_square_contains(0.0, CORNER, x, y):
                        continue
                    if not rounded_square_contains(border, max(CORNER - border, 0.0), x, y):
                        colour = BORDER
                    elif any(bx0 <= x <= bx1 and by0 <= y <= by1 and convex_contains(s, x, y)
                             for s, (bx0, bx1, by0, by1) in zip(shapes, boxes)):
                        colour = CYAN
                    else:
                        colour = FILL
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
                    covered += 1
            if covered:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / (grid * grid))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def as_bitmap(rows):
    """The icon image as Windows stores small sizes: a BITMAPINFOHEADER of
    twice the height, BGRA rows bottom-up, then the 1-bit mask."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def as_png(rows):
    size = len(rows)
    raw = b''.join(b'\x00' + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def icon_file():
    images = [as_png(draw(size)) if size >= 256 else as_bitmap(draw(size)) for size in SIZES]
    out = struct.pack('<HHH', 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, image in zip(SIZES, images):
        side = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_app_icon.py OUTPUT.ico')
    data = icon_file()
    with open(sys.argv[1], 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
