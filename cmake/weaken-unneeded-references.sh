#!/usr/bin/env bash
# Usage: weaken-unneeded-references.sh NM OBJCOPY ARCHIVE
# The linker pulls a library member in for every strong reference, before --gc-sections drops what
# nothing calls; on i686, where one .eh_frame per object refers to all of its functions, nothing of
# a member that came in is dropped at all. Crypto++'s Integer refers to far more than the signature
# check calls: its stream operators and OID's printer to the standard streams and locales (about a
# megabyte of libstdc++), its ASN.1 encoders, random generation, prime tests and key derivation to
# the rest of the library. Those references are made weak here, so they pull nothing in: the
# standard streams, and every Crypto++ symbol that this archive does not define (the tree compiles
# only the sources the check runs through). A weak reference nobody defines is null; the functions
# that hold them are never reached from the launcher, and the tests run its check end to end.
# (The standard streams' initialiser is left strong: it runs at start-up wherever <iostream> was
# included, which cmake/cryptopp-include/iostream prevents.)
set -euo pipefail
nm=$1 objcopy=$2 archive=$3
list=$(mktemp)
trap 'rm -f "$list"' EXIT
defined=$("$nm" --defined-only "$archive" | awk 'NF == 3 {print $3}' | sort -u)
"$nm" -u "$archive" | awk 'NF == 2 && $1 == "U" {print $2}' | sort -u | comm -23 - <(echo "$defined") |
  while read -r symbol; do
    case $("${nm%nm}c++filt" "$symbol") in
      # Called at start-up wherever <iostream> was included: never weak (cmake/cryptopp-include).
      *ios_base::Init*) ;;
      *stream* | *std::locale* | *ios_base* | *stringbuf* | *std::ws* | *basic_string\<wchar_t*) echo "$symbol" ;;
      *CryptoPP::*) echo "$symbol" ;;
    esac
  done >"$list"
"$objcopy" --weaken-symbols="$list" "$archive"
