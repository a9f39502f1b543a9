#!/usr/bin/env bash
# Runs a command where 32-bit x86 programs run under qemu-i386, on a machine that cannot execute
# them itself: in a user and mount namespace of its own, whose binfmt_misc (private to the
# namespace since Linux 6.7) hands i386 ELF files to the emulator. Nothing outside changes.
#   namespace.sh COMMAND [ARG...]
# The command runs in this same process (no fork), so a signal sent to it reaches the command.
# A process outside the namespace cannot start 32-bit programs: run a whole Wine session inside.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec unshare --user --map-root-user --mount "$0" --inside "$@"
fi
shift
conf=/usr/share/qemu/binfmt.d/qemu-i386.conf   # Debian's own magic, mask and flags for i386
[ -r "$conf" ] || { echo "namespace.sh: $conf is missing (package qemu-user, 10.0 or newer)" >&2; exit 127; }
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
cat "$conf" >/proc/sys/fs/binfmt_misc/register
exec "$@"
