#include "launcher/autorun.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "common/heap_block.h"
#include "common/join_path.h"
#include "launcher/setup_run.h"
#include "verify/verify.h"

namespace {
constexpr std::size_t kAutorunSwitchLength = 8;
constexpr std::uint32_t kCopyChunkBytes = 64 * 1024;

// The whole stream, from its first byte, into a new file; a partial copy is deleted.
bool CopyStreamToFile(ByteStream& source, const char* path) {
    HeapBlock chunk(kCopyChunkBytes);
    if (!chunk.data || !SeekToRange(source, 0, source.Size())) return false;
    FileStream copy;
    if (!copy.OpenWrite(path)) return false;
    for (std::uint32_t left = source.Size(); left > 0;) {
        const std::uint32_t n = left < kCopyChunkBytes ? left : kCopyChunkBytes;
        if (!source.Read(chunk.data, n) || !copy.Write(chunk.data, n)) {
            copy.Close();
            DeleteFileA(path);
            return false;
        }
        left -= n;
    }
    return true;
}
}  // namespace

const char* AutorunArguments(const char* tail) {
    const char* at = tail + (std::strlen(tail) < kAutorunSwitchLength ? std::strlen(tail) : kAutorunSwitchLength);
    while (*at && *at != ' ') ++at;
    return at;
}

bool RunAutorunCopy(ByteStream& ownFile, const char* ownFileName, const char* workDirectory, const char* tail,
                    Status& status) {
    const std::string copyPath = JoinPath(workDirectory, ownFileName);
    // Past the system's path limit a copy may still be written by some file systems, but then it
    // can neither be started nor deleted through the ANSI calls: count it as a failed copy.
    if (copyPath.size() >= MAX_PATH) return false;
    if (VerifyStream(ownFile, TrustedPublicKey()) != SFX_OK) return false;
    if (!CopyStreamToFile(ownFile, copyPath.c_str())) return false;
    status = RunProcessAndWait(copyPath.c_str(), AutorunArguments(tail), nullptr);
    return true;
}
