#!/usr/bin/env python3
"""Writes the seed corpora of the INI, dataset, dataset body and capture fuzz targets (run once; the
output is committed).

Dataset seeds: one small 16-bit CR image in explicit and implicit little endian and big endian,
then compressed by the DICOM tools into JPEG lossless, JPEG-LS, RLE and JPEG 2000, an 8-bit copy
in JPEG baseline, a two-frame image and a bare dataset without meta information. Dataset body and
capture seeds: the bare data set behind the byte that picks the syntax or the fragment size.
Usage: tests/fuzz/make_seeds.py [corpus folder]   (needs dcmcjpeg, dcmcjpls, dcmcrle, gdcmconv)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from dicom import EXPLICIT_BE, EXPLICIT_LE, IMPLICIT_LE, image_dataset, part10  # noqa: E402

UID = "1.2.826.0.1.3680043.2.1143.9.1"


def image(syntax, bits=16, frames=1, meta=True):
    dataset = image_dataset(UID, bits=bits, frames=frames, syntax=syntax, patient_id="FUZZ01")
    return part10(dataset, UID, syntax) if meta else dataset


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    out = os.path.join(top, "fuzz_dataset")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "explicit-le.dcm": image(EXPLICIT_LE),
        "implicit-le.dcm": image(IMPLICIT_LE),
        "explicit-be.dcm": image(EXPLICIT_BE),
        "two-frames.dcm": image(EXPLICIT_LE, frames=2),
        "bare-implicit.dcm": image(IMPLICIT_LE, meta=False),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    source = os.path.join(out, "explicit-le.dcm")
    with tempfile.TemporaryDirectory() as tmp:
        eight = os.path.join(tmp, "eight.dcm")
        with open(eight, "wb") as f:
            f.write(image(EXPLICIT_LE, bits=8))
        for name, cmd in [
            ("jpeg-lossless.dcm", ["dcmcjpeg", "--encode-lossless-sv1", source]),
            ("jpeg-baseline.dcm", ["dcmcjpeg", "--encode-baseline", eight]),
            ("jpeg-ls.dcm", ["dcmcjpls", "--encode-lossless", source]),
            ("rle.dcm", ["dcmcrle", source]),
            ("j2k.dcm", ["gdcmconv", "--j2k", source]),
        ]:
            subprocess.run(cmd + [os.path.join(out, name)], check=True, timeout=60)

    # fuzz_dataset_body: the first byte indexes its syntaxes (implicit LE, explicit LE, explicit BE).
    # fuzz_capture: the first byte times 64, plus 1, is the fragment size; the body is explicit LE.
    bodies = {
        "fuzz_dataset_body": {
            "implicit-le.bin": bytes([0]) + image(IMPLICIT_LE, meta=False),
            "explicit-le.bin": bytes([1]) + image(EXPLICIT_LE, meta=False),
            "explicit-be.bin": bytes([2]) + image(EXPLICIT_BE, meta=False),
        },
        "fuzz_capture": {
            "one-fragment.bin": bytes([255]) + image(EXPLICIT_LE, meta=False),
            "small-fragments.bin": bytes([0]) + image(EXPLICIT_LE, meta=False),
            "two-frames.bin": bytes([1]) + image(EXPLICIT_LE, frames=2, meta=False),
        },
    }
    for target, seeds in bodies.items():
        out = os.path.join(top, target)
        os.makedirs(out, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)

    out = os.path.join(top, "fuzz_ini")
    os.makedirs(out, exist_ok=True)
    inis = {
        "station.ini": "[RECEIVER]\r\nLocalAE=ZUDERAZOZARIRU\r\nLocalPort=1205\r\nSavePath=/tmp/dcm\r\n"
                       "Modality=CR\r\n[CONTROL]\r\nReceive Type=1\r\n[NameRule]\r\nFilename=16\r\n"
                       "[DSEND]\r\nCnt=2\r\n[DSEND_1]\r\nServerAE=ARCHIVE\r\nServerIP=127.0.0.1\r\nServerPort=104\r\n",
        "quotes-comments.ini": '; comment\n[ receiver ]\n  localport = "  2104 "\n;LocalAE=X\nLocalAE = \'Q\'\n',
        "odd-lines.ini": "key-before-section=1\n[RECEIVER\nLocalPort\n=5\n[]\n[TRANSYNTAX]\nSyntax=" + "9" * 600 + "\n",
        "duplicates.ini": "[DSEND]\nCnt=-2147483649\n[dsend]\nCnt=3\n[DSEND_1]\nServerPort=+0x10\nServerPort=7\n",
    }
    for name, text in inis.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode())


if __name__ == "__main__":
    main()
