"""The installed layout and the Debian package, as a desktop and a package manager see them."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import DASHBOARD, Dashboard, Desktop

BUILD = Path(os.environ.get("VELMORA_BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "test"))
IDENTIFIER = "live.velmora.desktop"


class InstallTest(unittest.TestCase):
    def test_install_layout_is_valid_and_the_installed_program_starts(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", str(BUILD), "--prefix", prefix], check=True, capture_output=True)
            root = Path(prefix)
            entry = root / "share/applications" / f"{IDENTIFIER}.desktop"
            metainfo = root / "share/metainfo" / f"{IDENTIFIER}.metainfo.xml"
            for size in ("32x32", "128x128", "256x256"):
                self.assertTrue((root / f"share/icons/hicolor/{size}/apps/{IDENTIFIER}.png").is_file(), size)
            self.assertTrue((root / f"share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg").is_file())
            validation = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
            self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)
            self.assertIn("MimeType=x-scheme-handler/velmora;", entry.read_text())
            validation = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)],
                                        capture_output=True, text=True)
            self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)

            with Desktop() as desktop, Dashboard() as dashboard:
                desktop.launch(binary=str(root / "bin" / "velmora"))
                self.assertEqual(dashboard.wait_for_page(), DASHBOARD + "/live")

    def test_debian_package_depends_on_the_linked_libraries(self):
        with tempfile.TemporaryDirectory() as output:
            subprocess.run(["cpack", "-G", "DEB", "-B", output], cwd=BUILD, check=True, capture_output=True)
            packages = list(Path(output).glob("velmora_*.deb"))
            self.assertEqual(len(packages), 1)
            info = subprocess.run(["dpkg-deb", "--field", str(packages[0]), "Package", "Version", "Depends"],
                                  capture_output=True, text=True, check=True).stdout
            self.assertIn("Package: velmora", info)
            for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0", "libidn2-0", "glib-networking"):
                self.assertIn(library, info)
            files = subprocess.run(["dpkg-deb", "--contents", str(packages[0])], capture_output=True, text=True,
                                   check=True).stdout
            self.assertIn("./usr/bin/velmora", files)
            self.assertIn(f"./usr/share/applications/{IDENTIFIER}.desktop", files)


if __name__ == "__main__":
    unittest.main()
