#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A file written beside its final name and renamed over it only when complete, so that a failed
// or interrupted run never leaves a file under that name and a file can be rewritten in place.
// Until Commit the temporary file is removed when the owner goes, and when the user interrupts.
// Each run writes under a temporary name of its own (the process and a serial number), removes
// and renames only that one, and passes over a name it finds taken: two runs writing one output at
// once each put a whole file there, the last one's staying, and a file left by a killed run (which
// no process can tell from a running one's) is left alone rather than removed or reused.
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
    // Ends the writing; the file stays under its temporary name, for a command to finish it there,
    // and is still removed unless committed.
    bool Close(std::string& error);
    bool Commit(std::string& error);
    const std::string& temporaryPath() const { return temporary_; }

private:
    void Discard();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool ownsTemporary_ = false;  // until committed, removed with its owner
};

// A temporary name beside `path` that no file holds now, for a file another program writes.
std::string UnusedTemporaryPath(const std::string& path);

// The temporary name that process `process` tries as its `serial`th, beside `path`.
std::string TemporaryOutputPath(const std::string& path, unsigned long process, unsigned serial);
