#pragma once
#include <string>

#include "common/byte_stream.h"
#include "verify/verify.h"

// What the search for the key a stub or launcher trusts found.
enum class StubKeySearch {
    Found,
    NotPe,         // no MZ and PE headers, or a section table that runs past the file
    NoTag,         // no tagged key in the sections' raw data
    SeveralTags,   // more than one: which one the launcher reads cannot be told
    NotAKey,       // a tag followed by bytes that are no 1024/160-bit key, or cut off
    Blank,         // a tag followed by zeros: a blank stub, which trusts no key until it is stamped
};

// Finds the tagged key of a PE image in `stream`: only in the sections' raw data as the headers
// give them, so a key carried in an appended archive (a stub packed as an entry, or a forger's
// extra copy) never counts. `key` is written only when Found.
StubKeySearch FindStubKey(ByteStream& stream, DsaPublicKey& key);
// Where the tagged key's numbers begin in the image, when the search found a key or a blank slot.
StubKeySearch FindStubKeySlot(ByteStream& stream, DsaPublicKey& key, std::uint32_t& slotOffset);
// The same for a file by path; false with a message naming the file, unless Found.
bool FindStubKeyInFile(const std::string& path, DsaPublicKey& key, std::string& error);
// Where the last of the image's sections ends in the file, clipped to it; 0 for no PE image. What
// follows is data appended to the image: a launcher's archive, a signature block.
std::uint32_t ImageRawEnd(ByteStream& stream);
// One line of words for a result other than Found.
const char* StubKeyProblem(StubKeySearch result);
