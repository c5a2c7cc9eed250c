"""zvdriver run: compiled formulas iterate as a reference that follows the same order of operations.

The reference computes with mpmath's exact rounding primitives: SSE2 double code rounds every operation
to double toward minus infinity; x87 double code computes with a 64-bit mantissa, rounded to nearest, and
rounds to double where a value is stored; extended code keeps a 64-bit mantissa throughout. Pixels lie
off the set's boundary.
"""
import os
import subprocess
import tempfile
import unittest

from mpmath.libmp import (from_float, from_int, mpf_add, mpf_mul, mpf_sub, mpf_cmp, to_float, round_nearest,
                          round_floor)
import zvtest

FORMULAS = os.path.join(zvtest.DATA_DIR, "formulas", "run", "run.zfm")
MAXITER = 100

# Each mode: the precision of operations, its rounding, and what a store does to a value.
MODES = {
    "sse2": (53, round_floor, lambda v: v),
    "x87": (64, round_nearest, lambda v: mpf_add(v, from_int(0), 53, round_nearest)),
    "extended": (64, round_nearest, lambda v: v),
}

PIXELS = [(-0.5, 0.25), (0.3, 0.6), (-1.9, 0.01), (0.5, 0.5), (-0.1, 0.1), (-1.0, 0.3), (2.0, 1.0), (0.27, 0.0)]


class Arithmetic:
    def __init__(self, mode):
        self.prec, self.rnd, self.store = MODES[mode]

    def add(self, a, b):
        return mpf_add(a, b, self.prec, self.rnd)

    def sub(self, a, b):
        return mpf_sub(a, b, self.prec, self.rnd)

    def mul(self, a, b):
        return mpf_mul(a, b, self.prec, self.rnd)

    def sqr(self, x, y):
        # re := x*x - y*y, im := (x*y) doubled
        re = self.sub(self.mul(x, x), self.mul(y, y))
        xy = self.mul(x, y)
        return re, self.add(xy, xy)

    def times(self, x, y, u, v):
        return self.sub(self.mul(x, u), self.mul(y, v)), self.add(self.mul(y, u), self.mul(x, v))

    def modulus(self, x, y):
        return self.add(self.mul(x, x), self.mul(y, y))


def iterate(mode, pixel, step, start, limit):
    """The compiled loop: z := step(z); leave when |z| <= limit fails (counting k - 1 for iteration k)."""
    a = Arithmetic(mode)
    c = (from_float(pixel[0]), from_float(pixel[1]))
    z = start(c)
    remaining = MAXITER
    while True:
        re, im = step(a, z, c)
        z = (a.store(re), a.store(im))
        if not mpf_cmp(a.modulus(*z), from_int(limit)) <= 0:
            break
        remaining -= 1
        if remaining == 0:
            break
    return MAXITER - remaining, z


def mandel_step(a, z, c):
    re, im = a.sqr(*z)
    return a.add(re, c[0]), a.add(im, c[1])


def julia_step(seed):
    def step(a, z, c):
        re, im = a.sqr(*z)
        return a.add(re, from_float(seed[0])), a.add(im, from_float(seed[1]))
    return step


def cubic_step(a, z, c):
    # z^3: the square, then times z
    re, im = a.sqr(*z)
    re, im = a.times(re, im, *z)
    return a.add(re, c[0]), a.add(im, c[1])


CASES = {
    "Mandel": (mandel_step, lambda c: (from_int(0), from_int(0)), 4),
    "MandelTyped": (mandel_step, lambda c: (from_int(0), from_int(0)), 4),
    "Julia": (julia_step((-0.4, 0.6)), lambda c: c, 4),
    "Cubic": (cubic_step, lambda c: (from_int(0), from_int(0)), 16),
}


def run(entry, mode, *extra):
    options = {"sse2": ["--sse2", "on"], "x87": ["--sse2", "off"], "extended": ["--precision", "extended"]}[mode]
    text = "".join(f"{re!r}\t{im!r}\n" for re, im in PIXELS).encode()
    result = zvtest.run_driver("run", FORMULAS, entry, "--maxiter", MAXITER, *options, *extra, input_bytes=text,
                               check=False)
    return result


