"""zvdriver timeline-geom and timeline-edit: the Timeline window's key grid and its edits.

Geometry: at 3 pixels per frame frame 1 lies at content x 120 and frame 11 at 150; a click hits a key
up to 4 pixels away; the 4-pixel band on a row border hits no row; a drag moves by whole frames and
carries the rest of its pixels; the scale stays valid through Fit All of a million frames in a 20-pixel
view and 47 Zoom In steps. Edits: the stretch by a handle, the range editor's ends, a drag as one undo
step, the tree of a formula's visible parameters, and no key time outside 32 bits after any accepted
edit (frame 13,421,773 is the last at 30 frames per second, 4,474 at 0.01).
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

INT32_MAX = 2 ** 31 - 1


def geom(width, frames, *commands, rows=3):
    script = "".join(c + "\n" for c in commands)
    result = zvtest.run_driver("timeline-geom", width, frames, rows, input_bytes=script.encode())
    return [line.split() for line in result.stdout.decode().splitlines()]


class KeyGridGeometry(unittest.TestCase):
    def test_frames_keys_rows_and_handles(self):
        # (command, expected answer) at 3 pixels per frame, not scrolled, rows 18 pixels high.
        table = [
            ("x 1", ["x", "1", "120", "120"]),
            ("x 11", ["x", "11", "150", "150"]),
            ("frame 150", ["frame", "150", "11"]),
            # Frame 10 lies at 147: 3 and 4 pixels away hit, 5 misses, on either side.
            ("key 150 10", ["key", "150", "0"]),
            ("key 151 10", ["key", "151", "0"]),
            ("key 152 10", ["key", "152", "-1"]),
            ("key 142 10", ["key", "142", "-1"]),
            ("key 143 10", ["key", "143", "0"]),
            # Halfway between two keys the earlier one wins.
            ("key 150 10 12", ["key", "150", "0"]),
            ("key 151 10 12", ["key", "151", "1"]),
            # 2 pixels above the border at 18 and 1 below it hit no row; 2 below it is row 1.
            ("row 15", ["row", "15", "0"]),
            ("row 16", ["row", "16", "-1"]),
            ("row 19", ["row", "19", "-1"]),
            ("row 20", ["row", "20", "1"]),
            ("row 54", ["row", "54", "-1"]),
            # Keys 10..20 lie at 147..177: the body reaches 4 pixels beyond, each handle 8 more.
            ("hit 143 10 20", ["hit", "143", "body"]),
            ("hit 142 10 20", ["hit", "142", "left"]),
            ("hit 135 10 20", ["hit", "135", "left"]),
            ("hit 134 10 20", ["hit", "134", "none"]),
            ("hit 181 10 20", ["hit", "181", "body"]),
            ("hit 182 10 20", ["hit", "182", "right"]),
            ("hit 189 10 20", ["hit", "189", "right"]),
            ("hit 190 10 20", ["hit", "190", "none"]),
            ("hit 150 1 0", ["hit", "150", "none"]),  # a row without keys
        ]
        answers = geom(400, 100, *(command for command, _ in table))
        for (command, want), got in zip(table, answers):
            with self.subTest(command):
                self.assertEqual(got, want)

    def test_zoom_in_gives_four_pixels_per_frame(self):
        (view,) = geom(400, 100, "zoomin")
        self.assertEqual(view[1], "4096")

    def test_a_drag_moves_whole_frames_and_carries_the_rest(self):
        # 7 pixels at 3 per frame: 2 frames, 1 pixel kept; the next pixel alone moves nothing more...
        self.assertEqual(geom(400, 100, "drag 0 7 7")[0:2], [["drag", "7", "2", "6"], ["drag", "7", "0", "6"]])
        # ...and leftwards the same, with no frame lost on the way back.
        answers = geom(400, 100, "drag 100 93 90 100")
        self.assertEqual([a[2] for a in answers], ["-2", "-1", "3"])
        self.assertEqual(answers[-1][3], "100")

    def assert_valid(self, view, width):
        _, scale, hscroll, hrange, origin, last = view
        scale, hscroll, hrange = int(scale), int(hscroll), int(hrange)
        self.assertTrue(8 <= scale <= 1 << 20, view)
        self.assertTrue(0 <= hscroll <= max(0, hrange - width), view)
        self.assertTrue(width < hrange <= 1 << 30, view)

    def test_fit_all_of_a_million_frames_and_47_zoom_steps_stay_valid(self):
        width = 20
        answers = geom(width, 1000000, "fit", "x 1000000", "zoomin 47", "x 1000000", "frame 10", "zoomout 60",
                       "scale 0", "scale 2147483647")
        for view in (answers[0], answers[2], answers[5], answers[6], answers[7]):
            self.assert_valid(view, width)
        self.assertEqual(answers[6][1], "8")  # clamped from below...
        self.assertEqual(answers[7][1], str(1 << 20))  # ...and from above
        for x in (answers[1], answers[3]):
            self.assertTrue(0 < int(x[2]) < INT32_MAX and abs(int(x[3])) < INT32_MAX, x)
        # Each step grows by 4/3 until the bound, the frame in the middle staying put.
        self.assertTrue(1 <= int(answers[4][2]) <= 1000000, answers[4])


LAYER = ("layer:\n  caption=\"Top\"\nmapping:\n  center=-0.6/0 magn=1\n"
         "formula:\n  filename=\"tl.zfm\" entry=\"Params\" maxiter=30 percheck=0\n"
         "outside:\n  filename=\"tl.zcl\" entry=\"Bands\"\n")
DOCUMENT = "One {\nfractal:\n  width=16 height=12 layers=1\n" + LAYER + "}\n"

FORMULAS = """Params {
init:
  z = 0
loop:
  z = sqr(z) + #pixel
bailout:
  |z| <= 4
default:
  title = "Params"
  float param a
    caption = "A"
    default = 1.0
  endparam
  heading
    caption = "B"
  endheading
  float param c
    caption = "C"
    visible = false
  endparam
  float param d
    caption = "  D"
    default = 2.0
  endparam
}
"""

COLORINGS = """Bands {
final:
  #index = @density * #numiter
default:
  title = "Bands"
  float param density
    caption = "Band Density"
    default = 0.05
  endparam
}
"""

MAGN = "Top/Location/Magnification"
FORMULA = "Top/Formula: Params"
DENSITY = "Top/Outside: Bands/Band Density"


def q(row):
    return f'"{row}"'


class Step:
    def __init__(self, lines):
        fields = lines[0].split("\t")
        assert fields[0] == "step", lines
        self.count, self.index, self.caption, self.accepted = int(fields[1]), int(fields[2]), fields[3], fields[4] == "1"
        self.keys = {}
        self.rows = []
        for line in lines[1:]:
            f = line.split("\t")
            if f[0] == "keys":
                self.keys[f[1]] = [self.key(k) for k in f[2:]]
            elif f[0] == "row":
                self.rows.append(f[1])

    @staticmethod
    def key(text):
        place, value = text.split("=", 1)
        frame_time, kind_in, kind_out = place.split(":")
        frame, time = frame_time.split("@")
        return int(frame), int(time), int(kind_in), int(kind_out), value

    def frames(self, row):
        return [k[0] for k in self.keys.get(row, [])]


class TimelineEditCase(zvtest.FormulaFolderCase):
    def setUp(self):
        super().setUp()
        self.write("tl.zfm", FORMULAS)
        self.write("tl.zcl", COLORINGS)
        self.write("doc.par", DOCUMENT)

    def run_script(self, *commands):
        script = "load {dir}/doc.par One\n".format(dir=self.temp.name) + "".join(c + "\n" for c in commands)
        result = zvtest.run_driver("timeline-edit", "--formulas", self.temp.name, input_bytes=script.encode(),
                                   env=self.env)
        steps, lines = [], []
        for line in result.stdout.decode().splitlines():
            if line.startswith("step\t") and lines:
                steps.append(Step(lines))
                lines = []
            lines.append(line)
        steps.append(Step(lines))
        self.assertEqual(len(steps), len(commands) + 1, result.stderr)
        return steps[1:]

    def with_keys(self, row, *frames):
        return tuple(f"insert {q(row)} {f}" for f in frames)

    def assert_no_wrapped_time(self, steps):
        for step in steps:
            for row, keys in step.keys.items():
                for frame, time, *_ in keys:
                    self.assertTrue(frame >= 1 and 0 <= time <= INT32_MAX, (row, frame, time))


class TimelineTree(TimelineEditCase):
    def test_a_formula_shows_its_settings_then_its_visible_parameters(self):
        (rows,) = self.run_script("rows")
        children = [r[len(FORMULA) + 1:] for r in rows.rows if r.startswith(FORMULA + "/")]
        # The heading and the hidden parameter are left out; the leading blanks of a caption too.
        self.assertEqual(children, ["Periodicity Checking", "Maximum Iterations", "A", "D"])
        self.assertIn(DENSITY, rows.rows)
        self.assertIn("Top/Location/Stretch (X/Y)", rows.rows)
        # The gradient: each list's rotation, then its control points with their value and position.
        gradient = [r for r in rows.rows if r.startswith("Top/Gradient")]
        self.assertEqual(gradient[:6], ["Top/Gradient", "Top/Gradient/Color", "Top/Gradient/Color/Rotation",
                                        "Top/Gradient/Color/Control Point 1", "Top/Gradient/Color/Control Point 1/Color",
                                        "Top/Gradient/Color/Control Point 1/Position"])
        self.assertIn("Top/Gradient/Opacity/Control Point 1/Opacity", gradient)

    def test_a_gradient_colour_takes_keys_like_any_value(self):
        point = "Top/Gradient/Color/Control Point 2/Color"
        *_, valued = self.run_script(f"insert {q(point)} 3", f"insert {q(point)} 9", f"select {q(point)} 1",
                                     "value 255")
        self.assertEqual([(k[0], k[4]) for k in valued.keys[point]][1], (9, "255"))
        self.assertEqual(valued.caption, "Key Change")


class TimelineEdits(TimelineEditCase):
    def test_stretching_by_the_right_handle(self):
        # The earliest selected key (10) stays, the row's last (20) moves 10 frames: 15 lands on 20.
        *_, stretched = self.run_script(*self.with_keys(MAGN, 10, 15, 20), f"select {q(MAGN)}",
                                        f"drag right {q(MAGN)} 10")
        self.assertEqual(stretched.frames(MAGN), [10, 20, 30])

    def test_stretching_by_the_left_handle_keeps_the_latest_key(self):
        *_, stretched = self.run_script(*self.with_keys(MAGN, 10, 20, 30), f"select {q(MAGN)}", f"drag left {q(MAGN)} -5")
        self.assertEqual(stretched.frames(MAGN), [5, 17, 30])

    def test_end_frame_stretches_the_keys_between(self):
        *_, ended = self.run_script(*self.with_keys(MAGN, 10, 15, 20), f"end {q(MAGN)} 25")
        self.assertEqual(ended.frames(MAGN), [10, 17, 25])
        *_, begun = self.run_script(*self.with_keys(MAGN, 10, 20), f"begin {q(MAGN)} 1")
        self.assertEqual(begun.frames(MAGN), [1, 20])

    def test_a_drag_of_several_steps_is_one_undo_step(self):
        steps = self.run_script(*self.with_keys(MAGN, 10, 20), f"select {q(MAGN)} 1", "drag body 1 1 1 -1",
                                "undo", "redo")
        inserted, dragged, undone, redone = steps[1], steps[3], steps[4], steps[5]
        self.assertEqual(dragged.frames(MAGN), [10, 22])
        self.assertEqual(dragged.count, inserted.count + 1)
        self.assertEqual(undone.frames(MAGN), [10, 20])
        self.assertEqual(redone.frames(MAGN), [10, 22])

    def test_selected_keys_only_move_and_delete(self):
        steps = self.run_script(*self.with_keys(MAGN, 10, 20, 30), *self.with_keys(DENSITY, 5, 40),
                                f"select {q(MAGN)} 0 2", f"select {q(DENSITY)} 1", "drag body 0", "frame 12",
                                "delete")
        # Rows of a colouring parameter and of the location move together; unselected keys stay.
        moved, framed, deleted = steps[-3], steps[-2], steps[-1]
        self.assertEqual(framed.frames(MAGN), [12, 12, 20])
        self.assertEqual(framed.frames(DENSITY), [5, 12])
        self.assertEqual(deleted.frames(MAGN), [20])
        self.assertEqual(deleted.frames(DENSITY), [5])

    def test_interpolation_and_value_of_the_selected_keys(self):
        *_, kinds_in, kinds_out, valued = self.run_script(*self.with_keys(DENSITY, 1, 10), f"select {q(DENSITY)} 1",
                                                          "in 0", "out 1", "value 0.25")
        self.assertEqual(valued.keys[DENSITY][1][2:], (0, 1, "0.25"))
        self.assertEqual(valued.keys[DENSITY][0][3], 0)  # no interpolation into a key means none out of the one before
        self.assertEqual(valued.caption, "Key Change")

    def test_no_key_time_wraps(self):
        last = 13421773  # (2^31 - 1) div 160 + 1: the last frame at 30 frames per second
        script = [
            (f"insert {q(MAGN)} {last}", True), (f"insert {q(MAGN)} {last + 1}", False), (f"insert {q(MAGN)} 0", False),
            (f"insert {q(MAGN)} 2", True), (f"select {q(MAGN)} 1", True), ("drag body 1", False), ("clear", True),
            (f"select {q(MAGN)} 0", True), ("drag body -2", False), ("drag body -1", True), ("clear", True),
            (f"select {q(MAGN)}", True), (f"drag right {q(MAGN)} 1", False), (f"drag left {q(MAGN)} -1", False),
            (f"end {q(MAGN)} 2147483647", False), (f"begin {q(MAGN)} -5", False), ("frame -2147483647", False),
            ("rate 480000", True), (f"insert {q(MAGN)} 4000", True), (f"insert {q(MAGN)} 4475", False),
        ]
        steps = self.run_script(*(command for command, _ in script))
        for (command, want), step in zip(script, steps):
            with self.subTest(command):
                self.assertEqual(step.accepted, want)
        self.assert_no_wrapped_time(steps)
        self.assertEqual(steps[9].frames(MAGN), [1, last])
        # At 0.01 frames per second the key keeps its time: frame 4474, the last that fits.
        self.assertEqual(steps[-1].frames(MAGN), [1, 4000, 4474])

if __name__ == "__main__":
    zvtest.main()
