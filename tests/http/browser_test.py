"""A real browser against florrim-host serve: Debian's headless Chromium through Selenium.

It opens the demo site and reads what it shows, takes a screenshot, unticks a
tag on the admin page, sees the tag disabled in the site, and signs the
guestbook with markup in the name, which must come back as text. Under
serve --dev it reads the panel of a page's slips and sees the page reload
itself when the page or a file it includes is changed.
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Options, Scratch, Server, parse_arguments  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def wait_for_element(browser, element_id):
    """Waits for the page a click led to; a look made while the browser is still navigating is
    aborted by the driver ("aborted by navigation"), and is simply made again."""
    WebDriverWait(browser, 30, ignored_exceptions=(WebDriverException,)).until(
        expected_conditions.presence_of_element_located((By.ID, element_id)))

HEADER_TEXT = "This header lives in parts/header.html"


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                     "--user-data-dir=" + profile, "--window-size=1024,768"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root inside its sandbox
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.server = None
        self.profile = tempfile.mkdtemp(prefix="florrim-chromium-")
        self.browser = start_browser(self.profile)
        self.browser.set_page_load_timeout(60)

    def serve(self, *extra):
        self.server = Server(self.scratch, "--threads", "4", *extra)
        self.base = "http://127.0.0.1:%d" % self.server.port

    def tearDown(self):
        self.browser.quit()
        if self.server:
            self.server.stop()
        shutil.rmtree(self.profile, ignore_errors=True)
        self.scratch.remove()

    def body_text(self):
        return self.browser.find_element(By.TAG_NAME, "body").text

    def test_the_site_the_admin_page_and_the_guestbook_in_a_browser(self):
        self.serve()
        b = self.browser
        b.get(self.base + "/")
        self.assertEqual(b.title, "Florrim demo")
        self.assertEqual(b.find_element(By.TAG_NAME, "h1").text, "Florrim demo site")
        self.assertIn(HEADER_TEXT, self.body_text())
        self.assertIn('Text files in docs/: "changes.txt", "welcome.txt"', self.body_text())
        screenshot = os.path.join(self.scratch.root, "demo.png")
        self.assertTrue(b.save_screenshot(screenshot))
        with open(screenshot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(screenshot), 1000)

        b.get(self.base + "/_florrim/preferences?token=" + self.server.token)
        box = b.find_element(By.NAME, "quibIncludeFile")
        self.assertTrue(box.is_selected())
        box.click()
        self.assertFalse(box.is_selected())
        b.find_element(By.ID, "save").click()
        wait_for_element(b, "notice")
        self.assertIn("Saved the preferences", b.find_element(By.ID, "notice").text)
        self.assertFalse(b.find_element(By.NAME, "quibIncludeFile").is_selected())
        self.assertTrue(b.find_element(By.NAME, "quibListFolder").is_selected())

        b.get(self.base + "/")
        self.assertNotIn(HEADER_TEXT, self.body_text())
        self.assertIn("Text files in docs/", self.body_text())

        # Turn the include back on for the guestbook, which shows its entries with it.
        b.get(self.base + "/_florrim/preferences?token=" + self.server.token)
        b.find_element(By.NAME, "quibIncludeFile").click()
        b.find_element(By.ID, "save").click()
        wait_for_element(b, "notice")
        self.assertTrue(b.find_element(By.NAME, "quibIncludeFile").is_selected())

        name = "<script>window.florrimPwned = 1</script>Eve <b>bold</b>"
        b.get(self.base + "/guestbook/")
        b.find_element(By.ID, "name").send_keys(name)
        b.find_element(By.ID, "message").send_keys("hello & goodbye")
        b.find_element(By.ID, "sign").click()
        wait_for_element(b, "thanks")
        self.assertEqual(b.find_element(By.ID, "thanks").text, "Thank you, " + name + ".")
        b.get(self.base + "/guestbook/")
        entries = b.find_elements(By.CSS_SELECTOR, "#entries li")
        self.assertEqual([e.text for e in entries][1:], [name + ": hello & goodbye"])
        self.assertEqual(b.find_elements(By.CSS_SELECTOR, "#entries script"), [])
        self.assertIsNone(b.execute_script("return window.florrimPwned"))

    def test_dev_shows_the_slips_in_a_panel_and_reloads_a_changed_page(self):
        page = ('<html><head><title>dev</title></head><body>\n<p id="v">{}</p>\n'
                '<p id="part"><quibIncludeFile fileLocation="/dev-part.txt"></p>\n'
                '<quibIncludeFile fileLocation="/no/<b>x</b>.txt">\n'
                '<quibIncludFile fileLocation="/dev-part.txt">\n</body></html>\n')
        self.scratch.write("dev.html", page.format("one"))
        self.scratch.write("dev-part.txt", "part one")
        self.serve("--dev")
        b = self.browser
        b.get(self.base + "/dev.html")
        panel = b.find_element(By.ID, "florrim-dev-panel")
        lines = panel.text.splitlines()
        self.assertIn("1 failure, 1 warning", lines[0])
        self.assertTrue(any(line.startswith("/dev.html:4:") and "<quibIncludeFile> failed" in line
                            and "/no/<b>x</b>.txt" in line for line in lines), lines)
        self.assertTrue(any(line.startswith("/dev.html:5:") and "warning" in line and "quibIncludeFile" in line
                            for line in lines), lines)
        # Escaped: the location's markup is text, and the panel sits at the end of the body.
        self.assertEqual(panel.find_elements(By.TAG_NAME, "b"), [])
        self.assertEqual(b.execute_script(
            "var s = document.querySelector('script[src=\"/_florrim/dev.js\"]'), p = s.previousElementSibling;"
            "return [p.id, s.nextElementSibling, (document.getElementById('part').compareDocumentPosition(p) & 4) > 0]"),
            ["florrim-dev-panel", None, True])

        # An include changed, then the page itself: each reloads the page by itself.
        for change, element, text in [(("dev-part.txt", "part two"), "part", "part two"),
                                      (("dev.html", page.format("two")), "v", "two")]:
            b.execute_script("window.florrimMark = 1")
            self.scratch.write(*change)
            WebDriverWait(b, 30, ignored_exceptions=(WebDriverException,)).until(
                lambda browser: browser.find_element(By.ID, element).text == text)
            self.assertIsNone(b.execute_script("return window.florrimMark"))

        # Without --dev a visitor sees an inline note with the message alone.
        self.server.stop()
        self.serve()
        b.get(self.base + "/dev.html")
        self.assertEqual(b.find_elements(By.ID, "florrim-dev-panel"), [])
        notes = b.find_elements(By.CSS_SELECTOR, "span.florrim-error")
        self.assertEqual(len(notes), 1)
        self.assertIn("/no/<b>x</b>.txt", notes[0].text)
        self.assertNotRegex(notes[0].text, r"\bQ[A-Z][A-Za-z]{2}\b|failed \(")


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
