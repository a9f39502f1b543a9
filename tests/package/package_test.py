#!/usr/bin/env python3
"""The packages as a product team meets them.

Makes the Debian package and the Windows zip with CPack from the built trees, has dpkg-deb and
lintian read the .deb, and takes its contents as the installed package: each package's layout holds
the README with the manual's files of docs/ beside it, and sfxmake's manual page points to them.
Builds the sample product under sample/ against that alone, with a key the package's sfxmake makes: its signed, branded
setup is checked with the installed sfxmake and pefile, and run under Wine to the end. A second
build with nothing changed must not pack again; one after a package file or the icon is touched
must. The zip's sfxmake.exe, run under Wine, must pack the same files into the same bytes as the
Linux one, and as the sample's build did. Neither package trusts the repository's test key: no file
holds it, and both sfxmakes refuse to check a file that names no key unless --pubkey names one.

    package_test.py --deb-config ... --zip-config ... --wine-run ... --runner ... --work ...
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import zipfile

import pefile

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
from build_files import files_holding  # noqa: E402
from string_blocks import string_blocks  # noqa: E402
from wine_e2e import Failure, read_report, windows_path  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_KEY = os.path.join(HERE, "..", "keys", "test-key.pem")
TEST_PUBLIC_KEY = os.path.join(HERE, "..", "keys", "test-key.pub.pem")
EPOCH = 1700000000  # SOURCE_DATE_EPOCH of the sample's build: every entry's time
PFX_PASSWORD = "sample-pfx-3c07"  # the signing certificate's password, in the build's environment only
SETUP_DONE = 0x20000000
SFX_NAME = "Sample Product 4.0"
# The branding the sample's CMakeLists.txt asks for.
VERSION = "4.0.1.0"
VERSION_INFO = {"ProductName": "Sample Product", "CompanyName": "Example Ltd",
                "FileDescription": "Sample Product Setup"}
# The launcher's texts it sets: a caption for every language and a German title. Each table block is
# whole: the German one has the default's caption and the built-in words beside its title.
MESSAGES = "[default]\nErrorCaption = Sample Product Setup\n[de]\nProgressTitle = Sample Product wird eingerichtet\n"
STRING_TABLES = {0x0000: {1: "Sample Product Setup", 10: "Setup"},
                 0x0007: {1: "Sample Product Setup", 8: "Setup Selfextract", 10: "Sample Product wird eingerichtet"}}
ICON_IMAGES = 4  # tests/support/make_test_icon.py: three DIBs and a PNG
PACKAGE_FILES = {"product.pkg": bytes(range(256)) * 64 + b"product data", "readme.txt": b"Sample product.\r\n"}
# The manual's files beside the README, as in the source, so that its links hold.
MANUAL = ["docs/" + f for f in sorted(os.listdir(os.path.join(HERE, "..", "..", "docs"))) if f.endswith((".md", ".png"))]
# Each package's layout below its prefix; the zip's has sfxmake.exe.
LAYOUT = ["share/sfxstub/sfxstub-win32.exe", "share/sfxstub/sfxstub-win64.exe",
          "lib/cmake/sfxstub/sfxstubConfig.cmake", "lib/cmake/sfxstub/sfxstubConfigVersion.cmake",
          "lib/cmake/sfxstub/sfxstubTargets.cmake", "lib/cmake/sfxstub/sfxstubAddSetup.cmake",
          "share/doc/sfxstub/README.md", "share/doc/sfxstub/copyright"] + ["share/doc/sfxstub/" + f for f in MANUAL]


def run(command, **kwargs):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            **kwargs)
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s" % (" ".join(command), result.returncode,
                                                result.stdout.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def check_layout(prefix, extra):
    missing = [p for p in LAYOUT + extra if not os.path.isfile(os.path.join(prefix, p))]
    if missing:
        raise Failure("missing from %s: %s" % (prefix, ", ".join(missing)))


def check_manual_page(prefix):
    """sfxmake's manual page points to the README and to each file of docs/ where the package has them."""
    with gzip.open(os.path.join(prefix, "share", "man", "man1", "sfxmake.1.gz"), "rt", encoding="utf-8") as f:
        page = f.read().replace("\\-", "-")
    see_also = page.partition('.SH "SEE ALSO"')[2]
    pages = [name for name in MANUAL if name.endswith(".md")]
    missing = [name for name in ["/usr/share/doc/sfxstub/", "README.md"] + pages if name not in see_also]
    if missing:
        raise Failure("sfxmake's manual page has no SEE ALSO naming %s:\n%s" % (", ".join(missing), page))


