#pragma once
#include <string>

#include "output/file_io.h"
#include "stub/resource_tree.h"

// Writes `tree` as the image's resource section. When it no longer fits, the section grows and
// the sections after it (only the base relocations may follow: nothing refers to where they lie
// but their data-directory entry) move up in the file and in memory; the headers that depend on
// the sizes (section table, data directories, SizeOfImage, SizeOfInitializedData) are fixed in
// the same pass; the checksum is the caller's, once every edit is made. The image must end with
// its last section. False with a message; `image` is then unchanged.
bool WriteResourceSection(Bytes& image, const ResourceTree& tree, std::string& error);
