#!/usr/bin/env python3
"""Draws the program's two pointer images and writes them as Windows pointer files.

    resources/HAND-M.CUR  the pointing hand shown over the buttons (a cursor file; its
                          hotspot is the tip of the index finger)
    resources/drag.ico    the pointer shown while an entry of the file list is dragged
                          (an icon file; icons used as pointers take their centre as hotspot)

Both are 32 x 32 pixels, 32-bit colour with alpha plus the 1-bit mask, stored as a
device-independent bitmap. Shapes are unions of rectangles and lines; every filled pixel
next to an empty one becomes the black outline, the rest is filled white.

Usage: scripts/make_pointers.py [--preview DIR]   (from the repository root)
"""
import argparse
import os
import struct
import zlib

SIZE = 32


def blank():
    return [[False] * SIZE for _ in range(SIZE)]


def rect(mask, x0, y0, x1, y1):
    """Fills the inclusive rectangle x0..x1, y0..y1."""
    for y in range(max(0, y0), min(SIZE - 1, y1) + 1):
        for x in range(max(0, x0), min(SIZE - 1, x1) + 1):
            mask[y][x] = True


def thick_line(mask, x0, y0, x1, y1, half):
    steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 4) + 1
    for i in range(steps + 1):
        t = i / steps
        cx, cy = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
        for y in range(int(cy - half) - 1, int(cy + half) + 2):
            for x in range(int(cx - half) - 1, int(cx + half) + 2):
                if 0 <= x < SIZE and 0 <= y < SIZE and (x - cx) ** 2 + (y - cy) ** 2 <= half * half:
                    mask[y][x] = True


def colour(mask, lines=()):
    """0 transparent, 1 black, 2 white. Outline where a filled pixel touches an empty one."""
    out = [[0] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if not mask[y][x]:
                continue
            edge = any(
                not (0 <= x + dx < SIZE and 0 <= y + dy < SIZE) or not mask[y + dy][x + dx]
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
            )
            out[y][x] = 1 if edge else 2
    for (x0, y0, x1, y1) in lines:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if mask[y][x]:
                    out[y][x] = 1
    return out


def hand():
    m = blank()
    rect(m, 5, 1, 8, 17)     # index finger, pointing up
    rect(m, 6, 0, 7, 0)      # its rounded tip
    rect(m, 8, 7, 11, 17)    # middle finger, folded
    rect(m, 9, 6, 10, 6)
    rect(m, 11, 8, 14, 17)   # ring finger
    rect(m, 12, 7, 13, 7)
    rect(m, 14, 9, 17, 18)   # little finger
    rect(m, 15, 8, 16, 8)
    rect(m, 5, 12, 17, 22)   # palm
    rect(m, 6, 23, 16, 24)
    rect(m, 7, 25, 15, 27)   # wrist
    thick_line(m, 1.5, 12.5, 5.5, 18.5, 1.6)  # thumb
    # Gaps between the folded fingers, down to the knuckles.
    gaps = [(8, 7, 8, 12), (11, 8, 11, 13), (14, 9, 14, 14)]
    return colour(m, gaps), (6, 0)


def drag():
    m = blank()
    for i in range(7):       # arrow heads, up and down
        rect(m, 16 - i, 2 + i, 15 + i, 2 + i)
        rect(m, 16 - i, 29 - i, 15 + i, 29 - i)
    rect(m, 13, 8, 18, 23)   # shaft
    rect(m, 5, 13, 26, 18)   # the list row being moved
    lines = [(8, 15, 23, 16)]  # its text line
    return colour(m, lines), (SIZE // 2, SIZE // 2)


def dib(pixels):
    """BITMAPINFOHEADER, 32-bit colour rows and the AND mask, both bottom-up."""
    palette = {0: (0, 0, 0, 0), 1: (0, 0, 0, 255), 2: (255, 255, 255, 255)}
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            r, g, b, a = palette[pixels[y][x]]
            xor += bytes((b, g, r, a))
            if pixels[y][x] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def pointer_file(pixels, kind, hotspot):
    """kind 1 = icon, 2 = cursor. A cursor's entry holds the hotspot where an icon's holds
    the plane and bit counts."""
    data = dib(pixels)
    f1, f2 = hotspot if kind == 2 else (1, 32)
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, f1, f2, len(data), 6 + 16)
    return directory + entry + data


def png(pixels, scale=8):
    """A preview, enlarged, on a grey-blue background that shows the transparent pixels."""
    palette = {0: (136, 170, 204, 255), 1: (0, 0, 0, 255), 2: (255, 255, 255, 255)}
    rows = [b"".join(bytes(palette[p]) * scale for p in row) for row in pixels]
    raw = b"".join((b"\0" + row) * scale for row in rows)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE * scale, SIZE * scale, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--preview", help="also write PNG previews into this folder")
    args = parser.parse_args()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, (pixels, hotspot), kind in (("HAND-M.CUR", hand(), 2), ("drag.ico", drag(), 1)):
        with open(os.path.join(root, name), "wb") as f:
            f.write(pointer_file(pixels, kind, hotspot))
        if args.preview:
            with open(os.path.join(args.preview, name + ".png"), "wb") as f:
                f.write(png(pixels))
        print(name, "hotspot", hotspot if kind == 2 else "centre")


if __name__ == "__main__":
    main()
