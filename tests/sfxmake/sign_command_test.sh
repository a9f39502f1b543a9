#!/usr/bin/env bash
# Authenticode signing inside the build: the release engineer's commands run on the finished setup
# under its temporary name, and only a setup whose table ends the file, whose other bytes are as
# built and whose maker's signature holds takes the output's name. Every refusal leaves nothing.
# Usage: sign_command_test.sh SFXMAKE STUB KEYS_DIR STAND_IN OSSLSIGNCODE
#   STAND_IN: the signing stand-in (signing_stand_in.cpp) of sfxmake's own platform
# With SFXMAKE_RUNNER set (the Windows tree's wine-run) sfxmake.exe runs under Wine, and the
# commands run through cmd.exe there; osslsigncode, a Linux program, is then left to the native run.
set -uo pipefail
SFXMAKE=$(realpath "$1") STUB=$(realpath "$2") KEYS=$(realpath "$3") STAND_IN=$(realpath "$4") OSSLSIGNCODE=$5
HERE=$(dirname "$(realpath "$0")")
source "$HERE/cli_support.sh"

cp "$KEYS/test-key.pem" key.pem
cp "$KEYS/test-key.pub.pem" pub.pem
mkdir in
printf 'Read me.\r\n' >in/readme.txt
cp "$STUB" in/setup.exe  # a Windows program without a signature of its own
# Named after this run, so that a stand-in of another run (a parallel one, a fault pass) is not
# taken for one of ours still running.
SIGNER_NAME=signer-$$
if [ -n "$WINDOWS" ]; then
    cp "$STAND_IN" "$SIGNER_NAME.exe" && SIGNER=$SIGNER_NAME.exe
    sign_here() { "$SFXMAKE_RUNNER" "$WORK/$SIGNER_NAME.exe" "$@"; }
else
    cp "$STAND_IN" "$SIGNER_NAME" && SIGNER=./$SIGNER_NAME
    sign_here() { "./$SIGNER_NAME" "$@"; }
fi
# The setup program signed, as a release's is, so that no warning stands beside a refusal.
cp in/setup.exe in/signed-setup.exe && sign_here sign in/signed-setup.exe
BUILD=(build --stub "$STUB" --key key.pem --main setup.exe=in/signed-setup.exe --text in/readme.txt --time 0 -q)

# Nothing under NAME, no temporary file of sfxmake's beside it, and no stand-in still running.
nothing_left() {
    [ ! -e "$1" ] && ! compgen -G "$1.*.sfxmake-tmp" >/dev/null || { ls -a; return 1; }
    ! pgrep -f "$SIGNER_NAME(\.exe)? wait" >/dev/null || { echo "a signing command still runs"; return 1; }
}

signed_and_verified() {  # OUTPUT: an Authenticode table, and the maker's signature holding
    "$SFXMAKE" list "$1" | grep -q '^authenticode certificate table at [0-9]*, [0-9]* bytes' &&
        "$SFXMAKE" verify "$1" --pubkey pub.pem | grep -q '^OK' &&
        ! compgen -G "$1.*.sfxmake-tmp" >/dev/null
}

# --- the two forms, and two commands in their order
built_signed() {  # OUTPUT COMMAND...: built with these signing commands, signed and verifying
    local output=$1 args=() command
    shift
    for command in "$@"; do args+=(--sign-command "$command"); done
    "$SFXMAKE" "${BUILD[@]}" "${args[@]}" -o "$output" && signed_and_verified "$output"
}
check "in place: {file}" built_signed inplace.exe "$SIGNER sign {file}"
check "a new file: {in} and {out}" built_signed newfile.exe "$SIGNER copy-and-sign {in} {out}"
unsigned_said() {
    "$SFXMAKE" "${BUILD[@]}" -o plain.exe &&
        "$SFXMAKE" list plain.exe | grep -qx 'authenticode none (no certificate table)' &&
        "$SFXMAKE" verify plain.exe --pubkey pub.pem | grep -qx 'authenticode none (no certificate table)'
}
check "unsigned: list and verify say so" unsigned_said
two_in_order() {
    rm -f order.log
    SIGN_STAND_IN_LOG=order.log "$SFXMAKE" "${BUILD[@]}" --sign-command "$SIGNER sign {file}" \
        --sign-command "$SIGNER copy-and-sign {in} {out}" -o two.exe || return 1
    signed_and_verified two.exe || return 1
    cat order.log
    [ "$(wc -l <order.log)" -eq 2 ] &&
        grep -Eq '^sign two\.exe\.[0-9]+-[0-9]+\.sfxmake-tmp$' <(sed -n 1p order.log) &&
        grep -Eq '^copy-and-sign two\.exe\.[0-9]+-[0-9]+\.sfxmake-tmp two\.exe\.[0-9]+-[0-9]+\.sfxmake-tmp$' \
            <(sed -n 2p order.log)
}
check "two commands run in their order on the one setup" two_in_order

