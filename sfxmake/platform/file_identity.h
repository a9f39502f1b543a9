#pragma once
#include <string>
#include <vector>

// True when both paths name one existing file, however they are spelt: through `./`, another
// directory, a hard link or a symbolic link. The file system decides (device and inode here; a
// Windows build asks for the volume serial number and the file index), never the spelling.
bool SameFile(const std::string& a, const std::string& b);

// False, naming both, when `output` is the same file as one of `inputs`: writing it would
// replace that input before or while it is read. An output that does not exist yet is fine.
bool CheckOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs, std::string& error);
