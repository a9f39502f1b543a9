/*
 * Opens each input that is not text and warns on stderr when the file is a PE image for which no
 * certificate table can be read.
 */
#include "signing/unsigned_programs.h"

#include <cstdio>

#include "common/byte_stream.h"
#include "signing/certificate_table.h"
#include "verify/trailers.h"

namespace {
std::string ShownName(const BuildInput& input) { return input.name.empty() ? input.path : input.name; }
}  // namespace

void WarnOfUnsignedPrograms(const std::vector<BuildInput>& inputs) {
    for (const BuildInput& input : inputs) {
        if (input.kind == EntryKind::Text) continue;
        FileStream stream;
        // An unreadable file is passed over silently, since this function has no way to report
        // failure.
        if (!stream.OpenRead(input.path.c_str())) continue;
        PeKind kind = NotPe;
        CertificateEntryOffset(stream, &kind);
        if (kind == NotPe) continue;
        CertificateTable table;
        std::string problem;
        // A table that is present but malformed counts as missing, because both conditions must
        // hold.
        if (ReadCertificateTable(stream, table, problem) && table.present) continue;
        std::fprintf(stderr,
                     "sfxmake: warning: %s is a Windows program without a valid Authenticode signature of its own: "
                     "security software may block it when the setup starts it from its temporary folder\n",
                     ShownName(input).c_str());
    }
}
