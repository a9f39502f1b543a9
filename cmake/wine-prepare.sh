#!/usr/bin/env bash
# Called under the prefix lock: makes the prefix on first use and keeps one wineserver running.
prefix=$1
if [ ! -f "$prefix/.sfx-ready" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  # With the null driver, windows and message boxes work with no X server at all.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.sfx-ready"
fi
wineserver -p60 </dev/null >/dev/null 2>&1 || true
