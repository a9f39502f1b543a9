#!/usr/bin/env bash
# sfxmake end to end: keys, signatures checked by OpenSSL, builds listed, verified and unpacked,
# and every bad input refused with one line on stderr.
# Usage: cli_test.sh SFXMAKE STUB KEYS_DIR IMAGE_KIND OSSLSIGNCODE BLANK
#   IMAGE_KIND: what list says of the stub, "PE32 (32-bit)", ...
#   BLANK: a blank stub of the same kind, with a stub's resources, to stamp and brand
# The same suite runs sfxmake.exe: SFXMAKE_RUNNER is put before every sfxmake call (the Windows
# tree's wine-run), and SFXMAKE_LINUX, when set, is a Linux sfxmake whose launchers must be the
# same bytes as this one's.
set -uo pipefail
SFXMAKE=$(realpath "$1") STUB=$(realpath "$2") KEYS=$(realpath "$3") IMAGE_KIND=$4 OSSLSIGNCODE=$5 BLANK=$(realpath "$6")
HERE=$(dirname "$(realpath "$0")")
TREE_STUB=$STUB  # trusts the tree's SFX_PUBLIC_KEY
source "$HERE/cli_support.sh"

# Does OpenSSL accept the binary block at the end of FILE with PUB?
openssl_accepts_binary() {
    local file=$1 pub=$2 n
    n=$(( $(size_of "$file") - 48 ))
    tail -c 48 "$file" | head -c 40 >sig.raw && to_der sig.raw sig.der
    md5_of "$file" "$n" >digest.bin
    openssl pkeyutl -verify -pubin -inkey "$pub" -sigfile sig.der -in digest.bin | grep -q "Verified Successfully"
}

# --- keys
check "keygen" "$SFXMAKE" keygen -o key.pem
if [ -z "$WINDOWS" ]; then
    check "the private key is readable by its owner alone" test "$(stat -c %a key.pem)" = 600
else
    # Windows has no mode bits: the key gets a DACL for the current user alone. Wine keeps no ACL
    # on a Linux file system but turns the DACL into the file's mode, where others get nothing,
    # unlike a file with the folder's ACL (pubkey's output, say).
    check "the private key's ACL shuts out other users" bash -c "
        [ \$(( 0\$(stat -c %a key.pem) & 07 )) -eq 0 ] && '$SFXMAKE' pubkey key.pem -o mode.pem &&
        [ \$(( 0\$(stat -c %a mode.pem) & 07 )) -ne 0 ]"
fi
check "openssl reads the key as DSA 1024" bash -c 'openssl pkey -in key.pem -text -noout | grep -q "Private-Key: (1024 bit)"'
check "q has 160 bits" bash -c '[ "$(openssl pkey -in key.pem -text -noout | sed -n "/^Q:/,/^G:/p" | tr -dc "0-9a-f" | sed "s/^00//" | wc -c)" -eq 40 ]'
check "pubkey matches openssl's" bash -c "'$SFXMAKE' pubkey key.pem -o pub.pem && openssl pkey -in key.pem -pubout | cmp - pub.pem"
check "pubkey to stdout" bash -c "'$SFXMAKE' pubkey key.pem | cmp - pub.pem"
# From here on the stub trusts key.pem, as one built with pub.pem as SFX_PUBLIC_KEY would.
python3 "$HERE/stub_with_key.py" "$TREE_STUB" pub.pem stub.exe
STUB=$WORK/stub.exe
refused "keygen keeps an existing key" "exists" keygen -o key.pem

openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 \
    -out params.pem 2>/dev/null
openssl genpkey -paramfile params.pem -out ossl.pem 2>/dev/null
openssl pkey -in ossl.pem -pubout -out ossl.pub.pem
openssl pkey -in ossl.pem -traditional -out ossl-traditional.pem
check "traditional form is what it says" grep -q "BEGIN DSA PRIVATE KEY" ossl-traditional.pem
check "pubkey of the traditional form" bash -c "'$SFXMAKE' pubkey ossl-traditional.pem | cmp - ossl.pub.pem"

# --- signatures that OpenSSL checks
head -c 5000 /dev/urandom >data.bin
printf 'First line\r\nSecond\tline\r\n' >notes.txt
check "sign --binary" "$SFXMAKE" sign --key key.pem --binary data.bin -o data.signed
check "binary block layout" bash -c "[ \$(size_of data.signed) -eq 5048 ] && [ \"\$(tail -c 8 data.signed)\" = KVOSignd ]"
check "openssl verifies a binary signature" openssl_accepts_binary data.signed pub.pem
check "same input, same signature" bash -c "'$SFXMAKE' sign --key key.pem --binary data.bin -o again.signed && cmp data.signed again.signed"
check "sign in place" bash -c "cp data.bin inplace.bin && '$SFXMAKE' sign --key key.pem --binary inplace.bin && cmp inplace.bin data.signed"
check "sign --text" "$SFXMAKE" sign --key ossl-traditional.pem --text notes.txt -o notes.signed
check "text block layout" bash -c "tail -c 98 notes.signed | head -c 8 | grep -q KVOSignA && [ \"\$(tail -c 10 notes.signed | head -c 8)\" = KVOSignA ] && [ \"\$(tail -c 2 notes.signed | od -An -tx1 | tr -d ' ')\" = 0d0a ]"
check "openssl verifies a text signature" bash -c "
    n=\$(( \$(size_of notes.signed) - 98 ))
    tail -c 90 notes.signed | head -c 80 | python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read()))' >sig.raw && to_der sig.raw sig.der
    canonical_md5 notes.signed \$n >digest.bin
    openssl pkeyutl -verify -pubin -inkey ossl.pub.pem -sigfile sig.der -in digest.bin | grep -q 'Verified Successfully'"
