#!/usr/bin/env python3
"""Makes a throw-away update signing key and a TLS test CA for a test build.

    make_update_keys.py <folder>

Writes into <folder>:
  update.key       the minisign secret key (unencrypted), for signing test packages
  update.pub       the minisign public-key file
  pubkey-config    the Base64 of update.pub: what the build trusts
  ca.pem           a test certificate authority the test build's update client trusts
  server.pem/.key  a certificate for 127.0.0.1 and localhost signed by it
Only openssl and the standard library are used.
"""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


def make_signing_key(folder):
    with tempfile.TemporaryDirectory() as tmp:
        der = os.path.join(tmp, "sk.der")
        openssl("genpkey", "-algorithm", "ed25519", "-outform", "DER", "-out", der)
        with open(der, "rb") as f:
            seed = f.read()[-32:]
        public = openssl("pkey", "-inform", "DER", "-in", der, "-pubout", "-outform", "DER")[-32:]
    key_id = os.urandom(8)
    secret = seed + public
    checksum = hashlib.blake2b(b"Ed" + key_id + secret, digest_size=32).digest()
    blob = b"Ed" + b"\0\0" + b"B2" + bytes(32) + bytes(8) + bytes(8) + key_id + secret + checksum
    key_id_text = "%016X" % int.from_bytes(key_id, "little")
    secret_file = "untrusted comment: minisign secret key\n" + base64.b64encode(blob).decode() + "\n"
    public_file = ("untrusted comment: minisign public key %s\n" % key_id_text
                   + base64.b64encode(b"Ed" + key_id + public).decode() + "\n")
    fd = os.open(os.path.join(folder, "update.key"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(secret_file)
    with open(os.path.join(folder, "update.pub"), "w") as f:
        f.write(public_file)
    with open(os.path.join(folder, "pubkey-config"), "w") as f:
        f.write(base64.b64encode(public_file.encode()).decode())


def make_tls(folder):
    p = lambda name: os.path.join(folder, name)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "3650", "-subj", "/CN=vondrel test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1")
    with open(p("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
            "-CAcreateserial", "-out", p("server.pem"), "-days", "3650", "-extfile", p("server.ext"))
    for name in ("server.csr", "server.ext", "ca.srl"):
        if os.path.exists(p(name)):
            os.remove(p(name))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    make_signing_key(folder)
    make_tls(folder)


if __name__ == "__main__":
    main()
