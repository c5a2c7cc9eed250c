"""Preview playback and the Statistics histogram, against models written from their definitions."""
import math
import unittest

import zvtest


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def played_frames(count, rate, preview, start, ticks):
    """Frames shown by Play at `start` and `ticks` further ticks: the unwrapped position advances by
    min(rate / preview, 10) a tick and the frame shown is its rounding taken around the frame count."""
    step = min(rate / preview, 10)
    return [(round_half_away(start + k * step) - 1) % count + 1 for k in range(2 + ticks)]


def playback(count, rate, preview, lines):
    out = zvtest.run_driver("playback", count, rate, preview, input_bytes=("\n".join(lines) + "\n").encode())
    return out.stdout.decode().splitlines()


class Playback(unittest.TestCase):
    def test_frames_follow_the_documents_rate_and_wrap_by_remainder(self):
        # Steps exact in binary, so the model and the program round the same halves.
        cases = [
            (5, 30, 10, 4, 20),      # 3 frames a tick
            (5, 1, 4, 1, 30),        # a quarter frame a tick: each frame shows four ticks
            (3, 25, 10, 2, 20),      # 2.5 a tick, halves rounded away from zero
            (2, 77.5, 10, 1, 20),    # 7.75 a tick passes the two frames three times over
            (13, 200, 10, 13, 20),   # capped at 10 frames a tick
            (1, 30, 10, 1, 5),       # a single frame stays
            (4, 50, 50, 3, 9),       # one frame a tick at the highest preview rate
        ]
        for count, rate, preview, start, ticks in cases:
            with self.subTest(count=count, rate=rate, preview=preview, start=start):
                lines = playback(count, rate, preview, [f"play {start}", f"tick {ticks}"])
                shown = [int(w) for line in lines for w in line.split("position")[0].split()[1:]]
                self.assertEqual(played_frames(count, rate, preview, start, ticks), shown)

    def test_a_tick_past_the_end_keeps_the_fraction(self):
        # Five frames at 30 fps and position 5.6: frame 6 wraps to 1, and the next start is 0.6 + 3.
        self.assertEqual(["frames position 5.6", "frames 1 position 3.6"], playback(5, 30, 10, ["at 5.6", "tick"]))
        # A position two lengths past the end still lands inside (one subtraction would leave frame 7).
        self.assertEqual(["frames position 12.25", "frames 2 position 4.25"], playback(5, 20, 10, ["at 12.25", "tick"]))

    def test_bad_lines_are_reported(self):
        self.assertEqual(["error: 'jump' is not play, at or tick"], playback(5, 30, 10, ["jump 3"]))


def histogram(width, height, scale, counts):
    out = zvtest.run_driver("histogram", width, height, scale, *counts).stdout.decode().splitlines()
    bars = [tuple(int(v) for v in b.replace("-", ":").split(":")) for b in out[0].split()[1:]]
    ticks = [tuple(int(v) for v in t.split(":")) for t in out[1].split()[1:]]
    return bars, ticks


def model_height(count, largest, plot, scale):
    if scale == "log":
        return round_half_away(math.log(count + 1) * plot / math.log(largest + 1))
    return count * plot // largest


def model_ticks(largest, scale):
    if scale == "log":
        values, decade = [0], 1
        while decade <= largest:
            values += [decade * d for d in range(1, 10) if decade * d <= largest]
            decade *= 10
        return values
    step = 1
    while 10 * step < largest:
        step *= 2
    return list(range(0, largest + 1, step))


class Histogram(unittest.TestCase):
    def test_bars_and_ticks_match_the_model(self):
        cases = [
            (167, 183, [1, 2, 4, 8]),
            (300, 240, [5, 0, 1000, 37, 999]),
            # A 7.68 M pixel layer in one bin: the product with the plot height passes 32 bits.
            (640, 480, [7680000, 12, 3]),
            (400, 300, [4294967295, 1, 65536]),
            (34 + 7, 40 + 9, [3] * 7),  # narrower than the bins: some bars are empty spans
        ]
        for width, height, counts in cases:
            for scale in ("linear", "log"):
                with self.subTest(width=width, height=height, scale=scale, counts=counts):
                    bars, ticks = histogram(width, height, scale, counts)
                    largest, plot, q, n = max(counts), height - 40, width - 34, len(counts)
                    self.assertEqual([(17 + i * q // n, 17 + (i + 1) * q // n, model_height(c, largest, plot, scale))
                                      for i, c in enumerate(counts)], bars)
                    self.assertEqual([(v, model_height(v, largest, plot, scale)) for v in model_ticks(largest, scale)],
                                     ticks)

    def test_log_scale_lifts_the_small_bins(self):
        bars, _ = histogram(200, 140, "linear", [1000000, 10, 100])
        self.assertEqual([100, 0, 0], [b[2] for b in bars])
        bars, _ = histogram(200, 140, "log", [1000000, 10, 100])
        self.assertEqual([100, 17, 33], [b[2] for b in bars])

    def test_counts_beyond_32_bits_are_refused(self):
        result = zvtest.run_driver("histogram", 100, 100, "linear", 4294967296, check=False)
        self.assertEqual(1, result.returncode)


if __name__ == "__main__":
    unittest.main()
