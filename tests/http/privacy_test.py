"""florrim-host serve keeps private what is private: entries never served, the admin token kept
secret, request text that cannot forge a log line, and serving as an unprivileged user.

    python3 privacy_test.py --program build/linux32/bin/florrim-host --source . [--runner scripts/wine-run]
"""
import os
import pwd
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Options, Scratch, Server, parse_arguments  # noqa: E402

SECRET = "SECRET-never-served-41c9"


def raw_get(server, target, method="GET"):
    """The target reaches the server byte for byte (no client tidies '..' or '%2e' away)."""
    request = method.encode() + b" " + target + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
    status, received = server.raw(request)
    head, _, body = received.partition(b"\r\n\r\n")
    return status, body


def wait_for(read, text, seconds=10):
    deadline = time.time() + seconds
    while text not in read() and time.time() < deadline:
        time.sleep(0.05)
    return read()


class PrivateEntriesTest(unittest.TestCase):
    """The default patterns, with the state folder inside the site."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = s = Scratch()
        s.state = os.path.join(s.site, "var", "state")
        os.makedirs(s.state)
        s.write("var/state/notes.txt", SECRET)
        s.write(".env", SECRET)
        s.write(".git/config", SECRET)
        s.write("docs/.hidden/note.txt", SECRET)
        s.write("private/secret.txt", SECRET)
        s.write("private/index.html", SECRET)
        # Pages still read what is private, through the tags.
        s.write("reads.html", '<quibIncludeFile fileLocation="/.env">|'
                              '<quibIncludeFile fileLocation="/private/secret.txt">')
        if not Options.windows:
            os.symlink(os.path.join(s.site, "private"), os.path.join(s.site, "docs", "to-private"))
            os.symlink(os.path.join(s.site, ".env"), os.path.join(s.site, "docs", "env.txt"))
        cls.server = Server(s)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.scratch.remove()

    def test_private_entries_answer_as_a_missing_file_does_in_every_spelling(self):
        missing = raw_get(self.server, b"/no-such-file.txt")
        self.assertEqual(missing[0], 404)
        targets = [
            b"/.env", b"/%2eenv", b"/%2Eenv", b"/.ENV", b"/.git/config", b"/.git/", b"/.git", b"/%2egit/config",
            b"/docs/.hidden/note.txt", b"/docs/%2ehidden/note.txt", b"/docs/.hidden/",
            b"/private/secret.txt", b"/PRIVATE/secret.txt", b"/Private/SECRET.TXT", b"/private/", b"/private",
            b"/%70rivate/secret.txt", b"/private%2fsecret.txt", b"/private%2Fsecret.txt", b"/private//secret.txt",
            b"/./private/./secret.txt", b"/docs/../private/secret.txt", b"/docs/%2e%2e/private/secret.txt",
            b"/.git/../private/secret.txt", b"/private\\secret.txt", b"/private%5csecret.txt",
            b"/var/state/notes.txt", b"/VAR/STATE/notes.txt", b"/var/state/", b"/var/./state/notes.txt",
        ]
        if not Options.windows:  # no symbolic links made from here under Wine
            targets += [b"/docs/to-private/secret.txt", b"/docs/to-private/", b"/docs/env.txt"]
        for target in targets:
            with self.subTest(target=target):
                for method in ("GET", "HEAD", "POST"):
                    status, body = raw_get(self.server, target, method)
                    self.assertEqual(status, 404, method)
                    self.assertNotIn(SECRET.encode(), body)
                    if method == "GET":
                        self.assertEqual(body, missing[1])
        log = wait_for(self.server.access_log, "/docs/env.txt" if not Options.windows else "/var/./state/")
        for line in log.splitlines():
            self.assertNotRegex(line, r'"(GET|HEAD|POST) [^"]*(\.env|\.git|\.hidden|rivate|state)[^"]*" 200')
        self.assertRegex(log, r'"GET /private/secret\.txt HTTP/1\.1" 404 ')
        self.assertNotIn(SECRET, self.server.stderr())

    def test_pages_still_read_and_write_what_is_private(self):
        status, _, body = self.server.get("/reads.html")
        self.assertEqual((status, body.decode()), (200, SECRET + "|" + SECRET))
        status, _, body = self.server.post_form("/guestbook/sign.post.html", {"name": "Ann", "message": "hello"})
        self.assertEqual(status, 200)
        self.assertIn(b"<li><b>Ann</b>: hello</li>", body)
        self.assertIn(b"<li><b>Ann</b>: hello</li>", self.server.get("/guestbook/")[2])
        self.assertEqual(self.server.get("/private/guestbook/entries.html")[0], 404)
        self.assertEqual(self.server.get("/docs/welcome.txt")[0], 200)


class GivenPatternsTest(unittest.TestCase):
    def test_given_patterns_replace_the_default(self):
        scratch = Scratch()
        try:
            scratch.write("visits.log", SECRET)
            scratch.write("docs/drafts/plan.txt", SECRET)
            scratch.write("private/open.txt", "no longer private")
            scratch.write(".env", SECRET)
            server = Server(scratch, "--private", "/*.LOG", "--private", "/**/drafts/**")
            try:
                cases = [(b"/visits.log", 404), (b"/VISITS.log", 404), (b"/docs/drafts/plan.txt", 404),
                         (b"/docs/DRAFTS/", 404), (b"/private/open.txt", 200), (b"/.env", 404),
                         (b"/docs/welcome.txt", 200)]
                for target, expected in cases:
                    with self.subTest(target=target):
                        status, body = raw_get(server, target)
                        self.assertEqual(status, expected)
                        self.assertNotIn(SECRET.encode(), body)
            finally:
                server.stop()
        finally:
            scratch.remove()


def run_serve(scratch, *extra):
    arguments = Options.runner + [Options.program, "serve", "--site", scratch.site, "--state", scratch.state,
                                  "--listen", "127.0.0.1:0"] + list(extra)
    return subprocess.run(arguments, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


class AdminSecretTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()

    def tearDown(self):
        self.scratch.remove()

    def token_file(self, path, mode=0o600):
        with open(path, "w") as f:
            f.write("a-shared-token-0123456789\n")
        os.chmod(path, mode)
        return path

    def test_unusable_token_files_and_patterns_end_with_status_2_before_listening(self):
        s = self.scratch
        cases = [(["--admin-token-file", self.token_file(os.path.join(s.site, "token.txt"))], "lies inside the site"),
                 (["--private", "private/**"], "must begin with '/'"),
                 (["--private", "/"], "would keep the whole site private")]
        if not Options.windows:  # Wine keeps no POSIX mode bits, and makes no symbolic links from here
            os.symlink(os.path.join(s.site, "token.txt"), os.path.join(s.outside, "token-link"))
            cases += [(["--admin-token-file", os.path.join(s.outside, "token-link")], "lies inside the site"),
                      (["--admin-token-file", self.token_file(os.path.join(s.outside, "t644"), 0o644)],
                       "can be read by its group or by others"),
                      (["--admin-token-file", self.token_file(os.path.join(s.outside, "t640"), 0o640)],
                       "can be read by its group or by others"),
                      (["--admin-token-file", self.token_file(os.path.join(s.outside, "t604"), 0o604)],
                       "can be read by its group or by others")]
        for extra, reason in cases:
            with self.subTest(extra=extra):
                run = run_serve(s, *extra)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(reason, run.stderr.decode())
                self.assertNotIn(b"serving", run.stdout)
                self.assertNotIn(b"a-shared-token", run.stdout + run.stderr)

    def test_the_admin_address_goes_to_standard_error_never_to_the_access_log_on_standard_output(self):
        path = self.token_file(os.path.join(self.scratch.outside, "token"))
        server = Server(self.scratch, "--admin-token-file", path, log_name=None)
        try:
            self.assertEqual(server.token, "a-shared-token-0123456789")
            self.assertEqual(server.get("/_florrim/preferences?token=" + server.token)[0], 200)
            self.assertEqual(server.get("/docs/welcome.txt")[0], 200)
            # A request's line is written once its answer is sent, which the client may see first:
            # the two lines can come in either order.
            wait_for(server.access_log, "/docs/welcome.txt")
            out = wait_for(server.access_log, '"GET /_florrim/preferences?token=- HTTP/1.1" 200')
            self.assertIn('"GET /_florrim/preferences?token=- HTTP/1.1" 200', out)
            self.assertNotIn(server.token, out)
            self.assertIn("florrim-host: admin page http://127.0.0.1:%d/_florrim/preferences?token=%s\n"
                          % (server.port, server.token), server.stderr())
        finally:
            server.stop()


class LogLinesTest(unittest.TestCase):
    """Nothing a client sends makes a second line, in the access log or on standard error."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = s = Scratch()
        s.write("fail.html", '<quibIncludeFile fileLocation="{url.f}">\n')
        if not Options.windows:  # a name that is not text: Wine's file names are
            with open(os.path.join(s.site.encode(), b"bad\x9b2J.html"), "w") as f:
                f.write('<quibIncludeFile fileLocation="/no/such.txt">\n')
        cls.server = Server(s)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.scratch.remove()

    def assert_no_forged_line(self, text):
        for line in text.splitlines():
            self.assertFalse(line.startswith("forged") or line.startswith("florrim-host: forged"), line)
            self.assertNotIn("\x1b", line)
            self.assertNotIn("\x9b", line)

    def test_request_lines_are_escaped_in_the_access_log(self):
        cases = [(b'/docs/welcome.txt?q=%0a%0dforged"x"', r'"GET /docs/welcome\.txt\?q=%0a%0dforged\\"x\\" HTTP/1\.1"'),
                 # Control bytes in a target are refused (400); the line still shows what came, escaped.
                 (b"/docs/welcome.txt?q=\x1b[2J\x9b", r'\?q=\\x1B\[2J\\x9B HTTP/1\.1" 400 '),
                 (b'/docs/welcome.txt?q=a\\"b', r'\?q=a\\x5C\\"b HTTP/1\.1" 200 '),
                 (b"/a%0aforged.txt", r'"GET /a%0aforged\.txt HTTP/1\.1" 40[34] ')]
        for target, _ in cases:
            self.assertIsNotNone(raw_get(self.server, target)[0], target)
        self.server.get("/docs/welcome.txt?last=1")
        log = wait_for(self.server.access_log, "?last=1")
        for target, expected in cases:
            with self.subTest(target=target):
                self.assertRegex(log, expected)
        self.assert_no_forged_line(self.server.access_log())

    def test_error_lines_stay_one_line(self):
        status, _, body = self.server.get("/fail.html?f=x%0aflorrim-host:%20forged%1b")
        self.assertEqual(status, 200)
        err = wait_for(self.server.stderr, "/fail.html:1:")
        self.assertRegex(err, r"florrim-host: /fail\.html:1: <quibIncludeFile> failed \(\w{4}\): .*x\\x0A"
                              r"florrim-host: forged\\x1B")
        if not Options.windows:
            status, _, _ = self.server.get("/bad%9b2J.html")
            self.assertEqual(status, 200)
            err = wait_for(self.server.stderr, "2J.html:1:")
            self.assertIn("florrim-host: /bad\\x9B2J.html:1: <quibIncludeFile> failed (", err)
        self.assert_no_forged_line(self.server.stderr())


class ServiceUserTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()

    def tearDown(self):
        self.scratch.remove()

    def test_user_drops_to_nobody_after_binding(self):
        if Options.windows:
            self.skipTest("Windows has no --user: a service runs under its own account")
        if os.geteuid() != 0:
            self.skipTest("only root can change a process's user")
        nobody = pwd.getpwnam("nobody")
        # A world-readable site, as a site served by its own user is to that user.
        os.chmod(self.scratch.root, 0o755)
        server = Server(self.scratch, "--user", "nobody")
        try:
            self.assertEqual(server.get("/docs/welcome.txt")[0], 200)
            self.assertEqual(server.get("/posts.html")[0], 200)
            with open("/proc/%d/status" % server.process.pid) as f:
                status = f.read()
            self.assertRegex(status, r"\nUid:\s+%d\s+%d\s+%d\s+%d\n" % ((nobody.pw_uid,) * 4))
            self.assertRegex(status, r"\nGid:\s+%d\s+%d\s+%d\s+%d\n" % ((nobody.pw_gid,) * 4))
            groups = re.search(r"\nGroups:([^\n]*)", status).group(1).split()
            self.assertNotIn("0", groups)
            self.assertNotIn("serving as root", server.stderr())
        finally:
            server.stop()

    def test_serving_as_root_is_said_and_a_user_that_cannot_be_taken_is_refused(self):
        if Options.windows:
            run = run_serve(self.scratch, "--user", "nobody")
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn(b"--user is not available on Windows", run.stderr)
            return
        run = run_serve(self.scratch, "--user", "no-such-user-florrim")
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertIn(b'cannot serve as the user "no-such-user-florrim": there is no such user', run.stderr)
        if os.geteuid() != 0:
            self.skipTest("the warning of serving as root needs root")
        server = Server(self.scratch)
        try:
            self.assertIn("florrim-host: warning: serving as root", wait_for(server.stderr, "serving as root"))
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
