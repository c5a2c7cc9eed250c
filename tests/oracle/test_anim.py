"""Animated values: interpolation against mpmath, text forms read and written again, and errors."""
import random
import sys
import unittest

import mpmath

import zvtest

UNITS = 160  # time units per frame of a default controller


def blend(kinds, values, frames, frame, exponential):
    """The value at a frame from keys (value, frame) and the segment kinds, computed with mpmath."""
    keys = list(zip(values, frames))
    i = next((n for n, (_, f) in enumerate(keys) if f >= frame), len(keys))
    if i == len(keys):
        return keys[-1][0]
    if frame == keys[i][1] or i == 0:
        return keys[i][0]
    out_kind, in_kind = kinds[i - 1]
    x, fx = keys[i - 1]
    y, fy = keys[i]
    if out_kind == "N":
        return x
    w, fw = keys[i - 2] if i > 1 else (x, fx)
    z, fz = keys[i + 1] if i + 1 < len(keys) else (y, fy)
    t = mpmath.mpf(frame - fx) / (fy - fx)
    e = mpmath.mpf(1) / 3
    if out_kind == "S":
        if w < x < y or w > x > y:
            d = (x - w) * (fy - fx) / max(fx - fw, 1)
            e = d / (y + d - x)
        else:
            e = 0
    f = mpmath.mpf(2) / 3
    if in_kind == "S":
        if x < y < z or x > y > z:
            d = (z - y) * (fy - fx) / max(fz - fy, 1)
            f = 1 - d / (y + d - x)
        else:
            f = 1
    g = (3 * e + 1 - 3 * f) * t**3 + (3 * f - 6 * e) * t**2 + 3 * e * t
    if exponential and x != 0 and y != 0 and (x < 0) == (y < 0):
        return x * mpmath.exp(g * mpmath.log(y / x))
    return x + g * (y - x)


def key_text(value_texts, frames, kinds, exponential=False):
    parts = []
    for n, (text, frame) in enumerate(zip(value_texts, frames)):
        parts.append(f"{text}@#{(frame - 1) * UNITS}")
        if n < len(kinds):
            parts.append(kinds[n][0] + kinds[n][1])
    return '"' + "".join(parts) + ("E" if exponential else "") + '"'


def driver_values(kind, text, frames):
    result = zvtest.run_driver("anim", kind, text, *frames)
    return result.stdout.decode().split()


