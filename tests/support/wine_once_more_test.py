"""The Wine runner's second chance (cmake/wine-once-more.py), with shell commands standing in for a
Windows program: a run that Wine ended (killed by a signal, or status 1 before a word) is started
once more and its first output kept on stderr; any other ending, and a second lost run, stands.

    wine_once_more_test.py
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine-once-more.py")

# Each script sees FIRST (a path that exists only during its first run) and its run's number in
# the file RUNS. The first run does what the case says; later runs do what "then" says.
FIRST_RUN = 'n=$(( $(cat runs 2>/dev/null || echo 0) + 1 )); echo $n >runs; if [ $n = 1 ]; then {first}; else {then}; fi'

CASES = [
    # name, first run, later runs, status, runs, stdout, stderr has the note
    ("killed, then fine", "echo lost-output; kill -9 $$", "echo fine", 0, 2, "fine\n", True),
    ("silent status 1, then fine", "exit 1", "echo fine", 0, 2, "fine\n", True),
    ("killed twice", "kill -9 $$", "kill -9 $$", -9, 2, "", True),
    ("silent status 1 twice", "exit 1", "exit 1", 1, 2, "", True),
    ("status 1 with words is the program's own", "echo refused >&2; exit 1", "echo fine", 1, 1, "", False),
    ("status 1 after stdout is the program's own", "echo partial; exit 1", "echo fine", 1, 1, "partial\n", False),
    ("status 2 silently is the program's own", "exit 2", "echo fine", 2, 1, "", False),
    ("status 0 silently is success", "true", "echo fine", 0, 1, "", False),
    # A Windows exit code's low byte can look like a shell's 128 + signal: only a real signal counts.
    ("status 137 is an exit code, not a kill", "exit 137", "echo fine", 137, 1, "", False),
]


def run_case(work, first, then, merged=False):
    script = FIRST_RUN.format(first=first, then=then)
    with open(os.path.join(work, "out"), "wb") as out, open(os.path.join(work, "err"), "wb") as err:
        status = subprocess.call([sys.executable, "-B", RUNNER, work, "bash", "-c", script], cwd=work,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=out if merged else err)
    read = lambda name: open(os.path.join(work, name), errors="replace").read()
    return status, int(read("runs")), read("out"), read("err")


def main():
    failures = []
    for name, first, then, status, runs, stdout, noted in CASES:
        with tempfile.TemporaryDirectory() as work:
            got = run_case(work, first, then)
            seen_note = "wine-run: Wine ended" in got[3]
            if (got[0], got[1], got[2], seen_note) != (status, runs, stdout, noted):
                failures.append("%s: status %d, %d runs, stdout %r, note %s; expected %d, %d, %r, %s\n%s"
                                % (name, got[0], got[1], got[2], seen_note, status, runs, stdout, noted, got[3]))
            if noted and "lost-output" in first and "lost-output" not in got[3]:
                failures.append("%s: the first run's output is not kept on stderr:\n%s" % (name, got[3]))

    # Where stdout and stderr are one file, their order stays as the program wrote them.
    with tempfile.TemporaryDirectory() as work:
        got = run_case(work, "echo one; echo two >&2; echo three", "true", merged=True)
        if got[2] != "one\ntwo\nthree\n":
            failures.append("merged output out of order: %r" % got[2])

    # A program stopped from outside is not started again, even when the signal passed on to it
    # kills it: it ends as the signal made it end.
    for number, trap, status in [(signal.SIGINT, "trap 'exit 130' INT;", 130), (signal.SIGTERM, "", -signal.SIGTERM)]:
        with tempfile.TemporaryDirectory() as work:
            script = trap + " echo $$ >pid; while :; do sleep 0.05; done"
            runner = subprocess.Popen([sys.executable, "-B", RUNNER, work, "bash", "-c", script], cwd=work,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for _ in range(1000):
                if os.path.exists(os.path.join(work, "pid")):
                    break
                time.sleep(0.01)
            runner.send_signal(number)
            try:
                out, err = runner.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                runner.kill()
                out, err = runner.communicate()
            if runner.returncode != status or b"Wine ended" in err:
                failures.append("stopped by %s: status %d, stderr %r" % (number.name, runner.returncode, err))

    for failure in failures:
        print("FAIL " + failure)
    print("%d of %d checks failed" % (len(failures), len(CASES) + 3))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
