"""Several web machines over one GlusterFS volume, nginx in front (cluster_bed.py makes them).

Appends from every machine at once -- form posts through nginx, render
processes on each machine's mount -- must each be in the file once and whole
when they reported success; a replace racing appends from another machine
leaves the old file or the new one, never a mix; a file one machine holds
without sharing is refused on another as in use; a name made in other letter
case on one machine is found at once on another.
"""
import concurrent.futures
import errno
import http.client
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest
from urllib.parse import urlencode

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cluster_bed import Bed, missing_tools  # noqa: E402

POSTS = 2000
AT_ONCE = 16
RENDERERS_PER_MACHINE = 20
APPENDS_PER_RENDERER = 5
PAYLOAD = "x" * 200
BLOCK_LINES = 40

APPEND_PAGE = ('<!DOCTYPE html>\n<html><body>\n'
               '<quibModifyFile mode="append" fileLocation="/data/%s.log">'
               'id=<quibVar name="form.id"> payload=<quibVar name="form.payload"> end</quibModifyFile>\n'
               '<p>appended <quibVar name="form.id"></p>\n</body></html>\n')
RACE_APPEND_PAGE = ('<quibModifyFile mode="append" fileLocation="/race/target.txt">'
                    'append <quibVar name="form.id"></quibModifyFile>\n')
# The new contents: BLOCK_LINES lines that all name the version.
RACE_REPLACE_PAGE = ('<quibModifyFile mode="write" fileLocation="/race/target.txt">'
                     + "\r\n".join('version <quibVar name="form.v"> line %02d' % n for n in range(BLOCK_LINES))
                     + '</quibModifyFile>\n')
HELD_APPEND_PAGE = '<quibModifyFile mode="append" fileLocation="/held/file.txt">late</quibModifyFile>\n'


class Options:
    program = None
    holder = None


