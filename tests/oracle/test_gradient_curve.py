"""zvdriver gradient-curve: the mouse protocol of one gradient curve against the rules written here.

A curve of 426 x 260 pixels has an inner width of 400 and a value height of 256, so a position p lies
at column p + 13 and a value v at row 257 - v: the expected numbers below are read off directly."""
import os
import tempfile
import unittest

import zvtest

RED, BLUE = 0xFFFF0000, 0xFF0000FF


def gradient_file(colors, opacities=((0, 255),), smooth=False):
    """A gradient entry: colour nodes (position, packed colour) and opacity nodes (position, opacity). The
    reader selects the first node of each list."""
    body = "gradient:\r\n  smooth=" + ("yes" if smooth else "no")
    body += "".join(f" index={p} color={c}" for p, c in colors)
    body += "\r\nopacity:\r\n  smooth=no" + "".join(f" index={p} opacity={o}" for p, o in opacities)
    return ("Test {\r\n" + body + "\r\n}\r\n").encode("latin-1")


def col(position):
    return position + 13


def row(value):
    return 257 - value


class GradientCurveTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.env = {"XDG_CONFIG_HOME": self.temp.name}

    def tearDown(self):
        self.temp.cleanup()

    def run_script(self, colors, script, channel="red", size="426x260", opacities=((0, 255),)):
        path = os.path.join(self.temp.name, "g.zgr")
        with open(path, "wb") as f:
            f.write(gradient_file(colors, opacities))
        out = zvtest.run_driver("gradient-curve", size, channel, path, input_bytes=script.encode(),
                                env=self.env).stdout.decode()
        nodes, history, other = [], [], []
        for line in out.splitlines():
            words = line.split(" ", 1)
            if words[0] == "node":
                _, _, position, value, selected = line.split()
                nodes.append((int(position), int(value), selected == "selected"))
            elif words[0] in ("undo", "redo"):
                history.append(line)
            else:
                other.append(line)
        return nodes, history, other

    def test_drags_clamp_lock_and_wrap(self):
        # (nodes, script, expected (position, red) of every node in position order, undo lines)
        cases = {
            "right past 399 stops at 399": (
                [(100, RED), (300, BLUE)], f"press {col(300)} {row(0)}\nmove {col(300) + 200} {row(0)}\n"
                f"release {col(300) + 200} {row(0)}", [(100, 255), (399, 0)], ["undo Adjust Node"]),
            "left past 0 stops at 0": (
                [(100, RED), (300, BLUE)], f"press {col(100)} {row(255)}\nmove -400 {row(255)}\n"
                f"release -400 {row(255)}", [(0, 255), (300, 0)], ["undo Adjust Node"]),
            "values clamp at 0 and 255": (
                [(100, RED), (300, BLUE)], f"press {col(300)} {row(0)}\nmove {col(300)} -500\n"
                f"release {col(300)} -500\npress {col(100)} {row(255)}\nmove {col(100)} 900\n"
                f"release {col(100)} 900", [(100, 0), (300, 255)], ["undo Adjust Node"] * 2),
            "a point stored past 399 stays in its window": (
                [(450, RED), (300, BLUE)], f"press {col(50)} {row(255)}\nmove {col(50) - 120} {row(255)}\n"
                f"release {col(50) - 120} {row(255)}", [(400, 255), (300, 0)], ["undo Adjust Node"]),
            "shift: mostly vertical keeps the position": (
                [(100, RED)], f"press {col(100)} {row(255)}\nmove {col(100) + 10} {row(255) + 40} shift\n"
                f"release {col(100) + 10} {row(255) + 40} shift", [(100, 215)], ["undo Adjust Node"]),
            "shift: mostly horizontal keeps the value": (
                [(100, RED)], f"press {col(100)} {row(255)}\nmove {col(100) + 40} {row(255) + 10} shift\n"
                f"release {col(100) + 40} {row(255) + 10} shift", [(140, 255)], ["undo Adjust Node"]),
            "shift: an exact diagonal keeps the position": (
                [(100, RED)], f"press {col(100)} {row(255)}\nmove {col(100) + 30} {row(255) + 30} shift\n"
                f"release {col(100) + 30} {row(255) + 30} shift", [(100, 225)], ["undo Adjust Node"]),
            "no shift moves both": (
                [(100, RED)], f"press {col(100)} {row(255)}\nmove {col(100) + 30} {row(255) + 30}\n"
                f"release {col(100) + 30} {row(255) + 30}", [(130, 225)], ["undo Adjust Node"]),
            "two selected points move together as one step": (
                [(100, RED), (200, RED), (300, BLUE)],
                f"press {col(100)} {row(255)}\npress {col(200)} {row(255)} ctrl\nmove {col(200) + 20} {row(235)}\n"
                f"move {col(200) + 50} {row(205)}\nrelease {col(200) + 50} {row(205)}",
                [(150, 205), (250, 205), (300, 0)], ["undo Adjust Nodes"]),
            "a move inside the threshold changes nothing": (
                [(100, RED)], f"press {col(100)} {row(255)}\nmove {col(100) + 4} {row(255) + 4}\n"
                f"release {col(100) + 4} {row(255) + 4}", [(100, 255)], []),
        }
        for name, (colors, script, expected, undo) in cases.items():
            with self.subTest(name):
                nodes, history, _ = self.run_script(colors, script)
                self.assertEqual([(p, v) for p, v, _ in nodes], expected)
                self.assertEqual(history, undo)

    def test_ctrl_click_insert_and_delete(self):
        # (nodes, script, expected nodes (position, red, selected), undo lines, other lines)
        cases = {
            "ctrl-click on the only selection deletes it": (
                [(100, RED), (300, BLUE)], f"press {col(100)} {row(255)} ctrl\nrelease {col(100)} {row(255)} ctrl",
                [(300, 0, False)], ["undo Delete"], []),
            "ctrl-click with another point selected toggles": (
                [(100, RED), (300, BLUE)],
                f"press {col(300)} {row(0)} ctrl\nrelease {col(300)} {row(0)} ctrl\npress {col(100)} {row(255)} ctrl\n"
                f"release {col(100)} {row(255)} ctrl", [(100, 255, False), (300, 0, True)], [], []),
            "ctrl-click on empty space inserts there, without the insert event": (
                [(100, RED), (300, BLUE)], f"press {col(200)} {row(77)} ctrl\nrelease {col(200)} {row(77)} ctrl",
                [(100, 255, False), (200, 77, True), (300, 0, False)], ["undo Insert"], []),
            "insert mode inserts and fires the event": (
                [(100, RED)], f"insert on\npress {col(250)} {row(10)}\nrelease {col(250)} {row(10)}",
                [(100, 255, False), (250, 10, True)], ["undo Insert"], ["inserted"]),
            "an inserted point can be dragged at once": (
                [(100, RED)], f"insert on\npress {col(250)} {row(10)}\nmove {col(260)} {row(20)}\n"
                f"release {col(260)} {row(20)}", [(100, 255, False), (260, 20, True)],
                ["undo Insert", "undo Adjust Node"], ["inserted"]),
            "shift-click selects a range from the anchor": (
                [(50, RED), (100, RED), (150, RED), (200, BLUE)],
                f"press {col(100)} {row(255)}\nrelease {col(100)} {row(255)}\npress {col(200)} {row(0)} shift\n"
                f"release {col(200)} {row(0)} shift",
                [(50, 255, False), (100, 255, True), (150, 255, True), (200, 0, True)], [], []),
            "a rubber band selects the points it covers": (
                [(50, RED), (100, RED), (150, RED), (200, BLUE)],
                f"press {col(90)} 0\nmove {col(160)} 100\nrelease {col(160)} 100",
                [(50, 255, False), (100, 255, True), (150, 255, True), (200, 0, False)], [], []),
        }
        for name, (colors, script, expected, undo, other) in cases.items():
            with self.subTest(name):
                nodes, history, lines = self.run_script(colors, script)
                self.assertEqual(nodes, expected)
                self.assertEqual(history, undo)
                self.assertEqual([line for line in lines if not line.startswith("state")], other)

    def test_right_press_restores_and_drags_end_on_foreign_changes(self):
        cases = {
            "right press mid-drag restores every point, no popup": (
                f"press {col(100)} {row(255)}\nmove {col(150)} {row(200)}\nright\nmove {col(190)} {row(190)}\n"
                f"release {col(190)} {row(190)}", [(100, 255), (300, 0)], ["popup no"]),
            "right press when idle allows the popup": ("right", [(100, 255), (300, 0)], ["popup yes"]),
            "undo mid-drag ends the drag": (
                f"press {col(300)} {row(0)}\nmove {col(320)} {row(0)}\nrelease {col(320)} {row(0)}\n"
                f"press {col(100)} {row(255)}\nmove {col(150)} {row(255)}\nundo\nmove {col(190)} {row(200)}\n"
                f"release {col(190)} {row(200)}", [(100, 255), (320, 0)], []),
        }
        for name, (script, expected, other) in cases.items():
            with self.subTest(name):
                nodes, _, lines = self.run_script([(100, RED), (300, BLUE)], script)
                self.assertEqual([(p, v) for p, v, _ in nodes], expected)
                self.assertEqual(lines, other + ["state 0"])

    def test_curves_too_small_to_draw_ignore_the_mouse(self):
        for size in ["26x260", "426x4", "0x0", "10x3"]:
            with self.subTest(size):
                nodes, history, lines = self.run_script(
                    [(100, RED)], "insert on\npress 13 2\nmove 40 40\nrelease 40 40\npress 20 2 ctrl\nright", size=size)
                self.assertEqual(nodes, [(100, 255, True)])
                self.assertEqual(history, [])
                self.assertEqual(lines, ["popup yes", "state 0"])

    def test_hue_and_opacity_curves(self):
        # A pure red has hue 0; value 128 on the hue curve is hue 180 (cyan); 0 on opacity clamps.
        nodes, history, _ = self.run_script(
            [(100, RED)], f"press {col(100)} {row(0)}\nmove {col(100)} {row(128)}\nrelease {col(100)} {row(128)}",
            channel="hue")
        self.assertEqual(nodes, [(100, 128, True)])
        self.assertEqual(history, ["undo Adjust Node"])
        # The colour list is active: the first press on the opacity curve only activates its list.
        nodes, history, _ = self.run_script(
            [(100, RED)], f"press {col(200)} {row(100)}\nmove {col(200)} 600\nrelease {col(200)} 600\n"
            f"press {col(200)} {row(100)}\nmove {col(200)} 600\nrelease {col(200)} 600",
            channel="opacity", opacities=((0, 255), (200, 100)))
        self.assertEqual(nodes, [(0, 255, False), (200, 0, True)])
        self.assertEqual(history, ["undo Adjust Node"])


if __name__ == "__main__":
    unittest.main()
