#!/usr/bin/env python3
"""DICOM over TLS into a running headless station on 127.0.0.1, with DCMTK's own TLS tools as
peers and certificates made here with openssl: storescu +tls with a client certificate of the CA
stores (in both receive modes); plain storescu into the TLS port, a client with a self-signed
rogue certificate and a client without a certificate are refused (the last one accepted when
[TLS] "RequireClientCertificate" is 0); [TLS] "PlainListener" 0 leaves only the TLS port.

Usage: tls.py --plavex build/plavex [--keep]
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import certs  # noqa: E402
import dicom  # noqa: E402
import station as st  # noqa: E402

CHECKS = st.Checks()
expect = CHECKS.expect


def tls_sections(made, **extra):
    keys = {"Certificate": made["station"][0], "PrivateKey": made["station"][1], "CACertificates": made["ca"][0]}
    keys.update(extra)
    return {"TLS": keys}


def storescu(s, port, files, tls=None, ca=None):
    """storescu into port; tls is (key, pem), "anonymous" or None (plain). Returns (ok, output)."""
    args = [st.tool("storescu"), "-aet", "MODALITY", "-aec", s.ae, "-to", "20", "-ta", "20", "-td", "20"]
    if tls == "anonymous":
        args += ["+tla"]
    elif tls:
        args += ["+tls", tls[1], tls[0]]
    if tls and ca:
        args += ["+cf", ca]
    code, out = st.run(args + ["127.0.0.1", str(port)] + files, 90)
    return code == 0, out


def stored(s, count):
    return len([p for p in s.files() if "/." not in p]) == count


def receiving(plavex, keep, made, images):
    ca = made["ca"][0]
    for mode in (0, 1):
        sections = tls_sections(made)
        if mode:
            sections["CONTROL"] = {"Receive Type": 1}
            sections["NameRule"] = {"Filename": "1"}
        with st.Station(plavex, sections=sections, keep=keep) as s:
            ok, out = storescu(s, s.tls_port, images[:1], tls=made["client"], ca=ca)
            expect(ok and stored(s, 1), "mode %d: storescu +tls with a client certificate stores" % mode)
            if not ok:
                print(out)
            if mode:
                continue
            ok, _ = storescu(s, s.tls_port, images[1:2])
            expect(not ok and stored(s, 1), "plain storescu into the TLS port is refused")
            ok, _ = storescu(s, s.tls_port, images[1:2], tls=made["rogue"], ca=ca)
            expect(not ok and stored(s, 1), "a self-signed rogue client is refused")
            expect("refused 127.0.0.1: TLS handshake failed: The certificate is self-signed, and untrusted"
                   in s.output(), "... and named on standard error with the reason")
            ok, _ = storescu(s, s.tls_port, images[1:2], tls="anonymous", ca=ca)
            expect(not ok and stored(s, 1), "a client without a certificate is refused")
            ok, _ = storescu(s, s.port, images[1:2])
            expect(ok and stored(s, 2), "the plain listener stays as it is")
            expect(s.alive() and s.echo(), "the station still answers C-ECHO")

    with st.Station(plavex, sections=tls_sections(made, RequireClientCertificate=0), keep=keep) as s:
        ok, out = storescu(s, s.tls_port, images[:1], tls="anonymous", ca=ca)
        expect(ok and stored(s, 1), "without RequireClientCertificate a client without one stores")
        ok, _ = storescu(s, s.tls_port, images[1:2], tls=made["rogue"], ca=ca)
        expect(not ok, "... but a rogue certificate it presents is still refused")

    with st.Station(plavex, sections=tls_sections(made, PlainListener=0), keep=keep) as s:
        ok, _ = storescu(s, s.port, images[:1])
        expect(not ok, "PlainListener 0: nothing listens on LocalPort")
        ok, _ = storescu(s, s.tls_port, images[:1], tls=made["client"], ca=ca)
        expect(ok and stored(s, 1), "PlainListener 0: the TLS port stores")


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="plavex-tls-") as folder:
        made = certs.make(os.path.join(folder, "certs"))
        images = []
        for k in range(2):
            path = os.path.join(folder, "%d.dcm" % k)
            dicom.write_image(path, "%s.97.%d" % (dicom.UID_ROOT, k), rows=64, columns=64, seed=k)
            images.append(path)
        print("== receiving over TLS")
        receiving(args.plavex, args.keep, made, images)
    return st.verdict("tls", CHECKS.failures, began)


if __name__ == "__main__":
    sys.exit(main())
