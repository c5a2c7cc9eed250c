"""zvdriver run and eval at arbitrary precision ("--precision arbitrary:DIGITS") against mpmath.

Iteration counts of a compiled formula at 30 and 100 digits equal mpmath's on pixels where mpmath at 30
and 60 digits agrees (pixels whose counts depend on the last digits are left out, since the compiled
arithmetic cuts where mpmath rounds). A pixel 1e-40 beside -2, which double precision reads as -2 itself
(inside), escapes at arbitrary precision when mpmath says it does.
"""
import os
import unittest

import mpmath
from mpmath import mpf

import zvtest

FORMULAS = os.path.join(zvtest.DATA_DIR, "formulas", "run", "run.zfm")
ARRAYS = os.path.join(zvtest.DATA_DIR, "formulas", "huge", "arrays.zfm")
MAXITER = 200
PIXELS = [("-0.5", "0.25"), ("0.3", "0.6"), ("-1.9", "0.01"), ("-0.1", "0.1"), ("-1.0", "0.3"),
          ("-0.75", "0.1"), ("0.26", "0.0015"), ("-1.25", "0.05"), ("-0.1011", "0.9563"), ("0.37", "-0.1")]
DEEP = ("-2.0000000000000000000000000000000000000001", "0")


def iterate(pixel, digits, maxiter=MAXITER):
    """The compiled Mandel loop: z := z^2 + c; leave when |z|^2 <= 4 fails; the count as #numiter."""
    with mpmath.workdps(digits):
        c = mpmath.mpc(mpf(pixel[0]), mpf(pixel[1]))
        z = mpmath.mpc(0)
        remaining = maxiter
        while True:
            z = z * z + c
            if not z.real ** 2 + z.imag ** 2 <= 4:
                break
            remaining -= 1
            if remaining == 0:
                break
        return maxiter - remaining, z


def run(precision, pixels, maxiter=MAXITER):
    text = "".join(f"{re}\t{im}\n" for re, im in pixels).encode()
    out = zvtest.run_driver("run", FORMULAS, "Mandel", "--precision", precision, "--maxiter", maxiter,
                            input_bytes=text).stdout.decode()
    return [line.split("\t") for line in out.splitlines() if not line.startswith("msg")]


def evaluate(precision, *args):
    return zvtest.run_driver("eval", "--precision", precision, *args).stdout.decode().splitlines()[0].split("\t")


class HugeRun(unittest.TestCase):
    def test_counts_equal_mpmath_where_the_reference_is_stable(self):
        stable = [p for p in PIXELS if iterate(p, 30)[0] == iterate(p, 60)[0]]
        self.assertGreaterEqual(len(stable), 8)
        for digits in (30, 100):
            lines = run(f"arbitrary:{digits}", stable)
            self.assertEqual(len(lines), len(stable))
            for pixel, line in zip(stable, lines):
                count, z = iterate(pixel, digits)
                with self.subTest(digits=digits, pixel=pixel):
                    self.assertEqual(line[:2], [str(count), "inside" if count == MAXITER else "outside"])
                    # z at the run's digits: the decimal text has them all, and agrees far beyond double.
                    with mpmath.workdps(digits + 10):
                        got = mpmath.mpc(mpf(line[2]), mpf(line[3]))
                        self.assertLess(abs(got - z), mpf(10) ** (-(digits // 2)) * max(1, abs(z)))

    def test_a_pixel_that_double_precision_cannot_separate_is_separated(self):
        self.assertEqual(run("double", [DEEP])[0][:2], [str(MAXITER), "inside"])
        count, _ = iterate(DEEP, 100)
        self.assertLess(count, MAXITER)
        self.assertEqual(count, iterate(DEEP, 60)[0])
        for digits in (60, 100):
            with self.subTest(digits=digits):
                self.assertEqual(run(f"arbitrary:{digits}", [DEEP])[0][:2], [str(count), "outside"])

    def test_arrays_of_numbers_keep_their_elements(self):
        # A dynamic array set to 10, 5 and 20 elements: element 3 written before the shrink lies below the
        # new length and keeps its value, element 12 reads 0; a static complex array.
        for entry, expected in (("Regrow", ["3", "1.5"]), ("Static", ["1.5", "-1"])):
            for digits in (30, 200):
                with self.subTest(entry=entry, digits=digits):
                    out = zvtest.run_driver("run", ARRAYS, entry, "--precision", f"arbitrary:{digits}",
                                            input_bytes=b"0.25\t-0.5\n").stdout.decode().splitlines()
                    self.assertEqual(out[0].split("\t")[2:], expected)

    def test_eval_prints_at_the_runs_digits(self):
        third = "0." + "3" * 50
        self.assertEqual(evaluate("arbitrary:50", "float", "1/3"), [third, "folded"])
        self.assertEqual(evaluate("arbitrary:50", "float", "a/3", "a:float=1"), [third, "run"])
        for args in (["sqrt(a + flip(b))", "a:float=-2", "b:float=1"], ["sqrt(z)", "z:complex=-2/1"],
                     ["sqrt((-2, 1))"]):
            with self.subTest(args=args):
                re, im, how = evaluate("arbitrary:60", "complex", *args)
                with mpmath.workdps(70):
                    expected = mpmath.sqrt(mpmath.mpc(-2, 1))
                    self.assertLess(abs(mpmath.mpc(mpf(re), mpf(im)) - expected), mpf(10) ** -55)
                self.assertEqual(how, "run" if len(args) > 1 else "folded")
        # Halves round away from zero here.
        self.assertEqual(evaluate("arbitrary:50", "int", "round(x)", "x:float=-2.5"), ["-3", "run"])
        # The digits are clamped to 2 .. 16384 as PRECISION is.
        self.assertEqual(evaluate("arbitrary:1", "float", "1/3"), ["0.33", "folded"])
        self.assertEqual(len(evaluate("arbitrary:16385", "float", "a/3", "a:float=1")[0]), 2 + 16384)

    def test_a_malformed_precision_is_a_usage_error(self):
        for value in ("arbitrary:", "arbitrary:x", "arbitrary:12x", "huge"):
            with self.subTest(value=value):
                result = zvtest.run_driver("eval", "--precision", value, "float", "1", check=False)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(b"precision", result.stderr)


if __name__ == "__main__":
    zvtest.main()