def make_packages(args):
    """The .deb unpacked (its prefix /usr) and the zip unpacked; each package's path."""
    dist = os.path.join(args.work, "dist")
    run(["cpack", "--config", args.deb_config, "-B", dist])
    run(["cpack", "--config", args.zip_config, "-B", dist])
    debs = [f for f in os.listdir(dist) if f.endswith("_amd64.deb")]
    zips = [f for f in os.listdir(dist) if f.endswith("-win64.zip")]
    if len(debs) != 1 or len(zips) != 1:
        raise Failure("cpack made %r" % sorted(os.listdir(dist)))
    deb, archive = os.path.join(dist, debs[0]), os.path.join(dist, zips[0])
    # What dpkg reads: the dependencies come from the binary (libc at least), not from a list.
    depends = run(["dpkg-deb", "--field", deb, "Depends"])
    if "libc6" not in depends:
        raise Failure("the package's Depends %r names no libc6: not computed from sfxmake" % depends.strip())
    # Debian's own checker: an error it reports would keep the package out of any archive.
    run(["lintian", "--fail-on", "error", deb])
    root = os.path.join(args.work, "deb")
    run(["dpkg-deb", "-x", deb, root])
    installed = os.path.join(root, "usr")
    check_layout(installed, ["bin/sfxmake", "share/man/man1/sfxmake.1.gz"])
    check_manual_page(installed)
    with zipfile.ZipFile(archive) as z:
        z.extractall(os.path.join(args.work, "zip"))
    top = os.path.join(args.work, "zip", os.path.basename(archive)[:-len(".zip")])
    check_layout(top, ["bin/sfxmake.exe"])
    for flavour in ("win32", "win64"):
        listing = run([os.path.join(installed, "bin", "sfxmake"), "list",
                       os.path.join(installed, "share", "sfxstub", "sfxstub-%s.exe" % flavour)])
        if not re.search(r"^trusted key +none", listing, re.M):
            raise Failure("the package's %s stub is not blank:\n%s" % (flavour, listing))
    return installed, top


def outcome(command):
    """Exit status, stdout and stderr apart, with Windows line ends read as Linux ones."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    return (result.returncode, result.stdout.decode(errors="replace").replace("\r\n", "\n"),
            result.stderr.decode(errors="replace").replace("\r\n", "\n"))


def public_value(pem):
    """The key's y, as the 128 big-endian bytes a program that trusts it would hold, read by OpenSSL."""
    text = run(["openssl", "pkey", "-pubin", "-in", pem, "-text", "-noout"])
    digits = re.search(r"^pub:\s*\n((?:\s+[0-9a-f:]+\n)+)", text, re.M).group(1)
    return int(re.sub(r"[^0-9a-f]", "", digits), 16).to_bytes(128, "big")


