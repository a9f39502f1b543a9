#pragma once
#include <string>

#include "output/file_io.h"

// One PEM armoured block: "-----BEGIN <label>-----", base64 lines, "-----END <label>-----".
struct PemBlock {
    std::string label;
    bool encrypted = false;  // a traditional block with "Proc-Type: 4,ENCRYPTED" headers
    Bytes der;
};

// The first block of the text; false when there is none or its base64 does not decode.
bool DecodePem(const std::string& text, PemBlock& block);
std::string EncodePem(const std::string& label, const Bytes& der);
