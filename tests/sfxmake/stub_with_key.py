#!/usr/bin/env python3
"""Copies a stub with its trusted key replaced: the stub a build with that key as SFX_PUBLIC_KEY would
make, without a Windows compiler. A DSA key goes behind the DSA tag; a strong (RSA) key behind the
strong tag, with the DSA slot blanked, as the build leaves the other kind's slot.
Usage: stub_with_key.py STUB PUB_PEM OUT"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
from public_key import DSA_SIZES, RSA_SIZES, checked_fields  # noqa: E402

TAGS = {"dsa": b"KVOsetupTrustKey", "rsa": b"KVOsetupTrustRsa"}
SIZES = {"dsa": DSA_SIZES, "rsa": RSA_SIZES}


def slot(image, stub, kind):
    """Where the kind's key begins, behind its one tag."""
    tag = TAGS[kind]
    if image.count(tag) != 1:
        sys.exit(f"{stub}: {image.count(tag)} {kind} trust tags, not one")
    return image.find(tag) + len(tag)


def main():
    stub, pub, out = sys.argv[1:4]
    image = bytearray(open(stub, "rb").read())
    kind, key = checked_fields(pub)
    if kind == "rsa":
        at = slot(image, stub, "dsa")
        image[at:at + sum(DSA_SIZES.values())] = bytes(sum(DSA_SIZES.values()))
    at = slot(image, stub, kind)
    for name, size in SIZES[kind].items():
        image[at:at + size] = key[name].to_bytes(size, "big")
        at += size
    with open(out, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
