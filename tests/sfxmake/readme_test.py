#!/usr/bin/env python3
"""The README's shell blocks on making and signing a setup, run as a reader would: taken from the
README itself, top to bottom in one bash shell, started in a fresh checkout-like folder with a
fresh home, so the manual cannot drift from the tool.

Only what this tree cannot do is stood in for: the Windows build (a `cmake` on PATH that writes
each flavour's stub trusting the key it is given, as the real build embeds it) and the product's
own files. A block that asks a time-stamping server (`-ts`) needs the network: it is only checked
for syntax.

    readme_test.py README SFXMAKE STUB_PE32 STUB_PE32PLUS BLANK_PE32 BLANK_PE32PLUS

The blank stubs stand in for the Windows trees' sfxstub-blank.exe.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SECTIONS = ("Making a signed setup with sfxmake", "Signing with Authenticode")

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


def shell_blocks(readme):
    """The indented code blocks of SECTIONS, in order, each as its text. A block opens after a blank
    line and runs until a line that is neither indented nor blank."""
    blocks, section, block, previous = [], None, None, ""
    for line in open(readme, encoding="utf-8").read().splitlines():
        if line.startswith("#"):
            section, block = line.lstrip("#").strip(), None
        elif line.startswith("    ") and section in SECTIONS and (block is not None or not previous.strip()):
            if block is None:
                block = []
                blocks.append(block)
            block.append(line[4:])
        elif line.strip():
            block = None
        elif block is not None:
            block.append("")
        previous = line
    return ["\n".join(lines).strip("\n") + "\n" for lines in blocks]


def product(folder):
    """What a release engineer brings: a setup program, its package files and the product's icon."""
    os.makedirs(folder)
    subprocess.run([sys.executable, "-B", os.path.join(HERE, "..", "support", "make_test_icon.py"),
                    os.path.join(folder, "product.ico")], check=True)
    for name, content in [("setup.exe", b"MZ the product's setup program\n"), ("core.pkg", b"core " * 4000),
                          ("extras.pkg", b"extras " * 3000), ("setup.ini", b"[Setup]\r\nProduct=4.0\r\n")]:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def main():
    readme, sfxmake, stub32, stub64, blank32, blank64 = (os.path.abspath(a) for a in sys.argv[1:7])
    blocks = shell_blocks(readme)
    if len(blocks) < 5:
        print("found %d shell blocks in the README's sections %r: too few" % (len(blocks), SECTIONS))
        return 1
    run = [b for b in blocks if " -ts " not in b]
    failed = 0
    for block in blocks:
        if block not in run:
            syntax = subprocess.run(["bash", "-n"], input=block.encode(), stderr=subprocess.PIPE)
            if syntax.returncode != 0:
                failed += 1
                print("FAIL: a block with -ts is no valid bash:\n%s%s" % (block, syntax.stderr.decode()))
            else:
                print("syntax only (a time-stamping server needs the network):\n" + block)
    with tempfile.TemporaryDirectory(prefix="sfx-readme-") as work:
        checkout, home, bin_dir = (os.path.join(work, d) for d in ("checkout", "home", "bin"))
        os.makedirs(os.path.join(checkout, "build", "native", "sfxmake"))
        os.symlink(sfxmake, os.path.join(checkout, "build", "native", "sfxmake", "sfxmake"))
        for flavour, blank in (("win32", blank32), ("win64", blank64)):
            folder = os.path.join(checkout, "build", flavour, "sfxstub", "launcher")
            os.makedirs(folder)
            shutil.copy(blank, os.path.join(folder, "sfxstub-blank.exe"))
        product(os.path.join(home, "release", "product"))
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write(FAKE_CMAKE)
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        environment = dict(os.environ, HOME=home, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                           README_STUB_win32=stub32, README_STUB_win64=stub64,
                           README_STUB_WITH_KEY=os.path.join(HERE, "stub_with_key.py"))
        script = "set -euo pipefail\n" + "".join(
            "echo '== README block %d' >&2\nset -x\n%sset +x\n" % (i + 1, b) for i, b in enumerate(run))
        result = subprocess.run(["bash", "-c", script], cwd=checkout, env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = result.stdout.decode(errors="replace")
        if result.returncode != 0:
            failed += 1
            print("FAIL: the README's blocks stopped with status %d:\n%s" % (result.returncode, output))
        else:
            print(output)
        # Nothing the blocks made lands in the checkout but build trees: keys above all.
        made = sorted(os.path.relpath(os.path.join(d, f), checkout) for d, _, files in os.walk(checkout)
                      for f in files if not (os.path.relpath(d, checkout) + "/").startswith("build/"))
        if made:
            failed += 1
            print("FAIL: the blocks wrote into the checkout: %r" % made)
    print("%d README blocks run, %d syntax-checked; %s" % (len(run), len(blocks) - len(run), "FAILED" if failed else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
