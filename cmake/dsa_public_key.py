#!/usr/bin/env python3
"""Turns a PEM DSA public key (SubjectPublicKeyInfo) into the launcher's DsaPublicKey constants.

With --blank instead of a key file, the constants are zeros: a blank stub's key slot, which trusts no
key until sfxmake writes one into the built image.
"""
import os
import re
import subprocess
import sys


def fields(pem_path):
    text = subprocess.run(["openssl", "pkey", "-pubin", "-in", pem_path, "-text", "-noout"],
                          capture_output=True, text=True)
    if text.returncode != 0:
        sys.exit(f"{pem_path}: not a PEM public key openssl can read: {text.stderr.strip()}")
    found = {}
    for name, label in (("y", "pub"), ("p", "P"), ("q", "Q"), ("g", "G")):
        match = re.search(rf"^{label}:\s*\n((?:\s+[0-9a-f:]+\n?)+)", text.stdout, re.M)
        if not match:
            sys.exit(f"{pem_path}: not a DSA public key (no {label})")
        found[name] = int(re.sub(r"[^0-9a-f]", "", match.group(1)), 16)
    return found


def main():
    pem_path, out_path = sys.argv[1], sys.argv[2]
    if pem_path == "--blank":
        key = {"p": 0, "q": 0, "g": 0, "y": 0}
    else:
        key = fields(pem_path)
        if key["p"].bit_length() != 1024 or key["q"].bit_length() != 160:
            sys.exit(f"{pem_path}: the launcher takes a DSA key with a 1024-bit p and a 160-bit q, "
                     f"not {key['p'].bit_length()}/{key['q'].bit_length()} bits")
    sizes = {"p": 128, "q": 20, "g": 128, "y": 128}
    origin = "a blank slot" if pem_path == "--blank" else pem_path.split("/")[-1]
    lines = ["// Generated from " + origin + " by dsa_public_key.py; do not edit.",
             '#include "verify/verify.h"', "", "const TaggedPublicKey kTaggedPublicKey = {",
             "    {" + ", ".join(f"kPublicKeyTag[{i}]" for i in range(16)) + "},", "    {"]
    for name in ("p", "q", "g", "y"):
        data = key[name].to_bytes(sizes[name], "big")
        rows = [", ".join(f"0x{b:02x}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
        lines.append("        {" + ",\n         ".join(rows) + "},")
    lines += ["    },", "};", "", "const DsaPublicKey& kBuiltInPublicKey = kTaggedPublicKey.key;"]
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with open(out_path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
