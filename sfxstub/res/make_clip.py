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
    """One scan line in RLE8, as short as the format allows: each stretch is either a run,
    (count, index) for up to 255 equal pixels, or an absolute block, (0, n, n indices) for 3 to 255
    pixels, padded to a 16-bit boundary. Which stretches, found backwards from the line's end: the
    cheapest encoding of the pixels from each position on."""
    n = len(row)
    best = [0] * (n + 1)  # bytes that encode row[i:]
    step = [0] * (n + 1)  # the stretch that starts there: +length for a run, -length for a block
    # best[j] + j, where a block's cost from i to j is (2 - i) + (best[j] + j), plus one pad byte if
    # it is odd.
    reach = [0] * (n + 1)
    reach[n] = n
    for i in range(n - 1, -1, -1):
        run = 1
        while run < 255 and i + run < n and row[i + run] == row[i]:
            run += 1
        tail = best[i + 1:i + run + 1]
        cheapest = min(tail)
        best[i], step[i] = 2 + cheapest, tail.index(cheapest) + 1
        last = min(n, i + 255)
        for first, pad in ((i + 4, 0), (i + 3, 1)):  # even lengths, odd lengths
            ends = reach[first:last + 1:2]
            if ends:
                cheapest = min(ends)
                if 2 - i + cheapest + pad < best[i]:
                    best[i] = 2 - i + cheapest + pad
                    step[i] = -(first - i + 2 * ends.index(cheapest))
        reach[i] = best[i] + i
    out = bytearray()
    i = 0
    while i < n:
        length = abs(step[i])
        if step[i] > 0:
            out.extend((length, row[i]))
        else:
            out.extend((0, length))
            out.extend(row[i:i + length])
            if length % 2:
                out.append(0)
        i += length
    return out


def decode_rle8(data):
    """The rows, bottom-up, of an RLE8 picture that ends each line and itself with their codes: a
    check of the encoder."""
    rows = [bytearray()]
    i = 0
    while True:
        count, code = data[i], data[i + 1]
        i += 2
        if count:
            rows[-1].extend(bytes((code,)) * count)
        elif code == 0:
            rows.append(bytearray())
        elif code == 1:
            return rows
        else:
            rows[-1].extend(data[i:i + code])
            i += code + code % 2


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
        frames = []
        for i in range(FRAMES):
            canvas = frame(i)
            data = rle8(canvas)
            assert decode_rle8(data) == canvas.rows[::-1], "the RLE8 frame must give the picture back"
            frames.append(data)
        f.write(avi(frames))


if __name__ == '__main__':
    main()
