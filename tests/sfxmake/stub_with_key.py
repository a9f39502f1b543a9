#!/usr/bin/env python3
"""Copies a stub with the key behind its trust tag replaced: the stub a build with that key as
SFX_PUBLIC_KEY would make, without a Windows compiler. Usage: stub_with_key.py STUB PUB_PEM OUT"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
from public_key import dsa_fields as fields  # noqa: E402

TAG = b"KVOsetupTrustKey"


def main():
    stub, pub, out = sys.argv[1:4]
    image = bytearray(open(stub, "rb").read())
    if image.count(TAG) != 1:
        sys.exit(f"{stub}: {image.count(TAG)} trust tags, not one")
    key = fields(pub)
    at = image.find(TAG) + len(TAG)
    for name, size in (("p", 128), ("q", 20), ("g", 128), ("y", 128)):
        image[at:at + size] = key[name].to_bytes(size, "big")
        at += size
    with open(out, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
