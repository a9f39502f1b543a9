#!/usr/bin/env python3
"""Fails when the launcher is bigger than its budget: every user downloads it.

Usage: check_size.py LAUNCHER BUDGET_BYTES
"""
import os
import sys


def main():
    path, budget = sys.argv[1], int(sys.argv[2])
    size = os.path.getsize(path)
    if size > budget:
        print("%s is %d bytes, %d over its budget of %d bytes (bench/run says where they come from)"
              % (os.path.basename(path), size, size - budget, budget))
        return 1
    print("%s is %d bytes, within its budget of %d bytes" % (os.path.basename(path), size, budget))
    return 0


if __name__ == "__main__":
    sys.exit(main())
