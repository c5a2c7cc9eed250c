"""Layer image codes and colours, and the calculation time text, against numpy's single-precision
arithmetic and Python's exact integers."""
import math
import os
import struct
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import zvtest  # noqa: E402


def single_bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


def double_bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def run(mode, lines):
    out = zvtest.run_driver("layerimage", mode, input_bytes="\n".join(lines).encode() + b"\n").stdout
    return out.decode().split("\n")[:-1]


class Codes(unittest.TestCase):
    def test_positions_round_halves_to_even_and_wrap(self):
        rng = np.random.default_rng(30)
        singles = list(rng.random(3000, dtype=np.float32))
        singles += list((rng.random(500, dtype=np.float32) - 0.5) * np.float32(8))
        singles += [np.float32(m / 4096) for m in range(-41, 4200, 2)]  # x 51200 ends in .5
        singles += [np.float32(x) for x in (0.0, -0.0, 0.999995, 1.0, 3e38, -3e38, math.inf, -math.inf, math.nan)]
        got = run("codes", [single_bits(float(s)) for s in singles])
        for s, code in zip(singles, got):
            x = float(s)
            expected = 0 if not math.isfinite(x) else round(x * 51200) % 51200  # exact: 24 by 16 bits
            self.assertEqual(int(code), expected, repr(x))


class Colors(unittest.TestCase):
    def test_channels_clamp_and_round_in_single_precision(self):
        rng = np.random.default_rng(31)
        channels = list(rng.random(4000, dtype=np.float32))
        channels += list((rng.random(400, dtype=np.float32) - 0.25) * np.float32(1.5))
        channels += [np.float32(k / 255 + d) for k in range(256) for d in (-1e-3, 0, 1e-3, 0.5 / 255)]
        channels += [np.float32(x) for x in (0.0, -0.0, 1.0, math.nan, math.inf, -math.inf, 1e-45)]
        channels += [np.float32(0)] * (-len(channels) % 4)

        def byte(c):
            if not np.isfinite(c) or c <= 0:
                return 0
            if c >= 1:
                return 255
            return int(np.rint(np.float32(c) * np.float32(255)))

        lines, expected = [], []
        for i in range(0, len(channels), 4):
            r, g, b, a = channels[i:i + 4]
            lines.append(" ".join(single_bits(float(c)) for c in (r, g, b, a)))
            expected.append("%02X%02X%02X%02X" % (byte(a), byte(r), byte(g), byte(b)))
        self.assertEqual(run("colors", lines), expected)


class CalculationTime(unittest.TestCase):
    def test_time_text_counts_whole_hundredths(self):
        rng = np.random.default_rng(32)
        times = [s / 86400 for s in range(0, 7200, 7)]
        times += list(rng.random(1000) * 3) + list(rng.random(200) / 86400)
        got = run("calctime", [double_bits(float(t)) for t in times])
        for t, text in zip(times, got):
            p = float(t) * 8640000.0
            h = math.floor(p) + (1 if p - math.floor(p) >= 0.5 else 0)  # halves away from zero
            expected = "%d:%02d:%02d.%02d" % (h // 360000, h // 6000 % 60, h // 100 % 60, h % 100)
            self.assertEqual(text, expected, repr(t))
        self.assertEqual(run("calctime", [double_bits(61 / 86400), double_bits(1.5)]), ["0:01:01.00", "36:00:00.00"])


class Usage(unittest.TestCase):
    def test_unknown_modes_and_bad_values_fail_cleanly(self):
        self.assertEqual(zvtest.run_driver("layerimage", "sizes", check=False).returncode, 1)
        result = zvtest.run_driver("layerimage", "codes", input_bytes=b"xyz\n", check=False)
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    zvtest.main()
