"""zvdriver doc-par and doc-render: the document's parameter text and its merged image.

The parameter text is checked against what the format promises (defaults left out, a second pass
giving the same text). The merged image of a document of several layers is checked against the layers
calculated alone (each a document of one layer) and merged in order, bottom first, by merge-png, the
two-layer merge that test_merge checks against its own model.
"""
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

layer = zvtest.builtin_layer


def document(name, fractal_keys, layers, comments=""):
    return f"{name} {{\n{comments}fractal:\n  {fractal_keys}\n{''.join(layers)}}}\n"


# Top first, as the text lists them: (caption, center, magn, maxiter, merge mode, opacity).
STACK = [
    ("Top", "-0.745/0.11", "40", 200, "multiply", 60),
    ("Middle", "-0.6/0", "2", 90, "screen", 100),
    ("Bottom", "-0.6/0", "1", 120, "normal", 100),
]


class DocumentCase(zvtest.FormulaFolderCase):
    def doc_par(self, source, entry, out="out.txt", check=True):
        result = zvtest.run_driver("doc-par", source, entry, self.path(out), "--formulas", self.temp.name,
                                   env=self.env, check=check)
        if not check:
            return result
        with open(self.path(out), newline="") as f:
            return f.read()

    def fractal_keys(self, text):
        lines = text.split("\r\n")
        start = lines.index("fractal:")
        keys = {}
        for line in lines[start + 1:]:
            if not line.startswith("  "):
                break
            for token in line.split():
                name, _, value = token.partition("=")
                keys[name] = value
        return keys