def check_no_trust_in_the_test_key(args, prefix, zip_top):
    """No packaged file holds the test key, whose private half anyone can read, and each package's
    sfxmake says it has no key built in: a file signed with the test key, and a launcher from a stub
    that names no key, are refused without --pubkey (status 1, one line naming --pubkey, nothing on
    stdout, nothing unpacked) and accepted with the test key's public half given."""
    test_key = public_value(TEST_PUBLIC_KEY)
    for top in (os.path.join(args.work, "deb"), zip_top):
        for folder, _, names in os.walk(top):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    if test_key in f.read():
                        raise Failure("%s holds the repository's test key" % os.path.join(folder, name))
    sfxmake = os.path.join(prefix, "bin", "sfxmake")
    work = os.path.join(args.work, "keys")
    os.makedirs(work)
    evil, main = os.path.join(work, "evil.txt"), os.path.join(work, "setup.exe")
    with open(evil, "wb") as f:
        f.write(b"evil\r\n")
    with open(main, "wb") as f:
        f.write(b"MZ setup")
    signed, stamped, keyless, launcher = (os.path.join(work, name) for name in
                                          ("evil.signed", "stamped.exe", "keyless.exe", "keyless-setup.exe"))
    run([sfxmake, "sign", "--key", TEST_KEY, "--text", evil, "-o", signed])
    run([sfxmake, "stub", "--stub", os.path.join(prefix, "share", "sfxstub", "sfxstub-win64.exe"),
         "--key", TEST_KEY, "-o", stamped])
    with open(stamped, "rb") as f:
        image = f.read()
    with open(keyless, "wb") as f:
        f.write(image.replace(b"KVOsetupTrustKey", b"KVOsetupTrustKez"))
    run([sfxmake, "build", "--stub", keyless, "--key", TEST_KEY, "--main", main, "--allow-foreign-stub",
         "-q", "-o", launcher])
    problems = []
    for tool, path, before in ((sfxmake, lambda p: p, []),
                               (os.path.join(zip_top, "bin", "sfxmake.exe"), windows_path, [args.wine_run])):
        name = os.path.basename(tool)
        status, out, err = outcome(before + [tool, "--version"])
        if status != 0 or not re.fullmatch(r"sfxmake \d+\.\d+\.\d+\nbuilt-in key none: [^\n]*--pubkey\n", out):
            problems.append("%s --version (%d): %r" % (name, status, out + err))
        for file, command, unpacked in ((signed, "verify", None), (launcher, "verify", None),
                                        (launcher, "extract", os.path.join(work, "out-%s" % name))):
            arguments = [command, path(file)] + ([path(unpacked)] if unpacked else []) + ["-q"]
            status, out, err = outcome(before + [tool] + arguments)
            if status != 1 or out or err.count("\n") != 1 or "names no key" not in err or "--pubkey" not in err:
                problems.append("%s %s without --pubkey: status %d, stdout %r, stderr %r" % (name, command, status, out, err))
            if unpacked and os.path.exists(unpacked):
                problems.append("%s extract without --pubkey unpacked %s" % (name, os.listdir(unpacked)))
            status, out, err = outcome(before + [tool] + arguments + ["--pubkey", path(TEST_PUBLIC_KEY)])
            accepted = os.path.isfile(os.path.join(unpacked, "setup.ovr")) if unpacked else "\nOK " in out
            if status != 0 or not accepted:
                problems.append("%s %s with the test key's --pubkey: status %d, %r" % (name, command, status, out + err))
    if problems:
        raise Failure("the packages and the test key:\n" + "\n".join(problems))


def stat_of(path):
    s = os.stat(path)
    return s.st_ino, s.st_mtime_ns


def check_branding(setup):
    """The version resource and icon group as a reader other than ours sees them."""
    pe = pefile.PE(setup)
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
                               fixed.FileVersionLS & 0xFFFF)
    problems = ["%s is %r, expected %r" % (k, strings.get(k), v) for k, v in VERSION_INFO.items() if strings.get(k) != v]
    if numbers != VERSION:
        problems.append("file version %s, expected %s" % (numbers, VERSION))
    groups = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]]
    icons = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == pefile.RESOURCE_TYPE["RT_ICON"]]
    if len(groups) != 1 or len(icons) != 1 or len(icons[0].directory.entries) != ICON_IMAGES:
        problems.append("icon resources: %d groups, %r images, expected one group of %d"
                        % (len(groups), [len(i.directory.entries) for i in icons], ICON_IMAGES))
    tables = string_blocks(pe)
    seen = {language: {i: tables[language][i] if language in tables else None for i in texts}
            for language, texts in STRING_TABLES.items()}
    if seen != STRING_TABLES or sorted(tables) != sorted(STRING_TABLES):
        problems.append("string tables %r, expected %r" % (tables, STRING_TABLES))
    if problems:
        raise Failure("the setup's branding:\n" + "\n".join(problems))


