"""Sign-in through the browser and the deep link that brings it back, the main window's navigation policy and
external links. A small recording program is the desktop's web browser in the throwaway XDG directories: it
appends every address it is given to a file."""
import re
import shutil
import unittest
from pathlib import Path

from harness import BINARY, DASHBOARD, DASHBOARD_PORT, PYTHON, Dashboard, Desktop, RefusingPort, stop, wait_until

IDENTIFIER = "live.velmora.desktop"
CONNECT = re.compile(re.escape(DASHBOARD) + r"/desktop/connect\?state=([A-Za-z0-9]{32})&scheme=velmora")
BARRIER = "https://example.com/barrier"  # an address elsewhere that the window hands to the browser


def system_browsers():
    """The machine's own handlers of web addresses."""
    found = set()
    for folder in ("/usr/share/applications", "/usr/local/share/applications"):
        for entry in Path(folder).glob("*.desktop"):
            if "x-scheme-handler/http" in entry.read_text(errors="replace"):
                found.add(entry.name)
    return sorted(found)


class Browser:
    """The recording program, made the default handler of https and http addresses."""

    def __init__(self, desktop):
        self.log = desktop.root / "browser.log"
        program = desktop.root / "browser"
        program.write_text(f'#!/bin/sh\nfor address in "$@"; do printf "%s\\n" "$address" >> "{self.log}"; done\n')
        program.chmod(0o755)
        applications = desktop.root / "data" / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "recording-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recording browser\n"
            f"Exec={program} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
        (desktop.root / "config" / "mimeapps.list").write_text(
            "[Default Applications]\n"
            "x-scheme-handler/https=recording-browser.desktop\nx-scheme-handler/http=recording-browser.desktop\n")

    def addresses(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def wait_for(self, count):
        return wait_until(lambda: len(self.addresses()) >= count and self.addresses(), 15,
                          message=f"{count} address(es) in the browser")


def sign_in_address(ticket_form_encoded):
    return (f"{DASHBOARD}/sign-in?__clerk_ticket={ticket_form_encoded}"
            f"&redirect_url=http%3A%2F%2F127.0.0.1%3A{DASHBOARD_PORT}%2Flive")


class Session(unittest.TestCase):
    """The program on its own desktop with the recording browser, ready on the dashboard's live page, which
    carries a marker that shows whether the page is still the same."""

    with_browser = True

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        if self.with_browser:
            self.browser = Browser(self.desktop)
        else:  # the machine's own browsers are out of reach too
            (self.desktop.root / "config" / "mimeapps.list").write_text(
                "[Removed Associations]\n" + "".join(f"x-scheme-handler/{scheme}={';'.join(system_browsers())};\n"
                                                      for scheme in ("https", "http")))
        self.dashboard = self.enterContext(Dashboard())
        self.app = self.desktop.launch()
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.dashboard.run("window.__marker = 42")

    def main_window(self):
        return wait_until(lambda: self.desktop.all_windows(), 10, message="the main window")[0]

    def assert_live_page_stays(self):
        self.assertEqual(self.dashboard.run("return [location.href, window.__marker]"), [DASHBOARD + "/live", 42])
        self.assertIsNone(self.app.poll())

    def begin_sign_in(self, opened_before=0):
        self.assertEqual(self.dashboard.call("begin_sign_in"), ("ok", None))
        address = self.browser.wait_for(opened_before + 1)[opened_before]
        match = CONNECT.fullmatch(address)
        self.assertIsNotNone(match, address)
        return match.group(1)

    def launch_with(self, *arguments):
        second = self.desktop.launch(*arguments)
        self.assertEqual(second.wait(20), 0)

    def wait_for_sign_in_page(self, expected):
        self.assertEqual(self.dashboard.wait_for_page("signed-in"), expected)
        wait_until(lambda: self.desktop.visible_windows() == [self.main_window()], 10, message="the main window")

    def sign_in_pages(self):
        """The sign-in pages the window asked the dashboard for, in order."""
        return [entry["path"] for entry in self.dashboard.log() if "__clerk_ticket=" in entry["path"]]

    def pass_barrier(self):
        """A later navigation of the live page to an address elsewhere, which the window hands to the browser.
        The window decides its navigations one after the other, so once this address has reached the browser,
        whatever an earlier one would have opened or loaded has happened. Its timer is due after those the steps
        before set (100 ms): a navigation that starts while an earlier one waits for its decision replaces it."""
        before = len(self.browser.addresses())
        self.dashboard.run(f"setTimeout(() => location.href = '{BARRIER}', 300)")
        self.assertEqual(self.browser.wait_for(before + 1)[before:], [BARRIER])


class SignInTest(Session):
    def test_sign_in_through_the_browser_and_a_second_launch(self):
        state = self.begin_sign_in()
        self.desktop.request_close(self.main_window())
        wait_until(lambda: not self.desktop.visible_windows(), 10, message="the window to hide")

        # A link the browser hands back: the ticket is decoded from the link and form-encoded again.
        self.launch_with(f"velmora://signed-in?state={state}&ticket=tk_a+b%2Fc%26d")
        self.wait_for_sign_in_page(sign_in_address("tk_a+b%2Fc%26d"))
        self.assertIn(sign_in_address("tk_a+b%2Fc%26d")[len(DASHBOARD):],
                      [entry["path"] for entry in self.dashboard.log()])
        self.assertEqual(len(self.desktop.all_windows()), 1)

    def test_links_that_do_not_complete_the_sign_in_change_nothing(self):
        first = self.begin_sign_in()
        state = self.begin_sign_in(opened_before=1)
        self.assertNotEqual(first, state)
        for link in (f"velmora://signed-in?state={first}&ticket=t1",  # replaced by the second call
                     f"velmora://signed-in?state={state}",  # no ticket: the sign-in stays pending
                     f"velmora://signed-in?state={state.swapcase()}&ticket=t1",
                     f"velmora-dev://signed-in?state={state}&ticket=t1",
                     f"velmora://signed-out?state={state}&ticket=t1"):
            with self.subTest(link=link):
                self.launch_with(link)  # its links have been handled once it has ended
                self.assert_live_page_stays()

        # Two links in one launch: the one with the right state counts. That it still can shows that none of the
        # links above completed the sign-in, and it is the window's only sign-in page.
        self.launch_with("velmora://signed-in?state=wrong&ticket=t0", f"velmora://signed-in?state={state}&ticket=t2")
        self.wait_for_sign_in_page(sign_in_address("t2"))
        self.assertEqual(self.sign_in_pages(), [sign_in_address("t2")[len(DASHBOARD):]])

        # Once accepted, the same link again finds nothing pending.
        self.dashboard.run(f"setTimeout(() => location.href = '{DASHBOARD}/live', 100)", "signed-in")
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.dashboard.run("window.__marker = 42")
        self.launch_with(f"velmora://signed-in?state={state}&ticket=t2")
        self.assert_live_page_stays()
        # The next sign-in completes, and before its page the window loaded no other.
        third = self.begin_sign_in(opened_before=2)
        self.launch_with(f"velmora://signed-in?state={third}&ticket=t3")
        self.wait_for_sign_in_page(sign_in_address("t3"))
        self.assertEqual(self.sign_in_pages(), [sign_in_address(ticket)[len(DASHBOARD):] for ticket in ("t2", "t3")])

    def test_the_desktop_opens_our_links_in_the_running_copy(self):
        entry = self.desktop.root / "data" / "applications" / f"{IDENTIFIER}.desktop"
        validation = self.desktop.run(["desktop-file-validate", str(entry)])
        self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)
        self.assertIn(f"x-scheme-handler/velmora={IDENTIFIER}.desktop",
                      (self.desktop.root / "config" / "mimeapps.list").read_text())

        state = self.begin_sign_in()
        opened = self.desktop.run(["gio", "open", f"velmora://signed-in?state={state}&ticket=from-gio"], timeout=30)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.wait_for_sign_in_page(sign_in_address("from-gio"))
        self.assertIsNone(self.app.poll())


