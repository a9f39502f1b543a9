#!/usr/bin/env python3
"""Where a linked image's bytes come from, from the GNU ld map file of its link.

Usage: size_breakdown.py MAP [TOP]
Sums the input sections that the link kept (after --gc-sections) by the object or library member
that brought them, groups them (our code, Crypto++, libstdc++, the C runtime, ...), and prints the
groups and the TOP largest objects. Sizes are of section contents before file alignment; .bss is
left out, since it takes no room in the file.
"""
import collections
import os
import re
import sys

# "  .text$name  0x...  0x<size>  <file>" on one line, or the name alone with the rest on the next.
ENTRY = re.compile(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def group_of(source):
    base = os.path.basename(source)
    # What link-time optimisation made of the program's code and Crypto++'s, which it merges.
    if ".ltrans" in base:
        return "our code and Crypto++ (LTO)"
    if "cryptopp" in source:
        return "Crypto++"
    if "libstdc++" in base:
        return "libstdc++"
    if "libwinpthread" in base:
        return "winpthreads"
    if re.search(r"lib(gcc|gcc_eh|mingw32|mingwex|moldname|msvcrt)\.a|crt2|crtbegin|crtend|dllcrt", base):
        return "C runtime and libgcc"
    if "libz" in base or "libsfx_zlib" in base:
        return "zlib"
    if re.search(r"lib\w+\.a\(", base) and "/usr/" in source:
        return "import stubs"
    if "sfx_resources" in source or base.endswith(".res") or "rc.obj" in base:
        return "resources"
    return "our code"


def main():
    path = sys.argv[1]
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    sizes = collections.Counter()
    in_map = False
    pending = None
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map or line.startswith(" *(") or line.startswith("LOAD "):
                continue
            line = line.rstrip("\n")
            if pending and re.match(r"^\s+0x", line):
                line = " " + pending + line
            pending = None
            stripped = line.strip()
            if stripped.startswith(".") and len(stripped.split()) == 1:
                pending = stripped
                continue
            match = ENTRY.match(line)
            if not match or not match.group(1):
                continue
            section, size, source = match.group(1), int(match.group(2), 16), match.group(3).strip()
            if size == 0 or section.startswith(".bss") or section.startswith(".debug") or section == ".stab":
                continue
            sizes[source] += size
    groups = collections.Counter()
    for source, size in sizes.items():
        groups[group_of(source)] += size
    total = sum(groups.values())
    print("%-28s %10s" % ("kept section bytes", "bytes"))
    for name, size in groups.most_common():
        print("  %-26s %10d  %5.1f %%" % (name, size, 100.0 * size / total))
    print("  %-26s %10d" % ("total", total))
    print("largest objects:")
    for source, size in sizes.most_common(top):
        print("  %10d  %s" % (size, re.sub(r"^.*/", "", re.sub(r"\S*\.ltrans\d*\.", "ltrans.", source))))


if __name__ == "__main__":
    main()
