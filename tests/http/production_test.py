"""florrim-host serve under the loads a public site meets: large includes several at once, memory
running out inside a request, slow clients beside a visitor, large forms, pipelining, preferences
and the module changing while it serves.

    python3 production_test.py --program build/linux32/bin/florrim-host --source . [--runner scripts/wine-run]
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest
from urllib.parse import urlencode

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Options, Scratch, Server, parse_arguments  # noqa: E402

BIG = 32 << 20  # larger than the blocks the server's memory budget counts (16 MiB)


def sanitized():
    """Whether the program carries AddressSanitizer, which reserves terabytes of address space."""
    with open(Options.program, "rb") as f:
        return b"__asan_init" in f.read()


def peak_resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return None


def stderr_with(server, text, seconds=10):
    """The server's standard error once it holds text: its lines reach the file through a reader
    thread, so they may trail the answer that followed them."""
    deadline = time.time() + seconds
    while text not in server.stderr() and time.time() < deadline:
        time.sleep(0.05)
    return server.stderr()


def chunked_body(received):
    """The body of one chunked HTTP/1.1 response in received (headers included), or None if cut short."""
    head, _, rest = received.partition(b"\r\n\r\n")
    body = b""
    while True:
        line, sep, rest = rest.partition(b"\r\n")
        if not sep:
            return None
        size = int(line, 16)
        if size == 0:
            return body
        if len(rest) < size + 2:
            return None
        body += rest[:size]
        rest = rest[size + 2:]


class ProductionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        s = cls.scratch
        with open(os.path.join(s.site, "big.bin"), "wb") as f:
            block = bytes(range(256)) * 4096  # 1 MiB
            for _ in range(BIG // len(block)):
                f.write(block)
        s.write("big.html", '<p>start</p>\n<quibIncludeFile fileLocation="/big.bin">\n<p>end</p>\n')
        s.write("echo.post.html", '<p>[<quibVar name="form.f">]</p>\n')
        s.write("hello.html", '<p>hello <quibGetFileInfo info="size" fileLocation="/hello.html"></p>\n')
        s.write("part.txt", "included")
        s.write("include.html", '<p><quibIncludeFile fileLocation="/part.txt"></p>\n')

    @classmethod
    def tearDownClass(cls):
        cls.scratch.remove()

    def serve(self, *extra, **kwargs):
        server = Server(self.scratch, "--no-admin", *extra, **kwargs)
        self.addCleanup(server.stop)
        return server

    def test_a_large_include_several_at_once_leaves_the_server_up_and_each_answer_whole(self):
        # A budget of one such file: the includes take turns for memory.
        server = self.serve("--threads", "8", "--memory-budget", str(BIG), "--render-limit", "120")
        results = []

        def fetch():
            try:
                status, _, body = server.get("/big.html")
                results.append((status, len(body), body[:13], body[-11:]))
            except Exception as e:  # noqa: BLE001 - any failure is a result to report
                results.append(repr(e))

        fetchers = [threading.Thread(target=fetch) for _ in range(6)]
        for fetcher in fetchers:
            fetcher.start()
        for fetcher in fetchers:
            fetcher.join(timeout=300)
        expected = len(b"<p>start</p>\n") + BIG + len(b"\n<p>end</p>\n")
        whole = (200, expected, b"<p>start</p>\n", b"<p>end</p>\n")
        # Each answer is the whole page, or a page that says cleanly why its include did not run (on a
        # loaded machine a page may meet its render limit while it waits its turn for memory): never
        # a torn one, never a dropped connection.
        for result in results:
            self.assertIsInstance(result, tuple, result)
            if result != whole:
                self.assertEqual((result[0], result[2], result[3]), (200, b"<p>start</p>\n", b"<p>end</p>\n"))
                self.assertLess(result[1], expected)
        self.assertIn(whole, results)
        self.assertEqual(server.get("/hello.html")[0], 200)
        # Resident memory says what the server holds where it is measurable: not under Wine, and not with
        # the sanitizer, whose quarantine keeps freed blocks resident.
        if not Options.windows and not sanitized():
            # Never six files' worth at once (nor two).
            self.assertLess(peak_resident_mb(server.process.pid), 1.5 * BIG / (1 << 20) + 100)

    def test_memory_running_out_inside_a_request_fails_that_request_alone(self):
        if Options.windows:
            self.skipTest("Wine maps its own address space up front: no address-space limit can be set for it")
        if sanitized():
            self.skipTest("the sanitizer's shadow memory needs more address space than any limit leaves")
        # A page larger than the memory the limit leaves: reading it for the render fails in the host.
        self.scratch.write("huge.html", "<p>" + "x" * (60 << 20) + "</p>\n")
        self.addCleanup(os.remove, os.path.join(self.scratch.site, "huge.html"))
        import resource

        def one_arena():
            # Each thread's first allocation may map an arena of its own; one arena keeps the address
            # space the probe measures the address space the limited server starts with.
            os.putenv("MALLOC_ARENA_MAX", "1")

        probe = self.serve("--threads", "2", preexec=one_arena)
        self.assertEqual(probe.get("/hello.html")[0], 200)
        with open("/proc/%d/status" % probe.process.pid) as f:
            size_kb = int(re.search(r"VmSize:\s+(\d+)", f.read()).group(1))
        probe.stop()
        limit = (size_kb << 10) + (40 << 20)
        server = self.serve("--threads", "2",
                            preexec=lambda: (one_arena(), resource.setrlimit(resource.RLIMIT_AS, (limit, limit))))
        self.assertEqual(server.get("/huge.html")[0], 500, server.stderr())
        self.assertIn("ran out of memory", stderr_with(server, "ran out of memory"))
        self.assertEqual(server.get("/hello.html")[0], 200)
        self.assertIsNone(server.process.poll())

    def test_slow_clients_hold_no_worker_and_are_cut_off_at_the_header_limit(self):
        server = self.serve("--threads", "2", "--header-timeout", "8")
        slow = []
        for _ in range(64):
            s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
            s.sendall(b"G")
            slow.append(s)
        worst = 0.0
        for _ in range(6):
            started = time.monotonic()
            status, _, body = server.get("/hello.html")
            worst = max(worst, time.monotonic() - started)
            self.assertEqual(status, 200)
            for s in slow:
                try:
                    s.sendall(b"E")
                except OSError:
                    pass
            time.sleep(0.5)
        # Generous for a loaded machine; a server that gave each slow client a thread answers no probe
        # before the slow clients are cut off, 8 s after they came.
        self.assertLess(worst, 5)
        # Past the header limit the server has closed every slow connection.
        for s in slow:
            s.settimeout(10)
            try:
                while s.recv(4096):
                    pass
            except (ConnectionResetError, socket.timeout):
                pass
            s.close()
        self.assertGreaterEqual(server.access_log().count('" 408 '), 1)

    def test_idle_keep_alive_connections_cost_no_thread(self):
        server = self.serve("--threads", "2", "--keep-alive", "30")

        def threads():
            with open("/proc/%d/status" % server.process.pid) as f:
                return int(re.search(r"Threads:\s+(\d+)", f.read()).group(1))

        # Counted once the server has started all it starts.
        self.assertEqual(server.get("/part.txt")[0], 200)
        time.sleep(0.3)
        before = None if Options.windows else threads()
        idle = []
        for _ in range(600):
            s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
            s.sendall(b"GET /part.txt HTTP/1.1\r\nHost: x\r\n\r\n")
            idle.append(s)
        for s in idle:
            received = b""
            while not received.endswith(b"included"):
                chunk = s.recv(4096)
                self.assertTrue(chunk)
                received += chunk
        # Every connection answered and kept open; a visitor is still served at once.
        self.assertEqual(server.get("/hello.html")[0], 200)
        if before is not None:
            self.assertEqual(threads(), before)
        for s in idle:
            s.close()

    def test_a_form_larger_than_8_kib_is_taken_up_to_max_body(self):
        server = self.serve("--max-body", str(1 << 20))
        value = "v" * (100 << 10)
        status, _, body = server.post_form("/echo.post.html", {"f": value})
        self.assertEqual(status, 200)
        self.assertEqual(body, ("<p>[" + value + "]</p>\n").encode())
        status, _, _ = server.post_form("/echo.post.html", {"f": "v" * (1 << 20)})
        self.assertEqual(status, 413)

    def test_pipelined_requests_are_answered_in_order(self):
        server = self.serve()
        requests = b"".join(b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path
                            for path in (b"/part.txt", b"/include.html", b"/missing.txt", b"/part.txt"))
        _, received = server.raw(requests + b"GET /hello.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        statuses = re.findall(rb"HTTP/1\.1 (\d{3})", received)
        self.assertEqual(statuses, [b"200", b"200", b"404", b"200", b"200"])
        self.assertLess(received.index(b"\r\n\r\nincluded"), received.index(b"<p>included</p>"))

    def test_a_page_past_max_page_output_fails_cleanly(self):
        server = self.serve("--max-page-output", str(1 << 20))
        status, _, _ = server.get("/big.html")
        self.assertEqual(status, 500)
        self.assertIn("--max-page-output", stderr_with(server, "--max-page-output"))
        self.assertEqual(server.get("/hello.html")[0], 200)

    def test_a_large_page_is_streamed_in_chunks_and_a_small_one_has_its_length(self):
        server = self.serve()
        _, received = server.raw(b"GET /big.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        head = received.partition(b"\r\n\r\n")[0].lower()
        self.assertIn(b"transfer-encoding: chunked", head)
        body = chunked_body(received)
        self.assertIsNotNone(body)
        self.assertEqual(len(body), len(b"<p>start</p>\n") + BIG + len(b"\n<p>end</p>\n"))
        status, headers, body = server.get("/include.html")
        self.assertEqual((status, headers.get("content-length"), body), (200, "16", b"<p>included</p>\n"))
        # HTTP/1.0 knows no chunks: the end of the connection ends the page.
        _, received = server.raw(b"GET /big.html HTTP/1.0\r\n\r\n")
        head, _, body = received.partition(b"\r\n\r\n")
        self.assertNotIn(b"chunked", head.lower())
        self.assertTrue(body.endswith(b"<p>end</p>\n"))

    def test_a_preferences_save_is_seen_by_the_next_request(self):
        server = self.serve()
        self.assertEqual(server.get("/include.html")[2], b"<p>included</p>\n")
        state = ["--state", self.scratch.state]
        for word, expected in (("disable", b"<p></p>\n"), ("enable", b"<p>included</p>\n")):
            subprocess.run(Options.runner + [Options.program, "prefs", word, "quibIncludeFile"] + state,
                           check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
            self.assertEqual(server.get("/include.html")[2], expected, word)

    def test_a_module_replaced_while_serving_is_refused_at_the_next_start_as_before(self):
        folder = os.path.dirname(Options.program)
        name = "florrim.dll" if Options.windows else "libflorrim.so"
        module = os.path.join(self.scratch.root, name)
        shutil.copy(os.path.join(folder, name), module)
        server = self.serve("--module", module)
        self.assertEqual(server.get("/include.html")[0], 200)
        with open(module, "rb") as f:
            whole = f.read()
        with open(module + ".new", "wb") as f:
            f.write(whole[: len(whole) // 2])
        os.replace(module + ".new", module)
        # The module was loaded at the start; the one serving is not the file now there.
        self.assertEqual(server.get("/include.html")[2], b"<p>included</p>\n")
        run = subprocess.run(Options.runner + [Options.program, "serve", "--site", self.scratch.site, "--state",
                                               self.scratch.state, "--listen", "127.0.0.1:0", "--module", module],
                             capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"it is truncated", run.stderr)


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
