#!/usr/bin/env bash
# Made the committed test key pair. Its private half is public by design: it serves the tests and
# the demo only, and a build that trusts it warns at configure time.
set -euo pipefail
cd "$(dirname "$0")"
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 -out params.pem
openssl genpkey -paramfile params.pem -out test-key.pem
openssl pkey -in test-key.pem -pubout -out test-key.pub.pem
rm -f params.pem
# The strong kind's test key: RSA of 3072 bits, the launcher's smallest, checked over SHA-256.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out strong-test-key.pem
openssl pkey -in strong-test-key.pem -pubout -out strong-test-key.pub.pem
