"""Certificates for the TLS tests, made with the openssl tool in a folder of the test: a CA, the
station's certificate and a client's (both signed by the CA and naming 127.0.0.1 and localhost),
an archive certificate of the CA that names another host, and a self-signed rogue that also names
127.0.0.1. Keys are unencrypted EC P-256."""
import os
import subprocess

import station as st

NAMES = ("ca", "station", "client", "otherhost", "rogue")


def _openssl(*args, cwd):
    code = subprocess.run([st.tool("openssl")] + list(args), cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60)
    if code.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), code.stderr.decode(errors="replace")))


def _key(name, cwd):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key", cwd=cwd)


def _signed(name, subject, alt_names, cwd, usage):
    _key(name, cwd)
    with open(os.path.join(cwd, name + ".ext"), "w") as f:
        f.write("subjectAltName=%s\nextendedKeyUsage=%s\nbasicConstraints=CA:FALSE\n" % (alt_names, usage))
    _openssl("req", "-new", "-key", name + ".key", "-subj", "/CN=" + subject, "-out", name + ".csr", cwd=cwd)
    _openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem", cwd=cwd)


def make(folder):
    """Writes <name>.pem and <name>.key for every name of NAMES; returns {name: (pem, key)}."""
    os.makedirs(folder, exist_ok=True)
    _key("ca", folder)
    _openssl("req", "-x509", "-new", "-key", "ca.key", "-subj", "/CN=Plavex test CA", "-days", "2",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", "ca.pem", cwd=folder)
    both = "serverAuth,clientAuth"
    _signed("station", "localhost", "IP:127.0.0.1,DNS:localhost", folder, both)
    _signed("client", "modality", "IP:127.0.0.1,DNS:localhost", folder, both)
    _signed("otherhost", "archive.example", "DNS:archive.example,IP:192.0.2.1", folder, both)
    _key("rogue", folder)
    _openssl("req", "-x509", "-new", "-key", "rogue.key", "-subj", "/CN=localhost", "-days", "2",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-out", "rogue.pem", cwd=folder)
    return {n: (os.path.join(folder, n + ".pem"), os.path.join(folder, n + ".key")) for n in NAMES}


if __name__ == "__main__":
    import sys
    make(sys.argv[1])
