"""The example parameter sets the program carries: every entry of Examples.zpr renders with the standard
files alone, alike on 1, 4 and 8 threads, and shows a picture rather than one flat colour.

The test writes a sheet of all examples at 160 x 120 (examples-sheet.png in the working folder, or in
ZV_SHEET_DIR) for a person to look at: each example should show what its title says.
"""
import os
import re
import sys
import tempfile
import unittest

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "documents")
EXAMPLES = os.path.join(DOCUMENTS, "Parameters", "Examples.zpr")
FORMULAS = os.path.join(DOCUMENTS, "Formulas")
WIDTH, HEIGHT = 160, 120


def entries():
    with open(EXAMPLES, encoding="utf-8") as f:
        text = f.read()
    return re.findall(r'^([A-Za-z_][A-Za-z0-9_]*) \{\s*\nfractal:\n  title="([^"]*)"', text, re.M)


class Examples(unittest.TestCase):
    def test_every_example_renders_alike_on_any_thread_count(self):
        found = entries()
        self.assertEqual(found[0][0], "Default")
        self.assertGreater(len(found), 12)
        # The examples show every kind of slot at work, a transformation among them.
        with open(EXAMPLES, encoding="utf-8") as f:
            self.assertIn("\ntransform:\n  filename=\"Standard.zxf\"", f.read())
        tiles = []
        with tempfile.TemporaryDirectory() as temp:
            env = {"XDG_CONFIG_HOME": os.path.join(temp, "config")}
            for name, title in found:
                with self.subTest(name):
                    images = []
                    for threads in (1, 4, 8):
                        out = os.path.join(temp, f"{name}-{threads}.png")
                        zvtest.run_driver("doc-render", EXAMPLES, name, WIDTH, HEIGHT, out, "--threads", threads,
                                          "--formulas", FORMULAS, env=env)
                        with Image.open(out) as image:
                            images.append(image.convert("RGBA").copy())
                    self.assertEqual(images[0].tobytes(), images[1].tobytes(), "4 threads")
                    self.assertEqual(images[0].tobytes(), images[2].tobytes(), "8 threads")
                    colours = images[0].getcolors(WIDTH * HEIGHT)
                    self.assertGreater(len(colours), 40, "a flat picture")
                    # No colour covers nearly the whole picture.
                    self.assertLess(max(count for count, _ in colours), WIDTH * HEIGHT * 9 // 10)
                    tiles.append((title, images[0]))
        columns = 4
        rows = (len(tiles) + columns - 1) // columns
        sheet = Image.new("RGB", (columns * (WIDTH + 8) + 8, rows * (HEIGHT + 24) + 8), "white")
        draw = ImageDraw.Draw(sheet)
        for i, (title, image) in enumerate(tiles):
            x, y = 8 + (i % columns) * (WIDTH + 8), 8 + (i // columns) * (HEIGHT + 24)
            sheet.paste(image.convert("RGB"), (x, y))
            draw.text((x, y + HEIGHT + 4), title[:28], fill="black")
        sheet.save(os.path.join(os.environ.get("ZV_SHEET_DIR", os.getcwd()), "examples-sheet.png"))


if __name__ == "__main__":
    zvtest.main()
