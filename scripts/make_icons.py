#!/usr/bin/env python3
"""Draws the program icon at the sizes of the desktop's icon theme.

The artwork is that of resources/tessarine.png, the 64 x 64 window icon: a teal square with
rounded corners holding a white sheet with a grid of cells, the top row orange. Its shapes
are kept here in the window icon's pixels (measured from that file) and drawn at each size:
the sheet and the cells in whole pixels so that small sizes stay sharp, the rounded corners
smoothed by sampling each pixel 16 x 16 times.

    scripts/make_icons.py --out DIR     writes DIR/hicolor/NxN/apps/tessarine.png
    scripts/make_icons.py --check       draws the 64 size and compares it with
                                        resources/tessarine.png (exit status 1 if it differs)

Build time: CMake runs it with --out into the build folder; the install rules copy the result.
"""
import argparse
import os
import struct
import sys
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
UNITS = 64
RADIUS = 11.6  # of the rounded corners, fitted to the window icon's corner pixels

TEAL = (18, 120, 128)
WHITE = (255, 255, 255)
ORANGE = (250, 200, 70)
PALE = (225, 242, 244)

# The sheet, in the window icon's pixels: a square 38 wide at (13, 13) holding three columns
# of cells 8 wide with 5 between them, a margin of 2 around, and four rows of cells 5 high
# (the first orange) with the rest of the height shared out between them, the outer gaps
# first. At other sizes every length is scaled and rounded to whole pixels (cells at least
# 2 wide and 1 high, gaps and margin at least 1), so the grid keeps its gaps when small.
MARGIN, CELL_WIDTH, COLUMN_GAP, CELL_HEIGHT = 2, 8, 5, 5


def corner_alpha(size, x, y, samples=16):
    """Share of pixel (x, y) inside the rounded square, 0..255."""
    r = RADIUS * size / UNITS
    inside = 0
    for i in range(samples):
        u = x + (i + 0.5) / samples
        for j in range(samples):
            v = y + (j + 0.5) / samples
            cu = r if u < r else (size - r if u > size - r else u)
            cv = r if v < r else (size - r if v > size - r else v)
            if (u - cu) ** 2 + (v - cv) ** 2 <= r * r:
                inside += 1
    return round(255 * inside / (samples * samples))


def sheet_layout(size):
    """(left, width, column spans, row spans) of the sheet at this size, in pixels."""
    f = size / UNITS
    margin = max(1, round(MARGIN * f))
    cell_width = max(2, round(CELL_WIDTH * f))
    column_gap = max(1, round(COLUMN_GAP * f))
    cell_height = max(1, round(CELL_HEIGHT * f))
    width = 2 * margin + 3 * cell_width + 2 * column_gap
    left = (size - width) // 2
    starts = [left + margin + i * (cell_width + column_gap) for i in range(3)]
    columns = [(x, x + cell_width) for x in starts]
    spare = width - 2 * margin - 4 * cell_height
    gaps = [spare // 3] * 3
    for i in (0, 2, 1)[:spare % 3]:
        gaps[i] += 1
    rows, y = [], left + margin
    for i in range(4):
        rows.append((y, y + cell_height))
        y += cell_height + (gaps[i] if i < 3 else 0)
    return left, width, columns, rows


def draw(size):
    """Rows of (r, g, b, a) tuples."""
    pixels = [[TEAL + (255,)] * size for _ in range(size)]
    r = RADIUS * size / UNITS
    edge = int(r) + 1
    for y in range(size):
        for x in range(size):
            if (x < edge or x >= size - edge) and (y < edge or y >= size - edge):
                pixels[y][x] = TEAL + (corner_alpha(size, x, y),)

    def fill(xs, ys, colour):
        for y in range(*ys):
            for x in range(*xs):
                pixels[y][x] = colour + (255,)

    left, width, columns, rows = sheet_layout(size)
    fill((left, left + width), (left, left + width), WHITE)
    for xs in columns:
        for i, ys in enumerate(rows):
            fill(xs, ys, ORANGE if i == 0 else PALE)
    return pixels


def png_bytes(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def read_png(path):
    """Rows of (r, g, b, a) of an 8-bit RGBA, non-interlaced PNG."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        tag, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if (depth, kind) != (8, 6):
                raise ValueError(path + ": not 8-bit RGBA")
        elif tag == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    rows, prev = [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for i in range(len(line)):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def check(reference):
    """Differences between the 64 drawing and the window icon: colours must match exactly
    where a pixel is visible, the smoothed corners' opacity within 16 of 255."""
    want = read_png(reference)
    got = draw(UNITS)
    if len(want) != UNITS or len(want[0]) != UNITS:
        return ["%s is not %d x %d" % (reference, UNITS, UNITS)]
    faults = []
    for y in range(UNITS):
        for x in range(UNITS):
            w, g = want[y][x], got[y][x]
            if abs(w[3] - g[3]) > 16 or (w[3] > 0 and g[3] > 0 and w[:3] != g[:3]):
                faults.append("pixel (%d, %d): drawn %s, window icon %s" % (x, y, g, w))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", help="folder to write hicolor/NxN/apps/tessarine.png into")
    parser.add_argument("--check", action="store_true", help="compare the 64 drawing with the window icon")
    args = parser.parse_args()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if args.check:
        faults = check(os.path.join(root, "resources", "tessarine.png"))
        for fault in faults[:20]:
            print(fault)
        print("%d pixels differ" % len(faults))
        return 1 if faults else 0
    if not args.out:
        parser.error("give --out DIR or --check")
    for size in SIZES:
        folder = os.path.join(args.out, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "tessarine.png"), "wb") as f:
            f.write(png_bytes(draw(size)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
