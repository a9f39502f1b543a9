#!/usr/bin/env python3
"""The launcher's parts stand bottom to top: common, verify, container, then progress and launcher.
A source file includes only from its own part or one below; a library links only libraries below
it; sfxmake sits on the container and the verifier like the launcher, and its own rooms stand the
same way, the platform seams at the bottom and the commands at the top. Prints every upward edge."""
import pathlib
import re
import sys

RANKS = {"common": 0, "verify": 1, "container": 2, "progress": 3, "launcher": 4}
LIBRARIES = {"sfx_common": "common", "sfx_verify": "verify", "sfx_container": "container",
             "sfx_progress": "progress", "sfx_launcher": "launcher"}
# sfxmake is a native tool above the container; it never reaches into the Windows-only parts.
SFXMAKE_RANK = RANKS["container"]
# sfxmake's own rooms, bottom to top: the platform seams, what is read from and written to the user,
# the stub's reading and editing, keys and signing, the archive and its building.
SFXMAKE_ROOMS = ["platform", "output", "stub", "keys", "archive", "signing"]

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


def room_includes_above(root):
    """sfxmake's rooms stand bottom to top as SFXMAKE_ROOMS, its commands at the top (main, inspect):
    a room's file includes only its own room, the rooms below it and the parts shared with the
    launcher, never a room above it or a command."""
    sfxmake = root / "sfxmake"
    rank = {room: number for number, room in enumerate(SFXMAKE_ROOMS)}
    rooms = {path.name for path in sfxmake.iterdir() if path.is_dir()}
    unranked = rooms - set(rank)
    if unranked:
        return [f"sfxmake/{room}/ is a room of no known floor: add it to SFXMAKE_ROOMS" for room in sorted(unranked)]
    commands = {path.name for path in sfxmake.iterdir() if path.suffix in (".h", ".cpp")}
    found = []
    for room in SFXMAKE_ROOMS:
        for path in sorted((sfxmake / room).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for included in QUOTED_INCLUDE.findall(path.read_text(errors="replace")):
                first = included.split("/")[0]
                if first in commands:
                    found.append(f"{path.relative_to(root)} includes {included}, a command above the rooms")
                elif first in rank and rank[first] > rank[room]:
                    found.append(f"{path.relative_to(root)} includes {included}, from {first}/ above {room}/")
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
    edges = upward_includes(root) + room_includes_above(root) + upward_links(root)
    for edge in edges:
        print(edge)
    return 1 if edges else 0


if __name__ == "__main__":
    sys.exit(main())
