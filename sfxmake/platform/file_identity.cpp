#include "platform/file_identity.h"

#ifdef _WIN32
#include "common/win_handles.h"
#include "platform/wide_text.h"

namespace {
// Volume serial number and file index: Windows's device and inode. Opened for no access at all
// and with backup semantics, so that a folder or a file another program holds open still answers.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const UniqueHandle file(CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &info) != 0;
}
}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!Identity(a, first) || !Identity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}
#else
#include <sys/stat.h>

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

bool CheckOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs, std::string& error) {
    for (const std::string& input : inputs) {
        if (!SameFile(output, input)) continue;
        error = output + ": the output is the input " + input + " itself; write the output elsewhere";
        return false;
    }
    return true;
}
