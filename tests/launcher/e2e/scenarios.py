#!/usr/bin/env python3
"""End-to-end scenarios of the launcher under Wine, one table.

Each scenario packs a launcher with the native sfxmake and a test key of either kind (or, for directories
that sfxmake never writes, assembles one here and signs it with `sfxmake record` and
`sfxmake sign --binary`), runs it through the Windows-side runner, which answers every
"Setup Selfextract" box and reads the full 32-bit exit code, and then checks the exit code, the
box texts, what the setup double was given and saw, and that no work directory is left.

    scenarios.py --list
    scenarios.py --only NAME --wine-run ... --sfxmake ... (see main)
"""
import contextlib
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from wine_e2e import Failure, error_box, read_report, read_setup_log, scenario_main, windows_path  # noqa: E402

TIME = 1000000000  # every packed entry's time: 2001-09-09T01:46:40Z
DONE, RERUN, REBOOT = 0x20000000, 0x20000010, 0x20000012
FILE_SHARE_READ = 1
TEMPLATE = '/sfx /sfxstorage "%TMPPATH%" %CMDLINE%'
SUFFIX = ' /srcpath "%SRCPATH%" /sfxname "%SFXNAME%"'  # what the launcher appends to every template
OPEN_TEXT = ("opening the self-extract archive\n\nTry to download setup file again.\n"
             "If you use Internet Explorer, clear it's cache before downloading:\n"
             "Start->Control Panel->Internet Options and Delete Temporary Internet Files.")
STAGES = {"open": OPEN_TEXT, "main": "extracting main exe", "files": "extracting files", "spawn": "spawning"}
LONG_FOLDER = "A folder with a rather long name for setup"
CAPTION = "Setup Selfextract"

# Messages files for sfxmake build --messages, and the boxes each shows where the launcher fails to
# open its archive.
# The check mark is outside cp1252, the German code page: the NT family shows it through the wide
# call, Windows 98 through the code page's default character.
GERMAN_CAPTION = "Acme Tool Installation ✓"
GERMAN_CAPTION_98 = "Acme Tool Installation ?"
GERMAN_OPEN_BOX = "Fehler 1006 (000003EE) ist aufgetreten.\nZuletzt ausgeführt:\nÖffnen des Archivs\n\n"
JAPANESE_CAPTION = "Acme Tool セットアップ"
JAPANESE_OPEN_BOX = "エラー 1006 (000003EE)：アーカイブを開いています\n"
DEFAULT_CAPTION = "Acme Tool Setup"
DEFAULT_OPEN_BOX = "Acme Tool: error 1006 (000003EE), 100% sure: " + OPEN_TEXT
MESSAGES = {
    # Only German (every German, by its primary language) and Japanese (Japan's): no default section.
    "de_ja": "# Acme Tool\n"
             "[de]\n"
             "ErrorCaption = " + GERMAN_CAPTION + "\n"
             "ErrorText = Fehler %d (%08X) ist aufgetreten.\\nZuletzt ausgeführt:\\n%s\\n\\n\n"
             "StageOpen = Öffnen des Archivs\n"
             "[ja-JP]\n"
             "ErrorCaption = " + JAPANESE_CAPTION + "\n"
             "ErrorText = エラー %d (%08X)：%s\\n\n"
             "StageOpen = アーカイブを開いています\n",
    # A default section, with the placeholders in another order and a percent sign, over the
    # launcher's own words where it sets none.
    "default": "[default]\n"
               "ErrorCaption = " + DEFAULT_CAPTION + "\n"
               "ErrorText = Acme Tool: error %d (%08X), 100%% sure: %s\n"
               "[ja]\n"
               "ErrorCaption = " + JAPANESE_CAPTION + "\n",
}


def box(status, stage):
    return error_box(status, STAGES[stage])


# Names that Windows resolves to another file or a device, each listed beside the good files in a
# directory that sfxmake never checked.
REFUSED_NAMES = {
    "own_file": b"SETUP.OVR",
    "trailing_dot": b"setup.ovr.",
    "trailing_space": b"data.bin ",
    "device_with_space": b"CON .txt",
    "superscript_device": b"LPT\xb2",
    "short_alias": b"DREMO~1.SET",
    "same_but_for_case": b"README.TXT",
}