def build_sample(args, prefix, sfxmake, key):
    """The sample configured against the installed package and built: its setup's path."""
    files = os.path.join(args.work, "files")
    os.makedirs(files)
    for name, content in PACKAGE_FILES.items():
        with open(os.path.join(files, name), "wb") as f:
            f.write(content)
    run([sys.executable, "-B", os.path.join(SUPPORT, "make_test_icon.py"), os.path.join(files, "product.ico")])
    with open(os.path.join(files, "messages.txt"), "w", encoding="utf-8") as f:
        f.write(MESSAGES)
    make_signing_certificate(args.work)
    build = os.path.join(args.work, "sample")
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
    run(["cmake", "-S", os.path.join(HERE, "sample"), "-B", build, "-G", "Unix Makefiles",
         "--toolchain", os.path.join(HERE, "sample", "mingw-w64.cmake"), "-DCMAKE_PREFIX_PATH=" + prefix,
         "-DSAMPLE_KEY=" + key, "-DSAMPLE_FILES=" + files,
         "-DSAMPLE_SIGNING_PFX=" + os.path.join(args.work, "publisher.pfx")], env=environment)
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = [line.strip() for line in f if line.startswith("sfxstub_DIR:")]
    if found != ["sfxstub_DIR:PATH=" + os.path.join(prefix, "lib", "cmake", "sfxstub")]:
        raise Failure("the sample found the package at %r, not in %s" % (found, prefix))
    # The build runs without SOURCE_DATE_EPOCH: the configured one must reach sfxmake. The signing
    # password is in its environment alone.
    environment.pop("SOURCE_DATE_EPOCH")
    environment["PFX_PASSWORD"] = PFX_PASSWORD
    output = run(["cmake", "--build", build], env=environment)
    setup = os.path.join(build, "ProductSetup.exe")
    signed = os.path.join(build, "signed", "ProductSetup.exe")
    if "Packing and signing" not in output or not os.path.isfile(setup):
        raise Failure("the first build packed no setup:\n" + output)
    check_authenticode(args, sfxmake, key, signed, "the first build")

    # The setup as the installed sfxmake reads it: signed by the key, the entries in their order.
    public = os.path.join(args.work, "key.pub.pem")
    run([sfxmake, "pubkey", key, "-o", public])
    run([sfxmake, "verify", setup, "--pubkey", public])
    listing = run([sfxmake, "list", setup])
    at = [listing.find(name) for name in ("setup.exe", "product.pkg", "readme.txt")]
    if -1 in at or at != sorted(at) or SFX_NAME not in listing:
        raise Failure("sfxmake list shows the entries or the name otherwise:\n" + listing)
    check_branding(setup)
    run([sfxmake, "extract", setup, os.path.join(args.work, "extracted"), "--pubkey", public])

    before = (stat_of(setup), stat_of(signed))
    output = run(["cmake", "--build", build], env=environment)
    if (stat_of(setup), stat_of(signed)) != before or "Packing and signing" in output:
        raise Failure("a build with nothing changed packed or signed a setup again:\n" + output)
    for touched in ("product.pkg", "product.ico", "messages.txt"):
        os.utime(os.path.join(files, touched))
        output = run(["cmake", "--build", build], env=environment)
        if stat_of(setup) == before[0] or stat_of(signed) == before[1] or "Packing and signing" not in output:
            raise Failure("a build after %s was touched did not pack both setups again:\n%s" % (touched, output))
        check_authenticode(args, sfxmake, key, signed, "a build after %s was touched" % touched)
        before = (stat_of(setup), stat_of(signed))
    holding = files_holding(build, PFX_PASSWORD)
    if holding:
        raise Failure("the signing password stands in the sample's build files: %s" % holding)
    return build, setup, files


def make_signing_certificate(work):
    """A test root and a code-signing certificate it issued, as a .pfx under PFX_PASSWORD."""
    environment = dict(os.environ, PFX_PASSWORD=PFX_PASSWORD)
    for command in (
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.crt",
             "-days", "30", "-subj", "/CN=sample-test-root", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign"],
            ["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "publisher.key", "-out", "publisher.csr",
             "-subj", "/CN=Example Ltd"],
            ["openssl", "x509", "-req", "-in", "publisher.csr", "-CA", "root.crt", "-CAkey", "root.key",
             "-CAcreateserial", "-days", "30", "-extfile", "publisher.ext", "-out", "publisher.crt"],
            ["openssl", "pkcs12", "-export", "-inkey", "publisher.key", "-in", "publisher.crt", "-out", "publisher.pfx",
             "-passout", "env:PFX_PASSWORD"]):
        if command[2] == "-req":
            with open(os.path.join(work, "publisher.ext"), "w") as f:
                f.write("extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n")
        run(command, cwd=work, env=environment)


def check_authenticode(args, sfxmake, key, signed, when):
    """The signed setup: osslsigncode verifies it up to the test root, and the maker's key still does."""
    verified = run(["osslsigncode", "verify", "-CAfile", os.path.join(args.work, "root.crt"), "-in", signed])
    if "Number of verified signatures: 1" not in verified:
        raise Failure("the setup signed by %s does not verify:\n%s" % (when, verified))
    public = os.path.join(args.work, "key.pub.pem")
    run([sfxmake, "pubkey", key, "-o", public])
    run([sfxmake, "verify", signed, "--pubkey", public])


