"""Self-update for real: the program runs from a throwaway install directory; the local dashboard offers the next
version of the same program, released by scripts/release with the build's throwaway key; the page sees "ready"; and
the process replaces its own binary and restarts into the new version: one instance, same arguments, same process."""
import base64
import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path
from urllib.parse import urlsplit

from harness import (BINARY, DASHBOARD, DASHBOARD_PORT, PYTHON, ROOT, Dashboard, Desktop, PageError, built_version,
                     read_line, wait_until)

CURRENT = built_version()
NEXT = os.environ.get("VELMORA_NEXT_VERSION", "")
NEXT_BINARY = os.environ.get("VELMORA_NEXT_BINARY", "")
SECRET_KEY = os.environ.get("VELMORA_UPDATER_SECRET_KEY", "")
ENDPOINT = urlsplit(os.environ.get("VELMORA_UPDATE_ENDPOINT", f"{DASHBOARD}/desktop/latest.json"))
PACKAGE_PATH = f"/desktop/{NEXT}/velmora-{NEXT}-linux-x86_64"
RELEASE = ROOT / "scripts" / "release"
WATCHER = ROOT / "tests" / "scripts" / "tray" / "fake_watcher.py"
NOTES = "Scenes switch faster"


def state(status, version=None, notes=None, required=False):
    return {"status": status, "version": version, "notes": notes, "required": required}


def sign(path):
    """base64 of the minisign signature file, as a manifest carries it; made with the minisign tool now."""
    subprocess.run(["minisign", "-S", "-s", SECRET_KEY, "-m", str(path), "-x", f"{path}.minisig",
                    "-t", "velmora e2e package"], check=True, stdin=subprocess.DEVNULL, capture_output=True)
    return base64.b64encode(Path(f"{path}.minisig").read_bytes()).decode()


