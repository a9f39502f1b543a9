// The archive directory parser over arbitrary inflated directories.
#include <vector>

#include "container/archive.h"
#include "container/entry_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::uint8_t empty = 0;
    MemoryStream level;
    // An empty vector's data() may be null, so input of size 0 is opened on a real byte with
    // length 0.
    level.Open(bytes.empty() ? &empty : bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    SfxArchive archive;
    archive.ParseDirectory(level);
    // Runs however the parse ended, over whatever entries it left; the answer is dropped because
    // any name is acceptable input here.
    for (const ArchiveEntry& entry : archive.entries()) (void)IsPlainFileName(entry.name);
    return 0;
}
