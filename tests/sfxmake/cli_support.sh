# What the command-line suites share: a scratch folder to work in, sfxmake through the Windows
# tree's runner when there is one, the counting checks, and the byte helpers for blocks and images.
# Sourced after SFXMAKE is set to the sfxmake under test.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
WINDOWS=
if [[ $SFXMAKE == *.exe ]]; then WINDOWS=1; fi
if [ -n "${SFXMAKE_RUNNER:-}" ]; then
    mkdir .runner
    # Arguments reach the Windows program in UTF-8 whatever the caller's locale.
    printf '#!/usr/bin/env bash\nLC_ALL=C.UTF-8 exec %q %q "$@"\n' "$SFXMAKE_RUNNER" "$SFXMAKE" >.runner/sfxmake
    chmod +x .runner/sfxmake
    SFXMAKE=$WORK/.runner/sfxmake
fi
passed=0 failed=0

check() {  # check NAME COMMAND...: passes when the command succeeds
    local name=$1; shift
    if "$@" >check.out 2>&1; then passed=$((passed + 1)); else
        failed=$((failed + 1)); echo "FAIL: $name"; sed 's/^/    /' check.out | head -n 20
    fi
}

# refused NAME EXPECTED-TEXT sfxmake-args...: exit status 1, one stderr line holding the text.
refused() {
    local name=$1 expected=$2; shift 2
    local status=0
    "$SFXMAKE" "$@" >refused.out 2>refused.err || status=$?
    if [ "$status" -eq 1 ] && [ "$(wc -l <refused.err)" -eq 1 ] && grep -qF -- "$expected" refused.err; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1)); echo "FAIL: $name (exit $status)"; sed 's/^/    stderr: /' refused.err
    fi
}

# The DER (r, s) of a 40-byte signature, and back: OpenSSL speaks DER, the blocks hold r || s.
to_der() {
    python3 - "$1" "$2" <<'PY'
import sys
raw = open(sys.argv[1], "rb").read()
def integer(b):
    b = b.lstrip(b"\0") or b"\0"
    if b[0] & 0x80: b = b"\0" + b
    return b"\x02" + bytes([len(b)]) + b
body = integer(raw[:20]) + integer(raw[20:40])
open(sys.argv[2], "wb").write(b"\x30" + bytes([len(body)]) + body)
PY
}
from_der() {
    python3 - "$1" "$2" <<'PY'
import sys
der = open(sys.argv[1], "rb").read()
pos, out = 2, b""
for _ in range(2):
    n = der[pos + 1]
    out += int.from_bytes(der[pos + 2:pos + 2 + n], "big").to_bytes(20, "big")
    pos += 2 + n
open(sys.argv[2], "wb").write(out)
PY
}
md5_of() { python3 -c 'import hashlib,sys; sys.stdout.buffer.write(hashlib.md5(open(sys.argv[1],"rb").read()[:int(sys.argv[2])]).digest())' "$@"; }
# Where a PE image keeps its checksum and its certificate-table entry (both kinds), as "CHECKSUM ENTRY".
pe_fields() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
optional = struct.unpack_from("<I", b, 60)[0] + 24
directories = {0x10B: 96, 0x20B: 112}[struct.unpack_from("<H", b, optional)[0]]
print(optional + 64, optional + directories + 4 * 8)
PY
}
canonical_md5() { python3 -c 'import hashlib,sys; d=open(sys.argv[1],"rb").read()[:int(sys.argv[2])]; sys.stdout.buffer.write(hashlib.md5(bytes(b for b in d if 0x20<=b<=0x7F)).digest())' "$@"; }
size_of() { stat -c %s "$1"; }
# Changes the byte at OFFSET of FILE into its complement: a change whatever the byte was (the bytes
# after the stub are compressed random input, so a fixed replacement is no change once in 256 runs).
flip_byte() {
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1)[0]; f.seek(-1, 1); f.write(bytes([b ^ 0xFF]))' "$1" "$2"
}
hex_at() { tail -c +$(($2 + 1)) "$1" | head -c "$3" | od -An -tx1 | tr -d ' \n'; }  # FILE OFFSET COUNT
# The first N bytes of FILE and a binary block over all of them, signed by OpenSSL with KEY, into OUT.
openssl_signed() {  # FILE N OUT KEY
    local file=$1 n=$2 out=$3 key=$4
    md5_of "$file" "$n" >digest.bin
    openssl pkeyutl -sign -inkey "$key" -in digest.bin -out ossl-sig.der && from_der ossl-sig.der ossl-sig.raw || return 1
    { head -c "$n" "$file"; cat ossl-sig.raw; printf KVOSignd; } >"$out"
}
# How sfxmake prints a key: the first 8 bytes of SHA-256 over its DER form, by OpenSSL and sha256sum.
fingerprint() { openssl pkey -pubin -in "$1" -outform DER | sha256sum | head -c 16; }
# A copy of a stub whose image names no key: its trust tag spelt otherwise.
keyless_copy() {  # STUB OUT
    python3 -c 'import sys; b=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(b.replace(b"KVOsetupTrustKey", b"KVOsetupTrustKez"))' "$1" "$2"
}
export -f to_der from_der md5_of canonical_md5 size_of flip_byte pe_fields hex_at openssl_signed fingerprint keyless_copy

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
