#!/usr/bin/env python3
"""sfxstub_add_setup's rule, natively, running the tree's sfxmake through a wrapper that records
each run and its arguments: a build with nothing changed packs nothing; a build after any file the
setup is made of changed, or after an option changed, packs it again; every file is named as
sfxmake takes it, and the setup it packs, in a folder of the build the rule makes, lists the
entries under their names. Its SIGN_COMMAND, osslsigncode with a .pfx whose password the
environment holds when the build runs, signs every setup the rule packs, and the password stands in
no file of the build. The launcher's KEY is a strong one, its ENTRY_KEY the DSA key that signs the
records and texts.

    add_setup_test.py --cmake CMAKE --module sfxstubAddSetup.cmake --sfxmake SFXMAKE --data DIR
                      --key KEY.pem --entry-key ENTRY_KEY.pem --osslsigncode OSSLSIGNCODE --work DIR

DIR holds the tree's test blank stub (blank.exe), an icon (product.ico) and a clip (clip.avi).
"""
import argparse
import os
import re
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from build_files import files_holding  # noqa: E402

# The files the setup is made of, as the project names them, the option that reads each and how
# its value spells the file. A path with '=' in a file's name names no entry.
INPUTS = {
    "key.pem": ("--key", "{}"),
    "entry-key.pem": ("--entry-key", "{}"),
    "setup.exe": ("--main", "{}"),
    "package.bin": ("--record", "{}"),
    "setup.ini": ("--text", "{}"),
    "notes.txt": ("--raw", "readme.txt={}"),
    "data/a=b.txt": ("--raw", "{}"),
    "product.ico": ("--icon", "{}"),
    "clip.avi": ("--clip", "{}"),
    "messages.txt": ("--messages", "{}"),
}
PROJECT = """cmake_minimum_required(VERSION 3.20)
project(setup_rule NONE)
add_executable(sfxstub::sfxmake IMPORTED)
set_target_properties(sfxstub::sfxmake PROPERTIES IMPORTED_LOCATION "${SFXMAKE}")
include("${MODULE}")
sfxstub_add_setup(setup OUTPUT out/product-setup.exe FLAVOUR win32 KEY key.pem ENTRY_KEY entry-key.pem MAIN setup.exe
  RECORDS package.bin TEXTS setup.ini RAWS readme.txt=notes.txt data/a=b.txt ICON product.ico CLIP clip.avi
  MESSAGES messages.txt SFX_NAME "${SFX_NAME}"
  SIGN_COMMAND "${OSSLSIGNCODE} sign -pkcs12 ${CMAKE_CURRENT_SOURCE_DIR}/signer.pfx -pass \\"$SFX_TEST_PFX_PASSWORD\\" -h sha256 -in {in} -out {out}"
  ALL)
"""
# The password of the signing certificate: in the build's environment only.
PASSWORD = "pfx-password-5be1"
# Records each run's arguments, one a line, then runs sfxmake with them.
RECORDING_SFXMAKE = """#!/bin/sh
echo run >>"{runs}"
printf '%s\\n' "$@" >"{arguments}"
exec "{sfxmake}" "$@"
"""
# Each file's content, where sfxmake reads it as more than bytes to pack; the rest are plain bytes.
MESSAGES = "[default]\nErrorCaption = Product Setup\n"
ENTRIES = ["setup.exe", "package.bin", "setup.ini", "readme.txt", "a=b.txt"]


class Failure(Exception):
    pass


