#!/usr/bin/env python3
"""Scripted update server for the self-update tests, on 127.0.0.1 only.

Signs feeds with a test key pair made by the test set-up (openssl), serves them
over plain HTTP and, when the test certificate for "localhost" can be trusted
through the system store, over HTTPS too; then runs a test program with the
ports in its environment and ends with the program's exit code.

Usage: update_server.py --key KEY.pem [--tls-dir DIR] -- PROGRAM [ARGS...]

Routes (GET):
  /feed?HEX           the bytes HEX decodes to, signed: "signature " + r||s hex + LF + bytes
  /feed-other-key?HEX the same, signed with a second key the client does not know
  /bytes/N            a body of N bytes
  /status/N           status N with a short body
  anything else       404

Environment given to PROGRAM: QUORVEL_UPDATE_HTTP_PORT and, with TLS,
QUORVEL_UPDATE_HTTPS_PORT (absent when the certificate could not be trusted).
"""
import argparse
import fcntl
import http.server
import os
import pathlib
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

TRUSTED_NAME = "quorvel-update-test-localhost.crt"
TRUST_FOLDER = pathlib.Path("/usr/local/share/ca-certificates")


def der_length(data, pos):
    first = data[pos]
    if first < 0x80:
        return first, pos + 1
    count = first & 0x7F
    return int.from_bytes(data[pos + 1:pos + 1 + count], "big"), pos + 1 + count


def der_signature_to_raw(der):
    """ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER } -> r||s, 32 bytes each."""
    if der[0] != 0x30:
        raise ValueError("not a DER sequence")
    _, pos = der_length(der, 1)
    values = []
    for _ in range(2):
        if der[pos] != 0x02:
            raise ValueError("not a DER integer")
        length, pos = der_length(der, pos + 1)
        values.append(int.from_bytes(der[pos:pos + length], "big"))
        pos += length
    return b"".join(v.to_bytes(32, "big") for v in values)


def sign(key_path, body):
    der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", str(key_path)],
                         input=body, capture_output=True, check=True).stdout
    return b"signature " + der_signature_to_raw(der).hex().encode() + b"\n" + body


def make_key(path):
    subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", str(path)],
                   check=True, capture_output=True)


def trusted_certificate(tls_dir):
    """A certificate for "localhost" (not a CA, valid for 30 days) trusted
    through the system store. Made once per machine, since rebuilding the
    store is slow; None when it cannot be trusted (not root)."""
    tls_dir.mkdir(parents=True, exist_ok=True)
    os.chmod(tls_dir, 0o700)
    cert, key = tls_dir / "localhost.crt", tls_dir / "localhost.key"
    with open(tls_dir / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        fresh = cert.exists() and subprocess.run(
            ["openssl", "x509", "-checkend", "86400", "-noout", "-in", str(cert)], capture_output=True).returncode == 0
        if not fresh:
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-days", "30", "-subj", "/CN=localhost", "-keyout", str(key), "-out", str(cert),
                            "-addext", "subjectAltName=DNS:localhost",
                            "-addext", "basicConstraints=critical,CA:FALSE",
                            "-addext", "extendedKeyUsage=serverAuth"], check=True, capture_output=True)
            os.chmod(key, 0o600)
        installed = TRUST_FOLDER / TRUSTED_NAME
        if not installed.exists() or installed.read_bytes() != cert.read_bytes():
            if os.geteuid() != 0 or shutil.which("update-ca-certificates") is None:
                return None
            TRUST_FOLDER.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(cert, installed)
            subprocess.run(["update-ca-certificates"], check=True, capture_output=True)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvelUpdateTest/1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        keys = self.server.keys
        try:
            if path in ("/feed", "/feed-other-key"):
                key = keys["publisher"] if path == "/feed" else keys["other"]
                return self.answer(200, sign(key, bytes.fromhex(query)), "text/plain")
            if path.startswith("/bytes/"):
                return self.answer(200, b"#" * int(path[len("/bytes/"):]))
            if path.startswith("/status/"):
                return self.answer(int(path[len("/status/"):]), b"scripted status\n", "text/plain")
        except ValueError:
            return self.answer(400, b"bad request\n", "text/plain")
        return self.answer(404, b"not found\n", "text/plain")


def serve(keys, context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.keys = keys
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key", required=True, type=pathlib.Path)
    parser.add_argument("--tls-dir", type=pathlib.Path)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program

    with tempfile.TemporaryDirectory(prefix="quorvel_update_server_") as work:
        other = pathlib.Path(work) / "other.pem"
        make_key(other)
        keys = {"publisher": args.key, "other": other}
        env = dict(os.environ)
        servers = [serve(keys)]
        env["QUORVEL_UPDATE_HTTP_PORT"] = str(servers[0].server_address[1])
        if args.tls_dir is not None:
            trusted = trusted_certificate(args.tls_dir)
            if trusted is None:
                print("update_server: the test certificate cannot be trusted here; no HTTPS", file=sys.stderr)
            else:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(*trusted)
                servers.append(serve(keys, context))
                env["QUORVEL_UPDATE_HTTPS_PORT"] = str(servers[1].server_address[1])
        if not program:
            print(" ".join(f"{k}={v}" for k, v in env.items() if k.startswith("QUORVEL_UPDATE_")), flush=True)
            threading.Event().wait()
        code = subprocess.run(program, env=env).returncode
        for server in servers:
            server.shutdown()
        return code


if __name__ == "__main__":
    sys.exit(main())
