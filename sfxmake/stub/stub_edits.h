#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/file_io.h"
#include "verify/verify.h"

// A file the editor takes, read by the command: its bytes, and its name for the messages that
// concern it. No name: not given, the stub's own is kept.
struct BrandingFile {
    std::string name;
    Bytes bytes;

    bool Given() const { return !name.empty(); }
};

// What the maker's product shows of the launcher: Explorer's icon and Details page, the clip.
struct StubBranding {
    BrandingFile icon;                                                 // a .ico file
    std::optional<std::array<std::uint16_t, 4>> versionNumber;         // file and product version
    std::vector<std::pair<std::string, std::string>> versionStrings;  // name, UTF-8 value
    BrandingFile clip;                                                 // an AVI file
    BrandingFile messages;                                             // a messages file

    bool Any() const {
        return icon.Given() || versionNumber || !versionStrings.empty() || clip.Given() || messages.Given();
    }
};

// "NAME=VALUE" for one of the version resource's strings; an unknown name is refused with the
// list of known ones.
bool ParseVersionString(const std::string& text, std::pair<std::string, std::string>& entry, std::string& error);

struct StubEdits {
    std::optional<PublicKey> stampKey;  // written into the blank key slot of its kind
    StubBranding branding;
};

// Applies `edits` to the stub image read from `path`, before anything is appended to it. Without
// edits the image stays byte for byte; a blank slot is the only one ever written. False with a
// message naming the file (or the input that is wrong); `image` may then be half edited.
bool EditStubImage(const std::string& path, Bytes& image, const StubEdits& edits, std::string& error);