def processes_running(binary):
    """PIDs of the processes whose executable is `binary`."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe") == str(binary):
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


class SelfUpdateTest(unittest.TestCase):
    def setUp(self):
        # The build registers this suite only with its throwaway key; without the key's secret half there is
        # nothing to test, and that is a failure, never a pass.
        self.assertTrue(NEXT and NEXT_BINARY, "VELMORA_NEXT_VERSION and VELMORA_NEXT_BINARY come from the build")
        self.assertTrue(SECRET_KEY and Path(SECRET_KEY).is_file(), f"no updater test key at {SECRET_KEY!r}")
        self.assertEqual(ENDPOINT.port, DASHBOARD_PORT, "the update endpoint must be on the local dashboard")
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        # The program as a user would have it installed: its own copy in a directory it may write to.
        self.install_dir = self.desktop.root / "install" / "bin"
        self.install_dir.mkdir(parents=True)
        self.installed = self.install_dir / "velmora"
        shutil.copyfile(BINARY, self.installed)
        self.installed.chmod(0o755)
        self.old_bytes = self.installed.read_bytes()
        self.new_bytes = Path(NEXT_BINARY).read_bytes()

    def offer(self, minimum=None, signature=None, hold=False):
        """Releases the next version of the same program as the release script does it (signed now with the
        build's test key, latest.json written) and puts both on the local dashboard."""
        out = self.desktop.root / "dist"
        command = [PYTHON, str(RELEASE), "--key", SECRET_KEY, "--url-base", f"{DASHBOARD}/desktop/{NEXT}",
                   "--binary", NEXT_BINARY, "--version", NEXT, "--notes", NOTES, "--out", str(out)]
        subprocess.run(command + (["--minimum", minimum] if minimum else []), check=True, stdin=subprocess.DEVNULL,
                       capture_output=True)
        manifest = json.loads((out / "latest.json").read_text())
        entry = manifest["platforms"]["linux-x86_64"]
        self.assertEqual(entry["url"], DASHBOARD + PACKAGE_PATH)
        if signature:
            entry["signature"] = signature
        self.dashboard.serve(ENDPOINT.path, json.dumps(manifest).encode(), content_type="application/json")
        self.dashboard.serve(PACKAGE_PATH, (out / Path(PACKAGE_PATH).name).read_bytes(), hold=hold)

    def launch(self, *arguments):
        self.app = self.desktop.launch(*arguments, binary=str(self.installed))
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")

    def update_state(self):
        outcome, value = self.dashboard.call("update_state")
        self.assertEqual(outcome, "ok")
        return value

    def running_version(self):
        """The version the page's host reports, or None while no page answers (between two programs)."""
        try:
            return self.dashboard.run("return (await velmora.invoke('app_info')).version", timeout=2)
        except (PageError, AssertionError):
            return None

    def assert_still_the_old_program(self):
        self.assertIsNone(self.app.poll())
        self.assertEqual(self.running_version(), CURRENT)
        self.assertEqual(self.installed.read_bytes(), self.old_bytes)
        # An installed package is renamed over the running binary, which the kernel then reports as deleted.
        self.assertEqual(os.readlink(f"/proc/{self.app.pid}/exe"), str(self.installed))

    def program_starts(self):
        """Indexes in the dashboard's request log where a program started (its start page probes "/sign-in")."""
        return [index for index, entry in enumerate(self.dashboard.log()) if entry["path"] == "/sign-in"]

    def last_request_index(self):
        return len(self.dashboard.log()) - 1

    def assert_restarted_into_the_new_version(self, arguments):
        wait_until(lambda: self.running_version() == NEXT, 90, 0.2, "the restart into " + NEXT)
        # The same process (exec keeps the process id), the new binary in place, the same arguments.
        self.assertIsNone(self.app.poll())
        self.assertEqual(self.installed.read_bytes(), self.new_bytes)
        self.assertEqual(sorted(os.listdir(self.install_dir)), ["velmora"])  # no temporary file left behind
        self.assertEqual(Path(f"/proc/{self.app.pid}/cmdline").read_bytes().split(b"\0")[:-1],
                         [str(self.installed).encode(), *(argument.encode() for argument in arguments)])
        self.assertEqual(processes_running(self.installed), [self.app.pid])
        # The new version checks too, finds nothing newer, and stays idle.
        self.assertEqual(self.update_state(), state("idle"))

    def assert_single_instance(self):
        """A further launch hands over to the restarted program and ends: it holds the single-instance name."""
        second = self.desktop.launch(binary=str(self.installed))
        self.assertEqual(second.wait(30), 0)
        self.assertEqual(processes_running(self.installed), [self.app.pid])
        self.assertEqual(len(self.desktop.all_windows()), 1)

    def test_install_update_restarts_into_the_new_version_hidden_with_the_same_arguments(self):
        # The package waits on the server until the page listens, so the page sees the "ready" event arrive.
        self.offer(hold=True)
        self.launch("--hidden")
        wait_until(lambda: self.dashboard.run(
            "return document.getElementById('events').textContent.includes('listening to update-state')"),
            30, message="the page to listen to update-state")
        self.assertEqual(self.update_state(), state("downloading", NEXT, NOTES))
        self.dashboard.release(PACKAGE_PATH)

        events = lambda: self.dashboard.run("return window.__events.filter(e => e.name === 'update-state')")
        wait_until(lambda: events(), 60, message="the update-state event")
        ready = state("ready", NEXT, NOTES)
        self.assertEqual([event["payload"] for event in events()], [ready])
        self.assertEqual(self.update_state(), ready)

        # Never while live: before set_live, and while live.
        self.assertEqual(self.dashboard.call("install_update"), ("error", "live"))
        self.assertEqual(self.dashboard.call("set_live", {"live": True}), ("ok", None))
        self.assertEqual(self.dashboard.call("install_update"), ("error", "live"))
        self.assert_still_the_old_program()

        self.assertEqual(self.dashboard.call("set_live", {"live": False}), ("ok", None))
        self.assertEqual(self.dashboard.call("update_state"), ("ok", ready))  # not required: nothing by itself
        # On success install_update never answers: the page goes away with the old program.
        self.dashboard.run("velmora.invoke('install_update').then((value) => window.__answer = ['ok', value],"
                           " (error) => window.__answer = ['error', String(error)]);")
        self.assert_restarted_into_the_new_version(["--hidden"])
        self.assertEqual(self.desktop.visible_windows(), [], "started hidden, it stays hidden")
        self.assertEqual(len(self.desktop.all_windows()), 1)
        self.assert_single_instance()

    def test_mandatory_release_installs_by_itself_once_not_live_and_never_while_live(self):
        self.offer(minimum=NEXT)
        self.launch("some-argument")
        required = state("ready", NEXT, NOTES, required=True)
        wait_until(lambda: self.update_state() == required, 60, message="the mandatory release to be ready")

        # The live flag is unset: nothing happens by itself. Live: nothing either. The program decides at two
        # moments only, when "ready" is published and when set_live answers; an install it started there
        # takes the package at once and ends in a restart, whose start page would then probe the dashboard
        # before the set_live that is meant to start it.
        self.assert_still_the_old_program()
        self.assertEqual(self.dashboard.call("set_live", {"live": True}), ("ok", None))
        self.assert_still_the_old_program()
        self.assertEqual(self.update_state(), required)

        # Not live any more: it installs and restarts at once, and only now.
        self.assertEqual(len(self.program_starts()), 1)
        before_set_live = self.last_request_index()
        self.assertEqual(self.dashboard.call("set_live", {"live": False}), ("ok", None))
        self.assert_restarted_into_the_new_version(["some-argument"])
        starts = self.program_starts()
        self.assertEqual(len(starts), 2)
        self.assertGreater(starts[1], before_set_live)
        self.assertEqual(len(self.desktop.visible_windows()), 1)
        self.assert_single_instance()

    def test_a_package_that_fails_its_signature_check_is_an_error_and_nothing_changes(self):
        other = self.desktop.root / "other"
        other.write_bytes(self.new_bytes + b"\0")
        self.offer(minimum=NEXT, signature=sign(other))
        self.launch()
        wait_until(lambda: self.update_state()["status"] == "error", 60, message="the download to fail")
        self.assertEqual(self.update_state(), state("error", NEXT, None, required=True))
        self.assertEqual(self.dashboard.call("set_live", {"live": False}), ("ok", None))
        # The routine decides before it answers: "nothing to install" means nothing was started.
        self.assertEqual(self.dashboard.call("install_update"), ("error", "nothing to install"))
        self.assert_still_the_old_program()

    def test_tray_offers_the_restart_once_ready_and_installs_only_when_not_live(self):
        import dbus
        watcher = self.desktop.spawn([PYTHON, str(WATCHER)], stdout=subprocess.PIPE)
        self.addCleanup(watcher.stdout.close)
        self.assertEqual(read_line(watcher.stdout, what="the watcher").strip(), "READY")
        bus = dbus.bus.BusConnection(self.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(bus.close)

        self.offer()
        self.launch("--hidden")
        service = read_line(watcher.stdout, what="the tray icon's registration").split()[2]
        menu = dbus.Interface(bus.get_object(service, "/MenuBar"), "com.canonical.dbusmenu")

        def entries():
            _, (_, _, children) = menu.GetLayout(0, -1, [])
            return {str(child[1].get("label", "---")): (int(child[0]), bool(child[1].get("enabled", True)))
                    for child in children}

        def click(label):
            menu.Event(entries()[label][0], "clicked", dbus.String("", variant_level=1), 0)

        # The menu follows each published state: the restart is offered once the package is ready.
        restart = "Restart to update to " + NEXT
        wait_until(lambda: restart in entries(), 60, message="the tray's restart entry")
        self.assertTrue(entries()[restart][1])
        self.assertEqual(self.update_state(), state("ready", NEXT, NOTES))

        # Live unset: nothing is installed, the main window comes forward instead.
        self.assertEqual(self.desktop.visible_windows(), [])
        click(restart)
        wait_until(lambda: self.desktop.visible_windows(), 10, message="the main window")
        self.assert_still_the_old_program()
        self.assertEqual(self.update_state(), state("ready", NEXT, NOTES))

        self.assertEqual(self.dashboard.call("set_live", {"live": False}), ("ok", None))
        click(restart)
        self.assert_restarted_into_the_new_version(["--hidden"])
        self.assertEqual(self.desktop.visible_windows(), [], "started hidden, it starts hidden again")


if __name__ == "__main__":
    unittest.main()
