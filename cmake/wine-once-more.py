"""Runs one Windows program of a test under Wine, and once more when Wine, not the program, ended it.

    wine-once-more.py PREFIX COMMAND...

Now and then, mostly under load, Wine ends a process without a word of its own: its Unix process
killed by a signal, or ended with status 1 before the program printed anything, while the
prefix's wineserver.log stays empty. A test must neither fail at random for that nor hide a real
failure, so such a run is started once more: a program that ends that way twice fails with what it
did the second time, and whatever the first run printed is kept on standard error with a note.

Its output is held until it ends, so that a lost run leaves nothing of it in what the test reads;
standard output and standard error stay apart, or in their order where they go to one place. On a
terminal the program runs once, as it is.
"""
import os
import signal
import stat
import subprocess
import sys
import tempfile

FORWARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def same_file(a, b):
    first, second = os.fstat(a), os.fstat(b)
    return (first.st_dev, first.st_ino) == (second.st_dev, second.st_ino)


def run(command, merged):
    """The program's status (negative: the signal that killed it), whether a signal was passed on
    to it, and what it wrote to standard output and standard error."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        forwarded = []
        child = None

        def forward(number, _frame):
            forwarded.append(number)
            if child:
                child.send_signal(number)

        # Set before the program starts, so that no signal finds this process without them.
        previous = {number: signal.signal(number, forward) for number in FORWARDED}
        child = subprocess.Popen(command, stdout=out, stderr=out if merged else err)
        for number in forwarded:
            child.send_signal(number)
        status = child.wait()
        for number, handler in previous.items():
            signal.signal(number, handler)
        out.seek(0)
        err.seek(0)
        return status, bool(forwarded), out.read(), b"" if merged else err.read()


def lost(status, forwarded, out, err):
    """Why Wine rather than the program ended the run, or None."""
    if forwarded:
        return None
    if status < 0:
        return "its Unix process was killed by signal %d" % -status
    if status == 1 and not out and not err:
        return "it ended with status 1 before it printed anything"
    return None


def write(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def server_log(prefix):
    try:
        with open(os.path.join(prefix, "wineserver.log"), "rb") as f:
            return f.read()[-4000:]
    except OSError:
        return b""


def exit_like(status):
    if status < 0:
        if -status not in (signal.SIGKILL, signal.SIGSTOP):
            signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    sys.exit(status & 0xFF)


def main():
    prefix, command = sys.argv[1], sys.argv[2:]
    # A terminal shows progress as it is drawn; input from a pipe cannot be given twice.
    if os.isatty(1) or os.isatty(2) or stat.S_ISFIFO(os.fstat(0).st_mode):
        os.execvp(command[0], command)
    merged = same_file(1, 2)
    status, forwarded, out, err = run(command, merged)
    why = lost(status, forwarded, out, err)
    if why:
        note = "wine-run: Wine ended %s (%s); started once more.\n" % (" ".join(command), why)
        write(2, note.encode() + b"-- its output:\n" + out + err + b"-- wineserver.log:\n" + server_log(prefix)
              + b"-- the second run:\n")
        status, forwarded, out, err = run(command, merged)
    write(1, out)
    write(2, err)
    exit_like(status)


if __name__ == "__main__":
    main()
