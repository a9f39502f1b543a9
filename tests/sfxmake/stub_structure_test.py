#!/usr/bin/python3
"""Every stub the editor writes, read back by pefile and by the format's own lengths: what the
Windows loader and Explorer rely on, which Wine does not check.

    stub_structure_test.py --sfxmake SFXMAKE --key KEY.pem --data DIR

DIR holds the blank stubs (blank.exe, blank64.exe: .reloc last; varied.exe, varied64.exe: .rsrc
last, string tables in two languages, icon groups 1 and 2 sharing their images, a manifest whose
identity has no version) and the inputs (product.ico, noisy.ico, clip.avi; the messages files are
written here). Each edit of the table is made on each stub with `sfxmake stub`, and the result goes
through one set of checks.

Runs with Debian's python3, whose python3-pefile the bootstrap installs.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

import pefile

from branding_test import Failure, check, read, relocations  # also puts tests/support on the path
from string_blocks import string_blocks  # noqa: E402

CODE, INITIALIZED, EXECUTE = 0x20, 0x40, 0x20000000
RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24
TEXTS = {
    "ProductName": "Prödukt 🚀 製品",
    "CompanyName": "Acme Ltd",
    "Comments": "A comment longer than the stub's section has room for. " * 60,
}

# Messages files for a stub branded twice: the second brands the stub's own table as the first left
# it, a text of more than 255 characters among it, and gives its sections out of the order a table
# is searched in. The first's languages are gone after the second.
LONG_TITLE = "Acme Tool Setup " * 20
MESSAGES = {
    "first-messages.txt": "[default]\nProgressTitle = %s\n[fr]\nRestartText = Acme Tool doit redémarrer Windows.\n" % LONG_TITLE,
    "second-messages.txt": ("[ja-JP]\nStageOpen = アーカイブを開いています\n[de]\nErrorCaption = Acme Tool Installation\n"
                            "[default]\nErrorCaption = Acme Tool Setup\n"),
}
# Language -> the texts that differ from the blank stub's own table.
MESSAGES_READ = {0x0000: {1: "Acme Tool Setup", 10: LONG_TITLE.strip()},
                 0x0007: {1: "Acme Tool Installation", 10: LONG_TITLE.strip()},
                 0x0411: {1: "Acme Tool Setup", 3: "アーカイブを開いています", 10: LONG_TITLE.strip()}}

# name, the sfxmake stub runs in turn (each on the output of the one before), what they set.
EDITS = [
    ("stamp only", [[]], {}),
    ("icon", [["--icon", "product.ico"]], {"icon": "product.ico"}),
    ("version number and texts",
     [["--version-number", "4.0.1"] + [a for text in TEXTS.items() for a in ("--version-info", "%s=%s" % text)]],
     {"version": (4, 0, 1, 0), "texts": TEXTS}),
    ("clip", [["--clip", "clip.avi"]], {"clip": "clip.avi"}),
    ("grown resources", [["--icon", "noisy.ico"]], {"icon": "noisy.ico", "grows": True}),
    ("all together",
     [["--icon", "noisy.ico", "--clip", "clip.avi", "--version-number", "2.5", "--version-info", "ProductName=Alles"]],
     {"icon": "noisy.ico", "clip": "clip.avi", "version": (2, 5, 0, 0), "texts": {"ProductName": "Alles"},
      "grows": True}),
    # A stub stamped before is branded alone: no key is written, the checksum must still follow.
    ("branded after stamping", [[], ["--version-info", "CompanyName=Later"]], {"texts": {"CompanyName": "Later"}}),
    # Only the stubs that carry the launcher's texts.
    ("messages, twice", [["--messages", "{work}/first-messages.txt"], ["--messages", "{work}/second-messages.txt"]],
     {"strings": MESSAGES_READ}),
]
STUBS = ["blank.exe", "blank64.exe", "varied.exe", "varied64.exe"]


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def sfxmake(args, command):
    result = subprocess.run([args.sfxmake] + command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout.decode("utf-8", errors="replace")


def sections(pe):
    """Headers, sections and sizes as the loader takes them."""
    header = pe.OPTIONAL_HEADER
    file_alignment, section_alignment = header.FileAlignment, header.SectionAlignment
    check(header.SizeOfHeaders % file_alignment == 0, "SizeOfHeaders is not a multiple of the file alignment")
    next_address, next_raw = 0, header.SizeOfHeaders
    initialized = 0
    for s in pe.sections:
        name = s.Name.rstrip(b"\0").decode()
        check(s.VirtualAddress % section_alignment == 0, "%s: not on the section alignment" % name)
        check(s.VirtualAddress >= next_address, "%s overlaps the section before it in memory" % name)
        next_address = s.VirtualAddress + align(max(s.Misc_VirtualSize, s.SizeOfRawData), section_alignment)
        if s.SizeOfRawData:
            check(s.PointerToRawData % file_alignment == 0, "%s: raw data not on the file alignment" % name)
            check(s.SizeOfRawData % file_alignment == 0, "%s: raw size not a multiple of the file alignment" % name)
            check(s.SizeOfRawData < s.Misc_VirtualSize + file_alignment,
                  "%s: raw size 0x%x is padded past the file alignment (virtual size 0x%x)"
                  % (name, s.SizeOfRawData, s.Misc_VirtualSize))
            check(s.PointerToRawData >= next_raw, "%s overlaps the section before it in the file" % name)
            next_raw = s.PointerToRawData + s.SizeOfRawData
        if s.Characteristics & INITIALIZED:
            initialized += s.SizeOfRawData
    check(next_raw == len(pe.__data__), "the file does not end with its last section's raw data")
    last = pe.sections[-1]
    check(header.SizeOfImage == align(last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData),
                                      section_alignment),
          "SizeOfImage 0x%x does not end with the last section" % header.SizeOfImage)
    check(header.SizeOfInitializedData == initialized,
          "SizeOfInitializedData 0x%x, the sections' 0x%x" % (header.SizeOfInitializedData, initialized))
    for index, directory in enumerate(header.DATA_DIRECTORY):
        if directory.VirtualAddress == 0 or index == pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]:
            continue
        holder = [s for s in pe.sections if s.VirtualAddress <= directory.VirtualAddress and
                  directory.VirtualAddress + directory.Size <= s.VirtualAddress + s.Misc_VirtualSize]
        check(holder, "%s lies in no one section" % directory.name)
    # pefile sums the file as it would write it from what it parsed, so only the headers are parsed.
    checksum = pefile.PE(data=bytes(pe.__data__), fast_load=True).generate_checksum()
    check(header.CheckSum in (0, checksum), "checksum 0x%x, pefile's 0x%x" % (header.CheckSum, checksum))


def resource_tree(pe, languages=None):
    """{(type, name): [data]} with the tree's order and data placement checked on the way; each
    item's languages go into `languages`."""
    rsrc = next(s for s in pe.sections if s.contains_rva(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress))
    items = {}
    languages = {} if languages is None else languages

    def ordered(directory, where):
        keys = [(0, str(e.name).encode("utf-16-le")) if e.name is not None else (1, e.id) for e in directory.entries]
        check(sum(1 for k in keys if k[0] == 0) == directory.struct.NumberOfNamedEntries,
              "%s: named entries not counted as named" % where)
        # The loader searches each table by halves: named ones first, by their text, then ids.
        check(keys == sorted(keys) and len(set(keys)) == len(keys), "%s: entries out of order: %s" % (where, keys))

    ordered(pe.DIRECTORY_ENTRY_RESOURCE, "the type table")
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        ordered(kind.directory, "type %s" % kind_key)
        for item in kind.directory.entries:
            item_key = str(item.name) if item.name is not None else item.id
            ordered(item.directory, "item %s/%s" % (kind_key, item_key))
            for leaf in item.directory.entries:
                rva, size = leaf.data.struct.OffsetToData, leaf.data.struct.Size
                check(rva % 8 == 0, "item %s/%s: data not on an 8-byte boundary" % (kind_key, item_key))
                check(rsrc.VirtualAddress <= rva and rva + size <= rsrc.VirtualAddress + rsrc.Misc_VirtualSize,
                      "item %s/%s: data outside the resource section" % (kind_key, item_key))
                items.setdefault((kind_key, item_key), []).append(pe.get_data(rva, size))
                languages.setdefault((kind_key, item_key), []).append(leaf.id)
    return items


