"""The standard formulas the program carries: every entry compiles at every precision, and the classic
escape-time and convergent formulas iterate as their published definitions do.

The model iterates each definition in mpmath at 50 digits and counts as the compiled loop does: an
iteration whose result fails the bailout test is not counted; maxiter counted iterations end the pixel
inside. A grid point whose count changes when the pixel moves by 1e-9 lies too close to a boundary for
any two computations to agree and is left out; most points of each grid are kept.
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

import mpmath
from mpmath import mpc, mpf
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "documents")
FORMULAS = os.path.join(DOCUMENTS, "Formulas")
PRECISIONS = ["double", "extended", "arbitrary:30"]


def entry_names(path):
    """The entries of an entry file, in file order: classes by class name, the comment left out."""
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^(class\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*(\(.*\))?\s*\{", line)
            if m and m.group(2).lower() != "comment":
                names.append(m.group(2))
    return names


class EveryEntryCompiles(unittest.TestCase):
    def check_file(self, name):
        path = os.path.join(FORMULAS, name)
        names = entry_names(path)
        self.assertGreater(len(names), 2, name)
        for entry in names:
            with self.subTest(entry=entry):
                out = zvtest.run_driver("check", path, entry).stdout.decode()
                # Neither errors nor warnings: the standard files are the examples users learn from.
                self.assertEqual(out, "", f"{name} {entry}")
        return names

    def test_formulas_run_at_every_precision(self):
        path = os.path.join(FORMULAS, "Standard.zfm")
        for entry in self.check_file("Standard.zfm"):
            if entry in ("Mandelbrot", "Julia"):
                continue  # the built-in loops, run by their own tests
            for precision in PRECISIONS:
                with self.subTest(entry=entry, precision=precision):
                    out = zvtest.run_driver("run", path, entry, "--precision", precision, "--maxiter", 20,
                                            input_bytes=b"0.1875\t0.3125\n-1.25\t0.0625\n").stdout.decode()
                    rows = [line for line in out.splitlines() if not line.startswith("msg")]
                    self.assertEqual(len(rows), 2, out)
                    self.assertNotIn("msg", out, out)

    def test_colourings_transformations_and_classes_compile(self):
        for name in ("Standard.zcl", "Standard.zxf", "Standard.zlb", os.path.join("Public", "Public.zlb")):
            self.check_file(name)

    def slot_compile(self, path, entry, *options):
        for precision in ("double", "extended", "arbitrary:40"):
            with self.subTest(entry=entry, options=options, precision=precision):
                result = zvtest.run_driver("slot-compile", path, entry, "--precision", precision, *options, check=False)
                self.assertEqual((result.returncode, result.stdout.decode()), (0, "ok\n"), result.stderr.decode())

    def test_colourings_transformations_and_classes_generate_code_at_every_precision(self):
        # As the layer's slots compile them: colourings and transformations through code generation.
        for name in ("Standard.zcl", "Standard.zxf"):
            path = os.path.join(FORMULAS, name)
            for entry in entry_names(path):
                self.slot_compile(path, entry)
        # The classes, each through a colouring that makes an object of it.
        traps = os.path.join(FORMULAS, "Standard.zcl")
        for shape in entry_names(os.path.join(FORMULAS, "Standard.zlb")):
            self.slot_compile(traps, "OrbitTraps", "--param", f"shape=Standard.zlb:{shape}")
        with tempfile.TemporaryDirectory() as temp:
            shutil.copy(os.path.join(FORMULAS, "Public", "Public.zlb"), temp)
            waves = os.path.join(temp, "Waves.zcl")
            with open(waves, "w") as f:
                f.write(WAVE_COLOURING)
            for wave in entry_names(os.path.join(temp, "Public.zlb")):
                self.slot_compile(waves, "Wave", "--param", f"wave=Public.zlb:{wave}")


# A colouring that uses a wave of the public class library.
WAVE_COLOURING = """Wave {
global:
  import "Public.zlb"
  Waveform w = new @wave
final:
  #index = w.Value(#numiter * 0.05)
default:
  Waveform param wave
    default = Waveform
  endparam
}
"""


def layer_text(outside, transform=""):
    """A small Mandelbrot of the standard formula with an outside colouring, and a transformation."""
    mapping = "center=-0.5/0 magn=1" + (" transforms=1\ntransform:\n  " + transform if transform else "")
    return ("T {\nfractal:\n  width=48 height=36 layers=1\nlayer:\n  caption=\"L\" method=multipass\n"
            f"mapping:\n  {mapping}\nformula:\n  filename=\"Standard.zfm\" entry=\"Mandelbrot\" maxiter=60\n"
            f"outside:\n  {outside}\n}}\n")


class RunAtArbitraryPrecision(unittest.TestCase):
    """Each colouring and transformation, run in a layer at double and at arbitrary precision, paints
    a picture, the same at both precisions but for pixels on a band's edge."""

    def render(self, folder, text, arbitrary):
        par = os.path.join(folder, "t.zpr")
        with open(par, "w") as f:
            f.write(text)
        out = os.path.join(folder, f"{arbitrary}.png")
        zvtest.run_driver("doc-render", par, "T", 48, 36, out, "--formulas", FORMULAS, "--arbitrary", arbitrary,
                          env={"XDG_CONFIG_HOME": os.path.join(folder, "config")})
        with Image.open(out) as image:
            return list(image.convert("RGB").getdata())

    def test_every_colouring_and_transformation(self):
        cases = [(f'filename="Standard.zcl" entry="{e}"', "") for e in entry_names(os.path.join(FORMULAS, "Standard.zcl"))]
        cases += [('filename="Standard.zcl" entry="Smooth"', f'filename="Standard.zxf" entry="{e}"')
                  for e in entry_names(os.path.join(FORMULAS, "Standard.zxf"))]
        with tempfile.TemporaryDirectory() as temp:
            for outside, transform in cases:
                with self.subTest(outside=outside, transform=transform):
                    text = layer_text(outside, transform)
                    double, arbitrary = self.render(temp, text, "never"), self.render(temp, text, "always")
                    self.assertGreater(len(set(arbitrary)), 8, "the picture is nearly flat")
                    same = sum(all(abs(a - b) <= 8 for a, b in zip(p, q)) for p, q in zip(double, arbitrary))
                    self.assertGreater(same, 0.9 * len(double))


