#!/usr/bin/env python3
"""Writes a product's icon for the branding tests: 32-bit DIBs of 16, 32 and 48 pixels and a
256 x 256 PNG, each drawn from its size alone, so the same call gives the same bytes.

Usage: make_test_icon.py OUTPUT.ico [--noisy]

--noisy fills the PNG with pixels that do not compress (about 256 KiB), more than a stub's resource
section has room for, so that branding must grow the section and move what follows it.
"""
import random
import struct
import sys
import zlib

SIZES = (16, 32, 48)


def pixel(size, x, y):
    """A ring on a gradient: blue, green, red, alpha."""
    d = ((x - size / 2) ** 2 + (y - size / 2) ** 2) ** 0.5 / size
    ring = 0.25 < d < 0.4
    return (200 if ring else 40 + 160 * x // size, 60 + 120 * y // size, 220 if ring else 30, 255 if d < 0.45 else 0)


def dib(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(c for x in range(size) for c in pixel(size, x, y)) for y in reversed(range(size)))
    mask_row = (size + 31) // 32 * 4
    return header + rows + bytes(mask_row * size)


def png(size, noisy):
    generator = random.Random(size)  # fixed: the file is the same every time
    raw = b""
    for y in range(size):
        if noisy:
            row = bytes(generator.getrandbits(8) for _ in range(4 * size))
        else:
            row = bytes(c for x in range(size) for c in (lambda b, g, r, a: (r, g, b, a))(*pixel(size, x, y)))
        raw += b"\0" + row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    output, noisy = sys.argv[1], "--noisy" in sys.argv[2:]
    images = [(size, dib(size)) for size in SIZES] + [(256, png(256, noisy))]
    offset = 6 + 16 * len(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    with open(output, "wb") as f:
        f.write(header + entries + data)


if __name__ == "__main__":
    main()
