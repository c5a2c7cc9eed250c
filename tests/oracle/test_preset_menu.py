"""zvdriver preset-menu: the preset section of a menu for a preset file. Items come in file order,
tagged with the entry's index; the caption is the first "caption" token after the entry's first
section label; an entry without one gets no item; a missing file hides the section. The caption and
hint of each of the five kinds are formatted as the menus show them."""
import os
import tempfile
import unittest
import zvtest

PRESETS = '''Glow {
layer:
  caption="Glow" opacity=50
mapping:
  center=0/0 magn=1
}

NoCaption {
mapping:
  center=0/0 magn=2
}

Glow2 {
fractal:
  title="caption=Decoy"
layer:
  caption="Glow" opacity=80
}

Quoted {
; caption="Before the label"
layer:
  caption="Say ""hi""" opacity=100
}

Plain {
layer:
  caption=Soft opacity=100
}
'''


class PresetMenuTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.file = os.path.join(self.temp.name, "Layer Presets.zps")

    def tearDown(self):
        self.temp.cleanup()

    def menu(self, kind, path=None):
        out = zvtest.run_driver("preset-menu", path or self.file, kind).stdout.decode()
        return [line.split("\t") for line in out.splitlines()]

    def test_items_follow_the_file_and_skip_entries_without_a_caption(self):
        with open(self.file, "w", newline="") as f:
            f.write(PRESETS)
        self.assertEqual(self.menu(12), [
            ["0", "Add Glow", "Inserts the layer preset 'Glow' into the layers list."],
            # Two presets captioned alike both appear, each with its own entry (tag).
            ["2", "Add Glow", "Inserts the layer preset 'Glow' into the layers list."],
            ["3", 'Add Say "hi"', "Inserts the layer preset 'Say \"hi\"' into the layers list."],
            ["4", "Add Soft", "Inserts the layer preset 'Soft' into the layers list."],
        ])

    def test_each_kind_formats_its_items(self):
        with open(self.file, "w", newline="") as f:
            f.write("Only {\nformula:\n  caption=\"Julia 50%\"\n}\n")
        cases = {
            12: ("Add Julia 50%", "Inserts the layer preset 'Julia 50%' into the layers list."),
            13: ("Add Julia 50%", "Inserts the transformation preset 'Julia 50%' into the list of transformations."),
            14: ("Select Julia 50%", "Selects the fractal formula preset 'Julia 50%'."),
            15: ("Select Julia 50%", "Selects the inside coloring algorithm preset 'Julia 50%'."),
            16: ("Select Julia 50%", "Selects the outside coloring algorithm preset 'Julia 50%'."),
        }
        for kind, (caption, hint) in cases.items():
            with self.subTest(kind=kind):
                self.assertEqual(self.menu(kind), [["0", caption, hint]])

    def test_a_missing_file_or_a_folder_hides_the_section(self):
        self.assertEqual(self.menu(12), [["hidden"]])
        self.assertEqual(self.menu(12, self.temp.name), [["hidden"]])

    def test_an_edit_from_outside_shows_at_the_next_build(self):
        with open(self.file, "w", newline="") as f:
            f.write(PRESETS)
        self.assertEqual(len(self.menu(12)), 4)
        with open(self.file, "a", newline="") as f:
            f.write("\nLater {\nlayer:\n  caption=\"Later\"\n}\n")
        self.assertEqual(self.menu(12)[-1][:2], ["5", "Add Later"])

    def test_a_kind_that_holds_no_presets_is_refused(self):
        result = zvtest.run_driver("preset-menu", self.file, 11, check=False)
        self.assertNotEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
