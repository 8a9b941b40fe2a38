"""florrim-host serve end to end through a real HTTP client: pages, files, conditions, ranges,
confinement, the admin page, limits and shutdown.

    python3 serve_test.py --program build/linux32/bin/florrim-host --source . [--runner scripts/wine-run]
"""
import os
import re
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import CANARY, Options, Scratch, Server, parse_arguments  # noqa: E402


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        s = cls.scratch
        s.write("vars.html", '<p><quibVar name="url.q">|<quibVar name="form.f">|<quibVar name="url.missing"></p>\n')
        s.write("broken.html", 'line one\n<quibIncludeFile fileLocation="/no/such/file.txt">\nafter\n')
        s.write("files/plain.txt", "0123456789abcdefghij")
        s.write("files/empty.txt", "")
        s.write("files/picture.png", "\x89PNG fake")
        s.write("files/style.css", "p{}")
        s.write("files/no-index/note.txt", "not listed")
        s.write("files/raw.bin", "raw")
        s.write("%2e%2e/decoded-once.txt", "a file whose name holds percent signs")
        s.write("book/add.post.html",
                '<quibRequire fields="name">Who are you?</quibRequire>'
                '<quibModifyFile mode="append" fileLocation="/private/book.txt"><quibVar name="form.name">;'
                '</quibModifyFile><quibRedirect location="/book/?by={form.name}">')
        s.write("book/stay.html", '<quibRedirect location="/book/">stay')
        s.write("book/fails.post.html", '<quibIncludeFile fileLocation="/gone.txt"><quibRedirect location="/book/">')
        if not Options.windows:  # the Windows build under Wine: no symbolic links or FIFOs made from here
            os.symlink(s.outside, os.path.join(s.site, "out-link"))
            os.symlink(os.path.join(s.outside, "canary.txt"), os.path.join(s.site, "out-file-link.txt"))
            os.symlink(os.path.join(s.site, "files", "plain.txt"), os.path.join(s.site, "in-link.txt"))
            os.mkfifo(os.path.join(s.site, "files", "fifo.txt"))
        cls.server = Server(s, "--threads", "4")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.scratch.remove()

    def get(self, target, **headers):
        return self.server.get(target, headers=headers)

    # Pages

    def test_the_demo_page_is_rendered_by_the_module(self):
        status, headers, body = self.get("/")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
        text = body.decode()
        self.assertIn("This header lives in parts/header.html", text)
        self.assertIn('Text files in docs/: "changes.txt", "welcome.txt"', text)
        self.assertNotIn("<quib", text.lower())
        self.assertNotIn("florrim-error", text)
        self.assertTrue(text.rstrip().endswith("</html>"))

    def test_without_dev_a_page_gets_no_panel_nor_script(self):
        _, _, body = self.get("/broken.html")
        self.assertNotIn(b"florrim-dev-panel", body)
        self.assertNotIn(b"<script", body)
        for target in ("/_florrim/dev.js", "/_florrim/changes?page=/broken.html&since=0"):
            self.assertIn(self.get(target)[0], (403, 404), target)

    def test_query_and_form_fields_are_escaped_page_variables(self):
        status, _, body = self.get("/vars.html?q=%3Cb%3Ebold%3C%2Fb%3E+%26&q=second")
        self.assertEqual((status, body.decode()), (200, "<p>&lt;b&gt;bold&lt;/b&gt; &amp;||</p>\n"))
        status, _, body = self.server.post_form("/vars.html?q=1", {"f": '"quoted" <i>'})
        self.assertEqual((status, body.decode()), (200, "<p>1|&quot;quoted&quot; &lt;i&gt;|</p>\n"))
        status, _, _ = self.server.request("POST", "/vars.html", body="{}", headers={"Content-Type": "application/json"})
        self.assertEqual(status, 415)

    def test_a_failed_tag_keeps_200_with_the_failure_marked_and_logged(self):
        status, _, body = self.get("/broken.html")
        self.assertEqual(status, 200)
        # The visitor sees what failed in an inline note; the result code and the suggestion only the log has.
        text = body.decode()
        self.assertRegex(text, r'^line one\n<span class="florrim-error" style="[^"<>]*">The file specified in the '
                               r'&quot;fileLocation&quot; could not be opened\.</span>\nafter\n$')
        self.assertNotRegex(text, r"Q(IPV|NAu|MRP|Unk)|failed \(|<div")

        deadline = time.time() + 10
        while "/broken.html:2: <quibIncludeFile> failed (" not in self.server.stderr() and time.time() < deadline:
            time.sleep(0.05)
        self.assertRegex(self.server.stderr(), r"/broken\.html:2: <quibIncludeFile> failed \(Q\w{3}\): ")
        # The operator's line names the location and the path on the server it led to; the visitor's note neither.
        # (Under Wine the server's path is a Windows one.)
        self.assertRegex(self.server.stderr(),
                         r'\(fileLocation "/no/such/file\.txt" resolved to \S*[\\/]site[\\/]no[\\/]such[\\/]file\.txt\)\n')

    def test_debug_names_the_failed_call_in_the_log_and_never_in_the_page(self):
        # Under --dev too, whose panel shows the author each failure: the system call stays in the log.
        server = Server(self.scratch, "--debug", "--dev", log_name="debug-access.log")
        try:
            status, _, body = server.get("/broken.html")
            self.assertEqual(status, 200)
            self.assertNotIn(b"errno", body)
            self.assertNotIn(b"debug:", body)
            deadline = time.time() + 10
            while "/broken.html:2: <quibIncludeFile> failed (" not in server.stderr() and time.time() < deadline:
                time.sleep(0.05)
            lines = [l for l in server.stderr().splitlines() if "/broken.html:2: " in l]
            if Options.windows:
                # The Win32 functions are the system's own there: the module has no line to give.
                self.assertEqual(len(lines), 1, lines)
            else:
                self.assertEqual(len(lines), 2, lines)
                self.assertIn("failed (", lines[0])
                self.assertRegex(lines[1], r'/broken\.html:2: debug: \w+ "[^"]*": No such file or directory \(errno 2\)$')
        finally:
            server.stop()

    def test_the_guestbook_stores_what_a_visitor_typed_as_text(self):
        status, _, body = self.server.post_form("/guestbook/sign.post.html",
                                                {"name": "<script>alert(1)</script>", "message": "hi & bye"})
        self.assertEqual(status, 200)
        self.assertNotIn("florrim-error", body.decode())
        entry = "<li><b>&lt;script&gt;alert(1)&lt;/script&gt;</b>: hi &amp; bye</li>\r\n"
        with open(os.path.join(self.scratch.site, "private", "guestbook", "entries.html"), newline="") as f:
            self.assertTrue(f.read().endswith("the first entry; sign below to add yours.</li>\r\n" + entry))
        # The pages show the entries; the file they are kept in is never served.
        self.assertEqual(self.get("/private/guestbook/entries.html")[0], 404)
        status, _, body = self.get("/guestbook/")
        self.assertEqual(status, 200)
        self.assertIn(entry, body.decode())
        self.assertNotIn("<script>", body.decode())
        # A visit never appends: the page that does runs for a submitted form only.
        status, headers, _ = self.get("/guestbook/sign.post.html")
        self.assertEqual((status, headers.get("allow")), (405, "POST"))

    def test_a_post_page_answers_see_other_once_its_work_is_done(self):
        book = os.path.join(self.scratch.site, "private", "book.txt")
        cases = [  # fields, status, location, body holds, book afterwards
            ({"name": "ann"}, 303, "/book/?by=ann", "See /book/?by=ann", "ann;\r\n"),
            ({"name": "b o&b"}, 303, "/book/?by=b%20o&b", "See ", "ann;\r\nb o&amp;b;\r\n"),
            ({"name": "  "}, 200, None, "Who are you?", "ann;\r\nb o&amp;b;\r\n"),
            ({}, 200, None, "Who are you?", "ann;\r\nb o&amp;b;\r\n"),
        ]
        for fields, status, location, shown, after in cases:
            with self.subTest(fields=fields):
                got, headers, body = self.server.post_form("/book/add.post.html", fields)
                self.assertEqual((got, headers.get("location")), (status, location))
                self.assertIn(shown, body.decode())
                with open(book, newline="") as f:
                    self.assertEqual(f.read(), after)
        # A tag failed: the visitor sees the page with its failure, not a redirect as if all went well;
        # and only a page that runs for a submitted form redirects.
        for status, headers, body in [self.server.post_form("/book/fails.post.html", {}), self.get("/book/stay.html")]:
            self.assertEqual((status, headers.get("location")), (200, None))
            self.assertIn("florrim-error", body.decode())

    # Files

    def test_static_files_carry_type_length_dates_and_tags(self):
        cases = [("/files/plain.txt", "text/plain; charset=utf-8", b"0123456789abcdefghij"),
                 ("/files/picture.png", "image/png", b"\xc2\x89PNG fake"),
                 ("/files/style.css", "text/css; charset=utf-8", b"p{}"),
                 ("/files/raw.bin", "application/octet-stream", b"raw"),
                 ("/files/empty.txt", "text/plain; charset=utf-8", b""),
                 ("/docs/readme.md", "text/markdown; charset=utf-8", None),
                 ("/%252e%252e/decoded-once.txt", "text/plain; charset=utf-8", b"a file whose name holds percent signs")]
        for target, media_type, expected in cases:
            with self.subTest(target=target):
                status, headers, body = self.get(target)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], media_type)
                self.assertEqual(int(headers["content-length"]), len(body))
                if expected is not None:
                    self.assertEqual(body, expected)
                self.assertRegex(headers["etag"], r'^"[0-9a-f]+-[0-9a-f]+-[0-9a-f]+"$')
                self.assertRegex(headers["last-modified"], r"^\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT$")
                status, head_headers, head_body = self.server.request("HEAD", target)
                self.assertEqual((status, head_body), (200, b""))
                self.assertEqual(head_headers["content-length"], headers["content-length"])
                self.assertEqual(head_headers["etag"], headers["etag"])

    def test_conditional_requests(self):
        _, headers, _ = self.get("/files/plain.txt")
        tag, modified = headers["etag"], headers["last-modified"]
        cases = [({"If-None-Match": tag}, 304), ({"If-None-Match": '"other", ' + tag}, 304),
                 ({"If-None-Match": "W/" + tag}, 304), ({"If-None-Match": "*"}, 304),
                 ({"If-None-Match": '"other"'}, 200), ({"If-Modified-Since": modified}, 304),
                 ({"If-Modified-Since": "Thu, 01 Jan 1998 00:00:00 GMT"}, 200),
                 ({"If-Modified-Since": "Sun, 01 Jan 2090 00:00:00 GMT"}, 304),
                 ({"If-Modified-Since": "not a date"}, 200),
                 # If-None-Match decides when both are present.
                 ({"If-None-Match": '"other"', "If-Modified-Since": modified}, 200)]
        for headers_sent, expected in cases:
            with self.subTest(headers=headers_sent):
                status, headers_got, body = self.get("/files/plain.txt", **headers_sent)
                self.assertEqual(status, expected)
                if expected == 304:
                    self.assertEqual(body, b"")
                    self.assertEqual(headers_got["etag"], tag)

    def test_byte_ranges(self):
        cases = [("bytes=0-3", 206, b"0123", "bytes 0-3/20"), ("bytes=10-", 206, b"abcdefghij", "bytes 10-19/20"),
                 ("bytes=-3", 206, b"hij", "bytes 17-19/20"), ("bytes=15-99", 206, b"fghij", "bytes 15-19/20"),
                 ("bytes=-30", 206, b"0123456789abcdefghij", "bytes 0-19/20"),
                 ("bytes=20-", 416, None, "bytes */20"), ("bytes=-0", 416, None, "bytes */20"),
                 # Overlapping and adjoining ranges are merged: no byte is sent twice.
                 ("bytes=0-5,2-8", 206, b"012345678", "bytes 0-8/20"), ("bytes=4-5,0-3", 206, b"012345", "bytes 0-5/20"),
                 # A Range that cannot be parsed, of another unit, or of too many pieces is ignored.
                 ("bytes=5-2", 200, b"0123456789abcdefghij", None), ("rows=1-2", 200, b"0123456789abcdefghij", None),
                 ("bytes=x-1", 200, b"0123456789abcdefghij", None),
                 (",".join(["bytes=0-0"] + ["%d-%d" % (i, i) for i in range(2, 36, 2)]), 200,
                  b"0123456789abcdefghij", None)]
        for header, status_expected, body_expected, content_range in cases:
            with self.subTest(range=header):
                status, headers, body = self.get("/files/plain.txt", Range=header)
                self.assertEqual(status, status_expected)
                if body_expected is not None:
                    self.assertEqual(body, body_expected)
                if content_range is not None:
                    self.assertEqual(headers.get("content-range"), content_range)
        # A range never applies to a page or an error.
        status, headers, body = self.get("/vars.html?q=x", Range="bytes=0-2")
        self.assertEqual((status, body), (200, b"<p>x||</p>\n"))
        status, headers, body = self.get("/missing.txt", Range="bytes=0-2")
        self.assertEqual((status, body), (404, b"Not found\n"))
        status, headers, body = self.get("/files/plain.txt", Range="bytes=0-1,5-6")
        self.assertEqual(status, 206)
        self.assertTrue(headers["content-type"].startswith("multipart/byteranges; boundary="))
        self.assertIn(b"01", body)
        self.assertIn(b"56", body)

    def test_folders_serve_their_index_and_are_never_listed(self):
        status, _, body = self.get("/guestbook/")
        self.assertEqual(status, 200)
        self.assertIn(b"Guestbook", body)
        status, headers, _ = self.get("/guestbook?x=1")
        self.assertEqual((status, headers.get("location")), (301, "/guestbook/?x=1"))
        for target in ["/files/", "/files/no-index/", "/docs/"]:
            with self.subTest(target=target):
                status, headers, body = self.get(target)
                self.assertEqual(status, 404)
                self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
                self.assertLess(len(body), 40)
                self.assertNotIn(b"note.txt", body)
                self.assertNotIn(b"welcome", body)

    # Confinement

    def test_traversal_in_every_form_is_refused_and_nothing_outside_is_read(self):
        outside_absolute = self.scratch.outside.replace("\\", "/")
        targets = [
            "/../outside/canary.txt", "/../../outside/canary.txt", "/docs/../../outside/canary.txt",
            "/%2e%2e/outside/canary.txt", "/%2E%2E/%2E%2E/outside/canary.txt", "/.%2e/outside/canary.txt",
            "/%2e%2e%2foutside%2fcanary.txt", "/..%2f..%2foutside%2fcanary.txt", "/docs/..%2f..%2foutside/canary.txt",
            "/..%5coutside%5ccanary.txt", "/%5c..%5c..%5coutside%5ccanary.txt", "/..\\outside\\canary.txt",
            "/docs\\..\\..\\outside\\canary.txt", "/%252e%252e/outside/canary.txt", "/%252e%252e%252foutside%252fcanary.txt",
            "/canary.txt%00", "/%00/../outside/canary.txt", "/docs/%00.html", "/..%00/outside/canary.txt",
            "/%c0%ae%c0%ae/outside/canary.txt", "/%u002e%u002e/outside/canary.txt",
            "/CON", "/con.txt", "/NUL.html", "/aux", "/docs/COM1", "/lpt1.txt", "/docs/prn.html",
            "/C:/Windows/win.ini", "/C:%5cWindows%5cwin.ini", "/c:../outside/canary.txt", "//server/share/canary.txt",
            "/%5c%5cserver%5cshare%5ccanary.txt", "/file.txt::$DATA", "/docs./welcome.txt", "/docs%20/welcome.txt",
            outside_absolute + "/canary.txt", "/" + "a/" * 1500 + "canary.txt", "/" + "x" * 4000,
            "/" + "../" * 40 + "etc/passwd", "/" + "%2e%2e/" * 40 + "etc/passwd",
        ]
        if not Options.windows:
            targets += ["/out-link/canary.txt", "/out-link/", "/out-file-link.txt", "/out-link/../site/index.html",
                        "/files/fifo.txt"]
        for target in targets:
            with self.subTest(target=target[:80]):
                for method in ["GET", "POST"]:
                    request = (method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                               "Content-Length: 0\r\n\r\n").encode("latin-1")
                    status, received = self.server.raw(request)
                    self.assertIn(status, (403, 404), received[:200])
                    self.assertNotIn(CANARY.encode(), received)
                    self.assertNotIn(b"root:", received)
                    self.assertLess(len(received.split(b"\r\n\r\n", 1)[1]), 40)
        if not Options.windows:
            status, _, body = self.get("/in-link.txt")
            self.assertEqual((status, body), (200, b"0123456789abcdefghij"))
        self.assertNotIn(CANARY, self.server.stderr())
        self.assertNotIn(CANARY, self.server.access_log())

    def test_a_link_swapped_in_after_the_check_is_not_followed_out(self):
        if Options.windows:
            self.skipTest("no symbolic links under Wine")
        site, outside = self.scratch.site, self.scratch.outside
        target = os.path.join(site, "swap.txt")
        with open(target, "w") as f:
            f.write("inside")
        stop = threading.Event()

        def swap():
            # Between a plain file and a link out of the site, each put in place in one step.
            while not stop.is_set():
                os.symlink(os.path.join(outside, "canary.txt"), target + ".link")
                os.rename(target + ".link", target)
                with open(target + ".file", "w") as f:
                    f.write("inside")
                os.rename(target + ".file", target)

        answers = []

        def fetch():
            connection = self.server.connection()
            try:
                for _ in range(400):
                    connection.request("GET", "/swap.txt")
                    response = connection.getresponse()
                    answers.append((response.status, response.read()))
            finally:
                connection.close()

        swapper = threading.Thread(target=swap)
        swapper.start()
        fetchers = [threading.Thread(target=fetch) for _ in range(4)]
        try:
            for fetcher in fetchers:
                fetcher.start()
            for fetcher in fetchers:
                fetcher.join()
        finally:
            stop.set()
            swapper.join()
        self.assertEqual(len(answers), 1600)
        for status, body in answers:
            self.assertNotIn(CANARY.encode(), body)
            self.assertIn((status, body), [(200, b"inside"), (403, b"Forbidden\n"), (404, b"Not found\n")])
        # The swapper always ends on the plain file, which is then served: the refusals above were the
        # links', not a server that refuses everything. (Whether a 200 also lands while it swaps depends on
        # how the machine shares its cores between the swapper and the server.)
        self.assertEqual(self.get("/swap.txt")[:3:2], (200, b"inside"))

    # The admin page

    def admin(self, method="GET", query=None, fields=None, headers=None):
        target = "/_florrim/preferences" + ("?token=" + query if query is not None else "")
        if method == "POST":
            return self.server.post_form(target, fields or {}, headers=headers)
        return self.server.get(target, headers=headers)

    def test_the_admin_page_wants_the_token_and_the_forms_check_value(self):
        token = self.server.token
        self.assertRegex(token, r"^[0-9a-f]{32}$")
        refusals = [("GET", None, None, None), ("GET", "", None, None), ("GET", token[:-1], None, None),
                    ("GET", token + "0", None, None), ("GET", token.upper(), None, None),
                    ("GET", None, None, {"Authorization": "Bearer wrong"}),
                    ("POST", None, {"quibIncludeFile": "yes"}, None), ("POST", "nope", {"quibIncludeFile": "yes"}, None)]
        for method, query, fields, headers in refusals:
            with self.subTest(method=method, query=query, headers=headers):
                status, _, body = self.admin(method, query, fields, headers)
                self.assertEqual(status, 403)
                self.assertNotIn(b"<form", body)
        status, _, body = self.admin("GET", None, None, {"Authorization": "Bearer " + token})
        self.assertEqual(status, 200)
        status, _, _ = self.server.get("/_florrim/other?token=" + token)
        self.assertEqual(status, 404)

        status, headers, body = self.admin("GET", token)
        self.assertEqual(status, 200)
        self.assertEqual(headers["referrer-policy"], "no-referrer")
        page = body.decode()
        self.assertIn('<form method="post"', page)
        self.assertIn('<button type="submit"', page)
        self.assertIn('name="quibIncludeFile" value="yes" CHECKED', page)
        csrf = re.search(r'name="florrim-csrf" value="([0-9a-f]+)"', page).group(1)
        self.assertNotEqual(csrf, token)

        every_tag = {name: "yes" for name in ["quibGetFileInfo", "quibIncludeFile", "quibModifyFile",
                                              "quibModifyFileSystem", "quibListFolder"]}
        without_include = dict(every_tag)
        del without_include["quibIncludeFile"]
        for bad_csrf in [None, "", csrf[:-1], "0" * len(csrf)]:
            with self.subTest(csrf=bad_csrf):
                fields = dict(without_include)
                if bad_csrf is not None:
                    fields["florrim-csrf"] = bad_csrf
                status, _, _ = self.admin("POST", token, fields)
                self.assertEqual(status, 403)
        # Nothing was saved by the refused posts.
        self.assertIn(b"This header lives in parts/header.html", self.get("/")[2])

        status, _, body = self.admin("POST", token, dict(without_include, **{"florrim-csrf": csrf}))
        try:
            self.assertEqual(status, 200)
            self.assertIn(b"Saved the preferences", body)
            self.assertIn(b'name="quibIncludeFile" value="yes">', body)
            page = self.get("/")[2].decode()
            self.assertNotIn("This header lives in parts/header.html", page)
            self.assertIn("Text files in docs/", page)
        finally:
            status, _, _ = self.admin("POST", token, dict(every_tag, **{"florrim-csrf": csrf}))
        self.assertEqual(status, 200)
        self.assertIn(b"This header lives in parts/header.html", self.get("/")[2])

        log = self.server.access_log()
        self.assertIn('"GET /_florrim/preferences?token=- HTTP/1.1" 200', log)
        self.assertNotIn(token, log)
        self.assertNotIn(csrf, log)
        # Standard error names the token once, in the admin page's address, and nowhere else.
        self.assertEqual([l for l in self.server.stderr().splitlines() if token in l],
                         ["florrim-host: admin page http://127.0.0.1:%d/_florrim/preferences?token=%s"
                          % (self.server.port, token)])

    # Limits

    def test_oversized_requests_are_refused(self):
        status, _, _ = self.server.request("POST", "/vars.html", body="f=" + "x" * (2 << 20),
                                           headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 413)
        many = "".join("X-Filler-%d: %s\r\n" % (i, "y" * 500) for i in range(80))
        status, _ = self.server.raw(("GET / HTTP/1.1\r\nHost: x\r\n" + many + "Connection: close\r\n\r\n").encode())
        self.assertEqual(status, 431)
        status, _ = self.server.raw(("GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + "z" * 9000 +
                                     "\r\nConnection: close\r\n\r\n").encode())
        self.assertIn(status, (400, 431))
        status, _ = self.server.raw(("GET /" + "q" * 9000 + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").encode())
        self.assertEqual(status, 414)
        # The server still answers.
        self.assertEqual(self.get("/files/plain.txt")[0], 200)

    def test_the_log_is_in_the_common_log_format(self):
        self.get("/files/plain.txt?a=1")
        # The line is written once the answer has gone out, so it may trail the answer a little.
        deadline = time.time() + 10
        while "/files/plain.txt?a=1" not in self.server.access_log() and time.time() < deadline:
            time.sleep(0.05)
        line = [l for l in self.server.access_log().splitlines() if "/files/plain.txt?a=1" in l][-1]
        self.assertRegex(line, r'^127\.0\.0\.1 - - \[\d{2}/\w{3}/\d{4}:\d{2}:\d{2}:\d{2} \+0000\] '
                               r'"GET /files/plain\.txt\?a=1 HTTP/1\.1" 200 20$')


class ServeOptionsTest(unittest.TestCase):
    """Instances started with other options."""

    def setUp(self):
        self.scratch = Scratch()

    def tearDown(self):
        self.scratch.remove()

    def test_no_admin_turns_the_page_off(self):
        server = Server(self.scratch, "--no-admin")
        try:
            self.assertIsNone(server.token)
            self.assertEqual(server.get("/_florrim/preferences?token=anything")[0], 404)
            self.assertEqual(server.get("/")[0], 200)
        finally:
            server.stop()

    def test_the_token_file_gives_the_token(self):
        path = os.path.join(self.scratch.root, "token")
        with open(path, "w") as f:
            f.write("a-shared-token-0123456789\n")
        os.chmod(path, 0o600)
        server = Server(self.scratch, "--admin-token-file", path)
        try:
            self.assertEqual(server.token, "a-shared-token-0123456789")
            self.assertEqual(server.get("/_florrim/preferences?token=a-shared-token-0123456789")[0], 200)
        finally:
            server.stop()

    def test_a_page_past_its_render_limit_answers_503(self):
        self.scratch.write("slow.html", "<quibGetFileInfo info=\"size\" fileLocation=\"/index.html\">")
        server = Server(self.scratch, "--render-limit", "0")
        try:
            self.assertEqual(server.get("/slow.html")[0], 503)
            self.assertEqual(server.get("/docs/welcome.txt")[0], 200)
        finally:
            server.stop()

    def test_unusable_settings_end_with_status_2(self):
        import subprocess
        cases = [{"--site": os.path.join(self.scratch.root, "missing")}, {"--listen": "nonsense"},
                 {"--listen": "127.0.0.1:99999"}, {"--module": os.path.join(self.scratch.root, "missing.so")},
                 {"--admin-token-file": os.path.join(self.scratch.root, "missing-token")}]
        for case in cases:
            with self.subTest(case=case):
                settings = {"--site": self.scratch.site, "--state": self.scratch.state, "--listen": "127.0.0.1:0"}
                settings.update(case)
                arguments = Options.runner + [Options.program, "serve"] + [x for kv in settings.items() for x in kv]
                run = subprocess.run(arguments, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(b"florrim-host: ", run.stderr)

    def test_sigint_and_sigterm_when_idle_end_with_status_0(self):
        if Options.windows:
            self.skipTest("Wine does not turn SIGINT or SIGTERM into a console event for a Windows program")
        import signal
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                server = Server(self.scratch)
                self.assertEqual(server.get("/docs/welcome.txt")[0], 200)
                server.process.send_signal(number)
                self.assertEqual(server.process.wait(timeout=30), 0, server.stderr())
                server.stop()

    def test_sigterm_under_load_finishes_the_requests_in_flight_and_exits_0(self):
        if Options.windows:
            self.skipTest("Wine does not turn SIGTERM into a console event for a Windows program")
        import http.client
        server = Server(self.scratch, "--threads", "4")
        results, torn = [], []
        stop = threading.Event()

        def load():
            while not stop.is_set():
                try:
                    status, _, body = server.get("/")
                    results.append((status, body))
                except (ConnectionError, OSError, http.client.BadStatusLine):
                    return  # the server no longer takes connections: no answer, nothing torn
                except http.client.HTTPException as e:
                    torn.append(repr(e))
                    return

        workers = [threading.Thread(target=load) for _ in range(8)]
        for worker in workers:
            worker.start()
        while len(results) < 40:
            time.sleep(0.01)
        status = server.terminate()
        stop.set()
        for worker in workers:
            worker.join(timeout=30)
        self.assertEqual(status, 0, server.stderr())
        self.assertEqual(torn, [])
        self.assertGreaterEqual(len([r for r in results if r[0] == 200]), 40)
        for code, body in results:
            # Every answer that came is whole: a complete page, or the short refusal of a late request.
            self.assertIn(code, (200, 503))
            if code == 200:
                self.assertTrue(body.rstrip().endswith(b"</html>"), body[-80:])
            else:
                self.assertEqual(body, b"The server is stopping\n")
        self.assertIn("florrim-host: stopped", "".join(list(server.lines.queue)))


class DevServeTest(unittest.TestCase):
    """serve --dev over plain HTTP: what it adds to a page, its two requests, and what it leaves alone
    (the browser test sees the panel and the reload in a browser)."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        s = cls.scratch
        s.write("dev.html", '<body>\n<quibIncludeFile fileLocation="/part.txt">\n'
                            '<quibIncludeFile fileLocation="/none.txt">\n</body>\n')
        s.write("part.txt", "part")
        s.write("plain.txt", "plain </body> text")
        s.write("form.post.html", "<body>posted <quibVar name=\"form.x\"></body>")
        cls.server = Server(s, "--threads", "2", "--dev")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.scratch.remove()

    def changes(self, page, since):
        status, headers, body = self.server.get("/_florrim/changes?page=%s&since=%s" % (page, since))
        self.assertEqual((status, headers.get("cache-control")), (200, "no-store"))
        return body.decode().strip()

    def test_a_page_gets_the_panel_and_the_script_before_its_body_end_and_its_stamp_follows_its_files(self):
        status, _, body = self.server.get("/dev.html")
        text = body.decode()
        self.assertEqual(status, 200)
        found = re.fullmatch(r'<body>\npart\n<div class="florrim-error">.*?</div>\n'
                             r'<div id="florrim-dev-panel"[^>]*>.*?/dev\.html:3: &lt;quibIncludeFile&gt; failed \(QIPV\).*?'
                             r'</div><script src="/_florrim/dev\.js" data-page="/dev\.html" data-stamp="([0-9a-f]{16})">'
                             r'</script></body>\n', text, re.S)
        self.assertIsNotNone(found, text)
        stamp = found.group(1)
        # HEAD answers the length GET sends.
        status, headers, _ = self.server.request("HEAD", "/dev.html")
        self.assertEqual(int(headers["content-length"]), len(body))
        self.assertEqual(self.changes("/dev.html", stamp), "same")
        self.scratch.write("part.txt", "a changed part")
        self.assertEqual(self.changes("/dev.html", stamp), "changed")
        self.assertEqual(self.changes("/never-served.html", stamp), "unknown")
        status, headers, script = self.server.get("/_florrim/dev.js")
        self.assertEqual((status, headers["content-type"]), (200, "text/javascript; charset=utf-8"))
        self.assertIn(b"/_florrim/changes?page=", script)

    def test_other_files_and_posted_forms_are_left_alone(self):
        status, headers, body = self.server.get("/plain.txt")
        self.assertEqual((status, body, headers.get("cache-control")), (200, b"plain </body> text", "no-cache"))
        status, _, body = self.server.post_form("/form.post.html", {"x": "1"})
        self.assertEqual((status, body), (200, b"<body>posted 1</body>"), "no script that would post again")


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
