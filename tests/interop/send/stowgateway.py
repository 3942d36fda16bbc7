"""A small DICOMweb gateway for the STOW-RS tests, on 127.0.0.1: it lets through only requests that
carry one bearer token and forwards them to an Orthanc, keeping the body of the last POST in a
file; with --cert and --key it speaks HTTPS. Modes stand in for archives that misbehave: "busy" answers the first POST 503 with
Retry-After, "fail" answers every POST 200 with the image (its UID given) under Failed SOP
Sequence."""
import argparse
import http.server
import json
import ssl
import urllib.error
import urllib.request


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--upstream", required=True)  # http://127.0.0.1:<port>
    p.add_argument("--token", required=True)
    p.add_argument("--capture", required=True)
    p.add_argument("--mode", choices=("forward", "busy", "fail"), default="forward")
    p.add_argument("--retry-after", default="2")
    p.add_argument("--uid", default="")
    p.add_argument("--cert")
    p.add_argument("--key")
    a = p.parse_args()
    posts = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def relay(self, method):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            if self.headers.get("Authorization") != "Bearer " + a.token:
                return self.answer(401, b"", [("WWW-Authenticate", "Bearer")])
            if method == "POST":
                posts[0] += 1
                with open(a.capture, "wb") as f:
                    f.write(self.headers.get("Content-Type", "").encode() + b"\n" + body)
                if a.mode == "busy" and posts[0] == 1:
                    return self.answer(503, b"", [("Retry-After", a.retry_after)])
                if a.mode == "fail":
                    failed = {"00081198": {"vr": "SQ", "Value": [{
                        "00081150": {"vr": "UI", "Value": ["1.2.840.10008.5.1.4.1.1.1"]},
                        "00081155": {"vr": "UI", "Value": [a.uid]},
                        "00081197": {"vr": "US", "Value": [0xA700]}}]}}
                    return self.answer(200, json.dumps(failed).encode(), [("Content-Type", "application/dicom+json")])
            request = urllib.request.Request(a.upstream + self.path, data=body, method=method)
            for k in ("Content-Type", "Accept"):
                if self.headers.get(k):
                    request.add_header(k, self.headers[k])
            try:
                with urllib.request.urlopen(request, timeout=60) as r:
                    status, data, kind = r.status, r.read(), r.headers.get("Content-Type", "")
            except urllib.error.HTTPError as e:
                status, data, kind = e.code, e.read(), e.headers.get("Content-Type", "")
            self.answer(status, data, [("Content-Type", kind)] if kind else [])

        def do_GET(self):
            self.relay("GET")

        def do_POST(self):
            self.relay("POST")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    if a.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
