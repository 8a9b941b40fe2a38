"""nginx (the shipped examples/nginx/nginx.conf) in front of two florrim-host serve instances over one site.

A bounded load through nginx -- 2,000 requests, 32 at once: pages, a static
file and appends -- must give no 5xx, only complete pages, and every append
that reported success exactly once in the file, whole; a failed one not at all.
"""
import concurrent.futures
import os
import re
import socket
import subprocess
import sys
import time
import unittest
from urllib.parse import urlencode

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Options, Scratch, Server, parse_arguments  # noqa: E402

REQUESTS = 2000
AT_ONCE = 32
PAYLOAD = "x" * 300
APPEND_PAGE = ('<!DOCTYPE html>\n<html><body>\n'
               '<quibModifyFile mode="append" fileLocation="/data/appends.log">'
               'id=<quibVar name="form.id"> payload=<quibVar name="form.payload"> end</quibModifyFile>\n'
               '<p>appended <quibVar name="form.id"></p>\n</body></html>\n')


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ScaleOutTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.scratch.write("append.post.html", APPEND_PAGE)
        self.scratch.write("data/.keep", "")
        self.scratch.write("static/file.txt", "static " * 1000)
        self.instances = [Server(self.scratch, "--threads", "8", "--no-admin", log_name="instance-%d.log" % i)
                          for i in range(2)]
        self.front = free_port()
        with open(os.path.join(Options.source, "examples", "nginx", "nginx.conf")) as f:
            conf = f.read()
        # The shipped file, on this run's ports.
        self.assertIn("server 127.0.0.1:8081", conf)
        conf = conf.replace("127.0.0.1:8081", "127.0.0.1:%d" % self.instances[0].port)
        conf = conf.replace("127.0.0.1:8082", "127.0.0.1:%d" % self.instances[1].port)
        conf = conf.replace("listen 127.0.0.1:8080", "listen 127.0.0.1:%d" % self.front)
        self.prefix = os.path.join(self.scratch.root, "nginx")
        os.makedirs(self.prefix)
        conf_path = os.path.join(self.prefix, "nginx.conf")
        with open(conf_path, "w") as f:
            # As root the workers would otherwise run as nobody, who may not write the prefix.
            f.write(("user root;\n" if os.geteuid() == 0 else "") + "daemon off;\n" + conf)
        self.nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", self.prefix, "-c", conf_path],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.front), timeout=1).close()
                break
            except OSError:
                if self.nginx.poll() is not None or time.time() > deadline:
                    raise RuntimeError("nginx did not start: " + self.nginx.stderr.read().decode())
                time.sleep(0.05)

    def tearDown(self):
        if self.nginx.poll() is None:
            self.nginx.terminate()
            self.nginx.wait(timeout=30)
        for instance in self.instances:
            instance.stop()
        self.scratch.remove()

    def one(self, index):
        import http.client
        connection = http.client.HTTPConnection("127.0.0.1", self.front, timeout=60)
        try:
            kind = ("append", "page", "static", "page")[index % 4]
            if kind == "append":
                connection.request("POST", "/append.post.html", body=urlencode({"id": index, "payload": PAYLOAD}),
                                   headers={"Content-Type": "application/x-www-form-urlencoded"})
            elif kind == "page":
                connection.request("GET", "/")
            else:
                connection.request("GET", "/static/file.txt")
            response = connection.getresponse()
            return kind, index, response.status, response.read()
        finally:
            connection.close()

    def test_two_instances_behind_nginx_under_bounded_load(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=AT_ONCE) as pool:
            results = list(pool.map(self.one, range(REQUESTS)))
        self.assertEqual(len(results), REQUESTS)
        succeeded, failed = set(), set()
        for kind, index, status, body in results:
            self.assertLess(status, 500, (kind, index, body[:300]))
            self.assertEqual(status, 200, (kind, index, body[:300]))
            if kind == "static":
                self.assertEqual(body, b"static " * 1000)
            else:
                self.assertTrue(body.rstrip().endswith(b"</html>"), (kind, index, body[-200:]))
            if kind == "append":
                if b"florrim-error" in body:
                    failed.add(index)
                else:
                    self.assertIn(b"<p>appended %d</p>" % index, body)
                    succeeded.add(index)
        # Both instances took a share.
        for instance in self.instances:
            self.assertGreater(instance.access_log().count('"POST /append.post.html'), 0)

        with open(os.path.join(self.scratch.site, "data", "appends.log"), newline="") as f:
            text = f.read()
        # An append ends its entry with a line break of its own.
        self.assertTrue(text.endswith("\r\n") or text == "")
        seen = {}
        for line in text.splitlines():
            found = re.fullmatch(r"id=(\d+) payload=(x+) end", line)
            self.assertIsNotNone(found, "torn line: " + line[:120])
            self.assertEqual(found.group(2), PAYLOAD)
            seen[int(found.group(1))] = seen.get(int(found.group(1)), 0) + 1
        for index in succeeded:
            self.assertEqual(seen.get(index), 1, index)
        for index in failed:
            self.assertNotIn(index, seen)
        self.assertEqual(set(seen), succeeded)
        # Under this load most appends succeed; a failure is a sharing conflict that outlasted its retries.
        self.assertGreater(len(succeeded), len(failed))
        print("appends: %d succeeded, %d reported a failure" % (len(succeeded), len(failed)), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
