"""zvdriver templates: the run-time routine templates, decoded by objdump, are whole position-independent
code that keeps the rules of calls into the program; run on the x87 unit they give what mpmath gives."""
import os
import random
import re
import subprocess
import tempfile
import unittest

import colorsys

import mpmath
import numpy

import zvtest

LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$")

# Routines that the code generator emits inline or never, with no template.
WITHOUT_TEMPLATE = {0, 118, 119, 120, 122, 123, 124, 127, 128, 129, 130, 131}
CALLING_OUT = set(range(6, 19)) | {20, 22, 23, 149, 150, 154, 155, 156, 158, 159, 171, 172, 173, 174, 177}


def listing(*args):
    """(id, name, length, need, bytes, key) per line; the key tells the two forms of a comparison apart."""
    out = zvtest.run_driver("templates", *args).stdout.decode().splitlines()
    rows = []
    for line in out:
        ident, name, length, need, code = line.split("\t")
        rows.append((int(ident), name, int(length), int(need), bytes.fromhex(code), (int(ident), bool(args))))
    return rows


def decode_all(rows):
    """objdump's instructions of each template, decoded in one run over all of them laid end to end:
    {id and form: [(offset in the template, length, text)]}. An instruction that runs over the end of its
    template is kept with its own template and shows as a length mismatch."""
    blob = b"".join(row[4] for row in rows)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "templates.bin")
        with open(path, "wb") as f:
            f.write(blob)
        output = subprocess.run(["objdump", "-D", "-b", "binary", "-m", "i386:x86-64", "-M", "intel",
                                 "--insn-width=16", path], capture_output=True, check=True, text=True).stdout
    instructions = []
    for line in output.splitlines():
        match = LINE.match(line)
        if match:
            text = re.sub(r"\s+", " ", match.group(3).split("#")[0]).strip()
            instructions.append((int(match.group(1), 16), len(match.group(2).split()), text))
    decoded, at, start = {}, 0, 0
    for row in rows:
        own = []
        while at < len(instructions) and instructions[at][0] < start + row[2]:
            offset, size, text = instructions[at]
            # Targets of jumps become offsets in the template.
            jump = re.match(r"(j[a-z]+|call) 0x([0-9a-f]+)$", text)
            if jump:
                text = f"{jump.group(1)} 0x{int(jump.group(2), 16) - start:x}"
            own.append((offset - start, size, text))
            at += 1
        decoded[row[5]] = own
        start += row[2]
    return decoded


