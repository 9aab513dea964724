"""Downloads: what the dashboard's own page downloads is saved in the user's downloads folder under a name that
overwrites nothing, never executable, and a desktop notification offers to open the folder; frames of other
origins, other origins and the sound window save nothing. A small notification server and a recording folder
opener stand in for the desktop's own."""
import json
import subprocess
import threading
import unittest

from harness import DASHBOARD, DASHBOARD_PORT, PYTHON, ROOT, Dashboard, Desktop, wait_until

OTHER_ORIGIN = f"http://localhost:{DASHBOARD_PORT}"  # same server, another host name: another origin
NOTIFICATION_SERVER = ROOT / "tests" / "scripts" / "notifications" / "notification_server.py"
# The program's debug messages as it stops a download, or a load at its response.
DOWNLOAD = "a download was refused before anything was written"
FRAME_RESPONSE = "a frame's load was stopped at its response"
PAGE_RESPONSE = "a page load was stopped at its response"
BLOB = "URL.createObjectURL(new Blob(['made by the page\\n']))"
SCRIPT = b"#!/bin/sh\necho hello\n"
ENTRY = b"[Desktop Entry]\nType=Application\nName=Tool\nExec=sh -c 'echo owned'\n"
ATTACHMENT = {"Content-Disposition": 'attachment; filename="tool.desktop"'}


def download_link(href, name, referrer_policy=""):
    """Script: a link to `href` (JS source) with the download attribute `name` (None: without), clicked."""
    return (f"const link = document.createElement('a'); link.href = {href};"
            + (f" link.download = {json.dumps(name)};" if name is not None else "")
            + (f" link.referrerPolicy = {json.dumps(referrer_policy)};" if referrer_policy else "")
            + " document.body.append(link); link.click(); link.remove();")


class DownloadsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        root = self.desktop.root
        # The user's downloads folder is where the user's directories say, with a file of the user's already in it.
        self.folder = self.desktop.home / "Fetched"
        self.folder.mkdir()
        (self.folder / "run.sh").write_text("mine\n")
        (root / "config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        # The desktop's file manager: records the folders it is asked to open.
        self.opened = root / "opened.log"
        opener = root / "file-manager"
        opener.write_text(f'#!/bin/sh\nfor address in "$@"; do printf "%s\\n" "$address" >> "{self.opened}"; done\n')
        opener.chmod(0o755)
        applications = root / "data" / "applications"
        applications.mkdir(parents=True)
        (applications / "recording-files.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Recording files\nExec={opener} %u\nMimeType=inode/directory;\n")
        (root / "config" / "mimeapps.list").write_text(
            "[Default Applications]\ninode/directory=recording-files.desktop\n")
        # The desktop's notification server.
        self.server = self.desktop.spawn([PYTHON, str(NOTIFICATION_SERVER)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.server.stdout.readline().strip(), "READY")
        self.notifications = []
        threading.Thread(target=self.read_notifications, daemon=True).start()

        self.dashboard = self.enterContext(Dashboard())
        self.dashboard.serve("/files/run.sh", SCRIPT)
        self.dashboard.serve("/files/tool", ENTRY, content_type="text/plain", headers=ATTACHMENT)
        self.dashboard.serve("/files/attachment", ENTRY, content_type="text/plain", headers=ATTACHMENT)
        self.app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")

    def read_notifications(self):
        for line in self.server.stdout:
            if line.startswith("NOTIFY "):
                self.notifications.append(json.loads(line[len("NOTIFY "):]))

    def saved(self):
        return sorted(path.name for path in self.folder.iterdir())

    def requested(self, path_and_query):
        return any(entry["path"] == path_and_query for entry in self.dashboard.log())

    def test_only_the_dashboards_own_page_saves_files(self):
        self.dashboard.add_frame(OTHER_ORIGIN + "/frame")
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme/sound"}), ("ok", None))
        self.dashboard.wait_for_page("sound")

        refused = [
            # where it starts, what it does, the request it makes (None: none to the server), and the program's
            # debug message as it stops it (None: the engine drops it itself, a file it cannot show in a frame)
            ("frame", download_link("'/files/run.sh?frame'", "frame-own.desktop"), "/files/run.sh?frame", DOWNLOAD),
            ("frame", download_link(BLOB, "frame-blob.desktop"), None, DOWNLOAD),
            ("frame", download_link("'data:text/plain,x'", "frame-data.desktop"), None, DOWNLOAD),
            ("frame", "location.href = '/files/attachment?frame-itself'", "/files/attachment?frame-itself",
             FRAME_RESPONSE),
            # The dashboard's own address, asked for by the frame without a referrer: its answer is not saved.
            ("frame", download_link(f"'{DASHBOARD}/files/attachment?frame-no-referrer'", None, "no-referrer"),
             "/files/attachment?frame-no-referrer", FRAME_RESPONSE),
            ("frame", download_link(f"'{DASHBOARD}/files/run.sh?frame-cross'", "frame-cross.desktop"),
             "/files/run.sh?frame-cross", None),
            # The page itself: a data: address (any frame can make one), another origin's file.
            ("live", download_link("'data:text/plain,x'", "page-data.desktop"), None, DOWNLOAD),
            ("live", download_link(f"'{OTHER_ORIGIN}/files/run.sh?page-cross'", "page-cross.desktop"),
             "/files/run.sh?page-cross", PAGE_RESPONSE),
            ("sound", download_link(BLOB, "sound-blob.desktop"), None, DOWNLOAD),
            ("sound", "location.href = '/files/attachment?sound'", "/files/attachment?sound", DOWNLOAD),
        ]
        # Each is stopped as it starts or as its answer arrives, and the program says so: from then on nothing of it
        # can be written. What the engine drops itself is followed by the later rows' messages.
        expected = {DOWNLOAD: 0, FRAME_RESPONSE: 0, PAGE_RESPONSE: 0}
        for role, script, request, stopped in refused:
            with self.subTest(role=role, script=script):
                self.dashboard.run(f"setTimeout(() => {{ {script} }}, 50)", role)
                if stopped:
                    expected[stopped] += 1
                    wait_until(lambda: self.desktop.program_output().count(stopped) >= expected[stopped], 20,
                               message=f"the program's message: {stopped}")
                if request:
                    wait_until(lambda: self.requested(request), 10, message=request)
        output = self.desktop.program_output()
        self.assertEqual({message: output.count(message) for message in expected}, expected)
        # The stopped loads cancelled the requests of their pages, the harness's among them: each page answers
        # again, where it was.
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.assertEqual(self.dashboard.wait_for_page("sound"), DASHBOARD + "/o/acme/sound?app=1")
        self.assertEqual(self.saved(), ["run.sh"])
        self.assertEqual(self.notifications, [])
        names = {"frame-own.desktop", "frame-blob.desktop", "frame-data.desktop", "frame-cross.desktop",
                 "page-data.desktop", "page-cross.desktop", "sound-blob.desktop", "tool.desktop", "attachment"}
        self.assertEqual([str(path) for path in self.desktop.root.rglob("*") if path.name in names], [])

        accepted = [
            # what the page does, the file it makes
            (download_link(BLOB, "report.txt"), "report.txt"),
            (download_link(BLOB, "report.txt"), "report (1).txt"),  # never over an existing file
            (download_link("'/files/run.sh'", "run.sh"), "run (1).sh"),  # the user's run.sh stays
            ("location.href = '/files/tool'", "tool.desktop"),  # the server's name, from its attachment header
            (download_link(BLOB, "../.profile"), None),  # a name of its own, never hidden, never elsewhere
        ]
        for number, (script, name) in enumerate(accepted, 1):
            with self.subTest(script=script):
                self.dashboard.run(f"setTimeout(() => {{ {script} }}, 50)")
                wait_until(lambda: len(self.notifications) >= number, 20, message=f"notification {number}")
                notification = self.notifications[number - 1]
                self.assertEqual(notification["summary"], "Download complete")
                if name:
                    self.assertIn(name, notification["body"])
                    self.assertIn(name, self.saved())
                self.assertIn("Fetched", notification["body"])
                self.assertIn("app.open-downloads", notification["actions"])
                self.assertIn("Open Folder", notification["actions"])
        self.assertEqual((self.folder / "run.sh").read_text(), "mine\n")
        self.assertEqual((self.folder / "run (1).sh").read_bytes(), SCRIPT)
        self.assertEqual((self.folder / "tool.desktop").read_bytes(), ENTRY)
        self.assertEqual(len(self.saved()), 6)
        for path in self.folder.iterdir():
            self.assertFalse(path.name.startswith("."), path.name)
            self.assertFalse(path.is_symlink(), path.name)
            self.assertEqual(path.stat().st_mode & 0o111, 0, path.name)

        # A click on the notification's button, or on the notification, opens the folder.
        folder_address = str(self.folder)  # the launcher hands a local folder over as its path
        self.server.stdin.write(f"INVOKE {self.notifications[0]['id']} app.open-downloads\n")
        self.server.stdin.flush()
        wait_until(lambda: self.opened.exists() and self.opened.read_text().splitlines() == [folder_address], 10,
                   message="the folder to open")
        self.server.stdin.write(f"INVOKE {self.notifications[-1]['id']} default\n")
        self.server.stdin.flush()
        wait_until(lambda: self.opened.read_text().splitlines() == [folder_address] * 2, 10,
                   message="the folder to open again")
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main()
