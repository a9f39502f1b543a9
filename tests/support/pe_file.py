"""A PE32 or PE32+ file's headers, read without Wine, for the tests that check a built program."""
import struct


class PeFile:
    def __init__(self, path):
        self.path = path
        self.image = open(path, "rb").read()
        pe = struct.unpack_from("<I", self.image, 60)[0]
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
