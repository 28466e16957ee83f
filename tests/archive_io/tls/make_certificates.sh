#!/usr/bin/env bash
# Makes the certificates of the DICOM-over-TLS tests in FOLDER (PEM files):
#   ca.pem                     the CA both ends trust
#   archive.pem/.key           the archive's, from ca.pem, for localhost and 127.0.0.1
#   console.pem/.key           the console's, from ca.pem
#   expired-archive.pem/.key   the archive's from ca.pem, already expired
#   expired-console.pem/.key   the console's from ca.pem, already expired
#   other-ca.pem               a CA nobody trusts
#   other-archive.pem/.key     an archive's from other-ca.pem
#   other-console.pem/.key     a console's from other-ca.pem
# Keys are unencrypted and owner-only.
set -euo pipefail
folder="$1"
mkdir -p "$folder"
cd "$folder"
umask 077

ca() { # NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=$2" \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}

leaf() { # NAME CA SUBJECT DAYS [SAN]
  local extensions="$1.ext"
  printf 'basicConstraints=CA:FALSE\n' >"$extensions"
  if [ -n "${5:-}" ]; then printf 'subjectAltName=%s\n' "$5" >>"$extensions"; fi
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=$3" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  openssl x509 -req -sha256 -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -days "$4" -extfile "$extensions" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$extensions"
}

ca ca "Vela Test CA"
ca other-ca "Another CA"
leaf archive ca localhost 30 "DNS:localhost,IP:127.0.0.1"
leaf console ca ZELVAR_MASTER 30
# Valid to the day before they were made.
leaf expired-archive ca localhost -1 "DNS:localhost,IP:127.0.0.1"
leaf expired-console ca ZELVAR_MASTER -1
leaf other-archive other-ca localhost 30 "DNS:localhost,IP:127.0.0.1"
leaf other-console other-ca ZELVAR_MASTER 30