# name, launcher, tail, setup script lines, environment, expectations.
#   launcher: "standard", "unsigned", "byte-changed", "authenticode" (the standard one signed by
#             osslsigncode too), "authenticode-byte-changed", "checksum-kept" (signed the old way:
#             the stub's checksum kept, no certificate table), or ("directory", [records]) for an
#             assembled directory; "recording" in the scenario uses the stub with the fake restart
#   runs:     how many times the setup double ran; tail: the "%CMDLINE%" it must have received
#   temp:     where the work directory goes: "temp" (TEMP set), "tmp" (TEMP unset, TMP set),
#             "fallback" (TEMP names a missing folder: C:\TEMP)
#   version:  the Windows version Wine reports to the launcher (by its file name) for this run
#   unquoted: the launcher's path is not quoted on its command line (it must have no blank)
#   locale:   the Linux locale Wine runs in, which decides the ANSI code page (en_US.UTF-8: cp1252,
#             ja_JP.UTF-8: cp932)
#   copy_path: the launcher named so that its autorun copy's path has this many characters
#   template, sfx_name: sfxmake build's --template (default TEMPLATE) and --sfx-name (default none)
#   blank:    packed from the blank stub, which sfxmake stamps with --key, and branded: "branded" (the
#             product's icon, version numbers and texts), "grown" (an icon too large for the resource
#             section's room, which must grow and move the relocations) or "unstamped" (packed with
#             --allow-foreign-stub, so the slot stays empty and the launcher trusts nothing)
#   messages: the MESSAGES file that sfxmake build packs the launcher's texts from (--messages)
#   captions: the boxes' captions (default: CAPTION, one per box)
#   damage:   bytes of the packed German table changed, as a changed file would have them: "format"
#             (its error text given a %n) or "block" (its caption's length past the block's end)
#   trace_opens: run under Wine's file trace and check that the launcher opened its own file once,
#             for reading, sharing reads alone (FILE_SHARE_READ: no writing, no deleting or renaming)
SCENARIOS = [
    dict(name="success", tail="/silent", script=["0x20000000"], exit=DONE, runs=1),
    dict(name="success_msi", tail="/msi", script=["0x20000000"], exit=0, runs=1),
    dict(name="success_empty_tail", tail="", script=["0x20000000"], exit=DONE, runs=1),
    # Wine's file trace shows every open of the launcher's own file: one, sharing reads alone.
    dict(name="opens_own_file_once", tail="/silent", script=["0x20000000"], exit=DONE, runs=1, trace_opens=True),
    dict(name="autorun_opens_own_file_once", tail="/Autorun /silent", script=["0x20000000"], exit=0, runs=1,
         setup_tail="/silent", autorun=True, trace_opens=True),
    dict(name="rerun_three_times", tail="/silent", script=["0x20000010 keep", "0x20000010 keep", "0x20000010"],
         exit=RERUN, runs=3),
    dict(name="rerun_rerun_reboot", tail="/silent", script=["0x20000010 keep", "0x20000010 keep", "0x20000012"],
         exit=DONE, runs=3, recording=True, restart=True),
    dict(name="rerun_after_delete", tail="/silent", script=["0x20000010"], exit=2, runs=1, boxes=[box(2, "spawn")]),
    dict(name="reboot", tail="/silent", script=["0x20000012"], exit=DONE, runs=1, recording=True, restart=True),
    dict(name="reboot_msi", tail="/msi", script=["0x20000012"], exit=0, runs=1, recording=True, restart=True),
    dict(name="cancelled", tail="/silent", script=["1223"], exit=1223, runs=1),
    dict(name="cancelled_msi", tail="/msi", script=["1223"], exit=1602, runs=1),
    dict(name="access_denied", tail="/silent", script=["5"], exit=5, runs=1),
    dict(name="access_denied_msi", tail="/msi", script=["5"], exit=1603, runs=1),
    dict(name="unsigned", launcher="unsigned", tail="/silent", exit=1006, boxes=[box(1006, "open")]),
    dict(name="unsigned_msi", launcher="unsigned", tail="/msi", exit=1603, boxes=[box(1006, "open")]),
    dict(name="unsigned_oem", launcher="unsigned", tail="/oem", exit=1006, boxes=[box(1006, "open")]),
    dict(name="byte_changed", launcher="byte-changed", tail="/silent", exit=1006, boxes=[box(1006, "open")]),
    dict(name="authenticode_signed", launcher="authenticode", tail="/silent", script=["0x20000000"], exit=DONE,
         runs=1),
    dict(name="authenticode_signed_byte_changed", launcher="authenticode-byte-changed", tail="/silent", exit=1006,
         boxes=[box(1006, "open")]),
    dict(name="checksum_kept_no_certificate_table", launcher="checksum-kept", tail="/silent", script=["0x20000000"],
         exit=DONE, runs=1),
    dict(name="cmdp_12_bytes", launcher=("directory", ["mode", "cmdl", "cmdp12", "list"]), tail="/silent",
         exit=0xFFFFFFFF, boxes=[box(0xFFFFFFFF, "open")]),
    dict(name="mode_not_extract", launcher=("directory", ["modeExtract ", "cmdl", "cmdp", "list"]),
         tail="/verysilent", exit=87, boxes=[box(87, "open")]),
    dict(name="entry_leaves_work_directory", launcher=("directory", ["mode", "cmdl", "cmdp", "list-dotdot"]),
         tail="/silent", exit=1006, boxes=[box(1006, "open")], outside_untouched=True),
    # Files written and queued for their commit before a later entry fails: the box names the
    # extraction, and the cleanup waits for them and leaves nothing.
    dict(name="entry_past_the_end_after_written_files",
         launcher=("directory", ["mode", "cmdl", "cmdp", "list-past-end"]), tail="/silent", exit=1006,
         boxes=[box(1006, "files")]),
    dict(name="record_past_its_level", launcher=("directory", ["mode", "cmdl", "cmdp", "list-overrun"]),
         tail="/silent", exit=1006, boxes=[box(1006, "open")]),
] + [
    dict(name="entry_name_refused_" + case, launcher=("directory", ["mode", "cmdl", "cmdp", "list-name-" + case]),
         tail="/silent", exit=1006, boxes=[box(1006, "open")])
    for case in REFUSED_NAMES
] + [
    dict(name="assembled_directory_runs", launcher=("directory", ["mode", "cmdl", "cmdp", "list"]),
         tail="/silent", script=["0x20000000"], exit=DONE, runs=1, files=["setup.exe", "readme.txt"]),
    dict(name="autorun_silent", tail="/Autorun /silent", script=["0x20000000"], exit=0, runs=1,
         setup_tail="/silent", autorun=True),
    dict(name="autorun_alone", tail="/Autorun", script=["0x20000000"], exit=0, runs=1, setup_tail="",
         autorun=True),
    dict(name="autorun_after_lang", tail="/lang /Autorun", script=["0x20000000"], exit=0, runs=1,
         setup_tail="", autorun=True),
    dict(name="autorun_failed_setup_is_not_mapped", tail="/Autorun /msi", script=["5"], exit=0, runs=1,
         setup_tail="/msi", autorun=True),
    # A launcher name so long that its copy's path would pass the system's limit.
    dict(name="autorun_copy_fails", tail="/Autorun /silent", script=["0x20000000"], exit=DONE, runs=1,
         launcher_name="s" * 200 + ".exe", short_folder=True),
    # The copy's path at the system's limit: 259 characters are a path, 260 are not.
    dict(name="autorun_copy_path_259", tail="/Autorun /silent", script=["0x20000000"], exit=0, runs=1,
         setup_tail="/silent", autorun=True, copy_path=259, short_folder=True),
    dict(name="autorun_copy_path_260", tail="/Autorun /silent", script=["0x20000000"], exit=DONE, runs=1,
         copy_path=260, short_folder=True),
    # The copy is made and run only from a file that verifies: a changed or unsigned one ends here,
    # with the box, before anything is copied.
    dict(name="autorun_byte_changed", launcher="byte-changed", tail="/Autorun /silent", exit=1006,
         boxes=[box(1006, "open")]),
    dict(name="autorun_unsigned", launcher="unsigned", tail="/Autorun /silent", exit=1006,
         boxes=[box(1006, "open")]),
    dict(name="no_room_for_work_directory", tail="/Autorun /silent", temp="deep", exit=82,
         boxes=[box(82, "main")]),
    dict(name="long_folder_name", tail="/silent", script=["0x20000000"], exit=DONE, runs=1, folder=LONG_FOLDER),
    # Folders named inside and outside the ANSI code page (Western: "ë" is in it, Cyrillic is not).
    dict(name="folder_in_code_page", tail="/silent", script=["0x20000000"], exit=DONE, runs=1, folder="Téléchargés"),
    dict(name="folder_in_another_script", tail="/silent", script=["0x20000000"], exit=DONE, runs=1,
         folder="Загрузки"),
    # Windows 98 as Wine plays it: the launcher takes its ANSI path, that system's native form.
    dict(name="runs_as_windows_98", tail="/silent", script=["0x20000000"], exit=DONE, runs=1,
         launcher_name="setup98.exe", version="win98"),
    # Started as cmd and deployment tools start a path without blanks: the name unquoted. Its bytes
    # from 0x80 up (cp1252's e acute, cp932's lead bytes) belong to the name, not to the tail.
    dict(name="unquoted_ascii_folder", tail="/silent", script=["0x20000000"], exit=DONE, runs=1, unquoted=True),
    dict(name="unquoted_folder_in_cp1252", tail="/silent", script=["0x20000000"], exit=DONE, runs=1,
         folder="José", unquoted=True, locale="en_US.UTF-8"),
    dict(name="unquoted_folder_in_cp932", tail="/silent", script=["0x20000000"], exit=DONE, runs=1,
         folder="ソフト表", unquoted=True, locale="ja_JP.UTF-8"),
    dict(name="quoted_folder_in_cp932", tail="/silent", script=["0x20000000"], exit=DONE, runs=1,
         folder="ソフト表", locale="ja_JP.UTF-8"),
    dict(name="autorun_folder_in_another_script", tail="/Autorun /silent", script=["0x20000000"], exit=0, runs=1,
         setup_tail="/silent", autorun=True, folder="Загрузки"),
    dict(name="temp_unset_tmp_set", tail="/silent", script=["0x20000000"], exit=DONE, runs=1, temp="tmp"),
    dict(name="temp_missing_folder", tail="/silent", script=["0x20000000"], exit=DONE, runs=1, temp="fallback"),
    dict(name="long_command_line", tail="/silent " + "x" * 2000, script=["0x20000000"], exit=DONE, runs=1),
    # A template of the maker's own: the suffix still appended, each placeholder wherever it stands,
    # a name the launcher does not know (or knows in another letter case) left as it is.
    dict(name="custom_template", tail="/silent /x", script=["0x20000000"], exit=DONE, runs=1,
         template='/lang %LANG% %tmppath% /from "%SRCPATH%" /in "%TMPPATH%" /as "%SFXNAME%" %CMDLINE%',
         sfx_name="Product 4.0"),
    # The blank stub, stamped and branded at pack time by sfxmake, runs the normal course, also when
    # its resource section grew and when it is Authenticode-signed afterwards; left unstamped, it
    # refuses every file.
    dict(name="blank_stamped_branded", blank="branded", tail="/silent", script=["0x20000000"], exit=DONE, runs=1),
    dict(name="blank_stamped_branded_authenticode", blank="branded", launcher="authenticode", tail="/silent",
         script=["0x20000000"], exit=DONE, runs=1),
    dict(name="blank_stamped_resources_grown", blank="grown", tail="/silent", script=["0x20000000"], exit=DONE,
         runs=1),
    dict(name="blank_unstamped_refuses", blank="unstamped", tail="/silent", exit=1006, boxes=[box(1006, "open")]),
    # The texts set at pack time, chosen by the user's language (Wine takes it from the locale): a
    # table of the language (German by its primary language, Japanese by language and region), else
    # the default section, else the launcher's own words, exactly as without any messages file;
    # shown through the wide calls on the NT family and the code page's narrow ones on Windows 98.
    dict(name="messages_german", launcher="unsigned", tail="/silent", messages="de_ja", locale="de_DE.UTF-8",
         exit=1006, boxes=[GERMAN_OPEN_BOX], captions=[GERMAN_CAPTION]),
    dict(name="messages_japanese", launcher="unsigned", tail="/silent", messages="de_ja", locale="ja_JP.UTF-8",
         exit=1006, boxes=[JAPANESE_OPEN_BOX], captions=[JAPANESE_CAPTION]),
    dict(name="messages_no_table_for_the_language", launcher="unsigned", tail="/silent", messages="de_ja",
         locale="en_US.UTF-8", exit=1006, boxes=[box(1006, "open")]),
    dict(name="messages_default_section", launcher="unsigned", tail="/silent", messages="default",
         locale="de_DE.UTF-8", exit=1006, boxes=[DEFAULT_OPEN_BOX], captions=[DEFAULT_CAPTION]),
    dict(name="messages_language_over_default_section", launcher="unsigned", tail="/silent", messages="default",
         locale="ja_JP.UTF-8", exit=1006, boxes=[DEFAULT_OPEN_BOX], captions=[JAPANESE_CAPTION]),
    dict(name="messages_german_as_windows_98", launcher="unsigned", tail="/silent", messages="de_ja",
         locale="de_DE.UTF-8", launcher_name="setup98.exe", version="win98", exit=1006, boxes=[GERMAN_OPEN_BOX],
         captions=[GERMAN_CAPTION_98]),
    dict(name="messages_japanese_as_windows_98", launcher="unsigned", tail="/silent", messages="de_ja",
         locale="ja_JP.UTF-8", launcher_name="setup98.exe", version="win98", exit=1006, boxes=[JAPANESE_OPEN_BOX],
         captions=[JAPANESE_CAPTION]),
    # A damaged table is never used as it stands: a format with another placeholder gives way to the
    # built-in one, a block whose lengths run past its end to the next table, here the built-in words.
    dict(name="messages_damaged_format_falls_back", launcher="unsigned", tail="/silent", messages="de_ja",
         damage="format", locale="de_DE.UTF-8", exit=1006,
         boxes=[error_box(1006, "Öffnen des Archivs")], captions=[GERMAN_CAPTION]),
    dict(name="messages_damaged_block_falls_back", launcher="unsigned", tail="/silent", messages="de_ja",
         damage="block", locale="de_DE.UTF-8", exit=1006, boxes=[box(1006, "open")]),
    # The stage's text of the failing step, from the default section's file over the built-in words.
    dict(name="messages_spawn_stage", tail="/silent", messages="default", locale="en_US.UTF-8",
         script=["0x20000010"], exit=2, runs=1,
         boxes=["Acme Tool: error 2 (00000002), 100% sure: spawning"], captions=[DEFAULT_CAPTION]),
]

