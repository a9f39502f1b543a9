#!/usr/bin/env python3
"""Packs the launcher that the window tests run: the real stub, the setup program's double as the
main program, and one large entry so that verification and copying keep the window up a while.

Usage: pack_launcher.py SFXMAKE STUB KEY SETUP_DOUBLE OUTPUT_DIR
Writes OUTPUT_DIR/progress_demo.exe.
"""
import os
import subprocess
import sys

PAYLOAD_BYTES = 32 << 20


def main():
    sfxmake, stub, key, setup_double, out = sys.argv[1:6]
    os.makedirs(out, exist_ok=True)
    payload = os.path.join(out, 'payload.bin')
    with open(payload, 'wb') as f:
        f.write(bytes(PAYLOAD_BYTES))
    subprocess.run([sfxmake, 'build', '--stub', stub, '--key', key, '--main', setup_double,
                    '--raw', 'payload.bin=' + payload, '--time', '2024-01-01T00:00:00Z',
                    '-o', os.path.join(out, 'progress_demo.exe')], check=True)
    os.remove(payload)


if __name__ == '__main__':
    main()