class Listing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = listing()
        cls.second = listing("--status-word")
        cls.decoded = decode_all(cls.rows + cls.second)

    def test_one_line_per_routine_in_id_order(self):
        self.assertEqual([row[0] for row in self.rows], list(range(187)))
        self.assertEqual(self.rows[0][1], "rtNone")
        self.assertEqual(self.rows[25][1], "rtComplexAdd")
        self.assertEqual(self.rows[186][1], "rtBoolToInt")
        for ident, name, length, _, code, _ in self.rows:
            self.assertEqual(length, len(code), name)
            self.assertEqual(length == 0, ident in WITHOUT_TEMPLATE, name)

    def test_the_comparisons_have_a_second_form(self):
        self.assertEqual([row[0] for row in self.second], [72, 114, 115])
        for _, name, _, _, _, key in self.second:
            text = " ".join(t for _, _, t in self.decoded[key])
            self.assertIn("fnstsw", text, name)
            self.assertIn("sahf", text, name)
            self.assertNotIn("fcomip", text, name)

    def test_every_template_decodes_whole_and_jumps_only_inside_itself(self):
        for ident, name, length, _, _, key in self.rows + self.second:
            if not length:
                continue
            instructions = self.decoded[key]
            starts = {offset for offset, _, _ in instructions} | {length}
            self.assertEqual(sum(size for _, size, _ in instructions), length, name)
            for offset, size, text in instructions:
                self.assertNotIn("(bad)", text, name)
                self.assertFalse(text.startswith("ret"), f"{name}: a return inside the copy")
                self.assertNotIn("rip", text, f"{name}: '{text}' would not survive the copy")
                jump = re.match(r"(j[a-z]+|call) 0x([0-9a-f]+)$", text)
                if jump:
                    self.assertIn(int(jump.group(2), 16), starts, f"{name}: '{text}' leaves the template")

    def test_out_calls_keep_every_rule(self):
        calling = set()
        for ident, name, length, _, _, key in self.rows:
            if not length:
                continue
            texts = [t for _, _, t in self.decoded[key]]
            stack = 0
            for i, text in enumerate(texts):
                self.assertFalse(text.startswith("push") or text.startswith("pop"), f"{name}: {text}")
                move = re.match(r"(add|sub) rsp,0x([0-9a-f]+)$", text)
                if move:
                    stack += int(move.group(2), 16) * (1 if move.group(1) == "sub" else -1)
                if text.startswith("rep"):
                    self.assertIn("cld", texts[:i], f"{name}: string operation without CLD")
                if not text.startswith("call"):
                    continue
                calling.add(ident)
                self.assertEqual(text, "call r11", name)
                self.assertRegex(texts[i - 1], r"^movabs r11,0x[0-9a-f]+$", name)
                self.assertTrue(any(t.startswith("ldmxcsr DWORD PTR [r15+") for t in texts[i - 3:i]), name)
                self.assertRegex(texts[i + 1], r"^ldmxcsr DWORD PTR \[r15\+0x[0-9a-f]+\]$", name)
                self.assertRegex(texts[i + 2], r"^cmp DWORD PTR \[r15\+0x[0-9a-f]+\],0x0$", f"{name}: no abort test")
                self.assertRegex(texts[i + 4], r"^jmp QWORD PTR \[r15\+0x[0-9a-f]+\]$", name)
                self.assertEqual(stack % 16, 0, f"{name}: RSP moved by {stack} before the call")
        self.assertEqual(calling, CALLING_OUT)


# routine: (operand count, reference on mpmath values, operand range)
def complex_of(values, i):
    return mpmath.mpc(values[i], values[i + 1])


def split(z):
    return [mpmath.re(z), mpmath.im(z)]


def acos_formula(z):
    return -1j * mpmath.log(z + mpmath.sqrt(z * z - 1))


COMPLEX_FUNCTIONS = {
    "rtComplexSin": mpmath.sin, "rtComplexCos": mpmath.cos, "rtComplexTan": mpmath.tan,
    "rtComplexCotan": mpmath.cot, "rtComplexSinh": mpmath.sinh, "rtComplexCosh": mpmath.cosh,
    "rtComplexTanh": mpmath.tanh, "rtComplexCotanh": mpmath.coth, "rtComplexArcSin": mpmath.asin,
    "rtComplexArcCos": acos_formula, "rtComplexArcTan": mpmath.atan, "rtComplexArcSinh": mpmath.asinh,
    "rtComplexArcCosh": lambda z: mpmath.log(z + mpmath.sqrt(z * z - 1)), "rtComplexArcTanh": mpmath.atanh,
    "rtComplexSqrt": mpmath.sqrt, "rtComplexLog": mpmath.log, "rtComplexExp": mpmath.exp,
    "rtComplexSqr": lambda z: z * z, "rtComplexCube": lambda z: z ** 3, "rtComplexFourth": lambda z: z ** 4,
    "rtComplexReciprocal": lambda z: 1 / z,
}

FLOAT_FUNCTIONS = {
    "rtFloatSin": mpmath.sin, "rtFloatCos": mpmath.cos, "rtFloatTan": mpmath.tan, "rtFloatCotan": mpmath.cot,
    "rtFloatArcSin": mpmath.asin, "rtFloatArcCos": mpmath.acos, "rtFloatArcTan": mpmath.atan,
    "rtFloatSinh": mpmath.sinh, "rtFloatCosh": mpmath.cosh, "rtFloatTanh": mpmath.tanh,
    "rtFloatCotanh": mpmath.coth, "rtFloatArcSinh": lambda x: mpmath.log(abs(x + mpmath.sqrt(x * x + 1))),
    "rtFloatArcCosh": lambda x: mpmath.log(abs(x + mpmath.sqrt(x * x - 1))),
    "rtFloatArcTanh": lambda x: mpmath.log(abs((1 + x) / (1 - x))) / 2, "rtFloatExp": mpmath.exp,
    "rtFloatLog": lambda x: mpmath.log(abs(x)), "rtFloatSqrt": mpmath.sqrt, "rtFloatReciprocal": lambda x: 1 / x,
}


