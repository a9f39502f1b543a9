#!/usr/bin/env python3
"""Signs fixtures with the OpenSSL command line, an implementation independent of ours.

Writes into OUT_DIR: key.txt (p q g y in hex), dsa_vectors.txt (digest, r||s per line),
binary-signed.bin, text-signed.txt and md5-only.txt; and configured-key.txt, in the form of
key.txt, of the public key the build was configured to trust (CONFIGURED_PUB), and
configured-strong-key.txt in the form of strong-key.txt: zeros in the one of another kind. For the
strong kind, with STRONG_KEY: strong-key.txt (n and e in hex),
rsa_vectors.txt (SHA-256 digest, signature per line), rsa_encodings.txt (a name, the digest, and a
signature whose encoded message is the named one, made with OpenSSL's raw RSA), strong-signed.bin,
and short-key.txt with short_vectors.txt: a fresh 2048-bit key and a signature it made, which is
valid and still must be refused.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cmake"))
import public_key  # noqa: E402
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


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, check=True, capture_output=True).stdout


def rsa_numbers(pem):
    kind, key = public_key.fields(pem)
    assert kind == "rsa", pem
    return key["n"], key["e"]


def write_rsa_key(pem, path):
    n, e = rsa_numbers(pem)
    with open(path, "w") as f:
        f.write(n.to_bytes(512, "big").hex() + "\n" + e.to_bytes(4, "big").hex() + "\n")


def rsa_sign_digest(key, digest):
    """RSASSA-PKCS1-v1_5 over a SHA-256 digest, as OpenSSL makes it."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(digest)
    try:
        return openssl("pkeyutl", "-sign", "-inkey", key, "-in", f.name, "-pkeyopt", "digest:sha256")
    finally:
        os.unlink(f.name)


def rsa_sign_raw(key, message):
    """The RSA private operation on a whole encoded message, whatever it holds: Python's own
    arithmetic with the private exponent OpenSSL reads out of the key."""
    text = openssl("pkey", "-in", key, "-text", "-noout").decode()
    n, d = public_key.number(text, "modulus"), public_key.number(text, "privateExponent")
    k = (n.bit_length() + 7) // 8
    return pow(int.from_bytes(message, "big"), d, n).to_bytes(k, "big")


SHA256_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


def encodings(k, digest):
    """Encoded messages of k bytes: the one valid form and the near misses a lax reader accepts."""
    def padded(block_type, info, hashed, tail=b""):
        return (b"\x00" + block_type + b"\xff" * (k - 3 - len(info) - len(hashed) - len(tail)) + b"\x00"
                + info + hashed + tail)
    no_parameters = bytes.fromhex("302f300b0609608648016503040201" "0420")
    sha1_info = bytes.fromhex("3021300906052b0e03021a05000414")
    valid = padded(b"\x01", SHA256_INFO, digest)
    return [
        ("valid", valid),
        ("block-type-2", padded(b"\x02", SHA256_INFO, digest)),
        ("one-padding-byte-fe", valid[:10] + b"\xfe" + valid[11:]),
        ("no-zero-after-padding", valid[:k - 52] + b"\xff" + valid[k - 51:]),
        ("garbage-after-digest", padded(b"\x01", SHA256_INFO, digest, b"\x55" * 64)),
        ("parameters-left-out", padded(b"\x01", no_parameters, digest)),
        ("sha1-digest-info", padded(b"\x01", sha1_info, digest[:20])),
        ("digest-alone", padded(b"\x01", b"", digest)),
    ]


def strong_fixtures(key, out):
    pub = os.path.join(out, "strong.pub.pem")
    with open(pub, "wb") as f:
        f.write(openssl("pkey", "-in", key, "-pubout"))
    write_rsa_key(pub, os.path.join(out, "strong-key.txt"))
    n, _ = rsa_numbers(pub)
    k = (n.bit_length() + 7) // 8
    digests = [hashlib.sha256(str(i).encode()).digest() for i in range(4)] + [bytes(32), b"\xff" * 32]
    with open(os.path.join(out, "rsa_vectors.txt"), "w") as f:
        for digest in digests:
            f.write(digest.hex() + " " + rsa_sign_digest(key, digest).hex() + "\n")
    with open(os.path.join(out, "rsa_encodings.txt"), "w") as f:
        for name, message in encodings(k, digests[0]):
            assert len(message) == k, name
            f.write(name + " " + digests[0].hex() + " " + rsa_sign_raw(key, message).hex() + "\n")

    region = bytes(range(256)) * 40 + b"tail of the strongly signed region"
    signature = rsa_sign_digest(key, hashlib.sha256(region).digest())
    with open(os.path.join(out, "strong-signed.bin"), "wb") as f:
        f.write(region + signature + len(signature).to_bytes(4, "little") + b"KVOSignR")

    # A key too short for the launcher, made afresh: any such key's signature must be refused.
    short = os.path.join(out, "short.pem")
    with open(short, "wb") as f:
        f.write(openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"))
    short_pub = os.path.join(out, "short.pub.pem")
    with open(short_pub, "wb") as f:
        f.write(openssl("pkey", "-in", short, "-pubout"))
    write_rsa_key(short_pub, os.path.join(out, "short-key.txt"))
    with open(os.path.join(out, "short_vectors.txt"), "w") as f:
        f.write(digests[0].hex() + " " + rsa_sign_digest(short, digests[0]).hex() + "\n")


def main():
    key, pub, out, configured, strong = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    os.makedirs(out, exist_ok=True)
    write_key(pub, os.path.join(out, "key.txt"))
    # The configured key in its kind's form, and zeros in the other: the launcher's two slots.
    dsa_path, rsa_path = os.path.join(out, "configured-key.txt"), os.path.join(out, "configured-strong-key.txt")
    if public_key.fields(configured)[0] == "rsa":
        write_rsa_key(configured, rsa_path)
        with open(dsa_path, "w") as f:
            f.write("".join("00" * size + "\n" for size in (128, 20, 128, 128)))
    else:
        write_key(configured, dsa_path)
        with open(rsa_path, "w") as f:
            f.write("00" * 512 + "\n" + "00" * 4 + "\n")
    strong_fixtures(strong, out)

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
