"""zvdriver par-load: the interactive parameter reader with scripted answers to its questions.

Each case loads an entry of a parameter file written here into a document and reads the questions the
reader asked, the warnings it collected and whether the load succeeded; the formula folder is checked
on disk for what the reader restored into it, and the rest of the temporary tree for what it must not
touch.
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

FORMULAS = ("Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n"
            "Broken {\r\nloop:\r\n  z = = 1\r\n}\r\n")


def layer(caption, filename, entry, extra=""):
    return (f"layer:\n  caption=\"{caption}\" opacity=100\nmapping:\n  center=0/0 magn=1\n"
            f"formula:\n  filename=\"{filename}\" entry=\"{entry}\" maxiter=10 {extra}\n")


def entry(name, layers, tail=""):
    return f"{name} {{\nfractal:\n  width=8 height=8 layers={len(layers)}\n{''.join(layers)}}}\n{tail}"


def embedded(name):
    return f"{name} {{\nBUILTIN:\n  TYPE=1\n}}\n"


class ParLoad(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = self.temp.name
        self.formulas = os.path.join(self.root, "formulas")
        os.makedirs(self.formulas)
        with open(os.path.join(self.formulas, "Builtin.zfm"), "w", newline="") as f:
            f.write(FORMULAS)
        self.env = {"XDG_CONFIG_HOME": os.path.join(self.root, "config")}

    def tearDown(self):
        self.temp.cleanup()

    def load(self, text, name, *answers):
        path = os.path.join(self.root, "set.par")
        with open(path, "w", newline="") as f:
            f.write(text)
        args = []
        for answer in answers:
            args += ["--answer", answer]
        result = zvtest.run_driver("par-load", path, name, *args, "--formulas", self.formulas, env=self.env,
                                   check=False)
        return result.returncode, result.stdout.decode().splitlines(), result.stderr.decode().strip()

    def files(self):
        found = set()
        for folder, _, names in os.walk(self.root):
            found.update(os.path.relpath(os.path.join(folder, n), self.root) for n in names)
        # The parameter file and the settings are the test's and the driver's own.
        return {path for path in found if path != "set.par" and not path.startswith("config" + os.sep)}

    def test_a_missing_formula_is_asked_once_per_load(self):
        text = entry("Two", [layer("A", "Gone.zfm", "Mandelbrot"), layer("B", "Gone.zfm", "Mandelbrot")])
        code, lines, _ = self.load(text, "Two", 0)
        self.assertEqual(code, 0)
        self.assertEqual(lines, ["ask\tmissing-formula\tGone.zfm\tMandelbrot\t0", "loaded\t2"])
        # Asked again in the next load: the replacement is remembered only for one load.
        code, lines, _ = self.load(text, "Two", 0)
        self.assertEqual(lines[0], "ask\tmissing-formula\tGone.zfm\tMandelbrot\t0")

    def test_cancel_fails_the_load(self):
        text = entry("Two", [layer("A", "Gone.zfm", "Mandelbrot"), layer("B", "Gone.zfm", "Mandelbrot")])
        for answers in ((4,), (), (1,)):
            with self.subTest(answers=answers):
                code, lines, error = self.load(text, "Two", *answers)
                self.assertEqual(code, 1)
                self.assertEqual(error, "Loading was cancelled.")
                self.assertFalse([line for line in lines if line.startswith("loaded")])
        code, lines, _ = self.load(text, "Two", 1)
        self.assertEqual(lines[1], "ask\tbrowse\tGone.zfm\tMandelbrot")

    def test_looking_for_a_missing_class_offers_the_classes_of_the_parameters_base_class(self):
        with open(os.path.join(self.formulas, "Shapes.zlb"), "w", newline="") as f:
            f.write("class Shape {\npublic:\n  func Shape()\n  endfunc\n  float func Distance(complex z)\n"
                    "    return cabs(z)\n  endfunc\n}\n\n"
                    "class Dot(Shape) {\npublic:\n  func Dot()\n  endfunc\ndefault:\n  title = \"Dot\"\n}\n")
        with open(os.path.join(self.formulas, "Traps.zcl"), "w", newline="") as f:
            f.write("Trap {\nglobal:\n  import \"Shapes.zlb\"\n  Shape s = new @shape\nfinal:\n"
                    "  #index = s.Distance(#z)\ndefault:\n  title = \"Trap\"\n  Shape param shape\n"
                    "    caption = \"Shape\"\n    default = Dot\n  endparam\n}\n")
        outside = "outside:\n  filename=\"Traps.zcl\" entry=\"Trap\" p_shape=\"{}:Dot\"\n"
        found = entry("T", [layer("A", "Builtin.zfm", "Mandelbrot") + outside.format("Shapes.zlb")])
        self.assertEqual(self.load(found, "T")[:2], (0, ["loaded\t1"]))
        missing = entry("T", [layer("A", "Builtin.zfm", "Mandelbrot") + outside.format("Gone.zlb")])
        code, lines, _ = self.load(missing, "T", 1)
        self.assertEqual(code, 1)
        self.assertEqual(lines, ["ask\tmissing-formula\tGone.zlb\tDot\t1", "ask\tbrowse\tGone.zlb\tDot\tShapes.zlb:Shape"])

    def test_each_load_problem_is_listed_once(self):
        text = entry("Bad", [layer("A", "Builtin.zfm", "Broken", "p_nothing=3"),
                             layer("B", "Builtin.zfm", "Broken", "p_nothing=4")])
        code, lines, _ = self.load(text, "Bad")
        self.assertEqual(code, 0)
        where = os.path.join(self.formulas, "Builtin.zfm")
        self.assertEqual(lines, [f"warning\tError compiling 'Broken' in '{where}'.",
                                 f"warning\tCould not locate parameter 'nothing' in 'Broken' in '{where}'.",
                                 "loaded\t2"])

    def test_an_embedded_formula_is_restored_into_the_formula_folder_without_a_question(self):
        text = entry("Emb", [layer("A", "Embedded File.zfm", "Julia2"), layer("B", "Embedded File.zfm", "Julia2")],
                     embedded("Embedded_File.zfm:Julia2"))
        code, lines, _ = self.load(text, "Emb")
        self.assertEqual((code, lines), (0, ["loaded\t2"]))
        with open(os.path.join(self.formulas, "Embedded File.zfm"), newline="") as f:
            self.assertIn("Julia2 {", f.read())

    def test_embedded_names_stay_inside_the_formula_folder(self):
        outside = os.path.join(self.root, "outside.zfm")
        with open(outside, "w") as f:
            f.write("; not to be touched\r\n")
        os.symlink(outside, os.path.join(self.formulas, "Linked.zfm"))
        names = ["../x", "/etc/x", "a/../../x", "a\\..\\..\\x", "", ".", "..", "dir/", "new\nline.zfm",
                 "../up.zfm", "a\\..\\..\\back.zfm", "Linked.zfm"]
        for name in names:
            with self.subTest(name=name):
                before = self.files()
                base = name.replace("\\", "/").rsplit("/", 1)[-1].replace(" ", "_")
                text = entry("Emb", [layer("A", name, "Julia2")], embedded(f"{base}:Julia2"))
                code, lines, _ = self.load(text, "Emb")
                made = self.files() - before
                for path in made:
                    self.assertTrue(path.startswith("formulas" + os.sep), f"{name!r} wrote {path}")
                plain = base not in ("", ".", "..") and base.endswith(".zfm") and "\n" not in base
                self.assertEqual(code, 0 if plain else 1, lines)
        with open(outside) as f:
            self.assertEqual(f.read(), "; not to be touched\n")
        self.assertFalse(os.path.islink(os.path.join(self.formulas, "Linked.zfm")))


    def measured_load(self, text, name, *args):
        """Loads into the fractal window's document; returns (exit code, stderr, peak resident KiB)."""
        path = os.path.join(self.root, "set.par")
        with open(path, "w", newline="") as f:
            f.write(text)
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen([zvtest.DRIVER, "par-load", path, name, "--window", *map(str, args),
                                     "--formulas", self.formulas], stdout=subprocess.DEVNULL, stderr=err,
                                    env=dict(os.environ, **self.env))
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            err.seek(0)
            return proc.returncode, err.read().decode().strip(), usage.ru_maxrss

    def test_layers_beyond_the_memory_are_refused_before_their_images_are_made(self):
        # A small file whose four layers of 23170 x 23170 take 4 GB (6 GB with the display): refused
        # with the figures, at no more memory than a small document's load takes. Two thousand such
        # layers are beyond any machine's memory.
        big = entry("Big", [layer(c, "Builtin.zfm", "Mandelbrot") for c in "ABCD"]).replace(
            "width=8 height=8", "width=23170 height=23170")
        self.assertLess(len(big), 700)
        code, _, baseline = self.measured_load(entry("Small", [layer("A", "Builtin.zfm", "Mandelbrot")]), "Small")
        self.assertEqual(code, 0)
        cases = (("four layers", big, ["--available-memory", 3 << 30],
                  "Not enough memory for 4 layers of 23170 x 23170 pixels: they need 4.0 GB, and 3.0 GB are available."),
                 ("two thousand layers", big.replace("layers=4", "layers=2000"), [],
                  "Not enough memory for 2000 layers of 23170 x 23170 pixels: they need 1999.9 GB, and "))
        for name, text, args, message in cases:
            with self.subTest(name):
                code, error, peak = self.measured_load(text, "Big", *args)
                self.assertEqual(code, 1)
                self.assertTrue(error.startswith(message), error)
                self.assertLess(peak - baseline, 64 * 1024, "peak resident memory in KiB above a small load")
        # With the memory they need, the same layers load.
        small = big.replace("23170 height=23170", "2000 height=1000")
        code, error, _ = self.measured_load(small, "Big", "--available-memory", 20 << 20)
        self.assertEqual(code, 0, error)


if __name__ == "__main__":
    zvtest.main()
