#!/usr/bin/env python3
"""The installed-product hand-off and the restart, end to end under Wine.

Each scenario packs a launcher with sfxmake (the setup-program double as its main program, marker
files as raw entries), lays out an installed product folder holding one build of the setiface.dll
double, writes the product's registry values into the prefix with `reg import ... /reg:32`, runs the
launcher through the runner (which answers the boxes and reports the full exit code) and checks what
the library received, which setup program ran with which command line, the boxes, the exit code,
that the work directory is gone, and for the restart cases what Wine's shutdown stub logged.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from wine_e2e import (Failure, error_box, read_lines, read_report, read_setup_log, scenario_main,  # noqa: E402
                      windows_path)

PRODUCT_KEY = r"HKLM\Software\Pexin Software\Dremo\4.0"
SETUP_DONE = 0x20000000
REFUSAL = ("Setup cannot be started at this time.\ndremo! is currently running automatic update.\n"
           "Please wait until it finishes and run setup again.")
RESTART_MESSAGE = "dremo! Setup requires Windows to be restarted."
CAPTION = "Setup Selfextract"
# The texts a maker packs for German users (and, in a default section, for everybody else).
GERMAN_REFUSAL = "Acme Tool aktualisiert sich gerade.\nBitte starten Sie die Installation danach erneut."
GERMAN_CAPTION = "Acme Tool Installation"
# A title outside the German code page (cp1252 has no check mark): only the wide call keeps it.
GERMAN_TITLE = "Acme Tool wird installiert ✓"
GERMAN_RESTART = "Acme Tool muss Windows neu starten, damit die Änderungen gelten."
MESSAGES = ("[default]\nProgressTitle = Acme Tool Setup\n"
            "[de]\n"
            "RefusalText = " + GERMAN_REFUSAL.replace("\n", "\\n") + "\n"
            "RefusalCaption = " + GERMAN_CAPTION + "\n"
            "ProgressTitle = " + GERMAN_TITLE + "\n"
            "RestartText = " + GERMAN_RESTART + "\n")
LONG_TAIL = "/silent " + " ".join("/opt%03d=%s" % (i, "v" * 20) for i in range(24))  # over 519 characters

# {work}: the work directory; {installed}: the installed program folder. Both Windows paths.
WORK = "{work}"
INSTALLED = "{installed}"


def scenario(name, **fields):
    case = dict(name=name, program_part=True, marker="prod-qx_pro.vpu", product="qx_pro", library="full",
                neighbour=None, behaviour={}, tail="/silent", relative_folder=None, product_type="REG_SZ",
                setup_script=None, version=None, messages=False, locale=None, captions=None,
                calls=[], setup_runs=[], boxes=[], exit=SETUP_DONE, shutdown=None)
    case.update(fields)
    return case


def work_run(command_line_tail):
    """The setup program run from the work directory."""
    return (WORK + r"\dremo.setup",
            '"' + WORK + r'\dremo.setup" /sfx /sfxstorage "' + WORK + '" ' + command_line_tail +
            ' /srcpath "{source}" /sfxname ""')


def installed_run(command_line_tail):
    """The setup program that setifaceCopySfx placed in the installed folder."""
    path = INSTALLED + r"\Setup\Sfx\dremo.setup"
    return (path, '"' + path + '" /sfx /sfxstorage "' + WORK + '" ' + command_line_tail +
            ' /srcpath "{source}" /sfxname "" /spawnfordeleter')


CHECKED = "setifaceIsSetupRunning 0 progress=none"
COPIED = r"setifaceCopySfx " + WORK + r"\dremo.setup exitcode=given"


def library_run(tail):
    return ("setifaceRunSfx window=0 instance=launcher show=5 storage=exists progress=none commandLine="
            '/sfx /sfxstorage "' + WORK + '" ' + tail)


def loaded(*calls, placed=False):
    """What the library records between being loaded and being freed again."""
    return ["loaded"] + list(calls) + ["freed sfx=present" if placed else "freed"]


HANDOFF = [
    scenario("no-program-part", program_part=False,
             setup_runs=[work_run("/silent")]),
    scenario("marker-in-capitals", marker="PROD-QX_SRV.VPU",
             calls=loaded(CHECKED, COPIED, placed=True), setup_runs=[installed_run("/silent")]),
    scenario("net-marker-on-installed-pro", marker="prod-qx_net.vpu", product="QX_PRO",
             calls=loaded(CHECKED, COPIED, placed=True), setup_runs=[installed_run("/silent")]),
    scenario("other-marker", marker="prod-qx_home.vpu",
             setup_runs=[work_run("/silent")]),
    scenario("other-installed-edition", product="qx_home",
             setup_runs=[work_run("/silent")]),
    scenario("no-product-key", product=None,
             setup_runs=[work_run("/silent")]),
    scenario("product-over-100-bytes", product="qx_pro" + " " * 95,
             setup_runs=[work_run("/silent")]),
    # An edition code, then its end, then more: over 100 bytes in all, so not read at all.
    scenario("product-over-100-bytes-after-its-end", product="qx_pro\\0" + "x" * 95, product_type="REG_MULTI_SZ",
             setup_runs=[work_run("/silent")]),
    scenario("relative-program-folder", relative_folder="relative",
             setup_runs=[work_run("/silent")]),
    scenario("program-folder-without-drive", relative_folder="rooted",
             setup_runs=[work_run("/silent")]),
    # A folder in UNC form is a full path too (Wine has no network shares: "\\?\" makes the same
    # form of a local folder), and its library takes the launch over.
    scenario("program-folder-in-unc-form", relative_folder="unc", behaviour={"copy": "7"},
             calls=loaded(CHECKED, COPIED), setup_runs=[work_run("/silent")]),
    scenario("program-folder-with-forward-slashes", relative_folder="forward", behaviour={"copy": "7"},
             calls=loaded(CHECKED, COPIED), setup_runs=[work_run("/silent")]),
    # Built for the other processor, the library does not load: the launcher goes on without it.
    scenario("library-of-another-processor", library="foreign", behaviour={"copy": "0"},
             setup_runs=[work_run("/silent")]),
    # What the library imports is looked up beside it, never in the launcher's current folder, where
    # an unelevated program could have put a DLL of that name.
    scenario("library-with-its-neighbour", library="needing", neighbour="beside", behaviour={"copy": "0"},
             calls=loaded(CHECKED, COPIED, placed=True), setup_runs=[installed_run("/silent")]),
    scenario("library-whose-neighbour-is-in-the-current-folder", library="needing", neighbour="current",
             behaviour={"copy": "0"}, setup_runs=[work_run("/silent")]),
    scenario("library-with-only-run", library="runonly", calls=loaded(),
             setup_runs=[work_run("/silent")]),
    # Without its run call the library is not the product's, even though it could copy: it is freed
    # unasked and setup runs from the work directory.
    scenario("library-without-run", library="norun", behaviour={"copy": "0"}, calls=loaded(),
             setup_runs=[work_run("/silent")]),
    scenario("library-without-copy", library="nocopy", tail="",
             behaviour={"exitcode": "0x20000000", "waitprogress": "1"},
             calls=loaded("setifaceIsSetupRunning 0 progress=open", library_run("")), exit=SETUP_DONE),
    scenario("library-without-copy-long-tail", library="nocopy", tail=LONG_TAIL,
             calls=loaded(CHECKED, library_run(LONG_TAIL)), exit=SETUP_DONE),
    scenario("library-run-passes-its-exit-code", library="nocopy", behaviour={"exitcode": "1223"}, tail="/msi",
             calls=loaded(CHECKED, library_run("/msi")), exit=1602),
    scenario("library-run-fails", library="nocopy", behaviour={"run": "5"},
             calls=loaded(CHECKED, library_run("/silent")), boxes=[error_box(5, "spawning")], exit=5),
    scenario("copy-succeeds", behaviour={"copy": "0"},
             calls=loaded(CHECKED, COPIED, placed=True), setup_runs=[installed_run("/silent")]),
    scenario("copy-fails", behaviour={"copy": "7"},
             calls=loaded(CHECKED, COPIED), setup_runs=[work_run("/silent")]),
    scenario("refused-during-automatic-update", tail="", behaviour={"running": "1", "waitprogress": "1"},
             calls=loaded("setifaceIsSetupRunning 0 progress=open", "box progress=none"),
             boxes=[REFUSAL], exit=1223),
    # Any answer but 0 means an update is running.
    scenario("refused-for-any-answer-but-0", behaviour={"running": "2"},
             calls=loaded("setifaceIsSetupRunning 0 progress=none", "box progress=none"),
             boxes=[REFUSAL], exit=1223),
    scenario("refused-under-msi", tail="/msi", behaviour={"running": "1"},
             calls=loaded("setifaceIsSetupRunning 0 progress=none", "box progress=none"),
             boxes=[REFUSAL], exit=1602),
    # The maker's words for a German user: the progress window's title while the library is asked,
    # then the refusal and its caption; and the default section's title for anyone else.
    scenario("refused-with-pack-time-texts", tail="", messages=True, locale="de_DE.UTF-8",
             behaviour={"running": "1", "waitprogress": "1", "title": "1"},
             calls=loaded("setifaceIsSetupRunning 0 progress=open title=" + GERMAN_TITLE, "box progress=none"),
             boxes=[GERMAN_REFUSAL], captions=[GERMAN_CAPTION], exit=1223),
    scenario("refused-with-pack-time-texts-default-section", tail="", messages=True, locale="ja_JP.UTF-8",
             behaviour={"running": "1", "waitprogress": "1", "title": "1"},
             calls=loaded("setifaceIsSetupRunning 0 progress=open title=Acme Tool Setup", "box progress=none"),
             boxes=[REFUSAL], exit=1223),
]

def wine_text(text):
    """A wide text as Wine's log writes it: quoted after an L, each character outside printable ASCII
    as a backslash and four hex digits, the C escapes as such."""
    escapes = {"\n": "\\n", "\r": "\\r", "\t": "\\t", '"': '\\"', "\\": "\\\\"}
    return 'L"%s"' % "".join(escapes.get(c) or (c if " " <= c <= "~" else "\\%04x" % ord(c)) for c in text)


# Wine's InitiateSystemShutdownExW is a stub that logs its arguments; its InitiateSystemShutdownW
# hands on to it with the legacy-API reason 0x70000, since that call takes no reason of its own.
RESTART = [
    scenario("restart-2000-and-later", program_part=False, setup_script="0x20000012",
             setup_runs=[work_run("/silent")],
             shutdown='(null) %s 0 0 1 0x80040002' % wine_text(RESTART_MESSAGE)),
    scenario("restart-nt40", program_part=False, setup_script="0x20000012", version="nt40",
             setup_runs=[work_run("/silent")],
             shutdown='(null) %s 0 0 1 0x70000' % wine_text(RESTART_MESSAGE)),
    scenario("restart-under-msi", program_part=False, setup_script="0x20000012", tail="/msi",
             setup_runs=[work_run("/msi")], exit=0,
             shutdown='(null) %s 0 0 1 0x80040002' % wine_text(RESTART_MESSAGE)),
    scenario("restart-after-copy-turn", behaviour={"copy": "0"}, setup_script="0x20000012",
             calls=loaded(CHECKED, COPIED, placed=True), setup_runs=[installed_run("/silent")],
             shutdown='(null) %s 0 0 1 0x80040002' % wine_text(RESTART_MESSAGE)),
    # The maker's message for a German user reaches the shutdown call whole, umlaut included.
    scenario("restart-with-pack-time-text", program_part=False, setup_script="0x20000012", messages=True,
             locale="de_DE.UTF-8", setup_runs=[work_run("/silent")],
             shutdown='(null) %s 0 0 1 0x80040002' % wine_text(GERMAN_RESTART)),
]

SCENARIOS = HANDOFF + RESTART


def expect(condition, message):
    if not condition:
        raise Failure(message)


def run(command, **kwargs):
    return subprocess.run(command, check=False, stdin=subprocess.DEVNULL, **kwargs)


def wine_reg(args, wine_run, must=True):
    done = run([wine_run, "reg"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if must:
        expect(done.returncode == 0, "reg %s failed" % " ".join(args))


def reg_value(name, value, kind):
    """One value's line in a registry file."""
    if kind == "REG_SZ":
        return '"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"'))
    if kind == "REG_MULTI_SZ":
        # As reg add /t REG_MULTI_SZ takes it: \0 between the strings, two terminators after them.
        data = (value.replace("\\0", "\0") + "\0\0").encode("utf-16-le")
        return '"%s"=hex(7):%s' % (name, ",".join("%02x" % b for b in data))
    raise Failure("no registry file form for %s" % kind)