def version_blocks(data, at=0, end=None):
    """The blocks of a VS_VERSIONINFO as the format counts them: a text value's length in characters
    with its terminating zero, and a block's length ending where its last child or value ends."""
    end = len(data) if end is None else end
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    check(6 <= length <= end - at and kind in (0, 1), "version block at %d: length %d, type %d" % (at, length, kind))
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    cursor = align(key_end + 2, 4)
    value_bytes = value_length * 2 if kind == 1 else value_length
    check(cursor + value_bytes <= at + length, "version block %r: its value of %d %s runs past its length %d"
          % (key, value_length, "characters" if kind == 1 else "bytes", length))
    value = data[cursor:cursor + value_bytes]
    if kind == 1 and value_length:
        check(value[-2:] == b"\0\0" and b"\0\0" not in [value[i:i + 2] for i in range(0, len(value) - 2, 2)],
              "version text %r: %d characters is not its length with the terminating zero" % (key, value_length))
    children, cursor = [], align(cursor + value_bytes, 4)
    while cursor < at + length:
        child = version_blocks(data, cursor, at + length)
        children.append(child)
        cursor = align(cursor + child["length"], 4)
    if not children and value_bytes:
        check(align(key_end + 2, 4) + value_bytes == at + length,
              "version block %r: length %d is not its key and value" % (key, length))
    return {"key": key, "length": length, "value": value, "children": children}