# Whatever the key, the block holds 80 upper-case hex digits, two for every byte of r and s.
# Checked with fixed keys as well, so the verdict never rests on a key made at random: "Line 14"
# signed with the committed test key gives a signature whose first byte is 0x08.
text_block_hex() {  # SIGNED ORIGINAL [FIRST-TWO-DIGITS]
    local hex
    [ $(( $(size_of "$1") - $(size_of "$2") )) -eq 98 ] || return 1
    hex=$(tail -c 90 "$1" | head -c 80)
    [[ $hex =~ ^[0-9A-F]{80}$ ]] && [[ $hex == "${3:-}"* ]]
}
export -f text_block_hex
printf 'Line 14\r\n' >line14.txt
check "text block hex, random key" text_block_hex notes.signed notes.txt
check "text block hex, test key" bash -c "
    '$SFXMAKE' sign --key '$KEYS/test-key.pem' --text notes.txt -o notes-testkey.signed &&
    text_block_hex notes-testkey.signed notes.txt"
check "text block hex, test key, first byte below 0x10" bash -c "
    '$SFXMAKE' sign --key '$KEYS/test-key.pem' --text line14.txt -o line14.signed &&
    text_block_hex line14.signed line14.txt 08 &&
    tail -c 90 line14.signed | head -c 80 | python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read()))' >sig.raw &&
    to_der sig.raw sig.der && canonical_md5 line14.signed \$(size_of line14.txt) >digest.bin &&
    openssl pkeyutl -verify -pubin -inkey '$KEYS/test-key.pub.pem' -sigfile sig.der -in digest.bin | grep -q 'Verified Successfully'"
check "record" "$SFXMAKE" record --key key.pem data.bin -o data.rec
check "record header and zlib stream" bash -c "[ \"\$(head -c 16 data.rec)\" = KVOsetupFPkgFile ] && [ \"\$(head -c 26 data.rec | tail -c 2 | od -An -tx1 | tr -d ' ')\" = 78da ]"
check "openssl verifies a record" openssl_accepts_binary data.rec pub.pem
check "record inflates back" python3 -c "
import zlib,struct,sys
r=open('data.rec','rb').read(); u,c=struct.unpack('<II',r[16:24])
sys.exit(zlib.decompress(r[24:24+c])!=open('data.bin','rb').read() or len(r)!=72+c)"

# --- a launcher, end to end
mkdir in
printf 'MZ main setup program\n' >in/setup.exe
head -c 20000 /dev/urandom >in/package.bin
printf '[Setup]\r\nName=Product\r\n' >in/setup.ini
"$SFXMAKE" record --key key.pem in/package.bin -o in/earlier.rec
printf 'KVOsetupDPkgFile and what follows it' >in/duplicate.rec
touch -d @1600000000 in/setup.exe in/package.bin in/setup.ini in/earlier.rec in/duplicate.rec
build() {
    "$SFXMAKE" build --stub "$STUB" --key key.pem --main in/setup.exe --record in/package.bin \
        --text in/setup.ini --raw in/earlier.rec --raw copy.rec=in/earlier.rec --raw in/duplicate.rec --sfx-name "Product Setup" "$@"
}
check "build" build -o setup1.exe
check "two builds are identical" bash -c "$(declare -f build); SFXMAKE='$SFXMAKE' STUB='$STUB'; build -o setup2.exe && cmp setup1.exe setup2.exe"
check "openssl verifies the file signature" openssl_accepts_binary setup1.exe pub.pem
# Names outside ASCII, and outside a Western Windows's ANSI code page, for an input, the output and
# the folder to unpack into, taken as typed. An entry's own name stays printable ASCII, which the
# launcher writes alike under every code page.
printf 'Привет\r\n' >in/файл.txt
touch -d @1600000000 in/файл.txt
check "Cyrillic names round-trip through build and extract" bash -c "
    '$SFXMAKE' build --stub '$STUB' --key key.pem --main in/setup.exe --raw file.txt=in/файл.txt -q -o Установка.exe &&
    '$SFXMAKE' list Установка.exe | grep -q '^  file.txt ' &&
    '$SFXMAKE' extract Установка.exe распаковано --pubkey pub.pem -q && cmp распаковано/file.txt in/файл.txt &&
    [ \$(stat -c %Y распаковано/file.txt) = 1600000000 ]"
refused "a Cyrillic entry name" "only printable ASCII" build --stub "$STUB" --key key.pem --main in/setup.exe --raw in/файл.txt -o x.exe
# A file that exists is a path, whatever it holds: its '=' names no entry.
cp in/setup.ini 'in/a=b.ini'
check "an input file whose name holds '=' is packed under that name" bash -c "
    '$SFXMAKE' build --stub '$STUB' --key key.pem --main in/setup.exe --raw 'in/a=b.ini' -q -o equals.exe &&
    '$SFXMAKE' list equals.exe | grep -q '^  a=b.ini '"
if [ -n "$WINDOWS" ]; then
    # Windows spellings of the same files, for inputs and outputs: a drive letter (Wine's Z: is the
    # Linux root) and the \\?\ form; an output spelt either way is still known as its input.
    windows_spellings() {
        local drive="Z:${WORK//\//\\}" long
        long="\\\\?\\$drive"
        "$SFXMAKE" build --stub "$drive\\stub.exe" --key "$long\\key.pem" --main "$drive\\in\\setup.exe" \
            --time 1600000000 -q -o "$long\\spelt.exe" || return 1
        "$SFXMAKE" verify "$drive\\spelt.exe" --pubkey pub.pem -q >spelt.out || { cat spelt.out; return 1; }
        grep -q '^OK' spelt.out || { cat spelt.out; return 1; }
        "$SFXMAKE" record --key key.pem "$drive\\data.bin" -o "$long\\data.bin" 2>spelt.err && return 1
        grep -q 'the output is the input' spelt.err || { cat spelt.err; return 1; }
    }
    check "drive-letter and \\\\?\\ paths" windows_spellings
fi
if [ -n "${SFXMAKE_LINUX:-}" ]; then
    check "the Linux sfxmake builds the same launcher, byte for byte" bash -c "$(declare -f build);
        SFXMAKE='$SFXMAKE_LINUX' STUB='$STUB' build --raw file.txt=in/файл.txt --time 1700000000 -o linux.exe -q &&
        SFXMAKE='$SFXMAKE' STUB='$STUB' build --raw file.txt=in/файл.txt --time 1700000000 -o this.exe -q && cmp linux.exe this.exe"
