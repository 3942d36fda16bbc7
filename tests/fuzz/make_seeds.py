#!/usr/bin/env python3
"""Writes the seed corpora of the INI and dataset fuzz targets (run once; the output is committed).

Dataset seeds: one small 16-bit CR image in explicit and implicit little endian and big endian,
then compressed by the DICOM tools into JPEG lossless, JPEG-LS, RLE and JPEG 2000, an 8-bit copy
in JPEG baseline, a two-frame image and a bare dataset without meta information.
Usage: tests/fuzz/make_seeds.py [corpus folder]   (needs dcmcjpeg, dcmcjpls, dcmcrle, gdcmconv)
"""
import os
import struct
import subprocess
import sys
import tempfile

EXPLICIT_LE, IMPLICIT_LE, EXPLICIT_BE = "1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2"
LONG_VRS = {b"OB", b"OW", b"OF", b"SQ", b"UT", b"UN"}


def pad(value, vr):
    if len(value) % 2:
        value += b"\0" if vr in (b"UI", b"OB") else b" "
    return value


def element(group, elem, vr, value, syntax):
    value = pad(value, vr)
    if syntax == IMPLICIT_LE:
        return struct.pack("<HHI", group, elem, len(value)) + value
    order = ">" if syntax == EXPLICIT_BE and group != 2 else "<"
    if vr in LONG_VRS:
        return struct.pack(order + "HH", group, elem) + vr + b"\0\0" + struct.pack(order + "I", len(value)) + value
    return struct.pack(order + "HH", group, elem) + vr + struct.pack(order + "H", len(value)) + value


def image(syntax, rows=8, columns=8, bits=16, frames=1, meta=True):
    us = lambda v: struct.pack(">H" if syntax == EXPLICIT_BE else "<H", v)
    if bits == 16:
        words = [((r * 37 + c * 11) & 0x0FFF) for _ in range(frames) for r in range(rows) for c in range(columns)]
        pixels = struct.pack((">" if syntax == EXPLICIT_BE else "<") + "%dH" % len(words), *words)
    else:
        pixels = bytes(((r * 29 + c * 7) & 0xFF) for _ in range(frames) for r in range(rows) for c in range(columns))
    body = [
        (0x0008, 0x0016, b"UI", b"1.2.840.10008.5.1.4.1.1.1"),
        (0x0008, 0x0018, b"UI", b"1.2.826.0.1.3680043.2.1143.9.1"),
        (0x0008, 0x0060, b"CS", b"CR"),
        (0x0010, 0x0020, b"LO", b"FUZZ01"),
        (0x0028, 0x0002, b"US", us(1)),
        (0x0028, 0x0004, b"CS", b"MONOCHROME2"),
    ]
    if frames > 1:
        body.append((0x0028, 0x0008, b"IS", str(frames).encode()))
    body += [
        (0x0028, 0x0010, b"US", us(rows)),
        (0x0028, 0x0011, b"US", us(columns)),
        (0x0028, 0x0100, b"US", us(bits)),
        (0x0028, 0x0101, b"US", us(12 if bits == 16 else 8)),
        (0x0028, 0x0102, b"US", us(11 if bits == 16 else 7)),
        (0x0028, 0x0103, b"US", us(0)),
        (0x7FE0, 0x0010, b"OW" if bits == 16 else b"OB", pixels),
    ]
    data = b"".join(element(g, e, vr, v, syntax) for g, e, vr, v in body)
    if not meta:
        return data
    group = b"".join([
        element(2, 0x0001, b"OB", b"\0\1", EXPLICIT_LE),
        element(2, 0x0002, b"UI", b"1.2.840.10008.5.1.4.1.1.1", EXPLICIT_LE),
        element(2, 0x0003, b"UI", b"1.2.826.0.1.3680043.2.1143.9.1", EXPLICIT_LE),
        element(2, 0x0010, b"UI", syntax.encode(), EXPLICIT_LE),
        element(2, 0x0012, b"UI", b"1.2.826.0.1.3680043.2.1143.9", EXPLICIT_LE),
    ])
    length = element(2, 0x0000, b"UL", struct.pack("<I", len(group)), EXPLICIT_LE)
    return b"\0" * 128 + b"DICM" + length + group + data


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    out = os.path.join(top, "dataset_fuzz")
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

    out = os.path.join(top, "ini_fuzz")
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