def pefile_text(value):
    """A text as pefile reads it, which spells each half of a surrogate pair as an escape."""
    pair = r"\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})"
    return re.sub(pair, lambda m: (chr(int(m[1], 16)) + chr(int(m[2], 16))).encode("utf-16-le", "surrogatepass")
                  .decode("utf-16-le"), value.decode())


def check_version(pe, items, blank_pe, expected):
    root = version_blocks(items[(RT_VERSION, 1)][0])
    check(root["key"] == "VS_VERSION_INFO" and len(root["value"]) == 52, "no VS_VERSIONINFO with its fixed part")
    fixed = pe.VS_FIXEDFILEINFO[0]
    if "version" in expected:
        a, b, c, d = expected["version"]
        want = (a << 16 | b, c << 16 | d)
    else:
        old = blank_pe.VS_FIXEDFILEINFO[0]
        want = (old.FileVersionMS, old.FileVersionLS)
    check((fixed.FileVersionMS, fixed.FileVersionLS) == want, "fixed file version %x.%x" % (fixed.FileVersionMS,
                                                                                             fixed.FileVersionLS))
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == want,
          "fixed product version %x.%x" % (fixed.ProductVersionMS, fixed.ProductVersionLS))
    texts = dict(expected.get("texts", {}))
    if "version" in expected:
        number = ".".join(map(str, expected["version"]))
        texts.update(FileVersion=number, ProductVersion=number)
    tables = [t for info in root["children"] if info["key"] == "StringFileInfo" for t in info["children"]]
    check(tables, "no string table")
    for table in tables:
        strings = {s["key"]: s["value"][:-2].decode("utf-16-le") for s in table["children"]}
        for name, value in texts.items():
            check(strings.get(name) == value, "table %s: %s is %r" % (table["key"], name, strings.get(name)))
    # pefile's reading agrees on every table.
    read_by_pefile = {bytes(t.LangID).decode(): t.entries for info in pe.FileInfo[0]
                      if info.Key == b"StringFileInfo" for t in info.StringTable}
    check(sorted(read_by_pefile) == sorted(t["key"] for t in tables), "pefile reads other tables: %s" % read_by_pefile)
    for language, entries in read_by_pefile.items():
        for name, value in texts.items():
            check(pefile_text(entries.get(name.encode(), b"")) == value, "pefile reads %s in %s as %r"
                  % (name, language, entries.get(name.encode())))


