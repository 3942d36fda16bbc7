#!/usr/bin/env python3
"""The audit trail of a running headless station, into rsyslog (gtls, a client certificate
required) on 127.0.0.1, with certificates made here:

- with the collector down the station receives (storescu), refuses a calling AE title and a
  rogue TLS client, and sends an outbox image to storescp: every audit message waits in the spool;
- the collector started, they arrive over TLS, each schema-valid against the audit message
  schema (audit_message.rng, xmllint) and naming what happened, and the spool empties; the
  Application Stop follows at the station's stop;
- a collector whose certificate comes from another CA, or names another host, is refused: nothing
  reaches it and the messages stay spooled.

Usage: audit.py --plavex build/plavex [--keep]
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import certs  # noqa: E402
import dicom  # noqa: E402
import station as st  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "audit_message.rng")
STUDY_UID = dicom.UID_ROOT + ".77.0"
CHECKS = st.Checks()
expect = CHECKS.expect

RSYSLOG_CONF = """global(maxMessageSize="64k" workDirectory="{work}"
       defaultNetstreamDriver="gtls" defaultNetstreamDriverCAFile="{ca}"
       defaultNetstreamDriverCertFile="{pem}" defaultNetstreamDriverKeyFile="{key}")
module(load="imtcp" streamDriver.name="gtls" streamDriver.mode="1" streamDriver.authMode="x509/certvalid")
input(type="imtcp" port="{port}" address="127.0.0.1")
template(name="raw" type="string" string="%rawmsg%\\n")
action(type="omfile" file="{out}" template="raw")
"""


class Collector:
    """rsyslog in the foreground with its own configuration, pid file and work folder; it serves
    TLS with (pem, key) and takes only clients with a certificate of the CA."""

    def __init__(self, root, name, pem_key, ca):
        self.root = os.path.join(root, name)
        os.makedirs(os.path.join(self.root, "work"))
        self.port = st.free_port()
        self.out = os.path.join(self.root, "received.log")
        self.conf = os.path.join(self.root, "rsyslog.conf")
        with open(self.conf, "w") as f:
            f.write(RSYSLOG_CONF.format(work=os.path.join(self.root, "work"), ca=ca, pem=pem_key[0], key=pem_key[1],
                                        port=self.port, out=self.out))
        self.proc = None

    def start(self):
        self.proc = st.start([st.tool("rsyslogd"), "-n", "-f", self.conf, "-i", os.path.join(self.root, "rsyslog.pid")],
                             stdout=open(os.path.join(self.root, "rsyslog.out"), "wb"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.proc.poll() is None:
            if st.listens(self.proc.pid, self.port):
                return True
            time.sleep(0.1)
        return False

    def messages(self):
        """The XML of every audit message received so far."""
        try:
            with open(self.out, "rb") as f:
                lines = f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return []
        return [line[line.index("<?xml"):] for line in lines if "<?xml" in line]

    def wait_for(self, count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and len(self.messages()) < count:
            time.sleep(0.2)
        return self.messages()

    def stop(self):
        if self.proc:
            st.stop(self.proc)


def schema_valid(xml, folder):
    path = os.path.join(folder, "message.xml")
    with open(path, "w") as f:
        f.write(xml)
    code, out = st.run([st.tool("xmllint"), "--noout", "--relaxng", SCHEMA, path], 30)
    return code == 0, out


def spooled(s):
    return sorted(glob.glob(os.path.join(s.save_path, "audit-spool", "*.syslog")))


def station_with(plavex, made, collector_port, archive_port, keep):
    sections = {
        "TLS": {"Certificate": made["station"][0], "PrivateKey": made["station"][1], "CACertificates": made["ca"][0]},
        "AUDIT": {"Host": "127.0.0.1", "Port": collector_port},
        "DSEND": {"Cnt": 1},
        "DSEND_1": {"ServerAE": "ARCHIVE", "ServerIP": "127.0.0.1", "ServerPort": archive_port},
    }
    s = st.Station(plavex, sections=sections, keep=keep)
    s.write_settings({"RECEIVER": {"AllowedCallingAE": "DEVICE"}})
    return s


def put_in_outbox(s, uid):
    """A saved image left in the outbox, which the station queues for its archive at start."""
    folder = os.path.join(s.save_path, "outbox", uid)
    os.makedirs(folder)
    dicom.write_image(os.path.join(folder, "AUDIT02.dcm"), uid, patient_id="AUDIT02", study_uid=STUDY_UID)


def events(messages):
    """(event code, action, the message) of each message."""
    found = []
    for xml in messages:
        code = re.search(r'<EventID csd-code="(\d+)"', xml)
        action = re.search(r'EventActionCode="(\w)"', xml)
        found.append((code.group(1) if code else None, action.group(1) if action else None, xml))
    return found


def delivered_after_outage(plavex, keep, made, root):
    collector = Collector(root, "collector", made["client"], made["ca"][0])
    archive_dir = os.path.join(root, "archive")
    os.makedirs(archive_dir)
    archive_port = st.free_port()
    archive = st.start([st.tool("storescp"), "-aet", "ARCHIVE", "-od", archive_dir, "--ignore", str(archive_port)])
    image = os.path.join(root, "received.dcm")
    received_uid = dicom.UID_ROOT + ".77.1"
    dicom.write_image(image, received_uid, patient_id="AUDIT01", study_uid=STUDY_UID)
    sent_uid = dicom.UID_ROOT + ".77.2"
    s = station_with(plavex, made, collector.port, archive_port, keep)
    put_in_outbox(s, sent_uid)
    try:
        with s:
            code, out = st.run([st.tool("storescu"), "-aet", "DEVICE", "-aec", s.ae, "127.0.0.1", str(s.port), image], 60)
            expect(code == 0, "the device stores an image while the collector is down")
            code, _ = st.run([st.tool("echoscu"), "-aet", "INTRUDER", "-aec", s.ae, "127.0.0.1", str(s.port)], 30)
            expect(code != 0, "a calling AE title not allowed is refused")
            code, _ = st.run([st.tool("echoscu"), "+tls", made["rogue"][1], made["rogue"][0], "+cf", made["ca"][0],
                              "-aet", "DEVICE", "-aec", s.ae, "127.0.0.1", str(s.tls_port)], 30)
            expect(code != 0, "a rogue TLS client is refused")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and len(spooled(s)) < 5:
                time.sleep(0.2)
            expect(len(spooled(s)) >= 5, "start, receipt, two refusals and the sent image wait in the spool (%d)"
                   % len(spooled(s)))

            expect(collector.start(), "the collector starts")
            messages = collector.wait_for(5, 60)
            expect(len(messages) >= 5, "the spooled messages reach the collector once it is up (%d)" % len(messages))
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and spooled(s):
                time.sleep(0.2)
            expect(not spooled(s), "the spool is empty once they are delivered")
        # The station stopped: its Application Stop follows.
        messages = collector.wait_for(6, 20)
        found = events(messages)
        for number, (_, _, xml) in enumerate(found):
            ok, out = schema_valid(xml, root)
            expect(ok, "message %d is valid against the audit message schema" % (number + 1))
            if not ok:
                print(out + "\n" + xml)
        starts = [x for c, _, x in found if c == "110100" and "110120" in x]
        stops = [x for c, _, x in found if c == "110100" and "110121" in x]
        received = [x for c, a, x in found if c == "110104" and a == "C"]
        sent = [x for c, a, x in found if c == "110104" and a == "R"]
        alerts = [x for c, _, x in found if c == "110113"]
        expect(len(starts) == 1 and len(stops) == 1, "one Application Start and one Application Stop")
        expect(len(received) == 1 and all(t in received[0] for t in ('"DEVICE"', "127.0.0.1", '"AUDIT01"',
                                                                      STUDY_UID, received_uid)),
               "the receipt names the device's AE title and address, the patient, the study and the instance")
        expect(len(sent) == 1 and all(t in sent[0] for t in ('"ARCHIVE"', '"AUDIT02"', STUDY_UID, sent_uid)),
               "the sent image names the archive, the patient, the study and the instance")
        expect(any("INTRUDER" in x for x in alerts), "the refused calling AE title is a Security Alert")
        expect(any("TLS" in x for x in alerts), "the failed TLS handshake is a Security Alert")
    finally:
        collector.stop()
        st.stop(archive)


def refused_collectors(plavex, keep, made, root):
    """Collectors the station must not talk to: (what is wrong, their certificate)."""
    for name, pem_key in (("another CA", made["rogue"]), ("another host name", made["otherhost"])):
        collector = Collector(root, name.replace(" ", "-"), pem_key, made["ca"][0])
        expect(collector.start(), "%s: the collector starts" % name)
        s = station_with(plavex, made, collector.port, st.free_port(), keep)
        try:
            with s:
                deadline = time.monotonic() + 8
                while time.monotonic() < deadline and "cannot be reached" not in s.output():
                    time.sleep(0.2)
                expect("cannot be reached" in s.output(), "%s: the station names the collector it refuses" % name)
                expect(not collector.messages(), "%s: nothing reaches the collector" % name)
                expect(len(spooled(s)) >= 1, "%s: the messages stay in the spool" % name)
                if CHECKS.failures:
                    print(s.output())
        finally:
            collector.stop()


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    for name in ("rsyslogd", "xmllint", "storescu", "storescp", "echoscu", "openssl"):
        st.tool(name)
    if not glob.glob("/usr/lib/*/rsyslog/lmnsd_gtls.so") and not glob.glob("/usr/lib/rsyslog/lmnsd_gtls.so"):
        print("SKIP: rsyslog's gtls driver (rsyslog-gnutls) is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="plavex-audit-") as root:
        made = certs.make(os.path.join(root, "certs"))
        delivered_after_outage(args.plavex, args.keep, made, root)
        refused_collectors(args.plavex, args.keep, made, root)
    return st.verdict("audit", CHECKS.failures, began)


if __name__ == "__main__":
    sys.exit(main())
