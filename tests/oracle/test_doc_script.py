"""zvdriver doc-script: a window's document with its undo history, driven as a user's session drives it.

Each command prints the number of states, the current index, its caption, the modified mark, the
calculations started during the command, the layer count and a CRC-32 of every layer image. An undo
must show the earlier images byte for byte with no calculation started; the history holds 50 states;
a new step drops the redo states; saving clears the modified mark and every later change sets it.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

layer = zvtest.builtin_layer


TWO = ("Two {\nfractal:\n  width=40 height=30 layers=2\n"
       + layer("Top", "-0.745/0.11", "40", 200, "opacity=60")
       + layer("Bottom", "-0.6/0", "1", 100)
       + "}\n")
SMALL = ("Small {\nfractal:\n  width=16 height=12 layers=1\n" + layer("Only", "-0.6/0", "1", 30) + "}\n")


class Step:
    def __init__(self, line):
        fields = line.split("\t")
        assert fields[0] == "step", line
        self.count, self.index = int(fields[1]), int(fields[2])
        self.caption = fields[3]
        self.modified, self.starts, self.layers = int(fields[4]), int(fields[5]), int(fields[6])
        self.images = fields[7:]
        assert len(self.images) == self.layers, line

    def __repr__(self):
        return f"<{self.count} {self.index} {self.caption!r} m={self.modified} s={self.starts} {self.images}>"


class DocScriptCase(zvtest.FormulaFolderCase):
    def setUp(self):
        super().setUp()
        self.write("doc.par", TWO + SMALL)

    def run_script(self, *commands, check=True):
        script = "".join(c.format(dir=self.temp.name) + "\n" for c in commands)
        result = zvtest.run_driver("doc-script", "--formulas", self.temp.name, input_bytes=script.encode(),
                                   env=self.env, check=check)
        steps = [Step(line) for line in result.stdout.decode().splitlines()]
        if check:
            self.assertEqual(len(steps), len(commands), result.stderr)
        return steps

    def assert_restored(self, step, earlier, message=""):
        """The images of an earlier step, shown at once: no calculation started."""
        self.assertEqual(step.images, earlier.images, message)
        self.assertEqual(step.starts, 0, f"{message}: a calculation started on {step.caption!r}")


class UndoShowsEarlierImages(DocScriptCase):
    def test_undo_and_redo_of_zoom_and_edits_calculate_nothing(self):
        load, zoom, maxiter, opacity, undo1, undo2, undo3, redo1, redo2, redo3 = self.run_script(
            "load {dir}/doc.par Two", "zoom 2", "set maxiter 50", "set opacity 30",
            "undo", "undo", "undo", "redo", "redo", "redo")
        # Loading into a new document is its first step; each edit opens one more.
        self.assertEqual((load.count, load.index, load.caption), (1, 0, "Open Parameters"))
        self.assertEqual((zoom.count, zoom.index, zoom.caption), (2, 1, "Zoom In"))
        self.assertEqual(zoom.starts, 2)
        self.assertEqual((maxiter.count, maxiter.starts), (3, 1))
        self.assertEqual((opacity.count, opacity.starts), (4, 0))
        self.assertNotEqual(zoom.images, load.images)
        self.assertNotEqual(maxiter.images[0], zoom.images[0])
        self.assertEqual(maxiter.images[1], zoom.images[1])
        for got, want in [(undo1, maxiter), (undo2, zoom), (undo3, load), (redo1, zoom), (redo2, maxiter),
                          (redo3, opacity)]:
            self.assertEqual((got.count, got.index, got.caption), (4, want.index, want.caption))
            self.assert_restored(got, want, want.caption)

    def test_undo_of_new_and_deleted_layers(self):
        load, new, select, delete, undo_delete, undo_new, redo_new, redo_delete = self.run_script(
            "load {dir}/doc.par Two", "new Extra", "select 2", "delete", "undo", "undo", "redo", "redo")
        self.assertEqual((new.caption, new.layers, new.starts), ("New Layer", 3, 1))
        self.assertEqual(new.images[1:], load.images)
        self.assertEqual((delete.caption, delete.layers), ("Delete Layer", 2))
        self.assertEqual(delete.images, new.images[:2])
        self.assert_restored(undo_delete, new, "undo of the deletion")
        self.assert_restored(undo_new, load, "undo of the new layer")
        self.assert_restored(redo_new, new, "redo of the new layer")
        self.assert_restored(redo_delete, delete, "redo of the deletion")

    def test_goto_jumps_over_several_states(self):
        steps = self.run_script("load {dir}/doc.par Two", "zoom 2", "zoom 0.25", "zoom 3", "goto 0", "goto 3",
                                "goto 1")
        self.assert_restored(steps[4], steps[0], "goto 0")
        self.assert_restored(steps[5], steps[3], "goto 3")
        self.assert_restored(steps[6], steps[1], "goto 1")
        self.assertEqual(steps[2].caption, "Zoom Out")


class HistoryRules(DocScriptCase):
    def test_the_history_holds_50_states(self):
        zooms = 55
        commands = ["load {dir}/doc.par Small"] + ["zoom 1.5"] * zooms + ["undo"] * 50
        steps = self.run_script(*commands)
        made = steps[:1 + zooms]
        self.assertEqual([s.count for s in made], list(range(1, 51)) + [50] * (zooms + 1 - 50))
        self.assertEqual(made[-1].index, 49)
        undos = steps[1 + zooms:]
        # 49 undos reach the oldest state kept, the 50th has nowhere to go.
        for k, step in enumerate(undos[:49]):
            self.assertEqual(step.index, 48 - k)
            self.assert_restored(step, made[-2 - k], f"undo {k + 1}")
        self.assertEqual(undos[49].index, 0)
        self.assert_restored(undos[49], made[zooms + 1 - 50], "the oldest state kept")

    def test_a_new_step_drops_the_redo_states(self):
        load, zoom1, zoom2, undo, edit, redo = self.run_script(
            "load {dir}/doc.par Two", "zoom 2", "zoom 2", "undo", "set opacity 20", "redo")
        self.assertEqual((undo.count, undo.index), (3, 1))
        self.assertEqual((edit.count, edit.index, edit.caption), (3, 2, "Layer Opacity"))
        # Nothing to redo: the document stays as it is.
        self.assertEqual((redo.count, redo.index, redo.caption), (3, 2, "Layer Opacity"))
        self.assertEqual(redo.images, zoom1.images)

    def test_clear_history_keeps_the_current_state(self):
        steps = self.run_script("load {dir}/doc.par Two", "zoom 2", "zoom 2", "undo", "clear", "undo")
        self.assertEqual((steps[4].count, steps[4].index), (1, 0))
        self.assertEqual(steps[4].images, steps[1].images)
        self.assertEqual(steps[5].images, steps[1].images)
        self.assertEqual(steps[5].starts, 0)


class FilesAndTheModifiedMark(DocScriptCase):
    def test_save_clears_the_mark_and_changes_set_it(self):
        load, save, edit, undo, redo, save2, undo2 = self.run_script(
            "load {dir}/doc.par Two", "save {dir}/a.zfr", "set opacity 20", "undo", "redo", "save {dir}/a.zfr",
            "undo")
        self.assertEqual(load.modified, 1)
        self.assertEqual(save.modified, 0)
        self.assertTrue(os.path.isfile(self.path("a.zfr")))
        self.assertEqual(edit.modified, 1)
        # Undo back to the saved step is a change of the document too: the mark stays set.
        self.assertEqual((undo.modified, undo.index), (1, save.index))
        self.assertEqual(redo.modified, 1)
        self.assertEqual(save2.modified, 0)
        self.assertEqual(undo2.modified, 1)

    def test_opening_a_file_is_one_undo_step(self):
        saved = self.run_script("load {dir}/doc.par Two", "zoom 2", "save {dir}/z.zfr")
        into_new, = self.run_script("open {dir}/z.zfr")
        # The first step of a new window.
        self.assertEqual((into_new.count, into_new.index, into_new.caption), (1, 0, "Open Fractal"))
        self.assertEqual((into_new.modified, into_new.starts), (0, 0))
        self.assertEqual(into_new.images, saved[2].images)
        small, opened, undo, redo = self.run_script("load {dir}/doc.par Small", "open {dir}/z.zfr", "undo", "redo")
        self.assertEqual((opened.count, opened.index, opened.caption), (2, 1, "Open Fractal"))
        self.assertEqual((opened.modified, opened.starts), (0, 0))
        self.assertEqual(opened.images, saved[2].images)
        self.assert_restored(undo, small, "undo of Open Fractal")
        self.assert_restored(redo, opened, "redo of Open Fractal")

    def test_a_failed_open_reports_and_keeps_the_history(self):
        self.write("bad.zfr", "not a fractal file")
        result = zvtest.run_driver("doc-script", "--formulas", self.temp.name, env=self.env, check=False,
                                   input_bytes=f"load {self.temp.name}/doc.par Two\nopen {self.temp.name}/bad.zfr\n"
                                   .encode())
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().strip(),
                         f"Could not read '{self.path('bad.zfr')}'. The file is corrupted")
        self.assertEqual(len(result.stdout.decode().splitlines()), 1)


if __name__ == "__main__":
    zvtest.main()
