"""zvdriver eval: constants fold by running the code that computes them, so a folded expression and the same
expression over variables give the same value, in every float mode; and the reductions of literal operands
keep their stated results."""
import unittest
import zvtest

MODES = {"x87": ["--sse2", "off"], "sse2": ["--sse2", "on"], "extended": ["--precision", "extended"]}


def evaluate(mode, type_name, expression, *bindings):
    result = zvtest.run_driver("eval", *MODES[mode], type_name, expression, *bindings)
    return result.stdout.decode().splitlines()[0].split("\t")


# (type, folded expression, the same over variables, bindings, expected value or values by mode)
CASES = [
    ("float", "1/0", "a/b", ["a:float=1", "b:float=0"], ["inf"]),
    ("float", "-1/0", "a/b", ["a:float=-1", "b:float=0"], ["-inf"]),
    ("float", "0/0", "a/b", ["a:float=0", "b:float=0"], ["-nan"]),
    # Overflow: SSE2 code rounds toward minus infinity and stops at the largest double; extended does not overflow.
    ("float", "1e308*10", "a*b", ["a:float=1e308", "b:float=10"],
     {"x87": ["inf"], "sse2": ["1.7976931348623157e+308"], "extended": ["1e+309"]}),
    ("int", "(-2147483647 - 1) % -1", "a % b", ["a:int=-2147483647-1", "b:int=-1"], ["0"]),
    ("int", "7 % 0", "a % b", ["a:int=7", "b:int=0"], ["7"]),
    ("int", "-7 % 4", "a % b", ["a:int=-7", "b:int=4"], ["-3"]),
    ("int", "7 % -4", "a % b", ["a:int=7", "b:int=-4"], ["3"]),
    # A literal exponent of 3 is a cube, for a literal base and a variable one alike.
    ("float", "(-2)^3", "a^3", ["a:float=-2"], ["-8"]),
    ("complex", "(1, 2) * (3, 4)", "a * b", ["a:complex=1/2", "b:complex=3/4"], ["-5", "10"]),
    ("bool", "2 > 1 && 1 < 0", "a > 1 && 1 < b", ["a:float=2", "b:float=0"], ["false"]),
]


class Folding(unittest.TestCase):
    def test_folded_equals_computed(self):
        for type_name, folded, computed, bindings, expected in CASES:
            for mode in MODES:
                with self.subTest(expression=folded, mode=mode):
                    value = evaluate(mode, type_name, folded)
                    self.assertEqual(value[-1], "folded")
                    self.assertEqual(value[:-1], expected[mode] if isinstance(expected, dict) else expected)
                    run = evaluate(mode, type_name, computed, *bindings)
                    self.assertEqual(run[-1], "run")
                    self.assertEqual(run[:-1], value[:-1])

    def test_a_variable_exponent_takes_the_absolute_base(self):
        self.assertEqual(evaluate("x87", "float", "a^b", "a:float=-2", "b:float=3"), ["8", "run"])

    def test_sse2_code_rounds_down(self):
        self.assertEqual(evaluate("sse2", "float", "0.1 + 0.2"), ["0.3", "folded"])
        self.assertEqual(evaluate("x87", "float", "0.1 + 0.2"), ["0.30000000000000004", "folded"])


if __name__ == "__main__":
    zvtest.main()
