"""A real browser against florrim-host serve: Debian's headless Chromium through Selenium.

It opens the demo site and reads what it shows, takes a screenshot, unticks a
tag on the admin page, sees the tag disabled in the site, and signs the
guestbook with markup in the name, which must come back as text.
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
        self.server = Server(self.scratch, "--threads", "4")
        self.base = "http://127.0.0.1:%d" % self.server.port
        self.profile = tempfile.mkdtemp(prefix="florrim-chromium-")
        self.browser = start_browser(self.profile)
        self.browser.set_page_load_timeout(60)

    def tearDown(self):
        self.browser.quit()
        self.server.stop()
        shutil.rmtree(self.profile, ignore_errors=True)
        self.scratch.remove()

    def body_text(self):
        return self.browser.find_element(By.TAG_NAME, "body").text

    def test_the_site_the_admin_page_and_the_guestbook_in_a_browser(self):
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


if __name__ == "__main__":
    unittest.main(argv=parse_arguments(sys.argv), verbosity=2)