def run(lines):
    text = "".join(line + "\n" for line in lines).encode()
    out = zvtest.run_driver("templates", "run", input_bytes=text).stdout.decode().splitlines()
    if len(out) != len(lines):
        raise AssertionError(f"expected {len(lines)} lines, got {len(out)}")
    return [[mpmath.mpf(word) for word in line.split()] for line in out]


class Values(unittest.TestCase):
    # Extended precision carries 64 bits; a few roundings on the way are allowed.
    TOLERANCE = mpmath.mpf(2) ** -58

    def setUp(self):
        mpmath.mp.dps = 40
        self.rng = random.Random(21)

    def number(self, low, high):
        return mpmath.mpf(repr(self.rng.uniform(low, high)))

    def check(self, cases):
        results = run([" ".join([name] + [mpmath.nstr(v, 25) for v in values]) for name, values, _ in cases])
        failures = []
        for (name, values, expected), got in zip(cases, results):
            scale = max(1, max(abs(e) for e in expected))
            error = max(abs(g - e) for g, e in zip(got, expected))
            if len(got) != len(expected) or error > self.TOLERANCE * scale:
                failures.append(f"{name} {[float(v) for v in values]}: {[float(g) for g in got]} "
                                f"for {[float(e) for e in expected]}")
        self.assertEqual(failures[:10], [], f"{len(failures)} of {len(cases)} differ")

    def test_complex_functions(self):
        cases = []
        for name, function in COMPLEX_FUNCTIONS.items():
            for _ in range(12):
                values = [self.number(-2, 2), self.number(-2, 2)]
                cases.append((name, values, split(function(complex_of(values, 0)))))
        self.check(cases)

    def test_complex_arithmetic_and_powers(self):
        cases = []
        for _ in range(12):
            values = [self.number(-3, 3) for _ in range(4)]
            x, y = complex_of(values, 0), complex_of(values, 2)
            cases += [("rtComplexMultiply", values, split(x * y)), ("rtComplexDivide", values, split(x / y)),
                      ("rtComplexDivideSwapped", values, split(y / x)),
                      ("rtComplexPower", values, split(mpmath.exp(y * mpmath.log(x)))),
                      ("rtComplexPowerSwapped", values, split(mpmath.exp(x * mpmath.log(y))))]
        self.check(cases)

    def test_float_functions(self):
        ranges = {"rtFloatArcSin": (-1, 1), "rtFloatArcCos": (-1, 1), "rtFloatArcTanh": (-0.99, 0.99),
                  "rtFloatArcCosh": (1, 20), "rtFloatSqrt": (0, 100), "rtFloatTan": (-1.5, 1.5),
                  "rtFloatExp": (-30, 30), "rtFloatSinh": (-10, 10), "rtFloatCosh": (-10, 10)}
        cases = []
        for name, function in FLOAT_FUNCTIONS.items():
            low, high = ranges.get(name, (-8, 8))
            for _ in range(16):
                values = [self.number(low, high)]
                cases.append((name, values, [function(values[0])]))
        self.check(cases)

    def test_float_powers(self):
        cases = []
        for _ in range(24):
            x, y = self.number(-20, 20), self.number(-4, 4)
            cases.append(("rtFloatPower", [x, y], [abs(x) ** y]))
            cases.append(("rtFloatPowerSwapped", [y, x], [abs(x) ** y]))
        self.check(cases)

    def test_unreadable_lines_are_errors_and_the_others_go_on(self):
        result = zvtest.run_driver("templates", "run", input_bytes=b"rtFloatSqr 3\nrtNoSuch 1\nrtFloatSqr\nrtFloatSqr 2\n",
                                   check=False)
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], "9")
        self.assertTrue(lines[1].startswith("error\t"))
        self.assertTrue(lines[2].startswith("error\t"))
        self.assertEqual(lines[3], "4")


