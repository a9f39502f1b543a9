#!/usr/bin/env python3
"""Writes the icon group directory that windres makes of an .ico file's images, numbered from 1:
a second group that names the images of group 1.

Usage: icon_group.py INPUT.ico OUTPUT.bin
"""
import struct
import sys


def main(source, output):
    data = open(source, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    group = struct.pack("<HHH", 0, 1, count)
    for index in range(count):
        width, height, colours, _, planes, bits, size, _ = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        group += struct.pack("<BBBBHHIH", width, height, colours, 0, planes, bits, size, index + 1)
    open(output, "wb").write(group)


if __name__ == "__main__":
    main(*sys.argv[1:])
