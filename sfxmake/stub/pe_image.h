#pragma once
#include <string>

#include "verify/trailers.h"
#include "output/file_io.h"

// A PE32 or PE32+ image without a certificate table gets a zero checksum: Authenticode signing
// sets it anew and the launcher then reads it as zero, so only a zero one is signed as it is read.
enum class ImageChecksum { Cleared, NotPe, CertificateTable };
ImageChecksum ClearImageChecksum(Bytes& image);

// True when `image` is a PE32 or PE32+ executable without a certificate table; its checksum is then
// cleared. Authenticode signing of the finished launcher rewrites the checksum and the (still zero)
// certificate-table entry, which the launcher then reads as zero, so both are signed as zero.
// A stub that already carries a table was Authenticode-signed before packing: the table would end
// up in the middle of the launcher's file, behind its own header's back, so it is refused.
bool PrepareStubImage(const std::string& path, Bytes& image, std::string& error);

// How `list` names an image's kind.
const char* PeKindName(PeKind kind);
