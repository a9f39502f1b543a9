#!/usr/bin/env python3
"""The launcher's parts stand bottom to top: common, verify, container, then progress and launcher.
A source file includes only from its own part or one below; a library links only libraries below
it; sfxmake sits on the container and the verifier like the launcher, and its platform seams call
nothing of sfxmake above them. Prints every upward edge."""
import pathlib
import re
import sys

RANKS = {"common": 0, "verify": 1, "container": 2, "progress": 3, "launcher": 4}
LIBRARIES = {"sfx_common": "common", "sfx_verify": "verify", "sfx_container": "container",
             "sfx_progress": "progress", "sfx_launcher": "launcher"}
# sfxmake is a native tool above the container; it never reaches into the Windows-only parts.
SFXMAKE_RANK = RANKS["container"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LINK = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)")


def upward_includes(root):
    found = []
    for part, rank in RANKS.items():
        for path in sorted((root / "sfxstub" / part).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c", ".rc"):
                continue
            for included in INCLUDE.findall(path.read_text(errors="replace")):
                if included in RANKS and RANKS[included] > rank:
                    found.append(f"{path.relative_to(root)} includes from {included}/")
    for path in sorted((root / "sfxmake").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for included in INCLUDE.findall(path.read_text(errors="replace")):
                if included in RANKS and RANKS[included] > SFXMAKE_RANK:
                    found.append(f"{path.relative_to(root)} includes from {included}/")
    return found


def platform_includes_above(root):
    """sfxmake/platform may include only itself and the parts shared with the launcher: never one of
    sfxmake's other rooms or its commands at the top."""
    sfxmake = root / "sfxmake"
    own = {path.name for path in sfxmake.iterdir() if path.is_dir()} - {"platform"}
    own |= {path.name for path in sfxmake.iterdir() if path.suffix == ".h"}
    found = []
    for path in sorted((sfxmake / "platform").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for included in QUOTED_INCLUDE.findall(path.read_text(errors="replace")):
                if included.split("/")[0] in own:
                    found.append(f"{path.relative_to(root)} includes {included}, above the platform seams")
    return found


def upward_links(root):
    found = []
    for path in sorted((root / "sfxstub").rglob("CMakeLists.txt")):
        for target, linked in LINK.findall(path.read_text()):
            if target not in LIBRARIES:
                continue
            rank = RANKS[LIBRARIES[target]]
            for library in linked.split():
                if library in LIBRARIES and RANKS[LIBRARIES[library]] >= rank and library != target:
                    found.append(f"{path.relative_to(root)}: {target} links {library}")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    edges = upward_includes(root) + platform_includes_above(root) + upward_links(root)
    for edge in edges:
        print(edge)
    return 1 if edges else 0


if __name__ == "__main__":
    sys.exit(main())
