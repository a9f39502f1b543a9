"""What the end-to-end harnesses under Wine share: Windows paths of host files, the runner's report,
the setup double's log, the launcher's error box, and the scenario loop with --list and --only."""
import argparse
import os
import re


class Failure(Exception):
    pass


def windows_path(path):
    """A host path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def error_box(status, operation):
    """The launcher's error box: the status in decimal (signed, as the launcher prints it) and hex."""
    signed = status - (1 << 32) if status & 0x80000000 else status
    return "An error %d (%08X) has occured.\nLast performed operation was:\n%s\n\n" % (signed, status, operation)


def read_lines(path, encoding="latin-1"):
    if not os.path.exists(path):
        return []
    with open(path, encoding=encoding) as f:
        return f.read().splitlines()


def read_report(path):
    """The runner's report: the launcher's full exit code (None when missing), the box texts and
    their captions."""
    exit_code, boxes, captions = None, [], []
    for line in read_lines(path, "utf-8"):
        kind, _, value = line.partition(" ")
        value = re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "\\": "\\"}[m.group(1)], value)
        if kind == "exit":
            exit_code = int(value, 16)
        elif kind == "box":
            boxes.append(value)
        elif kind == "caption":
            captions.append(value)
    return exit_code, boxes, captions


def read_setup_log(path):
    """The setup double's log: one dict per run, its "key value" lines, and under "files" what it saw
    in the work directory: name -> (size, time)."""
    runs = []
    for line in read_lines(path):
        key, _, value = line.partition(" ")
        if key == "run":
            runs.append({"files": {}})
        elif runs and key == "file":
            name, size, time = value.rsplit(" ", 2)
            runs[-1]["files"][name] = (int(size), int(time))
        elif runs:
            runs[-1].setdefault(key, value)
    return runs


def scenario_main(scenarios, options, run_one):
    """--list prints the scenario names (for CMake); otherwise runs each (or --only NAME) with the
    parsed options, printing one line per scenario. The process exit status: 1 when any failed."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--only")
    for option in options:
        parser.add_argument("--" + option)
    args = parser.parse_args()
    if args.list:
        print("\n".join(s["name"] for s in scenarios))
        return 0
    failed = 0
    for scenario in scenarios:
        if args.only and scenario["name"] != args.only:
            continue
        try:
            run_one(scenario, args)
            print("ok   %s" % scenario["name"])
        except Failure as failure:
            failed += 1
            print("FAIL %s\n%s" % (scenario["name"], failure))
    return 1 if failed else 0
