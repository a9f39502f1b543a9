// Stands in for a signing tool: what it does to the file is the test's choice, including what a
// real tool must never do. It writes a certificate table of the PE/COFF form with a placeholder
// signature, which is all sfxmake reads of one. One source for Linux and Windows, where it is the
// in-place signer that cmd runs.
//
//   signing_stand_in MODE FILE [NEW-FILE]
//   sign           appends a table to FILE, in place
//   copy-and-sign  writes FILE with a table appended to NEW-FILE; FILE stays as it was
//   append-byte    signs, then appends one byte after the table
//   change-archive signs, and changes a byte in the middle of the file
//   misaligned     signs without the zero bytes that align the table to 8
//   gap            signs with 8 more zero bytes before the table
//   odd-padding    signs with 0xAA bytes, not zeros, to align the table
//   bad-revision   signs with an entry of revision 3.0, which no reader knows
//   x509-only      signs with an entry of a bare certificate, no PKCS#7 signed data
//   no-table       changes nothing, and succeeds
//   fail           changes nothing, and exits with status 3
//   wait           waits for a minute, having written "waiting" to FILE.waiting
// With SIGN_STAND_IN_LOG set it appends "MODE FILE [NEW-FILE]" there, one line a run, in UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}
std::string Utf8(const wchar_t* wide) {
    std::string utf8(4 * std::wcslen(wide) + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(n > 0 ? n - 1 : 0);
    return utf8;
}
std::FILE* Open(const std::string& path, const wchar_t* mode) { return _wfopen(Wide(path).c_str(), mode); }
std::string Environment(const char* name) {
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(Wide(name).c_str(), value, 32768);
    return n > 0 && n < 32768 ? Utf8(value) : std::string();
}
void WaitAMinute() { Sleep(60000); }
#define MODE(text) L##text
#else
std::FILE* Open(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
void WaitAMinute() { sleep(60); }
#define MODE(text) text
#endif

bool Read(const std::string& path, Bytes& bytes) {
    std::FILE* file = Open(path, MODE("rb"));
    if (!file) return false;
    std::uint8_t piece[65536];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(file);
    return true;
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::FILE* file = Open(path, MODE("wb"));
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// How the table is laid down: what a real tool does, or one of the faults a check must see.
struct Layout {
    bool align = true;
    std::size_t extraZeros = 0;
    std::uint8_t padding = 0;
    std::uint8_t revision = 0x02;
    std::uint8_t type = 0x02;
};

// Pads the file to 8 bytes, appends one WIN_CERTIFICATE (revision 2.0, PKCS#7 signed data) and
// points the data directory at it; sets the checksum to a value of its own, as a tool may.
bool Sign(Bytes& b, const Layout& layout = Layout()) {
    if (b.size() < 64) return false;
    const std::size_t optional = U32(b, 60) + 24;
    if (optional + 2 > b.size()) return false;
    const std::uint16_t magic = static_cast<std::uint16_t>(b[optional] | b[optional + 1] << 8);
    const std::size_t directories = optional + (magic == 0x20B ? 112 : 96);
    // A second signature nests in the table, as real tools do it: the table is written anew.
    const std::uint32_t existing = U32(b, directories + 4 * 8);
    if (existing != 0 && existing <= b.size()) b.resize(existing);
    while (layout.align && b.size() % 8) b.push_back(layout.padding);
    b.insert(b.end(), layout.extraZeros, 0);
    const std::size_t table = b.size();
    const char content[] = "placeholder PKCS#7 SignedData of the stand-in signer";
    const std::uint32_t length = 8 + sizeof content;
    Bytes entry(8);
    PutU32(entry, 0, length);
    entry[4] = 0x00, entry[5] = layout.revision, entry[6] = layout.type, entry[7] = 0x00;
    entry.insert(entry.end(), content, content + sizeof content);
    while (entry.size() % 8) entry.push_back(0);
    b.insert(b.end(), entry.begin(), entry.end());
    PutU32(b, directories + 4 * 8, static_cast<std::uint32_t>(table));
    PutU32(b, directories + 4 * 8 + 4, static_cast<std::uint32_t>(entry.size()));
    PutU32(b, optional + 64, 0x5EEDu);
    return true;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    const std::string& mode = args[0];
    const std::string& file = args[1];
    const std::string log = Environment("SIGN_STAND_IN_LOG");
    if (!log.empty()) {
        std::string line;
        for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
        line += "\n";
        std::FILE* f = Open(log, MODE("ab"));
        if (f) std::fputs(line.c_str(), f), std::fclose(f);
    }
    if (mode == "fail") return 3;
    if (mode == "no-table") return 0;
    if (mode == "wait") {
        Write(file + ".waiting", Bytes{'w'});
        WaitAMinute();
        return 0;
    }
    Layout layout;
    if (mode == "misaligned") layout.align = false;
    if (mode == "gap") layout.extraZeros = 8;
    if (mode == "odd-padding") layout.padding = 0xAA;
    if (mode == "bad-revision") layout.revision = 0x03;
    if (mode == "x509-only") layout.type = 0x01;
    Bytes bytes;
    if (!Read(file, bytes) || !Sign(bytes, layout)) return 4;
    if (mode == "append-byte") bytes.push_back(0);
    if (mode == "change-archive") bytes[bytes.size() / 2] ^= 0x01;
    if (mode == "copy-and-sign") return args.size() == 3 && Write(args[2], bytes) ? 0 : 5;
    static const char* const kInPlace[] = {"sign", "append-byte", "change-archive", "misaligned", "gap",
                                           "odd-padding", "bad-revision", "x509-only"};
    bool known = false;
    for (const char* name : kInPlace) known = known || mode == name;
    if (!known) return 2;
    return Write(file, bytes) ? 0 : 6;
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
    return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