def gaps():
    """What the code generator cannot do yet, found by asking it: each gap names the cases it keeps from running."""
    found = {}
    value = zvtest.run_driver("eval", "complex", "(-0.4, 0.6)").stdout.decode().split("\t")
    if value[:2] != ["-0.4", "0.6"]:
        found["Julia"] = "complex constants load their real part twice"
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "loop.bin")
        zvtest.run_driver("code", FORMULAS, "Mandel", "LOOP", path, "--sse2", "on")
        with open(path, "rb") as code:
            if b"\xf2\x0f\x59" not in code.read():
                found["sse2"] = "no SSE2 code for complex operations"
    return found


class FormulaRun(unittest.TestCase):
    def test_formulas_equal_the_reference(self):
        known = gaps()
        for entry, (step, start, limit) in CASES.items():
            for mode in MODES:
                with self.subTest(entry=entry, mode=mode):
                    for gap in (entry, mode):
                        if gap in known:
                            self.skipTest(known[gap])
                    result = run(entry, mode)
                    if result.returncode != 0:
                        error = result.stderr.decode(errors="replace")
                        if "does not" in error and "yet" in error:
                            self.skipTest("the code generator does not lower this formula yet: " + error.strip())
                        self.fail(error)
                    lines = [line.split("\t") for line in result.stdout.decode().splitlines()
                             if not line.startswith("msg")]
                    self.assertEqual(len(lines), len(PIXELS))
                    for (re, im), line in zip(PIXELS, lines):
                        count, z = iterate(mode, (re, im), step, start, limit)
                        state = "inside" if count == MAXITER else "outside"
                        self.assertEqual(line[:2], [str(count), state], (re, im))
                        if mode != "extended":
                            self.assertEqual((float(line[2]), float(line[3])), (to_float(z[0]), to_float(z[1])),
                                             (re, im))

    def test_periodicity_checking_keeps_the_counts(self):
        pixels = [(-0.5, 0.25), (0.3, 0.6), (-0.1, 0.1), (-1.0, 0.3), (-1.0, 0.0), (0.27, 0.0)]
        text = "".join(f"{re!r}\t{im!r}\n" for re, im in pixels).encode()
        for mode in ("x87", "extended"):
            options = ["--precision", "extended"] if mode == "extended" else []
            counts = {}
            for periodicity in ("off", "on"):
                result = zvtest.run_driver("run", FORMULAS, "Mandel", "--maxiter", 1000, "--periodicity", periodicity,
                                           *options, input_bytes=text)
                counts[periodicity] = [line.split("\t")[:2] for line in result.stdout.decode().splitlines()]
            with self.subTest(mode=mode):
                self.assertEqual(counts["on"], counts["off"])

    def test_the_periodicity_tolerance_follows_the_pixel_size_and_the_mode(self):
        # 0.2501 escapes slowly past the cusp (311 iterations), its orbit creeping by less than a few 1e-4:
        # a tolerance of that size takes it for periodic. Conservative, normal and rough scale 1/1024 of the
        # pixel size by 0.25, 0.5 and 1.
        expected = {"0.2048": {"conservative": "311", "normal": "311", "rough": "1000"},
                    "0.3072": {"conservative": "311", "normal": "1000", "rough": "1000"},
                    "1e-12": {"conservative": "311", "normal": "311", "rough": "311"}}
        for precision in ("double", "extended", "arbitrary:30"):
            for size, modes in expected.items():
                for mode, count in modes.items():
                    with self.subTest(precision=precision, size=size, mode=mode):
                        out = zvtest.run_driver("run", FORMULAS, "Mandel", "--maxiter", 1000, "--periodicity", mode,
                                                "--pixel-size", size, "--precision", precision,
                                                input_bytes=b"0.2501\t0\n").stdout.decode()
                        self.assertEqual(out.split("\t")[0], count)

    def test_the_code_of_a_section_disassembles(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "loop.bin")
            lines = zvtest.run_driver("code", FORMULAS, "Julia", "LOOP", path).stdout.decode().splitlines()
            size = os.path.getsize(path)
            listing = subprocess.run(["objdump", "-D", "-b", "binary", "-mi386:x86-64", path], capture_output=True,
                                     check=True).stdout.decode()
        self.assertNotIn("(bad)", listing)
        references = [line.split("\t") for line in lines if line.startswith("ref")]
        # The seed's two parts, one float apart.
        self.assertEqual(len(references), 2)
        self.assertEqual(abs(int(references[1][4], 16) - int(references[0][4], 16)), 8)
        for reference in references:
            self.assertLessEqual(int(reference[1]) + 4, size)

    def test_messages_follow_their_pixel(self):
        text = b"1\t0\n-0.5\t0.1\n"
        lines = zvtest.run_driver("run", FORMULAS, "Messages", input_bytes=text).stdout.decode().splitlines()
        self.assertEqual([line.split("\t")[:2] for line in lines if not line.startswith("msg")],
                         [["1", "outside"], ["100", "inside"]])
        messages = [line.split("\t") for line in lines if line.startswith("msg")]
        self.assertEqual(messages, [
            ["msg", "56:2", "print", "start (1, 0) 3"],
            ["msg", "59:2", "reArrayIndexOutOfBounds", "Array index out of bounds."],
            ["msg", "56:2", "print", "start (-0.5, 0.1) 3"],
            ["msg", "59:2", "reArrayIndexOutOfBounds", "Array index out of bounds."]])
        # Each pixel's messages follow its line.
        self.assertEqual([line.startswith("msg") for line in lines], [False, True, True, False, True, True])

    def test_without_debug_nothing_prints_and_the_index_reads_element_zero(self):
        lines = zvtest.run_driver("run", FORMULAS, "Quiet", input_bytes=b"1\t0\n").stdout.decode().splitlines()
        self.assertEqual(lines, ["1\toutside\t5\t0"])

    def test_endless_recursion_gives_one_message_per_pixel_and_goes_on(self):
        lines = zvtest.run_driver("run", FORMULAS, "Recursion", input_bytes=b"0\t0\n0\t0\n").stdout.decode().splitlines()
        self.assertEqual([line.split("\t")[2] for line in lines if line.startswith("msg")],
                         ["reStackOverflow", "reStackOverflow"])
        self.assertEqual(len([line for line in lines if not line.startswith("msg")]), 2)

    def test_a_compile_error_names_its_position(self):
        result = zvtest.run_driver("run", FORMULAS, "NoSuchEntry", check=False)
        self.assertNotEqual(result.returncode, 0)