fi
check "verify" bash -c "'$SFXMAKE' verify setup1.exe --pubkey pub.pem | grep -q '^OK'"
check "verify says which check failed" bash -c "'$SFXMAKE' verify setup1.exe --pubkey ossl.pub.pem | grep -q '^FAILED signature'"
"$SFXMAKE" list setup1.exe >list.out 2>&1
check "list shows the image kind" grep -qxF "image       $IMAGE_KIND" list.out
check "list shows the signature" grep -q "^signature   BinaryDsa, signed length $(( $(size_of setup1.exe) - 48 ))" list.out
check "list shows the directory" bash -c 'grep -q "^mode        extract" list.out && grep -q "^sfx name    Product Setup" list.out && grep -qF "%TMPPATH%" list.out && grep -q "^main .*(setup.exe)" list.out'
check "list shows each entry" bash -c '
    grep -Eq "^  setup.exe +[0-9]+ +[0-9]+ +2020-09-13T12:26:40Z +full record$" list.out &&
    grep -Eq "^  package.bin .* full record$" list.out && grep -Eq "^  setup.ini .* text-signed file$" list.out &&
    grep -Eq "^  earlier.rec .* full record$" list.out && grep -Eq "^  copy.rec .* full record$" list.out &&
    grep -Eq "^  duplicate.rec .* duplicate record$" list.out && grep -q "^entries     6$" list.out'
check "extract" "$SFXMAKE" extract setup1.exe out --pubkey pub.pem
check "main program comes back inflated" cmp out/setup.ovr in/setup.exe
check "raw files come back as they were" bash -c "cmp out/earlier.rec in/earlier.rec && cmp out/copy.rec in/earlier.rec && cmp out/duplicate.rec in/duplicate.rec"
check "text file comes back signed" bash -c "head -c \$(size_of in/setup.ini) out/setup.ini | cmp - in/setup.ini && [ \$(( \$(size_of out/setup.ini) - \$(size_of in/setup.ini) )) -eq 98 ]"
check "records come back and inflate to their inputs" python3 -c "
import zlib,struct,sys
for rec,orig in (('out/package.bin','in/package.bin'),('out/setup.exe','in/setup.exe')):
    r=open(rec,'rb').read(); u,c=struct.unpack('<II',r[16:24])
    if zlib.decompress(r[24:24+c])!=open(orig,'rb').read(): sys.exit(rec)"
check "entries keep their times" bash -c '[ "$(stat -c %Y out/package.bin out/setup.ini out/copy.rec | sort -u)" = 1600000000 ]'
# An entry written onto a full disk: a link to the full device stands in for it. The message names
# the entry and says why in the system's own words, and the partial entry goes.
if [ -e /dev/full ]; then
    mkdir full && ln -s /dev/full full/package.bin
    if [ -n "$WINDOWS" ]; then
        # Windows' words, or Wine's.
        refused "extract onto a full disk" "full\\package.bin: the entry does not unpack (" extract setup1.exe full --pubkey pub.pem
        check "... in the system's words" grep -qE '\((There is not enough space on the disk|Disk full)\.\)$' refused.err
    else
        refused "extract onto a full disk" "full/package.bin: the entry does not unpack (No space left on device)" \
            extract setup1.exe full --pubkey pub.pem
    fi
    check "the entries before it are kept" cmp full/setup.exe out/setup.exe
    # Wine takes the link for the device itself, which it does not delete.
    if [ -z "$WINDOWS" ]; then
        check "the partial entry is removed" bash -c '[ ! -e full/package.bin ] && [ ! -L full/package.bin ]'
    fi
fi
check "SOURCE_DATE_EPOCH sets the times" bash -c "$(declare -f build); SFXMAKE='$SFXMAKE' STUB='$STUB'; SOURCE_DATE_EPOCH=1700000000 build -o epoch.exe && '$SFXMAKE' list epoch.exe | grep -q 2023-11-14T22:13:20Z"
check "--time wins and takes ISO 8601" bash -c "$(declare -f build); SFXMAKE='$SFXMAKE' STUB='$STUB'; SOURCE_DATE_EPOCH=1 build --time 2023-11-14T22:13:20Z -o time.exe && cmp time.exe epoch.exe"
check "the committed test key builds what the default build trusts" bash -c "
    '$SFXMAKE' build --stub '$TREE_STUB' --key '$KEYS/test-key.pem' --main in/setup.exe -o testkey.exe &&
    '$SFXMAKE' verify testkey.exe --pubkey '$KEYS/test-key.pub.pem' | grep -q '^OK'"
python3 "$HERE/stub_with_key.py" "$TREE_STUB" ossl.pub.pem ossl-stub.exe
check "an OpenSSL-made key signs launchers that verify" bash -c "
    '$SFXMAKE' build --stub ossl-stub.exe --key ossl.pem --main in/setup.exe --text in/setup.ini -o ossl.exe &&
    '$SFXMAKE' verify ossl.exe --pubkey ossl.pub.pem | grep -q '^OK'"
# The file signature remade by OpenSSL itself still passes verify.
n=$(( $(size_of setup1.exe) - 48 ))
openssl_signed setup1.exe "$n" resigned.exe key.pem
check "a signature made by OpenSSL passes verify" bash -c "'$SFXMAKE' verify resigned.exe --pubkey pub.pem | grep -q '^OK'"

# One changed byte anywhere sfxmake wrote is refused; which check fails is named.
check "changed bytes are refused" bash -c "
    for at in 0 100 \$(size_of '$STUB') \$(( $n - 30 )) \$(( $n - 1 )); do
        cp setup1.exe bad.exe
        flip_byte bad.exe \$at
        out=\$('$SFXMAKE' verify bad.exe --pubkey pub.pem) && exit 1
        echo \"\$out\" | grep -q '^FAILED signature' || exit 1
    done"
check "verify answers 1 for a file that fails" bash -c "'$SFXMAKE' verify setup1.exe --pubkey ossl.pub.pem >/dev/null; [ \$? -eq 1 ]"
check "an unsigned file is not a launcher" bash -c "'$SFXMAKE' verify data.bin --pubkey pub.pem | grep -q '^FAILED signature block: none'"
check "a signed file that is not a launcher: its block is checked" bash -c "
    '$SFXMAKE' verify data.signed --pubkey pub.pem | grep -qx 'OK data.signed: BinaryDsa signature over 5,000 bytes'"

