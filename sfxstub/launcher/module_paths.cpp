#include "launcher/module_paths.h"

#include <windows.h>

#include <cstring>

int LastBackslash(const char* path) {
    int last = -1;
    for (const char* at = path; *at; at = CharNextA(at)) {
        if (*at == '\\') last = static_cast<int>(at - path);
    }
    return last;
}

void SplitModulePath(ModulePaths& paths) {
    std::memcpy(paths.sourceFolder, paths.modulePath, sizeof paths.sourceFolder);
    const int cut = LastBackslash(paths.sourceFolder);
    if (cut >= 0) {
        paths.sourceFolder[cut] = '\0';
        std::strncpy(paths.ownFileName, paths.modulePath + cut + 1, sizeof paths.ownFileName - 1);
    }
}

void FillModulePaths(ModulePaths& paths) {
    std::memset(&paths, 0, sizeof paths);
    GetModuleFileNameA(nullptr, paths.modulePath, sizeof paths.modulePath);
    paths.modulePath[sizeof paths.modulePath - 1] = '\0';
    SplitModulePath(paths);
    // In place; a folder that has no short form keeps its long one.
    GetShortPathNameA(paths.sourceFolder, paths.sourceFolder, sizeof paths.sourceFolder);
}
