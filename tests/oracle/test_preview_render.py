"""The browser's previews through zvdriver preview-render: the states a preview goes through, a cache hit
that renders nothing and shows the same image, a thumbnail run over a folder's sets that goes on past a
missing or broken formula, and a preview released while it calculates."""
import os
import tempfile
import unittest

import zvtest
from PIL import Image

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
EXAMPLES = os.path.join(ROOT, "documents", "Parameters", "Examples.zpr")
FORMULAS = os.path.join(ROOT, "documents", "Formulas")


def parameter_set(name, center="-0.5/0", magn="1", maxiter=100, formula_file="Builtin.zfm", entry="Mandelbrot",
                  width=640, height=480):
    return (f"{name} {{\r\nfractal:\r\n  title=\"{name}\" width={width} height={height} layers=1\r\n"
            f"layer:\r\n  caption=\"Background\" opacity=100 method=multipass\r\n"
            f"mapping:\r\n  center={center} magn={magn}\r\n"
            f"formula:\r\n  filename=\"{formula_file}\" entry=\"{entry}\" maxiter={maxiter}\r\n}}\r\n\r\n")


class PreviewCase(zvtest.FormulaFolderCase):
    def render(self, file, entry, out, *extra):
        result = zvtest.run_driver("preview-render", file, entry, "parameter", out, "--formulas", self.temp.name,
                                   *extra, env=self.env)
        return [line.split("\t") for line in result.stdout.decode().splitlines()]


class StatesTest(PreviewCase):
    def test_a_run_over_the_examples_calculates_then_a_second_run_comes_from_the_cache(self):
        # The standard library's examples need the standard formulas.
        for name in ("Standard.zfm", "Standard.zcl", "Standard.zxf", "Standard.zlb"):
            with open(os.path.join(FORMULAS, name), "rb") as f:
                data = f.read()
            with open(self.path(name), "wb") as f:
                f.write(data)
        first, second = self.path("first"), self.path("second")
        os.mkdir(first)
        os.mkdir(second)
        cache = self.path("cache.dat")
        runs = [self.render(EXAMPLES, "*", folder, "--cache", cache) for folder in (first, second)]
        self.assertGreaterEqual(len(runs[0]), 16)
        for line in runs[0]:
            self.assertEqual(line[1:4], ["2,3,4", "calculated", "120x90"], line[0])
        for line in runs[1]:
            # A hit goes straight to finished and calculates nothing.
            self.assertEqual(line[1:4], ["4", "cached", "120x90"], line[0])
            a = Image.open(os.path.join(first, line[0] + ".png")).convert("RGB")
            b = Image.open(os.path.join(second, line[0] + ".png")).convert("RGB")
            self.assertEqual(a.tobytes(), b.tobytes(), f"cached image of {line[0]}")
        # Not a blank image: a fractal has many colours.
        self.assertGreater(len(Image.open(os.path.join(first, "Default.png")).getcolors(100000)), 20)

    def test_the_set_size_is_fitted_into_the_preview_keeping_its_aspect(self):
        cases = [("wide", 800, 200, "120x30"), ("tall", 300, 600, "45x90"), ("same", 640, 480, "120x90")]
        text = "".join(parameter_set(name, width=w, height=h) for name, w, h, _ in cases)
        file = self.write("sizes.zpr", text)
        out = self.path("out")
        os.mkdir(out)
        lines = self.render(file, "*", out)
        self.assertEqual([(line[0], line[3]) for line in lines], [(name, size) for name, _, _, size in cases])
        with Image.open(os.path.join(out, "wide.png")) as image:
            self.assertEqual(image.size, (120, 30))

    def test_the_preview_matches_the_document_render(self):
        file = self.write("one.zpr", parameter_set("one", maxiter=60))
        self.render(file, "one", self.path("preview.png"))
        zvtest.run_driver("doc-render", file, "one", 120, 90, self.path("doc.png"), "--formulas", self.temp.name,
                          env=self.env)
        a = Image.open(self.path("preview.png")).convert("RGB")
        b = Image.open(self.path("doc.png")).convert("RGB")
        self.assertEqual(a.tobytes(), b.tobytes())


class FailureTest(PreviewCase):
    def test_a_folder_run_goes_on_past_broken_sets(self):
        self.write("Broken.zfm", "Broken {\r\ninit:\r\n  z = undefined_thing +\r\n}\r\n")
        text = (parameter_set("first") + parameter_set("missing_entry", entry="NoSuchFormula")
                + parameter_set("missing_file", formula_file="Nowhere.zfm")
                + parameter_set("does_not_compile", formula_file="Broken.zfm", entry="Broken")
                + "not_a_set {\r\nfractal:\r\n  width=0 height=0\r\n}\r\n\r\n"
                + parameter_set("last", center="0/0"))
        file = self.write("mixed.zpr", text)
        out = self.path("out")
        os.mkdir(out)
        lines = {line[0]: line for line in self.render(file, "*", out)}
        self.assertEqual(list(lines), ["first", "missing_entry", "missing_file", "does_not_compile", "not_a_set",
                                       "last"])
        for name in ("first", "last"):
            self.assertEqual(lines[name][2], "calculated", name)
            self.assertTrue(os.path.exists(os.path.join(out, name + ".png")), name)
        for name in ("missing_entry", "missing_file", "does_not_compile", "not_a_set"):
            line = lines[name]
            self.assertEqual(line[1].split(",")[-1], "5", name)
            self.assertEqual(line[2:5:2], ["failed", "Contains errors."], name)
            self.assertTrue(line[5].endswith("."), f"{name}: detail {line[5]!r}")
            self.assertFalse(os.path.exists(os.path.join(out, name + ".png")), name)
        self.assertIn("NoSuchFormula", lines["missing_entry"][5])
        self.assertIn("Nowhere.zfm", lines["missing_file"][5])
        self.assertIn("Broken", lines["does_not_compile"][5])

    def test_a_missing_entry_of_the_file_fails_with_its_message(self):
        file = self.write("one.zpr", parameter_set("one"))
        lines = self.render(file, "two", self.path("x.png"))
        self.assertEqual(lines[0][1:3], ["5", "failed"])
        self.assertIn("two", lines[0][5])


class CloseTest(PreviewCase):
    def test_closing_while_a_preview_calculates_ends_cleanly(self):
        # Deep enough to calculate for minutes on one thread; the close must not wait for it.
        file = self.write("slow.zpr", parameter_set("slow", center="-0.7453/0.1127", magn="2000", maxiter=2000000))
        cache = self.path("cache.dat")
        lines = self.render(file, "slow", self.path("x.png"), "--close-while-calculating", "--cache", cache,
                            "--size", "400x300")
        self.assertEqual(lines[-1], ["closed"])
        # Nothing was stored, and the file is a sound empty cache.
        out = zvtest.run_driver("preview-cache", cache, 400, 300, 10, input_bytes=b"dump\n").stdout.decode()
        self.assertEqual(out, "on 0\n")


if __name__ == "__main__":
    unittest.main()
