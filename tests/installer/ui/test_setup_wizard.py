"""Setup as a user meets it: the real installer on a private X display (Xvfb with openbox), driven
through its pages with xdotool. It installs into a temporary home, the program starts from the
installed folder, the shortcuts pass desktop-file-validate, a second run proposes the earlier
folder, and the uninstaller removes everything the installations added. Every page is saved as a
screenshot (SCREENSHOT_DIR) for a person to look at.

Run as root, the installer is started as the user "nobody", so that it makes the per-user
installation into the temporary home rather than a system one."""
import ctypes
import hashlib
import io
import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import numpy
from PIL import Image

SETUP = os.environ.get("SETUP", "")
SETUP_PROGRAM = os.environ.get("SETUP_PROGRAM", "")
ZVPACK = os.environ.get("ZVPACK", "")
SHOTS = os.environ.get("SCREENSHOT_DIR", "")
TOOLS = ("Xvfb", "xdotool", "xprop", "import", "desktop-file-validate")
WAIT = 30


def missing_tools():
    return [tool for tool in TOOLS if not shutil.which(tool)]


def snapshot(root):
    """Every path below root with its kind and, for files, a digest; links by their target."""
    result = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                result[relative] = "link:" + os.readlink(path)
            elif os.path.isdir(path):
                result[relative] = "folder"
            else:
                with open(path, "rb") as f:
                    result[relative] = hashlib.sha256(f.read()).hexdigest()
    return result


