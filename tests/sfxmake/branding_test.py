#!/usr/bin/python3
"""The blank stub stamped and branded by sfxmake, read back by readers that are not ours.

    branding_test.py stamp --sfxmake SFXMAKE --blank BLANK.exe --stub STUB.exe --key KEY.pem
        A blank stub stamped with the tree's key is the launcher built with that key, byte for byte.
    branding_test.py windows --sfxmake SFXMAKE --blank BLANK.exe --key KEY.pem --wine-run RUN --reader READER.exe
        What Windows reads of a branded stub (version texts and numbers, every icon image) under
        Wine, with the stub loaded relocated; what pefile reads of its headers and relocations.
    branding_test.py messages --sfxmake SFXMAKE --blank BLANK.exe --key KEY.pem --wine-run RUN --reader READER.exe
        The launcher's texts set per language by --messages, as pefile and Windows' resource calls
        read the string tables; malformed messages files refused with one line, nothing written.

Runs with Debian's python3, whose python3-pefile the bootstrap installs.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from string_blocks import string_blocks  # noqa: E402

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


# A messages file in three sections, and the blocks each language must then hold: the stub's own
# words, under the default section, under the language's.
MESSAGES = ("# Acme Tool\n"
            "[default]\n"
            "ErrorCaption = Acme Tool Setup\n"
            "[de]\n"
            "ErrorCaption = Acme Tool Installation\n"
            "ErrorText = Fehler %d (%08X):\\n%s\n"
            "RestartText = Acme Tool muss Windows neu starten.\n"
            "[ja-JP]\n"
            "StageOpen = アーカイブを開いています\n"
            "ProgressTitle = Acme Tool セットアップ\n")
SECTIONS = {0x0000: {1: "Acme Tool Setup"},
            0x0007: {1: "Acme Tool Installation", 2: "Fehler %d (%08X):\n%s", 9: "Acme Tool muss Windows neu starten."},
            0x0411: {3: "アーカイブを開いています", 10: "Acme Tool セットアップ"}}

# Malformed files, each refused with one line naming the file, the line and the reason.
REFUSED_MESSAGES = [
    ("[de]\nErrorText = %d %08X %s %n\n", ":2: ErrorText: a '%' that is none of"),
    ("[de]\nErrorText = %d %s\n", ":2: ErrorText: ErrorText must hold each of"),
    ("[de]\nErrorText = %d %08X %s %d\n", ":2: ErrorText: a placeholder given twice"),
    ("[de]\nErrorCaption = %s\n", ":2: ErrorCaption: a '%' other than %%"),
    ("[de]\nTitle = x\n", ':2: unknown name "Title"'),
    ("[klingon]\n", ':1: unknown language "klingon"'),
    ("[de]\nErrorCaption =\n", ":2: ErrorCaption is empty"),
    ("[de]\nProgressTitle = " + "x" * 65536 + "\n", ":2: ProgressTitle is longer than a string table holds"),
    (b"[de]\nProgressTitle = \xff\n", ":2: not UTF-8 text"),
]


def messages(args, work):
    messages_file = os.path.join(work, "messages.txt")
    with open(messages_file, "w", encoding="utf-8") as f:
        f.write(MESSAGES)
    branded = os.path.join(work, "messages.exe")
    run([args.sfxmake, "stub", "--stub", args.blank, "--key", args.key, "--messages", messages_file, "-o", branded])

    own = string_blocks(pefile.PE(args.blank))
    check(list(own) == [0], "the blank stub's texts are not one language-neutral block: %r" % list(own))
    expected = {}
    for language, texts in SECTIONS.items():
        block = list(own[0])
        for section in sorted({0, language}):
            for number, text in SECTIONS[section].items():
                block[number] = text
        expected[language] = block
    got = string_blocks(pefile.PE(branded))
    check(got == expected, "pefile reads other string tables:\n  got:      %r\n  expected: %r" % (got, expected))

    output = run([args.wine_run, args.reader, "--strings", branded] + ["%04x" % language for language in expected],
                 env=dict(os.environ, LC_ALL="en_US.UTF-8"))
    lines = output.replace("\r", "").splitlines()
    for language, block in expected.items():
        for number, text in enumerate(block):
            if text:
                line = "%04x %d %s" % (language, number, text.replace("\n", "\\n"))
                check(line in lines, "Windows does not read %r:\n%s" % (line, output))
    for number, text in enumerate(expected[0]):
        if text:
            line = "loadstring %d %s" % (number, text.replace("\n", "\\n"))
            check(line in lines, "LoadString does not read the default table's %r:\n%s" % (line, output))

    for number, (content, reason) in enumerate(REFUSED_MESSAGES):
        bad = os.path.join(work, "bad-%d.txt" % number)
        with open(bad, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
        for command in (["stub"], ["build", "--main", args.key]):
            out = os.path.join(work, "refused-%d.exe" % number)
            result = subprocess.run([args.sfxmake] + command + ["--stub", args.blank, "--key", args.key, "--messages",
                                                                bad, "-o", out],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            said = result.stderr.decode("utf-8", errors="replace").splitlines()
            check(result.returncode != 0 and len(said) == 1 and (bad + reason) in said[0],
                  "%s with %r: status %d, said %r, expected one line with %r"
                  % (command[0], content[:40], result.returncode, said, bad + reason))
            check(not any(name.startswith("refused-") for name in os.listdir(work)),
                  "%s with a refused messages file wrote %s" % (command[0], os.listdir(work)))
    print("messages: %d languages read back by pefile and Windows, %d malformed files refused"
          % (len(expected), len(REFUSED_MESSAGES)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=("stamp", "windows", "messages"))
    for option in ("sfxmake", "blank", "stub", "key", "wine-run", "reader"):
        parser.add_argument("--" + option)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="sfx-branding-") as work:
        try:
            if args.what == "stamp":
                stamp(args, work)
            elif args.what == "messages":
                messages(args, work)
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
