"""Visitors' values in the locations of served pages, and request paths in other letter case, end to end.

A query or form value put into a location attribute may be one name only
({url.v}), or a path below the page's folder ({url.v:path}); anything else
fails the tag before it runs, and nothing outside the meant folder is read,
written or deleted. A request path and a location find names in any letter
case, and a link out of the site is refused in every spelling.

    python3 visitor_values_test.py --program build/linux32/bin/florrim-host --source . [--runner scripts/wine-run]
"""
import html
import os
import sys
import unittest
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import CANARY, Options, Scratch, Server, parse_arguments  # noqa: E402

SECRET = "SECRET-config-beside-the-folder-51c2"

# Each page puts the visitor's value v into one location attribute of one tag.
# (page, method, the attribute the report names)
PAGES = [
    ("include.html", "GET", "fileLocation"),
    ("info.html", "GET", "fileLocation"),
    ("list.html", "GET", "folderLocation"),
    ("delete.html", "GET", "itemLocation"),
    ("create.html", "GET", "itemLocation"),
    ("copy-from.html", "GET", "itemLocation"),
    ("copy-to.html", "GET", "targetLocation"),
    ("write.post.html", "POST", "fileLocation"),
    ("append.post.html", "POST", "FILELOCATION"),
]

PAGE_TEXT = {
    "include.html": '<quibIncludeFile fileLocation="/docs/{url.v}">',
    "info.html": '<quibGetFileInfo info="size" fileLocation="/docs/{url.v}">',
    "list.html": '<quibListFolder folderLocation="/docs/{url.v}">',
    "delete.html": '<quibModifyFileSystem mode="delete" itemLocation="/drafts/{url.v}">',
    "create.html": '<quibModifyFileSystem mode="createFile" itemLocation="/notes/{url.v}">',
    "copy-from.html": '<quibModifyFileSystem mode="copy" itemLocation="/drafts/{url.v}" targetLocation="/copies/c.txt">',
    "copy-to.html": '<quibModifyFileSystem mode="copy" itemLocation="/drafts/two.txt" targetLocation="/copies/{url.v}">',
    "write.post.html": '<quibModifyFile mode="write" fileLocation="/notes/{form.v}">written</quibModifyFile>',
    "append.post.html": '<quibModifyFile mode="append" FILELOCATION="/notes/{form.v}">added</quibModifyFile>',
    "include-path.html": '<quibIncludeFile fileLocation="/docs/{url.v:path}">',
    "write-path.post.html": '<quibModifyFile mode="write" fileLocation="/notes/{form.v:path}">written</quibModifyFile>',
    "delete-path.html": '<quibModifyFileSystem mode="delete" itemLocation="/drafts/{url.v:path}">',
    # What a listing sets while it took a visitor's value is the visitor's; the site's own listing is not.
    "derived.html": '<quibListFolder folderLocation="/docs/{url.v}" recurse="yes" filter="files" details="yes" '
                    'resultVariableName="e">[<quibIncludeFile fileLocation="/docs/set/{e_1_name}">]',
    "derived-path.html": '<quibListFolder folderLocation="/docs/{url.v}" recurse="yes" filter="files" '
                         'details="yes" resultVariableName="e">[<quibIncludeFile fileLocation="/docs/set/'
                         '{e_1_name:path}">]',
    "site-listing.html": '<quibListFolder folderLocation="/docs/set" recurse="yes" filter="files" details="yes" '
                         'resultVariableName="e">[<quibIncludeFile fileLocation="/docs/set/{e_1_name:path}">]',
    "link-case.html": '<quibIncludeFile fileLocation="/{url.v}/canary.txt">',
}

# Values no location may take as one name, each as the query holds it (percent-encoded once, as
# the server decodes it), with a word of the reason the report gives.
REFUSED_AS_A_NAME = [
    ("..%2Fconfig.txt", 'holds "/"'),
    ("%2e%2e%2fconfig.txt", 'holds "/"'),
    ("%2Fconfig.txt", 'holds "/"'),
    ("..", 'is ".."'),
    ("%2E%2E", 'is ".."'),
    (".", 'is "."'),
    ("", "is empty"),
    ("..%5Cconfig.txt", 'holds "\\"'),
    ("%5C..%5C..%5Cindex.html", 'holds "\\"'),
    ("sub%2F..%2F..%2Fconfig.txt", 'holds "/"'),
    ("C%3A..%2Fconfig.txt", 'holds ":"'),
    ("welcome.txt%3A%3A%24DATA", 'holds ":"'),
    ("CON", "reserves for a device"),
    ("nul.txt", "reserves for a device"),
    ("Com1", "reserves for a device"),
    ("LPT9.log", "reserves for a device"),
    ("x%00y", "control byte"),
    ("x%0Ay", "control byte"),
    ("x%01", "control byte"),
    ("x%7F", "control byte"),
]

