"""Small DICOM pieces for the reliability scripts, standard library only: image files written
byte by byte (PS3.10, PS3.5), the data set part of a stored file for checksums, and a peer that
speaks the upper layer (PS3.8) and DIMSE command sets (PS3.7) from raw bytes, so that a test can
send what no real tool would."""
import hashlib
import socket
import struct
import time

EXPLICIT_LE, IMPLICIT_LE, EXPLICIT_BE = "1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2"
CR_STORAGE = "1.2.840.10008.5.1.4.1.1.1"
VERIFICATION = "1.2.840.10008.1.1"
APPLICATION_CONTEXT = "1.2.840.10008.3.1.1.1"
UID_ROOT = "1.2.826.0.1.3680043.2.1143.9"
_LONG_VRS = {b"OB", b"OW", b"OF", b"SQ", b"UT", b"UN"}


# ---- files ------------------------------------------------------------------------------------

def _element(group, elem, vr, value, syntax):
    if len(value) % 2:
        value += b"\0" if vr in (b"UI", b"OB") else b" "
    if syntax == IMPLICIT_LE:
        return struct.pack("<HHI", group, elem, len(value)) + value
    order = ">" if syntax == EXPLICIT_BE and group != 2 else "<"
    if vr in _LONG_VRS:
        return struct.pack(order + "HH", group, elem) + vr + b"\0\0" + struct.pack(order + "I", len(value)) + value
    return struct.pack(order + "HH", group, elem) + vr + struct.pack(order + "H", len(value)) + value