# Each scenario whose launcher trusts a key runs with a key of each kind: the DSA test key and, as
# NAME_strong, the strong one (the stubs built with it, or the blank one stamped with it, and the
# records and texts still signed with the DSA key as the product's entry key). The downgrades:
# a launcher that trusts one kind handed a file whose only valid block is of the other kind opens
# nothing.
SCENARIOS += [dict(scenario, name=scenario["name"] + "_strong", key_kind="strong")
              for scenario in SCENARIOS if scenario.get("blank") != "unstamped"] + [
    dict(name="strong_launcher_refuses_a_dsa_block", key_kind="strong", signed_with="dsa", tail="/silent",
         exit=1006, boxes=[box(1006, "open")]),
    dict(name="strong_blank_launcher_refuses_a_dsa_block", key_kind="strong", blank="branded", signed_with="dsa",
         tail="/silent", exit=1006, boxes=[box(1006, "open")]),
    dict(name="dsa_launcher_refuses_a_strong_block", signed_with="strong", tail="/silent", exit=1006,
         boxes=[box(1006, "open")]),
]

MAKE_ICON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "make_test_icon.py")


def u32(value):
    return struct.pack("<I", value)


def checksum_offset(image):
    """Where a PE image (either kind) keeps its checksum: 64 bytes into the optional header."""
    return struct.unpack_from("<I", image, 60)[0] + 24 + 64


