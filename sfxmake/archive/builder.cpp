#include "archive/builder.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "archive/chunked_deflate.h"
#include "platform/file_calls.h"
#include "container/archive.h"
#include "container/package_record.h"
#include "archive/directory.h"
#include "archive/entry_names.h"
#include "output/output_file.h"
#include "stub/pe_image.h"
#include "archive/piece_pool.h"
#include "archive/records.h"
#include "keys/signer.h"

namespace {
using Md5 = CryptoPP::Weak::MD5;

std::string EntryName(const BuildInput& input) { return input.name.empty() ? BaseName(input.path) : input.name; }

bool IsRecord(EntryKind kind) { return kind == EntryKind::Main || kind == EntryKind::Record; }

// Where each entry landed in the output.
struct Placed {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Writes the pieces, in order, into the output: a record's header, stream and signature block
// around its deflated pieces, a text file's block after its pieces, a raw file's pieces as they
// are. `launcher`, when given, digests every byte as it reaches the output.
class EntryWriter {
public:
    // `closingBlockBytes`: the block that will end the output, which must still fit.
    EntryWriter(OutputFile& output, const SigningKey& key, const std::vector<BuildInput>& inputs,
                RegionSigner* launcher, std::uint32_t closingBlockBytes, TerminalProgress& progress)
        : output_(output), key_(key), inputs_(inputs), launcher_(launcher), closingBlockBytes_(closingBlockBytes),
          progress_(progress), placed_(inputs.size()) {}

    const std::vector<Placed>& placed() const { return placed_; }

    bool Write(const Bytes& bytes, const std::string& what, std::string& error) {
        // The launcher's offsets are u32 and its file streams seek below 2 GiB, and a binary block
        // must still fit at the end.
        if (output_.size() + bytes.size() + closingBlockBytes_ >= kMaxFileBytes) {
            error = what + ": the launcher would reach 2 GiB";
            return false;
        }
        if (!output_.Write(bytes.data(), bytes.size(), error)) return false;
        if (launcher_) launcher_->Update(bytes.data(), bytes.size());
        return true;
    }

    bool Handle(const Piece& piece, std::string& error) {
        const BuildInput& input = inputs_[piece.entry];
        if (!piece.error.empty()) {
            error = input.path + ": " + piece.error;
            return false;
        }
        const bool record = IsRecord(input.kind);
        if (piece.first) {
            start_ = output_.size();
            contentBytes_ = 0;
            adler_ = adler32(0, nullptr, 0);
            text_.Restart();
            if (record) {
                // The sizes are known only at the end; the header is rewritten then and the record
                // digested from the file, so nothing of it is held meanwhile.
                Bytes head;
                AppendRecordHeader(head, 0, 0);
                AppendBytes(head, kZlibHeader, sizeof kZlibHeader);
                if (!output_.Write(head.data(), head.size(), error)) return false;
            }
        }
        if (record) {
            if (!output_.Write(piece.output.data(), piece.output.size(), error)) return false;
            adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.input.size()));
        } else {
            if (!Write(piece.input, input.path, error)) return false;
            if (input.kind == EntryKind::Text) DigestText(piece.input);
        }
        contentBytes_ += piece.input.size();
        if (contentBytes_ >= kMaxFileBytes) {
            error = input.path + ": 2 GiB or more; the launcher reads files below 2 GiB only";
            return false;
        }
        progress_.Advance(piece.input.size());
        if (output_.size() + closingBlockBytes_ >= kMaxFileBytes) {
            error = input.path + ": the launcher would reach 2 GiB";
            return false;
        }
        if (!piece.last) return true;
        if (record && !FinishRecord(input.path, error)) return false;
        if (input.kind == EntryKind::Text && !FinishText(input.path, error)) return false;
        placed_[piece.entry] = {static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(output_.size() - start_)};
        return true;
    }

private:
    void DigestText(const Bytes& bytes) {
        // Runs of counted bytes go in whole; only the bytes the text form leaves out are skipped.
        std::size_t from = 0;
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || !CountsInTextDigest(bytes[i])) {
                if (i > from) text_.Update(bytes.data() + from, i - from);
                from = i + 1;
            }
        }
    }

    bool FinishRecord(const std::string& path, std::string& error) {
        Bytes tail;
        AppendU32BE(tail, static_cast<std::uint32_t>(adler_));
        if (!output_.Write(tail.data(), tail.size(), error)) return false;
        const std::uint64_t compressed = output_.size() - start_ - kRecordHeaderBytes;
        if (compressed >= kMaxFileBytes - kRecordHeaderBytes - BinaryBlockBytes(key_)) {
            error = path + ": compressed record of 2 GiB or more";
            return false;
        }
        Bytes head;
        AppendRecordHeader(head, static_cast<std::uint32_t>(contentBytes_), static_cast<std::uint32_t>(compressed));
        if (!output_.WriteAt(start_, head.data(), head.size(), error)) return false;
        // One pass over the finished record feeds both its own signer and the launcher's.
        RegionSigner record(key_);
        Bytes buffer(kDeflateChunkBytes);
        for (std::uint64_t at = start_; at < output_.size();) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), output_.size() - at));
            if (!output_.ReadAt(at, buffer.data(), n, error)) return false;
            record.Update(buffer.data(), n);
            if (launcher_) launcher_->Update(buffer.data(), n);
            at += n;
        }
        Bytes block;
        return record.Finish(block, error) && Write(block, path, error);
    }

    bool FinishText(const std::string& path, std::string& error) {
        std::uint8_t digest[16];
        text_.Final(digest);
        Bytes block;
        return TextSignatureBlock(key_, digest, block, error) && Write(block, path, error);
    }

    OutputFile& output_;
    const SigningKey& key_;
    const std::vector<BuildInput>& inputs_;
    RegionSigner* const launcher_;
    const std::uint32_t closingBlockBytes_;
    TerminalProgress& progress_;
    std::vector<Placed> placed_;
    std::uint64_t start_ = 0;
    std::uint64_t contentBytes_ = 0;
    uLong adler_ = 1;
    Md5 text_;
};