# --- bad input
printf 'no key here\n' >garbage.pem
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -pkeyopt dsa_paramgen_q_bits:224 \
    -out params2048.pem 2>/dev/null
openssl genpkey -paramfile params2048.pem -out big.pem 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.pem 2>/dev/null
truncate -s 2G huge.bin
openssl pkey -in ossl.pem -traditional -aes128 -passout pass:secret -out encrypted-traditional.pem 2>/dev/null
openssl pkey -in ossl.pem -aes128 -passout pass:secret -out encrypted-pkcs8.pem 2>/dev/null
# --- Authenticode over the packed launcher: both signatures hold on one file
read -r checksum_at entry_at < <(pe_fields setup1.exe)
check "build writes the checksum and the certificate entry as zero" bash -c "
    [ \$(hex_at setup1.exe $checksum_at 4) = 00000000 ] && [ \$(hex_at setup1.exe $entry_at 8) = 0000000000000000 ]"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ac.key -out ac.crt -days 30 -subj /CN=sfxmake-test 2>/dev/null
"$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in "$STUB" -out authenticode.exe >/dev/null 2>&1
refused "an Authenticode-signed stub" "certificate table" build --stub authenticode.exe --key key.pem --main in/setup.exe -o x.exe
check "osslsigncode signs the launcher" "$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in setup1.exe -out signed.exe
check "osslsigncode verifies it" "$OSSLSIGNCODE" verify -CAfile ac.crt -in signed.exe
check "it rewrote the checksum and the certificate entry" bash -c "
    [ \$(hex_at signed.exe $checksum_at 4) != 00000000 ] && [ \$(hex_at signed.exe $entry_at 8) != 0000000000000000 ]"
check "verify passes" bash -c "'$SFXMAKE' verify signed.exe --pubkey pub.pem | grep -q '^OK'"
check "list reads it" bash -c "'$SFXMAKE' list signed.exe | grep -q '^after it .*certificate table'"
check "extract unpacks it" bash -c "'$SFXMAKE' extract signed.exe out-signed --pubkey pub.pem && cmp out-signed/setup.ovr in/setup.exe"
# OpenSSL checks the block before the table over the region with those 12 bytes cleared.
check "openssl verifies the block over the region with the two fields zero" bash -c "
    python3 - signed.exe $checksum_at $entry_at <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
checksum, entry = int(sys.argv[2]), int(sys.argv[3])
table = struct.unpack_from('<I', b, entry)[0]
while b[table - 1] == 0:
    table -= 1
assert b[table - 8:table] == b'KVOSignd'
b[checksum:checksum + 4] = bytes(4)
b[entry:entry + 8] = bytes(8)
open('cleared.bin', 'wb').write(b[:table - 48])
open('sig.raw', 'wb').write(b[table - 48:table - 8])
PY
    md5_of cleared.bin \$(size_of cleared.bin) >digest.bin && to_der sig.raw sig.der &&
    openssl pkeyutl -verify -pubin -inkey pub.pem -sigfile sig.der -in digest.bin | grep -q 'Verified Successfully'"
check "any other changed byte is refused" bash -c "
    for at in 0 $((checksum_at - 1)) $((checksum_at + 4)) $((entry_at - 1)) $((entry_at + 8)) \$(size_of '$STUB') $((n - 1)); do
        cp signed.exe bad.exe
        flip_byte bad.exe \$at
        out=\$('$SFXMAKE' verify bad.exe --pubkey pub.pem) && exit 1
        echo \"\$out\" | grep -q '^FAILED signature' || exit 1
    done"
# Signed the old way: the stub's own checksum kept, no certificate table, every byte counting.
{ head -c "$checksum_at" setup1.exe; tail -c +$((checksum_at + 1)) "$STUB" | head -c 4; tail -c +$((checksum_at + 5)) setup1.exe | head -c $((n - checksum_at - 4)); } >old-region.bin
openssl_signed old-region.bin "$n" old-way.exe key.pem
check "the stub's checksum is not zero" bash -c "[ \$(hex_at old-way.exe $checksum_at 4) != 00000000 ]"
check "a launcher signed the old way verifies" bash -c "'$SFXMAKE' verify old-way.exe --pubkey pub.pem | grep -q '^OK'"
"$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in old-way.exe -out old-way-signed.exe >/dev/null 2>&1
check "Authenticode over one signed the old way breaks it, and verify says why" bash -c "'$SFXMAKE' verify old-way-signed.exe --pubkey pub.pem | grep -q 'certificate table follows'"
refused "missing input file" "nothing.txt: No such file" sign --key key.pem --binary nothing.txt
refused "missing key file" "none.pem: No such file" build --stub "$STUB" --key none.pem --main in/setup.exe -o x.exe
refused "key of the wrong size" "2048-bit p and a 224-bit q" sign --key big.pem --binary data.bin -o x
refused "RSA key under 3072 bits" "an RSA key of 1024 bits; the launcher checks RSA keys of 3072 to 4096 bits only" sign --key rsa.pem --binary data.bin -o x
refused "unreadable PEM" "not a PEM file" record --key garbage.pem data.bin -o x
refused "encrypted traditional key" "encrypted" sign --key encrypted-traditional.pem --binary data.bin -o x
refused "encrypted PKCS#8 key" "encrypted" sign --key encrypted-pkcs8.pem --binary data.bin -o x
refused "public key to sign with" "private key" sign --key pub.pem --binary data.bin -o x
refused "file of 2 GiB" "2 GiB" sign --key key.pem --binary huge.bin -o x
refused "name with a directory part" "not a plain file name" build --stub "$STUB" --key key.pem --main in/setup.exe --raw 'sub\x.txt=in/setup.ini' -o x.exe
refused "name with a slash" "not a plain file name" build --stub "$STUB" --key key.pem --main in/setup.exe --raw '../x.txt=in/setup.ini' -o x.exe
refused "name Windows cannot hold" "cannot hold" build --stub "$STUB" --key key.pem --main in/setup.exe --raw 'what?.txt=in/setup.ini' -o x.exe
refused "two entries of one name" "same name" build --stub "$STUB" --key key.pem --main in/setup.exe --raw SETUP.EXE=in/setup.ini -o x.exe
refused "no main program" "--main" build --stub "$STUB" --key key.pem --raw in/setup.ini -o x.exe
# The image check says what is wrong with it; no key check offers --allow-foreign-stub for it.
refused "stub that is no executable" "not a Windows executable (no MZ and PE headers" build --stub data.bin --key key.pem --main in/setup.exe -o x.exe
refused "stub command on no executable" "not a Windows executable (no MZ header)" stub --stub data.bin --key key.pem -o x.exe
refused "unknown option" "--bogus" list setup1.exe --bogus
refused "unknown option among required ones" "--bogus" build --stub "$STUB" --key key.pem --main in/setup.exe -o x.exe --bogus
refused "unknown subcommand" "frobnicate" frobnicate
refused "sign without a kind" "Exactly 1 option from [--binary,--text]" sign --key key.pem data.bin
refused "sign with both kinds" "2 were given" sign --key key.pem --binary --text data.bin
refused "bad --time" "not a time" build --stub "$STUB" --key key.pem --main in/setup.exe --time yesterday -o x.exe
refused "list of a missing file" "nothing.exe: No such file" list nothing.exe
refused "verify of a missing file" "nothing.exe: No such file" verify nothing.exe
refused "list of a file of 2 GiB" "2 GiB" list huge.bin
refused "extract of a file that fails verification" "signature" extract resigned.exe out2 --pubkey ossl.pub.pem
check "nothing half-written" bash -c '! ls x x.exe *.sfxmake-tmp 2>/dev/null | grep -q .'

