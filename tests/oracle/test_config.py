"""The configuration through zvdriver: defaults, limits, the private store file and concurrent writers."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

import zvtest


class Config(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.env = {"XDG_CONFIG_HOME": self.temp.name, "XDG_DATA_HOME": os.path.join(self.temp.name, "data")}
        self.store = os.path.join(self.temp.name, "zarvex-orbita", "registry")

    def tearDown(self):
        self.temp.cleanup()

    def dump(self):
        out = zvtest.run_driver("config-dump", env=self.env).stdout
        lines = out.split(b"\n")
        self.assertEqual(lines[-1], b"")
        return lines[:-1]

    def values(self):
        return dict(line.split(b"=", 1) for line in self.dump())

    def config_set(self, *args, check=True):
        return zvtest.run_driver("config-set", *args, env=self.env, check=check)

    def test_fresh_store_dumps_sorted_defaults_and_creates_no_file(self):
        lines = self.dump()
        keys = [line.split(b"=", 1)[0] for line in lines]
        sections = [key.split(b"\\", 1)[0] for key in keys]
        self.assertEqual(sorted(set(sections)), [b"Browser", b"Editor", b"Folder", b"Fractal", b"General",
                                                 b"Gradient", b"Render", b"Server"])
        self.assertEqual(keys, sorted(keys, key=lambda k: (k.split(b"\\", 1)[0], k.split(b"\\", 1)[1])))
        values = dict(line.split(b"=", 1) for line in lines)
        expected = {
            b"Editor\\TabSize": b"2", b"Server\\Port": b"8691", b"Fractal\\DefaultGamma": b"2.5",
            b"Fractal\\DefaultCopyright": b"Copyright", b"Fractal\\SaveWhenClosing": b"1",
            b"Fractal\\CrosshairCursor": b"0", b"Fractal\\MouseRightClick": b"7", b"General\\StartupAction": b"4",
            b"Render\\JobCount": b"0", b"Editor\\FontName": b"Courier New", b"Server\\Password": b"",
            b"Editor\\Syntax\\CommentStyle": b"2", b"Editor\\Template_000\\Pattern": b"if",
            b"Server\\LogFileName": os.path.join(self.temp.name, "data", "zarvex-orbita", "Server.log").encode(),
        }
        for key, value in expected.items():
            self.assertEqual(values.get(key), value, key)
        self.assertEqual(int(values[b"Fractal\\MaxThreads"]), 4 * int(values[b"Fractal\\MinThreads"]))
        self.assertFalse(os.path.exists(os.path.dirname(self.store)))

    def test_set_goes_through_the_section_ranges_and_saves_privately(self):
        cases = [
            ("Editor", "TabSize", "40", b"Editor\\TabSize", b"16"),
            ("editor", "tabsize", "5", b"Editor\\TabSize", b"5"),
            ("Server", "Port", "70000", b"Server\\Port", b"8691"),
            ("Server", "Port", "9000", b"Server\\Port", b"9000"),
            ("Fractal", "DefaultGamma", "0.1", b"Fractal\\DefaultGamma", b"0.1"),
            ("Fractal", "DefaultGamma", "99", b"Fractal\\DefaultGamma", b"10"),
            ("General", "Owner", "Ann Example", b"General\\Owner", b"Ann Example"),
            ("Folder", "Formula", "/data/f", b"Folder\\Formula", b"/data/f/"),
        ]
        for section, key, value, dumped, expected in cases:
            with self.subTest(section=section, key=key, value=value):
                self.config_set(section, key, value)
                self.assertEqual(self.values()[dumped], expected)
        self.assertEqual(stat.S_IMODE(os.stat(self.store).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.store)).st_mode), 0o700)

    def test_job_count_is_limited_to_the_sixteen_bit_job_ids(self):
        for value, expected in [("-1", b"0"), ("1000000000", b"65536")]:
            with self.subTest(value=value):
                self.config_set("Render", "JobCount", value)
                values = self.values()
                self.assertEqual(values[b"Render\\JobCount"], expected)
                self.assertEqual(sum(1 for key in values if key.startswith(b"Render\\JobId")), int(expected))

    def test_password_is_stored_but_never_printed(self):
        self.config_set("Server", "Password", "hunter2")
        out = b"\n".join(self.dump())
        self.assertNotIn(b"hunter2", out)
        self.assertIn(b"Server\\Password=********", out)

    def test_bad_calls_fail_with_a_message(self):
        cases = [
            (("NoSection", "TabSize", "1"), b"Unknown section"),
            (("Editor", "NoKey", "1"), b"Unknown key"),
            (("Editor", "TabSize", "many"), b"not a 32-bit integer"),
            (("Editor", "TabSize", "99999999999"), b"not a 32-bit integer"),
            (("Fractal", "DefaultGamma", "nan"), b"not a number"),
            (("Editor", "TabSize"), b"usage"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.config_set(*args, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1)
        self.assertFalse(os.path.exists(self.store))

    def test_damaged_store_is_set_aside_not_overwritten(self):
        os.makedirs(os.path.dirname(self.store))
        with open(self.store, "wb") as f:
            f.write(b"\x00garbage")
        self.assertEqual(self.values()[b"Editor\\TabSize"], b"2")
        self.config_set("Editor", "TabSize", "4")
        aside = [n for n in os.listdir(os.path.dirname(self.store)) if n.startswith("registry.damaged-")]
        self.assertEqual(len(aside), 1)
        with open(os.path.join(os.path.dirname(self.store), aside[0]), "rb") as f:
            self.assertEqual(f.read(), b"\x00garbage")
        self.assertEqual(self.values()[b"Editor\\TabSize"], b"4")

    def test_concurrent_writers_of_different_sections_keep_both(self):
        for round_ in range(5):
            procs = [subprocess.Popen([zvtest.DRIVER, "config-set", section, key, value],
                                      env={**os.environ, **self.env}, stdout=subprocess.DEVNULL)
                     for section, key, value in [("Editor", "TabSize", str(3 + round_)),
                                                 ("Server", "Port", str(9000 + round_)),
                                                 ("General", "Owner", "r%d" % round_)]]
            for proc in procs:
                self.assertEqual(proc.wait(timeout=60), 0)
            values = self.values()
            self.assertEqual(values[b"Editor\\TabSize"], str(3 + round_).encode())
            self.assertEqual(values[b"Server\\Port"], str(9000 + round_).encode())
            self.assertEqual(values[b"General\\Owner"], b"r%d" % round_)

    def test_concurrent_writers_of_one_section_keep_both(self):
        # Each process writes only the value it changed, so neither reverts the other's.
        for round_ in range(10):
            procs = [subprocess.Popen([zvtest.DRIVER, "config-set", "Editor", key, value],
                                      env={**os.environ, **self.env}, stdout=subprocess.DEVNULL)
                     for key, value in [("TabSize", str(3 + round_)), ("FindLeft", str(100 + round_)),
                                        ("LineNumbers", str(round_ % 2))]]
            for proc in procs:
                self.assertEqual(proc.wait(timeout=60), 0)
            values = self.values()
            self.assertEqual(values[b"Editor\\TabSize"], str(3 + round_).encode())
            self.assertEqual(values[b"Editor\\FindLeft"], str(100 + round_).encode())
            self.assertEqual(values[b"Editor\\LineNumbers"], str(round_ % 2).encode())

    def test_a_linked_store_is_written_through_the_link(self):
        target = os.path.join(self.temp.name, "dotfiles", "registry")
        os.makedirs(os.path.dirname(target))
        os.makedirs(os.path.dirname(self.store))
        os.symlink(target, self.store)
        self.config_set("Editor", "TabSize", "6")
        self.config_set("General", "Owner", "Ann")
        self.assertTrue(os.path.islink(self.store))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        values = self.values()
        self.assertEqual(values[b"Editor\\TabSize"], b"6")
        self.assertEqual(values[b"General\\Owner"], b"Ann")


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
