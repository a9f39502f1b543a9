#pragma once
#include "common/status.h"
#include "launcher/work_directory_calls.h"

// Ten attempts, 200 ms apart; nothing is reported. A read-only file is never deleted.
void DeleteFileRetrying(const char* path);
void CopyFileRetrying(const char* source, const char* target);

// Empties and removes each directory that `path` matches: its entries matching `pattern` are
// deleted (or, with `descend`, subdirectories handled the same way first), then the directory
// itself. A match or an entry that is a link is never followed. The last non-zero status met, 0
// when none.
Status DeleteDirectoryTree(const char* path, const char* pattern, bool descend,
                           const WorkDirectoryCalls& calls = RealWorkDirectoryCalls());
