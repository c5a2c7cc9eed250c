"""Clipboard content kinds: each row of the kind table, through the forms people copy."""
import unittest

import zvtest


def entry(body, name="Copied"):
    return name + " {\n" + body + "\n}\n"


# (case, text, kind). Kinds 13 to 15 are set only by the browser with its own data, never from text.
CASES = [
    ("empty clipboard", "", 0),
    ("single word", "Spiral", 1),
    ("sentence with a comma", "deep zoom, nice colours", 1),
    ("fraction", "1/2", 2),
    ("path", "/home/user/Fractals/a.zfr", 2),
    ("whole number", "12345", 3),
    ("negative number with a line break", "-42\n", 3),
    ("largest 64-bit number", "9223372036854775807", 3),
    ("past 64 bits is text", "9223372036854775808", 1),
    ("decimal is text", "2.5", 1),
    ("fractal section", entry("fractal:\n  title=\"Spiral\" width=640 height=480"), 4),
    ("reset value", entry("reset=2000 type=mandel center-mag=-0.5/0/1"), 4),
    ("gradient", entry("gradient:\n  smooth=yes index=0 color=255"), 5),
    ("alpha", entry("alpha:\n  index=0 opacity=255"), 5),
    ("opacity", entry("opacity:\n  smooth=no"), 5),
    ("layer", entry("layer:\n  caption=\"Background\" opacity=100"), 6),
    ("location", entry("location:\n  center=-0.5/0 magn=1"), 7),
    ("transformation", entry("transform:\n  file=\"Standard.uxf\" entry=\"Rotate\""), 8),
    ("formula", entry("formula:\n  maxiter=250 filename=\"Standard.ufm\" entry=\"Mandelbrot\""), 9),
    ("inside colouring", entry("inside:\n  transfer=none"), 10),
    ("outside colouring", entry("outside:\n  transfer=linear"), 10),
    ("files", entry("files:\n  \"a.zfr\" \"b.zfr\""), 11),
    ("class parameter", entry("classparam:\n  value=3"), 16),
    ("label case ignored", entry("Fractal:\n  title=\"x\""), 4),
    ("comment before the label", entry("; copied\nlayer:\n  caption=\"x\""), 6),
    ("formula entry", entry("init:\n  z = 0\nloop:\n  z = z^2 + #pixel\nbailout:\n  |z| < 4", "Mandel"), 12),
    ("two entries", entry("x=1", "One") + entry("y=2", "Two"), 12),
    ("entry with a slash and a number", entry("a=1/2", "Halves"), 12),
]


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


class ClipKindTest(unittest.TestCase):
    def test_every_row_of_the_kind_table(self):
        lines = "".join(escape(text) + "\n" for _, text, _ in CASES)
        out = zvtest.run_driver("clip-kind", input_bytes=lines.encode()).stdout.decode().splitlines()
        self.assertEqual(len(out), len(CASES))
        for (case, _, kind), got in zip(CASES, out):
            with self.subTest(case=case):
                self.assertEqual(got, str(kind))


if __name__ == "__main__":
    zvtest.main()
