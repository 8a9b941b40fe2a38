"""Starting florrim-host serve on a scratch copy of a site, and talking HTTP to it.

Only the Python standard library: http.client for ordinary requests, a raw
socket where the request line must reach the server byte for byte.
"""
import http.client
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CANARY = "CANARY-outside-the-site-7f3a"


class Options:
    program = None      # florrim-host
    runner = []         # e.g. the Wine runner for the Windows build
    source = None       # the project's source folder
    windows = False


def parse_arguments(argv):
    """--program P [--runner R] --source S; the rest goes to unittest."""
    rest = [argv[0]]
    i = 1
    while i < len(argv):
        if argv[i] == "--program":
            Options.program = argv[i + 1]
            i += 2
        elif argv[i] == "--runner":
            if argv[i + 1]:
                Options.runner = [argv[i + 1]]
            i += 2
        elif argv[i] == "--source":
            Options.source = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    Options.windows = Options.program.lower().endswith(".exe")
    return rest


class Scratch:
    """scratch/site (a copy of the demo site plus fixtures), scratch/outside (canaries), scratch/state."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="florrim-http-")
        self.site = os.path.join(self.root, "site")
        self.outside = os.path.join(self.root, "outside")
        self.state = os.path.join(self.root, "state")
        shutil.copytree(os.path.join(Options.source, "examples", "site"), self.site,
                        ignore=shutil.ignore_patterns("logs", "scratch"))
        os.makedirs(self.outside)
        os.makedirs(self.state)
        self.write_outside("canary.txt", CANARY + "\n")
        self.write_outside("canary.html", "<p>" + CANARY + "</p>\n")

    def write(self, relative, text, mode="w"):
        path = os.path.join(self.site, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, mode, newline="") as f:
            f.write(text)
        return path

    def write_outside(self, relative, text):
        with open(os.path.join(self.outside, relative), "w") as f:
            f.write(text)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Server:
    """One florrim-host serve process on a free loopback port."""

    def __init__(self, scratch, *extra, log_name="access.log", preexec=None):
        # log_name None: the access log goes to standard output, as it does by default.
        self.log_path = os.path.join(scratch.root, log_name) if log_name else None
        self.stderr_path = os.path.join(scratch.root, (log_name or "stdout-log") + ".stderr")
        arguments = Options.runner + [Options.program, "serve", "--site", scratch.site, "--state", scratch.state,
                                      "--listen", "127.0.0.1:0"]
        if self.log_path:
            arguments += ["--log", self.log_path]
        arguments += list(extra)
        self.stderr_file = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, preexec_fn=preexec)
        self.lines = queue.Queue()         # standard output
        self.error_lines = queue.Queue()   # standard error, also kept in stderr_path
        self._stderr_lock = threading.Lock()
        threading.Thread(target=self._read_stdout, daemon=True).start()
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()
        self.port = None
        self.token = None
        self.base = None
        deadline = time.time() + 60
        # The address is on standard output, the admin page's (with its token) on standard error.
        while time.time() < deadline and (self.port is None or ("--no-admin" not in extra and self.token is None)):
            try:
                line = self.lines.get(timeout=0.1)
                found = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
                if found:
                    self.port = int(found.group(1))
            except queue.Empty:
                pass
            try:
                line = self.error_lines.get_nowait()
                found = re.search(r"\?token=([0-9A-Za-z_-]+)", line)
                if found:
                    self.token = found.group(1)
            except queue.Empty:
                if self.process.poll() is not None and self.lines.empty():
                    break
        if self.port is None:
            self.stop()
            raise RuntimeError("florrim-host serve did not start: " + self.stderr())

    def _read_stdout(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace"))

    def _read_stderr(self):
        for raw in self.process.stderr:
            with self._stderr_lock:
                if not self.stderr_file.closed:
                    self.stderr_file.write(raw)
                    self.stderr_file.flush()
            self.error_lines.put(raw.decode("utf-8", "replace"))

    def connection(self, timeout=30):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, target, body=None, headers=None, timeout=30):
        """(status, headers as a dict with lower-case names, body bytes)."""
        connection = self.connection(timeout)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, data
        finally:
            connection.close()

    def get(self, target, headers=None):
        return self.request("GET", target, headers=headers)

    def post_form(self, target, fields, headers=None):
        from urllib.parse import urlencode
        all_headers = {"Content-Type": "application/x-www-form-urlencoded"}
        all_headers.update(headers or {})
        return self.request("POST", target, body=urlencode(fields), headers=all_headers)

    def raw(self, request_bytes, timeout=30):
        """Sends the bytes as they are; answers (status or None, everything received)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(request_bytes)
            received = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    received += chunk
            except (ConnectionResetError, socket.timeout):
                pass
        found = re.match(rb"HTTP/1\.[01] (\d{3})", received)
        return (int(found.group(1)) if found else None), received

    def stderr(self):
        """Standard error so far."""
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def access_log(self):
        if self.log_path is None:
            return "".join(list(self.lines.queue))
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def _close_streams(self):
        self._stderr_reader.join(timeout=30)
        with self._stderr_lock:
            self.stderr_file.close()
        self.process.stdout.close()
        self.process.stderr.close()

    def terminate(self):
        """SIGTERM; answers the exit status."""
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=30)
        finally:
            self._close_streams()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        if not self.stderr_file.closed:
            self._close_streams()
