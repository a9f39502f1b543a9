#!/usr/bin/env python3
"""Signs fixtures with the OpenSSL command line, an implementation independent of ours.

Writes into OUT_DIR: key.txt (p q g y in hex), dsa_vectors.txt (digest, r||s per line),
binary-signed.bin, text-signed.txt and md5-only.txt; and configured-key.txt, in the form of
key.txt, of the public key the build was configured to trust (CONFIGURED_PUB).
"""
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
from public_key import dsa_fields as fields  # noqa: E402


def der_integers(der):
    """(r, s) from a DER SEQUENCE of two INTEGERs."""
    assert der[0] == 0x30
    pos = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    values = []
    for _ in range(2):
        assert der[pos] == 0x02
        length = der[pos + 1]
        values.append(int.from_bytes(der[pos + 2:pos + 2 + length], "big"))
        pos += 2 + length
    return values


def sign_digest(key, digest):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(digest)
    try:
        der = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-in", f.name],
                             check=True, capture_output=True).stdout
    finally:
        os.unlink(f.name)
    r, s = der_integers(der)
    return r.to_bytes(20, "big") + s.to_bytes(20, "big")


def canonical(data):
    return bytes(b for b in data if 0x20 <= b <= 0x7F)


def write_key(pem, path):
    k = fields(pem)
    with open(path, "w") as f:
        for name, size in (("p", 128), ("q", 20), ("g", 128), ("y", 128)):
            f.write(k[name].to_bytes(size, "big").hex() + "\n")


def main():
    key, pub, out, configured = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    os.makedirs(out, exist_ok=True)
    write_key(pub, os.path.join(out, "key.txt"))
    write_key(configured, os.path.join(out, "configured-key.txt"))

    digests = [hashlib.md5(str(i).encode()).digest() for i in range(6)]
    digests += [bytes(3) + hashlib.md5(b"leading zeros").digest()[3:], bytes(15) + b"\x01", b"\xff" * 16]
    with open(os.path.join(out, "dsa_vectors.txt"), "w") as f:
        for digest in digests:
            f.write(digest.hex() + " " + sign_digest(key, digest).hex() + "\n")
        # And one whose s + q still fits in 20 bytes, the form a missing upper bound on s would let
        # through. OpenSSL's k is random: sign until one comes (about 1 in 12 for the test key).
        q = fields(pub)["q"]
        for _ in range(400):
            signature = sign_digest(key, digests[0])
            if int.from_bytes(signature[20:], "big") + q < 1 << 160:
                f.write(digests[0].hex() + " " + signature.hex() + "\n")
                break
        else:
            sys.exit("no signature with s + q below 2^160 in 400 tries: q is too close to 2^160")

    binary = bytes(range(256)) * 40 + b"tail of the signed region"
    signature = sign_digest(key, hashlib.md5(binary).digest())
    with open(os.path.join(out, "binary-signed.bin"), "wb") as f:
        f.write(binary + signature + b"KVOSignd")

    text = (b"[Setup]\r\nName=demo\tpackage\r\nCaf\xe9 = \xc3\xa9t\xc3\xa9\r\n"
            b"Line with trailing blanks   \r\nDEL\x7fkept\r\n")
    signature = sign_digest(key, hashlib.md5(canonical(text)).digest())
    with open(os.path.join(out, "text-signed.txt"), "wb") as f:
        f.write(text + b"KVOSignA" + signature.hex().upper().encode() + b"KVOSignA\r\n")

    with open(os.path.join(out, "md5-only.txt"), "wb") as f:
        f.write(text + b"KVO_MD5a" + hashlib.md5(canonical(text)).hexdigest().encode() + b"KVO_MD5a\r\n")


if __name__ == "__main__":
    main()
