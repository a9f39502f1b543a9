"""A PE32 or PE32+ file's headers, read without Wine, for the tests that check a built program."""
import struct


class PeFile:
    def __init__(self, path):
        self.path = path
        self.image = open(path, "rb").read()
        self.header = pe = struct.unpack_from("<I", self.image, 60)[0]
        if self.image[pe:pe + 4] != b"PE\0\0":
            raise ValueError("%s: not a PE image" % path)
        self.machine, section_count = struct.unpack_from("<HH", self.image, pe + 4)
        optional_size = struct.unpack_from("<H", self.image, pe + 20)[0]
        optional = pe + 24
        self.plus = struct.unpack_from("<H", self.image, optional)[0] == 0x20B
        self.directories = optional + (112 if self.plus else 96)
        self.sections = []
        for i in range(section_count):
            header = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", self.image, header + 8)
            self.sections.append((virtual_address, virtual_size, raw_offset, raw_size))

    def directory_rva(self, index):
        """Where data directory `index` starts (0 when the image has none)."""
        return struct.unpack_from("<I", self.image, self.directories + 8 * index)[0]

    def offset(self, rva):
        for virtual_address, virtual_size, raw_offset, raw_size in self.sections:
            if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
                return raw_offset + rva - virtual_address
        raise ValueError("RVA 0x%x lies in no section" % rva)

    def resource(self, kind, ident):
        """The bytes of resource `kind`/`ident` (numbers), first language; None when there is none."""
        rva = self.directory_rva(2)
        if rva == 0:
            return None
        base = self.offset(rva)
        level = base
        for wanted in (kind, ident):
            level = next((base + target for number, target, is_directory in self._entries(base, level)
                          if number == wanted and is_directory), None)
            if level is None:
                return None
        for _, target, is_directory in self._entries(base, level):
            if not is_directory:
                data_rva, size = struct.unpack_from("<II", self.image, base + target)
                start = self.offset(data_rva)
                return self.image[start:start + size]
        return None

    def _entries(self, base, offset):
        """(id, or None for a named entry; offset from base; is a subdirectory) of one resource directory."""
        named, numbered = struct.unpack_from("<HH", self.image, offset + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.image, offset + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target & 0x7FFFFFFF, bool(target & 0x80000000)