unsigned JobCount(unsigned jobs) {
    if (jobs != 0) return jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}

// Reads every input piece by piece, hands the pieces to the pool and the finished ones, in input
// order, to the writer. At most a few pieces a worker are held at any time.
bool StreamEntries(const std::vector<BuildInput>& inputs, unsigned jobs, EntryWriter& writer, std::string& error) {
    const unsigned workers = JobCount(jobs);
    PiecePool pool(workers, 2 * static_cast<std::size_t>(workers) + 2);
    auto writeOldest = [&] {
        const std::unique_ptr<Piece> piece = pool.TakeOldest();
        return writer.Handle(*piece, error);
    };
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        const BuildInput& input = inputs[index];
        File file(OpenFileStream(input.path, "rb"));
        if (!file) {
            error = input.path + ": " + std::strerror(errno);
            return false;
        }
        Bytes window;
        bool first = true, last = false;
        while (!last) {
            auto piece = std::make_unique<Piece>();
            piece->entry = index;
            piece->deflate = IsRecord(input.kind);
            piece->first = first;
            piece->input.resize(kDeflateChunkBytes);
            const std::size_t got = std::fread(piece->input.data(), 1, piece->input.size(), file.get());
            if (std::ferror(file.get())) {
                error = input.path + ": " + std::strerror(errno);
                return false;
            }
            piece->input.resize(got);
            const int next = got == kDeflateChunkBytes ? std::fgetc(file.get()) : EOF;
            last = next == EOF;
            if (!last) std::ungetc(next, file.get());
            piece->last = last;
            if (piece->deflate) {
                // Every piece but the last is whole, so the window before a piece lies in the one before.
                piece->dictionary = window;
                const std::size_t keep = std::min(got, kDeflateWindowBytes);
                window.assign(piece->input.end() - static_cast<std::ptrdiff_t>(keep), piece->input.end());
            }
            first = false;
            while (pool.Full()) {
                if (!writeOldest()) return false;
            }
            pool.Submit(std::move(piece));
        }
    }
    while (!pool.Empty()) {
        if (!writeOldest()) return false;
    }
    return true;
}

bool EntryTime(const BuildOptions& options, const BuildInput& input, std::uint32_t& time, std::string& error) {
    if (options.time) {
        time = *options.time;
        return true;
    }
    return FileModificationTime(input.path, time, error);
}

const SigningKey& EntryKey(const BuildOptions& options, const SigningKey& key) {
    return options.entryKey ? *options.entryKey : key;
}

// The entries' blocks are the kinds their setup programs check: DSA alone. The main program's
// record is one of them too: the launcher unpacks it, and also copies it into the work directory
// beside the others, where the setup program may check it. So a strong launcher key always comes
// with the product's DSA key for the entries.
bool CheckEntryKey(const BuildOptions& options, const SigningKey& key, std::string& error) {
    if (options.entryKey && options.entryKey->publicKey.kind != KeyKind::Dsa) {
        error = "--entry-key: a strong (RSA) key; records and text entries are signed with a DSA key only, the "
                "kind the setup programs that check them know";
        return false;
    }
    if (EntryKey(options, key).publicKey.kind == KeyKind::Dsa) return true;
    error = "--key is a strong (RSA) key, which signs the launcher alone; the main program's record and any "
            "records and text entries are DSA-signed for the setup programs that check them: give the product's "
            "DSA key with --entry-key";
    return false;
}

bool CheckInputs(const BuildOptions& options, const SigningKey& key, std::string& error) {
    if (!CheckEntryKey(options, key, error)) return false;
    const auto mains = std::count_if(options.inputs.begin(), options.inputs.end(),
                                     [](const BuildInput& input) { return input.kind == EntryKind::Main; });
    if (mains != 1) {
        error = "a launcher needs exactly one main program (--main)";
        return false;
    }
    std::set<std::string> seen;
    for (const BuildInput& input : options.inputs) {
        const std::string name = EntryName(input);
        if (!CheckEntryName(name, error)) return false;
        // Windows file names are case-insensitive: two such entries would land in one file.
        if (!seen.insert(FoldedName(name)).second) {
            error = "\"" + name + "\": two entries with the same name";
            return false;
        }
    }
    return true;
}

