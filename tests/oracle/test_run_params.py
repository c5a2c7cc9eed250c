"""zvdriver run --param: values of colour, function and colour-function parameters reach the compiled code.

A colour is given as its packed number (alpha, red, green, blue from the high byte down); its channels are
byte / 255 in single precision. Complex functions are checked against Python's cmath, merge modes against
their formulas on the channels.
"""
import cmath
import os
import unittest

import numpy as np

import zvtest

FORMULAS = os.path.join(zvtest.DATA_DIR, "formulas", "run", "params.zfm")
PRECISIONS = ["double", "extended", "arbitrary:30"]


def run(entry, precision, params, pixel=("0.5", "0.25")):
    args = ["run", FORMULAS, entry, "--precision", precision, "--maxiter", "3"]
    for name, value in params:
        args += ["--param", f"{name}={value}"]
    out = zvtest.run_driver(*args, input_bytes=f"{pixel[0]}\t{pixel[1]}\n".encode()).stdout.decode()
    fields = out.splitlines()[0].split("\t")
    return complex(float(fields[2]), float(fields[3]))


def channel(packed, shift):
    return float(np.float32((packed >> shift) & 0xFF) / np.float32(255))


class RunParams(unittest.TestCase):
    def test_function_and_colour_values_in_either_order(self):
        tint = 0xFF336699
        c = complex(0.5, 0.25)
        for function, reference in (("recip", 1 / c), ("sqrt", cmath.sqrt(c)), ("sqr", c * c), ("exp", cmath.exp(c))):
            expected = reference + complex(channel(tint, 16), channel(tint, 0))
            for precision in PRECISIONS:
                for params in ((("fn1", function), ("tint", hex(tint))), (("tint", str(tint)), ("fn1", function))):
                    with self.subTest(function=function, precision=precision, order=params[0][0]):
                        self.assertAlmostEqual(run("Chosen", precision, params), expected, places=12)

    def test_without_values_the_declared_defaults_hold(self):
        # fn1 defaults to sqr, the colour to opaque black.
        for precision in PRECISIONS:
            with self.subTest(precision=precision):
                self.assertAlmostEqual(run("Chosen", precision, []), complex(0.5, 0.25) ** 2, places=12)

    def test_merge_modes(self):
        top, bottom = 0xFF804020, 0xFF4080C0
        modes = {
            "multiply": lambda a, b: a * b,
            "screen": lambda a, b: 1 - (1 - a) * (1 - b),
            "darken": min,
            "lighten": max,
        }
        for mode, merge in modes.items():
            expected = complex(merge(channel(top, 16), channel(bottom, 16)), merge(channel(top, 8), channel(bottom, 8)))
            for precision in PRECISIONS:
                with self.subTest(mode=mode, precision=precision):
                    got = run("Merged", precision, [("mode", mode), ("top", top), ("bottom", bottom)])
                    self.assertAlmostEqual(got, expected, places=6)

    def test_a_value_the_parameter_does_not_take_is_refused(self):
        for name, value in (("fn1", "nosuch"), ("tint", "0x1FFFFFFFF"), ("tint", "red"), ("mode", "sqr"), ("nope", "1")):
            with self.subTest(name=name, value=value):
                result = zvtest.run_driver("run", FORMULAS, "Chosen" if name != "mode" else "Merged", "--param",
                                           f"{name}={value}", input_bytes=b"0\t0\n", check=False)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    zvtest.main()