class OddBinaryPathTest(unittest.TestCase):
    """The desktop entry starts the program with exactly one link, wherever the program lies."""

    def test_paths_with_blanks_quotes_dollars_and_percent_signs(self):
        for folder in ('odd "dir" $HOME \'x\' `id` \\n', "100% sure %u %%"):
            with self.subTest(folder=folder), Desktop() as desktop, Dashboard() as dashboard:
                browser = Browser(desktop)
                binary = desktop.root / folder / "velmora"
                binary.parent.mkdir()
                shutil.copy2(BINARY, binary)
                app = desktop.launch(binary=str(binary))
                self.assertEqual(dashboard.wait_for_page(), DASHBOARD + "/live")
                entry = desktop.root / "data" / "applications" / f"{IDENTIFIER}.desktop"
                validation = desktop.run(["desktop-file-validate", str(entry)])
                self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)

                self.assertEqual(dashboard.call("begin_sign_in"), ("ok", None))
                state = CONNECT.fullmatch(browser.wait_for(1)[0]).group(1)
                link = f"velmora://signed-in?state={state}&ticket=odd"
                self.assertEqual(desktop.run(["gio", "open", link], timeout=30).returncode, 0)
                self.assertEqual(dashboard.wait_for_page("signed-in"), sign_in_address("odd"))

                # What exactly the entry starts: the program is replaced by one that writes down its arguments.
                stop(app)
                arguments = desktop.root / "arguments"
                binary.unlink()
                binary.write_text(f'#!/bin/sh\nprintf "%s\\n" "$#" "$@" > "{arguments}"\n')
                binary.chmod(0o755)
                link = "velmora://signed-in?state=a&ticket=b%20c"
                self.assertEqual(desktop.run(["gio", "open", link], timeout=30).returncode, 0)
                wait_until(arguments.exists, 10, message="the recorded arguments")
                self.assertEqual(arguments.read_text().splitlines(), ["1", link])


