/*
 * Turns PEM text into a labelled block of DER bytes and DER bytes back into PEM text, with
 * Crypto++ doing the base64. Decoding finds the armour lines, gathers the lines between them,
 * checks the characters and only then decodes. A false return can leave the label or the encrypted
 * flag already written, so the block counts only on true.
 */
#include "keys/pem.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace {
constexpr char kBegin[] = "-----BEGIN ";
constexpr char kEnd[] = "-----END ";
constexpr char kDashes[] = "-----";
constexpr std::size_t kLineChars = 64;

// The label between "-----BEGIN " (or "-----END ") and the closing dashes on the same line.
bool ReadLabel(const std::string& text, std::size_t at, std::size_t& labelEnd) {
    labelEnd = text.find(kDashes, at);
    const std::size_t lineEnd = text.find('\n', at);
    return labelEnd != std::string::npos && (lineEnd == std::string::npos || labelEnd < lineEnd);
}
}  // namespace

bool DecodePem(const std::string& text, PemBlock& block) {
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string::npos) return false;
    // sizeof counts the terminating zero, hence the minus one: the label starts 11 characters
    // after the first dash.
    const std::size_t labelStart = begin + sizeof kBegin - 1;
    std::size_t labelEnd = 0;
    if (!ReadLabel(text, labelStart, labelEnd)) return false;
    block.label = text.substr(labelStart, labelEnd - labelStart);
    const std::string closing = std::string(kEnd) + block.label + kDashes;
    const std::size_t bodyStart = text.find('\n', labelEnd);
    // The closing line must repeat the label just read, so a BEGIN and an END of different kinds
    // never pair up.
    const std::size_t end = text.find(closing, labelEnd);
    if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart) return false;
    // Traditional encrypted keys carry RFC 1421 headers ("Proc-Type: 4,ENCRYPTED") before the
    // base64; base64 itself never holds a colon.
    std::string base64;
    std::size_t line = bodyStart + 1;
    while (line < end) {
        std::size_t next = text.find('\n', line);
        // Clamped so that the last line stops at the closing marker even when no line break
        // precedes it.
        if (next == std::string::npos || next > end) next = end;
        const std::string content = text.substr(line, next - line);
        if (content.find(':') != std::string::npos) {
            if (content.rfind("Proc-Type:", 0) == 0 && content.find("ENCRYPTED") != std::string::npos) {
                block.encrypted = true;
            }
        } else {
            base64 += content;
        }
        line = next + 1;
    }
    // Base64Decoder skips characters outside its alphabet, so without this check damaged text
    // would decode to wrong bytes and still pass.
    for (char c : base64) {
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/' || c == '=' || c == '\r' || c == ' ' || c == '\t';
        if (!valid) return false;
    }
    std::string decoded;
    CryptoPP::StringSource(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    block.der.assign(decoded.begin(), decoded.end());
    return !block.der.empty();
}

std::string EncodePem(const std::string& label, const Bytes& der) {
    std::string encoded;
    CryptoPP::StringSource(der.data(), der.size(), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    std::string text = std::string(kBegin) + label + kDashes + "\n";
    // 48 DER bytes encode to exactly 64 characters and give one full line, with no empty line
    // after it; 100 characters split into 64 and 36.
    for (std::size_t at = 0; at < encoded.size(); at += kLineChars) text += encoded.substr(at, kLineChars) + "\n";
    return text + kEnd + label + kDashes + "\n";
}
