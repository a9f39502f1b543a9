#pragma once
#include <string>

#include "common/byte_stream.h"
#include "verify/verify.h"

// What the search for the key a stub or launcher trusts found.
enum class StubKeySearch {
    Found,
    NotPe,         // no MZ and PE headers, or a section table that runs past the file
    NoTag,         // no tagged DSA slot in the sections' raw data
    SeveralTags,   // a slot's tag more than once: which one the launcher reads cannot be told
    NotAKey,       // a slot holding bytes that are no key of its kind, a slot cut off, or both slots
                   // holding a key
    Blank,         // every slot holds zeros: a blank stub, which trusts no key until it is stamped
};

// Where each slot's key begins in the file; 0 where the image has no such slot (a stub from
// before the strong kind has the DSA one alone).
struct StubKeySlots {
    std::uint32_t dsa = 0;
    std::uint32_t strong = 0;
};

// Finds the tagged keys of a PE image in `stream`: only in the sections' raw data as the headers
// give them, so a key carried in an appended archive (a stub packed as an entry, or a forger's
// extra copy) never counts. A strong key, when its slot holds one, is the key; `key` is written
// only when Found.
StubKeySearch FindStubKey(ByteStream& stream, PublicKey& key);
// The same, and where the slots are, when the search found a key or a blank stub.
StubKeySearch FindStubKeySlots(ByteStream& stream, PublicKey& key, StubKeySlots& slots);
// The same for a file by path; false with a message naming the file, unless Found.
bool FindStubKeyInFile(const std::string& path, PublicKey& key, std::string& error);
// Where the last of the image's sections ends in the file, clipped to it; 0 for no PE image. What
// follows is data appended to the image: a launcher's archive, a signature block.
std::uint32_t ImageRawEnd(ByteStream& stream);
// Why a blank stub from before the strong kind cannot take a strong key.
extern const char kNoStrongSlot[];
// One line of words for a result other than Found.
const char* StubKeyProblem(StubKeySearch result);