class ClusterTest(unittest.TestCase):
    bed = None

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("the bed needs root, network namespaces and /dev/fuse")
        missing = missing_tools()
        if missing:
            raise RuntimeError("missing (scripts/setup.sh installs them): " + ", ".join(missing))
        cls.started = time.time()
        cls.bed = Bed(Options.program)

        def stopped(number, frame):
            # CTest's timeout ends the test with SIGTERM: the bed goes first.
            cls.bed.stop()
            os._exit(1)
        signal.signal(signal.SIGTERM, stopped)
        cls.bed.start()
        try:
            cls.prepare()
        except BaseException:
            # tearDownClass does not run when setUpClass fails.
            cls.bed.stop()
            raise

    @classmethod
    def prepare(cls):
        site = cls.bed.site[0]
        for relative, text in [("posts.post.html", APPEND_PAGE % "posts"), ("renders.html", APPEND_PAGE % "renders"), ("race-append.html", RACE_APPEND_PAGE),
                               ("race-replace.html", RACE_REPLACE_PAGE), ("held-append.html", HELD_APPEND_PAGE),
                               ("data/.keep", ""), ("race/.keep", ""), ("ready.txt", "ready"),
                               ("held/file.txt", "held\r\n")]:
            path = os.path.join(site, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", newline="") as f:
                f.write(text)
        for k in range(3):
            with open(os.path.join(site, "case-%d.html" % k), "w") as f:
                f.write('<p><quibIncludeFile fileLocation="/case/note-%d.txt"></p>\n' % k)
        os.makedirs(os.path.join(site, "case"), exist_ok=True)
        cls.bed.enter_front()
        cls.wait_for_machines()
        print("bed up in %.1f s" % (time.time() - cls.started), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        if cls.bed is not None:
            cls.bed.stop()
            print("whole run %.1f s" % (time.time() - cls.started), file=sys.stderr)

    @classmethod
    def wait_for_machines(cls):
        deadline = time.time() + 60
        for address in [m.address for m in cls.bed.webs] + [cls.bed.front.address]:
            while True:
                try:
                    status, _ = cls.request(address, "GET", "/ready.txt")
                    if status == 200:
                        break
                except OSError:
                    pass
                if time.time() > deadline:
                    raise RuntimeError("the machines did not answer at " + address)
                time.sleep(0.2)

    @staticmethod
    def request(address, method, target, fields=None):
        connection = http.client.HTTPConnection(address, 8080, timeout=60)
        try:
            body = urlencode(fields) if fields is not None else None
            headers = {"Content-Type": "application/x-www-form-urlencoded"} if fields is not None else {}
            connection.request(method, target, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    @staticmethod
    def read_file(path):
        try:
            with open(path, newline="") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def read_stored(self, relative):
        """The file as the servers hold it, the replicas alike."""
        copies = self.bed.stored(relative)
        for copy in copies[1:]:
            self.assertEqual(copy, copies[0], "the replicas of %s differ" % relative)
        return copies[0]

    def read_converged(self, web_index, relative, expected, seconds=5.0):
        """The file as one machine reads it, once its client's cache (about a second) has caught up
        with the servers, or as it still reads after the bound."""
        deadline = time.time() + seconds
        while True:
            text = self.read_site(web_index, relative)
            if text == expected or time.time() > deadline:
                return text
            time.sleep(0.2)

    def read_site(self, web_index, relative):
        with open(os.path.join(self.bed.site[web_index], relative), newline="") as f:
            return f.read()

    def check_appends(self, text, succeeded, failed, what):
        """Every success once and whole, no failure at all, nothing else."""
        self.assertTrue(text.endswith("\r\n") or text == "", what)
        seen = {}
        for line in text.split("\r\n")[:-1]:
            found = re.fullmatch(r"id=(\S+) payload=(x+) end", line)
            self.assertIsNotNone(found, "%s: torn line: %r" % (what, line[:120]))
            self.assertEqual(found.group(2), PAYLOAD, what)
            seen[found.group(1)] = seen.get(found.group(1), 0) + 1
        self.assertEqual({k for k, n in seen.items() if n != 1}, set(), what + ": in the file more than once")
        self.assertEqual(set(seen) - succeeded, set(), what + ": in the file though reported failed or never sent")
        self.assertEqual(succeeded - set(seen), set(), what + ": reported success but lost")
        self.assertEqual(failed, set(), what + ": appends that failed (a busy file outlasted the wait)")
        print("%s: %d succeeded, %d failed, %d lines" % (what, len(succeeded), len(failed), len(seen)),
              file=sys.stderr)

    def test_form_posts_through_nginx_each_appended_once(self):
        def one(index):
            return index, *self.request(self.bed.front.address, "POST", "/posts.post.html",
                                        {"id": "p%d" % index, "payload": PAYLOAD})
        started = time.time()
        with concurrent.futures.ThreadPoolExecutor(max_workers=AT_ONCE) as pool:
            results = list(pool.map(one, range(POSTS)))
        succeeded, failed, reports = set(), set(), set()
        for index, status, body in results:
            self.assertEqual(status, 200, (index, body[:300]))
            if b"florrim-error" in body:
                failed.add("p%d" % index)
                reports.add(re.search(rb'florrim-error">(.*?)</div>', body).group(1).decode(errors="replace"))
            else:
                self.assertIn(b"<p>appended p%d</p>" % index, body)
                succeeded.add("p%d" % index)
        # Every machine took a share.
        for log in self.bed.serve_logs:
            with open(log) as f:
                self.assertGreater(f.read().count("POST /posts.post.html"), POSTS // (4 * len(self.bed.webs)), log)
        text = self.read_stored("data/posts.log")
        self.check_appends(text, succeeded, failed, "posts through nginx (%.1f s) %s" % (time.time() - started,
                                                                                        sorted(reports)))
        # Every web machine reads the same file.
        for web_index in range(len(self.bed.webs)):
            self.assertEqual(self.read_converged(web_index, "data/posts.log", text), text)

    def test_render_processes_on_every_machine_each_appended_once(self):
        def renderer(web_index, number):
            outcomes = []
            for k in range(APPENDS_PER_RENDERER):
                name = "r%d-%d-%d" % (web_index, number, k)
                status, stderr = self.bed.render(web_index, "renders.html", [("id", name), ("payload", PAYLOAD)])
                outcomes.append((name, status, stderr))
            return outcomes
        started = time.time()
        jobs = [(w, n) for w in range(len(self.bed.webs)) for n in range(RENDERERS_PER_MACHINE)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(jobs)) as pool:
            results = [o for outcomes in pool.map(lambda job: renderer(*job), jobs) for o in outcomes]
        succeeded = {name for name, status, _ in results if status == 0}
        failed = {name for name, status, _ in results if status != 0}
        for name, status, stderr in results:
            if status != 0:
                # A failure is a refused open after the wait, never a lost or torn line.
                self.assertIn("The file could not be opened", stderr, name)
        text = self.read_stored("data/renders.log")
        self.check_appends(text, succeeded, failed, "%d render processes per machine (%.1f s)"
                           % (RENDERERS_PER_MACHINE, time.time() - started))

    def test_a_replace_racing_appends_from_another_machine_is_old_or_new(self):
        status, stderr = self.bed.render(0, "race-replace.html", [("v", "0")])
        self.assertEqual(status, 0, stderr)
        block = re.compile(r"((?:version (\d+) line \d\d\r\n){%d})((?:append \S+\r\n)*)" % BLOCK_LINES)
        snapshots = []
        stop = threading.Event()

        def check(text, what):
            found = block.fullmatch(text)
            self.assertIsNotNone(found, "%s: a mix or a torn file: %r" % (what, text[:400]))
            lines = found.group(1).split("\r\n")[:-1]
            self.assertEqual(lines, ["version %s line %02d" % (found.group(2), n) for n in range(BLOCK_LINES)], what)

        def read_on_machine_2():
            while not stop.is_set():
                try:
                    snapshots.append(self.read_site(1, "race/target.txt"))
                except OSError as error:
                    # The client may still name the file just replaced; the kernel looks again next time.
                    if error.errno != errno.ESTALE:
                        raise
                time.sleep(0.005)

        def append_on_machine_2():
            return [self.bed.render(1, "race-append.html", [("id", "a%d" % i)]) for i in range(40)]

        reader = threading.Thread(target=read_on_machine_2)
        reader.start()
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
                appenders = [pool.submit(append_on_machine_2) for _ in range(2)]
                replaced = []
                for v in range(1, 21):
                    status, stderr = self.bed.render(0, "race-replace.html", [("v", str(v))])
                    if status == 0:
                        replaced.append(v)
                    else:
                        # An append holding the file past the wait: the replace says so and changes nothing.
                        self.assertIn("could not be deleted", stderr)
                appended = [s for each in appenders for s in each.result()]
        finally:
            stop.set()
            reader.join()
        # An append may find the file held past the wait on a loaded machine; it then says so
        # and adds nothing. The file itself must only ever be old or new.
        for status, stderr in appended:
            if status != 0:
                self.assertIn("The file could not be opened", stderr)
        self.assertGreater(sum(1 for status, _ in appended if status == 0), 0)
        for index, text in enumerate(snapshots):
            check(text, "snapshot %d" % index)
        self.assertGreater(len(replaced), 10)
        final = self.read_site(0, "race/target.txt")
        check(final, "the final file")
        self.assertEqual(block.fullmatch(final).group(2), str(replaced[-1]))
        # Another machine's client may name the replaced file for a second (its entry cache); then the new one.
        time.sleep(1.5)
        self.assertEqual(self.read_site(1, "race/target.txt"), final)
        self.assertEqual(sorted(os.listdir(os.path.join(self.bed.site[1], "race"))), [".keep", "target.txt"],
                         "a temporary file was left")
        print("replace race: %d snapshots, all old or new" % len(snapshots), file=sys.stderr)

    def test_a_file_held_without_sharing_on_one_machine_is_in_use_on_another(self):
        held = os.path.join(self.bed.site[0], "held", "file.txt")
        report = os.path.join(self.bed.root, "held.report")
        release = os.path.join(self.bed.root, "held.release")
        holder = subprocess.Popen([Options.holder, held, "w", "none", report, release], stdin=subprocess.DEVNULL)
        try:
            deadline = time.time() + 30
            while not self.read_file(report).endswith("\n"):
                self.assertLess(time.time(), deadline, "the holder did not open the file")
                time.sleep(0.05)
            self.assertEqual(self.read_file(report), "ok\n")
            started = time.time()
            status, stderr = self.bed.render(1, "held-append.html")
            waited = time.time() - started
            self.assertEqual(status, 1)
            self.assertIn("The file could not be opened due to an unknown error.", stderr)
            # The bounded wait, not an instant refusal and not a hang.
            self.assertGreater(waited, 1.0)
            self.assertLess(waited, 20)
            self.assertEqual(self.read_site(1, "held/file.txt"), "held\r\n")
        finally:
            open(release, "w").close()
            holder.wait(timeout=30)
        # Once let go, the other machine appends.
        status, stderr = self.bed.render(1, "held-append.html")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.read_site(0, "held/file.txt"), "held\r\nlate\r\n")

    def test_a_name_made_in_other_letter_case_on_one_machine_is_found_at_once_on_another(self):
        reader = self.bed.webs[1].address
        # The folder's last change is well past, so a missing name read now would be trusted.
        time.sleep(0.5)
        for k in range(3):
            page = "/case-%d.html" % k
            # Asked often enough for every render worker of machine 2 to look the name up.
            for _ in range(3 * self.bed.serve_threads):
                status, body = self.request(reader, "GET", page)
                self.assertEqual(status, 200)
                self.assertIn(b"florrim-error", body)
            with open(os.path.join(self.bed.site[0], "case", "Note-%d.TXT" % k), "w") as f:
                f.write("made on machine 1, round %d" % k)
            for attempt in range(3 * self.bed.serve_threads):
                status, body = self.request(reader, "GET", page)
                self.assertEqual(status, 200)
                self.assertIn(b"made on machine 1, round %d" % k, body, "round %d, request %d" % (k, attempt))


def parse_arguments(argv):
    rest = [argv[0]]
    i = 1
    while i < len(argv):
        if argv[i] == "--program":
            Options.program = argv[i + 1]
            i += 2
        elif argv[i] == "--holder":
            Options.holder = argv[i + 1]
            i += 2
        elif argv[i] == "--source":
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return rest


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
