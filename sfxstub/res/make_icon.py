#!/usr/bin/env python3
"""Writes the launcher's icon: a document dropping into an open box, at 32 x 32 and 16 x 16.

Usage: make_icon.py OUTPUT.ico

Each image is a 16-colour (4 bits per pixel) DIB followed by its 1-bit AND mask, the form that the
oldest shells read; pixels left at the background colour are masked out.
"""
import struct
import sys

from raster import (ARROW, ARROW_EDGE, BACKGROUND, BOX_FRONT, BOX_INSIDE, BOX_SIDE, FOLD, OUTLINE,
                    PALETTE, PAPER, TEXT, Canvas)


def large():
    c = Canvas(32, 32)
    c.polygon([(5, 17), (25, 17), (30, 12), (10, 12)], BOX_INSIDE, OUTLINE)
    c.polygon([(6, 1), (17, 1), (22, 6), (22, 20), (6, 20)], PAPER, OUTLINE)
    c.polygon([(17, 1), (22, 6), (17, 6)], FOLD, OUTLINE)
    for y in (9, 12, 15):
        c.hline(9, 19, y, TEXT)
    c.box(1, 17, 25, 30, BOX_FRONT, OUTLINE)
    c.polygon([(25, 17), (30, 12), (30, 25), (25, 30)], BOX_SIDE, OUTLINE)
    # A green arrow on the box's front: into the box.
    c.polygon([(11, 19), (15, 19), (15, 23), (18, 23), (13, 28), (8, 23), (11, 23)], ARROW, ARROW_EDGE)
    return c


def small():
    c = Canvas(16, 16)
    c.polygon([(2, 8), (12, 8), (15, 5), (5, 5)], BOX_INSIDE, OUTLINE)
    c.polygon([(3, 0), (9, 0), (11, 2), (11, 9), (3, 9)], PAPER, OUTLINE)
    c.hline(5, 9, 4, TEXT)
    c.hline(5, 9, 6, TEXT)
    c.box(0, 8, 12, 15, BOX_FRONT, OUTLINE)
    c.polygon([(12, 8), (15, 5), (15, 12), (12, 15)], BOX_SIDE, OUTLINE)
    c.polygon([(5, 9), (8, 9), (8, 11), (10, 11), (6.5, 14.5), (3, 11), (5, 11)], ARROW, ARROW_EDGE)
    return c


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def dib(canvas):
    w, h = canvas.width, canvas.height
    colour = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up
        row = canvas.rows[y]
        packed = bytearray(row_bytes(w, 4))
        bits = bytearray(row_bytes(w, 1))
        for x, value in enumerate(row):
            if value == BACKGROUND:
                bits[x // 8] |= 0x80 >> (x % 8)
                value = OUTLINE  # black under a set mask bit leaves the screen as it is
            packed[x // 2] |= value << (4 if x % 2 == 0 else 0)
        colour += packed
        mask += bits
    # The height counts the colour image and the mask together.
    header = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 4, 0, len(colour) + len(mask), 0, 0, 0, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def ico(canvases):
    images = [dib(c) for c in canvases]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack('<BBBBHHII', c.width, c.height, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_icon.py OUTPUT.ico')
    with open(sys.argv[1], 'wb') as f:
        f.write(ico([large(), small()]))


if __name__ == '__main__':
    main()
