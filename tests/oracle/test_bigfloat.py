"""Arbitrary-precision numbers (zvdriver bigfloat) against mpmath, at 2 to 16384 digits.

Every operation cuts instead of rounding, so a result may be a few units of its last 32-bit word
off; printed at DIGITS digits that is at most a few units of the last printed digit. The bounds below
allow four units, relative to the scale at which each operation is well conditioned.
"""
import random
import sys
import unittest

import mpmath

import zvtest

# Texts of 16384 digits go beyond Python's default limit for integer conversion.
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(100000)


def run_lines(lines):
    text = "".join(line + "\n" for line in lines).encode()
    result = zvtest.run_driver("bigfloat", input_bytes=text)
    out = result.stdout.decode().splitlines()
    if len(out) != len(lines):
        raise AssertionError(f"expected {len(lines)} lines, got {len(out)}")
    return out


def random_text(rng, digits, low_exp, high_exp, positive=False):
    mantissa = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(digits - 1))
    sign = "" if positive or rng.random() < 0.5 else "-"
    return f"{sign}{mantissa[0]}.{mantissa[1:] or '0'}e{rng.randint(low_exp, high_exp)}"


def to_mpf(text):
    if text == "NAN":
        return mpmath.nan
    if text in ("+INF", "-INF"):
        return mpmath.inf if text[0] == "+" else -mpmath.inf
    return mpmath.mpf(text)


# op: (operand generator, reference, scale at which the error is measured)
def operands(rng, op, digits):
    r = lambda lo, hi, positive=False: random_text(rng, digits, lo, hi, positive)
    if op in ("add", "sub", "mul", "div"):
        return [r(-30, 30), r(-30, 30)]
    if op == "atan2":
        return [r(-3, 3), r(-3, 3)]
    if op in ("sqr", "recip"):
        return [r(-40, 40)]
    if op in ("sqrt", "ln"):
        return [r(-40, 40, positive=True)]
    if op in ("sin", "cos"):
        return [r(-3, 1)]
    if op == "tan":
        return [str(mpmath.mpf(rng.uniform(-1.2, 1.2)))]
    if op == "atan":
        return [r(-3, 3)]
    if op in ("asin", "acos"):
        return [str(rng.uniform(-0.95, 0.95))]
    if op == "exp":
        return [str(rng.uniform(-60, 60))]
    return [r(-20, 20)]


def reference(op, args):
    a = args[0]
    b = args[1] if len(args) > 1 else None
    table = {
        "add": lambda: (a + b, max(abs(a), abs(b))),
        "sub": lambda: (a - b, max(abs(a), abs(b))),
        "mul": lambda: (a * b, abs(a * b)),
        "div": lambda: (a / b, abs(a / b)),
        "atan2": lambda: (mpmath.atan2(a, b), 4),
        "sqr": lambda: (a * a, a * a),
        "recip": lambda: (1 / a, abs(1 / a)),
        "sqrt": lambda: (mpmath.sqrt(a), mpmath.sqrt(a)),
        "sin": lambda: (mpmath.sin(a), max(1, abs(a))),
        "cos": lambda: (mpmath.cos(a), max(1, abs(a))),
        "tan": lambda: (mpmath.tan(a), 1 + mpmath.tan(a) ** 2),
        "atan": lambda: (mpmath.atan(a), max(abs(mpmath.atan(a)), abs(a) / (1 + a * a))),
        "asin": lambda: (mpmath.asin(a), 1 / mpmath.sqrt(1 - a * a)),
        "acos": lambda: (mpmath.acos(a), 1 / mpmath.sqrt(1 - a * a)),
        "ln": lambda: (mpmath.log(a), max(1, abs(mpmath.log(a)))),
        "exp": lambda: (mpmath.exp(a), mpmath.exp(a) * max(1, abs(a))),
        "parse": lambda: (a, abs(a)),
    }
    return table[op]()


class BigFloatAgainstMpmath(unittest.TestCase):
    def check(self, digits, ops, cases_per_op, seed):
        rng = random.Random(seed)
        lines, expected = [], []
        for op in ops:
            for _ in range(cases_per_op):
                args = operands(rng, op, digits)
                lines.append(f"{digits} {op} {' '.join(args)}")
                expected.append((op, args))
        outputs = run_lines(lines)
        mpmath.mp.dps = digits + 40
        # Four units of the last printed digit, and never below what the words carry.
        tolerance = mpmath.mpf(10) ** (1 - digits) * 4
        for line, (op, args), out in zip(lines, expected, outputs):
            self.assertFalse(out.startswith("error"), f"{line}: {out}")
            value, scale = reference(op, [mpmath.mpf(x) for x in args])
            got = to_mpf(out)
            error = abs(got - value)
            self.assertLessEqual(error, tolerance * scale,
                                 f"{line}\n got {out}\n want {mpmath.nstr(value, digits + 2)}")

    def test_arithmetic_at_every_size(self):
        for digits in (2, 9, 10, 20, 100, 300, 1000):
            with self.subTest(digits=digits):
                self.check(digits, ["parse", "add", "sub", "mul", "div", "sqr", "recip", "sqrt"], 12, digits)

    def test_functions_at_every_size(self):
        for digits in (2, 9, 10, 20, 100, 300):
            with self.subTest(digits=digits):
                self.check(digits, ["sin", "cos", "tan", "atan", "atan2", "asin", "acos", "ln", "exp"], 8,
                           1000 + digits)

    def test_functions_at_1000_digits(self):
        self.check(1000, ["sin", "cos", "tan", "atan", "atan2", "asin", "acos", "ln", "exp"], 2, 77)

    def test_functions_beyond_the_factorial_tables(self):
        # Above 256 words the series compute every factorial reciprocal afresh.
        self.check(2600, ["sin", "cos", "exp"], 1, 2600)

    def test_largest_precision(self):
        self.check(16384, ["parse", "add", "mul", "div", "sqrt"], 1, 16384)

    def test_special_values_and_errors(self):
        cases = [
            ("20 div 1 0", "+INF"), ("20 div -1 0", "-INF"), ("20 div 0 0", "NAN"), ("20 recip 0", "+INF"),
            ("20 ln 0", "-INF"), ("20 ln -1", "NAN"), ("20 sqrt -4", "NAN"), ("20 asin 2", "NAN"),
            ("20 acos 2", "NAN"), ("20 exp -1e10", "0"), ("20 exp 1e10", "+INF"), ("20 sqrt 0", "0"),
            ("50 atan2 0 -1", "3.1415926535897932384626433832795028841971693993751"),
            ("20 parse 1.2.3", "error: '1.2.3' is not a valid floating point value"),
            ("20 parse .", "error: '.' is not a valid floating point value"),
            ("20 parse e5", "error: 'e5' is not a valid floating point value"),
            ("20 add 1", "error: wrong operand count for 'add'"),
            ("20 power 1 2", "error: unknown operation 'power'"),
            ("twenty parse 1", "error: invalid DIGITS"),
            ("", "error: expected DIGITS OP A [B]"),
            ("1 parse 123", "1.2e2"), ("99999 parse 0.5", "0.5"),
        ]
        outputs = run_lines([line for line, _ in cases])
        for (line, want), got in zip(cases, outputs):
            self.assertEqual(got, want, line)


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
