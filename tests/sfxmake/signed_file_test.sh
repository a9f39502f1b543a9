#!/usr/bin/env bash
# verify of a single signed file: the text and binary blocks sign writes (and OpenSSL makes),
# checked as the launcher checks what it unpacks; a launcher stays a launcher, whatever it ends in.
# Usage: signed_file_test.sh SFXMAKE KEYS_DIR STUB PLAIN_PE OSSLSIGNCODE
#   STUB: a launcher stub; PLAIN_PE: a PE32+ image that is no launcher (a tool, a library)
# SFXMAKE_RUNNER, when set, is put before every sfxmake call (the Windows tree's wine-run).
set -uo pipefail
SFXMAKE=$(realpath "$1") KEYS=$(realpath "$2") STUB=$(realpath "$3") PLAIN=$(realpath "$4") OSSLSIGNCODE=$5
HERE=$(dirname "$(realpath "$0")")
source "$HERE/cli_support.sh"
KEY=$KEYS/test-key.pem PUB=$KEYS/test-key.pub.pem

# Text files of every line ending, made the same on every run. "big" is 1,573,008 bytes with a CR LF
# astride the 1 MiB mark, where build reads a text file in pieces.
make_text() {  # KIND OUT
    python3 - "$@" <<'PY'
import sys
kind, out = sys.argv[1:3]
lines = [b"[Product]", b"Name=Sample Product", b"Version=4.0.1", b"\tIndented=with a tab", b"Path=C:\\Program Files\\Sample"]
if kind == "none":
    data = b"\r\n".join(lines)
elif kind == "lf":
    data = b"\n".join(lines) + b"\n"
elif kind == "crlf":
    data = b"\r\n".join(lines) + b"\r\n"
elif kind == "cr":
    data = b"\r".join(lines) + b"\r"
elif kind == "high":  # UTF-8 and code-page bytes beside the ASCII ones
    data = "Caf\u00e9=na\u00efve\r\n\u65e5\u672c\u8a9e=\u30c6\u30b9\u30c8\r\n".encode() + b"Price=\x80 12\r\n"
elif kind == "big":
    data = bytearray()
    i = 0
    while len(data) < (1 << 20) - 64:
        data += b"Key%07d=value of line %d\r\n" % (i, i)
        i += 1
    data += b"P" * ((1 << 20) - 1 - len(data)) + b"\r\n"
    assert data[(1 << 20) - 1:(1 << 20) + 1] == b"\r\n"
    while len(data) < 1573008 - 40:
        data += b"Key%07d=value of line %d\r\n" % (i, i)
        i += 1
    data += b"T" * (1573008 - 2 - len(data)) + b"\r\n"
    assert len(data) == 1573008
open(out, "wb").write(bytes(data))
PY
}
grouped() { python3 -c 'import sys; print(f"{int(sys.argv[1]):,}")' "$1"; }

# Line ends swapped both ways, control bytes and bytes from 0x80 up put in: none of them counts.
reflow() {  # IN OUT
    python3 -c '
import sys
b = open(sys.argv[1], "rb").read()
b = b.replace(b"\r\n", b"\x00").replace(b"\n", b"\r\n").replace(b"\r", b"\n").replace(b"\x00", b"\n")
b = b.replace(b"=", b"\t\xa0=\x01", 1)
open(sys.argv[2], "wb").write(b)' "$@"
}
# The first printable byte of FILE from OFFSET on made into another printable one.
change_printable() {
    python3 -c '
import sys
b = bytearray(open(sys.argv[1], "rb").read())
at = next(i for i in range(int(sys.argv[2]), len(b)) if 0x21 <= b[i] <= 0x7E)
b[at] = b[at] + 1 if b[at] < 0x7E else b[at] - 1
open(sys.argv[1], "wb").write(b)' "$1" "$2"
}
# One hex digit of a text block, at DIGIT (0-79), made into another value's digit.
change_hex_digit() {
    python3 -c '
import sys
path, digit = sys.argv[1], int(sys.argv[2])
b = bytearray(open(path, "rb").read())
at = b.rindex(b"KVOSignA") - 80 + digit
b[at] = ord("1") if b[at] != ord("1") else ord("2")
open(path, "wb").write(b)' "$1" "$2"
}
export -f reflow change_printable change_hex_digit grouped
export SFXMAKE KEY PUB