def image_dataset(uid, rows=8, columns=8, bits=16, frames=1, seed=0, syntax=EXPLICIT_LE, patient_id="SOAK01",
                  study_uid=None, instance_number=None, head_only=False, words=None, series_uid=None):
    """The data set of a small monochrome CR image, elements in ascending order, every length even.
    head_only: it ends with the pixel data's tag, VR and length, for a caller that sends a large
    value of its own (explicit VR little endian). words: the 16-bit pixel values, row by row, in
    place of the made-up pattern."""
    big = syntax == EXPLICIT_BE
    us = lambda v: struct.pack(">H" if big else "<H", v)
    count = frames * rows * columns
    if head_only:
        pixels = b""
    elif bits == 16:
        if words is None:
            words = [((i * 37 + seed * 101 + (i // columns) * 11) & 0x0FFF) for i in range(count)]
        pixels = struct.pack((">" if big else "<") + "%dH" % count, *words)
    else:
        pixels = bytes(((i * 29 + seed * 7) & 0xFF) for i in range(count))
    body = [
        (0x0008, 0x0016, b"UI", CR_STORAGE.encode()),
        (0x0008, 0x0018, b"UI", uid.encode()),
        (0x0008, 0x0060, b"CS", b"CR"),
        (0x0010, 0x0020, b"LO", patient_id.encode()),
    ]
    if study_uid:
        body.append((0x0020, 0x000D, b"UI", study_uid.encode()))
    if series_uid:
        body.append((0x0020, 0x000E, b"UI", series_uid.encode()))
    if instance_number is not None:
        body.append((0x0020, 0x0013, b"IS", str(instance_number).encode()))
    body += [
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
    data = b"".join(_element(g, e, vr, v, syntax) for g, e, vr, v in body)
    return data[:-4] + struct.pack("<I", count * bits // 8) if head_only else data


def part10(dataset, uid, syntax=EXPLICIT_LE, sop_class=CR_STORAGE):
    """Preamble, DICM and File Meta Information in front of a data set."""
    group = b"".join([
        _element(2, 0x0001, b"OB", b"\0\1", EXPLICIT_LE),
        _element(2, 0x0002, b"UI", sop_class.encode(), EXPLICIT_LE),
        _element(2, 0x0003, b"UI", uid.encode(), EXPLICIT_LE),
        _element(2, 0x0010, b"UI", syntax.encode(), EXPLICIT_LE),
        _element(2, 0x0012, b"UI", UID_ROOT.encode(), EXPLICIT_LE),
    ])
    return b"\0" * 128 + b"DICM" + _element(2, 0, b"UL", struct.pack("<I", len(group)), EXPLICIT_LE) + group + dataset


def write_image(path, uid, **options):
    """Writes a PS3.10 file; returns the checksum of its data set."""
    dataset = image_dataset(uid, **options)
    with open(path, "wb") as f:
        f.write(part10(dataset, uid, options.get("syntax", EXPLICIT_LE)))
    return checksum(dataset)


def dataset_part(data):
    """The data set of a stored file: what follows the preamble, DICM and the meta group. A file
    that is not PS3.10 gives all of its bytes, so that it never matches a sent image by chance."""
    if len(data) < 144 or data[128:132] != b"DICM":
        return data
    at = 132
    if data[at:at + 2] == b"\x02\x00" and data[at + 2:at + 4] == b"\x00\x00" and data[at + 4:at + 6] == b"UL":
        return data[at + 12 + struct.unpack("<I", data[at + 8:at + 12])[0]:]
    while at + 8 <= len(data) and data[at:at + 2] == b"\x02\x00":  # no group length: walk group 0002
        vr = data[at + 4:at + 6]
        if vr in _LONG_VRS:
            at += 12 + struct.unpack("<I", data[at + 8:at + 12])[0]
        else:
            at += 8 + struct.unpack("<H", data[at + 6:at + 8])[0]
    return data[at:]


def checksum(data):
    return hashlib.sha256(data).hexdigest()


def file_checksum(path):
    with open(path, "rb") as f:
        return checksum(dataset_part(f.read()))


# ---- upper layer ------------------------------------------------------------------------------

def pdu(kind, body):
    return struct.pack(">BBI", kind, 0, len(body)) + body


def item(kind, value):
    return struct.pack(">BBH", kind, 0, len(value)) + value


def _ae(title):
    return title.encode().ljust(16)[:16] if len(title) <= 16 else title.encode()


def associate_rq(contexts, called="PLAVEX", calling="RELIABILITY", max_pdu=16384, protocol=1, user_extra=b""):
    """A-ASSOCIATE-RQ; contexts are (id, abstract syntax, [transfer syntaxes]). An AE title longer
    than 16 characters is written as given, to build a malformed PDU."""
    body = struct.pack(">HH", protocol, 0) + _ae(called) + _ae(calling) + b"\0" * 32
    body += item(0x10, APPLICATION_CONTEXT.encode())
    for ctx_id, abstract, transfers in contexts:
        value = struct.pack(">BBBB", ctx_id, 0, 0, 0) + item(0x30, abstract.encode())
        value += b"".join(item(0x40, t.encode()) for t in transfers)
        body += item(0x20, value)
    user = item(0x51, struct.pack(">I", max_pdu)) + item(0x52, UID_ROOT.encode()) + user_extra
    return pdu(0x01, body + item(0x50, user))


def p_data(pdvs):
    """P-DATA-TF holding (context id, message control header, bytes) PDVs."""
    return pdu(0x04, b"".join(struct.pack(">IBB", len(v) + 2, c, h) + v for c, h, v in pdvs))


RELEASE_RQ = pdu(0x05, b"\0\0\0\0")
ABORT = pdu(0x07, b"\0\0\0\0")


def _command_element(elem, value):
    if len(value) % 2:
        value += b"\0"
    return struct.pack("<HHI", 0, elem, len(value)) + value


def command_set(elements):
    """Implicit VR little endian command set with its group length; elements are (tag, bytes)."""
    rest = b"".join(_command_element(e, v) for e, v in sorted(elements))
    return _command_element(0x0000, struct.pack("<I", len(rest))) + rest


def store_rq(uid, message_id=1, sop_class=CR_STORAGE):
    return command_set([(0x0002, sop_class.encode()), (0x0100, struct.pack("<H", 0x0001)),
                        (0x0110, struct.pack("<H", message_id)), (0x0700, struct.pack("<H", 0)),
                        (0x0800, struct.pack("<H", 0x0000)), (0x1000, uid.encode())])


def echo_rq(message_id=1):
    return command_set([(0x0002, VERIFICATION.encode()), (0x0100, struct.pack("<H", 0x0030)),
                        (0x0110, struct.pack("<H", message_id)), (0x0800, struct.pack("<H", 0x0101))])


def command_status(command):
    """(0000,0900) of an implicit VR command set, or None."""
    at = 0
    while at + 8 <= len(command):
        group, elem, length = struct.unpack("<HHI", command[at:at + 8])
        if (group, elem) == (0, 0x0900) and length >= 2:
            return struct.unpack("<H", command[at + 8:at + 10])[0]
        at += 8 + length
    return None


class RawPeer:
    """One TCP connection to the station on 127.0.0.1, driven byte by byte. Every wait is bounded."""

    def __init__(self, port, timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.results = {}
        self.max_pdu = 16384

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def _read(self, n, deadline):
        out = b""
        while len(out) < n:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(min(n - len(out), 1 << 20))
            except (socket.timeout, OSError):
                return None
            if not chunk:
                return None
            out += chunk
        return out

    def read_pdu(self, timeout=10.0):
        """(type, body) of the next PDU, or None on close, reset or time-out."""
        deadline = time.monotonic() + timeout
        head = self._read(6, deadline)
        if head is None:
            return None
        kind, _, length = struct.unpack(">BBI", head)
        if length > 64 << 20:
            return None
        body = self._read(length, deadline)
        return None if body is None else (kind, body)

    def closed_by_station(self, timeout=10.0):
        """True when the station ends the connection (close, reset or A-ABORT) within the time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            except OSError:
                return True
            if not chunk:
                return True
        return False

    def associate(self, contexts, **options):
        """Sends an A-ASSOCIATE-RQ; returns the answer's PDU type (2 accept, 3 reject, 7 abort) or None."""
        self.send(associate_rq(contexts, **options))
        answer = self.read_pdu()
        if answer is None:
            return None
        kind, body = answer
        if kind == 0x02:
            at = 68
            while at + 4 <= len(body):
                sub, length = body[at], struct.unpack(">H", body[at + 2:at + 4])[0]
                value = body[at + 4:at + 4 + length]
                if sub == 0x21 and len(value) >= 4:
                    self.results[value[0]] = value[2]
                elif sub == 0x50:
                    u = 0
                    while u + 4 <= len(value):
                        ulen = struct.unpack(">H", value[u + 2:u + 4])[0]
                        if value[u] == 0x51 and ulen == 4:
                            peer_max = struct.unpack(">I", value[u + 4:u + 8])[0]
                            self.max_pdu = peer_max or self.max_pdu
                        u += 4 + ulen
                at += 4 + length
        return kind

    def send_message(self, ctx, command, dataset=b"", stop_after=None):
        """A command and its data set in PDVs that fit the station's maximum PDU length; with
        stop_after, only that many data set bytes go out and the last PDV is not marked last."""
        if not self.send(p_data([(ctx, 0x03, command)])):
            return False
        piece = max(16, self.max_pdu - 12)
        end = len(dataset) if stop_after is None else min(stop_after, len(dataset))
        at = 0
        while at < end:
            chunk = dataset[at:min(end, at + piece)]
            last = stop_after is None and at + len(chunk) >= len(dataset)
            if not self.send(p_data([(ctx, 0x02 if last else 0x00, chunk)])):
                return False
            at += len(chunk)
        return True

    def read_status(self, timeout=10.0):
        """The status of the next whole response command, or None (abort, close, time-out)."""
        command = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            answer = self.read_pdu(max(0.01, deadline - time.monotonic()))
            if answer is None or answer[0] != 0x04:
                return None
            body, at = answer[1], 0
            while at + 6 <= len(body):
                length = struct.unpack(">I", body[at:at + 4])[0]
                header = body[at + 5]
                if header & 0x01:
                    command += body[at + 6:at + 4 + length]
                    if header & 0x02:
                        return command_status(command)
                at += 4 + length
        return None

    def release(self, timeout=10.0):
        self.send(RELEASE_RQ)
        answer = self.read_pdu(timeout)
        return answer is not None and answer[0] == 0x06

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
