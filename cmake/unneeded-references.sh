#!/usr/bin/env bash
# Usage: unneeded-references.sh NM ARCHIVE ABORT_SYMBOL CRYPTOPP_OUTPUT STREAMS_OUTPUT
# The linker pulls a library member in for every strong reference, and on i686, where one
# .eh_frame per object refers to all of its functions, nothing of a member that came in is dropped
# at all. Crypto++'s Integer refers to far more than the signature check calls: its stream
# operators and OID's printer to the standard streams and locales (about a megabyte of libstdc++),
# its ASN.1 encoders, random generation, prime tests and key derivation to the rest of the library.
# Link-time optimisation drops the functions that hold most of those references, but not the
# virtual ones that Integer's vtable keeps (its DER encoder and decoder), and the linker has
# resolved every reference before it optimises. So each of them is given a definition instead,
# as linker options: the process's abort, which pulls in nothing and is never reached from the
# launcher (the tests run its check end to end).
#  - CRYPTOPP_OUTPUT: every Crypto++ symbol that this archive does not define (the tree compiles
#    only the sources the check runs through); for every program that links the archive.
#  - STREAMS_OUTPUT: the standard streams and locales; for the launcher only, since programs that
#    use the streams themselves (the tests) must get the real ones.
# The archive's objects carry ordinary code beside their intermediate form, which is what nm reads.
# (The standard streams' initialiser is left alone: it runs at start-up wherever <iostream> was
# included, which cmake/cryptopp-include/iostream prevents.)
set -euo pipefail
nm=$1 archive=$2 abort=$3 cryptopp_output=$4 streams_output=$5
defined=$("$nm" --defined-only "$archive" | awk 'NF == 3 {print $3}' | sort -u)
: >"$cryptopp_output.new"
: >"$streams_output.new"
"$nm" -u "$archive" | awk 'NF == 2 && $1 == "U" {print $2}' | sort -u | comm -23 - <(echo "$defined") |
  while read -r symbol; do
    case $("${nm%nm}c++filt" "$symbol") in
      # Called at start-up wherever <iostream> was included: never replaced (cmake/cryptopp-include).
      *ios_base::Init*) ;;
      *stream* | *std::locale* | *ios_base* | *stringbuf* | *std::ws* | *basic_string\<wchar_t*)
        echo "--defsym=$symbol=$abort" >>"$streams_output.new" ;;
      *CryptoPP::*) echo "--defsym=$symbol=$abort" >>"$cryptopp_output.new" ;;
    esac
  done
mv "$cryptopp_output.new" "$cryptopp_output"
mv "$streams_output.new" "$streams_output"