verify_says() {  # FILE PATTERN [verify args]: prints the output, passes when a line matches
    local file=$1 pattern=$2; shift 2
    "$SFXMAKE" verify "$file" -q "$@" >said.txt
    local status=$?
    cat said.txt
    grep -q -- "$pattern" said.txt || return 1
    if [[ $pattern == '^OK'* ]]; then [ "$status" -eq 0 ]; else [ "$status" -eq 1 ]; fi
}

# --- text blocks: every line ending, 0x80 and up, across the 1 MiB piece boundary
for kind in none lf crlf cr high big; do
    make_text "$kind" "$kind.txt"
    size=$(size_of "$kind.txt")
    "$SFXMAKE" sign --key "$KEY" --text "$kind.txt" -o "$kind.signed"
    check "text, $kind: OK over its bytes" verify_says "$kind.signed" "^OK $kind.signed: TextDsa signature over $(grouped "$size") bytes" --pubkey "$PUB"
    reflow "$kind.signed" "$kind.reflowed"
    check "text, $kind: line ends and control bytes changed, still OK" verify_says "$kind.reflowed" '^OK' --pubkey "$PUB"
    cp "$kind.signed" "$kind.body"
    change_printable "$kind.body" $(( size / 2 + 1 ))
    check "text, $kind: a printable byte of the body changed" verify_says "$kind.body" '^FAILED .*does not verify' --pubkey "$PUB"
    cp "$kind.signed" "$kind.block"
    change_hex_digit "$kind.block" 45
    check "text, $kind: a digit of the block changed" verify_says "$kind.block" '^FAILED .*does not verify' --pubkey "$PUB"
done
printable=$(python3 -c 'import sys; print(sum(0x20 <= c <= 0x7F for c in open(sys.argv[1], "rb").read()))' high.txt)
check "text: the printable bytes are told" verify_says high.signed "^OK .* ($printable of them printable, which alone count)" --pubkey "$PUB"
# build signs a text entry piece by piece; the block must be the one sign writes over the whole.
check "text: build's entry is sign's bytes, and verifies" bash -c "
    printf 'MZ setup' >setup.exe && python3 '$HERE/stub_with_key.py' '$STUB' '$PUB' stub.exe &&
    '$SFXMAKE' build -q --stub stub.exe --key '$KEY' --main setup.exe --text big.txt -o big-setup.exe &&
    '$SFXMAKE' extract -q big-setup.exe unpacked --pubkey '$PUB' >/dev/null &&
    cmp unpacked/big.txt big.signed && '$SFXMAKE' verify -q unpacked/big.txt --pubkey '$PUB' | grep -q '^OK'"

# --- text blocks made by OpenSSL over the canonical text, upper- and lower-case digits
openssl_text_block() {  # IN OUT CASE
    local n
    n=$(size_of "$1")
    canonical_md5 "$1" "$n" >digest.bin
    openssl pkeyutl -sign -inkey "$KEY" -in digest.bin -out sig.der && from_der sig.der sig.raw || return 1
    { cat "$1"; printf KVOSignA; od -An -v -tx1 sig.raw | tr -d ' \n' | { [ "$3" = upper ] && tr a-f A-F || cat; }
      printf 'KVOSignA\n'; } >"$2"
}
export -f verify_says openssl_text_block
for case in upper lower; do
    check "text: OpenSSL's block, $case case" bash -c "
        openssl_text_block lf.txt ossl-$case.signed $case &&
        verify_says ossl-$case.signed '^OK ossl-$case.signed: TextDsa' --pubkey '$PUB'"
done
python3 -c '
import hashlib, sys
b = open("crlf.txt", "rb").read()
d = hashlib.md5(bytes(c for c in b if 0x20 <= c <= 0x7F)).hexdigest().upper().encode()
open("digest-only.txt", "wb").write(b + b"KVO_MD5a" + d + b"KVO_MD5a\r\n")'
check "text: a bare digest block is refused" verify_says digest-only.txt '^FAILED signature: a bare MD5 digest (TextMd5)' --pubkey "$PUB"

