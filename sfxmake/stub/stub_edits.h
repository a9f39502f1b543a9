#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/file_io.h"
#include "stub/messages_file.h"
#include "verify/verify.h"

// What the maker's product shows of the launcher: Explorer's icon and Details page, the clip.
struct StubBranding {
    std::string iconPath;                                              // a .ico file; empty: keep
    std::optional<std::array<std::uint16_t, 4>> versionNumber;         // file and product version
    std::vector<std::pair<std::string, std::string>> versionStrings;  // name, UTF-8 value
    std::string clipPath;                                              // an AVI file; empty: keep
    std::string messagesPath;                                          // a messages file; empty: keep
    std::vector<MessageTable> messages;                                // read from it, checked

    bool Any() const {
        return !iconPath.empty() || versionNumber || !versionStrings.empty() || !clipPath.empty() ||
               !messages.empty();
    }
};

// "NAME=VALUE" for one of the version resource's strings; an unknown name is refused with the
// list of known ones.
bool ParseVersionString(const std::string& text, std::pair<std::string, std::string>& entry, std::string& error);

struct StubEdits {
    std::optional<DsaPublicKey> stampKey;  // written into a blank key slot
    StubBranding branding;
};

// Applies `edits` to the stub image read from `path`, before anything is appended to it. Without
// edits the image stays byte for byte; a blank slot is the only one ever written. False with a
// message naming the file (or the input that is wrong); `image` may then be half edited.
bool EditStubImage(const std::string& path, Bytes& image, const StubEdits& edits, std::string& error);