class InstalledEntryTest(unittest.TestCase):
    """An entry installed for the program is used as it is when it already serves our links, and otherwise
    pointed at the running program with its other keys kept."""

    def test_installed_entries(self):
        installed = ("[Desktop Entry]\nType=Application\nName=Velmora\nExec={exec}\nCategories=AudioVideo;Video;\n"
                     "Keywords=stream;obs;\nMimeType=x-scheme-handler/velmora;\n")
        cases = [
            # where, its Exec, rewritten into the user's own entry?
            ("user", f'"{BINARY}" %u', False),
            ("user", '"/old/place/velmora" %u', True),
            ("system", "velmora %u", False),  # found on PATH, as a package installs it
        ]
        for where, exec_line, rewritten in cases:
            with self.subTest(where=where, exec=exec_line), Desktop() as desktop, Dashboard() as dashboard:
                system = desktop.root / "system"
                folder = (desktop.root / "data" if where == "user" else system) / "applications"
                folder.mkdir(parents=True)
                entry = folder / f"{IDENTIFIER}.desktop"
                entry.write_text(installed.format(exec=exec_line))
                before = entry.stat().st_ino
                env = {"XDG_DATA_DIRS": f"{system}:/usr/share", "PATH": f"{Path(BINARY).parent}:{desktop.env['PATH']}"}
                desktop.launch(env=env)
                self.assertEqual(dashboard.wait_for_page(), DASHBOARD + "/live")

                self.assertIn(f"x-scheme-handler/velmora={IDENTIFIER}.desktop",
                              (desktop.root / "config" / "mimeapps.list").read_text())
                own = desktop.root / "data" / "applications" / f"{IDENTIFIER}.desktop"
                if not rewritten:
                    self.assertEqual(entry.read_text(), installed.format(exec=exec_line))
                    self.assertEqual(entry.stat().st_ino, before)
                    self.assertEqual(own.exists(), where == "user")
                    continue
                text = own.read_text()
                self.assertIn(f'Exec="{BINARY}" %u', text)
                self.assertIn("Categories=AudioVideo;Video;", text)
                self.assertIn("Keywords=stream;obs;", text)
                validation = desktop.run(["desktop-file-validate", str(own)])
                self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)


