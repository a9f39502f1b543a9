#!/usr/bin/python3
"""The blank stub stamped and branded by sfxmake, read back by readers that are not ours.

    branding_test.py stamp --sfxmake SFXMAKE --blank BLANK.exe --stub STUB.exe --key KEY.pem
        A blank stub stamped with the tree's key is the launcher built with that key, byte for byte.
    branding_test.py windows --sfxmake SFXMAKE --blank BLANK.exe --key KEY.pem --wine-run RUN --reader READER.exe
        What Windows reads of a branded stub (version texts and numbers, every icon image) under
        Wine, with the stub loaded relocated; what pefile reads of its headers and relocations.

Runs with Debian's python3, whose python3-pefile the bootstrap installs.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_ICON = os.path.join(HERE, "..", "support", "make_test_icon.py")

VERSION_INFO = {
    "ProductName": "Prödukt Ελληνικά 製品 ✓",
    "CompanyName": "Acme Ltd",
    "FileDescription": "Acme Product Setup",
    "LegalCopyright": "© 2026 Acme Ltd",
    "OriginalFilename": "ProductSetup.exe",
    "InternalName": "ProductSetup",
    "Comments": "A comment longer than any placeholder a stub could have kept for it. " * 20,
    "LegalTrademarks": "Acme™",
}


class Failure(Exception):
    pass


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s" % (" ".join(command), result.returncode,
                                               result.stdout.decode(errors="replace")))
    return result.stdout.decode("utf-8", errors="replace")


def check(condition, what):
    if not condition:
        raise Failure(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stamp(args, work):
    stamped = os.path.join(work, "stamped.exe")
    run([args.sfxmake, "stub", "--stub", args.blank, "--key", args.key, "-o", stamped])
    check(read(stamped) == read(args.stub),
          "the blank stub stamped with the tree's key differs from the launcher built with it")
    listed = run([args.sfxmake, "list", args.blank])
    check("trusted key none (a blank stub" in listed, "list does not call the blank stub blank:\n" + listed)
    print("stamped blank stub == built launcher (%d bytes)" % len(read(stamped)))


def relocations(pe):
    return [(block.struct.VirtualAddress, [(entry.rva, entry.type) for entry in block.entries])
            for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])]


def section(pe, name):
    return next(s for s in pe.sections if s.Name.rstrip(b"\0") == name)


def brand(args, work, icon, grows):
    branded = os.path.join(work, "branded-%s.exe" % os.path.basename(icon))
    command = [args.sfxmake, "stub", "--stub", args.blank, "--key", args.key, "--icon", icon,
               "--version-number", "4.0.1"]
    for name, value in VERSION_INFO.items():
        command += ["--version-info", "%s=%s" % (name, value)]
    run(command + ["-o", branded])
    again = branded + ".again"
    run(command + ["-o", again])
    check(read(again) == read(branded), "two brandings with the same inputs differ")

    # pefile: the headers hold together and the relocations are the blank stub's, moved whole.
    blank, pe = pefile.PE(args.blank), pefile.PE(branded)
    check(relocations(pe) == relocations(blank), "the branded stub's relocations differ from the blank one's")
    check(pe.OPTIONAL_HEADER.CheckSum in (0, pe.generate_checksum()), "the branded stub's checksum is wrong")
    check(pe.OPTIONAL_HEADER.DllCharacteristics == blank.OPTIONAL_HEADER.DllCharacteristics,
          "the hardening flags changed")
    last = pe.sections[-1]
    alignment = pe.OPTIONAL_HEADER.SectionAlignment
    check(pe.OPTIONAL_HEADER.SizeOfImage == (last.VirtualAddress + last.Misc_VirtualSize + alignment - 1)
          // alignment * alignment, "SizeOfImage does not end with the last section")
    moved = section(pe, b".reloc").VirtualAddress != section(blank, b".reloc").VirtualAddress
    check(moved or not grows, "the relocations stayed where they were: the icon did not make the section grow")

    # Windows: what Explorer's Details page and the shell's icon calls read.
    output = run([args.wine_run, args.reader, branded], env=dict(os.environ, LC_ALL="C.UTF-8"))
    lines = output.replace("\r", "").splitlines()
    check("fixed file 4.0.1.0 product 4.0.1.0" in lines, "Windows reads other version numbers:\n" + output)
    expected = dict(VERSION_INFO, FileVersion="4.0.1.0", ProductVersion="4.0.1.0")
    for name, value in expected.items():
        check("string %s=%s" % (name, value) in lines, "Windows does not read %s=%s:\n%s" % (name, value, output))
    loaded = [int(line.split()[-1], 16) for line in lines if line.startswith("image loaded at ")]
    check(loaded and loaded[0] != pe.OPTIONAL_HEADER.ImageBase,
          "the stub was not loaded relocated, so its relocations went untried:\n" + output)
    images = [line for line in lines if line.startswith("image ") and "x" in line.split()[1]]
    sizes = [16, 32, 48, 256]
    check("group %d" % len(sizes) in lines and len(images) == len(sizes),
          "icon group 1 does not hold the file's %d images:\n%s" % (len(sizes), output))
    for size, line in zip(sizes, images):
        want = "image %dx%d bits 32" % (size, size)
        check(line.startswith(want) and "made ok %dx%d" % (size, size) in line
              and "loaded ok %dx%d" % (size, size) in line,
              "image %d is not read as a %d-pixel icon: %s" % (size, size, line))
    print("branded with %s: %d images, %d version texts, relocations %s, read by Windows"
          % (os.path.basename(icon), len(sizes), len(expected), "moved" if moved else "in place"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=("stamp", "windows"))
    for option in ("sfxmake", "blank", "stub", "key", "wine-run", "reader"):
        parser.add_argument("--" + option)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="sfx-branding-") as work:
        try:
            if args.what == "stamp":
                stamp(args, work)
            else:
                for name, grows in (("product.ico", False), ("noisy.ico", True)):
                    icon = os.path.join(work, name)
                    run([sys.executable, "-B", MAKE_ICON, icon] + (["--noisy"] if grows else []))
                    brand(args, work, icon, grows)
        except Failure as failure:
            print("FAILED: %s" % failure)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