# --- binary blocks: a data file, OpenSSL's block, a PE with its checksum and certificate entry set
python3 -c 'import random; random.seed(7); open("data.bin", "wb").write(random.randbytes(5000))'
"$SFXMAKE" sign --key "$KEY" --binary data.bin -o data.signed
check "binary: OK over the bytes before it" verify_says data.signed '^OK data.signed: BinaryDsa signature over 5,000 bytes$' --pubkey "$PUB"
python3 -c 'open("six-digits.bin", "wb").write(bytes(range(256)) * 482 + bytes(64))'
"$SFXMAKE" sign --key "$KEY" --binary six-digits.bin
check "binary: sizes grouped by thousands" verify_says six-digits.bin '^OK six-digits.bin: BinaryDsa signature over 123,456 bytes$' --pubkey "$PUB"
openssl_signed data.bin 5000 data.ossl "$KEY"
check "binary: OpenSSL's block" verify_says data.ossl '^OK data.ossl: BinaryDsa' --pubkey "$PUB"
for at in 0 2500 4999 5000 5039; do  # the body's first, middle and last byte, the signature's first and last
    cp data.signed "changed-$at.bin" && flip_byte "changed-$at.bin" "$at"
    # Nothing follows the block: the message has no word of a certificate table.
    check "binary: the byte at $at changed" verify_says "changed-$at.bin" \
        '^FAILED signature: the BinaryDsa signature over 5,000 bytes does not verify with this key; the file changed after signing, or it was signed with another key$' --pubkey "$PUB"
done

openssl req -x509 -newkey rsa:2048 -nodes -keyout ac.key -out ac.crt -days 30 -subj /CN=sfxmake-test 2>/dev/null
read -r checksum_at entry_at < <(pe_fields "$PLAIN")
pe_size=$(size_of "$PLAIN")
# sign, then Authenticode: the block before the table; Authenticode, then sign: the block at the end.
"$SFXMAKE" sign --key "$KEY" --binary "$PLAIN" -o tool.dll
"$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in tool.dll -out tool-ac.dll >/dev/null
"$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in "$PLAIN" -out ac.dll >/dev/null
"$SFXMAKE" sign --key "$KEY" --binary ac.dll -o ac-tool.dll
check "PE: the tool signed as a plain file" verify_says tool.dll "^OK tool.dll: BinaryDsa signature over $(grouped "$pe_size") bytes$" --pubkey "$PUB"
# The linker set a checksum, which the block would make wrong: sign clears it and changes nothing else.
check "PE: sign clears a set checksum, and only that" bash -c "
    [ \$(hex_at '$PLAIN' $checksum_at 4) != 00000000 ] && [ \$(hex_at tool.dll $checksum_at 4) = 00000000 ] &&
    cmp -l '$PLAIN' tool.dll 2>/dev/null | awk '\$1 < $checksum_at + 1 || \$1 > $checksum_at + 4 { exit 1 }' &&
    [ \$(size_of tool.dll) -eq $(( pe_size + 48 )) ]"
check "PE: osslsigncode verifies the tool signed before it" "$OSSLSIGNCODE" verify -CAfile ac.crt -in tool-ac.dll
for file in tool-ac.dll ac-tool.dll; do
    check "PE, $file: Authenticode set the checksum and the entry" bash -c "
        [ \$(hex_at $file $checksum_at 4) != 00000000 ] && [ \$(hex_at $file $entry_at 4) != 00000000 ]"
    check "PE, $file: OK, checksum and entry read as zero" verify_says "$file" \
        '^OK .*BinaryDsa signature over .* (a PE32+ (64-bit) image: its checksum and certificate-table entry count as zero)' --pubkey "$PUB"
    cp "$file" "checksum-$file" && flip_byte "checksum-$file" "$checksum_at"
    check "PE, $file: another checksum, still OK" verify_says "checksum-$file" '^OK' --pubkey "$PUB"
    cp "$file" "header-$file" && flip_byte "header-$file" $(( checksum_at - 4 ))
    check "PE, $file: a header byte beside the checksum changed" verify_says "header-$file" '^FAILED .*does not verify' --pubkey "$PUB"
