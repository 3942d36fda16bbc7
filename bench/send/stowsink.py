"""A DICOMweb archive for send_bench that keeps nothing: it reads each STOW-RS body to its end,
throws it away and answers that the image (--uid) is stored, so that only the sender's own cost
is left in the time. GET answers an empty list."""
import argparse
import http.server
import json


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--uid", required=True)
    a = p.parse_args()
    stored = json.dumps({"00081199": {"vr": "SQ", "Value": [{
        "00081150": {"vr": "UI", "Value": ["1.2.840.10008.5.1.4.1.1.1"]},
        "00081155": {"vr": "UI", "Value": [a.uid]}}]}}).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, body):
            self.send_response(200)
            self.send_header("Content-Type", "application/dicom+json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.answer(b"[]")

        def do_POST(self):
            left = int(self.headers.get("Content-Length") or 0)
            while left > 0:
                piece = self.rfile.read(min(left, 1 << 20))
                if not piece:
                    return
                left -= len(piece)
            self.answer(stored)

    http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
