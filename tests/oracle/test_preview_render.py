"""The browser's previews through zvdriver preview-render: the states a preview goes through, a cache hit
that renders nothing and shows the same image, a thumbnail run over a folder's sets that goes on past a
missing or broken formula, a preview released while it calculates, and the previews of formulas,
colourings, transformations and gradients."""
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


# Entries of each kind, from textbook mathematics: the cubic Mandelbrot set, the angle and the modulus
# of the last z, the squaring map, and gradients of colour, of opacity alone and as a MAP palette.
FORMULA_FILE = """Cubic {
; z = z^3 + c
init:
  complex z = 0
loop:
  z = z * z * z + #pixel
bailout:
  |z| < 4
default:
  title = "Cubic"
  center = (0, 0)
  magn = 0.8
  maxiter = 100
}

Broken {
init:
  z = undefined_thing +
}
"""

COLORING_FILE = """Angle (outside) {
final:
  #index = atan2(#z) / (2 * #pi) + 0.5
}

Modulus (inside) {
final:
  #index = cabs(#z)
}
"""

TRANSFORMATION_FILE = """Square {
; Every point goes to its square.
transform:
  #pixel = #pixel * #pixel
}
"""

GRADIENT_FILE = """Primaries {
gradient:
  title="Primaries" smooth=no
  index=0 color=4294901760
  index=133 color=4278255360
  index=266 color=4278190335
opacity:
  smooth=no index=0 opacity=255
}

Fade {
opacity:
  smooth=no index=0 opacity=255 index=200 opacity=0
}
"""


def nearly_symmetric(image):
    """Whether turning the image half round leaves it nearly the same: pixel centres sit half a pixel off
    the origin, so a few pixels along edges differ."""
    turned = image.transpose(Image.Transpose.ROTATE_180)
    same = sum(all(abs(a - b) <= 12 for a, b in zip(p, q)) for p, q in zip(image.getdata(), turned.getdata()))
    return same >= 0.9 * image.width * image.height