class NavigationTest(Session):
    def setUp(self):
        super().setUp()
        # Another origin, served by a second test dashboard on a free port; and an https address where
        # connections are refused.
        self.other_site = self.enterContext(Dashboard(0))
        self.other_origin = self.other_site.origin
        self.unreachable_https = f"https://127.0.0.1:{self.enterContext(RefusingPort()).port}"

    def add_link(self, href, target=""):
        self.dashboard.run(f"""
            if (window.__link) window.__link.remove();
            const link = document.createElement("a");
            link.href = {href!r}; link.target = {target!r}; link.textContent = "a link";
            link.style = "position: fixed; left: 200px; top: 300px; padding: 20px; background: white; z-index: 9";
            document.body.append(link);
            window.__link = link;""")

    def click_link(self, *modifiers):
        """A real click from the X server, so the page sees the user's own gesture."""
        x, y = self.dashboard.run("const r = window.__link.getBoundingClientRect();"
                                  " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]")
        box = self.desktop.geometry(self.main_window())
        command = ["xdotool", "mousemove", "--sync", str(box["X"] + x), str(box["Y"] + y)]
        for key in modifiers:
            command += ["keydown", key]
        command += ["click", "1"]
        for key in modifiers:
            command += ["keyup", key]
        self.assertEqual(self.desktop.run(command).returncode, 0)

    def other_site_paths(self):
        return [entry["path"] for entry in self.other_site.log()]

    def test_links_to_other_sites_open_in_the_browser_and_the_window_stays(self):
        # The user's click: straight to the browser; the window sends no request of its own.
        self.add_link("https://Example.COM/a b?x=1")
        self.click_link()
        self.assertEqual(self.browser.wait_for(1), ["https://example.com/a%20b?x=1"])
        self.assert_live_page_stays()

        # By script, to a site that cannot be reached: still the browser, and no error page in the window (it
        # hands an address to the browser only once it has refused to load it).
        self.dashboard.run(f"setTimeout(() => location.href = '{self.unreachable_https}/gone', 100)")
        self.assertEqual(self.browser.wait_for(2)[1], self.unreachable_https + "/gone")
        self.assert_live_page_stays()

        # Plain http elsewhere opens nothing and leaves the window as it was, by click or by script.
        self.add_link(self.other_origin + "/frame?role=clicked")
        self.click_link()
        self.dashboard.run(f"setTimeout(() => location.href = '{self.other_origin}/frame?role=scripted', 100)")
        wait_until(lambda: "/frame?role=scripted" in self.other_site_paths(), 10, message="the scripted request")
        self.pass_barrier()
        self.assert_live_page_stays()
        self.assertNotIn("/frame?role=clicked", self.other_site_paths())
        self.assertEqual(self.browser.addresses()[:2], ["https://example.com/a%20b?x=1", self.unreachable_https + "/gone"])
        self.assertEqual(len(self.browser.addresses()), 3)

        # The bridge's own addresses are never a page.
        self.dashboard.run("setTimeout(() => location.href = 'velmora-ipc://localhost/app_info', 100)")
        self.pass_barrier()
        self.assert_live_page_stays()

    def test_new_windows_open_nothing(self):
        self.add_link("https://example.com/blank", target="_blank")
        self.click_link()
        self.add_link(DASHBOARD + "/frame?role=ctrl")
        self.click_link("ctrl")
        self.add_link("https://example.com/shift")
        self.click_link("shift")
        self.assertIsNone(self.dashboard.run("return window.open('https://example.com/opened')"))
        self.assertIsNone(self.dashboard.run(f"return window.open('{DASHBOARD}/frame?role=opened')"))
        self.pass_barrier()
        self.assert_live_page_stays()
        self.assertEqual(self.browser.addresses(), [BARRIER])
        self.assertEqual(len(self.desktop.all_windows()), 1)

    def test_frames_of_other_sites_load_what_they_embed(self):
        for source in (f"{self.other_origin}/frame", f"{self.unreachable_https}/embed", "data:text/html,<p>inline"):
            self.dashboard.run(f"""
                const frame = document.createElement("iframe");
                frame.src = {source!r};
                document.body.append(frame);""")
        self.assertEqual(self.other_site.wait_for_page("frame"), self.other_origin + "/frame")
        # A frame can go on to other sites of its own.
        self.other_site.run(f"setTimeout(() => location.href = '{self.other_origin}/frame?role=moved', 100)", "frame")
        self.assertEqual(self.other_site.wait_for_page("moved"), self.other_origin + "/frame?role=moved")
        self.pass_barrier()
        self.assert_live_page_stays()
        self.assertEqual(self.browser.addresses(), [BARRIER])

    def test_the_dashboard_origin_loads_in_the_window(self):
        self.add_link(DASHBOARD + "/frame?role=same")
        self.click_link()
        self.assertEqual(self.dashboard.wait_for_page("same"), DASHBOARD + "/frame?role=same")
        self.assertEqual(self.browser.addresses(), [])


class OpenExternalTest(Session):
    def test_open_external(self):
        cases = [
            ("https://Example.COM:443/a b#c", ("ok", None), "https://example.com/a%20b#c"),
            ("http://example.com/", ("error", "only https"), None),
            ("mailto:someone@example.com", ("error", "only https"), None),
            ("HTTPS://example.com/upper", ("ok", None), "https://example.com/upper"),
            ("/relative", ("error", "relative URL without a base"), None),
            ("https://exa mple.com/", ("error", "invalid domain character"), None),
        ]
        opened = []
        for url, outcome, address in cases:
            with self.subTest(url=url):
                self.assertEqual(self.dashboard.call("open_external", {"url": url}), outcome)
                if address:
                    opened.append(address)
                    self.assertEqual(self.browser.wait_for(len(opened)), opened)
        self.assertEqual(self.browser.addresses(), opened)
        self.assert_live_page_stays()


class WithoutBrowserTest(Session):
    with_browser = False

    def desktops_own_message(self, address):
        """What the desktop itself says when asked to open `address` here: GIO's error message."""
        script = ("import sys, gi\ngi.require_version('Gio', '2.0')\nfrom gi.repository import Gio, GLib\n"
                  "try:\n    Gio.AppInfo.launch_default_for_uri(sys.argv[1], None)\nexcept GLib.Error as error:\n"
                  "    print(error.message)\nelse:\n    sys.exit('it opened')\n")
        result = self.desktop.run([PYTHON, "-c", script, address], timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.rstrip("\n")

    def test_the_desktops_message_when_no_browser_can_open(self):
        connect = f"{DASHBOARD}/desktop/connect?state={'a' * 32}&scheme=velmora"  # where begin_sign_in sends
        for command, args, address in (("open_external", {"url": "https://example.com/"}, "https://example.com/"),
                                       ("begin_sign_in", {}, connect)):
            with self.subTest(command=command):
                expected = self.desktops_own_message(address)
                self.assertTrue(expected)
                self.assertEqual(self.dashboard.call(command, args), ("error", expected))


if __name__ == "__main__":
    unittest.main()