# --- which key: fingerprints by OpenSSL and sha256sum, the first 8 bytes of SHA-256 over the DER
fp_key=$(fingerprint pub.pem) fp_ossl=$(fingerprint ossl.pub.pem)
check "the two keys differ" test "$fp_key" != "$fp_ossl"
check "list names the key a stub trusts" bash -c "'$SFXMAKE' list stub.exe | grep -qx 'trusted key $fp_key'"
check "list names the key a launcher trusts" bash -c "'$SFXMAKE' list setup1.exe | grep -qx 'trusted key $fp_key'"
check "verify checks with the image's key" bash -c "
    '$SFXMAKE' verify setup1.exe >out.txt && grep -qx \"key         $fp_key (trusted by the launcher's own image)\" out.txt"
check "verify names --pubkey" bash -c "
    '$SFXMAKE' verify setup1.exe --pubkey pub.pem | grep -qx \"key         $fp_key (--pubkey pub.pem)\""
check "extract checks with the image's key and says so" bash -c "
    '$SFXMAKE' extract setup1.exe out-own | grep -qx \"key         $fp_key (trusted by the launcher's own image)\" &&
    cmp out-own/setup.ovr in/setup.exe"
check "a key the stub does not trust is told from a changed file" bash -c "
    '$SFXMAKE' verify setup1.exe --pubkey ossl.pub.pem | grep -qF 'checked with a key the stub does not trust: its image trusts $fp_key' &&
    cp setup1.exe changed.exe && flip_byte changed.exe 100 &&
    '$SFXMAKE' verify changed.exe | grep -qF 'the file changed after signing'"
refused "a stub that trusts another key" "the stub trusts key $fp_key, the signing key is $fp_ossl" \
    build --stub stub.exe --key ossl.pem --main in/setup.exe -o x.exe
check "--allow-foreign-stub packs it, and verify tells why it fails" bash -c "
    '$SFXMAKE' build --stub stub.exe --key ossl.pem --main in/setup.exe -o foreign.exe --allow-foreign-stub &&
    ! '$SFXMAKE' verify foreign.exe >out.txt && grep -q '^FAILED signature' out.txt &&
    '$SFXMAKE' verify foreign.exe --pubkey ossl.pub.pem | grep -q '^OK'"
keyless_copy stub.exe keyless.exe
refused "a stub that names no key" "no trusted key found" build --stub keyless.exe --key key.pem --main in/setup.exe -o x.exe
check "list of a stub that names no key" bash -c "'$SFXMAKE' list keyless.exe | grep -q '^trusted key none found'"
check "--allow-foreign-stub packs a stub that names no key" \
    "$SFXMAKE" build --stub keyless.exe --key key.pem --main in/setup.exe -o keyless-setup.exe --allow-foreign-stub -q
# Nothing names a key to check it with, and this sfxmake has none built in (the default): verify and
# extract check nothing, print nothing on stdout, write nothing, and ask for --pubkey in one line.
no_key="keyless-setup.exe: its image names no key to check with, and this sfxmake has none built in: give the signer's public key with --pubkey"
refused "verify of a launcher whose stub names no key, without --pubkey" "$no_key" verify keyless-setup.exe
check "... nothing on stdout" test ! -s refused.out
refused "extract of a launcher whose stub names no key, without --pubkey" "$no_key" extract keyless-setup.exe keyless-out
check "... nothing on stdout, nothing written" bash -c '[ ! -s refused.out ] && [ ! -e keyless-out ]'
check "with --pubkey, verify checks it with that key" bash -c "
    '$SFXMAKE' verify keyless-setup.exe --pubkey pub.pem >out.txt && grep -qx 'key         $fp_key (--pubkey pub.pem)' out.txt &&
    grep -q '^OK' out.txt"
check "with --pubkey, extract unpacks it" bash -c "
    '$SFXMAKE' extract keyless-setup.exe keyless-out --pubkey pub.pem -q && cmp keyless-out/setup.ovr in/setup.exe"
refused "a finished setup as the stub" "already ends in a signature block" build --stub setup1.exe --key key.pem --main in/setup.exe -o x.exe
head -c -48 setup1.exe >unsigned-setup.exe
refused "a packed setup without its block as the stub" "already carries an archive" \
    build --stub unsigned-setup.exe --key key.pem --main in/setup.exe -o x.exe --allow-foreign-stub
check "--version prints the version, and that no key is built in" bash -c "
    '$SFXMAKE' --version >out.txt && [ \$(wc -l <out.txt) -eq 2 ] && grep -Eqx 'sfxmake [0-9]+\.[0-9]+\.[0-9]+' out.txt &&
    grep -qx 'built-in key none: a file that names no key is checked only with --pubkey' out.txt"