class KindsTest(PreviewCase):
    def setUp(self):
        super().setUp()
        self.files = {"formula": self.write("Kinds.zfm", FORMULA_FILE),
                      "coloring": self.write("Kinds.zcl", COLORING_FILE),
                      "transformation": self.write("Kinds.zxf", TRANSFORMATION_FILE),
                      "gradient": self.write("Kinds.zgr", GRADIENT_FILE)}
        self.files["map"] = self.write("Green.map", "".join(f"{i} {255 - i} {i // 2}\n" for i in range(256)))

    def preview(self, file_kind, entry, kind, *extra):
        out = self.path(f"{entry or 'map'}-{kind}.png")
        result = zvtest.run_driver("preview-render", self.files[file_kind], entry, kind, out,
                                   "--formulas", self.temp.name, *extra, env=self.env)
        line = result.stdout.decode().splitlines()[0].split("\t")
        return line, (Image.open(out).convert("RGB") if os.path.exists(out) else None)

    def test_each_kind_calculates_a_picture_without_loading_a_set(self):
        for file_kind, entry, kind in [("formula", "Cubic", "formula"), ("coloring", "Angle", "outside"),
                                       ("coloring", "Angle", "coloring"), ("coloring", "Modulus", "inside"),
                                       ("transformation", "Square", "transformation"),
                                       ("gradient", "Primaries", "gradient"), ("gradient", "Fade", "gradient"),
                                       ("map", "", "gradient")]:
            with self.subTest(entry=entry, kind=kind):
                line, image = self.preview(file_kind, entry, kind)
                self.assertEqual(line[2:4], ["calculated", "120x90"], line)
                # Formula kinds never pass through "Loading...".
                self.assertNotIn("2", line[1].split(","), line)
                self.assertEqual(line[1].split(",")[-2:], ["3", "4"], line)
                self.assertEqual(image.size, (120, 90))

    def test_formula_and_colouring_previews_show_their_entry(self):
        cubic = self.preview("formula", "Cubic", "formula")[1]
        # The cubic set is symmetric under z -> -z, and its inside is one solid colour.
        self.assertEqual(cubic.getpixel((60, 45)), cubic.getpixel((59, 44)))
        self.assertTrue(nearly_symmetric(cubic))
        self.assertGreater(len(cubic.getcolors(100000)), 10)
        # Without a preview set, a colouring shows on the Mandelbrot set; a generic colouring as outside.
        outside = self.preview("coloring", "Angle", "outside")[1]
        generic = self.preview("coloring", "Angle", "coloring")[1]
        self.assertEqual(outside.tobytes(), generic.tobytes())
        self.assertGreater(len(outside.getcolors(100000)), 100)
        inside = self.preview("coloring", "Modulus", "inside")[1]
        self.assertNotEqual(inside.tobytes(), outside.tobytes())

    def test_a_transformation_bends_a_blue_and_white_checkerboard(self):
        image = self.preview("transformation", "Square", "transformation")[1]
        colors = dict((color, count) for count, color in image.getcolors())
        self.assertEqual(set(colors), {(104, 104, 190), (255, 255, 255)})
        self.assertTrue(0.3 < colors[(255, 255, 255)] / (120 * 90) < 0.7, colors)
        # Squaring bends the squares: rows of a plain checkerboard would repeat every few rows.
        rows = [bytes(image.crop((0, y, 120, y + 1)).tobytes()) for y in range(90)]
        self.assertGreater(len(set(rows)), 30)

    def test_gradients_run_from_left_to_right_over_a_checkerboard(self):
        image = self.preview("gradient", "Primaries", "gradient")[1]
        near = lambda a, b: all(abs(x - y) <= 8 for x, y in zip(a, b))
        for x, color in [(0, (255, 0, 0)), (40, (0, 255, 0)), (80, (0, 0, 255))]:
            self.assertTrue(near(image.getpixel((x, 45)), color), (x, image.getpixel((x, 45))))
        # Every column is one colour: the gradient is opaque.
        self.assertTrue(all(len(set(image.getpixel((x, y)) for y in range(90))) == 1 for x in range(120)))
        # Opacity alone shows white fading into the grey and white checkerboard.
        fade = self.preview("gradient", "Fade", "gradient")[1]
        self.assertEqual({fade.getpixel((0, y)) for y in range(90)}, {(255, 255, 255)})
        right = {fade.getpixel((59, y)) for y in range(90)}
        self.assertEqual(len(right), 2, right)
        self.assertIn((255, 255, 255), right)
        # A MAP palette is read whole: green on the left to pink on the right.
        palette = self.preview("map", "", "gradient")[1]
        self.assertTrue(near(palette.getpixel((0, 45)), (0, 255, 0)), palette.getpixel((0, 45)))
        self.assertGreater(palette.getpixel((119, 45))[0], 200)

    def test_a_formula_that_fails_keeps_its_placeholder(self):
        for entry, detail in [("Broken", ""), ("NoSuchEntry", "NoSuchEntry")]:
            with self.subTest(entry=entry):
                line, image = self.preview("formula", entry, "formula")
                self.assertEqual(line[1].split(",")[-1], "5", line)
                self.assertEqual(line[2:5:2], ["failed", "Contains errors."], line)
                self.assertIn(detail, line[5])
                self.assertIsNone(image)

    def test_a_run_over_a_formula_file_loads_the_preview_set_once(self):
        quartic = FORMULA_FILE.replace("Cubic", "Quartic").replace("z * z * z +", "z * z * z * z +")
        formulas = self.write("Two.zfm", FORMULA_FILE.split("Broken")[0] + quartic.split("Broken")[0])
        base = self.write("Set.zpr", parameter_set("Base", center="0/0", magn="0.7", maxiter=50, width=400, height=300))
        out = self.path("run")
        os.mkdir(out)
        result = zvtest.run_driver("preview-render", formulas, "*", "formula", out, "--formulas", self.temp.name,
                                   "--preview-set", base, "Base", env=self.env)
        lines = result.stdout.decode().splitlines()
        self.assertEqual([line.split("\t")[:3:2] for line in lines[:-1]],
                         [["Cubic", "calculated"], ["Quartic", "calculated"]])
        # The second entry took over the first one's document.
        self.assertEqual(lines[-1], "set-reads 1")
        pictures = {}
        for entry in ("Cubic", "Quartic"):
            single = self.path(entry + ".png")
            zvtest.run_driver("preview-render", formulas, entry, "formula", single, "--formulas", self.temp.name,
                              "--preview-set", base, "Base", env=self.env)
            pictures[entry] = Image.open(os.path.join(out, entry + ".png")).convert("RGB")
            # The same picture as from a document of its own.
            self.assertEqual(pictures[entry].tobytes(), Image.open(single).convert("RGB").tobytes(), entry)
        self.assertNotEqual(pictures["Cubic"].tobytes(), pictures["Quartic"].tobytes())

    def test_a_second_formula_preview_comes_from_the_cache(self):
        cache = self.path("cache.dat")
        first, a = self.preview("coloring", "Angle", "outside", "--cache", cache)
        second, b = self.preview("coloring", "Angle", "outside", "--cache", cache)
        self.assertEqual((first[2], second[2]), ("calculated", "cached"))
        self.assertEqual(second[1], "4")
        self.assertEqual(a.tobytes(), b.tobytes())
        # The key holds the kind: the same entry as an inside colouring is another preview.
        self.assertEqual(self.preview("coloring", "Angle", "inside", "--cache", cache)[0][2], "calculated")


if __name__ == "__main__":
    unittest.main()
