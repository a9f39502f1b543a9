#!/usr/bin/env bash
# The strong key kind end to end: keys that OpenSSL reads and makes, RSA blocks that OpenSSL
# checks and signs, a key that checks its own kind of block alone, and launchers signed strong with
# their entries signed by the product's DSA key.
# Usage: strong_key_test.sh SFXMAKE KEYS_DIR STUB BLANK OSSLSIGNCODE STAND_IN
#   STUB: a stub that trusts the DSA test key; BLANK: a blank stub with both key slots
#   STAND_IN: the signing stand-in of sfxmake's own platform, which cmd runs for sfxmake.exe
set -uo pipefail
SFXMAKE=$(realpath "$1") KEYS=$(realpath "$2") STUB=$(realpath "$3") BLANK=$(realpath "$4") OSSLSIGNCODE=$5
STAND_IN=$(realpath "$6")
HERE=$(dirname "$(realpath "$0")")
source "$HERE/cli_support.sh"

STRONG=$KEYS/strong-test-key.pem STRONG_PUB=$KEYS/strong-test-key.pub.pem
DSA=$KEYS/test-key.pem DSA_PUB=$KEYS/test-key.pub.pem
fp_strong=$(fingerprint "$STRONG_PUB") fp_dsa=$(fingerprint "$DSA_PUB")

# A strong block's parts: the signature (its length from the block's own field) into SIG, the
# region before it into REGION. The block ends the file.
split_strong_block() {  # FILE SIG REGION
    python3 - "$@" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[-8:] == b"KVOSignR", "no strong block at the end"
length = struct.unpack_from("<I", data, len(data) - 12)[0]
end = len(data) - 12
open(sys.argv[2], "wb").write(data[end - length:end])
open(sys.argv[3], "wb").write(data[:end - length])
PY
}
# Does OpenSSL accept the strong block that ends FILE with PUB?
openssl_accepts_strong() {  # FILE PUB
    split_strong_block "$1" sig.bin region.bin &&
        openssl dgst -sha256 -verify "$2" -signature sig.bin region.bin | grep -qx "Verified OK"
}
# REGION and a strong block of OpenSSL's signature over it with KEY, into OUT.
openssl_signed_strong() {  # REGION KEY OUT
    openssl dgst -sha256 -sign "$2" -out ossl.sig "$1" || return 1
    python3 - "$1" ossl.sig "$3" <<'PY'
import struct, sys
region, sig = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
open(sys.argv[3], "wb").write(region + sig + struct.pack("<I", len(sig)) + b"KVOSignR")
PY
}
export -f split_strong_block openssl_accepts_strong openssl_signed_strong

# --- keys, both ways through OpenSSL
check "keygen --strong" "$SFXMAKE" keygen --strong -o strong.pem
check "openssl reads it as RSA-3072 with e = 65537" bash -c '
    openssl pkey -in strong.pem -text -noout >key.txt && grep -q "Private-Key: (3072 bit" key.txt &&
    grep -q "publicExponent: 65537" key.txt && grep -q "BEGIN PRIVATE KEY" strong.pem'
check "its pubkey is openssl's" bash -c "'$SFXMAKE' pubkey strong.pem -o strong.pub.pem && openssl pkey -in strong.pem -pubout | cmp - strong.pub.pem"
check "keygen without --strong stays DSA" bash -c "
    '$SFXMAKE' keygen -o dsa.pem && openssl pkey -in dsa.pem -text -noout | grep -q '^pub:' &&
    ! openssl pkey -in dsa.pem -text -noout | grep -q Modulus"
check "the committed openssl key's public half" bash -c "'$SFXMAKE' pubkey '$STRONG' | cmp - '$STRONG_PUB'"
check "and of its public key file" bash -c "'$SFXMAKE' pubkey '$STRONG_PUB' | cmp - '$STRONG_PUB'"
openssl rsa -in "$STRONG" -traditional -out traditional.pem 2>/dev/null
check "the traditional form is what it says" grep -q "BEGIN RSA PRIVATE KEY" traditional.pem
check "the traditional form is read" bash -c "'$SFXMAKE' pubkey traditional.pem | cmp - '$STRONG_PUB'"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa2048.pem 2>/dev/null
refused "an openssl RSA key of 2048 bits" "an RSA key of 2048 bits; the launcher checks RSA keys of 3072 to 4096 bits only" \
    sign --key rsa2048.pem --binary "$DSA_PUB" -o x
