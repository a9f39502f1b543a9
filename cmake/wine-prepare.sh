#!/usr/bin/env bash
# Called under the prefix lock: makes the prefix on first use and keeps one wineserver, with the
# prefix's service processes, running for it.
# Nothing started here may hold a descriptor of the caller: ctest waits for EOF on each test's
# pipes, and a long-lived Wine process that inherited one stalls every test until it exits.
prefix=$1
wine=$2
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  case $fd in 0 | 1 | 2 | 255) ;; *) eval "exec $fd>&-" 2>/dev/null ;; esac
done
exec </dev/null >/dev/null 2>&1

if [ ! -f "$prefix/.sfx-ready" ]; then
  "$wine" wineboot -i
  # With the null driver, windows and message boxes work with no X server at all.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wineserver -w
  touch "$prefix/.sfx-ready"
fi
# A program that crashes ends with its exception code at once. Wine's default starts winedbg on
# it, which waits with nobody to answer (under qemu-i386 it hung for ten minutes); a debugger that
# cannot be started lets the process end.
if [ ! -f "$prefix/.sfx-no-debugger" ]; then
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d sfx-no-debugger /f
  touch "$prefix/.sfx-no-debugger"
fi
# A new server (status 0) has no services yet: start them here rather than inside a test. What the
# server itself reports (a client it ends for a protocol error, its own fatal errors) is kept in
# the prefix: a test whose program it ends sees only status 1.
if wineserver -p60 2>>"$prefix/wineserver.log"; then
  "$wine" cmd /c exit
fi
exit 0