# The same values and more, written {url.v:path}.
REFUSED_AS_A_PATH = [
    ("..%2Fconfig.txt", 'holds ".." as a piece'),
    ("sub%2F..%2F..%2Fconfig.txt", 'holds ".." as a piece'),
    ("sub%2F.%2Fdeep.txt", 'holds "." as a piece'),
    ("..", 'holds ".." as a piece'),
    ("%2Fconfig.txt", 'begins with "/"'),
    ("sub%2F%2Fdeep.txt", "empty piece"),
    ("sub%2F", "empty piece"),
    ("", "is empty"),
    ("sub%5C..%5C..%5Cconfig.txt", 'holds "\\"'),
    ("sub%2Fcon", "reserves for a device"),
    ("C%3A%2Fconfig.txt", 'holds ":"'),
    ("sub%2Fx%00", "control byte"),
]


class VisitorValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        s = cls.scratch
        s.write("config.txt", SECRET + "\n")
        s.write("docs/sub/deep.txt", "DEEP")
        s.write("docs/set/inner/leaf.txt", "LEAF")
        s.write("notes/kept.txt", "kept")
        s.write("drafts/one/x.txt", "one")
        s.write("drafts/two.txt", "two")
        os.makedirs(os.path.join(s.site, "copies"))
        for name, text in PAGE_TEXT.items():
            s.write(name, text + "\n")
        if not Options.windows:  # no symbolic links made from here under Wine
            os.symlink(s.outside, os.path.join(s.site, "flnk"))
        cls.server = Server(s, "--threads", "4")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.scratch.remove()

    def tree(self):
        """Every path of the site and of the outside folder, with each file's bytes."""
        found = {}
        for top in (self.scratch.site, self.scratch.outside):
            for folder, folders, files in os.walk(top):
                for name in folders:
                    found[os.path.join(folder, name)] = None
                for name in files:
                    with open(os.path.join(folder, name), "rb") as f:
                        found[os.path.join(folder, name)] = f.read()
        return found

    def visit(self, page, method, query_value):
        if method == "GET":
            return self.server.get("/" + page + "?v=" + query_value)
        return self.server.request("POST", "/" + page, body="v=" + query_value,
                                   headers={"Content-Type": "application/x-www-form-urlencoded"})

    def assert_refused(self, page, method, attribute, value, why, variable):
        before = self.tree()
        status, _, body = self.visit(page, method, value)
        text = html.unescape(body.decode("utf-8", "replace"))
        self.assertEqual(status, 200)
        # The visitor's note says why, without the result code (which the log line has).
        note = '<span class="florrim-error"'
        self.assertIn(note, text)
        self.assertNotIn("failed (", text)
        self.assertIn("the value of " + variable + " (", text)
        self.assertIn(") may not be used in " + attribute + ": ", text)
        self.assertIn(why, text)
        for secret in (SECRET, CANARY, "DEEP", "two", "written", "added"):
            self.assertNotIn(secret, text.split(note)[0])
        self.assertEqual(self.tree(), before, "a refused tag changes nothing")

    def test_a_value_that_is_not_one_name_is_refused_in_every_location_of_every_tag(self):
        for page, method, attribute in PAGES:
            variable = "url.v" if method == "GET" else "form.v"
            for value, why in REFUSED_AS_A_NAME:
                with self.subTest(page=page, value=value):
                    self.assert_refused(page, method, attribute, value, why, variable)
        self.assertIn("<quibIncludeFile> failed (host): the value of url.v (", self.server.stderr())
        self.assertNotIn(SECRET, self.server.stderr())

    def test_one_name_stays_in_the_meant_folder(self):
        cases = [
            ("include.html", "GET", "welcome.txt", "Welcome to the Florrim demo site."),
            ("include.html", "GET", quote("%2e%2e%2fconfig.txt"), "could not be opened."),  # a name with '%' in it
            ("info.html", "GET", "sub", "0"),
            ("list.html", "GET", "sub", "deep.txt"),
        ]
        for page, method, value, shown in cases:
            with self.subTest(page=page, value=value):
                status, _, body = self.visit(page, method, value)
                self.assertEqual(status, 200)
                self.assertIn(shown, body.decode())
                self.assertNotIn(SECRET, body.decode())
        self.visit("write.post.html", "POST", "new.txt")
        self.visit("append.post.html", "POST", "new.txt")
        self.visit("create.html", "GET", "empty.txt")
        self.visit("copy-to.html", "GET", "copied.txt")
        self.visit("copy-from.html", "GET", "two.txt")
        self.visit("delete.html", "GET", "one")
        site = self.scratch.site
        with open(os.path.join(site, "notes", "new.txt"), newline="") as f:
            self.assertEqual(f.read(), "written\r\nadded\r\n")
        self.assertEqual(os.path.getsize(os.path.join(site, "notes", "empty.txt")), 0)
        for copy in ("copied.txt", "c.txt"):
            with open(os.path.join(site, "copies", copy)) as f:
                self.assertEqual(f.read(), "two")
        self.assertFalse(os.path.exists(os.path.join(site, "drafts", "one")))
        self.assertTrue(os.path.exists(os.path.join(site, "drafts", "two.txt")))
        os.makedirs(os.path.join(site, "drafts", "one"))
        with open(os.path.join(site, "drafts", "one", "x.txt"), "w") as f:
            f.write("one")

    def test_a_path_written_so_stays_below_the_folder(self):
        pages = [("include-path.html", "GET", "fileLocation"), ("write-path.post.html", "POST", "fileLocation"),
                 ("delete-path.html", "GET", "itemLocation")]
        for page, method, attribute in pages:
            variable = "url.v" if method == "GET" else "form.v"
            for value, why in REFUSED_AS_A_PATH:
                with self.subTest(page=page, value=value):
                    self.assert_refused(page, method, attribute, value, why, variable)
        status, _, body = self.visit("include-path.html", "GET", "sub%2Fdeep.txt")
        self.assertEqual((status, body.decode()), (200, "DEEP\n"))
        status, _, body = self.visit("write-path.post.html", "POST", "2026%2Fjan.txt")
        self.assertNotIn("florrim-error", body.decode())
        with open(os.path.join(self.scratch.site, "notes", "2026", "jan.txt"), newline="") as f:
            self.assertEqual(f.read(), "written\r\n")

    def test_what_a_tag_set_from_a_visitors_value_is_the_visitors(self):
        self.assert_refused("derived.html", "GET", "fileLocation", "set", 'holds "/"', "e_1_name")
        for page in ("derived-path.html?v=set", "site-listing.html"):
            with self.subTest(page=page):
                status, _, body = self.server.get("/" + page)
                self.assertEqual((status, body.decode()), (200, "inner/leaf.txt[LEAF]\n"))

    def test_request_paths_in_other_letter_case_are_served(self):
        cases = [("/DOCS/WELCOME.TXT", "Welcome to the Florrim demo site."), ("/Docs/Sub/Deep.txt", "DEEP"),
                 ("/CONFIG.TXT", SECRET), ("/INDEX.HTML", "This header lives in parts/header.html"),
                 ("/GuestBook/", "guestbook")]
        for target, shown in cases:
            with self.subTest(target=target):
                status, _, body = self.server.get(target)
                self.assertEqual(status, 200, body[:200])
                self.assertIn(shown, body.decode())
                self.assertNotIn("<quib", body.decode())
        # A page that changes something runs for a submitted form only, however its name is spelt.
        status, headers, _ = self.server.get("/GuestBook/SIGN.POST.HTML")
        self.assertEqual((status, headers.get("allow")), (405, "POST"))

    def test_a_link_out_is_refused_in_every_letter_case(self):
        if Options.windows:  # known only once the arguments are read
            self.skipTest("no symbolic links are made under Wine")
        for spelling in ("flnk", "FLNK", "Flnk", "fLnK"):
            with self.subTest(spelling=spelling):
                for target in ("/" + spelling + "/canary.txt", "/" + spelling + "/", "/" + spelling):
                    status, _, body = self.server.get(target)
                    self.assertIn(status, (403, 404))
                    self.assertNotIn(CANARY.encode(), body)
                status, _, body = self.server.get("/link-case.html?v=" + spelling)
                self.assertIn("leads out of the site", html.unescape(body.decode()))
                self.assertNotIn(CANARY, body.decode())
        self.assertNotIn(CANARY, self.server.stderr())


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