done
check "PE: a changed body before a certificate table says what Authenticode may have done" bash -c "
    cp tool-ac.dll body-ac.dll && flip_byte body-ac.dll $(( pe_size / 2 )) &&
    verify_says body-ac.dll 'a certificate table follows it' --pubkey '$PUB'"

# --- which key, and files without a block
"$SFXMAKE" keygen -o other.pem && "$SFXMAKE" pubkey other.pem -o other.pub.pem
check "another key: refused, and the key line names it" bash -c "
    verify_says crlf.signed '^FAILED .*does not verify with this key' --pubkey other.pub.pem &&
    grep -qx 'key         $(fingerprint other.pub.pem) (--pubkey other.pub.pem)' said.txt"
# A file signed with the test key, whose private half anyone can read: without --pubkey nothing names
# a key to check it with, and sfxmake, which has none built in, vouches for nothing. Only the
# signer's public key, given, checks it.
printf 'evil\r\n' >evil.txt
"$SFXMAKE" sign --key "$KEY" --text evil.txt -o evil.signed
refused "no --pubkey: refused, unchecked, asking for it" \
    "evil.signed: a file other than a launcher names no key to check with, and this sfxmake has none built in: give the signer's public key with --pubkey" \
    verify evil.signed
check "... and nothing on stdout" test ! -s refused.out
check "with the signer's --pubkey: OK, and the key line names it" bash -c "
    verify_says evil.signed '^OK evil.signed: TextDsa signature over 6 bytes (4 of them printable, which alone count)' --pubkey '$PUB' &&
    grep -qx 'key         $(fingerprint "$PUB") (--pubkey $PUB)' said.txt"
: >empty.bin
for file in empty.bin data.bin "$PLAIN"; do
    check "no block: $(basename "$file") refused, and the message says so" verify_says "$file" '^FAILED signature block: none at the end of the file' --pubkey "$PUB"
done

# --- a launcher stays a launcher: checked as the launcher checks itself, whatever it ends in
"$SFXMAKE" build -q --stub stub.exe --key "$KEY" --main setup.exe --text crlf.txt -o setup1.exe
"$SFXMAKE" sign --key "$KEY" --binary setup1.exe -o resigned-binary.exe
"$SFXMAKE" sign --key "$KEY" --text setup1.exe -o resigned-text.exe
"$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in setup1.exe -out setup1-ac.exe >/dev/null
check "launcher: OK as a launcher" verify_says setup1.exe '^OK setup1.exe: BinaryDsa signature over \[0, [0-9]*), 2 entries'
check "launcher, Authenticode-signed: OK as a launcher" verify_says setup1-ac.exe '^OK .*, 2 entries' --pubkey "$PUB"
for file in resigned-binary.exe resigned-text.exe; do
    check "launcher signed again ($file): the launcher's own check, which fails" verify_says "$file" '^FAILED trailer: no "KVOsetupSelfExt2"' --pubkey "$PUB"
done
# A stub whose image names no key gives no slot to go by: the trailer before the block tells.
keyless_copy stub.exe keyless.exe
"$SFXMAKE" build -q --stub keyless.exe --key "$KEY" --main setup.exe --allow-foreign-stub -o keyless-setup.exe
check "launcher from a stub that names no key: OK as a launcher" verify_says keyless-setup.exe '^OK .*, 1 entries' --pubkey "$PUB"
refused "launcher from a stub that names no key, without --pubkey: refused" \
    "keyless-setup.exe: its image names no key to check with, and this sfxmake has none built in: give the signer's public key with --pubkey" \
    verify keyless-setup.exe
"$SFXMAKE" sign --key "$KEY" --binary stub.exe -o signed-stub.exe
check "a stub signed as a file is a single signed file" verify_says signed-stub.exe '^OK signed-stub.exe: BinaryDsa' --pubkey "$PUB"
check "a stub without a block stays a stub: checked with the key its image trusts" bash -c "
    verify_says stub.exe '^FAILED signature block: none' &&
    grep -qx 'key         $(fingerprint "$PUB") (trusted by the launcher'\''s own image)' said.txt"

finish
