#include "stub/stub_key.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {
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

// Offsets of every `tag` within one range, read in pieces that overlap by a tag's length less one.
void FindTags(ByteStream& stream, const RawRange& range, const char* tag, std::set<std::uint32_t>& found) {
    constexpr std::uint32_t kOverlap = kPublicKeyTagBytes - 1;
    std::uint32_t start = 0;
    while (start + kPublicKeyTagBytes <= range.size) {
        const std::uint32_t count = std::min(kTransferBufferBytes, range.size - start);
        if (!SeekToRange(stream, range.offset + start, count)) return;
        StreamBlock block(stream, count);
        if (!block.Complete()) return;
        const std::uint8_t* end = block.get() + count;
        for (const std::uint8_t* at = block.get();
             (at = std::search(at, end, tag, tag + kPublicKeyTagBytes)) != end; ++at) {
            found.insert(range.offset + start + static_cast<std::uint32_t>(at - block.get()));
        }
        if (start + count == range.size) return;
        start += count - kOverlap;
    }
}

// What one slot holds: nothing (no tag), zeros, a key of its kind, or something else.
enum class SlotContent { Absent, Blank, Key, NotAKey, Several };

bool AllZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

// Big-endian numbers of exactly 1024 and 160 bits have their top bit set; p and q are odd primes.
bool LooksLikeKey(const DsaPublicKey& key) {
    return (key.p[0] & 0x80) && (key.q[0] & 0x80) && (key.p[sizeof key.p - 1] & 1) && (key.q[sizeof key.q - 1] & 1);
}

// A modulus of 3072 to 4096 bits, right-aligned, odd; an odd exponent of at least 3.
bool LooksLikeKey(const RsaPublicKey& key) {
    const std::uint8_t* top = std::find_if(key.n, key.n + sizeof key.n, [](std::uint8_t b) { return b != 0; });
    if (top == key.n + sizeof key.n) return false;
    std::uint32_t bits = 8 * static_cast<std::uint32_t>(key.n + sizeof key.n - top);
    for (std::uint8_t byte = *top; !(byte & 0x80); byte = static_cast<std::uint8_t>(byte << 1)) --bits;
    const std::uint32_t e = (std::uint32_t{key.e[0]} << 24) | (key.e[1] << 16) | (key.e[2] << 8) | key.e[3];
    return bits >= kRsaMinModulusBits && (key.n[sizeof key.n - 1] & 1) && e >= 3 && (e & 1);
}

// Reads the tagged slot of `Tagged`'s kind from the ranges' raw data.
template <typename Tagged>
SlotContent ReadSlot(ByteStream& stream, const std::vector<RawRange>& ranges, const char* tag, Tagged& tagged,
                     std::uint32_t& slotOffset) {
    // Sections may overlap in a crafted file: one tag seen twice is still one.
    std::set<std::uint32_t> tags;
    for (const RawRange& range : ranges) FindTags(stream, range, tag, tags);
    if (tags.empty()) return SlotContent::Absent;
    if (tags.size() > 1) return SlotContent::Several;
    if (!SeekToRange(stream, *tags.begin(), sizeof tagged) || !stream.Read(&tagged, sizeof tagged)) {
        return SlotContent::NotAKey;
    }
    slotOffset = *tags.begin() + kPublicKeyTagBytes;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&tagged.key);
    if (AllZero(bytes, sizeof tagged.key)) return SlotContent::Blank;
    return LooksLikeKey(tagged.key) ? SlotContent::Key : SlotContent::NotAKey;
}
}  // namespace

StubKeySearch FindStubKeySlots(ByteStream& stream, PublicKey& key, StubKeySlots& slots) {
    std::vector<RawRange> ranges;
    if (!SectionRanges(stream, ranges)) return StubKeySearch::NotPe;
    TaggedPublicKey dsa;
    TaggedStrongKey strong;
    StubKeySlots found;
    const SlotContent dsaSlot = ReadSlot(stream, ranges, kPublicKeyTag, dsa, found.dsa);
    const SlotContent strongSlot = ReadSlot(stream, ranges, kStrongKeyTag, strong, found.strong);
    // Every stub has the DSA slot; the strong one stands beside it in stubs that take the strong
    // kind, and alone it makes no stub.
    if (dsaSlot == SlotContent::Absent) return StubKeySearch::NoTag;
    if (dsaSlot == SlotContent::Several || strongSlot == SlotContent::Several) return StubKeySearch::SeveralTags;
    if (dsaSlot == SlotContent::NotAKey || strongSlot == SlotContent::NotAKey) return StubKeySearch::NotAKey;
    // Which of two keys the launcher trusts is its rule, not the maker's intent: refused as no key.
    if (dsaSlot == SlotContent::Key && strongSlot == SlotContent::Key) return StubKeySearch::NotAKey;
    slots = found;
    if (strongSlot == SlotContent::Key) {
        key = strong.key;
        return StubKeySearch::Found;
    }
    if (dsaSlot == SlotContent::Key) {
        key = dsa.key;
        return StubKeySearch::Found;
    }
    return StubKeySearch::Blank;
}

StubKeySearch FindStubKey(ByteStream& stream, PublicKey& key) {
    StubKeySlots slots;
    return FindStubKeySlots(stream, key, slots);
}

bool FindStubKeyInFile(const std::string& path, PublicKey& key, std::string& error) {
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

const char kNoStrongSlot[] =
    "the stub has no slot for a strong (RSA) key: it was built before that kind, so it checks DSA signatures "
    "only; pack a stub of this release, or sign with a DSA key";

const char* StubKeyProblem(StubKeySearch result) {
    switch (result) {
        case StubKeySearch::Found: return "a trusted key found";
        case StubKeySearch::NotPe: return "not a Windows executable whose sections can be read";
        case StubKeySearch::NoTag: return "no trusted key found in the image (not a launcher stub?)";
        case StubKeySearch::SeveralTags: return "more than one trusted key in the image; which one counts is unclear";
        case StubKeySearch::NotAKey:
            return "the image's trusted key is not a 1024-bit p / 160-bit q DSA key nor an RSA key of 3072 to 4096 "
                   "bits, or both of its key slots hold a key";
        case StubKeySearch::Blank: return "a blank stub: its key slot is empty, so it trusts no key until it is stamped";
    }
    return "unknown";
}
