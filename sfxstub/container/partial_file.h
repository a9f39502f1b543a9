#pragma once
#include <cstdio>

#include "common/byte_stream.h"

// A file being written out of the archive. Unless Keep() is called it is closed and removed again
// on the way out, so that no failure, wherever it happens, leaves a partial file for the setup
// program to find. A file that could not be opened is not touched.
class PartialFile {
public:
    explicit PartialFile(const char* path) : path_(path) {}
    ~PartialFile() {
        if (kept_ || !output.isOpen) return;
        output.Close();
        std::remove(path_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool Open() { return output.OpenWrite(path_); }
    void Keep() { kept_ = true; }

    FileStream output;

private:
    const char* path_;
    bool kept_ = false;
};