class ParameterText(DocumentCase):
    def test_defaults_are_left_out(self):
        text = self.doc_par(self.write("a.par", document("Fresh", "width=32 height=24 layers=1",
                                                         [layer("One", "0/0", "1", 50)])), "Fresh")
        keys = self.fractal_keys(text)
        self.assertEqual(set(keys), {"title", "width", "height", "layers", "active"}, text)
        self.assertEqual((keys["title"], keys["width"], keys["height"]), ('"Fresh"', "32", "24"))

    def test_values_that_differ_from_their_defaults_are_written(self):
        cases = [
            ("frames=120", {"frames": "120"}),
            ("frames=10 frame=4", {"frames": "10", "frame": "4"}),
            ("fps=25", {"fps": "25"}),
            ("fps=30.0005", {}),
            ("resolution=72 gamma=1.8", {"resolution": "72", "gamma": "1.8"}),
            ("resolution=300 gamma=2.5", {}),
        ]
        for extra, expected in cases:
            with self.subTest(extra):
                text = self.doc_par(self.write("a.par", document("E", f"width=8 height=8 layers=1 {extra}",
                                                                 [layer("One", "0/0", "1", 20)])), "E")
                keys = self.fractal_keys(text)
                for key in ("frames", "frame", "fps", "resolution", "gamma"):
                    self.assertEqual(keys.get(key), expected.get(key), f"{key} in {text}")

    def test_a_layered_document_goes_through_twice_with_the_same_text(self):
        layers = [
            layer("Top", "-0.745/0.11", "40", 200, "opacity=60 mergemode=multiply"),
            "group:\n  caption=\"Group\" items=2 mergemode=screen\n",
            layer("Inner", "-0.6/0", "1", 100),
            layer("Mask", "-0.6/0", "2", 50, "mask=yes"),
            layer("Bottom", "-0.6/0", "1", 80, "mergemode=screen"),
        ]
        comments = "; made for the test\n; it took $CALCTIME\n"
        source = self.write("a.par", document("Layered_Doc", "title=\"Layered Doc\" width=40 height=30 layers=3 "
                                              "frames=120 resolution=150", layers, comments))
        first = self.doc_par(source, "Layered_Doc", "first.txt")
        second = self.doc_par(self.path("first.txt"), "Layered_Doc", "second.txt")
        self.assertEqual(first, second)
        self.assertTrue(first.startswith("Layered_Doc {\r\n; made for the test\r\n; it took $CALCTIME\r\n"), first)
        self.assertIn("mask=yes", first)
        self.assertEqual(first.count("layer:"), 4)
        self.assertEqual(first.count("group:"), 1)

    def test_credits_are_kept_and_undated_pairs_dropped(self):
        text = self.doc_par(self.write("a.par", document(
            "C", 'width=8 height=8 layers=1 credits="Ann;3/4/2021;;5/6/2022;Bob;notadate"',
            [layer("One", "0/0", "1", 20)])), "C")
        self.assertEqual(self.fractal_keys(text).get("credits"), '"Ann;3/4/2021"')

    def test_older_text_makes_its_last_layer_normal_and_opaque(self):
        text = self.doc_par(self.write("a.par", document(
            "Old", "width=8 height=8 numlayers=2",
            [layer("A", "0/0", "1", 20, "opacity=40"), layer("B", "0/0", "1", 20, "opacity=30 mergemode=screen")])),
            "Old")
        last = text[text.rindex('caption="B"'):]
        self.assertIn("opacity=100", last.split("\r\n")[0])
        self.assertNotIn("mergemode", last.split("mapping:")[0])

    def test_broken_sizes_and_sections_are_the_readers_error(self):
        cases = [
            ("width=100000 height=100000 layers=1", [layer("A", "0/0", "1", 20)]),
            ("width=0 height=10 layers=1", [layer("A", "0/0", "1", 20)]),
            ("width=10 height=-5 layers=1", [layer("A", "0/0", "1", 20)]),
            ("width=10 height=10 layers=1 frames=2000000000", [layer("A", "0/0", "1", 20)]),
            ("width=10 height=10 layers=0", []),
            ("width=10 height=10 layers=2", [layer("A", "0/0", "1", 20)]),
            ("width=10 height=10 layers=1", ["picture:\n  x=1\n"]),
        ]
        for keys, layers in cases:
            with self.subTest(keys):
                result = self.doc_par(self.write("bad.par", document("Bad", keys, layers)), "Bad", check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Invalid parameter set", result.stderr.decode())
        result = self.doc_par(self.write("bad.par", "Bad {\nlayer:\n  caption=\"x\"\n}\n"), "Bad", check=False)
        self.assertEqual(result.returncode, 1)


# A transformation of published form: the location moved by a parameter.
SHIFT_TRANSFORMATION = "Shift {\r\ntransform:\r\n  #pixel = #pixel + @offset\r\ndefault:\r\n  complex param offset\r\n  endparam\r\n}\r\n"


class MergedImage(DocumentCase):
    WIDTH, HEIGHT = 48, 36

    def render(self, source, entry, out, threads=1, size=(WIDTH, HEIGHT)):
        zvtest.run_driver("doc-render", source, entry, *size, self.path(out), "--threads", threads,
                          "--formulas", self.temp.name, env=self.env)
        with Image.open(self.path(out)) as image:
            self.assertEqual((image.mode, image.size), ("RGBA", size))
            return image.tobytes()

    def test_the_document_equals_its_layers_merged_in_order(self):
        keys = f"width={self.WIDTH} height={self.HEIGHT} layers={len(STACK)}"
        layers = [layer(c, ctr, m, it, f"mergemode={mode} opacity={op}") for c, ctr, m, it, mode, op in STACK]
        whole = self.write("whole.par", document("Whole", keys, layers))
        merged = self.render(whole, "Whole", "whole.png", threads=1)
        self.assertEqual(self.render(whole, "Whole", "whole8.png", threads=8), merged)

        # Each layer alone, opaque, as RGB; then merged bottom first, each over the result so far.
        alone = []
        for caption, center, magn, maxiter, _, _ in STACK:
            single = self.write("single.par", document("Single", f"width={self.WIDTH} height={self.HEIGHT} layers=1",
                                                       [layer(caption, center, magn, maxiter, "opacity=100")]))
            pixels = self.render(single, "Single", "single.png")
            self.assertTrue(all(a == 255 for a in pixels[3::4]))
            png = self.path(f"alone-{caption}.png")
            Image.frombytes("RGBA", (self.WIDTH, self.HEIGHT), pixels).convert("RGB").save(png)
            alone.append(png)
        below = alone[-1]
        for index in range(len(STACK) - 2, -1, -1):
            _, _, _, _, mode, opacity = STACK[index]
            out = self.path(f"merged-{index}.png")
            zvtest.run_driver("merge-png", below, alone[index], mode, out, "--opacity", opacity)
            with Image.open(out) as image:
                image.convert("RGB").save(out)
            below = out
        with Image.open(below) as image:
            expected = image.convert("RGBA").tobytes()
        self.assertEqual(merged, expected)

    def test_a_layer_with_a_transformation_renders_alike_on_every_run(self):
        # The driver sizes the document before loading the entry, so the load replaced the slots of a
        # layer whose threads were still running: now and then a crash, or another image.
        self.write("shift.zxf", SHIFT_TRANSFORMATION)
        text = ("Shifted {\nfractal:\n  width=200 height=150 layers=1\nlayer:\n  caption=\"L\" method=linear\n"
                "mapping:\n  center=-0.6/0 magn=1 transforms=1\ntransform:\n  filename=\"shift.zxf\" entry=\"Shift\" "
                "p_offset=0.1/0\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=100 percheck=0\n}\n")
        source = self.write("shifted.par", text)
        size = (200, 150)
        expected = self.render(source, "Shifted", "one.png", threads=1, size=size)
        for run in range(12):
            with self.subTest(run=run):
                self.assertEqual(self.render(source, "Shifted", "four.png", threads=4, size=size), expected)


if __name__ == "__main__":
    zvtest.main()