# Colour routines: (colours taken, floats taken, reference on Python floats). A reference gives a list of
# floats, or a colour as four channels; the merge modes compute red, green and blue and keep C2's alpha.
def merge(channel):
    return lambda c1, c2, _: [channel(a, b) for a, b in zip(c1[:3], c2[:3])] + [c2[3]]


def hsl(c):
    """Hue 0 to 6, saturation, lightness of a colour, by the standard library's conversion."""
    h, l, s = colorsys.rgb_to_hls(*c[:3])
    return 6 * h, s, l


def rgb(h, s, l, alpha):
    return list(colorsys.hls_to_rgb(h / 6, l, s)) + [alpha]


def hsl_merge(pick):
    def reference(c1, c2, _):
        return rgb(*pick(hsl(c1), hsl(c2)), c2[3])
    return reference


def hsl_sum(a, b):
    hue = a[0] + b[0]
    return (hue - 6 if hue >= 6 else hue, min(max(a[1] + b[1] - 0.5, 0), 1), min(max(a[2] + b[2] - 0.5, 0), 1))


def compose(c1, c2, x):
    a = x[0] * c2[3]
    alpha = float(numpy.float32(c1[3] + a - c1[3] * a))
    e = a / alpha if alpha != 0 else 0
    return [p * (1 - e) + q * e for p, q in zip(c1[:3], c2[:3])] + [alpha]


COLOR_ROUTINES = {
    "rtColorAdd": (2, 0, lambda c1, c2, _: [p + q for p, q in zip(c1, c2)]),
    "rtColorSubtract": (2, 0, lambda c1, c2, _: [p - q for p, q in zip(c1, c2)]),
    "rtColorTimesFloat": (1, 1, lambda c, _, x: [p * x[0] for p in c]),
    "rtColorDivFloat": (1, 1, lambda c, _, x: [p / x[0] for p in c]),
    "rtRgb": (0, 3, lambda _, __, x: x + [1]),
    "rtRgba": (0, 4, lambda _, __, x: x),
    "rtHsl": (0, 3, lambda _, __, x: rgb(x[0], x[1], x[2], 1)),
    "rtHsla": (0, 4, lambda _, __, x: rgb(x[0], x[1], x[2], x[3])),
    "rtColorRed": (1, 0, lambda c, _, __: [c[0]]),
    "rtColorGreen": (1, 0, lambda c, _, __: [c[1]]),
    "rtColorBlue": (1, 0, lambda c, _, __: [c[2]]),
    "rtColorAlpha": (1, 0, lambda c, _, __: [c[3]]),
    "rtColorHue": (1, 0, lambda c, _, __: [hsl(c)[0]]),
    "rtColorSat": (1, 0, lambda c, _, __: [hsl(c)[1]]),
    "rtColorLum": (1, 0, lambda c, _, __: [hsl(c)[2]]),
    "rtColorBlend": (2, 1, lambda c1, c2, x: [p * (1 - x[0]) + q * x[0] for p, q in zip(c1, c2)]),
    "rtColorCompose": (2, 1, compose),
    "rtMergeNormal": (2, 0, merge(lambda a, b: b)),
    "rtMergeMultiply": (2, 0, merge(lambda a, b: a * b)),
    "rtMergeScreen": (2, 0, merge(lambda a, b: 1 - (1 - a) * (1 - b))),
    "rtMergeOverlay": (2, 0, merge(lambda a, b: 2 * a * b if a <= 0.5 else 1 - 2 * (1 - a) * (1 - b))),
    "rtMergeSoftLight": (2, 0, merge(lambda a, b: (b + 0.5) * a if b <= 0.5 else 1 - (1 - a) * (1.5 - b))),
    "rtMergeHardLight": (2, 0, merge(lambda a, b: 2 * a * b if b <= 0.5 else 1 - 2 * (1 - a) * (1 - b))),
    "rtMergeDarken": (2, 0, merge(lambda a, b: a if a < b else b)),
    "rtMergeLighten": (2, 0, merge(lambda a, b: a if a > b else b)),
    "rtMergeDifference": (2, 0, merge(lambda a, b: abs(a - b))),
    "rtMergeAddition": (2, 0, merge(lambda a, b: min(a + b, 1))),
    "rtMergeSubtraction": (2, 0, merge(lambda a, b: max(a - b, 0))),
    "rtMergeRed": (2, 0, lambda c1, c2, _: [c2[0], c1[1], c1[2], c2[3]]),
    "rtMergeGreen": (2, 0, lambda c1, c2, _: [c1[0], c2[1], c1[2], c2[3]]),
    "rtMergeBlue": (2, 0, lambda c1, c2, _: [c1[0], c1[1], c2[2], c2[3]]),
    "rtMergeHue": (2, 0, hsl_merge(lambda a, b: (b[0], a[1], a[2]))),
    "rtMergeSaturation": (2, 0, hsl_merge(lambda a, b: (a[0], b[1], a[2]))),
    "rtMergeColor": (2, 0, hsl_merge(lambda a, b: (b[0], b[1], a[2]))),
    "rtMergeLuminance": (2, 0, hsl_merge(lambda a, b: (a[0], a[1], b[2]))),
    "rtMergeHslAddition": (2, 0, hsl_merge(hsl_sum)),
}

