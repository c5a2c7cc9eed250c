"""The formula collection update against a local https server (Python's http.server with ssl and a
certificate made here with openssl): weekly, monthly and full updates install and log; hostile or broken
downloads end in the error state with no file changed and "LastFormulaUpdate" as it was. Archives are
written with Python's zipfile, an independent writer."""
import datetime
import http.server
import io
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

INDEX = "/formuladb-v5.txt"
NEVER = "45000"  # a last update long ago, seeded before each run
ERROR = "An error occurred while updating the formulas.|Please try again later.||"
DATE = (2025, 4, 12, 12, 0, 0)


def today_value():
    return (datetime.date.today() - datetime.date(1899, 12, 30)).days


def make_certificate(folder, name, alt_names):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
                    "-addext", "subjectAltName=" + alt_names], check=True, capture_output=True)
    return key, cert


def archive(files, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = method
            z.writestr(info, data)
    return buffer.getvalue()


class Server:
    """Serves a table of path -> (status, headers, body), over https when given a certificate."""

    def __init__(self, cert=None):
        self.routes = {}
        routes = self.routes

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                status, headers, body = routes.get(self.path, (404, {}, b"not found"))
                self.send_response(status)
                for key, value in headers.items():
                    self.send_header(key, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        scheme = "http"
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert[1], cert[0])
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            scheme = "https"
        self.base = f"{scheme}://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def serve(self, path, body, status=200, headers=None):
        self.routes[path] = (status, headers or {}, body)

    def index(self, lines):
        self.serve(INDEX, "\r\n".join(lines).encode())

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class TrickleServer:
    """Serves the index at once and every download two bytes at a time, twenty times a second, under a
    Content-Length far beyond what it sends: a download that would run for hours."""

    def __init__(self):
        stop = self.stop = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == INDEX:
                    base = f"http://127.0.0.1:{self.server.server_address[1]}/"
                    body = "\r\n".join([base + "slow.zip"] * 3 + [base + "%s"]).encode()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                self.send_response(200)
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                try:
                    while not stop.wait(0.05):
                        self.wfile.write(b"PK")
                        self.wfile.flush()
                except OSError:
                    pass  # the client gave up

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.stop.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class FormulaUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.TemporaryDirectory()
        cls.good_cert = make_certificate(cls.certs.name, "localhost", "DNS:localhost,IP:127.0.0.1")
        cls.other_cert = make_certificate(cls.certs.name, "other.example", "DNS:other.example")
        cls.server = Server(cls.good_cert)
        cls.other = Server(cls.other_cert)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.other.close()
        cls.certs.cleanup()

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.tree = os.path.join(self.temp.name, "Formulas")
        self.public = os.path.join(self.tree, "Public")
        self.tmp = os.path.join(self.temp.name, "tmp")
        for folder in (self.public, os.path.join(self.tree, "Mine"), self.tmp):
            os.makedirs(folder)
        self.env = {"XDG_CONFIG_HOME": os.path.join(self.temp.name, "config"), "TMPDIR": self.tmp,
                    "HOME": self.temp.name}
        self.write("Public/Standard.zfm", b"old standard")
        self.write("Mine/Own.zfm", b"my own")
        zvtest.run_driver("config-set", "General", "LastFormulaUpdate", NEVER, env=self.env)
        base = self.server.base
        self.server.index(["", f"  {base}full.zip ", f"{base}month.zip", "", f"\t{base}week.zip",
                           f"{base}files/%s", "https://ignored.example/"])
        self.server.serve("/full.zip", archive([("Standard.zfm", b"full standard"), ("Julia.zfm", b"julia"),
                                                ("Own.zfm", b"theirs"), ("Ratings.txt", b"Julia.zfm=A\r\n")]))
        self.server.serve("/month.zip", archive([("Public/Standard.zfm", b"monthly standard")]))
        self.server.serve("/week.zip", archive([("Sub/Weekly.zcl", b"weekly")], zipfile.ZIP_STORED))
        self.server.serve("/files/Newton%20Basins.zfm", b"newton")
        self.server.serve("/files/Gone.zfm", b"", 302, {"Location": "https://elsewhere.example/"})

    def tearDown(self):
        self.temp.cleanup()

    def write(self, relative, data):
        path = os.path.join(self.tree, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        # Older than the archives' entries, so they replace it without asking.
        os.utime(path, (1577880000, 1577880000))

    def files(self):
        result = {}
        for root, _, names in os.walk(self.tree):
            for name in names:
                if name != "Update.log":
                    with open(os.path.join(root, name), "rb") as f:
                        result[os.path.relpath(os.path.join(root, name), self.tree)] = f.read()
        return result

    def last_update(self):
        dump = zvtest.run_driver("config-dump", env=self.env).stdout.decode()
        for line in dump.splitlines():
            if line.startswith("General\\LastFormulaUpdate="):
                return float(line.split("=", 1)[1])
        self.fail("no LastFormulaUpdate in the settings")

    def update(self, mode, *extra, base=None, check=True, cafile=None):
        return zvtest.run_driver("formula-update", base or self.server.base, mode, self.tree, *extra,
                                 "--cafile", cafile or self.good_cert[1], env=self.env, check=check)

    def log(self):
        with open(os.path.join(self.public, "Update.log"), "rb") as f:
            return f.read().decode().split("\r\n")

    def assert_nothing_left_in_tmp(self):
        self.assertEqual(os.listdir(self.tmp), [], "the temporary download is removed")

    # ---- the updates that work

    def test_full_update_installs_and_logs(self):
        result = self.update(0)
        self.assertEqual(result.stdout.decode().splitlines()[-1], f"LastFormulaUpdate\t{today_value()}")
        self.assertEqual(self.files(), {"Public/Standard.zfm": b"full standard", "Public/Julia.zfm": b"julia",
                                        "Public/Ratings.txt": b"Julia.zfm=A\r\n", "Mine/Own.zfm": b"my own"})
        log = self.log()
        self.assertTrue(log[0].startswith("; Formula update log on "))
        self.assertEqual(log[1:], ["", "Standard.zfm [replaced]", "Julia.zfm [added]",
                                   "Ratings.txt [added]", "",
                                   "; Files not updated because they are already installed, but not in the "
                                   "public formula folder:", "Own.zfm", ""])
        self.assertIn("box\tYour formulas have been updated successfully.||Replaced: 1 files|Added: 2 files|"
                      "Skipped: 1 files||Would you like to see a detailed log file?", result.stdout.decode())
        self.assertEqual(self.last_update(), today_value())
        self.assert_nothing_left_in_tmp()

    def test_monthly_and_weekly_updates_install_and_log(self):
        self.update(1)
        self.assertEqual(self.files()["Public/Standard.zfm"], b"monthly standard")
        self.assertEqual(self.log()[2], "Standard.zfm [replaced]")
        self.update(2)
        self.assertEqual(self.files()["Public/Weekly.zcl"], b"weekly")
        self.assertEqual(self.log()[1:], ["", "Weekly.zcl [added]", ""])
        self.assertEqual(self.last_update(), today_value())
        self.assert_nothing_left_in_tmp()

    def test_a_newer_local_file_is_kept_unless_the_user_agrees(self):
        os.utime(os.path.join(self.public, "Standard.zfm"))
        result = self.update(1, "--answers", "n")
        self.assertIn("box\tA formula file on your computer is newer than the corresponding file|", result.stdout.decode())
        self.assertEqual(self.files()["Public/Standard.zfm"], b"old standard")
        self.assertEqual(self.log()[2], "Standard.zfm [skipped]")
        self.update(1, "--answers", "Y")
        self.assertEqual(self.files()["Public/Standard.zfm"], b"monthly standard")

    def test_a_single_file_installs_without_changing_the_date(self):
        result = self.update(3, "Newton Basins.zfm")
        self.assertIn("box\tThe file 'Newton Basins.zfm' has been installed successfully.", result.stdout.decode())
        self.assertEqual(self.files()["Public/Newton Basins.zfm"], b"newton")
        self.assertEqual(self.last_update(), float(NEVER))

    def test_a_missing_single_file_is_reported(self):
        result = self.update(3, "Gone.zfm", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"The file 'Gone.zfm' does not exist in the online formula library.", result.stderr)

    def test_a_local_mirror_may_speak_http_on_a_loopback_address(self):
        mirror = Server()
        try:
            mirror.index([f"{mirror.base}a.zip"] * 3 + [f"{mirror.base}%s"])
            mirror.serve("/a.zip", archive([("Mirror.zfm", b"mirrored")]))
            self.update(2, base=mirror.base)
        finally:
            mirror.close()
        self.assertEqual(self.files()["Public/Mirror.zfm"], b"mirrored")

    def test_formula_download_saves_the_download_as_served(self):
        out = os.path.join(self.temp.name, "week.zip")
        result = zvtest.run_driver("formula-download", self.server.base, 2, out, "--cafile", self.good_cert[1])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.server.routes["/week.zip"][2])
        self.assertEqual(result.stdout.decode(), f"done\t{os.path.getsize(out)}\n")
        self.assertEqual(sorted(os.listdir(self.temp.name)), ["Formulas", "config", "tmp", "week.zip"])

    # ---- the updates that must fail without changing anything

    def test_a_trickling_download_fails_at_a_deadline_scaled_to_its_size(self):
        # One second of grace and one more for every 1000 bytes: 40 bytes a second fall behind at once.
        server = TrickleServer()
        out = os.path.join(self.temp.name, "slow.zip")
        try:
            result = zvtest.run_driver("formula-download", server.base, 2, out, "--deadline", "1,1000",
                                       check=False)
        finally:
            server.close()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b"The download took too long", result.stderr)
        self.assertIn(b"slow.zip", result.stderr)
        self.assertEqual(sorted(os.listdir(self.temp.name)), ["Formulas", "config", "tmp"])

    def assert_refused(self, mode, message, **kwargs):
        before = self.files()
        result = self.update(mode, check=False, **kwargs)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(message.encode(), result.stderr)
        self.assertEqual(self.files(), before)
        self.assertEqual(self.last_update(), float(NEVER))
        self.assert_nothing_left_in_tmp()
        return result

    def test_hostile_or_broken_downloads_change_nothing(self):
        good = archive([("Standard.zfm", b"new standard" * 50), ("Julia.zfm", b"julia set" * 50)])
        flipped = bytearray(good)
        second = good.index(b"Julia.zfm") + len(b"Julia.zfm")
        flipped[second + 5] ^= 0x01
        cases = {
            "html": (b"<!DOCTYPE html><html><body>Maintenance</body></html>", "Invalid ZIP file"),
            "cut in the data": (good[:len(good) // 2], "Invalid file size in ZIP file"),
            "cut in the end record": (good[:len(good) - 10], "Invalid file size in ZIP file"),
            "flipped": (bytes(flipped), "Error while decompressing ZIP file"),
            "parent": (archive([("Standard.zfm", b"x"), ("../x.zfm", b"escaped")]), "Invalid file name in ZIP file"),
            "absolute": (archive([("/etc/x.zfm", b"escaped")]), "Invalid file name in ZIP file"),
            "descriptor": (good.replace(b"PK\x03\x04\x14\x00\x00\x00", b"PK\x03\x04\x14\x00\x08\x00", 1),
                           "Invalid file size in ZIP file"),
        }
        for name, (body, message) in cases.items():
            with self.subTest(name):
                self.server.serve("/month.zip", body)
                self.assert_refused(1, message)
        self.assertFalse(os.path.exists(os.path.join(self.temp.name, "x.zfm")))

    def test_index_lines_other_than_https_are_refused(self):
        for line in ["file:///etc/passwd", "ftp://127.0.0.1/week.zip", "http://example.org/week.zip"]:
            with self.subTest(line):
                self.server.index(["https://a/", "https://b/", line, "https://d/%s"])
                result = self.assert_refused(2, "Only https addresses can be downloaded")
                self.assertIn(line.encode(), result.stderr)

    def test_a_redirect_is_not_followed(self):
        self.server.serve("/week.zip", b"", 302, {"Location": self.server.base + "full.zip"})
        self.assert_refused(2, "302")

    def test_an_index_without_four_addresses(self):
        self.server.index(["https://a/", "", "https://b/", "https://c/"][:3])
        self.assert_refused(0, "Formula database URL not found")

    def test_a_certificate_for_another_name_is_refused(self):
        self.assert_refused(0, ERROR, base=self.other.base, cafile=self.other_cert[1])

    def test_an_unknown_certificate_is_refused(self):
        self.assert_refused(0, ERROR, cafile=self.other_cert[1])


if __name__ == "__main__":
    zvtest.main()