class Interpolation(unittest.TestCase):
    def test_floats_follow_the_blend_of_their_kinds(self):
        mpmath.mp.dps = 40
        rng = random.Random(5)
        for case in range(40):
            count = rng.randint(2, 5)
            frames = sorted(rng.sample(range(1, 60), count))
            texts = [f"{rng.uniform(-50, 50):.6f}" for _ in range(count)]
            if case % 4 == 0:  # same sign, so the exponential blend applies
                texts = [f"{rng.uniform(0.5, 80):.5f}" for _ in range(count)]
            kinds = [(rng.choice("NLS"), rng.choice("LS")) for _ in range(count - 1)]
            kinds = [(o, "N" if o == "N" else i) for o, i in kinds]
            exponential = case % 4 == 0
            text = key_text(texts, frames, kinds, exponential)
            probe = list(range(1, 62))
            got = driver_values("float", text, probe)
            values = [mpmath.mpf(t) for t in texts]
            for frame, value in zip(probe, got):
                want = blend(kinds, values, frames, frame, exponential)
                self.assertLessEqual(abs(mpmath.mpf(value) - want), 1e-13 * max(1, abs(want)),
                                     f"{text} at frame {frame}: {value}, expected {mpmath.nstr(want, 17)}")

    def test_close_values_keep_all_their_digits(self):
        mpmath.mp.dps = 80
        cases = [
            (["1.0000000000001", "1.0000000000002"], ("L", "L"), False),
            (["2.718281828459045235360287471352662497757", "2.718281828459045235360287471352662497758"], ("S", "S"), False),
            (["-0.74364388703715870475219150611477", "-0.74364388703715870475219150611483"], ("L", "L"), True),
            (["123456789.123456789123456789", "123456789.123456789123456790"], ("S", "L"), True),
        ]
        for texts, kinds, exponential in cases:
            frames = [1, 31]
            text = key_text(texts, frames, [kinds], exponential)
            probe = [2, 7, 16, 23, 30]
            got = driver_values("float", text, probe)
            values = [mpmath.mpf(t) for t in texts]
            digits = max(len(t) for t in texts)
            for frame, value in zip(probe, got):
                want = blend([kinds], values, frames, frame, exponential)
                # The blend position is an extended number, so the error is a few units of the 19th
                # digit of the difference, far below the texts' last digit.
                limit = mpmath.mpf(10) ** -(digits - 2) * abs(want) + abs(values[1] - values[0]) * 1e-17
                self.assertLessEqual(abs(mpmath.mpf(value) - want), limit,
                                     f"{text} at frame {frame}: {value}, expected {mpmath.nstr(want, digits + 4)}")

    def test_colours_interpolate_each_byte_and_round_halves_to_even(self):
        mpmath.mp.dps = 30
        low, high = 0x10204080, 0xF0E0C0A0
        text = f'"{low}@#0LL{high}@#{10 * UNITS}"'
        got = driver_values("color", text, range(1, 12))
        for frame, value in zip(range(1, 12), got):
            want = 0
            for shift in (0, 8, 16, 24):
                a, b = (low >> shift) & 255, (high >> shift) & 255
                exact = a + mpmath.mpf(frame - 1) / 10 * (b - a)
                byte = int(mpmath.nint(exact))  # nint rounds halves to even
                want |= byte << shift
            self.assertEqual(int(value), want, f"frame {frame}")

    def test_complex_parts_and_centres_interpolate_separately(self):
        got = driver_values("complex", '"1/-1@#0LL3/5@#1600"', [1, 6, 11])
        self.assertEqual(got, ["1/-1", "2/2", "3/5"])
        got = driver_values("center", '"0/0@#0LL10/20@#1600"', [6])
        self.assertEqual(got, ["5/10"])


class TextForms(unittest.TestCase):
    CASES = {
        "float": ["0.5", "-7", "1e-30", '"0.5@#0SS1.5@#4800"', '"0.5@#0SS1.5@#4800E"', '"1@#0NN2@#1600LS3@#1601"',
                  '"3.14159265358979323846264338327950288419716939937510@#-320LL4@#0"'],
        "complex": ["1/2", "-1.5/0", '"0/0@#0LL1/-1@#160"'],
        "center": ["0/0", '"-0.75/0.1@#0SS-0.7499/0.1001@#4800"'],
        "ordinal": ["0", "-2147483648", '"1@#0LL7@#160NN3@#320"'],
        "color": ["4294967295", "0", '"4278190335@#0SS4294901760@#800"'],
    }

    def test_every_text_comes_back_byte_for_byte(self):
        for kind, texts in self.CASES.items():
            for text in texts:
                got = zvtest.run_driver("anim-text", kind, text).stdout.decode().rstrip("\n")
                self.assertEqual(got, text, kind)

    def test_signed_colours_are_written_unsigned(self):
        self.assertEqual(zvtest.run_driver("anim-text", "color", "-1").stdout, b"4294967295\n")


class Errors(unittest.TestCase):
    def test_bad_input_fails_with_a_message(self):
        cases = [
            (("anim-text", "ordinal", "maybe"), b"Invalid ordinal value: 'maybe'"),
            (("anim", "ordinal", '"1@#0LL2x@#160"', "1"), b"Invalid ordinal value: '2x'"),
            (("anim-text", "color", "red"), b"'red' is not a valid integer value"),
            (("anim", "float", "1", "frame"), b"not a frame number"),
            (("anim", "float", "1", "99999999999"), b"not a frame number"),
            (("anim", "float", "1", "2000000"), b"beyond"),
            (("anim-text", "vector", "1"), b"unknown kind"),
        ]
        for args, message in cases:
            result = zvtest.run_driver(*args, check=False)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn(message, result.stderr, args)

    def test_invalid_floats_are_ignored(self):
        self.assertEqual(zvtest.run_driver("anim-text", "float", "1,5").stdout, b"0\n")
        self.assertEqual(zvtest.run_driver("anim-text", "float", ".").stdout, b"0\n")


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
