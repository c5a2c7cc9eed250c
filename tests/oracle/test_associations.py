"""zvdriver assoc-register, assoc-check and assoc-startup: the program as the desktop's default
application for its document types, checked with the desktop's own tools (desktop-file-validate, gio,
xdg-mime, update-mime-database) on a private home.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

TYPES = {".zfr": "Fractal Image", ".zpr": "Fractal Parameters", ".zgr": "Fractal Gradients",
         ".zal": "Fractal Gradients", ".zxf": "Fractal Transformations", ".zfm": "Fractal Formulas",
         ".zcl": "Fractal Coloring Algorithms", ".zlb": "Fractal Class Library", ".zrj": "Fractal Render Job",
         ".zps": "Fractal Presets"}
# Install folders; the desktop offers only a program that exists, so each gets one.
FOLDERS = ["Zarvex Orbita", 'say "hi"', "100%", "$HOME", "back\\slash", "it's"]


def mime_type(extension):
    return "application/x-zarvex-orbita-" + extension[1:]


def exec_program(line):
    """The program of an Exec value: the string escapes undone, then the quoted argument read."""
    value = line.replace("\\\\", "\x00").replace("\\s", " ").replace("\\n", "\n").replace("\\t", "\t") \
        .replace("\\r", "\r").replace("\x00", "\\")
    assert value.startswith('"'), value
    out, i = "", 1
    while value[i] != '"':
        if value[i] == "\\":
            i += 1
        out += value[i]
        i += 1
    rest = value[i + 1:]
    assert rest == " %f", rest
    return out.replace("%%", "%")


class Associations(unittest.TestCase):
    def setUp(self):
        for tool in ("desktop-file-validate", "gio", "xdg-mime", "update-mime-database"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is missing (scripts/install-deps installs it)")
        self.temp = tempfile.TemporaryDirectory()
        self.env = {"HOME": os.path.join(self.temp.name, "home"),
                    "XDG_CONFIG_HOME": os.path.join(self.temp.name, "config"),
                    "XDG_DATA_HOME": os.path.join(self.temp.name, "data"),
                    # Only the machine's own database besides ours.
                    "XDG_DATA_DIRS": "/usr/share", "XDG_CONFIG_DIRS": "/etc/xdg",
                    "XDG_CURRENT_DESKTOP": "GNOME"}
        os.makedirs(self.env["HOME"])
        self.programs = []
        for folder in FOLDERS:
            program = os.path.join(self.temp.name, "opt", folder, "Zv5")
            os.makedirs(os.path.dirname(program))
            with open(program, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(program, 0o755)
            self.programs.append(program)

    def tearDown(self):
        self.temp.cleanup()

    def tool(self, *args):
        env = dict(os.environ)
        env.update(self.env)
        return subprocess.run(args, capture_output=True, env=env, text=True, timeout=60)

    def desktop_file(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "applications", "zarvex-orbita.desktop")

    def check(self, program):
        return zvtest.run_driver("assoc-check", "--program", program, env=self.env, check=False)

    def test_every_type_names_the_program_for_awkward_install_paths(self):
        for program in self.programs:
            with self.subTest(program=program):
                zvtest.run_driver("assoc-register", "--program", program, env=self.env)
                result = self.tool("desktop-file-validate", self.desktop_file())
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                with open(self.desktop_file()) as f:
                    lines = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
                self.assertEqual(exec_program(lines["Exec"]), program)
                self.assertEqual(set(lines["MimeType"].rstrip(";").split(";")), {mime_type(e) for e in TYPES})
                # GLib looks the program up before it undoes "%%", so it never offers one whose path holds "%".
                for extension in TYPES if "%" not in program else []:
                    result = self.tool("gio", "mime", mime_type(extension))
                    self.assertIn("Default application for “%s”: zarvex-orbita.desktop" % mime_type(extension),
                                  result.stdout)
                self.assertEqual(self.check(program).stdout, b"set\n")
                # Another program is not this one.
                self.assertEqual(self.check(program + "x").stdout, b"not set\n")

    def test_a_machine_wide_association_with_our_values_passes(self):
        machine = os.path.join(self.temp.name, "machine")
        share, etc = os.path.join(machine, "share"), os.path.join(machine, "etc")
        # Written as an administrator would for everybody: into the machine's folders.
        admin = dict(self.env, XDG_DATA_HOME=share, XDG_CONFIG_HOME=etc)
        zvtest.run_driver("assoc-register", "--program", self.programs[0], env=admin)
        user = dict(self.env, XDG_DATA_DIRS=share + ":/usr/share", XDG_CONFIG_DIRS=etc)
        check = lambda program: zvtest.run_driver("assoc-check", "--program", program, env=user, check=False)
        self.assertEqual(check(self.programs[0]).stdout, b"set\n")
        self.assertEqual(check(self.programs[1]).stdout, b"not set\n", "another program's values")
        # The lists the desktop reads first win: the user's own default for one type, or the machine's
        # defaults kept in the data folder instead of the configuration folder.
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write(f"[Default Applications]\n{mime_type('.zpr')}=viewer.desktop;\n")
        self.assertEqual(check(self.programs[0]).stdout, b"not set\n", "the user chose another program")
        os.remove(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"))
        os.makedirs(os.path.join(share, "applications"), exist_ok=True)
        os.replace(os.path.join(etc, "mimeapps.list"), os.path.join(share, "applications", "mimeapps.list"))
        self.assertEqual(check(self.programs[0]).stdout, b"set\n")
        # Without the machine's folders in the environment nothing is set.
        self.assertEqual(self.check(self.programs[0]).stdout, b"not set\n")

    def test_the_file_manager_knows_the_types(self):
        zvtest.run_driver("assoc-register", "--program", self.programs[0], env=self.env)
        folder = os.path.join(self.temp.name, "files")
        os.makedirs(folder)
        for extension in TYPES:
            path = os.path.join(folder, "x" + extension)
            with open(path, "wb") as f:
                f.write(b"text\r\n")
            result = self.tool("xdg-mime", "query", "filetype", path)
            self.assertEqual(result.stdout.strip(), mime_type(extension), (extension, result.stderr))
        # A fractal file is known by its magic too, whatever its name.
        magic = os.path.join(folder, "renamed.bin")
        with open(magic, "wb") as f:
            f.write(b"ZarvexOrbita" + bytes(100))
        self.assertEqual(self.tool("xdg-mime", "query", "filetype", magic).stdout.strip(), mime_type(".zfr"))

    def test_other_lines_of_mimeapps_list_survive(self):
        config = self.env["XDG_CONFIG_HOME"]
        os.makedirs(config)
        original = ("# kept\n[Default Applications]\nimage/png=viewer.desktop;\n"
                    f"{mime_type('.zfr')}=other.desktop;\n\n[Added Associations]\ntext/plain=editor.desktop;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write(original)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n")
        zvtest.run_driver("assoc-register", "--program", self.programs[0], env=self.env)
        with open(os.path.join(config, "mimeapps.list")) as f:
            text = f.read()
        for line in ["# kept", "image/png=viewer.desktop;", "[Added Associations]", "text/plain=editor.desktop;"]:
            self.assertIn(line + "\n", text)
        self.assertNotIn("other.desktop", text)
        self.assertEqual(text.count(f"{mime_type('.zfr')}="), 1)
        self.assertIn("Default application for “image/png”: viewer.desktop", self.tool("gio", "mime", "image/png").stdout)
        # Registering again changes nothing.
        zvtest.run_driver("assoc-register", "--program", self.programs[0], env=self.env)
        with open(os.path.join(config, "mimeapps.list")) as f:
            self.assertEqual(f.read(), text)

    def files(self):
        """Every file below the XDG data and configuration folders, with its text."""
        result = {}
        for root in (self.env["XDG_DATA_HOME"], self.env["XDG_CONFIG_HOME"]):
            for folder, _, names in os.walk(root):
                result[os.path.relpath(folder, self.temp.name)] = None
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        result[os.path.relpath(os.path.join(folder, name), self.temp.name)] = f.read()
        return result

    def test_unregistering_takes_back_exactly_what_registration_wrote(self):
        config, data = self.env["XDG_CONFIG_HOME"], self.env["XDG_DATA_HOME"]
        zfr = os.path.join(self.temp.name, "x.zfr")
        with open(zfr, "wb") as f:
            f.write(b"text\r\n")
        # A fresh home: no file or folder of ours is left, and the desktop no longer knows the types.
        zvtest.run_driver("assoc-register", "--program", self.programs[1], env=self.env)
        zvtest.run_driver("assoc-unregister", "--program", self.programs[1], env=self.env)
        self.assertEqual(self.files(), {"config": None, "data": None})
        self.assertNotIn("zarvex-orbita.desktop", self.tool("gio", "mime", mime_type(".zfr")).stdout)
        self.assertNotEqual(self.tool("xdg-mime", "query", "filetype", zfr).stdout.strip(), mime_type(".zfr"))

        # A home in use: another program's package, desktop entry and defaults stay, and so does a
        # program the user listed beside ours.
        os.makedirs(os.path.join(data, "mime", "packages"))
        with open(os.path.join(data, "mime", "packages", "other.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">\n'
                    '  <mime-type type="application/x-other"><comment>Other</comment>'
                    '<glob pattern="*.other"/></mime-type>\n</mime-info>\n')
        subprocess.run(["update-mime-database", os.path.join(data, "mime")], check=True, timeout=60)
        os.makedirs(os.path.join(data, "applications"), exist_ok=True)
        with open(os.path.join(data, "applications", "viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("# kept\n[Default Applications]\nimage/png=viewer.desktop;\n\n"
                    "[Added Associations]\ntext/plain=editor.desktop;\n")
        before = self.files()
        zvtest.run_driver("assoc-register", "--program", self.programs[0], env=self.env)
        # The user puts a second program after ours for one type.
        path = os.path.join(config, "mimeapps.list")
        with open(path) as f:
            text = f.read().replace(f"{mime_type('.zpr')}=zarvex-orbita.desktop;",
                                    f"{mime_type('.zpr')}=zarvex-orbita.desktop;viewer.desktop;")
        with open(path, "w") as f:
            f.write(text)
        # Another installation's program leaves this registration alone.
        zvtest.run_driver("assoc-unregister", "--program", self.programs[2], env=self.env)
        self.assertEqual(self.check(self.programs[0]).stdout, b"set\n")
        zvtest.run_driver("assoc-unregister", "--program", self.programs[0], env=self.env)
        after = self.files()
        with open(path) as f:
            self.assertEqual(f.read(), f"# kept\n[Default Applications]\n{mime_type('.zpr')}=viewer.desktop;\n"
                                       "image/png=viewer.desktop;\n\n"
                                       "[Added Associations]\ntext/plain=editor.desktop;\n")
        del after[os.path.relpath(path, self.temp.name)], before[os.path.relpath(path, self.temp.name)]
        # The desktop database's cache now lists the other entry; the MIME database is rebuilt
        # without our types.
        cache = os.path.relpath(os.path.join(data, "applications", "mimeinfo.cache"), self.temp.name)
        self.assertIn(b"image/png=viewer.desktop;", after.pop(cache))
        self.assertEqual(set(after), set(before))
        self.assertEqual({k: v for k, v in after.items() if "packages" in k or k.endswith(".desktop")},
                         {k: v for k, v in before.items() if "packages" in k or k.endswith(".desktop")})
        self.assertEqual(self.check(self.programs[0]).stdout, b"not set\n")
        self.assertNotEqual(self.tool("xdg-mime", "query", "filetype", zfr).stdout.strip(), mime_type(".zfr"))
        other = os.path.join(self.temp.name, "y.other")
        with open(other, "wb") as f:
            f.write(b"text\r\n")
        self.assertEqual(self.tool("xdg-mime", "query", "filetype", other).stdout.strip(), "application/x-other")
        self.assertIn("Default application for “image/png”: viewer.desktop", self.tool("gio", "mime", "image/png").stdout)

    def test_a_program_path_with_a_line_break_is_not_registered(self):
        zvtest.run_driver("assoc-register", "--program", self.programs[0] + "\nMimeType=text/plain;", env=self.env)
        self.assertFalse(os.path.exists(self.desktop_file()))
        self.assertFalse(os.path.exists(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list")))

    def test_the_start_up_decision_follows_the_setting(self):
        def startup(*options):
            out = zvtest.run_driver("assoc-startup", "--program", self.programs[0], *options, env=self.env).stdout.decode()
            return dict(line.split("\t") for line in out.splitlines())

        # A fresh installation registers without asking, then checks at later starts.
        self.assertEqual(startup(), {"asked": "0", "setting": "1"})
        self.assertEqual(self.check(self.programs[0]).stdout, b"set\n")
        self.assertEqual(startup(), {"asked": "0", "setting": "1"})
        # Taken over by another program: the question comes; Cancel keeps the other program.
        os.remove(self.desktop_file())
        self.assertEqual(startup("--answer", "cancel"), {"asked": "1", "setting": "1"})
        self.assertEqual(self.check(self.programs[0]).stdout, b"not set\n")
        self.assertEqual(startup("--answer", "make", "--dont-ask"), {"asked": "1", "setting": "0"})
        self.assertEqual(self.check(self.programs[0]).stdout, b"set\n")
        # "Don't ask this again": later starts neither check nor ask.
        os.remove(self.desktop_file())
        self.assertEqual(startup("--answer", "make"), {"asked": "0", "setting": "0"})
        self.assertEqual(self.check(self.programs[0]).stdout, b"not set\n")


if __name__ == "__main__":
    zvtest.main()
