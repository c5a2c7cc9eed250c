"""Arbitrary-precision twins of the run-time routines (zvdriver hugetwin) against mpmath, at 50 and 500
digits, each run through the call sequence of generated code.

The arithmetic cuts instead of rounding and the twins chain several operations, so a result may be off
by a few units of its last digits; the bound allows eight digits, relative to the result's scale.
"""
import unittest

import mpmath
from mpmath import mpc, mpf

import zvtest


def run_lines(lines):
    text = "".join(line + "\n" for line in lines).encode()
    out = zvtest.run_driver("hugetwin", input_bytes=text).stdout.decode().splitlines()
    if len(out) != len(lines):
        raise AssertionError(f"expected {len(lines)} lines, got {len(out)}")
    return out


def truncated_modulo(x, y):
    q = x / y
    return x - y * (mpmath.floor(q) if q > 0 else mpmath.ceil(q))


def pair(z):
    return [z.real, z.imag]


X = ["0.75", "-0.5"]
XY = ["0.75", "-0.5", "1.25", "0.4"]
XF = ["0.75", "-0.5", "1.5"]
FX = ["1.5", "0.75", "-0.5"]
F2 = ["0.6", "-2.5"]

# routine: (operands, reference from the operands as mpf)
CASES = {
    "rtComplexMultiply": (XY, lambda v: pair(mpc(v[0], v[1]) * mpc(v[2], v[3]))),
    "rtComplexDivide": (XY, lambda v: pair(mpc(v[0], v[1]) / mpc(v[2], v[3]))),
    "rtComplexPower": (XY, lambda v: pair(mpmath.exp(mpc(v[2], v[3]) * mpmath.log(mpc(v[0], v[1]))))),
    "rtComplexSin": (X, lambda v: pair(mpmath.sin(mpc(*v)))),
    "rtComplexCos": (X, lambda v: pair(mpmath.cos(mpc(*v)))),
    "rtComplexSinh": (X, lambda v: pair(mpmath.sinh(mpc(*v)))),
    "rtComplexCosh": (X, lambda v: pair(mpmath.cosh(mpc(*v)))),
    "rtComplexTan": (X, lambda v: pair(mpmath.tan(mpc(*v)))),
    "rtComplexTanh": (X, lambda v: pair(mpmath.tanh(mpc(*v)))),
    "rtComplexCotan": (X, lambda v: pair(mpmath.cot(mpc(*v)))),
    "rtComplexCotanh": (X, lambda v: pair(mpmath.coth(mpc(*v)))),
    "rtComplexArcSin": (X, lambda v: pair(mpmath.asin(mpc(*v)))),
    "rtComplexArcSinh": (X, lambda v: pair(mpmath.asinh(mpc(*v)))),
    "rtComplexArcCosh": (X, lambda v: pair(mpmath.log(mpc(*v) + mpmath.sqrt(mpc(*v) ** 2 - 1)))),
    "rtComplexArcCos": (X, lambda v: pair(-1j * mpmath.log(mpc(*v) + mpmath.sqrt(mpc(*v) ** 2 - 1)))),
    "rtComplexArcTan": (X, lambda v: pair(mpmath.atan(mpc(*v)))),
    "rtComplexArcTanh": (X, lambda v: pair(mpmath.atanh(mpc(*v)))),
    "rtComplexSqr": (X, lambda v: pair(mpc(*v) ** 2)),
    "rtComplexCube": (X, lambda v: pair(mpc(*v) ** 3)),
    "rtComplexFourth": (X, lambda v: pair(mpc(*v) ** 4)),
    "rtComplexSqrt": (X, lambda v: pair(mpmath.sqrt(mpc(*v)))),
    "rtComplexLog": (X, lambda v: pair(mpmath.log(mpc(*v)))),
    "rtComplexExp": (X, lambda v: pair(mpmath.exp(mpc(*v)))),
    "rtComplexModulus": (X, lambda v: [abs(mpc(*v))]),
    "rtComplexReciprocal": (X, lambda v: pair(1 / mpc(*v))),
    "rtComplexArg": (X, lambda v: [mpmath.arg(mpc(*v))]),
    "rtComplexTimesFloat": (XF, lambda v: pair(mpc(v[0], v[1]) * v[2])),
    "rtComplexDivFloat": (XF, lambda v: pair(mpc(v[0], v[1]) / v[2])),
    "rtComplexDivFloatSwapped": (FX, lambda v: pair(mpc(v[1], v[2]) / v[0])),
    "rtFloatDivide": (F2, lambda v: [v[0] / v[1]]),
    "rtFloatModulo": (["7.5", "-2.25"], lambda v: [truncated_modulo(v[0], v[1])]),
    "rtFloatPower": (F2, lambda v: [abs(v[0]) ** v[1]]),
    "rtFloatSin": (["0.6"], lambda v: [mpmath.sin(v[0])]),
    "rtFloatCos": (["0.6"], lambda v: [mpmath.cos(v[0])]),
    "rtFloatTan": (["0.6"], lambda v: [mpmath.tan(v[0])]),
    "rtFloatCotan": (["0.6"], lambda v: [mpmath.cot(v[0])]),
    "rtFloatArcSin": (["0.6"], lambda v: [mpmath.asin(v[0])]),
    "rtFloatArcCos": (["0.6"], lambda v: [mpmath.acos(v[0])]),
    "rtFloatArcTan": (["0.6"], lambda v: [mpmath.atan(v[0])]),
    "rtFloatSinh": (["0.6"], lambda v: [mpmath.sinh(v[0])]),
    "rtFloatCosh": (["0.6"], lambda v: [mpmath.cosh(v[0])]),
    "rtFloatTanh": (["0.6"], lambda v: [mpmath.tanh(v[0])]),
    "rtFloatCotanh": (["0.6"], lambda v: [mpmath.coth(v[0])]),
    "rtFloatArcSinh": (["0.6"], lambda v: [mpmath.asinh(v[0])]),
    "rtFloatArcCosh": (["1.75"], lambda v: [mpmath.acosh(v[0])]),
    "rtFloatArcTanh": (["0.6"], lambda v: [mpmath.atanh(v[0])]),
    "rtFloatSqrt": (["0.6"], lambda v: [mpmath.sqrt(v[0])]),
    "rtFloatLog": (["-0.6"], lambda v: [mpmath.log(-v[0])]),
    "rtFloatExp": (["0.6"], lambda v: [mpmath.exp(v[0])]),
    "rtFloatCube": (["0.6"], lambda v: [v[0] ** 3]),
    "rtFloatReciprocal": (["0.6"], lambda v: [1 / v[0]]),
}


