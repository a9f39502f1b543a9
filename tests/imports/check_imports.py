#!/usr/bin/env python3
"""Fails when a launcher imports anything its committed import list does not hold.

Usage: check_imports.py LAUNCHER.exe IMPORT_LIST

Reads the PE import directory (PE32 or PE32+) of the launcher itself, without Wine: under Wine
every function of every Windows version resolves, so a run proves nothing about whether the loader
of an older Windows starts the program. Each line of the list names a DLL, a function, the flavours
that may import it (both, win32, win64), the oldest Windows that exports it and where that is
documented; '#' starts a comment. A new import fails here until someone adds it with that evidence.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pe_file import PeFile  # noqa: E402


def c_string(image, offset):
    return image[offset:image.index(b"\0", offset)].decode("ascii")


def read_imports(path):
    """[(dll, function or '#ordinal')] and the flavour, from the file's import directory."""
    pe = PeFile(path)
    image, plus = pe.image, pe.plus
    import_rva = pe.directory_rva(1)
    imports = []
    descriptor = pe.offset(import_rva)
    thunk_format, ordinal_flag = ("<Q", 1 << 63) if plus else ("<I", 1 << 31)
    while True:
        lookup, _, _, name_rva, first_thunk = struct.unpack_from("<IIIII", image, descriptor)
        if name_rva == 0:
            break
        dll = c_string(image, pe.offset(name_rva))
        thunk = pe.offset(lookup or first_thunk)
        while True:
            entry = struct.unpack_from(thunk_format, image, thunk)[0]
            if entry == 0:
                break
            if entry & ordinal_flag:
                imports.append((dll, "#%d" % (entry & 0xFFFF)))
            else:
                imports.append((dll, c_string(image, pe.offset(entry & 0x7FFFFFFF) + 2)))
            thunk += struct.calcsize(thunk_format)
        descriptor += 20
    return imports, "win64" if plus else "win32"


def read_list(path):
    allowed = {}
    for number, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split(None, 3)
        if len(fields) < 4 or fields[2] not in ("both", "win32", "win64"):
            raise ValueError("%s:%d: want DLL FUNCTION FLAVOURS, then the oldest Windows and the evidence"
                             % (path, number))
        allowed[(fields[0].lower(), fields[1])] = fields[2]
    return allowed


def main():
    launcher, list_path = sys.argv[1], sys.argv[2]
    imports, flavour = read_imports(launcher)
    allowed = read_list(list_path)
    unknown = []
    for dll, function in imports:
        flavours = allowed.get((dll.lower(), function))
        if flavours is None or flavours not in ("both", flavour):
            unknown.append("%s %s" % (dll, function))
    dlls = sorted({dll.lower() for dll, _ in imports})
    print("%s (%s): %d functions from %s" % (launcher, flavour, len(imports), ", ".join(dlls)))
    if unknown:
        print("not in %s for %s (add each with the oldest Windows that exports it and where that is "
              "documented, or look it up at run time):" % (list_path, flavour))
        for entry in unknown:
            print("  " + entry)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
