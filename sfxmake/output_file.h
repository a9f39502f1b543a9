#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A file written beside its final name and renamed over it only when complete, so that a failed
// or interrupted run never leaves a file under that name and a file can be rewritten in place.
// Until Commit the temporary file is removed when the owner goes, and when the user interrupts.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A file rewritten in place keeps its permissions; a private file is for its owner only.
    bool Create(const std::string& path, std::string& error, bool privateFile = false);
    bool Write(const void* data, std::size_t count, std::string& error);
    // Rewrites bytes already written, and reads them back.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t count, std::string& error);
    bool ReadAt(std::uint64_t offset, void* data, std::size_t count, std::string& error);
    std::uint64_t size() const { return size_; }
    bool Commit(std::string& error);

private:
    void Discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};