# ---- the published definitions


def power(z, p):
    return z ** p if z != 0 else mpc(0)


def mandelbrot_power(p):
    return lambda c: (mpc(0), lambda z, s: power(z, p) + c, lambda z, s: abs(z) ** 2 <= 1e4)


def julia_power(seed, p):
    return lambda c: (c, lambda z, s: power(z, p) + seed, lambda z, s: abs(z) ** 2 <= 1e4)


def burning_ship(c):
    return mpc(0), lambda z, s: mpc(abs(z.real), abs(z.imag)) ** 2 + c, lambda z, s: abs(z) ** 2 <= 1e4


def tricorn(c):
    return mpc(0), lambda z, s: mpmath.conj(z) ** 2 + c, lambda z, s: abs(z) ** 2 <= 1e4


def phoenix(c):
    state = {"older": mpc(0)}

    def step(z, s):
        new = z * z + mpf("0.5667") + mpf("-0.5") * state["older"]
        state["older"] = z
        return new
    return c, step, lambda z, s: abs(z) ** 2 <= 1e4


def magnet1(c):
    return (mpc(0), lambda z, s: ((z * z + c - 1) / (2 * z + c - 2)) ** 2,
            lambda z, s: abs(z) ** 2 <= 1e4 and abs(z - 1) ** 2 > mpf("1e-8"))


def newton3(c):
    state = {"old": mpc(0)}

    def step(z, s):
        state["old"] = z
        return z - (z ** 3 - 1) / (3 * z ** 2)
    return c, step, lambda z, s: abs(z - state["old"]) ** 2 > mpf("1e-10")


def nova3(c):
    state = {"old": mpc(0)}

    def step(z, s):
        state["old"] = z
        return z - (z ** 3 - 1) / (3 * z ** 2) + c
    return mpc(1), step, lambda z, s: abs(z - state["old"]) ** 2 > mpf("1e-10")


def lambda_julia(c):
    lam = mpc("0.85", "0.6")
    return c, lambda z, s: lam * z * (1 - z), lambda z, s: abs(z) ** 2 <= 1e4


def spider(c):
    state = {"c": c}

    def step(z, s):
        z = z * z + state["c"]
        state["c"] = state["c"] / 2 + z
        return z
    return c, step, lambda z, s: abs(z) ** 2 <= 1e4


def barnsley1(c):
    seed = mpc("0.6", "1.1")
    return c, lambda z, s: (z - 1) * seed if z.real >= 0 else (z + 1) * seed, lambda z, s: abs(z) ** 2 <= 4


