#!/usr/bin/env python3
"""Fails when a program's manifest names another processor than the program's own.

Usage: check_manifest.py PROGRAM.exe [PROGRAM.exe ...]

Reads the manifest resource (type 24, id 1) out of the file itself, without Wine, and compares every
processorArchitecture in it with the machine field of the PE file header: 0x014C is x86, 0x8664 is
amd64. Windows' side-by-side loader binds a process only to assemblies of its own processor, so a
64-bit program that asks for the x86 Common-Controls fails to start on every 64-bit Windows; a Wine
prefix without 32-bit parts falls back to the 64-bit assembly and hides it.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pe_file import PeFile  # noqa: E402

MACHINES = {0x014C: "x86", 0x8664: "amd64"}
RT_MANIFEST = 24


def read_manifest(path):
    """(machine name, manifest text or None) of a PE32 or PE32+ file."""
    pe = PeFile(path)
    data = pe.resource(RT_MANIFEST, 1)
    return MACHINES.get(pe.machine, "0x%04X" % pe.machine), data.decode("utf-8") if data is not None else None


def check(path):
    machine, text = read_manifest(path)
    if text is None:
        return ["%s (%s): no manifest resource (type 24, id 1)" % (path, machine)]
    found = re.findall(r'processorArchitecture="([^"]*)"', text)
    if not found:
        return ["%s (%s): the manifest names no processorArchitecture" % (path, machine)]
    wrong = [value for value in found if value.lower() != machine]
    print("%s (%s): manifest names %s" % (path, machine, ", ".join(found)))
    if wrong:
        return ["%s is %s but its manifest names %s: Windows will not start it where both kinds of parts exist"
                % (path, machine, ", ".join(wrong))]
    return []


def main():
    failures = [failure for path in sys.argv[1:] for failure in check(path)]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