# --- the blank stub: stamped with the signing key by build and by stub, branded, or packed as it is
cp "$BLANK" blank.exe
python3 "$HERE/../support/make_test_icon.py" product.ico
check "list calls a blank stub blank" bash -c "'$SFXMAKE' list blank.exe | grep -qx 'trusted key none (a blank stub: build or stub writes the signing key into it)'"
check "verify calls a blank stub blank" bash -c "
    ! '$SFXMAKE' verify blank.exe >out.txt && grep -q '^FAILED .*blank stub that trusts no key' out.txt"
check "build stamps the blank stub with the signing key" bash -c "
    '$SFXMAKE' build --stub blank.exe --key key.pem --main in/setup.exe -o blank-setup.exe -q &&
    '$SFXMAKE' list blank-setup.exe | grep -qx 'trusted key $fp_key' &&
    '$SFXMAKE' verify blank-setup.exe | grep -q '^OK' && cmp blank.exe '$BLANK'"
check "--allow-foreign-stub packs the blank stub unstamped, and verify says no launcher accepts it" bash -c "
    '$SFXMAKE' build --stub blank.exe --key key.pem --main in/setup.exe -o unstamped.exe -q --allow-foreign-stub &&
    ! '$SFXMAKE' verify unstamped.exe >out.txt && grep -q '^FAILED .*blank stub that trusts no key' out.txt"
check "stub stamps with a public key, and build packs that stub as it is" bash -c "
    '$SFXMAKE' stub --stub blank.exe --key pub.pem -o stamped.exe &&
    '$SFXMAKE' list stamped.exe | grep -qx 'trusted key $fp_key' &&
    '$SFXMAKE' build --stub stamped.exe --key key.pem --main in/setup.exe -o stamped-setup.exe -q --time 1000000000 &&
    '$SFXMAKE' build --stub blank.exe --key key.pem --main in/setup.exe -o blank-setup2.exe -q --time 1000000000 &&
    cmp stamped-setup.exe blank-setup2.exe"
refused "a stamped stub with another key" "the stub trusts key $fp_key, the signing key is $fp_ossl" \
    build --stub stamped.exe --key ossl.pem --main in/setup.exe -o x.exe
refused "stub on a stub stamped with another key" "the stub trusts key $fp_key" stub --stub stamped.exe --key ossl.pem -o x.exe
branding=(--icon product.ico --version-number 4.0.1 --version-info "ProductName=Prödukt 製品" --version-info CompanyName=Acme)
check "a stub branded by stub packs into the launcher that build brands itself" bash -c "
    '$SFXMAKE' stub --stub blank.exe --key key.pem ${branding[*]@Q} -o branded.exe &&
    '$SFXMAKE' build --stub branded.exe --key key.pem --main in/setup.exe -o branded1.exe -q --time 1000000000 &&
    '$SFXMAKE' build --stub blank.exe --key key.pem --main in/setup.exe -o branded2.exe -q --time 1000000000 ${branding[*]@Q} &&
    cmp branded1.exe branded2.exe && '$SFXMAKE' verify branded1.exe | grep -q '^OK' && ! cmp -s branded.exe stamped.exe"
if [ -n "${SFXMAKE_LINUX:-}" ]; then
    check "the Linux sfxmake brands the same bytes" bash -c "
        '$SFXMAKE_LINUX' stub --stub blank.exe --key key.pem ${branding[*]@Q} -o branded-linux.exe && cmp branded.exe branded-linux.exe"
fi
printf 'not an icon' >bad.ico
head -c 100 product.ico >short.ico
refused "an unknown version text" "give NAME=VALUE with NAME one of ProductName CompanyName" \
    stub --stub blank.exe --key key.pem --version-info Product=Acme -o x.exe
refused "a version number of five parts" "one to four numbers 0..65535" stub --stub blank.exe --key key.pem --version-number 1.2.3.4.5 -o x.exe
refused "a version number past 65535" "one to four numbers 0..65535" build --stub blank.exe --key key.pem --main in/setup.exe --version-number 70000 -o x.exe
refused "an icon that is no icon" "bad.ico: not an icon file" stub --stub blank.exe --key key.pem --icon bad.ico -o x.exe
refused "an icon cut short" "short.ico: an icon file whose image 1 of 4 lies outside the file" \
    build --stub blank.exe --key key.pem --main in/setup.exe --icon short.ico -o x.exe
refused "a clip that is no AVI" "product.ico: not an AVI file" stub --stub blank.exe --key key.pem --clip product.ico -o x.exe
refused "a missing icon" "missing.ico" stub --stub blank.exe --key key.pem --icon missing.ico -o x.exe
refused "stub -o its own stub" "the output is the input" stub --stub blank.exe --key key.pem -o ./blank.exe
refused "stub -o its icon" "the output is the input" stub --stub blank.exe --key key.pem --icon product.ico -o product.ico
python3 "$HERE/../../sfxstub/res/make_clip.py" clip.avi
refused "stub -o its clip" "the output is the input" stub --stub blank.exe --key key.pem --clip clip.avi -o clip.avi
printf '[default]\nProgressTitle = Acme Tool Setup\n' >messages.txt
refused "stub -o its messages file" "the output is the input" stub --stub blank.exe --key key.pem --messages messages.txt -o messages.txt
refused "build -o its messages file" "the output is the input" \
    build --stub blank.exe --key key.pem --main in/setup.exe --messages messages.txt -o messages.txt
refused "stub -o its key" "the output is the input" stub --stub blank.exe --key key.pem -o key.pem
refused "stub of a finished setup" "already ends in a signature block" stub --stub blank-setup.exe --key key.pem -o x.exe
"$OSSLSIGNCODE" sign -certs ac.crt -key ac.key -in blank.exe -out authenticode-blank.exe >/dev/null 2>&1
refused "stub of an Authenticode-signed stub" "certificate table" stub --stub authenticode-blank.exe --key key.pem -o x.exe
check "refused stubs and builds write nothing" bash -c "[ ! -e x.exe ] && cmp blank.exe '$BLANK'"

