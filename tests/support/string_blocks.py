"""The launcher's string table as a reader other than ours sees it: pefile's resource tree."""


def string_blocks(pe):
    """Language -> the sixteen strings of the launcher's block (RT_STRING 1) of a pefile.PE."""
    blocks = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != 6:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries if name.id == 1 else []:
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                strings, at = [], 0
                while at < len(data) and len(strings) < 16:
                    length = int.from_bytes(data[at:at + 2], "little")
                    strings.append(data[at + 2:at + 2 + 2 * length].decode("utf-16-le"))
                    at += 2 + 2 * length
                blocks[language.id] = strings
    return blocks
