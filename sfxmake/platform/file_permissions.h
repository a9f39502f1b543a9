#pragma once
#include <string>

// A new file for reading and writing, failing if the name exists: a descriptor, or -1 with errno
// set. A private file (a private key) is for the current user alone from its first moment: mode
// 0600 here; on Windows a protected DACL (nothing inherited from the folder) with one entry that
// grants the current user everything. Other new files get what the umask, or the folder's
// inheritable ACL, gives any program's output.
int CreateNewFile(const std::string& path, bool privateFile);

// A file written to replace `replaced` takes its mode. Windows keeps no mode bits to carry over:
// the new file has its folder's inherited ACL, as a file saved by any other program does.
bool KeepPermissions(int fd, const std::string& replaced);
