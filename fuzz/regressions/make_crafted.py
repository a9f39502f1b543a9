#!/usr/bin/env python3
"""Writes the regression inputs made by hand rather than by a fuzzer (see README.md here)."""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def pe_header_offset_2gib():
    """A PE image whose e_lfanew is 0x80000000 but whose PE header stands at 64, with a certificate
    table behind a binary block that covers [0, 512). Read from 64 after the seek to 2 GiB fails,
    it would be a signed file; read from where e_lfanew points, it is none."""
    signed = 512
    table = signed + 48
    image = bytearray(table + 16)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 60, 0x80000000)
    image[64:68] = b"PE\0\0"
    struct.pack_into("<H", image, 64 + 4 + 16, 224)  # optional header size
    optional = 64 + 4 + 20
    struct.pack_into("<H", image, optional, 0x10B)  # PE32
    struct.pack_into("<I", image, optional + 92, 16)  # data directories
    struct.pack_into("<II", image, optional + 96 + 8 * 4, table, 16)  # the certificate table
    image[signed + 40:signed + 48] = b"KVOSignd"
    struct.pack_into("<IHH", image, table, 16, 0x200, 2)
    return bytes(image)


def seek_to_2gib_then_relative():
    """For the stream comparison: a seek to 2 GiB, 16 bytes on from there, a read of 4 bytes."""
    operations = [(0, 0, 0x80000000), (0, 1, 16), (1, 0, 4)]
    script = bytes([len(operations)]) + b"".join(struct.pack("<BBI", *op) for op in operations)
    return script + bytes(range(64))


def main():
    example = pe_header_offset_2gib()
    for target in ("fuzz_launcher", "fuzz_trailers", "fuzz_sfxmake_list"):
        (HERE / target).mkdir(exist_ok=True)
        (HERE / target / "pe-header-offset-2gib").write_bytes(example)
    (HERE / "fuzz_stream_kinds" / "pe-header-offset-2gib").write_bytes(b"\0" + example)
    (HERE / "fuzz_stream_kinds" / "seek-to-2gib-then-relative").write_bytes(seek_to_2gib_then_relative())


if __name__ == "__main__":
    main()