# --- an output is never one of the inputs, however it is spelt; the input stays as it was
ln in/setup.exe linked-main.exe
ln -s in/setup.exe symlinked-main.exe
ln data.bin linked-data.bin
ln -s data.bin symlinked-data.bin
ln key.pem linked-key.pem
# NAME | INPUT THAT MUST SURVIVE | sfxmake arguments
while IFS='|' read -r name input arguments; do
    cp "$input" before.bin
    eval "refused \"$name\" 'the output is the input' $arguments"
    check "$name: the input is unchanged" cmp "$input" before.bin
done <<'CASES'
build -o the main program|in/setup.exe|build --stub stub.exe --key key.pem --main in/setup.exe -o in/setup.exe
build -o ./ the main program|in/setup.exe|build --stub stub.exe --key key.pem --main in/setup.exe -o ./in/setup.exe
build -o a hard link to the main program|in/setup.exe|build --stub stub.exe --key key.pem --main in/setup.exe -o linked-main.exe
build -o a symlink to the main program|in/setup.exe|build --stub stub.exe --key key.pem --main in/setup.exe -o symlinked-main.exe
build -o the stub|stub.exe|build --stub stub.exe --key key.pem --main in/setup.exe -o ./stub.exe
build -o the key|key.pem|build --stub stub.exe --key key.pem --main in/setup.exe -o linked-key.pem
build -o a raw entry|in/setup.ini|build --stub stub.exe --key key.pem --main in/setup.exe --raw ini=in/setup.ini -o in/setup.ini
build -o a text entry|in/setup.ini|build --stub stub.exe --key key.pem --main in/setup.exe --text in/setup.ini -o ./in//setup.ini
record -o its input|data.bin|record --key key.pem data.bin -o data.bin
record -o ./ its input|data.bin|record --key key.pem data.bin -o ./data.bin
record -o a hard link to its input|data.bin|record --key key.pem data.bin -o linked-data.bin
record -o a symlink to its input|data.bin|record --key key.pem data.bin -o symlinked-data.bin
record -o its key|key.pem|record --key key.pem data.bin -o key.pem
sign -o its input|data.bin|sign --key key.pem --binary data.bin -o data.bin
sign -o ./ its input|data.bin|sign --key key.pem --binary data.bin -o ./data.bin
sign -o a hard link to its input|data.bin|sign --key key.pem --binary data.bin -o linked-data.bin
sign -o a symlink to its input|data.bin|sign --key key.pem --binary data.bin -o symlinked-data.bin
CASES
check "an output that does not exist yet is written" bash -c "'$SFXMAKE' record --key key.pem data.bin -o fresh.rec && [ -s fresh.rec ]"

