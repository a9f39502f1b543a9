/*
 * Turns status codes and signature kinds into the fixed words that commands print, by plain
 * switches with a fallback for a value they do not list.
 */
#include "output/status_words.h"

#include <cstdio>

const char kNoSignatureBlock[] = "signature block: none at the end of the file or before its certificate table";
const char kBareDigest[] = "signature: a bare MD5 digest (TextMd5) proves nothing and is refused";

namespace {
// Pads to eight digits, so 0x57 gives 0x00000057; ten characters and the terminator fit in the
// buffer.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}
}  // namespace

const char* SignatureKindName(SignatureKind kind) {
    switch (kind) {
        case TextDsa: return "TextDsa";
        case BinaryDsa: return "BinaryDsa";
        case TextMd5: return "TextMd5";
        case BinaryRsa: return "BinaryRsa";
    }
    // Reached by a number outside the four cases, which an enum variable can still hold.
    return "unknown";
}

std::string StatusText(Status status) {
    switch (status) {
        case SFX_ERROR_FILE_NOT_FOUND: return "2, file not found";
        case SFX_ERROR_NOT_ENOUGH_MEMORY: return "8, not enough memory";
        case SFX_ERROR_CANNOT_MAKE: return "82, cannot make";
        case SFX_ERROR_INVALID_PARAMETER: return "87, invalid parameter";
        case SFX_ERROR_FILE_INVALID: return "1006, file invalid";
        case SFX_E_BAD_CMDP: return "-1, bad CMDP";
        case SFX_E_SIGNATURE: return Hex(status) + ", signature";
        case SFX_E_PACKAGE: return Hex(status) + ", package";
        // Here the code is shown in decimal: 5 gives "Windows error 5".
        default: return "Windows error " + std::to_string(status);
    }
}
