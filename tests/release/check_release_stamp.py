#!/usr/bin/env python3
"""Fails when a built launcher does not say what the release settings say.

Usage: check_release_stamp.py PROGRAM.exe TIMESTAMP VERSION NAME=VALUE...

Reads, without Wine, the PE header's TimeDateStamp (a rebuild of the same source must be the same
file, so it is the configured stamp, never the time of the link), the version resource (type 16,
id 1): its fixed file and product versions and each NAME=VALUE of its U.S. English string table,
and the manifest's assembly version.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pe_file import PeFile  # noqa: E402

RT_VERSION, RT_MANIFEST = 16, 24


def version_blocks(data, at=0, end=None):
    """(key, value bytes, value length, children's span) of each VS_VERSIONINFO-style block."""
    end = len(data) if end is None else end
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        yield key, data[value_at:value_at + value_bytes], (value_at + value_bytes + 3) & ~3, at + length
        at = (at + length + 3) & ~3


def read_version(data):
    """(file version, product version, {name: value}) of a version resource."""
    (key, fixed, children, end), = list(version_blocks(data))[:1]
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        raise ValueError("not a version resource")
    ms, ls, pms, pls = struct.unpack_from("<IIII", fixed, 8)

    def dotted(high, low):
        return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    strings = {}
    for name, _, start, stop in version_blocks(data, children, end):
        if name != "StringFileInfo":
            continue
        for table, _, table_start, table_stop in version_blocks(data, start, stop):
            if table.lower() == "040904b0":
                for entry, value, _, _ in version_blocks(data, table_start, table_stop):
                    strings[entry] = value.decode("utf-16-le").rstrip("\0")
    return dotted(ms, ls), dotted(pms, pls), strings


def main():
    path, timestamp, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    wanted = dict(argument.split("=", 1) for argument in sys.argv[4:])
    pe = PeFile(path)
    problems = []
    stamp = struct.unpack_from("<I", pe.image, pe.header + 8)[0]
    if stamp != timestamp:
        problems.append("TimeDateStamp %d, configured %d" % (stamp, timestamp))
    data = pe.resource(RT_VERSION, 1)
    if data is None:
        problems.append("no version resource (type 16, id 1)")
    else:
        file_version, product_version, strings = read_version(data)
        for what, found in (("file version", file_version), ("product version", product_version),
                            ("FileVersion", strings.get("FileVersion")),
                            ("ProductVersion", strings.get("ProductVersion"))):
            if found != version:
                problems.append("%s %r, configured %r" % (what, found, version))
        for name, value in wanted.items():
            if strings.get(name) != value:
                problems.append("%s %r, configured %r" % (name, strings.get(name), value))
        print("%s: stamp %d, version %s, %s" % (path, stamp, file_version,
                                                ", ".join("%s=%r" % item for item in sorted(strings.items()))))
    manifest = (pe.resource(RT_MANIFEST, 1) or b"").decode("utf-8")
    identity = re.search(r'<assemblyIdentity name="[^"]*" version="([^"]*)"', manifest)
    if not identity or identity.group(1) != version:
        problems.append("manifest's assembly version %r, configured %r" % (identity and identity.group(1), version))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