refused "... as a public key" "an RSA key of 2048 bits" pubkey rsa2048.pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -pkeyopt rsa_keygen_pubexp:4 -out even-e.pem 2>/dev/null
if [ -s even-e.pem ]; then
    refused "an even public exponent" "public exponent" pubkey even-e.pem
fi

# --- blocks: sfxmake's checked by OpenSSL, OpenSSL's checked by sfxmake
head -c 5000 /dev/urandom >data.bin
check "sign --binary with a strong key" "$SFXMAKE" sign --key "$STRONG" --binary data.bin -o data.strong
check "the block: 384 signature bytes, their length, KVOSignR" bash -c "
    [ \$(size_of data.strong) -eq \$((5000 + 384 + 12)) ] && [ \"\$(tail -c 8 data.strong)\" = KVOSignR ] &&
    [ \$(hex_at data.strong 5384 4) = 80010000 ]"
check "openssl verifies sfxmake's strong signature" openssl_accepts_strong data.strong "$STRONG_PUB"
check "the same file and key, the same signature" bash -c "'$SFXMAKE' sign --key '$STRONG' --binary data.bin -o again.strong && cmp data.strong again.strong"
check "sfxmake verifies it" bash -c "
    '$SFXMAKE' verify data.strong --pubkey '$STRONG_PUB' >out.txt &&
    grep -qx 'key         $fp_strong RSA-3072/SHA-256 (--pubkey $STRONG_PUB)' out.txt &&
    grep -qx 'OK data.strong: BinaryRsa signature over 5,000 bytes' out.txt"
check "a strong block openssl signed over a file is accepted" bash -c "
    openssl_signed_strong data.bin '$STRONG' data.ossl && '$SFXMAKE' verify data.ossl --pubkey '$STRONG_PUB' | grep -q '^OK'"
check "... and refused once a byte changed" bash -c "
    flip_byte data.ossl 10 && ! '$SFXMAKE' verify data.ossl --pubkey '$STRONG_PUB' | grep -q '^OK'"

# --- a key checks its own kind of block alone: no file picks the weaker check
"$SFXMAKE" sign --key "$DSA" --binary data.bin -o data.dsa
# KEY | FILE | THE BLOCK THE FILE CARRIES
while IFS='|' read -r key file offered; do
    check "verify with $(basename "$key") refuses a valid $offered block" bash -c "
        ! '$SFXMAKE' verify $file --pubkey '$key' >out.txt &&
        grep -q '^FAILED signature: the file carries a $offered block, which the .* key does not check' out.txt"
done <<CASES
$STRONG_PUB|data.dsa|BinaryDsa
$DSA_PUB|data.strong|BinaryRsa
CASES
check "each verifies with its own key" bash -c "
    '$SFXMAKE' verify data.dsa --pubkey '$DSA_PUB' | grep -q '^OK' && '$SFXMAKE' verify data.strong --pubkey '$STRONG_PUB' | grep -q '^OK'"

# --- launchers: signed strong, their entries by the product's DSA key
mkdir in
printf 'MZ main setup program\n' >in/setup.exe
head -c 20000 /dev/urandom >in/package.bin
printf '[Setup]\r\nName=Product\r\n' >in/setup.ini
cp "$BLANK" blank.exe
strong_build=(build --stub blank.exe --key "$STRONG" --entry-key "$DSA" --main in/setup.exe --record in/package.bin
              --text in/setup.ini --time 1000000000 -q)
check "build with a strong key and --entry-key" "$SFXMAKE" "${strong_build[@]}" -o strong-setup.exe
check "list names the strong key and block" bash -c "
    '$SFXMAKE' list strong-setup.exe >out.txt && grep -qx 'trusted key $fp_strong RSA-3072/SHA-256' out.txt &&
    grep -q '^signature   BinaryRsa, signed length ' out.txt"
check "the launcher verifies with its image's strong key" bash -c "
    '$SFXMAKE' verify strong-setup.exe >out.txt &&
    grep -qx \"key         $fp_strong RSA-3072/SHA-256 (trusted by the launcher's own image)\" out.txt &&
    grep -q '^OK strong-setup.exe: BinaryRsa signature' out.txt"
check "openssl verifies the launcher's strong block" openssl_accepts_strong strong-setup.exe "$STRONG_PUB"
signed=$("$SFXMAKE" list strong-setup.exe | sed -n 's/^signature   .*, signed length \([0-9]*\)$/\1/p')
check "a launcher whose strong block openssl signed verifies" bash -c "
    head -c '$signed' strong-setup.exe >launcher-region.bin &&
    openssl_signed_strong launcher-region.bin '$STRONG' ossl-setup.exe && '$SFXMAKE' verify ossl-setup.exe | grep -q '^OK'"
check "the launcher refuses the DSA key" bash -c "
    ! '$SFXMAKE' verify strong-setup.exe --pubkey '$DSA_PUB' >out.txt &&
    grep -q '^FAILED signature: the file carries a BinaryRsa block' out.txt"
check "extract unpacks it" bash -c "'$SFXMAKE' extract strong-setup.exe out -q && cmp out/setup.ovr in/setup.exe"
# ENTRY | KIND: what the product's setup programs check with the product's DSA key, as before
while IFS='|' read -r entry kind; do
    check "the $kind entry $entry verifies with the entry key" bash -c "
        '$SFXMAKE' verify out/$entry --pubkey '$DSA_PUB' | grep -q '^OK out/$entry: $kind signature'"
    check "... and not with the launcher's strong key" bash -c "! '$SFXMAKE' verify out/$entry --pubkey '$STRONG_PUB' | grep -q '^OK'"
done <<'CASES'
package.bin|BinaryDsa
setup.ini|TextDsa
CASES
check "a launcher of a main program only: its record is signed with the entry key" bash -c "
    '$SFXMAKE' build --stub blank.exe --key '$STRONG' --entry-key '$DSA' --main in/setup.exe -q -o main-only.exe &&
    '$SFXMAKE' verify main-only.exe | grep -q '^OK' && '$SFXMAKE' extract main-only.exe main-out -q &&
    cmp main-out/setup.ovr in/setup.exe && '$SFXMAKE' verify main-out/setup.exe --pubkey '$DSA_PUB' | grep -q '^OK'"
check "a DSA --key with another DSA --entry-key signs the entries with that one" bash -c "
    '$SFXMAKE' build --stub blank.exe --key dsa.pem --entry-key '$DSA' --main in/setup.exe --record in/package.bin -q -o two-dsa.exe &&
    '$SFXMAKE' verify two-dsa.exe | grep -q '^OK .*BinaryDsa' && '$SFXMAKE' extract two-dsa.exe two-out -q &&
    '$SFXMAKE' verify two-out/package.bin --pubkey '$DSA_PUB' | grep -q '^OK'"
check "stub stamps the strong slot, and build packs that stub to the same bytes" bash -c "
    '$SFXMAKE' stub --stub blank.exe --key '$STRONG_PUB' -o strong-stub.exe &&
    '$SFXMAKE' list strong-stub.exe | grep -qx 'trusted key $fp_strong RSA-3072/SHA-256' &&
    '$SFXMAKE' build --stub strong-stub.exe --key '$STRONG' --entry-key '$DSA' --main in/setup.exe --record in/package.bin \
        --text in/setup.ini --time 1000000000 -q -o from-stamped.exe && cmp from-stamped.exe strong-setup.exe"
# osslsigncode where sh runs the command; sfxmake.exe's cmd runs the stand-in, which writes a table
# of the same form.
if [ -n "$WINDOWS" ]; then
    cp "$STAND_IN" signer.exe
    sign_command="signer.exe sign {file}"
else
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ac.key -out ac.crt -days 30 -subj /CN=sfxmake-test 2>/dev/null
    sign_command="$OSSLSIGNCODE sign -certs ac.crt -key ac.key -h sha256 -in {in} -out {out}"
fi
check "Authenticode signing after the strong block, checked with the strong key" bash -c "
    '$SFXMAKE' ${strong_build[*]@Q} -o authenticode-setup.exe --sign-command '$sign_command' &&
    '$SFXMAKE' verify authenticode-setup.exe | grep -q '^OK .*BinaryRsa' && '$SFXMAKE' list authenticode-setup.exe | grep -q '^after it'"

# --- refused before anything is packed
python3 -c 'import sys; b=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(b.replace(b"KVOsetupTrustRsa", b"KVOsetupTrustRsz"))' \
    blank.exe old-blank.exe
# Both slots holding a key: the tree's stub, which trusts the DSA key, with the strong key beside it.
"$SFXMAKE" stub --stub blank.exe --key "$STRONG_PUB" -o strong-only.exe
python3 - "$STUB" strong-only.exe two-keys.exe <<'PY'
import sys
dsa, strong = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
tag = b"KVOsetupTrustRsa"
at, there = dsa.find(tag), strong.find(tag)
out = bytearray(dsa)
out[at:at + 16 + 516] = strong[there:there + 16 + 516]
open(sys.argv[3], "wb").write(out)
PY
# NAME | EXPECTED | sfxmake arguments
while IFS='|' read -r name expected arguments; do
    eval "refused \"$name\" \"$expected\" $arguments"
done <<CASES
a strong --key with a record and no --entry-key|give the product's DSA key with --entry-key|build --stub blank.exe --key $STRONG --main in/setup.exe --record in/package.bin -o x.exe
a strong --key with a text entry and no --entry-key|give the product's DSA key with --entry-key|build --stub blank.exe --key $STRONG --main in/setup.exe --text in/setup.ini -o x.exe
a strong --key with the main program alone and no --entry-key|give the product's DSA key with --entry-key|build --stub blank.exe --key $STRONG --main in/setup.exe --raw in/setup.ini -o x.exe
a strong --entry-key|--entry-key: a strong (RSA) key|build --stub blank.exe --key $STRONG --entry-key $STRONG --main in/setup.exe --record in/package.bin -o x.exe
a strong --entry-key beside a DSA --key|--entry-key: a strong (RSA) key|build --stub blank.exe --key $DSA --entry-key $STRONG --main in/setup.exe -o x.exe
a public key as --entry-key|signing needs the private key|build --stub blank.exe --key $STRONG --entry-key $DSA_PUB --main in/setup.exe -o x.exe
a blank stub from before the strong kind|no slot for a strong (RSA) key|build --stub old-blank.exe --key $STRONG --entry-key $DSA --main in/setup.exe -o x.exe
stub of a blank stub from before the strong kind|no slot for a strong (RSA) key|stub --stub old-blank.exe --key $STRONG_PUB -o x.exe
a stub that trusts the DSA key|the stub trusts key $fp_dsa, the signing key is $fp_strong RSA-3072/SHA-256|build --stub $STUB --key $STRONG --entry-key $DSA --main in/setup.exe -o x.exe
a stub whose two slots hold keys|or both of its key slots hold a key|build --stub two-keys.exe --key $STRONG --entry-key $DSA --main in/setup.exe -o x.exe
record with a strong key|records are DSA-signed only|record --key $STRONG in/package.bin -o x.rec
sign --text with a strong key|text blocks are DSA-signed only|sign --key $STRONG --text in/setup.ini -o x.ini
CASES
check "nothing written" bash -c '! ls x.exe x.rec x.ini *.sfxmake-tmp 2>/dev/null | grep -q .'
check "list of a stub whose two slots hold keys" bash -c "'$SFXMAKE' list two-keys.exe | grep -q '^trusted key none found: .*both of its key slots hold a key'"
check "--allow-foreign-stub packs a DSA stub with a strong key, which then fails its own image's check" bash -c "
    '$SFXMAKE' build --stub '$STUB' --key '$STRONG' --entry-key '$DSA' --main in/setup.exe -q -o foreign.exe --allow-foreign-stub &&
    ! '$SFXMAKE' verify foreign.exe >out.txt && grep -q '^FAILED signature: the file carries a BinaryRsa block' out.txt &&
    '$SFXMAKE' verify foreign.exe --pubkey '$STRONG_PUB' | grep -q '^OK'"
check "help says which kind keygen makes and what --entry-key is for" bash -c "
    '$SFXMAKE' keygen --help | grep -q 'RSA-3072 over SHA-256' && '$SFXMAKE' build --help | grep -q -- '--entry-key'"

finish
