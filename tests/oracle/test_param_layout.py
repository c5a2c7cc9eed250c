"""zvdriver param-layout: the rows of the formula parameter panel (position, height, indent, row kind,
caption, whether the row gets controls), the sections that headings open and close, hidden
parameters, nested class rows and their tree line, several formulas shown together, and revealing a
section. The expected tables follow the panel's rules by hand: top 6, heights complex 52, bool 22,
class 30, other fixed rows 26, heading 20 plus 10 + 13 per line of text, image 6 + 32; nesting 14."""
import os
import unittest
import zvtest

FIXTURE = os.path.join(zvtest.DATA_DIR, "formulas", "tools", "layout.zfm")

# The whole of Panel at a view of 400 from the top.
FULL = [
    (6, 52, 0, "TComplexInterface", "Seed", 1),
    (58, 26, 0, "TFloatInterface", "Bailout", 1),
    (84, 26, 0, "TIntInterface", "Steps", 1),
    (110, 26, 0, "TIntEnumInterface", "Shape", 1),
    (136, 22, 0, "TBoolInterface", "Smooth", 1),
    (158, 20, 0, "THeadingInterface", "Colours", 1),
    (178, 26, 0, "TColorInterface", "Tint", 1),
    (204, 26, 0, "TColorFuncInterface", "Blend", 1),
    (230, 23, 0, "THeadingInterface", "", 1),  # text alone: no header, one line of text
    (253, 26, 0, "TFuncInterface", "Function", 1),  # "Hidden" left no gap
    (279, 20, 0, "THeadingInterface", "Shape", 1),
    (299, 30, 0, "TClassInterface", "Frame", 1),
    (329, 26, 14, "TFloatInterface", "Width", 1),
    (355, 26, 14, "TIntInterface", "Corners", 1),
    (381, 38, 0, "TImageInterface", "Picture", 1),
    (419, 26, 0, "TFloatInterface", "Width", 0),  # "Fixed" cannot change class: its rows, no class row
    (445, 26, 0, "TIntInterface", "Corners", 0),
]


def layout(*args):
    result = zvtest.run_driver("param-layout", FIXTURE, *args)
    rows, lines, end = [], [], None
    for line in result.stdout.decode().splitlines():
        f = line.split("\t")
        if f[0] == "line":
            lines.append(tuple(map(int, f[1:])))
        elif f[0] == "end":
            end = tuple(map(int, f[1:]))
        else:
            rows.append((int(f[0]), int(f[1]), int(f[2]), f[3], f[4], int(f[5])))
    return rows, lines, end


def shifted(rows, dy):
    return [(y + dy, h, i, c, t, s) for (y, h, i, c, t, s) in rows]


class ParamLayout(unittest.TestCase):
    def test_every_row_kind_in_place(self):
        rows, lines, end = layout("Panel", "--client-height", 400, "--scroll", 0)
        self.assertEqual(rows, FULL)
        self.assertEqual(lines, [(0, 329, 381)])  # beside the nested rows of Frame
        self.assertEqual(end, (471, 0))

    def test_sections_and_visibility(self):
        # (options, captions of the rows, in order)
        cases = [
            # A collapsed heading hides up to the next heading with a header; the text-only one does not end it.
            (["--collapse", "Colours"], ["Seed", "Bailout", "Steps", "Shape", "Smooth", "Colours", "Shape", "Frame",
                                         "Width", "Corners", "Picture", "Width", "Corners"]),
            # A collapsed class parameter hides its nested rows; the hidden float shows when its condition holds.
            (["--collapse", "Frame", "--param", "bail=200"],
             ["Seed", "Bailout", "Steps", "Shape", "Smooth", "Colours", "Tint", "Blend", "", "Hidden", "Function",
              "Shape", "Frame", "Picture", "Width", "Corners"]),
            # Expand All opens everything again, nested ones included.
            (["--collapse", "Colours", "--collapse", "Frame", "--collapse", "Shape", "--expand-all"],
             [row[4] for row in FULL]),
        ]
        for options, captions in cases:
            with self.subTest(options=options):
                rows, _, _ = layout("Panel", *options, "--client-height", 1000, "--scroll", 0)
                self.assertEqual([row[4] for row in rows], captions)
        rows, lines, _ = layout("Panel", "--collapse", "Frame", "--client-height", 1000, "--scroll", 0)
        self.assertEqual(lines, [])
        self.assertEqual(rows[11][:4], (299, 30, 0, "TClassInterface"))
        self.assertEqual(rows[12][:4], (329, 38, 0, "TImageInterface"))

    def test_scrolled_view_gives_controls_only_to_rows_in_view(self):
        rows, lines, end = layout("Panel", "--client-height", 100, "--scroll", 150)
        self.assertEqual([r[:5] for r in rows], [r[:5] for r in shifted(FULL, -150)])
        shown = [r[4] for r in rows if r[5]]
        # In view: bottoms from 1 and tops below 100; headings and images are always measured.
        self.assertEqual(shown, ["Smooth", "Colours", "Tint", "Blend", "", "Shape", "Picture"])
        self.assertEqual(lines, [(0, 329, 381)])  # content coordinates do not move with the view
        self.assertEqual(end, (471 - 150, 0))

    def test_several_formulas(self):
        rows, _, _ = layout("Panel", "--also", "Panel", "--client-height", 400, "--scroll", 0)
        self.assertEqual(rows, FULL)
        # Lists of different lengths give no rows at all.
        rows, _, end = layout("Panel", "--also", "Shorter", "--client-height", 400, "--scroll", 0)
        self.assertEqual((rows, end), ([], (6, 0)))
        # Types that differ at a position end the rows before it.
        rows, _, _ = layout("Panel", "--also", "Retyped", "--client-height", 400, "--scroll", 0)
        self.assertEqual(rows, FULL[:2])

    def test_reveal_brings_a_section_into_view(self):
        # The opened section scrolls up as far as its heading allows...
        _, _, end = layout("Panel", "--reveal", "Shape", "--client-height", 200, "--scroll", 0)
        self.assertEqual(end, (471, 419 - 200))
        _, _, end = layout("Panel", "--reveal", "Colours", "--client-height", 60, "--scroll", 0)
        self.assertEqual(end[1], 158)  # the heading comes to the top, no further
        # ...and a heading above the view comes to the top.
        _, _, end = layout("Panel", "--reveal", "Colours", "--client-height", 100, "--scroll", 300)
        self.assertEqual(end[1], 158 - 300)

    def test_usage_errors(self):
        for args in (["Panel"], ["Panel", "--client-height"], ["Panel", "--client-height", "x"],
                     ["Panel", "--client-height", 10, "--bogus"]):
            with self.subTest(args=args):
                self.assertNotEqual(zvtest.run_driver("param-layout", FIXTURE, *args, check=False).returncode, 0)


if __name__ == "__main__":
    zvtest.main()
