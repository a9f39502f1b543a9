#!/usr/bin/env python3
"""Writes the progress window's clip: documents flying out of a box into a folder.

Usage: make_clip.py OUTPUT.avi

A RIFF AVI of 260 x 40 pixels, 17 frames at 100 ms, one video stream and no sound, each frame a
complete RLE8 picture over a 16-colour palette: the animation control plays only silent clips that
are uncompressed or RLE8, and decodes RLE8 itself when the stream's handler is 'RLE '.
"""
import struct
import sys

from raster import (BACKGROUND, BOX_FRONT, BOX_INSIDE, BOX_SIDE, FOLD, FOLDER_BACK, FOLDER_EDGE,
                    FOLDER_FRONT, OUTLINE, PALETTE, PAPER, TEXT, TRAIL, Canvas)

WIDTH, HEIGHT = 260, 40
FRAMES = 17
FRAME_US = 100_000
DOCUMENTS_IN_FLIGHT = 3

# The flight of one document (its top-left corner): out of the box's opening, over an arc, down
# into the folder.
START_X, END_X = 24, 220
START_Y, END_Y = 18, 22
ARC_HEIGHT = 18


def document(canvas, x, y):
    canvas.polygon([(x, y), (x + 9, y), (x + 13, y + 4), (x + 13, y + 17), (x, y + 17)], PAPER, OUTLINE)
    canvas.polygon([(x + 9, y), (x + 13, y + 4), (x + 9, y + 4)], FOLD, OUTLINE)
    canvas.hline(x + 3, x + 7, y + 4, TEXT)
    for row in range(7, 16, 2):
        canvas.hline(x + 3, x + 10, y + row, TEXT)


def flight(t):
    x = START_X + (END_X - START_X) * t
    y = START_Y + (END_Y - START_Y) * t - 4 * ARC_HEIGHT * t * (1 - t)
    return round(x), round(y)


def frame(index):
    c = Canvas(WIDTH, HEIGHT)
    # Behind the documents: the box's raised back flap and its opening, the folder's back and tab.
    c.polygon([(14, 16), (54, 16), (58, 5), (18, 5)], BOX_SIDE, OUTLINE)
    c.polygon([(6, 22), (14, 16), (5, 9), (2, 17)], BOX_SIDE, OUTLINE)
    c.polygon([(6, 22), (46, 22), (54, 16), (14, 16)], BOX_INSIDE, OUTLINE)
    c.polygon([(206, 9), (221, 9), (224, 13), (206, 13)], FOLDER_BACK, FOLDER_EDGE)
    c.box(206, 13, 251, 38, FOLDER_BACK, FOLDER_EDGE)
    c.box(211, 16, 245, 30, PAPER, FOLD)

    for k in range(DOCUMENTS_IN_FLIGHT):
        t = ((index + k * FRAMES / DOCUMENTS_IN_FLIGHT) / FRAMES) % 1.0
        if 0.12 < t < 0.88:
            for lag in (0.05, 0.09, 0.13):
                tx, ty = flight(t - lag)
                c.fill_rect(tx + 6, ty + 8, tx + 7, ty + 9, TRAIL)
        document(c, *flight(t))

    # In front: the box's front and side, the folder's front flap.
    c.box(6, 22, 46, 38, BOX_FRONT, OUTLINE)
    c.hline(7, 45, 27, BOX_SIDE)
    c.polygon([(46, 22), (54, 16), (54, 32), (46, 38)], BOX_SIDE, OUTLINE)
    c.polygon([(200, 21), (245, 21), (251, 38), (206, 38)], FOLDER_FRONT, FOLDER_EDGE)
    for x, y in ((0, 0), (WIDTH - 1, 0), (0, HEIGHT - 1), (WIDTH - 1, HEIGHT - 1)):
        assert c.rows[y][x] == BACKGROUND, "the corners must stay the transparent background"
    return c


def rle8_row(row):
    """One scan line in RLE8: runs of three or more as (count, index); the pixels between them in
    absolute mode (0, n, n indices, padded to a 16-bit boundary), or as runs of one when fewer than
    three, which absolute mode cannot carry."""
    out = bytearray()
    literal = bytearray()

    def flush_literal():
        if len(literal) >= 3:
            out.extend((0, len(literal)))
            out.extend(literal)
            if len(literal) % 2:
                out.append(0)
        else:
            for value in literal:
                out.extend((1, value))
        literal.clear()

    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and row[i + run] == row[i] and run < 255:
            run += 1
        if run >= 3:
            flush_literal()
            out.extend((run, row[i]))
        else:
            literal.extend(row[i:i + run])
            if len(literal) >= 254:
                flush_literal()
        i += run
    flush_literal()
    return out


def rle8(canvas):
    out = bytearray()
    for y in range(canvas.height - 1, -1, -1):  # DIBs run bottom-up
        out += rle8_row(canvas.rows[y])
        out += bytes((0, 0)) if y > 0 else bytes((0, 1))  # end of line; end of bitmap after the last
    return bytes(out)


def chunk(fourcc, data):
    return fourcc + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')


def riff_list(kind, fourcc, data):
    return kind + struct.pack('<I', len(data) + 4) + fourcc + data


def avi(frames):
    largest = max(len(f) for f in frames)
    main_header = struct.pack('<10I4I', FRAME_US, largest * 1_000_000 // FRAME_US, 0, 0x10,  # AVIF_HASINDEX
                              len(frames), 0, 1, largest, WIDTH, HEIGHT, 0, 0, 0, 0)
    stream_header = struct.pack('<4s4sIHHIIIIIIIIhhhh', b'vids', b'RLE ', 0, 0, 0, 0,
                                1, 1_000_000 // FRAME_US, 0, len(frames), largest, 0xFFFFFFFF, 0,
                                0, 0, WIDTH, HEIGHT)
    bitmap_info = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 8, 1,  # BI_RLE8
                              largest, 0, 0, len(PALETTE), len(PALETTE))
    bitmap_info += b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    header_list = riff_list(b'LIST', b'hdrl', chunk(b'avih', main_header) +
                            riff_list(b'LIST', b'strl', chunk(b'strh', stream_header) +
                                      chunk(b'strf', bitmap_info)))

    movi = bytearray()
    index = bytearray()
    for data in frames:
        offset = 4 + len(movi)  # from the 'movi' type code, as the index counts
        movi += chunk(b'00dc', data)
        index += struct.pack('<4sIII', b'00dc', 0x10, offset, len(data))  # AVIIF_KEYFRAME
    body = header_list + riff_list(b'LIST', b'movi', bytes(movi)) + chunk(b'idx1', bytes(index))
    return riff_list(b'RIFF', b'AVI ', body)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_clip.py OUTPUT.avi')
    with open(sys.argv[1], 'wb') as f:
        f.write(avi([rle8(frame(i)) for i in range(FRAMES)]))


if __name__ == '__main__':
    main()
