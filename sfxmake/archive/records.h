#pragma once
#include <string>

#include "output/file_io.h"
#include "keys/keys.h"

// A full package record: "KVOsetupFPkgFile", u32 uncompressed size, u32 compressed size, the
// content as one zlib stream at best compression (it begins 0x78 0xDA), the binary signature
// block over everything before it.
bool MakeFullRecord(const SigningKey& key, const Bytes& content, Bytes& record, std::string& error);
// The record's first 24 bytes.
void AppendRecordHeader(Bytes& out, std::uint32_t contentBytes, std::uint32_t compressedBytes);
