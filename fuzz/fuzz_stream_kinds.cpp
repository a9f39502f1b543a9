// The same bytes behind a FileStream and a MemoryStream read alike: the finders and readers run
// over both kinds (the launcher's own file, blocks laid over memory), so a seek or a short read
// that one kind answers differently lets one of them accept what the other refuses.
//
// Input: one byte n, then n operations of 6 bytes each (kind, origin, a 32-bit value), then the
// stream's content.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/package_record.h"
#include "fuzz_support.h"
#include "verify/trailers.h"
#include "verify/verify.h"

namespace {
constexpr std::size_t kOperationBytes = 6;
constexpr std::uint32_t kLargestRecord = 1u << 20;

std::uint32_t U32At(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void Same(bool agree) {
    if (!agree) std::abort();
}

// One operation on both streams, compared in every outcome the caller can see.
void Compare(FileStream& file, MemoryStream& memory, const std::uint8_t* operation, std::uint32_t size) {
    const int origin = operation[1] % 3;
    const std::uint32_t value = U32At(operation + 2);
    // Reads ask for at most a little more than there is, so that short reads happen but nothing
    // large is allocated.
    const std::uint32_t count = value % (size + 64);
    switch (operation[0] % 3) {
    case 0:
        Same(file.Seek(static_cast<std::int32_t>(value), origin) == memory.Seek(static_cast<std::int32_t>(value), origin));
        break;
    case 1: {
        std::vector<std::uint8_t> a(count + 1, 0), b(count + 1, 0);
        std::uint32_t doneA = 0xFFFFFFFF, doneB = 0xFFFFFFFF;
        Same(file.Read(a.data(), count, &doneA) == memory.Read(b.data(), count, &doneB));
        Same(doneA == doneB);
        Same(doneA > count || std::memcmp(a.data(), b.data(), doneA) == 0);
        break;
    }
    default: {
        StreamBlock a(file, count), b(memory, count);
        Same(a.Complete() == b.Complete());
        Same(!a.Complete() || std::memcmp(a.get(), b.get(), count) == 0);
        break;
    }
    }
    Same(file.position == memory.position);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t operations = data[0];
    if (size < 1 + operations * kOperationBytes) return 0;
    const std::uint8_t* script = data + 1;
    std::vector<std::uint8_t> content(script + operations * kOperationBytes, data + size);
    const auto length = static_cast<std::uint32_t>(content.size());
    std::uint8_t empty = 0;
    std::uint8_t* bytes = content.empty() ? &empty : content.data();

    FileStream file;
    MemoryStream memory;
    if (!file.OpenRead(fuzzing::Scratch().Write("content", bytes, length).c_str())) std::abort();
    if (!memory.Open(bytes, length)) std::abort();
    for (std::size_t i = 0; i < operations; ++i) Compare(file, memory, script + i * kOperationBytes, length);

    // What the callers make of them.
    SignatureBlock a, b;
    Same(FindSignatureBlock(file, a) == FindSignatureBlock(memory, b));
    Same(std::memcmp(&a, &b, sizeof a) == 0);
    PeKind kindA = NotPe, kindB = NotPe;
    Same(CertificateEntryOffset(file, &kindA) == CertificateEntryOffset(memory, &kindB) && kindA == kindB);
    Same(VerifyStream(file, fuzzing::TestPublicKey()) == VerifyStream(memory, fuzzing::TestPublicKey()));
    // A record declares its own output size; kept small so that the fuzzer explores the reading.
    if (length >= kRecordHeaderBytes && U32At(bytes + 16) <= kLargestRecord) {
        HeapBlock contentA, contentB;
        Same(InflateRecordAt(file, 0, length, contentA) == InflateRecordAt(memory, 0, length, contentB));
        Same(contentA.length == contentB.length &&
             (!contentA.data || !contentB.data || std::memcmp(contentA.data, contentB.data, contentA.length) == 0));
    }
    return 0;
}