def tlv(tag, value, length=None):
    return tag.encode() + u32(len(value) if length is None else length) + value


class LostProcess(Exception):
    """The launcher's process ended without a word: status 0 where a failure was due, no box, no
    setup run, its work directory still there. That is how its parent sees a Wine process whose
    Unix process died (a signal, a client error): Wine then records no exit code and reports 0."""


class Harness:
    def __init__(self, args):
        self.args = args
        self.prefix = os.path.join(os.path.dirname(args.wine_run), "wineprefix")
        self.cleanup = []

    def run(self, command, **kwargs):
        # Wine's processes get no pipe of ours: a wineserver started by them would keep it open.
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, **kwargs)
        # A program that Wine failed to start at all (status 1 before a line of it ran) wine-run has
        # started once more already.
        if result.returncode != 0:
            raise Failure("%s failed (%d):\n%s" % (command[0], result.returncode, result.stdout.decode(errors="replace")))
        return result.stdout

    def server_log(self):
        """What the prefix's wineserver reported (clients it ended, its own errors), if anything."""
        path = os.path.join(self.prefix, "wineserver.log")
        text = open(path, errors="replace").read()[-4000:] if os.path.exists(path) else ""
        return "-- wineserver.log:\n" + text if text else ""

    def sfxmake(self, *arguments):
        return self.run([self.args.sfxmake] + list(arguments))

    def package_files(self, folder):
        """The payload beside the setup double: a record, a signed text and a raw file."""
        paths = {}
        for name, content in [("part-dat1.vpu", b"package data " * 50), ("readme.txt", b"Read me.\r\n"),
                              ("data.bin", bytes(range(256)) * 4)]:
            paths[name] = os.path.join(folder, name)
            with open(paths[name], "wb") as f:
                f.write(content)
        return paths

    def blank_options(self, scenario, folder):
        """sfxmake build's options for a scenario packed from the blank stub."""
        kind = scenario.get("blank")
        if kind == "unstamped":
            return ["--allow-foreign-stub"]
        icon = os.path.join(folder, "product.ico")
        self.run([sys.executable, "-B", MAKE_ICON, icon] + (["--noisy"] if kind == "grown" else []))
        return ["--icon", icon, "--version-number", "4.0.1.7", "--version-info", "ProductName=Prödukt 製品",
                "--version-info", "CompanyName=Acme Ltd"]

    def launcher_key(self, scenario):
        """The key the launcher's image trusts."""
        return self.args.strong_key if scenario.get("key_kind") == "strong" else self.args.key

    def signing_key(self, scenario):
        """The key the launcher's file is signed with: its own, but for a downgrade."""
        return {"dsa": self.args.key, "strong": self.args.strong_key}.get(scenario.get("signed_with"),
                                                                         self.launcher_key(scenario))

    def key_options(self, scenario):
        """sfxmake build's key options: a strong launcher key beside the product's DSA key for the
        records and texts, and a stub that trusts another key than the one the file is signed with."""
        key = self.signing_key(scenario)
        options = ["--key", key] + (["--entry-key", self.args.key] if key == self.args.strong_key else [])
        if scenario.get("signed_with"):
            options.append("--allow-foreign-stub")
        return options

    def block_bytes(self, scenario):
        """The size of the block that closes the launcher's file."""
        return 384 + 12 if self.signing_key(scenario) == self.args.strong_key else 48

    def standard(self, scenario, folder, stub, output, signing=()):
        files = self.package_files(folder)
        branding = self.blank_options(scenario, folder) if scenario.get("blank") else []
        if scenario.get("messages"):
            messages = os.path.join(folder, "messages.txt")
            with open(messages, "w", encoding="utf-8") as f:
                f.write(MESSAGES[scenario["messages"]])
            branding += ["--messages", messages]
        self.sfxmake("build", "--stub", stub, *self.key_options(scenario), "--main", "setup.exe=" + self.args.setup_double,
                     "--record", files["part-dat1.vpu"], "--text", files["readme.txt"], "--raw", files["data.bin"],
                     "--template", scenario.get("template", TEMPLATE), "--sfx-name", scenario.get("sfx_name", ""),
                     "--time", str(TIME), "-o", output, *branding,
                     *(option for command in signing for option in ("--sign-command", command)))
        return ["setup.exe", "part-dat1.vpu", "readme.txt", "data.bin"]

    def assembled(self, scenario, folder, stub, output, records):
        """A launcher whose directory is written here, record by record, and then signed."""
        with open(stub, "rb") as f:
            blob = bytearray(f.read())
        blob += b"\0" * 40 + b"KVOSignd"  # the image's own block; the launcher never reads it
        main_record = os.path.join(folder, "main.record")
        self.sfxmake("record", "--key", self.args.key, self.args.setup_double, "-o", main_record)
        with open(main_record, "rb") as f:
            main = f.read()
        main_offset = len(blob)
        blob += main
        readme = b"Assembled.\r\n"
        readme_offset = len(blob)
        blob += readme

        def file_record(name, offset, size, name_length=None):
            return tlv("FILE", tlv("NAME", name, name_length) + tlv("PTRL", u32(offset) + u32(size) + u32(TIME)))

        good_files = file_record(b"setup.exe", main_offset, len(main)) + file_record(b"readme.txt", readme_offset,
                                                                                     len(readme))
        parts = {
            "mode": tlv("MODE", b"extract"),
            "modeExtract ": tlv("MODE", b"Extract "),
            "cmdl": tlv("CMDL", TEMPLATE.encode()),
            "cmdp": tlv("CMDP", u32(main_offset) + u32(len(main))),
            "cmdp12": tlv("CMDP", u32(main_offset) + u32(len(main)) + u32(0)),
            "list": tlv("LIST", good_files),
            "list-dotdot": tlv("LIST", file_record(b"..\\escaped.txt", readme_offset, len(readme)) + good_files),
            "list-past-end": tlv("LIST", good_files + file_record(b"late.bin", readme_offset, 0x10000000)),
            "list-overrun": tlv("LIST", file_record(b"readme.txt", readme_offset, len(readme), name_length=500)
                                + good_files),
        }
        for case, name in REFUSED_NAMES.items():
            parts["list-name-" + case] = tlv("LIST", good_files + file_record(name, readme_offset, len(readme)))
        directory = b"".join(parts[r] for r in records)
        directory_file = os.path.join(folder, "directory.bin")
        with open(directory_file, "wb") as f:
            f.write(directory)
        directory_record = os.path.join(folder, "directory.record")
        self.sfxmake("record", "--key", self.args.key, directory_file, "-o", directory_record)
        directory_offset = len(blob)
        with open(directory_record, "rb") as f:
            blob += f.read()
        blob += u32(directory_offset) + b"KVOsetupSelfExt2"
        with open(output, "wb") as f:
            f.write(blob)
        self.sfxmake("sign", "--binary", "--key", self.signing_key(scenario), output)
        return ["setup.exe", "readme.txt"]

    def launcher(self, scenario, folder):
        strong = scenario.get("key_kind") == "strong"
        if scenario.get("blank") and scenario.get("signed_with"):
            # Stamped with the launcher's key first, so that packing cannot stamp it with the other.
            stub = os.path.join(folder, "stamped.exe")
            self.sfxmake("stub", "--stub", self.args.blank_stub, "--key", self.launcher_key(scenario), "-o", stub)
        elif scenario.get("blank"):
            stub = self.args.blank_stub
        elif scenario.get("recording"):
            stub = self.args.strong_recording_stub if strong else self.args.recording_stub
        else:
            stub = self.args.strong_stub if strong else self.args.stub
        if scenario.get("short_folder"):
            launcher_folder = tempfile.mkdtemp(prefix="sfx-")
            self.cleanup.append(launcher_folder)
        else:
            launcher_folder = os.path.join(folder, scenario.get("folder", "download"))
            os.makedirs(launcher_folder)
        name = scenario.get("launcher_name", "setup.exe")
        if "copy_path" in scenario:
            # The autorun copy goes into the work directory (a 17-character name) under TEMP.
            work_directory = len(windows_path(os.path.join(folder, "temp"))) + 1 + len("_qx_sfx.tm~a00000")
            name = "s" * (scenario["copy_path"] - work_directory - 1 - len(".exe")) + ".exe"
            if len(name) < 5 or len(windows_path(os.path.join(launcher_folder, name))) >= 260:
                raise Failure("the work folder %s is too deep for a copy path of %d characters"
                              % (folder, scenario["copy_path"]))
        output = os.path.join(launcher_folder, name)
        kind = scenario.get("launcher", "standard")
        if isinstance(kind, tuple):
            return output, self.assembled(scenario, folder, stub, output, kind[1])
        signing = self.authenticode_commands(folder) if kind.startswith("authenticode") else []
        entries = self.standard(scenario, folder, stub, output, signing)
        if kind.startswith("authenticode"):
            self.authenticode_checks(folder, output, self.signing_key(scenario))
        with open(output, "rb") as f:
            data = bytearray(f.read())
        if scenario.get("damage"):
            self.damage(data, scenario["damage"])
        if kind == "unsigned":
            data = data[:-self.block_bytes(scenario)]
        elif kind in ("byte-changed", "authenticode-byte-changed"):
            # A signed byte past the stub's image: one inside it may be code or data that the loader
            # or the C runtime uses before any check can run, and then no check could report it.
            stub_size = os.path.getsize(stub)
            data[stub_size + (len(data) - stub_size) // 2] ^= 0x01
        elif kind == "checksum-kept":
            with open(stub, "rb") as f:
                image = f.read()
            at = checksum_offset(image)
            if image[at:at + 4] == bytes(4):
                raise Failure("the stub's checksum is zero: a launcher signed the old way would prove nothing")
            data = data[:-self.block_bytes(scenario)]
            data[at:at + 4] = image[at:at + 4]
        with open(output, "wb") as f:
            f.write(data)
        if kind.startswith("authenticode"):
            self.windows_trust(output, changed=kind == "authenticode-byte-changed")
        if kind == "checksum-kept":
            self.sfxmake("sign", "--binary", "--key", self.signing_key(scenario), output)
        return output, entries

    @staticmethod
    def damage(data, how):
        """Changes the packed German table in place, its size kept."""
        found, at, changed = {"format": ("Fehler %d", 0, "Fehler %n".encode("utf-16-le")),
                              "block": (GERMAN_CAPTION, -2, b"\xff\xff")}[how]
        where = data.find(found.encode("utf-16-le"))
        if where < 0:
            raise Failure("no German table to damage in the packed launcher")
        data[where + at:where + at + len(changed)] = changed

    def authenticode_commands(self, folder):
        """The build's signing commands: osslsigncode with a certificate made here, a SHA-1 signature
        and a nested SHA-256 one, as a setup for old and new Windows carries them."""
        key, certificate = os.path.join(folder, "ac.key"), os.path.join(folder, "ac.crt")
        self.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                  "-days", "30", "-subj", "/CN=sfxstub-test"])
        sign = "%s sign -certs %s -key %s" % tuple(shlex.quote(p) for p in (self.args.osslsigncode, certificate, key))
        return [sign + " -h sha1 -in {in} -out {out}", sign + " -nest -h sha256 -in {in} -out {out}"]

    def authenticode_checks(self, folder, launcher, key):
        """Both signatures of the signed launcher hold, by osslsigncode's check and by sfxmake's."""
        verified = self.run([self.args.osslsigncode, "verify", "-CAfile", os.path.join(folder, "ac.crt"),
                             "-in", launcher])
        if b"Number of verified signatures: 2" not in verified:
            raise Failure("osslsigncode did not verify both signatures:\n" + verified.decode(errors="replace"))
        public_key = os.path.join(folder, "key.pub.pem")
        self.sfxmake("pubkey", key, "-o", public_key)
        self.sfxmake("verify", launcher, "--pubkey", public_key)

    def windows_trust(self, launcher, changed):
        """Windows' own check: a certificate nobody trusts is no bad digest, and a byte changed after
        signing is one. Wine's chain policy asks for no trusted root, so it answers 0 where Windows
        answers CERT_E_UNTRUSTEDROOT for the test certificate; both count as "digest intact"."""
        answer = int(self.run([self.args.wine_run, self.args.trust_reader, windows_path(launcher)]).split()[-1], 16)
        print("WinVerifyTrust: %08X" % answer, flush=True)
        intact = (0, 0x800B0109)
        if changed and answer != 0x80096010:
            raise Failure("WinVerifyTrust of a launcher changed after signing answered %08X, not TRUST_E_BAD_DIGEST"
                          % answer)
        if not changed and answer not in intact:
            raise Failure("WinVerifyTrust of the signed launcher answered %08X" % answer)

    @staticmethod
    def wine_environment(scenario):
        """Wine's environment for the scenario's run: its locale, and its file trace where asked."""
        changes = {}
        if scenario.get("locale"):
            available = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout.split()
            wanted = scenario["locale"].lower().replace("-", "")
            if wanted not in (name.lower().replace("-", "") for name in available):
                raise Failure("the locale %s is not generated here: scripts/bootstrap adds it" % scenario["locale"])
            changes["LC_ALL"] = scenario["locale"]
        if scenario.get("trace_opens"):
            changes["WINEDEBUG"] = "+pid,+file"
        return dict(os.environ, **changes) if changes else None

    @contextlib.contextmanager
    def windows_version(self, version, launcher):
        """Wine reports `version` to programs of the launcher's file name while this lasts."""
        key = r"HKCU\Software\Wine\AppDefaults" + "\\" + os.path.basename(launcher)
        if version:
            self.run([self.args.wine_run, "reg", "add", key, "/v", "Version", "/d", version, "/f"])
        try:
            yield
        finally:
            if version:
                self.run([self.args.wine_run, "reg", "delete", key, "/f"])

    def temporary_folder(self, scenario, folder):
        """The folder the work directory must go under (Unix and Windows form) and the runner's switches."""
        temp = os.path.join(folder, "temp")
        tmp = os.path.join(folder, "tmp")
        os.makedirs(temp)
        os.makedirs(tmp)
        where = scenario.get("temp", "temp")
        if where == "temp":
            return temp, windows_path(temp), ["--set", "TEMP=" + windows_path(temp), "--set", "TMP=" + windows_path(tmp)]
        if where == "tmp":
            return tmp, windows_path(tmp), ["--unset", "TEMP", "--set", "TMP=" + windows_path(tmp)]
        if where == "fallback":
            fallback = os.path.join(self.prefix, "drive_c", "TEMP")
            os.makedirs(fallback, exist_ok=True)
            return (fallback, "C:\\TEMP", ["--set", "TEMP=" + windows_path(os.path.join(folder, "missing")), "--set",
                                          "TMP=" + windows_path(tmp)])
        # Short enough to be read (259 characters), too long for the work directory's name.
        deep = temp
        while len(windows_path(deep)) < 250:
            deep = os.path.join(deep, "d" * min(60, 250 - len(windows_path(deep)) - 1))
        os.makedirs(deep)
        return deep, windows_path(deep), ["--set", "TEMP=" + windows_path(deep), "--set", "TMP=" + windows_path(tmp)]

    def scenario(self, scenario):
        folder = os.path.join(self.args.work, scenario["name"])
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        launcher, entries = self.launcher(scenario, folder)
        temp, windows_temp, environment = self.temporary_folder(scenario, folder)
        before = set(os.listdir(temp))
        log = os.path.join(folder, "setup.log")
        script = os.path.join(folder, "script.txt")
        restart_log = os.path.join(folder, "restart.log")
        with open(script, "w") as f:
            f.write("".join(line + "\n" for line in scenario.get("script", [])))
        environment += ["--set", "SFX_DOUBLE_LOG=" + windows_path(log), "--set", "SFX_DOUBLE_SCRIPT=" +
                        windows_path(script), "--set", "SFX_RESTART_LOG=" + windows_path(restart_log)]
        report = os.path.join(folder, "report.txt")
        # The folder the launcher is started in, which setup must find as its current directory.
        caller = os.path.join(folder, "caller")
        os.makedirs(caller)
        if scenario.get("unquoted"):
            if " " in windows_path(launcher):
                raise Failure("%s has a blank: it cannot be started unquoted" % windows_path(launcher))
            environment.append("--unquoted")
        with self.windows_version(scenario.get("version"), launcher):
            output = self.run([self.args.wine_run, self.args.runner] + environment +
                              [windows_path(report), windows_path(launcher), scenario["tail"]],
                              env=self.wine_environment(scenario), cwd=caller)

        exit_code, boxes, captions = read_report(report)
        runs = read_setup_log(log)
        left = sorted(n for n in set(os.listdir(temp)) - before if n.startswith("_qx_sfx.tm~"))
        if exit_code == 0 and scenario["exit"] != 0 and not boxes and not runs and left:
            raise LostProcess("the launcher ended with status 0 before it showed a box or ran setup, and left %r: "
                              "its process died under Wine\n-- the runner's output:\n%s%s"
                              % (left, output.decode("utf-8", errors="replace"), self.server_log()))
        problems = []

        def expect(condition, message):
            if not condition:
                problems.append(message)

        expect(exit_code == scenario["exit"], "exit code 0x%08X, expected 0x%08X" % (exit_code, scenario["exit"]))
        expected_boxes = scenario.get("boxes", [])
        expect(boxes == expected_boxes, "boxes %r, expected %r" % (boxes, expected_boxes))
        expected_captions = scenario.get("captions", [CAPTION] * len(expected_boxes))
        expect(captions == expected_captions, "captions %r, expected %r" % (captions, expected_captions))
        expect(len(runs) == scenario.get("runs", 0), "%d setup runs, expected %d" % (len(runs), scenario.get("runs", 0)))
        for run in runs:
            problems += self.check_run(scenario, run, entries, windows_temp, windows_path(caller))
        expect(not left, "work directories left behind: %r" % left)
        if scenario.get("outside_untouched"):
            expect(not os.path.exists(os.path.join(temp, "escaped.txt")), "a file was written outside the work directory")
        if scenario.get("trace_opens"):
            opens = self.own_file_opens(output.decode("utf-8", errors="replace"), launcher)
            expect(opens == [FILE_SHARE_READ], "the launcher's own file was opened with sharing %r, expected once "
                   "with %r" % (opens, [FILE_SHARE_READ]))
        restarts = open(restart_log).read().splitlines() if os.path.exists(restart_log) else []
        if scenario.get("restart"):
            # EWX_REBOOT, and no work directory left at that moment.
            expect(restarts == ["restart 2 0"], "restart log %r, expected one restart after the cleanup" % restarts)
        else:
            expect(not restarts, "unexpected restart %r" % restarts)
        if problems:
            raise Failure("\n".join(problems) + "\n-- setup log:\n" + (open(log).read() if os.path.exists(log) else "(none)"))

    @staticmethod
    def command_line_pattern(scenario, windows_temp):
        """The setup command line to expect: the quoted program, then the template and the suffix with
        the work directory, the source folder (one group, the same wherever it stands), the tail and
        the name in place of their placeholders, and everything else as written."""
        work = re.escape(windows_temp.rstrip("\\")) + r"\\(_qx_sfx\.tm~[a-z]\d{5})"
        values = {"%TMPPATH%": "(?P=work)", "%CMDLINE%": re.escape(scenario.get("setup_tail", scenario["tail"])),
                  "%SFXNAME%": re.escape(scenario.get("sfx_name", ""))}
        pattern = r'"(?P<work>%s)\\dremo\.setup" ' % work
        for piece in re.split(r"(%SFXNAME%|%SRCPATH%|%TMPPATH%|%CMDLINE%)", scenario.get("template", TEMPLATE) + SUFFIX):
            if piece == "%SRCPATH%":
                values[piece] = "(?P=src)" if "(?P<src>" in pattern else r'(?P<src>[^"]*)'
            pattern += values.get(piece, re.escape(piece))
        return pattern

    def check_run(self, scenario, run, entries, windows_temp, windows_caller):
        problems = []
        pattern = self.command_line_pattern(scenario, windows_temp)
        match = re.fullmatch(pattern, run["cmdline"])
        if not match:
            return ["setup command line %r does not match %r" % (run["cmdline"], pattern)]
        if run["self"] != match.group("work") + "\\dremo.setup":
            problems.append("setup ran from %r" % run["self"])
        if run.get("cwd", "").lower() != windows_caller.lower():
            problems.append("setup ran in %r, not in its caller's current directory %r" % (run.get("cwd"), windows_caller))
        if run.get("progress-window", "none") != "none":
            problems.append("the progress window was still up while setup ran")
        # Every file the launcher wrote is committed and closed before setup starts.
        if run.get("open-elsewhere") != "none":
            problems.append("setup found files still open in the launcher: %s" % run.get("open-elsewhere"))
        source = match.group("src")
        components = source.split("\\")[1:]
        if any(len(c.split(".")[0]) > 8 for c in components) or source.endswith("\\"):
            problems.append("source folder %r is not in short form" % source)
        if scenario.get("autorun"):
            # The copy ran from the first work directory, so that is its source folder.
            if not re.fullmatch(r".*\\_QX_SF~\w+|.*\\_qx_sfx\.tm~[a-z]\d{5}|.*\\[^\\]*~[^\\]*", source):
                problems.append("autorun copy's source folder %r is not a work directory" % source)
        elif scenario.get("folder") and not re.search(r"~\w*$", source):
            problems.append("source folder %r does not end in a short name" % source)
        seen = run["files"]
        expected = {name: TIME for name in entries}
        for name, time in expected.items():
            if name not in seen:
                problems.append("%s not in the work directory (saw %r)" % (name, sorted(seen)))
            elif seen[name][1] != time:
                problems.append("%s has the time %d, expected %d" % (name, seen[name][1], time))
        for name in ("setup.ovr", "dremo.setup"):
            if name not in seen:
                problems.append("%s not in the work directory" % name)
        return problems

    @staticmethod
    def own_file_opens(trace, launcher):
        """The sharing of each NtCreateFile on the launcher's path by a process other than the runner
        (the first process in the trace, which starts the launcher through the loader, not by opening it)."""
        wanted = ("\\??\\" + windows_path(launcher)).lower()
        runner, opens = None, []
        for line in trace.splitlines():
            match = re.match(r"([0-9a-f]+):[0-9a-f]+:trace:file:(\w+) (.*)", line)
            if not match:
                continue
            process, call, arguments = match.groups()
            runner = runner or process
            if call != "NtCreateFile" or process == runner:
                continue
            name = re.search(r'name=L"((?:[^"\\]|\\.)*)"', arguments)
            sharing = re.search(r"sharing=([0-9a-f]+)", arguments)
            if name and sharing and name.group(1).replace("\\\\", "\\").lower() == wanted:
                opens.append(int(sharing.group(1), 16))
        return opens


def run_scenario(scenario, args):
    if not args.sfxmake or not os.access(args.sfxmake, os.X_OK):
        raise Failure("no sfxmake at %s: build the native tree first (scripts/test does) or set SFX_SFXMAKE"
                      % args.sfxmake)
    for attempt in (1, 2):
        harness = Harness(args)
        try:
            harness.scenario(scenario)
            return
        except LostProcess as lost:
            # Once more from the start: a launcher that really ends this way does so again.
            if attempt == 2:
                raise Failure("%s\n(the second run too)" % lost)
            print("note: %s; started once more" % str(lost).splitlines()[0], flush=True)
        finally:
            for folder in harness.cleanup:
                shutil.rmtree(folder, ignore_errors=True)


def main():
    return scenario_main(SCENARIOS, ("wine-run", "sfxmake", "key", "strong-key", "stub", "strong-stub", "blank-stub",
                                     "recording-stub", "strong-recording-stub", "runner", "setup-double", "work",
                                     "osslsigncode", "trust-reader"), run_scenario)


if __name__ == "__main__":
    sys.exit(main())