def run(command, cwd):
    environment = dict(os.environ, SFX_TEST_PFX_PASSWORD=PASSWORD)
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment)
    if result.returncode != 0:
        raise Failure("%s failed:\n%s" % (" ".join(command), result.stdout.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def make_certificate(folder):
    """A self-signed code-signing certificate, and its .pfx under the password."""
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.crt",
         "-days", "30", "-subj", "/CN=sfxstub-test-publisher"], folder)
    run(["openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.crt", "-out", "signer.pfx",
         "-passout", "env:SFX_TEST_PFX_PASSWORD"], folder)
    os.remove(os.path.join(folder, "signer.key"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    for option in ("module", "sfxmake", "data", "key", "entry-key", "osslsigncode", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    # The package's layout: the module in lib/cmake/sfxstub, the stubs in share/sfxstub.
    prefix, source, tree = (os.path.join(work, name) for name in ("prefix", "source", "tree"))
    module = os.path.join(prefix, "lib", "cmake", "sfxstub", "sfxstubAddSetup.cmake")
    stub = os.path.join(prefix, "share", "sfxstub", "sfxstub-win32.exe")
    for path in (module, stub):
        os.makedirs(os.path.dirname(path))
    shutil.copy(args.module, module)
    shutil.copy(os.path.join(args.data, "blank.exe"), stub)
    os.makedirs(os.path.join(source, "data"))
    runs, recorded = os.path.join(work, "runs"), os.path.join(work, "arguments")
    sfxmake = os.path.join(work, "sfxmake")
    with open(sfxmake, "w") as f:
        f.write(RECORDING_SFXMAKE.format(runs=runs, arguments=recorded, sfxmake=os.path.abspath(args.sfxmake)))
    os.chmod(sfxmake, stat.S_IRWXU)
    with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
        f.write(PROJECT)
    files = {name: os.path.join(source, name) for name in INPUTS}
    files["stub"] = stub
    copied = {"key.pem": args.key, "entry-key.pem": args.entry_key, "product.ico": os.path.join(args.data, "product.ico"),
              "clip.avi": os.path.join(args.data, "clip.avi")}
    for name, path in files.items():
        if name in copied:
            shutil.copy(copied[name], path)
        elif name != "stub":
            with open(path, "w") as f:
                f.write(MESSAGES if name == "messages.txt" else "content of %s\n" % name)
    # Every file an hour old, so that one touched now is newer than the setup made before it.
    for path in list(files.values()) + [module]:
        os.utime(path, (os.path.getmtime(path) - 3600,) * 2)

    make_certificate(source)

    def configure(sfx_name):
        run([args.cmake, "-S", source, "-B", tree, "-G", "Unix Makefiles", "-DSFXMAKE=" + sfxmake,
             "-DMODULE=" + module, "-DSFX_NAME=" + sfx_name, "-DOSSLSIGNCODE=" + args.osslsigncode], work)

    setup = os.path.join(tree, "out", "product-setup.exe")

    def signed(what):
        """Whether the setup verifies with osslsigncode against its certificate."""
        result = subprocess.run([args.osslsigncode, "verify", "-CAfile", os.path.join(source, "signer.crt"),
                                 "-in", setup], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if "Number of verified signatures: 1" in result.stdout:
            return True
        failures.append("the setup after %s carries no verifying Authenticode signature:\n%s" % (what, result.stdout))
        return False

    def packs(what):
        """Builds and says whether the setup was packed."""
        before = os.path.getsize(runs) if os.path.exists(runs) else 0
        run([args.cmake, "--build", tree], work)
        packed = os.path.getsize(runs) > before
        print("%-40s %s" % (what, "packed" if packed else "not packed"))
        return packed

    failures = []
    configure("Product Setup")
    if not packs("first build"):
        failures.append("the first build did not pack the setup")
    with open(recorded) as f:
        arguments = f.read().splitlines()
    listing = subprocess.run([args.sfxmake, "list", os.path.join(tree, "out", "product-setup.exe")], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True).stdout
    # The entry rows: a name, then its offset and size.
    if re.findall(r"^  (\S+) +\d+ +\d+ ", listing, re.M) != ENTRIES:
        failures.append("the setup lists its entries otherwise than %s:\n%s" % (ENTRIES, listing))
    if not re.search(r"^signature   BinaryRsa,", listing, re.M):
        failures.append("the setup is not signed with the strong KEY:\n%s" % listing)
    for name, (option, spelling) in INPUTS.items():
        given = [arguments[i + 1] for i, a in enumerate(arguments[:-1]) if a == option]
        want = spelling.format(files[name])
        if want not in given:
            failures.append("%s is not given to sfxmake as %s %s: %s" % (name, option, want, given))
    if "--stub" not in arguments or arguments[arguments.index("--stub") + 1] != stub:
        failures.append("the installed win32 stub is not the --stub: %s" % arguments)
    if arguments.count("--sign-command") != 1 or '-pass "$SFX_TEST_PFX_PASSWORD"' not in \
            arguments[arguments.index("--sign-command") + 1]:
        failures.append("the signing command does not reach sfxmake as written: %s" % arguments)
    signed("the first build")
    if packs("nothing changed"):
        failures.append("a build with nothing changed packed the setup again")
    for name, path in sorted(files.items()):
        os.utime(path)
        if not packs("%s changed" % name):
            failures.append("a build after %s changed did not pack the setup again" % name)
        elif not signed("%s changed" % name):
            break
    configure("Product Setup 2")
    if not packs("--sfx-name changed"):
        failures.append("a build after the setup's SFX_NAME changed did not pack it again")
    signed("--sfx-name changed")
    holding = files_holding(tree, PASSWORD)
    if holding:
        failures.append("the signing password stands in build files: %s" % holding)
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("FAILED %s" % failure)
        sys.exit(1)