// The fewest bytes each entry can take: what does not depend on how well a record deflates. A
// payload that passes 2 GiB even so is refused before anything is written, naming the entry that
// crosses; one whose records deflate too poorly is stopped at that entry while it is written.
bool CheckKnownSize(const BuildOptions& options, const SigningKey& key, std::uint64_t stubBytes,
                    const std::vector<std::uint64_t>& sizes, std::uint64_t directoryBytes, std::string& error) {
    const std::uint32_t closing = BinaryBlockBytes(key), record = BinaryBlockBytes(EntryKey(options, key));
    std::uint64_t total = stubBytes + closing;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        const EntryKind kind = options.inputs[i].kind;
        total += IsRecord(kind) ? kRecordHeaderBytes + sizeof kZlibHeader + 4 + record
                                : sizes[i] + (kind == EntryKind::Text ? kTextDsaBlockBytes + 2 : 0);
        if (total + directoryBytes + closing >= kMaxFileBytes) {
            error = options.inputs[i].path + ": with it the launcher would reach 2 GiB";
            return false;
        }
    }
    return true;
}
}  // namespace

bool BuildLauncher(const BuildOptions& options, const SigningKey& key, const std::string& outputPath,
                   std::string& error) {
    if (!CheckInputs(options, key, error)) return false;
    DirectoryContent directory;
    directory.commandTemplate = options.commandTemplate;
    directory.sfxName = options.sfxName;
    std::vector<std::uint64_t> sizes(options.inputs.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        const BuildInput& input = options.inputs[i];
        DirectoryFile file;
        file.name = EntryName(input);
        if (!EntryTime(options, input, file.time, error)) return false;
        if (!InputFileSize(input.path, sizes[i], error)) return false;
        total += sizes[i];
        directory.files.push_back(std::move(file));
    }
    Bytes image;
    if (!ReadWholeFile(options.stubPath, image, error)) return false;
    if (!EditStubImage(options.stubPath, image, options.stubEdits, error)) return false;
    if (!PrepareStubImage(options.stubPath, image, error)) return false;
    // The image and its own block form a signed file of their own.
    if (!AppendBinarySignature(key, image, error)) return false;
    // The directory's encoded size does not depend on the offsets it will hold.
    const std::uint64_t directoryBound =
        kRecordHeaderBytes + ZlibStreamBound(EncodeDirectory(directory).size()) + BinaryBlockBytes(key) +
        kSelfExtractTrailerBytes;
    if (!CheckKnownSize(options, key, image.size(), sizes, directoryBound, error)) return false;

    OutputFile output;
    if (!output.Create(outputPath, error)) return false;
    TerminalProgress progress("build", total + image.size(), options.progress);
    RegionSigner launcher(key);
    EntryWriter writer(output, EntryKey(options, key), options.inputs, &launcher, BinaryBlockBytes(key), progress);
    if (!writer.Write(image, options.stubPath, error)) return false;
    progress.Advance(image.size());
    if (!StreamEntries(options.inputs, options.jobs, writer, error)) return false;

    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        directory.files[i].offset = writer.placed()[i].offset;
        directory.files[i].size = writer.placed()[i].size;
        if (options.inputs[i].kind == EntryKind::Main) {
            directory.mainOffset = directory.files[i].offset;
            directory.mainSize = directory.files[i].size;
        }
    }
    Bytes directoryRecord;
    if (!MakeFullRecord(key, EncodeDirectory(directory), directoryRecord, error)) return false;
    const auto directoryOffset = static_cast<std::uint32_t>(output.size());
    Bytes trailer;
    AppendU32LE(trailer, directoryOffset);
    AppendBytes(trailer, kSelfExtractMagic, sizeof kSelfExtractMagic);
    if (!writer.Write(directoryRecord, "the directory", error)) return false;
    if (!writer.Write(trailer, "the trailer", error)) return false;
    // The stub carries no certificate table, so the launcher hashes every byte as it is, as they
    // were fed to the signer on their way out.
    Bytes block;
    if (!launcher.Finish(block, error)) return false;
    if (!output.Write(block.data(), block.size(), error)) return false;
    if (!output.Close(error)) return false;
    progress.Finish();
    if (options.beforePublishing && !options.beforePublishing(output.temporaryPath(), error)) return false;
    return output.Commit(error);
}

bool BuildRecordFile(const SigningKey& key, const std::string& inputPath, const std::string& outputPath,
                     unsigned jobs, ProgressStyle style, std::string& error) {
    std::uint64_t size = 0;
    if (!InputFileSize(inputPath, size, error)) return false;
    OutputFile output;
    if (!output.Create(outputPath, error)) return false;
    TerminalProgress progress("record", size, style);
    const std::vector<BuildInput> inputs = {{EntryKind::Record, inputPath, ""}};
    EntryWriter writer(output, key, inputs, nullptr, BinaryBlockBytes(key), progress);
    if (!StreamEntries(inputs, jobs, writer, error)) return false;
    if (!output.Commit(error)) return false;
    progress.Finish();
    return true;
}
