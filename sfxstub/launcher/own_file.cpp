#include "launcher/own_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "common/win_handles.h"

bool OpenOwnFile(const ModulePaths& paths, FileStream& stream) {
    // The runtime's own open always shares writing; the stream reads through a descriptor made
    // from a handle opened here with read sharing alone (no FILE_SHARE_DELETE: no rename either).
    // By the wide path where the system has one: the ANSI path of a folder named outside the code
    // page holds replacement characters and leads nowhere.
    UniqueHandle file(paths.modulePathWide[0]
                          ? CreateFileW(paths.modulePathWide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)
                          : CreateFileA(paths.modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) return false;
    file.release();
    if (stream.Adopt(descriptor)) return true;
    _close(descriptor);
    return false;
}
