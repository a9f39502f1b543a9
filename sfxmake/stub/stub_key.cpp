#include "stub/stub_key.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {
constexpr std::uint32_t kTaggedKeyBytes = sizeof(TaggedPublicKey);
// The Windows loader refuses an image with more sections than this.
constexpr std::uint32_t kMaxSections = 96;
constexpr std::uint32_t kSectionHeaderBytes = 40;

struct RawRange {
    std::uint32_t offset;
    std::uint32_t size;
};

// Each section's raw data, [PointerToRawData, + SizeOfRawData), clipped to the file.
bool SectionRanges(ByteStream& stream, std::vector<RawRange>& ranges) {
    PeKind kind = NotPe;
    CertificateEntryOffset(stream, &kind);
    if (kind == NotPe) return false;
    stream.Seek(60, SEEK_SET);
    const std::uint32_t peOffset = ReadU32LE(stream);
    if (!SeekToRange(stream, peOffset + 6, 2)) return false;
    const std::uint32_t count = ReadU16LE(stream);
    stream.Seek(static_cast<std::int32_t>(peOffset + 20), SEEK_SET);
    const std::uint32_t optionalBytes = ReadU16LE(stream);
    const std::uint32_t table = peOffset + 24 + optionalBytes;
    if (count > kMaxSections || !SeekToRange(stream, table, count * kSectionHeaderBytes)) return false;
    const std::uint32_t fileSize = stream.Size();
    for (std::uint32_t i = 0; i < count; ++i) {
        stream.Seek(static_cast<std::int32_t>(table + i * kSectionHeaderBytes + 16), SEEK_SET);
        const std::uint32_t size = ReadU32LE(stream);
        const std::uint32_t offset = ReadU32LE(stream);
        if (offset >= fileSize || size == 0) continue;
        ranges.push_back({offset, std::min(size, fileSize - offset)});
    }
    return true;
}

// Offsets of every tag within one range, read in pieces that overlap by a tag's length less one.
void FindTags(ByteStream& stream, const RawRange& range, std::set<std::uint32_t>& found) {
    constexpr std::uint32_t kOverlap = kPublicKeyTagBytes - 1;
    std::uint32_t start = 0;
    while (start + kPublicKeyTagBytes <= range.size) {
        const std::uint32_t count = std::min(kTransferBufferBytes, range.size - start);
        if (!SeekToRange(stream, range.offset + start, count)) return;
        StreamBlock block(stream, count);
        if (!block.Complete()) return;
        const std::uint8_t* end = block.get() + count;
        for (const std::uint8_t* at = block.get();
             (at = std::search(at, end, kPublicKeyTag, kPublicKeyTag + kPublicKeyTagBytes)) != end; ++at) {
            found.insert(range.offset + start + static_cast<std::uint32_t>(at - block.get()));
        }
        if (start + count == range.size) return;
        start += count - kOverlap;
    }
}
}  // namespace

StubKeySearch FindStubKeySlot(ByteStream& stream, DsaPublicKey& key, std::uint32_t& slotOffset) {
    std::vector<RawRange> ranges;
    if (!SectionRanges(stream, ranges)) return StubKeySearch::NotPe;
    // Sections may overlap in a crafted file: one tag seen twice is still one.
    std::set<std::uint32_t> tags;
    for (const RawRange& range : ranges) FindTags(stream, range, tags);
    if (tags.empty()) return StubKeySearch::NoTag;
    if (tags.size() > 1) return StubKeySearch::SeveralTags;
    TaggedPublicKey tagged;
    if (!SeekToRange(stream, *tags.begin(), kTaggedKeyBytes) || !stream.Read(&tagged, kTaggedKeyBytes)) {
        return StubKeySearch::NotAKey;
    }
    // Big-endian numbers of exactly 1024 and 160 bits have their top bit set; p and q are odd primes.
    const DsaPublicKey& found = tagged.key;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&found);
    if (std::all_of(bytes, bytes + sizeof found, [](std::uint8_t b) { return b == 0; })) {
        slotOffset = *tags.begin() + kPublicKeyTagBytes;
        return StubKeySearch::Blank;
    }
    if (!(found.p[0] & 0x80) || !(found.q[0] & 0x80) || !(found.p[sizeof found.p - 1] & 1) ||
        !(found.q[sizeof found.q - 1] & 1)) {
        return StubKeySearch::NotAKey;
    }
    key = found;
    slotOffset = *tags.begin() + kPublicKeyTagBytes;
    return StubKeySearch::Found;
}

StubKeySearch FindStubKey(ByteStream& stream, DsaPublicKey& key) {
    std::uint32_t slotOffset = 0;
    return FindStubKeySlot(stream, key, slotOffset);
}

bool FindStubKeyInFile(const std::string& path, DsaPublicKey& key, std::string& error) {
    FileStream stream;
    if (!stream.OpenRead(path.c_str())) {
        error = path + ": cannot be read (Windows error " + std::to_string(stream.lastError) + ")";
        return false;
    }
    const StubKeySearch result = FindStubKey(stream, key);
    if (result == StubKeySearch::Found) return true;
    error = path + ": " + StubKeyProblem(result);
    return false;
}

std::uint32_t ImageRawEnd(ByteStream& stream) {
    std::vector<RawRange> ranges;
    if (!SectionRanges(stream, ranges)) return 0;
    std::uint32_t end = 0;
    for (const RawRange& range : ranges) end = std::max(end, range.offset + range.size);
    return end;
}

const char* StubKeyProblem(StubKeySearch result) {
    switch (result) {
        case StubKeySearch::Found: return "a trusted key found";
        case StubKeySearch::NotPe: return "not a Windows executable whose sections can be read";
        case StubKeySearch::NoTag: return "no trusted key found in the image (not a launcher stub?)";
        case StubKeySearch::SeveralTags: return "more than one trusted key in the image; which one counts is unclear";
        case StubKeySearch::NotAKey: return "the image's trusted key is not a 1024-bit p / 160-bit q DSA key";
        case StubKeySearch::Blank: return "a blank stub: its key slot is empty, so it trusts no key until it is stamped";
    }
    return "unknown";
}