def image_fields(data):
    """Width, height, planes and bit count as the image itself gives them (0 for 256)."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        return width % 256, height % 256, 1, depth * channels
    width, height, planes, bits = struct.unpack_from("<iiHH", data, 4)
    return width % 256, height // 2 % 256, planes, bits


def check_icons(items, data_dir, expected):
    icons = {name: leaves[0] for (kind, name), leaves in items.items() if kind == RT_ICON}
    named = set()
    for (kind, group), leaves in sorted(items.items(), key=str):
        if kind != RT_GROUP_ICON:
            continue
        directory = leaves[0]
        count = struct.unpack_from("<H", directory, 4)[0]
        check(len(directory) == 6 + 14 * count, "group %s: directory of %d bytes for %d images"
              % (group, len(directory), count))
        for index in range(count):
            width, height, _, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", directory, 6 + 14 * index)
            check(ident in icons, "group %s names icon %d, which is missing" % (group, ident))
            check(ident != 0, "group %s names icon 0, which no resource call can ask for" % group)
            named.add(ident)
            image = icons[ident]
            check(size == len(image), "group %s, icon %d: %d bytes named, %d stored" % (group, ident, size, len(image)))
            check((width, height, planes, bits) == image_fields(image),
                  "group %s, icon %d: %dx%d planes %d bits %d named, the image is %s"
                  % (group, ident, width, height, planes, bits, image_fields(image)))
    check(named == set(icons), "icons no group names: %s" % sorted(set(icons) - named))
    if "icon" in expected:
        source = read(os.path.join(data_dir, expected["icon"]))
        count = struct.unpack_from("<H", source, 4)[0]
        wanted = []
        for index in range(count):
            size, offset = struct.unpack_from("<II", source, 6 + 16 * index + 8)
            wanted.append(source[offset:offset + size])
        group = items[(RT_GROUP_ICON, 1)][0]
        ids = [struct.unpack_from("<H", group, 6 + 14 * index + 12)[0]
               for index in range(struct.unpack_from("<H", group, 4)[0])]
        check([icons[i] for i in ids] == wanted, "group 1 does not hold the images of %s" % expected["icon"])


def check_relocations(pe, blank_pe):
    check(relocations(pe) == relocations(blank_pe), "the relocations differ from the blank stub's")
    directories = [pe.OPTIONAL_HEADER.DATA_DIRECTORY[index].VirtualAddress for index in (2, 5)]
    for _, entries in relocations(pe):
        for rva, kind in entries:
            if kind == 0:  # padding to the block's 4-byte end
                continue
            holder = [s for s in pe.sections if s.contains_rva(rva)]
            check(holder and holder[0].Characteristics & (CODE | INITIALIZED) and
                  not any(holder[0].contains_rva(directory) for directory in directories),
                  "a relocation at 0x%x points into no code or data" % rva)


def check_languages(languages, blank_languages):
    """An item written anew is in the language of the one it replaces, a new icon in its group's:
    each in a language its type has in the blank stub. (The launcher's texts get a table per
    language of the messages file.)"""
    for (kind, name), found in languages.items():
        if kind == RT_STRING:
            continue
        known = {language for (k, _), each in blank_languages.items() if k == kind for language in each}
        check(set(found) <= known, "item %s/%s in languages %s, its type's in the blank stub %s"
              % (kind, name, found, sorted(known)))


def check_stub(args, path, blank_path, expected):
    pe, blank_pe = pefile.PE(path), pefile.PE(blank_path)
    sections(pe)
    languages, blank_languages = {}, {}
    items, blank_items = resource_tree(pe, languages), resource_tree(blank_pe, blank_languages)
    check_languages(languages, blank_languages)
    check_version(pe, items, blank_pe, expected)
    check_icons(items, args.data, expected)
    check_relocations(pe, blank_pe)
    clip = read(os.path.join(args.data, expected["clip"])) if "clip" in expected else blank_items[("AVI", 129)][0]
    check(items[("AVI", 129)][0] == clip, "AVI 129 is not the clip given")
    manifest = items[(RT_MANIFEST, 1)][0].decode()
    check(re.search(r'Common-Controls" version="6\.0\.0\.0"', manifest), "the Common-Controls dependency changed:\n"
          + manifest)
    identity = re.search(r"<assemblyIdentity[^>]*>", manifest).group(0)
    blank_identity = re.search(r"<assemblyIdentity[^>]*>", blank_items[(RT_MANIFEST, 1)][0].decode()).group(0)
    if "version" in expected and "version=" in blank_identity:
        check('version="%s"' % ".".join(map(str, expected["version"])) in identity, "manifest identity " + identity)
    else:
        check(identity == blank_identity, "manifest identity changed: " + identity)
    # The rows that grow the section make it reach into memory the next section held, which then
    # moves (or the image ends later).
    mapped = [align(image.sections[[t.Name for t in image.sections].index(b".rsrc\0\0\0")].Misc_VirtualSize,
                    image.OPTIONAL_HEADER.SectionAlignment) for image in (pe, blank_pe)]
    check(mapped[0] > mapped[1] or not expected.get("grows"), "the resource section did not grow")
    if "strings" in expected:
        own = string_blocks(blank_pe)[0]
        want = {language: [texts.get(number, text) for number, text in enumerate(own)]
                for language, texts in expected["strings"].items()}
        got = string_blocks(pe)
        check(got == want, "the launcher's texts read back otherwise:\n  got:      %r\n  expected: %r" % (got, want))


# An executable section after the resources cannot move with the relocations it holds: its code's
# absolute addresses would point where it was. The blank stub with its .reloc made executable.
def executable_after_resources(source, target):
    pe = pefile.PE(source)
    pe.sections[-1].Characteristics |= EXECUTE | CODE
    pe.OPTIONAL_HEADER.CheckSum = 0
    pe.write(target)


def main():
    parser = argparse.ArgumentParser()
    for option in ("sfxmake", "key", "data"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    args.sfxmake, args.key, args.data = (os.path.abspath(p) for p in (args.sfxmake, args.key, args.data))
    failures = 0
    with tempfile.TemporaryDirectory(prefix="sfx-structure-") as work:
        for name, text in MESSAGES.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        os.chdir(args.data)
        for stub in STUBS:
            for name, runs, expected in EDITS:
                if "strings" in expected and not string_blocks(pefile.PE(stub)):
                    continue
                output = source = stub
                try:
                    for step, options in enumerate(runs):
                        output = os.path.join(work, "%s-%s-%d.exe" % (stub, name.replace(" ", "-"), step))
                        options = [option.format(work=work) for option in options]
                        status, said = sfxmake(args, ["stub", "--stub", source, "--key", args.key] + options +
                                               ["-o", output])
                        check(status == 0, "sfxmake stub failed:\n" + said)
                        source = output
                    check_stub(args, output, stub, expected)
                    print("ok     %s: %s" % (stub, name))
                except Failure as failure:
                    print("FAILED %s: %s: %s" % (stub, name, failure))
                    failures += 1
            if pefile.PE(stub, fast_load=True).sections[-1].Name.startswith(b".rsrc"):
                continue
            refused = os.path.join(work, "refused.exe")
            executable = os.path.join(work, "executable-" + stub)
            executable_after_resources(stub, executable)
            status, said = sfxmake(args, ["stub", "--stub", executable, "--key", args.key, "--icon", "noisy.ico",
                                          "-o", refused])
            if status == 0 or "cannot be moved" not in said or os.path.exists(refused):
                print("FAILED %s: an executable section after the resources was moved:\n%s" % (stub, said))
                failures += 1
            else:
                print("ok     %s: an executable section after the resources is not moved" % stub)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