def die_with_the_test():
    """Makes a started process end when this test's process ends, even when it is killed."""
    ctypes.CDLL(None, use_errno=True).prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Display:
    """A private X display with a window manager; screenshots of windows with their frames."""

    def __init__(self, workdir):
        self.processes = []
        read, write = os.pipe()
        # No key repeats: on a loaded machine xdotool can be held off the cores between the press and
        # the release of a key it types for longer than the repeat delay.
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
                    "-r"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        self.env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
        if shutil.which("openbox"):
            self.start(["openbox", "--sm-disable"], env=dict(self.env, HOME=workdir))
            wait_for(lambda: self.run("xdotool", "get_num_desktops", check=False), "the window manager")

    def start(self, args, **options):
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=die_with_the_test, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                process.wait(10)

    def run(self, *args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=60)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode().strip() if result.returncode == 0 else None

    def window(self, pattern):
        """The first visible window whose title matches the pattern."""
        found = wait_for(lambda: self.run("xdotool", "search", "--onlyvisible", "--name", pattern, check=False),
                         f"a window titled '{pattern}'")
        return found.splitlines()[0]

    def windows(self, pattern):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
        return found.splitlines() if found else []

    def frame(self, window):
        """The window with the window manager's frame: left, top, width, height."""
        info = self.run("xwininfo", "-id", window)
        values = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in info.splitlines() if ":" in line}
        x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
        width, height = int(values["Width"]), int(values["Height"])
        extents = self.run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
        left, right, top, bottom = ([int(n) for n in extents.split("=")[1].split(",")] if "=" in extents
                                    else [0, 0, 0, 0])
        return x - left, y - top, width + left + right, height + top + bottom

    def keys(self, window, *keys):
        """Presses the keys in the window. Qt handles them in order, each page change included."""
        self.run("xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", *keys)

    def type(self, window, text):
        self.run("xdotool", "windowfocus", "--sync", window, "type", "--delay", "5", text)

    def screen(self):
        """The whole screen in grey levels."""
        data = subprocess.run(["import", "-window", "root", "pgm:-"], env=self.env, capture_output=True,
                              timeout=60).stdout
        return numpy.asarray(Image.open(io.BytesIO(data)), dtype=numpy.int16)

    @staticmethod
    def differ(a, b):
        """Whether two screens differ by more than a blinking text cursor."""
        return a.shape != b.shape or numpy.count_nonzero(numpy.abs(a - b) > 40) > 60

    def settled(self, previous=None):
        """The screen once it differs from the previous one and has then stayed the same."""
        last, stable = self.screen() if previous is None else self.settled_from(previous), 0
        while stable < 2:
            time.sleep(0.1)
            now = self.screen()
            stable = 0 if self.differ(now, last) else stable + 1
            last = now
        return last

    def answer(self, pattern, name):
        """Waits for a message box, saves it and presses its default button."""
        box = self.window(pattern)
        self.shot(box, name)
        self.keys(box, "Return")

    def settled_from(self, previous):
        """The first screen that differs from the previous one."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            now = self.screen()
            if self.differ(now, previous):
                return now
        raise AssertionError("timed out waiting for the window to change")

    def shot(self, window, name, settle=True):
        """Saves the window with its frame as a PNG, once it has settled; returns the screen."""
        screen = self.settled() if settle else None
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.run("import", "-frame", "-window", window, os.path.join(SHOTS, name + ".png"))
        return screen


def window_icons(display, window):
    """The icons of a window (_NET_WM_ICON) as {size: RGBA image}."""
    text = display.run("xprop", "-len", "4000000", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\\n",
                       "_NET_WM_ICON")
    numbers = [int(n) for n in text.split("=", 1)[1].replace(",", " ").split()] if "=" in text else []
    icons = {}
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        pixels = numbers[2:2 + width * height]
        numbers = numbers[2 + width * height:]
        if len(pixels) < width * height:
            break
        data = bytes(channel for argb in pixels
                     for channel in ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255))
        icons[width] = Image.frombytes("RGBA", (width, height), data)
    return icons


@unittest.skipIf(missing_tools(), f"missing {missing_tools()} (scripts/install-deps installs them)")
@unittest.skipUnless(os.path.isfile(SETUP), "Setup is not built")
class SetupWizard(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zvsetup-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.as_user = []
        self.uid = os.geteuid()
        if self.uid == 0:
            nobody = pwd.getpwnam("nobody")
            self.uid = nobody.pw_uid
            os.chown(self.home, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        self.bin = os.path.join(self.dir, "bin")
        os.makedirs(self.bin)
        self.setup = os.path.join(self.bin, "Setup")
        shutil.copy(SETUP, self.setup)
        os.chmod(self.setup, 0o755)
        self.display = Display(self.dir)
        self.addCleanup(self.display.close)
        self.env = {k: v for k, v in self.display.env.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, LANG="C.UTF-8")

    def start(self, program):
        # Output goes to a file: a program the installer starts inherits it and outlives the installer.
        self.output = os.path.join(self.dir, "output.txt")
        with open(self.output, "ab") as output:
            return subprocess.Popen([*self.as_user, program], env=self.env, stdout=output, stderr=output,
                                    cwd=self.home, preexec_fn=die_with_the_test)

    def finish(self, process):
        try:
            process.wait(WAIT)
        finally:
            if process.poll() is None:
                process.kill()
        if process.returncode != 0:
            with open(self.output, errors="replace") as f:
                self.fail(f"exit status {process.returncode}: {f.read()}")

    def path(self, *names):
        return os.path.join(self.home, *names)

    def install(self, expected, typed=None, shots=None):
        """Runs Setup through its pages up to the last one, typing a destination when given, and
        waits until it has installed into the expected folder; returns the process and window.
        With a name for the screenshots, every page is saved on the way."""
        d = self.display
        process = self.start(self.setup)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        window = d.window("^Zarvex Orbita Setup$")
        self.check_centred(window)
        uninstaller = os.path.join(expected, "Uninst")
        before = os.stat(uninstaller).st_mtime_ns if os.path.exists(uninstaller) else 0
        edit = ["ctrl+a", "BackSpace"] if typed else []
        if shots:
            screen = d.shot(window, shots + "-0-welcome")
            for name in ("1-license", "5-destination", "6-personalization", "7-shortcuts"):
                d.keys(window, "Return")
                screen = d.settled(screen)
                if typed and name == "5-destination":
                    d.keys(window, *edit)
                    d.type(window, typed)
                screen = d.shot(window, f"{shots}-{name}")
            d.keys(window, "Return")
            # Each status line stays for half a second: the copying page is seen at once.
            d.settled_from(screen)
            d.shot(window, shots + "-8-copying", settle=False)
        else:
            d.keys(window, "Return", "Return", *edit)
            if typed:
                d.type(window, typed)
            d.keys(window, "Return", "Return", "Return")
        wait_for(lambda: os.path.exists(uninstaller) and os.stat(uninstaller).st_mtime_ns != before,
                 "the installation")
        self.assertEqual(d.windows("^(Confirmation|Warning|Error|Information)"), [], "a message box appeared")
        # The last page follows at once.
        if shots:
            d.shot(window, shots + "-9-completed")
        else:
            d.settled()
        return process, window

    def finish_wizard(self, window, readme, start):
        """Sets the switches of the last page from the keyboard and presses Finish. Focus starts on
        Finish; the switches stand before it, the start switch last."""
        keys = ["shift+Tab"] + ([] if start else ["space"]) + ["shift+Tab"] + ([] if readme else ["space"])
        self.display.keys(window, *keys, "Return")

    def check_centred(self, window):
        """The wizard stands in the middle of the screen, its frame and title bar included."""
        def centre():
            left, top, width, height = self.display.frame(window)
            return left + width / 2, top + height / 2
        try:
            wait_for(lambda: all(abs(a - b) <= 1 for a, b in zip(centre(), (512, 384))), "the wizard to be centred")
        except AssertionError:
            self.fail(f"the wizard's centre is {centre()}, the screen's (512, 384)")

    def check_window_icon(self, window):
        """The window shows the program's icon (as the icon theme holds it), not Qt's."""
        icons = window_icons(self.display, window)
        self.assertIn(32, icons, f"icon sizes {sorted(icons)}")
        theme = self.path(".local", "share", "icons", "hicolor", "32x32", "apps", "zarvex-orbita.png")
        with Image.open(theme) as ours:
            expected = numpy.asarray(ours.convert("RGBA"), dtype=numpy.int16)
        shown = numpy.asarray(icons[32], dtype=numpy.int16)
        self.assertLess(numpy.abs(shown - expected).mean(), 4, "the window icon is not the program's")

    def give(self, *paths):
        """Makes the paths below the home belong to the user Setup runs as."""
        for path in paths:
            os.chown(path, self.uid, -1)

    def test_install_start_install_again_and_uninstall(self):
        d = self.display
        # A home in use: the desktop, the menu and the folder the user installs into hold files of
        # their own, which stay.
        for relative in ("Desktop/notes.txt", ".local/share/applications/other.desktop", "apps/keep.txt"):
            os.makedirs(os.path.dirname(self.path(relative)), exist_ok=True)
            with open(self.path(relative), "w") as f:
                f.write("the user's own\n")
        for folder, folders, files in os.walk(self.home):
            self.give(folder, *(os.path.join(folder, name) for name in files))
        before = snapshot(self.home)
        chosen = self.path("apps", "Zarvex Orbita")

        # The first installation goes to a folder of the user's choice; Finish starts the program.
        process, window = self.install(chosen, typed=chosen, shots="install")
        self.check_window_icon(window)
        self.finish_wizard(window, readme=False, start=True)  # the readme would open a browser
        self.finish(process)
        zv5 = d.window("^Zarvex Orbita$")
        self.check_window_icon(zv5)
        pid = int(d.run("xdotool", "getwindowpid", zv5))
        try:
            self.assertEqual(os.readlink(f"/proc/{pid}/exe"), os.path.join(chosen, "Zv5"))
            self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), chosen)
            self.assertEqual(os.stat(f"/proc/{pid}").st_uid, self.uid)
        finally:
            os.kill(pid, 15)
        # Its first start registered it for its file types, which the uninstall takes back.
        with open(self.path(".local", "share", "applications", "zarvex-orbita.desktop")) as f:
            self.assertIn(f'Exec="{chosen}/Zv5" %f', f.read())
        for name in ("Zv5", "Uninst", "Readme.txt", "help/index.html"):
            self.assertTrue(os.path.isfile(os.path.join(chosen, name)), name)
        self.assertTrue(os.access(os.path.join(chosen, "Uninst"), os.X_OK))
        for entry in (self.path(".local", "share", "applications", "Zarvex Orbita.desktop"),
                      self.path("Desktop", "Zarvex Orbita.desktop")):
            result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""), entry)
            with open(entry) as f:
                text = f.read()
            self.assertIn(f'Exec="{chosen}/Zv5"', text)
            # The menus find the icon by name in the icon theme, and file the entry under graphics.
            self.assertIn("\nIcon=zarvex-orbita\n", text)
            self.assertIn("\nCategories=Graphics;\n", text)
        theme = self.path(".local", "share", "icons", "hicolor")
        for size in (16, 32, 48, 64, 128, 256):
            with Image.open(os.path.join(theme, f"{size}x{size}", "apps", "zarvex-orbita.png")) as icon:
                self.assertEqual(icon.size, (size, size))
        with open(os.path.join(theme, "scalable", "apps", "zarvex-orbita.svg")) as f:
            self.assertIn("<svg", f.read())

        # Run again, Setup proposes the earlier folder: no question, and the default stays unused.
        process, window = self.install(chosen)
        self.finish_wizard(window, readme=False, start=False)
        self.finish(process)
        self.assertFalse(os.path.exists(self.path(".local", "opt")))

        # The uninstaller asks, removes everything the installations added, and itself.
        process = self.start(os.path.join(chosen, "Uninst"))
        d.answer("^Confirmation", "uninstall-1-question")
        d.answer("^Information", "uninstall-2-completed")
        self.finish(process)
        # The home is as it was: the settings file went with the keys, the folders the settings made
        # (~/.config included) with it, the icons with the rest, and the file types the program
        # registered at its first start with the program. What else the program made at its first
        # start is the user's (the documents, the program's data and cache) and stays.
        made_by_the_program = ("Documents", ".cache", ".local/share/zarvex-orbita")
        after = {path: kind for path, kind in snapshot(self.home).items()
                 if path in before or not any(path == p or path.startswith(p + "/") for p in made_by_the_program)}
        self.assertEqual(sorted(p for p, _ in set(after.items()) ^ set(before.items())), [])
        env = dict(self.env, XDG_DATA_DIRS="/usr/share")
        for command in (["gio", "mime", "application/x-zarvex-orbita-zfr"], ["xdg-mime", "query", "default",
                                                                              "application/x-zarvex-orbita-zfr"]):
            if shutil.which(command[0]):
                result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
                self.assertNotIn("zarvex-orbita.desktop", result.stdout, command)

    def test_keys_and_closing_while_copying_are_refused(self):
        """An impatient user presses Return, Escape and Alt+F4 while Setup copies: the copying page
        refuses them, and the last page stays to be read. Closed there, Setup ends and starts nothing."""
        d = self.display
        process = self.start(self.setup)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        window = d.window("^Zarvex Orbita Setup$")
        uninstaller = self.path(".local", "opt", "Zarvex Orbita 5", "Uninst")
        screen = d.settled()
        for _ in range(4):  # the welcome, licence, destination and personalization pages
            d.keys(window, "Return")
            screen = d.settled(screen)
        d.keys(window, "Return")
        d.settled_from(screen)
        d.keys(window, "Return", "Escape", "alt+F4")
        wait_for(lambda: os.path.exists(uninstaller), "the installation")
        d.settled()
        self.assertEqual(d.windows("^Zarvex Orbita Setup$"), [window], "the last page closed at once")
        self.assertEqual(d.windows("^(Zarvex Orbita|Confirmation.*)$"), [])
        d.shot(window, "impatient-9-completed", settle=False)
        d.keys(window, "alt+F4")
        self.finish(process)
        self.assertEqual(d.windows("^Zarvex Orbita"), [])

    def test_pages_of_bundles_and_plugins(self):
        """A package that asks for every page: the bundle, VST and Pro Tools pages as a person sees
        them, and Cancel with its question."""
        package = os.path.join(self.dir, "package")
        files = {
            "Setup.ini": "[Setup]\nIsBundle=1\nProductName=Orbita Tools\nRegistryRoot=\\Software\\Zarvex Orbita\n"
                         "BundleRegistryRoot=\\Software\\Zarvex Orbita\\$BundleItem\n"
                         "BundleItemName=Orbita $BundleItem\nDefaultFolder=Orbita Tools\n"
                         "BundleSelectHeading=Select the tools\n"
                         "BundleSelectDescription=Choose the tools that Setup installs.\n"
                         "[Pages]\nVstPluginFolder=1\nDigiPluginFolder=1\n"
                         "[Components]\n$BundleItem=$ProgramFolder\\$BundleItem\n"
                         "$BundleItem Vst3=$Vst3PluginFolder\n",
            "Setup.lic": "A licence.\n",
            "BundleInfo.ini": "Mixer=2.13\nScope=1.00\n",
            "Mixer/mixer.txt": "mixer\n",
            "Scope/scope.txt": "scope\n",
            "Scope Vst3/Scope.dll": "scope\n",
        }
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(package, name)), exist_ok=True)
            with open(os.path.join(package, name), "w") as f:
                f.write(text)
        shutil.copy(os.path.join(os.path.dirname(SETUP_PROGRAM), "package", "Setup.jpg"), package)
        subprocess.run([ZVPACK, "--image", SETUP_PROGRAM, package, self.setup], check=True, timeout=60)
        os.chmod(self.setup, 0o755)

        d = self.display
        process = self.start(self.setup)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        window = d.window("^Orbita Tools Setup$")
        screen = d.settled()
        for name, keys in (("2-bundle", ["Return", "Return"]), ("3-vst", ["Return"]), ("4-protools", ["Return"])):
            for key in keys:
                d.keys(window, key)
                screen = d.settled(screen)
            screen = d.shot(window, "bundle-" + name)
        # No Pro Tools on this computer: the switch goes off, and the destination follows.
        d.keys(window, "alt+i")
        screen = d.settled(screen)
        d.keys(window, "Return")
        screen = d.settled(screen)
        d.shot(window, "bundle-5-destination")
        d.keys(window, "Escape")
        d.answer("^Confirmation", "bundle-cancel-question")
        self.finish(process)
        self.assertFalse(os.path.exists(self.path(".local", "opt")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