def run_setup(args, setup):
    """The setup under Wine, through the runner that reads its full exit code."""
    folder = os.path.join(args.work, "run")
    temp = os.path.join(folder, "temp")
    os.makedirs(temp)
    report, setup_report = os.path.join(folder, "report.txt"), os.path.join(folder, "setup-report.txt")
    run([args.wine_run, args.runner, "--set", "TEMP=" + windows_path(temp), "--set", "TMP=" + windows_path(temp),
         "--set", "SAMPLE_REPORT=" + windows_path(setup_report), windows_path(report), windows_path(setup), "/silent"],
        cwd=folder)
    exit_code, boxes, _ = read_report(report)
    problems = []
    if exit_code != SETUP_DONE or boxes:
        problems.append("exit code %r and boxes %r, expected 0x%08X and none" % (exit_code, boxes, SETUP_DONE))
    seen = {}
    if os.path.exists(setup_report):
        for line in open(setup_report).read().splitlines():
            _, name, size, time, digest = line.split(" ")
            seen[name] = (int(size), int(time), int(digest, 16))
    # Each file as the installed sfxmake extracts it, with the configured time.
    for name in PACKAGE_FILES:
        with open(os.path.join(args.work, "extracted", name), "rb") as f:
            content = f.read()
        if seen.get(name) != (len(content), EPOCH, fnv1a(content)):
            problems.append("%s in the work directory: %r, extracted: %r"
                            % (name, seen.get(name), (len(content), EPOCH, fnv1a(content))))
    if os.listdir(temp):
        problems.append("left in TEMP: %r" % os.listdir(temp))
    if problems:
        raise Failure("\n".join(problems) + "\n-- setup saw: %r" % seen)


def same_bytes_under_wine(args, zip_top, sfxmake, key, build, files, setup):
    """sfxmake.exe from the zip and the Linux sfxmake pack the sample's files alike."""
    main = os.path.join(build, "product_setup.exe")
    outputs = []
    for tool, path in ((sfxmake, lambda p: p), (os.path.join(zip_top, "bin", "sfxmake.exe"), windows_path)):
        output = os.path.join(args.work, "same-%d.exe" % len(outputs))
        command = [tool, "build", "--stub", path(os.path.join(zip_top, "share", "sfxstub", "sfxstub-win64.exe")),
                   "--key", path(key), "--main", "setup.exe=" + path(main),
                   "--record", path(os.path.join(files, "product.pkg")),
                   "--text", path(os.path.join(files, "readme.txt")), "--sfx-name", SFX_NAME,
                   "--icon", path(os.path.join(files, "product.ico")), "--version-number", VERSION,
                   "--messages", path(os.path.join(files, "messages.txt"))]
        for name, value in VERSION_INFO.items():
            command += ["--version-info", "%s=%s" % (name, value)]
        command += ["--time", str(EPOCH), "-o", path(output)]
        run(command if tool == sfxmake else [args.wine_run] + command)
        with open(output, "rb") as f:
            outputs.append(f.read())
    if outputs[0] != outputs[1]:
        raise Failure("sfxmake.exe under Wine packed %d bytes unlike the Linux sfxmake's %d"
                      % (len(outputs[1]), len(outputs[0])))
    with open(setup, "rb") as f:
        if f.read() != outputs[0]:
            raise Failure("the setup the sample's build packed differs from sfxmake's own with the same options")


def main():
    parser = argparse.ArgumentParser()
    for option in ("deb-config", "zip-config", "wine-run", "runner", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        prefix, zip_top = make_packages(args)
        check_no_trust_in_the_test_key(args, prefix, zip_top)
        sfxmake = os.path.join(prefix, "bin", "sfxmake")
        key = os.path.join(args.work, "key.pem")
        run([sfxmake, "keygen", "-o", key])
        build, setup, files = build_sample(args, prefix, sfxmake, key)
        run_setup(args, setup)
        same_bytes_under_wine(args, zip_top, sfxmake, key, build, files, setup)
    except Failure as failure:
        print("FAIL %s" % failure)
        return 1
    print("ok   the sample product's setup, built against the installed package, ran under Wine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
