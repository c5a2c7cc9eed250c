"""zvdriver color-adjust and gradient-randomize against models written here: the adjustment's integer
formula in numpy over every byte value, and the randomizer's spacing, ranges, restore and undo step."""
import os
import re
import tempfile
import unittest

import numpy as np
import zvtest

BYTES = np.arange(256, dtype=np.int64)


def tdiv(a, b):
    """Integer division truncating toward zero, elementwise."""
    return np.sign(a) * (np.abs(a) // b)


def scale(c, s):
    return tdiv(c * (s + 100), 100) if s <= 0 else 255 - tdiv((255 - c) * (100 - s), 100)


def contrast(c, k):
    if k > 0:
        return np.where(c <= 128, tdiv(c * (100 - k), 100), 255 - tdiv((255 - c) * (100 - k), 100))
    return np.where(c < 128, 128 - tdiv((128 - c) * (k + 100), 100), 128 + tdiv((c - 128) * (k + 100), 100))


def model(channels, red=0, green=0, blue=0, preserve=True, con=0, bright=0, gamma=50):
    """Red, green and blue arrays adjusted without the HSL step."""
    if preserve:
        m = int(tdiv(np.int64(red + green + blue), 3))
        red, green, blue = (max(-100, min(100, v - m)) for v in (red, green, blue))
    out = []
    for c, s in zip(channels, (red, green, blue)):
        c = scale(c, s)
        c = contrast(c, con)
        c = scale(c, bright)
        if gamma != 50:
            g = 0.1 * np.exp(gamma * 0.046051702)
            c = np.rint(255 * np.power(c / 255.0, g)).astype(np.int64)
        out.append(c)
    return out


def adjust(settings, colors):
    text = "".join(f"{c:08X}\n" for c in colors).encode()
    lines = zvtest.run_driver("color-adjust", settings, input_bytes=text).stdout.decode().split()
    return [int(line, 16) for line in lines]


class ColorAdjust(unittest.TestCase):
    def check(self, settings, **kwargs):
        # Every byte in each channel, the three channels out of step, a translucent alpha.
        r, g, b = BYTES, (BYTES * 7 + 3) % 256, 255 - BYTES
        colors = [0x80000000 | int(r[i]) << 16 | int(g[i]) << 8 | int(b[i]) for i in range(256)]
        got = np.array(adjust(settings, colors), dtype=np.int64)
        want = model((r, g, b), **kwargs)
        with self.subTest(settings):
            np.testing.assert_array_equal(got >> 16 & 0xFF, want[0], "red")
            np.testing.assert_array_equal(got >> 8 & 0xFF, want[1], "green")
            np.testing.assert_array_equal(got & 0xFF, want[2], "blue")
            np.testing.assert_array_equal(got >> 24, 0x80, "alpha passes through")

    def test_every_byte_value_follows_the_formula(self):
        cases = [
            ("preserve=yes", {}),
            ("red=100,preserve=no", dict(red=100, preserve=False)),
            ("red=-100,preserve=no", dict(red=-100, preserve=False)),
            ("red=60", dict(red=60)),
            ("red=-37,green=81,blue=-5", dict(red=-37, green=81, blue=-5)),
            ("red=-100,green=-100,blue=-100", dict(red=-100, green=-100, blue=-100)),
            ("red=-33,green=13,blue=7,preserve=no", dict(red=-33, green=13, blue=7, preserve=False)),
            ("contrast=100", dict(con=100)),
            ("contrast=-100", dict(con=-100)),
            ("contrast=37", dict(con=37)),
            ("contrast=-61", dict(con=-61)),
            ("brightness=45", dict(bright=45)),
            ("brightness=-73", dict(bright=-73)),
            ("gamma=100", dict(gamma=100)),
            ("gamma=0", dict(gamma=0)),
            ("gamma=31", dict(gamma=31)),
            ("red=20,green=-70,preserve=no,contrast=-20,brightness=15,gamma=64",
             dict(red=20, green=-70, preserve=False, con=-20, bright=15, gamma=64)),
        ]
        for settings, kwargs in cases:
            self.check(settings, **kwargs)

    def test_edge_values(self):
        grey = [0xFF000000 | v * 0x010101 for v in (0, 1, 127, 128, 129, 254, 255)]
        self.assertEqual(adjust("contrast=100", grey),
                         [0xFF000000] * 4 + [0xFFFFFFFF] * 3, "up to 128 to 0, above to 255")
        self.assertEqual(adjust("contrast=-100", grey), [0xFF808080] * 7)
        self.assertEqual(adjust("red=100,preserve=no", [0xFF00FF00]), [0xFFFFFF00])
        self.assertEqual(adjust("red=-100,preserve=no", [0xFFFF00FF]), [0xFF0000FF])
        # Preserve luminosity: red 60 acts as red 40, green and blue -20.
        self.assertEqual(adjust("red=60", [0xFF646464]), adjust("red=40,green=-20,blue=-20,preserve=no", [0xFF646464]))
        # gamma 10 darkens, 0.1 brightens; typed values land on their slider positions
        self.assertLess(adjust("gamma=100", [0xFF808080])[0] & 0xFF, 0x80)
        self.assertGreater(adjust("gamma=0", [0xFF808080])[0] & 0xFF, 0x80)
        for typed, position in (("10", "gamma=100"), ("0.1", "gamma=0"), ("1", "gamma=50"), ("2", "gamma=65"),
                                ("1000", "gamma=100"), ("0.0001", "gamma=0")):
            with self.subTest(typed):
                self.assertEqual(adjust("gamma-value=" + typed, [0xFF406080]), adjust(position, [0xFF406080]))

    def test_hue_step(self):
        colors = [0x12804020, 0x7F20C060, 0x00FFFFFF, 0xFF000000, 0x01336699]
        # +180 and -180 reach the same hue; the round trip through HSL makes the colour opaque.
        self.assertEqual(adjust("hue=180", colors), adjust("hue=-180", colors))
        self.assertTrue(all(c >> 24 == 0xFF for c in adjust("hue=1", colors)))
        # Neutral sliders skip the round trip: even the alpha byte stays.
        self.assertEqual(adjust("hue=0,saturation=0,luminance=0", colors), colors)
        green = adjust("hue=120", [0xFFFF0000])[0]
        self.assertEqual(green & 0xFFFF00FF, 0xFF000000, "red turned a third of the circle is green")
        self.assertGreater(green >> 8 & 0xFF, 250)
        grey = adjust("saturation=-100", [0xFFC04080])[0]
        self.assertEqual(grey >> 16 & 0xFF, grey & 0xFF, "no saturation is grey")
        self.assertEqual(adjust("luminance=100", [0xFF336699]), [0xFFFFFFFF])
        self.assertEqual(adjust("luminance=-100", [0xFF336699]), [0xFF000000])

    def test_refused_settings(self):
        for settings in ("red=101", "hue=-181", "gamma=101", "gamma-value=0", "gamma-value=-1", "bogus=1",
                         "red", "preserve=maybe", "contrast=1.5"):
            with self.subTest(settings):
                result = zvtest.run_driver("color-adjust", settings, input_bytes=b"", check=False)
                self.assertNotEqual(result.returncode, 0)
        out = zvtest.run_driver("color-adjust", "red=1", input_bytes=b"zz\n123456789\n").stdout.decode()
        self.assertEqual(out.count("error:"), 2)


# ---- the randomizer

FIXTURE = ('gradient:\r\n  title="Fixture" active=yes smooth=yes index=0 color=4278190335 selected=yes '
           'index=90 color=4294967295 index=210 color=4294901760 index=330 color=4278255360\r\n'
           'opacity:\r\n  active=no smooth=yes index=0 opacity=255 index=150 opacity=100')
OPACITY_ACTIVE = FIXTURE.replace("active=yes", "active=X").replace("active=no", "active=yes").replace("active=X", "active=no")
LINKED = ('gradient:\r\n  linked=yes index=0 color=4278190335 index=90 color=4294967295 index=210 color=4294901760'
          '\r\nopacity:\r\n  index=0 opacity=10 index=0 opacity=20 index=0 opacity=30')


def parse(text):
    """(colour nodes, opacity nodes, history captions) of the driver's output."""
    sections = re.split(r"^opacity:", text, flags=re.M)
    colors = [(int(p), int(c)) for p, c in re.findall(r"index=(-?\d+)\s+color=(\d+)", sections[0])]
    opacities = [(int(p), int(o)) for p, o in re.findall(r"index=(-?\d+)\s+opacity=(\d+)", sections[1])]
    history = re.search(r"^history:(.*)$", text, flags=re.M).group(1).strip()
    return colors, opacities, [c for c in history.split("|") if c]


def hsl(color):
    """Hue, saturation, lightness of an opaque packed colour by the integer rules of the program."""
    r, g, b = color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF
    mx, mn = max(r, g, b), min(r, g, b)
    return mx, mn, (mx + mn) >> 1


class Randomize(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.temp.cleanup()

    def run_randomize(self, body, *args):
        path = os.path.join(self.temp.name, "in.zgr")
        with open(path, "wb") as f:
            f.write(f"Test {{\r\n{body}\r\n}}\r\n".encode("latin-1"))
        return parse(zvtest.run_driver("gradient-randomize", path, *args).stdout.decode("latin-1"))

    def test_even_spacing(self):
        for count, want in ((1, [0]), (2, [0, 200]), (3, [0, 133, 266]), (7, [0, 57, 114, 171, 228, 285, 342])):
            with self.subTest(count):
                colors, _, _ = self.run_randomize(FIXTURE, "--seed", 1, "SpaceRandomly=0",
                                                  f"MinCount={count}", f"MaxCount={count}")
                self.assertEqual([p for p, _ in colors], want)

    def test_random_spacing_and_counts_stay_in_range(self):
        for seed in range(12):
            with self.subTest(seed):
                colors, opacities, history = self.run_randomize(FIXTURE, "--seed", seed, "MinCount=2", "MaxCount=40")
                positions = [p for p, _ in colors]
                self.assertTrue(2 <= len(positions) <= 40)
                self.assertEqual(positions[0], 0)
                self.assertEqual(positions, sorted(positions))
                self.assertTrue(all(0 <= p <= 399 for p in positions))
                self.assertTrue(all(c >> 24 == 0xFF for _, c in colors))
                # The opacity list is not active: untouched.
                self.assertEqual(opacities, [(0, 255), (150, 100)])
                self.assertEqual(history, ["Randomize"])

    def test_same_seed_same_gradient(self):
        args = ("--seed", 99, "MinCount=5", "MaxCount=9")
        self.assertEqual(self.run_randomize(FIXTURE, *args), self.run_randomize(FIXTURE, *args))
        self.assertNotEqual(self.run_randomize(FIXTURE, *args), self.run_randomize(FIXTURE, "--seed", 100, *args[2:]))

    def test_luminance_ranges_by_parity(self):
        # A rebuild counts the first point odd; grey points (saturation 0) show the luminance directly.
        colors, _, _ = self.run_randomize(FIXTURE, "--seed", 3, "MinCount=9", "MaxCount=9", "MinSat=0", "MaxSat=0",
                                          "MinOddLum=200", "MaxOddLum=210", "MinEvenLum=20", "MaxEvenLum=30")
        for i, (_, color) in enumerate(colors):
            _, _, light = hsl(color)
            low, high = (200, 210) if i % 2 == 0 else (20, 30)
            self.assertTrue(low - 1 <= light <= high + 1, (i, hex(color)))
        # A recolour (hue kept) counts the first point even.
        colors, _, _ = self.run_randomize(FIXTURE, "--seed", 3, "Hue=0", "Position=0", "MinSat=0", "MaxSat=0",
                                          "MinOddLum=200", "MaxOddLum=210", "MinEvenLum=20", "MaxEvenLum=30")
        self.assertEqual([p for p, _ in colors], [0, 90, 210, 330], "positions kept without Position")
        for i, (_, color) in enumerate(colors):
            _, _, light = hsl(color)
            low, high = (20, 30) if i % 2 == 0 else (200, 210)
            self.assertTrue(low - 1 <= light <= high + 1, (i, hex(color)))

    def test_generations_start_from_the_opened_gradient(self):
        # Without a full rebuild each generation reverts first: the point count never changes, and
        # evenly respaced points land where one generation puts them.
        one = self.run_randomize(FIXTURE, "--seed", 8, "Luminance=0", "SpaceRandomly=0")
        many = self.run_randomize(FIXTURE, "--seed", 8, "Luminance=0", "SpaceRandomly=0", "--generations", 6)
        self.assertEqual([p for p, _ in one[0]], [0, 100, 200, 300])
        self.assertEqual([p for p, _ in many[0]], [0, 100, 200, 300])
        self.assertEqual(many[2], ["Randomize"], "six generations are one undo step")

    def test_cancel_restores_exactly(self):
        original = self.run_randomize(FIXTURE, "--seed", 1, "--generations", 1, "--cancel", "MinCount=1", "MaxCount=1")
        for args in (("MinCount=1", "MaxCount=1"), ("Hue=0",), ("Position=0", "Color=0")):
            with self.subTest(args):
                got = self.run_randomize(FIXTURE, "--seed", 4, "--generations", 5, "--cancel", *args)
                self.assertEqual(got, original)
                self.assertEqual(got[2], [], "Cancel leaves no undo step")
        self.assertEqual(original[0], [(0, 4278190335), (90, 4294967295), (210, 4294901760), (330, 4278255360)])

    def test_one_point(self):
        colors, _, _ = self.run_randomize(FIXTURE, "--seed", 2, "MinCount=1", "MaxCount=1")
        self.assertEqual(len(colors), 1)
        self.assertEqual(colors[0][0], 0)

    def test_opacity_list_active(self):
        # Hue, saturation and luminance are ignored: a full rebuild needs only Opacity.
        for seed in range(5):
            colors, opacities, _ = self.run_randomize(OPACITY_ACTIVE, "--seed", seed, "Hue=0", "MinCount=3",
                                                      "MaxCount=6", "MinOpac=40", "MaxOpac=60")
            self.assertEqual(len(colors), 4, "the colour list is untouched")
            self.assertTrue(3 <= len(opacities) <= 6)
            self.assertTrue(all(40 <= o <= 60 for _, o in opacities))
        # Without Opacity there is nothing to recolour, only to respace.
        colors, opacities, _ = self.run_randomize(OPACITY_ACTIVE, "--seed", 1, "Opacity=0", "SpaceRandomly=0")
        self.assertEqual(opacities, [(0, 255), (200, 100)])

    def test_linked_lists_rebuild_together(self):
        colors, opacities, _ = self.run_randomize(LINKED, "--seed", 6, "MinCount=5", "MaxCount=5", "SpaceRandomly=0",
                                                  "MinOpac=7", "MaxOpac=9")
        self.assertEqual([p for p, _ in colors], [0, 80, 160, 240, 320])
        self.assertEqual(len(opacities), 5)
        self.assertTrue(all(7 <= o <= 9 for _, o in opacities))

    def test_refused_settings(self):
        path = os.path.join(self.temp.name, "in.zgr")
        with open(path, "wb") as f:
            f.write(f"Test {{\r\n{FIXTURE}\r\n}}\r\n".encode("latin-1"))
        for args in (("MinCount=0",), ("MaxCount=401",), ("MaxHue=360",), ("MinSat=-1",), ("Bogus=1",),
                     ("Hue=2",), ()):
            with self.subTest(args):
                seed = () if args == () else ("--seed", 1)
                result = zvtest.run_driver("gradient-randomize", path, *seed, *args, check=False)
                self.assertNotEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