# Progress on stderr: a bar redrawn in place on a terminal, one line in a pipe, nothing with --quiet.
seq 1 400000 >in/numbers.txt
under_terminal() {  # runs sfxmake with stderr on a pseudo-terminal and prints what it drew there
    python3 - "$SFXMAKE" "$@" <<'PY'
import os, pty, re, subprocess, sys
master, slave = pty.openpty()
status = subprocess.call(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
drawn = b""
while True:
    try:
        piece = os.read(master, 65536)
    except OSError:
        break
    if not piece:
        break
    drawn += piece
# Wine's console host redraws what a Windows program writes with escape sequences of its own
# (the cursor hidden and moved): dropped, they leave the text the program drew.
drawn = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", drawn)
sys.stdout.write(drawn.decode(errors="replace"))
sys.exit(status)
PY
}
export -f under_terminal
export SFXMAKE
BUILD_NUMBERS=(build --stub stub.exe --key key.pem --main in/setup.exe --record in/numbers.txt --time 1000000000)
check "build draws a bar on a terminal" bash -c "under_terminal ${BUILD_NUMBERS[*]} -o bar.exe >drawn.txt &&
    grep -q \$'\\r'build drawn.txt && grep -q 'MiB/s' drawn.txt && grep -q '100%' drawn.txt && [ \"\$(tail -c 1 drawn.txt | od -An -c | tr -d ' ')\" = '\\n' ]"
check "build --quiet prints nothing, and the launcher is the same" bash -c "'$SFXMAKE' ${BUILD_NUMBERS[*]} -o quiet.exe --quiet 2>quiet.err &&
    [ ! -s quiet.err ] && '$SFXMAKE' ${BUILD_NUMBERS[*]} -o piped.exe 2>/dev/null && cmp quiet.exe piped.exe && cmp quiet.exe bar.exe"
# Work of a moment gets no line in a pipe: with stdout and stderr in one file, each command's own
# output stands there alone. (Work that took a while gets its line: below, once large.txt is made.)
check "build in a pipe prints nothing for work of a moment" bash -c "
    '$SFXMAKE' build --stub stub.exe --key key.pem --main in/setup.exe -o moment.exe 2>moment.err >/dev/null && [ ! -s moment.err ]"
while IFS='|' read -r name arguments; do
    check "$name of a moment, stdout and stderr in one file: its own output alone" bash -c "
        '$SFXMAKE' ${arguments//OUT/alone} >alone.txt 2>alone.err && [ ! -s alone.err ] &&
        '$SFXMAKE' ${arguments//OUT/both} >both.txt 2>&1 && cmp alone.txt both.txt"
done <<'CASES'
list of a stub|list stub.exe
list|list setup1.exe
verify|verify setup1.exe --pubkey pub.pem
extract|extract setup1.exe OUT --pubkey pub.pem
CASES
check "verify draws a bar on a terminal" bash -c "under_terminal verify piped.exe --pubkey pub.pem >drawn.txt && grep -q \$'\\r'verify drawn.txt"
check "the same launcher for every number of jobs" bash -c "'$SFXMAKE' ${BUILD_NUMBERS[*]} -o one.exe -q --jobs 1 && '$SFXMAKE' ${BUILD_NUMBERS[*]} -o three.exe -q --jobs 3 && cmp one.exe three.exe && cmp one.exe piped.exe"
# A "%NAME%" the launcher does not expand: one warning line each on stderr, and the build goes on.
while IFS='|' read -r name template warned; do
    check "--template $name" bash -c "'$SFXMAKE' build --stub stub.exe --key key.pem --main in/setup.exe -q \
        --template '$template' -o template.exe 2>template.err && [ -s template.exe ] &&
        [ \"\$(grep -o 'warning: --template holds [^ ,]*' template.err | sed 's/.* //' | paste -sd ' ')\" = '$warned' ] &&
        [ \"\$(wc -l <template.err)\" -eq \$(echo '$warned' | wc -w) ]"
done <<'CASES'
with the launcher's four|/x "%TMPPATH%" %CMDLINE% %SFXNAME% %SRCPATH%|
with one unknown name|/lang %LANG% "%TMPPATH%" %CMDLINE%|%LANG%
in another letter case|/sfx "%tmppath%" %CMDLINE% %LANG%|%tmppath% %LANG%
CASES
refused "no jobs" "--jobs" "${BUILD_NUMBERS[@]}" -o x.exe --jobs 0

# Interrupted while it writes: nothing under the output name, and no temporary file left.
head -c 50000000 /dev/zero | tr '\0' 'a' >in/large.txt
seq 1 3000000 >>in/large.txt
interrupted() {  # interrupted SIGNAL EXIT-STATUS
    "$SFXMAKE" build --stub stub.exe --key key.pem --main in/setup.exe --record in/large.txt --jobs 1 -o cut.exe -q &
    local pid=$! waited=0
    while ! compgen -G 'cut.exe.*.sfxmake-tmp' >/dev/null && [ $waited -lt 500 ]; do sleep 0.01; waited=$((waited + 1)); done
    kill -"$1" $pid
    wait $pid
    local status=$?
    [ $status -eq "$2" ] || { echo "exit status $status"; return 1; }
    [ ! -e cut.exe ] && ! compgen -G 'cut.exe*.sfxmake-tmp' >/dev/null
}
export -f interrupted
check "an interrupted build leaves nothing" interrupted INT 130
# A service manager or CI runner stops a job with SIGTERM; Wine passes no such signal on.
if [ -z "$WINDOWS" ]; then check "a terminated build leaves nothing" interrupted TERM 143; fi
# Work that took a while, however fast this machine: the build is stopped for a second and a half
# on the way. In a pipe, its one line at the end.
descendants() { local child; for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done; }
export -f descendants
took_a_while() {
    "$SFXMAKE" build --stub stub.exe --key key.pem --main in/setup.exe --record in/large.txt --jobs 1 -o long.exe \
        2>long.err >/dev/null &
    local pid=$! waited=0
    while ! compgen -G 'long.exe.*.sfxmake-tmp' >/dev/null && [ $waited -lt 500 ]; do sleep 0.01; waited=$((waited + 1)); done
    # Through a runner, the program is a process below the one started here: stop them all.
    local tree
    tree=$(descendants $pid)
    kill -STOP $pid $tree && sleep 1.5 && kill -CONT $pid $tree
    wait $pid || return 1
    cat long.err
    [ "$(wc -l <long.err)" -eq 1 ] && grep -Eq '^sfxmake: build [0-9.]+ MiB in [0-9.]+ s \([0-9.]+ MiB/s\)$' long.err
}
export -f took_a_while
check "build in a pipe prints one line at the end of work that took a while" took_a_while
rm -f in/large.txt

# Two builds of one output at once, as two CI jobs or two rules of a parallel make start them, told
# apart by their --sfx-name: both succeed, and the name holds the whole file of one of them. A
# killed run's temporary files (the old fixed name, and one of this naming) stay as they were and
# block nothing.
seq 1 600000 >in/middle.txt
if [ -n "$WINDOWS" ]; then ROUNDS=10; else ROUNDS=30; fi
concurrent() {
    local args=(build --stub stub.exe --key key.pem --main in/setup.exe --record in/middle.txt --time 1600000000 --jobs 1 -q)
    "$SFXMAKE" "${args[@]}" --sfx-name first -o first.exe && "$SFXMAKE" "${args[@]}" --sfx-name second -o second.exe || return 1
    "$SFXMAKE" verify first.exe --pubkey pub.pem -q | grep -q '^OK' && "$SFXMAKE" verify second.exe --pubkey pub.pem -q | grep -q '^OK' || return 1
    printf 'left by a killed run' >both.exe.sfxmake-tmp
    printf 'left by a killed run' >both.exe.1-0.sfxmake-tmp
    local round firsts=0 seconds=0
    for ((round = 0; round < ROUNDS; round++)); do
        "$SFXMAKE" "${args[@]}" --sfx-name first -o both.exe 2>one.err & local one=$!
        "$SFXMAKE" "${args[@]}" --sfx-name second -o both.exe 2>two.err & local two=$!
        wait $one || { echo "round $round: the first build failed: $(cat one.err)"; return 1; }
        wait $two || { echo "round $round: the second build failed: $(cat two.err)"; return 1; }
        if cmp -s both.exe first.exe; then firsts=$((firsts + 1));
        elif cmp -s both.exe second.exe; then seconds=$((seconds + 1));
        else echo "round $round: both.exe is neither build's file"; return 1; fi
        [ "$(ls both.exe*.sfxmake-tmp | wc -l)" -eq 2 ] || { echo "round $round: temporary files: $(ls both.exe*.sfxmake-tmp)"; return 1; }
    done
    [ "$(cat both.exe.sfxmake-tmp both.exe.1-0.sfxmake-tmp)" = "left by a killed runleft by a killed run" ] || return 1
    echo "$ROUNDS rounds: the first build's file stayed $firsts times, the second's $seconds times"
}
export -f concurrent
export ROUNDS
if concurrent >concurrent.out 2>&1; then passed=$((passed + 1)); sed 's/^/    /' concurrent.out; else
    failed=$((failed + 1)); echo "FAIL: two builds of one output at once"; sed 's/^/    /' concurrent.out | head -n 20
fi
rm -f in/middle.txt

for command in keygen pubkey sign record build stub list verify extract help; do
    check "$command --help" bash -c "'$SFXMAKE' $command --help | grep -q Usage"
done
check "--help" bash -c "'$SFXMAKE' --help | grep -q build"
check "help messages names every text" bash -c "'$SFXMAKE' help messages | grep -c -E '^  (Error(Caption|Text)|Stage(Open|ExtractMain|ExtractFiles|Spawn)|Refusal(Text|Caption)|RestartText|ProgressTitle): ' | grep -qx 10"
check "build --help says both image kinds are stubs" bash -c "'$SFXMAKE' build --help | grep -qF 'PE32 or PE32+'"

finish