def set_product_values(case, installed, folder, wine_run):
    """The installed product's key as the case has it, written in one start of reg (each start of a
    Windows program costs seconds where Wine runs under emulation)."""
    root = PRODUCT_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE", 1)
    lines = ["Windows Registry Editor Version 5.00", "", "[-%s]" % root, ""]
    if case["product"] is not None:
        # A relative folder names the installed folder from the launcher's current directory; a
        # rooted one names it on the current drive, without a drive letter; a UNC one starts with
        # two backslashes; a forward one is written with forward slashes, as Windows also takes them.
        program_folder = {None: windows_path(installed), "relative": os.path.basename(installed),
                          "rooted": windows_path(installed)[2:],
                          "unc": "\\\\?\\" + windows_path(installed),
                          "forward": windows_path(installed).replace("\\", "/")}[case["relative_folder"]]
        lines += ["[%s]" % root, reg_value("Product", case["product"], case["product_type"]),
                  reg_value("Dremo4ProgramFolder", program_folder, "REG_SZ"), ""]
    path = os.path.join(folder, "product.reg")
    with open(path, "wb") as f:
        f.write(("\ufeff" + "\r\n".join(lines)).encode("utf-16-le"))
    wine_reg(["import", windows_path(path), "/reg:32"], wine_run)


