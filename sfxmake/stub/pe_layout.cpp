/*
 * Reads an image's headers into a PeLayout that section edits work from, and supplies the
 * little-endian field access and the checksum they need. ReadPeLayout comes first: it tests sizes
 * before it reads the fields behind them, and records where the fields to patch lie beside the
 * values it read. The directory lookups take the image again and so see patched bytes, while the
 * section list stays as it was when read.
 */
#include "stub/pe_layout.h"

#include <cstdio>

namespace {
constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
// The Windows loader refuses an image with more sections than this.
constexpr std::uint32_t kMaxSections = 96;
constexpr std::uint32_t kSectionHeaderBytes = 40;

// Subtracting one flips the lowest set bit and those below it: 0x200 & 0x1FF is 0, but 0x300 &
// 0x2FF leaves 0x200.
bool PowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
}  // namespace

// Low byte first: the bytes 4D 5A read as 0x5A4D. Neither this nor the three accessors below test
// `at`, so the caller must have checked the range.
std::uint16_t GetU16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t GetU32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(GetU16(bytes, at)) | static_cast<std::uint32_t>(GetU16(bytes, at + 2)) << 16;
}

void PutU16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    PutU16(bytes, at, static_cast<std::uint16_t>(value));
    PutU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// An index past the count reads as 0, the same as an empty entry, because the bytes there no
// longer belong to the directories.
std::uint32_t PeLayout::DirectoryRva(const Bytes& image, std::uint32_t index) const {
    return index < directoryCount ? GetU32(image, directoriesAt + 8 * index) : 0;
}

std::uint32_t PeLayout::DirectorySize(const Bytes& image, std::uint32_t index) const {
    return index < directoryCount ? GetU32(image, directoriesAt + 8 * index + 4) : 0;
}

const PeSection* PeLayout::SectionAt(std::uint32_t rva) const {
    for (const PeSection& section : sections) {
        // The first test keeps the subtraction from wrapping, and comparing the difference avoids
        // computing an end address that might not fit 32 bits.
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.MappedSize()) return &section;
    }
    return nullptr;
}

bool PeLayout::RawOffset(std::uint32_t rva, std::uint32_t size, std::uint32_t& offset) const {
    const PeSection* section = SectionAt(rva);
    if (!section) return false;
    const std::uint32_t into = rva - section->virtualAddress;
    // A mapped range can be longer than the raw data, and its tail has no bytes in the file. With
    // raw size 0x200 at file offset 0x400 and address 0x1000, RVA 0x1010 is 0x10 into the section:
    // a size of 0x20 gives offset 0x410, a size of 0x200 fails because 0x1F0 bytes remain.
    if (into > section->rawSize || size > section->rawSize - into) return false;
    offset = section->rawOffset + into;
    return true;
}