def barnsley3(c):
    seed = mpc("0.1", "0.36")

    def step(z, s):
        x, y = z.real, z.imag
        if x > 0:
            return mpc(x * x - y * y - 1, 2 * x * y)
        return mpc(x * x - y * y - 1 + seed.real * x, 2 * x * y + seed.imag * x)
    return c, step, lambda z, s: abs(z) ** 2 <= 4


# entry, driver parameters, model, maxiter, grid (x0, x1, y0, y1)
CLASSICS = [
    ("MandelbrotPower", ["power=2/0"], mandelbrot_power(2), 60, (-2.0, 0.5, -1.2, 1.2)),
    ("MandelbrotPower", ["power=3/0"], mandelbrot_power(3), 60, (-1.4, 1.4, -1.4, 1.4)),
    ("JuliaPower", ["seed=-0.5/0.5", "power=3/0"], julia_power(mpc("-0.5", "0.5"), 3), 60, (-1.4, 1.4, -1.4, 1.4)),
    ("BurningShip", [], burning_ship, 60, (-2.2, 1.2, -2.0, 1.0)),
    ("Tricorn", [], tricorn, 60, (-2.0, 1.5, -1.6, 1.6)),
    ("Phoenix", [], phoenix, 60, (-1.6, 1.6, -1.2, 1.2)),
    ("Magnet1", [], magnet1, 60, (-1.0, 4.0, -2.0, 2.0)),
    ("Newton", [], newton3, 40, (-1.5, 1.5, -1.5, 1.5)),
    ("Nova", [], nova3, 60, (-1.5, 0.7, -1.0, 1.0)),
    ("Lambda", [], lambda_julia, 60, (-0.4, 1.4, -0.8, 0.8)),
    ("Spider", [], spider, 60, (-2.0, 1.0, -1.2, 1.2)),
    ("Barnsley1", [], barnsley1, 60, (-1.5, 1.5, -1.5, 1.5)),
    ("Barnsley3", [], barnsley3, 60, (-2.0, 2.0, -1.5, 1.5)),
]


def model_count(make, pixel, maxiter):
    z, step, bailout = make(pixel)
    n = 0
    while n < maxiter:
        z = step(z, None)
        if not bailout(z, None):
            return n, "outside"
        n += 1
    return maxiter, "inside"


def grid(box, columns=9, rows=7):
    x0, x1, y0, y1 = box
    # Binary fractions, read alike by every precision.
    return [(round((x0 + (x1 - x0) * (i + 0.5) / columns) * 1024) / 1024,
             round((y0 + (y1 - y0) * (j + 0.5) / rows) * 1024) / 1024)
            for j in range(rows) for i in range(columns)]


class ClassicFormulas(unittest.TestCase):
    def test_counts_equal_the_published_definitions(self):
        mpmath.mp.dps = 50
        path = os.path.join(FORMULAS, "Standard.zfm")
        for entry, params, make, maxiter, box in CLASSICS:
            pixels = grid(box)
            expected, kept = {}, []
            for pixel in pixels:
                c = mpc(repr(pixel[0]), repr(pixel[1]))
                try:
                    count = model_count(make, c, maxiter)
                    near = [model_count(make, c + d, maxiter) for d in (mpc("1e-9", 0), mpc(0, "1e-9"))]
                except ZeroDivisionError:
                    continue  # a pole of the formula: no defined orbit to compare
                if all(n == count for n in near):
                    expected[pixel] = count
                    kept.append(pixel)
            self.assertGreater(len(kept), len(pixels) * 2 // 3, entry)
            self.assertGreater(len({expected[p] for p in kept}), 3, f"{entry}: the grid shows no structure")
            text = "".join(f"{x!r}\t{y!r}\n" for x, y in kept).encode()
            options = [a for p in params for a in ("--param", p)]
            for precision in PRECISIONS:
                out = zvtest.run_driver("run", path, entry, "--precision", precision, "--maxiter", maxiter,
                                        "--periodicity", "off", *options, input_bytes=text).stdout.decode()
                rows = [line.split("\t") for line in out.splitlines() if not line.startswith("msg")]
                self.assertEqual(len(rows), len(kept), out)
                for pixel, row in zip(kept, rows):
                    with self.subTest(entry=entry, params=params, precision=precision, pixel=pixel):
                        self.assertEqual((int(row[0]), row[1]), expected[pixel])


if __name__ == "__main__":
    zvtest.main()
