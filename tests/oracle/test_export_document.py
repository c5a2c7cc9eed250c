"""zvdriver export: a loaded document exported through the document's exporter.

The merged image is checked against doc-render of the same document, the layers of a layered
Photoshop file against the document's layers as psd-tools reads them, and the frames of an animation
against doc-render of the document at the key values of its first and last frame.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
from PIL import Image  # noqa: E402
from test_document import DocumentCase, layer  # noqa: E402
from test_export import decode_frames, probe  # noqa: E402

WIDTH, HEIGHT = 24, 18


def document(name, keys, layers):
    return f"{name} {{\nfractal:\n  width={WIDTH} height={HEIGHT} {keys}\n{''.join(layers)}}}\n"


class DocumentExport(DocumentCase):
    def run_driver(self, *args):
        return zvtest.run_driver(*map(str, args), "--formulas", self.temp.name, env=self.env)

    def render(self, source, entry):
        """doc-render's merged image, RGBA."""
        out = self.path("render.png")
        self.run_driver("doc-render", source, entry, WIDTH, HEIGHT, out)
        with Image.open(out) as image:
            return image.convert("RGBA").tobytes()

    def export(self, source, entry, fmt, out, *options):
        self.run_driver("export", source, entry, WIDTH, HEIGHT, fmt, self.path(out), *options)
        return self.path(out)

    def test_png_with_transparency_is_the_merged_image_of_doc_render(self):
        # The bottom layer at half opacity leaves the merged image partly transparent.
        source = self.write("two.par", document("Two", "layers=2", [
            layer("Top", "-0.745/0.11", "40", 100, "opacity=60 mergemode=multiply"),
            layer("Bottom", "-0.6/0", "1", 80, "opacity=50"),
        ]))
        expected = self.render(source, "Two")
        self.assertLess(min(expected[3::4]), 255)
        with Image.open(self.export(source, "Two", "PNG", "two.png", "--alpha")) as image:
            self.assertEqual((image.mode, image.size), ("RGBA", (WIDTH, HEIGHT)))
            self.assertEqual(image.tobytes(), expected)

    def test_layered_photoshop_file_holds_each_layer_with_its_mode_and_opacity(self):
        source = self.write("two.par", document("Two", "layers=2", [
            layer("Top Zoom", "-0.745/0.11", "40", 100, "opacity=60 mergemode=screen"),
            layer("Bottom", "-0.6/0", "1", 80, "opacity=100"),
        ]))
        merged = self.render(source, "Two")
        bottom_alone = self.render(self.write("bottom.par", document("B", "layers=1", [
            layer("Bottom", "-0.6/0", "1", 80, "opacity=100")])), "B")
        from psd_tools import PSDImage
        psd = PSDImage.open(self.export(source, "Two", "psd", "two.psd", "--layers"))
        # psd-tools lists layers from the bottom.
        found = [(item.name, item.blend_mode.name, item.opacity, item.visible) for item in psd]
        self.assertEqual(found, [("Bottom", "NORMAL", 255, True), ("Top Zoom", "SCREEN", 60 * 255 // 100, True)])
        self.assertEqual(psd[0].topil().convert("RGBA").tobytes(), bottom_alone)
        # An opaque bottom layer: the stored composite is the merged image, without alpha.
        self.assertEqual(psd.topil().convert("RGBA").tobytes(), merged)

    def test_movie_and_sequence_hold_each_frame_of_the_animation(self):
        # magn runs from 1 at frame 1 to 4 at frame 3 (192 time units a frame at 25 fps).
        def zoom(magn):
            return document("Zoom", "layers=1 frames=3 fps=25", [layer("Only", "-0.6/0", magn, 60, "opacity=100")])
        animated = self.write("zoom.par", zoom('"1@#0LL4@#384"'))
        out = self.export(animated, "Zoom", "AVI", "zoom.avi", "--frames", 1, 3, "--fps", 25, "--compressor", 0)
        info = probe(out)
        self.assertEqual((info["codec_name"], int(info["nb_read_frames"]), info["r_frame_rate"]),
                         ("rawvideo", 3, "25/1"))
        frames = decode_frames(out, WIDTH, HEIGHT)
        self.assertEqual(len(frames), 3)

        def rgb(rgba):
            return b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
        self.assertEqual(frames[0], rgb(self.render(self.write("z1.par", zoom("1")), "Zoom")))
        self.assertEqual(frames[2], rgb(self.render(self.write("z4.par", zoom("4")), "Zoom")))
        self.assertNotIn(frames[1], (frames[0], frames[2]))

        # A still format writes the same frames as numbered files.
        self.export(animated, "Zoom", "png", "zoom.png", "--frames", 2, 3)
        self.assertEqual(sorted(name for name in os.listdir(self.temp.name) if name.endswith(".png")),
                         ["render.png", "zoom-00002.png", "zoom-00003.png"])
        for number in (2, 3):
            with Image.open(self.path(f"zoom-0000{number}.png")) as image:
                self.assertEqual(image.convert("RGB").tobytes(), frames[number - 1])

    def test_bad_frames_and_formats_are_refused(self):
        source = self.write("one.par", document("One", "layers=1 frames=3", [layer("Only", "0/0", "1", 20)]))
        for options in ((source, "One", WIDTH, HEIGHT, "gif", self.path("x.gif")),
                        (source, "One", WIDTH, HEIGHT, "avi", self.path("x.avi"), "--frames", 2, 5),
                        (source, "Missing", WIDTH, HEIGHT, "png", self.path("x.png"))):
            with self.subTest(options=options[2:]):
                result = zvtest.run_driver("export", *map(str, options), "--formulas", self.temp.name,
                                           env=self.env, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(len(result.stderr.decode().strip().splitlines()), 1, result.stderr)
        self.assertEqual([name for name in os.listdir(self.temp.name) if name.startswith("x.")], [])


if __name__ == "__main__":
    zvtest.main()
