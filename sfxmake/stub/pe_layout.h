#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_io.h"
#include "verify/trailers.h"

constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint32_t kRelocationDirectory = 5;
constexpr std::uint32_t kDebugDirectory = 6;

// The headers of a PE32 or PE32+ image that an edit of its sections touches, with the offsets of
// the fields that depend on their sizes.
struct PeSection {
    std::string name;
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t characteristics = 0;
    std::uint32_t headerAt = 0;  // where its 40-byte header sits in the file

    // What the loader maps: the larger of the two sizes.
    std::uint32_t MappedSize() const { return virtualSize > rawSize ? virtualSize : rawSize; }
};

struct PeLayout {
    PeKind kind = NotPe;
    std::uint16_t machine = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t symbolTableAt = 0;       // COFF PointerToSymbolTable
    std::uint32_t initializedDataAt = 0;   // SizeOfInitializedData
    std::uint32_t sizeOfImageAt = 0;
    std::uint32_t checksumAt = 0;
    std::uint32_t directoriesAt = 0;
    std::uint32_t directoryCount = 0;
    std::vector<PeSection> sections;  // in header order
    std::uint32_t rawEnd = 0;         // where the last section's raw data ends

    std::uint32_t DirectoryRva(const Bytes& image, std::uint32_t index) const;
    std::uint32_t DirectorySize(const Bytes& image, std::uint32_t index) const;
    // An Authenticode signature's table: its data-directory entry names an offset or a size.
    bool HasCertificateTable(const Bytes& image) const {
        return DirectoryRva(image, kCertificateDirectory) != 0 || DirectorySize(image, kCertificateDirectory) != 0;
    }
    // The section whose mapped range holds `rva`, or null.
    const PeSection* SectionAt(std::uint32_t rva) const;
    // The file offset of [rva, rva + size) when it lies in one section's raw data, else false.
    bool RawOffset(std::uint32_t rva, std::uint32_t size, std::uint32_t& offset) const;
};

// Reads and checks the headers: an i386 PE32 or an x86-64 PE32+ image whose sections lie within
// the file, in ascending order. False with a message (without the file's name).
bool ReadPeLayout(const Bytes& image, PeLayout& layout, std::string& error);

// The checksum that the image's optional header should hold (the field itself counted as zero).
std::uint32_t PeChecksum(const Bytes& image, std::uint32_t checksumAt);
// After an edit: a checksum that was set is set again for the new bytes; a zero one means none.
void RefreshChecksum(Bytes& image, const PeLayout& layout);

std::uint16_t GetU16(const Bytes& bytes, std::size_t at);
std::uint32_t GetU32(const Bytes& bytes, std::size_t at);
void PutU16(Bytes& bytes, std::size_t at, std::uint16_t value);
void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value);
