// Writes the fuzzers' seeds at build time: launchers packed and signed by sfxmake's own builder
// with the committed test key (PE32 and PE32+, with and without a certificate table), records,
// directories, text-signed files, key files and DSA signatures. A seed that verifies takes the
// fuzzer past the signature check; its mutations then reach the archive behind it.
//
//   make_seeds OUTPUT_FOLDER TEST_KEY_PEM
#include <cryptopp/asn.h>
#include <cryptopp/integer.h>
#include <cryptopp/queue.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/builder.h"
#include "container/archive.h"
#include "archive/directory.h"
#include "output/file_io.h"
#include "keys/keys.h"
#include "keys/pem.h"
#include "archive/records.h"
#include "keys/signer.h"
#include "verify/trailers.h"
#include "verify/verify.h"

namespace {
namespace fs = std::filesystem;

struct Seeds {
    fs::path root;
    bool failed = false;

    void Put(const char* target, const std::string& name, const Bytes& bytes) {
        const fs::path folder = root / target;
        fs::create_directories(folder);
        std::string error;
        if (!WriteWholeFile((folder / name).string(), bytes, error)) Fail(error);
    }
    void Fail(const std::string& error) {
        std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
        failed = true;
    }
};

void PutU16(Bytes& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(Bytes& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Headers and nothing else: all that the trailer finder and the stub check read, in 512 bytes
// rather than a real program's tens of kilobytes, so that the fuzzer mutates what is parsed.
Bytes TinyImage(PeKind kind) {
    constexpr std::size_t kPeOffset = 0x80;
    constexpr std::size_t kOptional = kPeOffset + 4 + 20;
    const bool wide = kind == Pe32Plus;
    const std::uint16_t optionalBytes = wide ? 240 : 224;
    Bytes image(0x200, 0);
    image[0] = 'M';
    image[1] = 'Z';
    PutU32(image, 60, kPeOffset);
    std::memcpy(&image[kPeOffset], "PE\0\0", 4);
    PutU16(image, kPeOffset + 4, wide ? 0x8664 : 0x14C);  // machine
    PutU16(image, kPeOffset + 4 + 16, optionalBytes);
    PutU16(image, kOptional, static_cast<std::uint16_t>(kind));
    PutU32(image, kOptional + (wide ? 108 : 92), 16);  // data directories
    return image;
}

// The certificate table's directory entry, found through the launcher's own reader.
std::uint32_t CertificateEntry(Bytes& bytes) {
    MemoryStream stream;
    if (!stream.Open(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return 0;
    return CertificateEntryOffset(stream);
}

// The launcher as an Authenticode signer leaves it, but signed again over its new header: the
// table after the block and the zero bytes that align it to 8, found through data directory 4.
bool AddCertificateTable(const SigningKey& key, const Bytes& launcher, Bytes& out, std::string& error) {
    out.assign(launcher.begin(), launcher.end() - kBinaryBlockBytes);
    const std::uint32_t entry = CertificateEntry(out);
    if (entry == 0) {
        error = "no certificate table entry in the tiny image";
        return false;
    }
    const std::uint32_t blockEnd = static_cast<std::uint32_t>(out.size()) + kBinaryBlockBytes;
    const std::uint32_t table = (blockEnd + 7) & ~7u;
    const Bytes certificate = {16, 0, 0, 0, 0, 2, 2, 0, 0x30, 0x82, 0, 4, 0, 0, 0, 0};
    PutU32(out, entry, table);
    PutU32(out, entry + 4, static_cast<std::uint32_t>(certificate.size()));
    if (!AppendBinarySignature(key, out, error)) return false;
    out.resize(table, 0);
    out.insert(out.end(), certificate.begin(), certificate.end());
    return true;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// OpenSSL's traditional form, SEQUENCE { 0, p, q, g, y, x }, which sfxmake reads but never writes.
std::string TraditionalPem(const SigningKey& key) {
    using CryptoPP::Integer;
    CryptoPP::ByteQueue queue;
    {
        CryptoPP::DERSequenceEncoder sequence(queue);
        Integer::Zero().DEREncode(sequence);
        Integer(key.publicKey.dsa.p, sizeof key.publicKey.dsa.p).DEREncode(sequence);
        Integer(key.publicKey.dsa.q, sizeof key.publicKey.dsa.q).DEREncode(sequence);
        Integer(key.publicKey.dsa.g, sizeof key.publicKey.dsa.g).DEREncode(sequence);
        Integer(key.publicKey.dsa.y, sizeof key.publicKey.dsa.y).DEREncode(sequence);
        Integer(key.x, sizeof key.x).DEREncode(sequence);
        sequence.MessageEnd();
    }
    Bytes der(static_cast<std::size_t>(queue.MaxRetrievable()));
    queue.Get(der.data(), der.size());
    return EncodePem("DSA PRIVATE KEY", der);
}

struct Launcher {
    const char* name;
    PeKind kind;
    bool allKinds;  // a record, a text file and a raw file besides the main program
    const char* sfxName;
};

// `strong`, when given, signs the launchers and `key` their entries.
void MakeLaunchers(Seeds& seeds, const SigningKey& key, const fs::path& inputs, const SigningKey* strong = nullptr) {
    const std::vector<Launcher> launchers = strong ? std::vector<Launcher>{{"strong-pe32-all-kinds", Pe32, true, "dremo.exe"}}
                                                   : std::vector<Launcher>{{"pe32-all-kinds", Pe32, true, "dremo.exe"},
                                                                           {"pe32plus-main-only", Pe32Plus, false, ""}};
    const SigningKey& launcherKey = strong ? *strong : key;
    std::string error;
    const std::string main = (inputs / "setup.exe").string();
    const std::string record = (inputs / "data.pkg").string();
    const std::string text = (inputs / "readme.txt").string();
    const std::string raw = (inputs / "extra.bin").string();
    if (!WriteWholeFile(main, Text("MZ the main setup program, inflated by the launcher"), error) ||
        !WriteWholeFile(record, Text("a package, packed as a full record"), error) ||
        !WriteWholeFile(text, Text("[Setup]\r\nTitle=Dremo\r\n\tkey = value\r\n"), error) ||
        !WriteWholeFile(raw, Text("KVOsetupDPkgFile copied out raw"), error)) {
        return seeds.Fail(error);
    }
    for (const Launcher& launcher : launchers) {
        const std::string stub = (inputs / (std::string(launcher.name) + ".stub")).string();
        if (!WriteWholeFile(stub, TinyImage(launcher.kind), error)) return seeds.Fail(error);
        BuildOptions options;
        options.stubPath = stub;
        options.inputs = {{EntryKind::Main, main, ""}};
        if (launcher.allKinds) {
            options.inputs.push_back({EntryKind::Record, record, ""});
            options.inputs.push_back({EntryKind::Text, text, ""});
            options.inputs.push_back({EntryKind::Raw, raw, ""});
        }
        options.sfxName = launcher.sfxName;
        options.time = 1700000000;
        if (strong) options.entryKey = &key;
        const std::string output = (inputs / (std::string(launcher.name) + ".exe")).string();
        Bytes built, withTable;
        if (!BuildLauncher(options, launcherKey, output, error) || !ReadWholeFile(output, built, error)) {
            return seeds.Fail(std::string(launcher.name) + ": " + error);
        }
        if (!AddCertificateTable(launcherKey, built, withTable, error)) return seeds.Fail(error);
        for (const char* target : {"fuzz_launcher", "fuzz_sfxmake_list", "fuzz_trailers"}) {
            seeds.Put(target, launcher.name, built);
            seeds.Put(target, std::string(launcher.name) + "-certificate-table", withTable);
        }
        // Signed once more as a single file: the block at its end is no longer the launcher's own.
        Bytes signedAgain = built;
        if (!AppendBinarySignature(launcherKey, signedAgain, error)) return seeds.Fail(error);
        seeds.Put("fuzz_sfxmake_list", std::string(launcher.name) + "-signed-again", signedAgain);
        // The stream comparison: no operations, then the file.
        Bytes script = {0};
        script.insert(script.end(), built.begin(), built.end());
        seeds.Put("fuzz_stream_kinds", launcher.name, script);
        script.resize(1);
        script.insert(script.end(), withTable.begin(), withTable.end());
        seeds.Put("fuzz_stream_kinds", std::string(launcher.name) + "-certificate-table", script);
    }
}

void MakeRecordsAndDirectories(Seeds& seeds, const SigningKey& key) {
    std::string error;
    Bytes record;
    if (!MakeFullRecord(key, Text("record content, inflated"), record, error)) return seeds.Fail(error);
    seeds.Put("fuzz_trailers", "full-record", record);
    Bytes script = {2, 0, 0, 16, 0, 0, 0, 1, 0, 8, 0, 0, 0};  // seek to 16, read 8
    script.insert(script.end(), record.begin(), record.end());
    seeds.Put("fuzz_stream_kinds", "full-record", script);

    DirectoryContent directory;
    directory.commandTemplate = kDefaultCommandTemplate;
    directory.sfxName = "dremo.exe";
    directory.mainOffset = 1000;
    directory.mainSize = 120;
    directory.files = {{"setup.exe", 1000, 120, 1700000000}, {"readme.txt", 1120, 140, 1700000001}};
    const Bytes full = EncodeDirectory(directory);
    seeds.Put("fuzz_archive_directory", "full", full);
    // A record of a tag the launcher does not know, then a second list of one file.
    Bytes extended = full;
    AppendBytes(extended, "XTRA", 4);
    AppendU32LE(extended, 3);
    AppendBytes(extended, "abc", 3);
    DirectoryContent second;
    second.files = {{"extra.bin", 1260, 31, 0}};
    const Bytes more = EncodeDirectory(second);
    // Only its "LIST" record: the encoder puts the list last.
    const char list[4] = {'L', 'I', 'S', 'T'};
    for (std::size_t at = 0; at + 4 <= more.size(); ++at) {
        if (std::memcmp(&more[at], list, 4) == 0) {
            extended.insert(extended.end(), more.begin() + static_cast<std::ptrdiff_t>(at), more.end());
            break;
        }
    }
    seeds.Put("fuzz_archive_directory", "two-lists", extended);
}

void MakeTextFiles(Seeds& seeds, const SigningKey& key) {
    std::string error;
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"ini", "[Setup]\r\nTitle=Dremo\r\n"},
        {"tabs-and-high-bytes", "line one\n\tline \xE4 two\n"},
        {"empty", ""},
    };
    for (const auto& [name, content] : texts) {
        Bytes signedText = Text(content);
        if (!AppendTextSignature(key, signedText, error)) return seeds.Fail(error);
        seeds.Put("fuzz_text_signed", name, signedText);
        seeds.Put("fuzz_trailers", std::string("text-") + name, signedText);
        seeds.Put("fuzz_sfxmake_list", std::string("text-") + name, signedText);
    }
    // A bare digest block, which finds a trailer but proves nothing.
    std::uint8_t digest[16];
    const Bytes content = Text("Digest only\r\n");
    DigestText(content.data(), static_cast<std::uint32_t>(content.size()), digest);
    Bytes digestOnly = content;
    const std::string block = "KVO_MD5a" + Hex(digest, 16) + "KVO_MD5a\r\n";
    digestOnly.insert(digestOnly.end(), block.begin(), block.end());
    seeds.Put("fuzz_text_signed", "digest-only", digestOnly);
    seeds.Put("fuzz_trailers", "text-digest-only", digestOnly);
    seeds.Put("fuzz_sfxmake_list", "text-digest-only", digestOnly);
}

void MakeSignaturesAndKeys(Seeds& seeds, const SigningKey& key, const std::string& keyPath) {
    std::string error;
    std::uint8_t digest[16] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    std::uint8_t signature[kDsaSignatureBytes];
    if (!SignDigest(key, digest, signature, error)) return seeds.Fail(error);
    Bytes valid(digest, digest + 16);
    valid.insert(valid.end(), signature, signature + kDsaSignatureBytes);
    seeds.Put("fuzz_dsa_check", "valid", valid);
    // r = q - 1, s = 1: through the range checks to the final comparison.
    Bytes edge(digest, digest + 16);
    edge.insert(edge.end(), key.publicKey.dsa.q, key.publicKey.dsa.q + 20);
    edge[16 + 19] -= 1;
    edge.insert(edge.end(), 19, 0);
    edge.push_back(1);
    seeds.Put("fuzz_dsa_check", "r-below-q-s-one", edge);

    Bytes privateKey;
    if (!ReadWholeFile(keyPath, privateKey, error)) return seeds.Fail(error);
    seeds.Put("fuzz_sfxmake_keys", "pkcs8", privateKey);
    seeds.Put("fuzz_sfxmake_keys", "public", Text(PublicKeyPem(key.publicKey)));
    seeds.Put("fuzz_sfxmake_keys", "traditional", Text(TraditionalPem(key)));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER TEST_KEY_PEM STRONG_TEST_KEY_PEM\n");
        return 2;
    }
    Seeds seeds{argv[1]};
    std::error_code ignored;
    fs::remove_all(seeds.root, ignored);
    const fs::path inputs = seeds.root / "inputs";
    fs::create_directories(inputs);
    SigningKey key, strong;
    std::string error;
    if (!LoadSigningKey(argv[2], key, error) || !LoadSigningKey(argv[3], strong, error)) {
        std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
        return 1;
    }
    MakeLaunchers(seeds, key, inputs);
    MakeLaunchers(seeds, key, inputs, &strong);
    MakeRecordsAndDirectories(seeds, key);
    MakeTextFiles(seeds, key);
    MakeSignaturesAndKeys(seeds, key, argv[2]);
    fs::remove_all(inputs, ignored);
    return seeds.failed ? 1 : 0;
}