# --- refusals: nothing at the output's name and no temporary file, and which command or check
# NAME | EXPECTED TEXT | one or two commands, ';;' apart
while IFS='|' read -r name expected commands; do
    args=()
    while IFS= read -r command; do args+=(--sign-command "$command"); done < <(echo "$commands" | sed 's/;;/\n/')
    refused "$name" "$expected" "${BUILD[@]}" "${args[@]}" -o refused.exe
    check "$name: nothing left" nothing_left refused.exe
done <<CASES
the command fails|the first --sign-command failed with exit status 3|$SIGNER fail {file}
the second command fails|the second --sign-command failed with exit status 3|$SIGNER sign {file};;$SIGNER fail {file}
a byte appended after the table|does not end the file|$SIGNER append-byte {file}
a byte of the archive changed|bytes before the certificate table changed|$SIGNER change-archive {file}
a table not aligned to 8 bytes|is not aligned to 8 bytes|$SIGNER misaligned {file}
8 zero bytes more before the table|not where the setup ended|$SIGNER gap {file}
no zeros before the table|the bytes that align the certificate table are not zero|$SIGNER odd-padding {file}
an entry of an unknown revision|holds no well-formed certificate entry at|$SIGNER bad-revision {file}
a bare certificate, no signature|holds no Authenticode signature (PKCS#7 signed data)|$SIGNER x509-only {file}
a new file written, then a failure|the first --sign-command failed with exit status 4|$SIGNER copy-and-sign {in} {out} && exit 4
no table written|carries no certificate table|$SIGNER no-table {file}
no new file written|the first --sign-command wrote no file at {out}|$SIGNER no-table {in} {out}
no placeholder|the first --sign-command names the setup by {file}|$SIGNER sign setup.exe
{in} without {out}|names the setup by {file} (signed in place), or by {in} and {out}|$SIGNER sign {in}
{file} beside {out}|the second --sign-command names the setup by|$SIGNER sign {file};;$SIGNER copy-and-sign {file} {out}
all three placeholders|the first --sign-command names the setup by|$SIGNER copy-and-sign {in} {out} {file}
CASES
# Placeholders are checked before anything is packed: not even a temporary file was made.
# Alignment is only seen where the unsigned setup does not end on a multiple of 8 bytes.
unaligned_setup() { "$SFXMAKE" "${BUILD[@]}" -o unaligned.exe && [ $(( $(size_of unaligned.exe) % 8 )) -ne 0 ]; }
check "the unsigned setup ends off a multiple of 8 (else change in/readme.txt)" unaligned_setup

# What a command leaves running in the background is ended with it: nothing writes later.
background_ended() {
    "$SFXMAKE" "${BUILD[@]}" --sign-command "$SIGNER wait in/readme.txt & $SIGNER sign {file}" -o background.exe &&
        signed_and_verified background.exe && sleep 1 && ! pgrep -f "$SIGNER_NAME(\.exe)? wait" >/dev/null
}
if [ -z "$WINDOWS" ]; then check "what a command leaves running is ended" background_ended; fi

# A command past its time is ended with all it started.
timed_out() {
    rm -f ./*.waiting
    "$SFXMAKE" "${BUILD[@]}" --sign-command "$SIGNER wait {file}" --sign-timeout 2 -o late.exe 2>late.err
    local status=$?
    cat late.err
    [ $status -eq 1 ] && grep -q 'the first --sign-command ran past --sign-timeout 2 s and was ended' late.err &&
        compgen -G 'late.exe.*.waiting' >/dev/null && nothing_left late.exe
}
check "a command past --sign-timeout is ended" timed_out

# Interrupted while a command runs: the command ends too, and nothing is left.
interrupted_while_signing() {
    rm -f ./*.waiting
    "$SFXMAKE" "${BUILD[@]}" --sign-command "$SIGNER wait {file}" -o cut.exe &
    local pid=$! waited=0
    while ! compgen -G 'cut.exe.*.waiting' >/dev/null && [ $waited -lt 3000 ]; do sleep 0.01; waited=$((waited + 1)); done
    kill -INT $pid
    wait $pid
    local status=$?
    [ $status -eq 130 ] || { echo "exit status $status"; return 1; }
    sleep 1
    nothing_left cut.exe
}
check "interrupted while signing" interrupted_while_signing
rm -f ./*.waiting

if [ -z "$WINDOWS" ]; then
    # On a terminal the command gets it while it runs, as a token asking for its PIN needs: a read
    # from a group the terminal does not belong to would stop it until --sign-timeout ends it.
    pin_from_terminal() {
        local command
        command=$(printf '%q ' "$SFXMAKE" "${BUILD[@]}" --sign-timeout 20 -o pin.exe \
            --sign-command "printf 'PIN: '; read -r pin; test \"\$pin\" = 1234 && $SIGNER sign {file}")
        (sleep 1; printf '1234\n') | script -qec "$command" /dev/null >pin.out 2>&1
        cat pin.out
        grep -q 'PIN: ' pin.out && signed_and_verified pin.exe
    }
    check "a command reads a PIN from the terminal" pin_from_terminal
    # Ctrl+C on the terminal reaches the command, and sfxmake ends as interrupted.
    ctrl_c_on_terminal() {
        local command status
        rm -f ./*.waiting
        command=$(printf '%q ' "$SFXMAKE" "${BUILD[@]}" -o ctrl-c.exe --sign-command "$SIGNER wait {file}")
        (for _ in $(seq 300); do compgen -G 'ctrl-c.exe.*.waiting' >/dev/null && break; sleep 0.1; done
         printf '\003') |
            timeout 50 script -qec "$command" /dev/null >ctrl-c.out 2>&1
        status=$?
        cat ctrl-c.out
        [ $status -eq 130 ] && nothing_left ctrl-c.exe
    }
    check "Ctrl+C on the terminal ends the command and sfxmake" ctrl_c_on_terminal
    refused "a command killed" "the first --sign-command was ended by signal 9" "${BUILD[@]}" \
        --sign-command "$SIGNER sign {file} && kill -KILL \$\$" -o killed.exe
    check "a command killed: nothing left" nothing_left killed.exe
fi

# The command line is never shown: it may carry a PIN or a password.
secret_kept() {
    "$SFXMAKE" "${BUILD[@]}" --sign-command "$SIGNER fail {file} --pass hunter2-secret" -o secret.exe >secret.out 2>&1
    "$SFXMAKE" build --stub "$STUB" --key key.pem --main in/setup.exe --time 0 \
        --sign-command "$SIGNER sign {file} --pass hunter2-secret" -o secret.exe >>secret.out 2>&1 || return 1
    cat secret.out
    grep -q 'failed with exit status 3' secret.out && ! grep -q hunter2 secret.out
}
check "the command's text is never printed" secret_kept
# What the command prints reaches sfxmake's own streams, a CI job's log among them.
command_output_kept() {
    "$SFXMAKE" "${BUILD[@]}" --sign-command "$SIGNER sign {file} && echo said-by-the-command" -o said.exe \
        >said.out 2>&1 || return 1
    cat said.out
    grep -q said-by-the-command said.out && signed_and_verified said.exe
}
check "what the command prints reaches the log" command_output_kept

# A folder and a name with blanks, a quote, \$, %, & and Cyrillic letters, which the shell would
# otherwise split, expand or run: the command gets the path as one argument. cmd expands no
# variable in what an expansion gave it, but Wine's cmd does: under Wine the name between the
# percent signs is one that no environment defines, and one command takes one path. cmd runs the
# command with delayed expansion off, so !OS! stays as it is.
odd_path() {
    local folder="dir with 'quote' \$HOME %SFX_NO_SUCH% & !OS! Установка" name="Setup \$1 % & 'q' Установка.exe"
    local commands=(--sign-command "$SIGNER sign {file}")
    [ -n "$WINDOWS" ] || commands+=(--sign-command "$SIGNER copy-and-sign {in} {out}")
    mkdir -p "$folder"
    rm -f odd.log
    SIGN_STAND_IN_LOG=odd.log "$SFXMAKE" "${BUILD[@]}" "${commands[@]}" -o "$folder/$name" || return 1
    cat odd.log
    signed_and_verified "$folder/$name" || return 1
    local first second
    first=$(sed -n 1p odd.log) second=$(sed -n 2p odd.log)
    [[ $first == "sign $folder/$name".*.sfxmake-tmp ]] || return 1
    [ -n "$WINDOWS" ] || [[ $second == "copy-and-sign $folder/$name".*" $folder/$name".*.sfxmake-tmp ]]
}
check "a path with blanks, a quote, \$, %, & and Cyrillic letters" odd_path
# Without the percent signs, which Wine's cmd handles apart: a name that delayed expansion would
# change.
mkdir -p "bang !OS! dir"
check "a path with !OS! in it" built_signed "bang !OS! dir/bang !OS!.exe" "$SIGNER sign {file}"

# Security software judges the program a setup starts by its own signature: each unsigned Windows
# program packed is named once; a signed one, and a text, are not.
unsigned_warned() {
    "$SFXMAKE" build --stub "$STUB" --key key.pem --main in/setup.exe --record tool.dll=in/setup.exe \
        --record in/signed-setup.exe --text in/readme.txt --time 0 -q --sign-command "$SIGNER sign {file}" \
        -o warned.exe 2>warned.err || return 1
    cat warned.err
    [ "$(grep -c 'warning: .* is a Windows program without a valid Authenticode signature' warned.err)" -eq 2 ] &&
        grep -q 'warning: in/setup.exe is' warned.err && grep -q 'warning: tool.dll is' warned.err &&
        ! grep -q 'signed-setup\|readme' warned.err &&
        "$SFXMAKE" build --stub "$STUB" --key key.pem --main in/setup.exe --time 0 -q -o quiet.exe 2>quiet.err &&
        [ ! -s quiet.err ]
}
check "unsigned programs are named, only when signing" unsigned_warned

# --- osslsigncode itself, with a certificate authority and a code-signing certificate made here
if [ -z "$WINDOWS" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 -subj /CN=sfxstub-test-root \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj /CN=sfxstub-test-publisher \
        >/dev/null 2>&1
    printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' >signer.ext
    openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 -extfile signer.ext \
        -out signer.crt >/dev/null 2>&1
    export SFX_TEST_PFX_PASSWORD="pfx-pass-7f3a19"
    openssl pkcs12 -export -inkey signer.key -in signer.crt -certfile ca.crt -out signer.pfx \
        -passout env:SFX_TEST_PFX_PASSWORD >/dev/null 2>&1
    OSSL="$OSSLSIGNCODE sign -certs signer.crt -key signer.key"
    ossl_signatures() {  # OUTPUT COUNT
        "$OSSLSIGNCODE" verify -CAfile ca.crt -in "$1" >ossl.out 2>&1
        cat ossl.out
        grep -q "^Number of verified signatures: $2$" ossl.out
    }
    check "osslsigncode: one signature" built_signed ossl1.exe "$OSSL -h sha256 -in {in} -out {out}"
    check "osslsigncode verifies it" ossl_signatures ossl1.exe 1
    check "osslsigncode: SHA-1 and a nested SHA-256 signature" built_signed ossl2.exe \
        "$OSSL -h sha1 -in {in} -out {out}" "$OSSL -nest -h sha256 -in {in} -out {out}"
    check "osslsigncode verifies both" ossl_signatures ossl2.exe 2
    # The password comes from the environment when the command runs, and is never shown.
    pfx_from_environment() {
        "$SFXMAKE" "${BUILD[@]}" -o pfx.exe --sign-command \
            "$OSSLSIGNCODE sign -pkcs12 signer.pfx -pass \"\$SFX_TEST_PFX_PASSWORD\" -h sha256 -in {in} -out {out}" \
            >pfx.out 2>&1 || { cat pfx.out; return 1; }
        ossl_signatures pfx.exe 1 && ! grep -qF "$SFX_TEST_PFX_PASSWORD" pfx.out
    }
    check "a .pfx whose password the environment holds" pfx_from_environment
fi

finish
