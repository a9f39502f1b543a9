#!/usr/bin/env bash
# Made the committed test key pair. Its private half is public by design: it serves the tests and
# the demo only, and a build that trusts it warns at configure time.
set -euo pipefail
cd "$(dirname "$0")"
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 -out params.pem
openssl genpkey -paramfile params.pem -out test-key.pem
openssl pkey -in test-key.pem -pubout -out test-key.pub.pem
rm -f params.pem