HSL_ROUTINES = {"rtHsl", "rtHsla", "rtColorHue", "rtColorSat", "rtColorLum", "rtMergeHue", "rtMergeSaturation",
                "rtMergeColor", "rtMergeLuminance", "rtMergeHslAddition"}


class Colors(unittest.TestCase):
    """Each colour routine on random colours against numpy's singles and the standard library's HSL
    conversion. Channels are singles: the results may differ from the reference by a few of their units."""
    maxDiff = None

    def single(self, low, high):
        return float(numpy.float32(self.rng.uniform(low, high)))

    def test_colour_routines(self):
        self.rng = random.Random(117)
        lines, cases = [], []
        for name, (colours, floats, reference) in COLOR_ROUTINES.items():
            # The HSL conversions are defined on channels from 0 to 1; the rest take any channel.
            low, high = (0, 1) if name in HSL_ROUTINES else (-1.5, 1.5)
            for _ in range(16):
                c = [[self.single(low, high) for _ in range(4)] for _ in range(colours)]
                x = [self.single(0.05, 0.95) if low == 0 else self.single(0.25, 2) for _ in range(floats)]
                if name in ("rtHsl", "rtHsla"):
                    x[0] = self.single(0, 6)
                if name in ("rtColorBlend", "rtColorCompose"):
                    x = [self.single(-0.5, 1.5)] if name == "rtColorBlend" else [self.single(0, 1)]
                expected = reference(c[0] if colours else None, c[1] if colours > 1 else None, x)
                lines.append(" ".join([name] + [repr(v) for v in sum(c, []) + x]))
                cases.append((name, c, x, [float(numpy.float32(v)) for v in expected]))
        out = zvtest.run_driver("templates", "run", input_bytes="".join(l + "\n" for l in lines).encode())
        results = out.stdout.decode().splitlines()
        self.assertEqual(len(results), len(cases))
        failures = []
        for (name, c, x, expected), line in zip(cases, results):
            got = [float(word) for word in line.split()]
            # HSL results pass through several single roundings inside the conversions.
            tolerance = 2e-5 if name in HSL_ROUTINES else 4e-7
            if len(got) != len(expected) or any(abs(g - e) > tolerance * max(1, abs(e)) for g, e in zip(got, expected)):
                failures.append(f"{name} {c} {x}: {got} for {expected}")
        self.assertEqual(failures[:20], [], f"{len(failures)} of {len(cases)} differ")

    def test_integer_results_follow_the_floats(self):
        out = run(["rtFloatFloor 3e10", "rtFloatRound -2.5", "rtFloatRound 2.5", "rtFloatCeil 2.1"])
        self.assertEqual(out, [[-2147483648], [-2], [3], [3]])


if __name__ == "__main__":
    zvtest.main()