class TwinsAgreeWithMpmath(unittest.TestCase):
    def check(self, digits):
        names = sorted(CASES)
        lines = [f"{digits} {name} {' '.join(CASES[name][0])}" for name in names]
        with mpmath.workdps(digits + 20):
            for name, out in zip(names, run_lines(lines)):
                with self.subTest(routine=name, digits=digits):
                    operands, reference = CASES[name]
                    fields = out.split()
                    self.assertEqual(fields[0], "0", out)
                    got = [mpf(text) for text in fields[1:]]
                    expected = reference([mpf(text) for text in operands])
                    self.assertEqual(len(got), len(expected), out)
                    for g, e in zip(got, expected):
                        bound = mpf(10) ** (8 - digits) * max(1, abs(e))
                        self.assertLessEqual(abs(g - e), bound, f"{name}: {g} against {e}")

    def test_50_digits(self):
        self.check(50)

    def test_500_digits(self):
        self.check(500)


class IntegerResults(unittest.TestCase):
    CASES = [
        ("50 rtFloatRound -2.5", "-3"),
        ("500 rtFloatRound 2.5", "3"),
        ("50 rtFloatRound 2147483648", "2147483647"),
        ("50 rtFloatFloor 3e10", "2147483647"),
        ("50 rtFloatTrunc -3e10", "-2147483648"),
        ("50 rtFloatCompare 1 1.000000000000000000000000000000000000001", "-1"),
        ("500 rtComplexCompare 1 2 1 2", "0"),
        ("50 rtFloatPower 0 0", "0 0"),
        ("50 rtComplexPower 0 0 0 0", "0 0 0"),
        ("50 rtIntToComplex int=-7", "0 -7 0"),
        ("50 rtBoolToFloat int=257", "0 1"),
        ("50 rtComplexRound -2.5 2.5", "0 -3 3"),
        ("50 rtNoSuchRoutine 1", "error: unknown routine 'rtNoSuchRoutine'"),
        ("50 rtIntAdd 1", "error: no register-stack twin"),
    ]

    def test_cases(self):
        for (line, expected), out in zip(self.CASES, run_lines([c[0] for c in self.CASES])):
            with self.subTest(line=line):
                self.assertEqual(out, expected)


if __name__ == "__main__":
    unittest.main()