def pack(case, folder, args):
    payload = os.path.join(folder, "payload")
    os.makedirs(payload)
    entries, messages = [], []
    if case["messages"]:
        messages = ["--messages", os.path.join(folder, "messages.txt")]
        with open(messages[1], "w", encoding="utf-8") as f:
            f.write(MESSAGES)
    names = ([case["marker"]] if case["marker"] else []) + (["part-prg1.vpu"] if case["program_part"] else [])
    for name in names:
        path = os.path.join(payload, name)
        with open(path, "w") as f:
            f.write(name + "\n")
        entries += ["--raw", "%s=%s" % (name, path)]
    launcher = os.path.join(folder, case["name"] + ".exe")
    done = run([args.sfxmake, "build", "--stub", args.stub, "--key", args.key, "--main", args.setup_double,
                "--time", "2024-01-02T03:04:05Z", "-o", launcher] + entries + messages,
               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    expect(done.returncode == 0, "sfxmake build failed:\n" + done.stdout)
    return launcher


def install_library(case, installed, args):
    setup = os.path.join(installed, "Setup")
    os.makedirs(setup)
    shutil.copyfile(getattr(args, "setiface_" + case["library"]), os.path.join(setup, "setiface.dll"))
    if case["neighbour"]:
        # The runner starts the launcher in the scenario's folder, the installed folder's parent.
        where = setup if case["neighbour"] == "beside" else os.path.dirname(installed)
        shutil.copy(args.setiface_neighbour, where)
    with open(os.path.join(setup, "setiface-double.txt"), "w") as f:
        for key, value in case["behaviour"].items():
            f.write("%s=%s\n" % (key, value))
    return setup


def set_version(case, launcher, wine_run):
    # The key is named for the launcher, whose name is the case's own.
    if case["version"]:
        key = r"HKCU\Software\Wine\AppDefaults" + "\\" + os.path.basename(launcher)
        wine_reg(["add", key, "/v", "Version", "/d", case["version"], "/f"], wine_run)


def fill(template, values):
    for key, value in values.items():
        template = template.replace("{%s}" % key, value)
    return template


def run_scenario(case, args):
    folder = os.path.join(args.work, case["name"])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    temp = os.path.join(folder, "temp")
    os.makedirs(temp)
    installed = os.path.join(folder, "installed")
    launcher = pack(case, folder, args)
    setup = install_library(case, installed, args)
    set_product_values(case, installed, folder, args.wine_run)
    set_version(case, launcher, args.wine_run)
    try:
        check_run(case, args, folder, temp, installed, launcher, setup)
    finally:
        # Other tests share the prefix: leave no installed product and no version override behind.
        wine_reg(["delete", PRODUCT_KEY, "/f", "/reg:32"], args.wine_run, must=False)
        if case["version"]:
            wine_reg(["delete", r"HKCU\Software\Wine\AppDefaults" + "\\" + os.path.basename(launcher), "/f"],
                     args.wine_run, must=False)


def check_run(case, args, folder, temp, installed, launcher, setup):

    setup_log = os.path.join(folder, "setup-log.txt")
    report = os.path.join(folder, "report.txt")
    command = [args.wine_run, args.runner,
               "--set", "TEMP=" + windows_path(temp), "--set", "TMP=" + windows_path(temp),
               "--set", "SFX_DOUBLE_LOG=" + windows_path(setup_log)]
    if case["setup_script"]:
        script = os.path.join(folder, "setup-script.txt")
        with open(script, "w") as f:
            f.write(case["setup_script"] + "\n")
        command += ["--set", "SFX_DOUBLE_SCRIPT=" + windows_path(script)]
    command += [windows_path(report), windows_path(launcher)]
    if case["tail"]:
        command.append(case["tail"])
    environment = dict(os.environ)
    if case["locale"]:
        # Wine takes the user's language from the locale, and the launcher its texts from that.
        environment["LC_ALL"] = case["locale"]
    if case["shutdown"]:
        # The shutdown stub's log, and the removal of the work directory to see it came first.
        environment["WINEDEBUG"] = "fixme+advapi,trace+file"
    wine_log = os.path.join(folder, "wine-stderr.txt")
    with open(wine_log, "wb") as log:
        done = run(command, stdout=log, stderr=log, env=environment, cwd=folder)
    expect(done.returncode == 0, "the runner failed with %d; see %s" % (done.returncode, wine_log))

    exit_code, boxes, captions = read_report(report)
    runs = read_setup_log(setup_log)
    calls = read_lines(os.path.join(setup, "setiface-calls.txt"), "utf-8")
    left = [name for name in os.listdir(temp) if name.startswith("_qx_sfx.tm~")]
    expect(not left, "work directory left behind: %s" % left)

    # The work directory's name comes from the first place that shows it.
    work = None
    for text in [r.get("cmdline", "") for r in runs] + calls:
        found = re.search(r'/sfxstorage "([^"]*_qx_sfx\.tm~[a-z]\d{5})"', text) or \
            re.search(r'(Z:\\[^ ]*_qx_sfx\.tm~[a-z]\d{5})', text)
        if found:
            work = found.group(1)
            break
    values = {"work": work or "(no work directory seen)", "installed": windows_path(installed)}

    expected_calls = [fill(c, values) for c in case["calls"]]
    expect(calls == expected_calls, "library calls\n  got:      %r\n  expected: %r" % (calls, expected_calls))
    # The source folder is the launcher's folder in its short form, which Wine makes up itself.
    got_runs = [(r.get("self"), r.get("cmdline")) for r in runs]
    expected_runs = [(fill(p, values), fill(c, values)) for p, c in case["setup_runs"]]
    matched = len(got_runs) == len(expected_runs) and all(
        got[0] == want[0] and re.fullmatch(re.escape(want[1]).replace(re.escape("{source}"), '[^"]+'), got[1] or "")
        for got, want in zip(got_runs, expected_runs))
    expect(matched, "setup runs\n  got:      %r\n  expected: %r" % (got_runs, expected_runs))
    expect(boxes == case["boxes"], "boxes\n  got:      %r\n  expected: %r" % (boxes, case["boxes"]))
    expected_captions = case["captions"] or [CAPTION] * len(case["boxes"])
    expect(captions == expected_captions, "captions\n  got:      %r\n  expected: %r" % (captions, expected_captions))
    expect(exit_code == case["exit"], "exit code 0x%08X, expected 0x%08X" % (exit_code or 0, case["exit"]))

    if case["shutdown"]:
        lines = read_lines(wine_log)
        shutdowns = [i for i, l in enumerate(lines) if "fixme:advapi:InitiateSystemShutdownExW" in l]
        expect(len(shutdowns) == 1, "expected one shutdown request in %s, saw %d" % (wine_log, len(shutdowns)))
        logged = lines[shutdowns[0]].split("InitiateSystemShutdownExW ", 1)[1]
        expect(logged == case["shutdown"], "shutdown logged %r, expected %r" % (logged, case["shutdown"]))
        removal = 'trace:file:RemoveDirectoryW L"%s"' % work.replace("\\", "\\\\")
        removed = [i for i, l in enumerate(lines) if l.endswith(removal)]
        expect(removed and removed[-1] < shutdowns[0], "the work directory was not removed before the restart")
    else:
        expect("InitiateSystemShutdown" not in open(wine_log, errors="replace").read(), "unexpected restart")


def main():
    return scenario_main(SCENARIOS, ("wine-run", "sfxmake", "key", "stub", "runner", "setup-double", "setiface-full",
                                     "setiface-nocopy", "setiface-runonly", "setiface-norun", "setiface-foreign", "setiface-needing",
                                     "setiface-neighbour", "work"),
                         run_scenario)


if __name__ == "__main__":
    sys.exit(main())
