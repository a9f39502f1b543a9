#!/usr/bin/env python3
"""The shell blocks of the README and of the manual in docs/ on making and signing a setup, run as a
reader would: taken from the files themselves, each reading (a list of sections, in reading order)
top to bottom in one bash shell, started in a fresh checkout-like folder with a fresh home, so the
manual cannot drift from the tool.

Only what this tree cannot do is stood in for: the Windows build (a `cmake` on PATH that writes
each flavour's stub trusting the key it is given, as the real build embeds it) and the product's
own files. A block that asks a time-stamping server (`-ts`) needs the network: it is only checked
for syntax.

    readme_test.py SFXMAKE STUB_PE32 STUB_PE32PLUS BLANK_PE32 BLANK_PE32PLUS \
        --read FILE#SECTION [FILE#SECTION...] [--read ...]

The blank stubs stand in for the Windows trees' sfxstub-blank.exe. A SECTION is a heading's text; it
runs to the next heading of its level or above. Each --read is one reading, in a shell of its own.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

FAKE_CMAKE = r'''#!/usr/bin/env bash
set -euo pipefail
# cmake --preset winNN -B TREE -DSFX_PUBLIC_KEY=PEM: the stub that tree would build, trusting PEM.
if [ $# -eq 5 ] && [ "$1" = --preset ] && [ "$3" = -B ] && [[ $5 == -DSFX_PUBLIC_KEY=* ]]; then
    stub_var=README_STUB_$2
    mkdir -p "$4/sfxstub/launcher"
    exec python3 "$README_STUB_WITH_KEY" "${!stub_var:?no stub for the preset $2}" "${5#-DSFX_PUBLIC_KEY=}" \
        "$4/sfxstub/launcher/sfxstub.exe"
fi
# cmake --build TREE --target sfxstub: made above.
if [ $# -eq 4 ] && [ "$1" = --build ] && [ "$3" = --target ] && [ "$4" = sfxstub ]; then
    exec test -s "$2/sfxstub/launcher/sfxstub.exe"
fi
echo "cmake stand-in: a cmake line this test does not know: cmake $*" >&2
exit 2
'''


def shell_blocks(path, section):
    """The indented code blocks of the file's section, in order, each as its text; None when the file
    has no such heading. A block opens after a blank line and runs until a line that is neither
    indented nor blank."""
    blocks, level, found, block, previous = [], None, False, None, ""
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("#"):
            depth, block = len(line) - len(line.lstrip("#")), None
            if level is not None and depth <= level:
                level = None
            if line.lstrip("#").strip() == section:
                level, found = depth, True
        elif line.startswith("    ") and level is not None and (block is not None or not previous.strip()):
            if block is None:
                block = []
                blocks.append(block)
            block.append(line[4:])
        elif line.strip():
            block = None
        elif block is not None:
            block.append("")
        previous = line
    return ["\n".join(lines).strip("\n") + "\n" for lines in blocks] if found else None


def product(folder):
    """What a release engineer brings: a setup program, its package files and the product's icon."""
    os.makedirs(folder)
    subprocess.run([sys.executable, "-B", os.path.join(HERE, "..", "support", "make_test_icon.py"),
                    os.path.join(folder, "product.ico")], check=True)
    for name, content in [("setup.exe", b"MZ the product's setup program\n"), ("core.pkg", b"core " * 4000),
                          ("extras.pkg", b"extras " * 3000), ("setup.ini", b"[Setup]\r\nProduct=4.0\r\n")]:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def run_reading(number, blocks, sfxmake, stubs, blanks):
    """Runs the blocks in one bash shell in a fresh checkout and home; the number of failures."""
    failed = 0
    with tempfile.TemporaryDirectory(prefix="sfx-readme-") as work:
        checkout, home, bin_dir = (os.path.join(work, d) for d in ("checkout", "home", "bin"))
        os.makedirs(os.path.join(checkout, "build", "native", "sfxmake"))
        os.symlink(sfxmake, os.path.join(checkout, "build", "native", "sfxmake", "sfxmake"))
        for flavour, blank in zip(("win32", "win64"), blanks):
            folder = os.path.join(checkout, "build", flavour, "sfxstub", "launcher")
            os.makedirs(folder)
            shutil.copy(blank, os.path.join(folder, "sfxstub-blank.exe"))
        product(os.path.join(home, "release", "product"))
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write(FAKE_CMAKE)
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        environment = dict(os.environ, HOME=home, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                           README_STUB_win32=stubs[0], README_STUB_win64=stubs[1],
                           README_STUB_WITH_KEY=os.path.join(HERE, "stub_with_key.py"))
        script = "set -euo pipefail\n" + "".join(
            "echo %s >&2\nset -x\n%sset +x\n" % (shlex.quote("== reading %d, block %d: %s" % (number, i + 1, where)), b)
            for i, (where, b) in enumerate(blocks))
        result = subprocess.run(["bash", "-c", script], cwd=checkout, env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = result.stdout.decode(errors="replace")
        if result.returncode != 0:
            failed += 1
            print("FAIL: the blocks of reading %d stopped with status %d:\n%s" % (number, result.returncode, output))
        else:
            print(output)
        # Nothing the blocks made lands in the checkout but build trees: keys above all.
        made = sorted(os.path.relpath(os.path.join(d, f), checkout) for d, _, files in os.walk(checkout)
                      for f in files if not (os.path.relpath(d, checkout) + "/").startswith("build/"))
        if made:
            failed += 1
            print("FAIL: the blocks of reading %d wrote into the checkout: %r" % (number, made))
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs=5, help="SFXMAKE STUB_PE32 STUB_PE32PLUS BLANK_PE32 BLANK_PE32PLUS")
    parser.add_argument("--read", nargs="+", action="append", required=True, metavar="FILE#SECTION")
    args = parser.parse_args()
    sfxmake, stub32, stub64, blank32, blank64 = (os.path.abspath(a) for a in args.programs)
    readings, failed = [], 0
    for reading in args.read:
        blocks = []
        for place in reading:
            path, _, section = place.partition("#")
            found = shell_blocks(path, section)
            if not found:
                # A heading renamed or a section emptied would otherwise run nothing, and pass.
                failed += 1
                print("FAIL: %s has %s" % (path, "no heading %r" % section if found is None
                                           else "no shell block in its section %r" % section))
                continue
            blocks += [("%s#%s" % (os.path.basename(path), section), b) for b in found]
        readings.append(blocks)
    if sum(len(blocks) for blocks in readings) < 6:
        failed += 1
        print("FAIL: found %d shell blocks in %r: too few" % (sum(len(b) for b in readings), args.read))
    run_count = checked = 0
    for number, blocks in enumerate(readings, 1):
        run = [(where, b) for where, b in blocks if " -ts " not in b]
        for where, block in blocks:
            if (where, block) not in run:
                syntax = subprocess.run(["bash", "-n"], input=block.encode(), stderr=subprocess.PIPE)
                if syntax.returncode != 0:
                    failed += 1
                    print("FAIL: a block with -ts in %s is no valid bash:\n%s%s" % (where, block, syntax.stderr.decode()))
                else:
                    print("syntax only (a time-stamping server needs the network), %s:\n%s" % (where, block))
        failed += run_reading(number, run, sfxmake, (stub32, stub64), (blank32, blank64))
        run_count += len(run)
        checked += len(blocks) - len(run)
    print("%d blocks of the README and docs/ run in %d readings, %d syntax-checked; %s"
          % (run_count, len(readings), checked, "FAILED" if failed else "ok"))
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