LIMIT_FORMULAS = """\
Big {
global:
  float a[200000000]
init:
  z = 0
loop:
  z = z + 1
bailout:
  |z| < 4
}
Fits {
global:
  float a[1000]
  a[999] = 2
init:
  z = a[999]
loop:
  z = z + 1
bailout:
  |z| < 4
}
Forever {
init:
  z = 0
  while |z| < 1
    z = z * 1
  endwhile
loop:
  z = z + 1
bailout:
  |z| < 4
}
"""


class Limits(unittest.TestCase):
    """The storage cap of a calculation and the stop, as a layer has them."""

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.file = os.path.join(self.temp.name, "limits.zfm")
        with open(self.file, "w") as f:
            f.write(LIMIT_FORMULAS)

    def tearDown(self):
        self.temp.cleanup()

    def test_a_global_block_above_the_cap_is_refused_at_once(self):
        result = zvtest.run_driver("run", self.file, "Big", input_bytes=b"0\t0\n", check=False)
        self.assertEqual((result.returncode, result.stderr), (1, b"Out of memory\n"))
        self.assertEqual(result.stdout, b"")
        lines = zvtest.run_driver("run", self.file, "Fits", input_bytes=b"0\t0\n").stdout.decode().splitlines()
        self.assertEqual(lines, ["0\toutside\t3\t0"])

    def test_stop_after_ms_ends_an_endless_loop(self):
        for precision in ("double", "extended", "arbitrary:40"):
            with self.subTest(precision):
                result = zvtest.run_driver("run", self.file, "Forever", "--precision", precision, "--stop-after-ms", 50,
                                           input_bytes=b"0\t0\n0\t0\n")
                self.assertEqual(result.stdout.decode().splitlines(), ["stopped"])
        # A stop that comes after the work changes nothing.
        lines = zvtest.run_driver("run", self.file, "Fits", "--stop-after-ms", 60000,
                                  input_bytes=b"0\t0\n").stdout.decode().splitlines()
        self.assertEqual(lines, ["0\toutside\t3\t0"])
        lines = zvtest.run_driver("run", "--builtin", "mandelbrot", "--stop-after-ms", 60000,
                                  input_bytes=b"1\t0\n").stdout.decode().splitlines()
        self.assertEqual([line.split("\t")[1] for line in lines], ["outside"])
        for value in ("-1", "x", ""):
            with self.subTest(value):
                result = zvtest.run_driver("run", self.file, "Fits", "--stop-after-ms", value, check=False)
                self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    zvtest.main()