bool ReadPeLayout(const Bytes& image, PeLayout& layout, std::string& error) {
    layout = PeLayout();
    const std::size_t size = image.size();
    if (size < 64 || image[0] != 'M' || image[1] != 'Z') {
        error = "not a Windows executable (no MZ header)";
        return false;
    }
    const std::uint32_t pe = GetU32(image, 60);
    // The 26 bytes are the 4-byte signature, the 20-byte file header and the 2-byte magic, so the
    // reads down to the magic need no test of their own.
    if (pe > size || size - pe < 24 + 2 || GetU32(image, pe) != 0x00004550) {
        error = "not a Windows executable (no PE header)";
        return false;
    }
    layout.machine = GetU16(image, pe + 4);
    const std::uint32_t count = GetU16(image, pe + 6);
    layout.symbolTableAt = GetU32(image, pe + 12);
    const std::uint32_t optionalBytes = GetU16(image, pe + 20);
    const std::uint32_t optional = pe + 24;
    if (size - optional < optionalBytes) {
        error = "its optional header runs past the end of the file";
        return false;
    }
    const std::uint16_t magic = GetU16(image, optional);
    const bool plus = magic == Pe32Plus;
    // The fixed fields ahead of the data directories take 112 bytes in PE32+ and 96 in PE32; this
    // minimum covers the reads at fixed offsets below.
    if ((magic != Pe32 && !plus) || optionalBytes < (plus ? 112u : 96u)) {
        error = "its optional header is neither PE32 nor PE32+";
        return false;
    }
    layout.kind = static_cast<PeKind>(magic);
    if ((plus && layout.machine != kMachineAmd64) || (!plus && layout.machine != kMachineI386)) {
        char machine[8];
        std::snprintf(machine, sizeof machine, "%04X", layout.machine);
        error = std::string("an image for another processor (machine 0x") + machine +
                "); a stub is an x86 PE32 or an x64 PE32+ image";
        return false;
    }
    layout.initializedDataAt = optional + 8;
    layout.sectionAlignment = GetU32(image, optional + 32);
    layout.fileAlignment = GetU32(image, optional + 36);
    layout.sizeOfImageAt = optional + 56;
    layout.sizeOfHeaders = GetU32(image, optional + 60);
    layout.checksumAt = optional + 64;
    const std::uint32_t countAt = optional + (plus ? 108 : 92);
    layout.directoriesAt = countAt + 4;
    layout.directoryCount = GetU32(image, countAt);
    // Limiting the count first keeps 8 * count from overflowing. Sixteen entries take 128 bytes,
    // so a PE32+ optional header that holds them all has at least 112 + 128 = 240.
    if (layout.directoryCount > 16 || layout.directoriesAt + 8 * layout.directoryCount > optional + optionalBytes) {
        error = "its data directories do not fit its optional header";
        return false;
    }
    // Rounding up with a bit mask, as the section writer does, works for powers of two alone.
    if (!PowerOfTwo(layout.fileAlignment) || !PowerOfTwo(layout.sectionAlignment) ||
        layout.fileAlignment > layout.sectionAlignment || layout.fileAlignment < 512) {
        error = "its file or section alignment is not one Windows loads";
        return false;
    }
    const std::uint32_t table = optional + optionalBytes;
    if (count == 0 || count > kMaxSections || table + count * kSectionHeaderBytes > size ||
        table + count * kSectionHeaderBytes > layout.sizeOfHeaders) {
        error = "its section table runs past its headers";
        return false;
    }
    // Lower bounds for the next section. Raw data starts from the header size, so no section's
    // bytes can overlap the headers.
    std::uint32_t nextAddress = 0, nextRaw = layout.sizeOfHeaders;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = table + i * kSectionHeaderBytes;
        PeSection section;
        for (std::uint32_t c = 0; c < 8 && image[at + c] != 0; ++c) section.name += static_cast<char>(image[at + c]);
        section.virtualSize = GetU32(image, at + 8);
        section.virtualAddress = GetU32(image, at + 12);
        section.rawSize = GetU32(image, at + 16);
        section.rawOffset = GetU32(image, at + 20);
        section.characteristics = GetU32(image, at + 36);
        section.headerAt = at;
        // The editor moves sections as a block: it takes them in ascending order, without gaps it
        // cannot account for and without overlaps.
        if (section.virtualAddress < nextAddress || section.virtualAddress % layout.sectionAlignment != 0) {
            error = "its sections are not in ascending, aligned order in memory";
            return false;
        }
        // A section without raw data, such as uninitialized data, has no place in the file: its
        // offset is not checked and does not advance `nextRaw`.
        if (section.rawSize != 0) {
            if (section.rawOffset < nextRaw || section.rawOffset > size || section.rawSize > size - section.rawOffset) {
                error = "section " + section.name + " runs past the end of the file or overlaps another";
                return false;
            }
            nextRaw = section.rawOffset + section.rawSize;
        }
        // Summed in 64 bits, since an address and a size that each fit 32 bits can add up to more.
        const std::uint64_t end = static_cast<std::uint64_t>(section.virtualAddress) + section.MappedSize();
        if (end > 0xFFFFFFFFu) {
            error = "section " + section.name + " runs past 4 GiB";
            return false;
        }
        // The end is not rounded up; the alignment test on the next section does that. After an
        // end of 0x2234 with alignment 0x1000, the next valid start is 0x3000.
        nextAddress = static_cast<std::uint32_t>(end);
        layout.sections.push_back(section);
    }
    layout.rawEnd = nextRaw;
    return true;
}

// Adds the file as 16-bit words, folding the carry back in after each one: 0xFFFF + 0x0002 =
// 0x10001 becomes 0x0002. The file length is added after the folding, so the result can exceed 16
// bits.
std::uint32_t PeChecksum(const Bytes& image, std::uint32_t checksumAt) {
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < image.size(); at += 2) {
        if (at == checksumAt || at == checksumAt + 2) continue;
        // In a file of odd length the last byte counts as a word with a zero high byte.
        const std::uint32_t word = image[at] | (at + 1 < image.size() ? image[at + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(image.size());
}

void RefreshChecksum(Bytes& image, const PeLayout& layout) {
    // The offset may come from a layout read before the edit, as long as the headers have not
    // moved. Call it after the last change to the bytes.
    if (GetU32(image, layout.checksumAt) != 0) PutU32(image, layout.checksumAt, PeChecksum(image, layout.checksumAt));
}
