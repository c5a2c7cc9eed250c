"""zvdriver render-job: render to disk in bands, with pause, crash and full-disk resume.

An uninterrupted job is the reference: its image equals the displayed document (doc-render) over white
within the dither's step. A job killed after a band or during the anti-aliasing pass and resumed, or
paused and continued, writes the same bytes; the log says where it resumed. A disk that fills during a
band write keeps the finished bands and pauses the job; once space is back, resuming finishes it.
"""
import glob
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

FORMULA_FILE = "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n"
# Two layers, the top one multiplied over the bottom one at 60 %.
JOB = """Night {
fractal:
  title="Night: view?" width=120 height=90 layers=2
layer:
  caption="Top" opacity=60 mergemode=multiply
mapping:
  center=-0.745/0.11 magn=40
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=200 percheck=0
layer:
  caption="Bottom" opacity=100
mapping:
  center=-0.6/0 magn=1
formula:
  filename="Builtin.zfm" entry="Mandelbrot" maxiter=120 percheck=0
}
"""
# Three frames; the bottom layer zooms from frame 1 to 3, the top layer stays: its bands are reused.
ANIMATED = (JOB.replace("layers=2", "layers=2 frames=3")
            .replace("center=-0.6/0 magn=1", 'center=-0.6/0 magn="1@#0LL3@#320"'))
# Both layers change every frame: no layer bands are kept.
MOVING = ANIMATED.replace("center=-0.745/0.11 magn=40", 'center=-0.745/0.11 magn="40@#0LL80@#320"')
# Bands of 6440 sample points: 140 x 100 gives 46 rows per band, bands of 46, 46 and 8 rows.
BAND_SAMPLES = 6440
WIDTH, HEIGHT = 140, 100
OUTPUT = "Night  view .png"


class RenderJobTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.env = {"XDG_CONFIG_HOME": os.path.join(self.dir, "config")}
        with open(self.path("Builtin.zfm"), "w", newline="") as f:
            f.write(FORMULA_FILE)
        with open(self.path("job.par"), "w", newline="") as f:
            f.write(JOB)

    def tearDown(self):
        self.temp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def job(self, name, *options, check=True, preexec=None, source="job.par"):
        """Runs a job into out-NAME with data files in sys-NAME; returns (process, log text)."""
        out, system = self.path("out-" + name), self.path("sys-" + name)
        os.makedirs(out, exist_ok=True)
        os.makedirs(system, exist_ok=True)
        args = [zvtest.DRIVER, "render-job", self.path(source), out, "--system", system,
                "--size", WIDTH, HEIGHT, "--band-samples", BAND_SAMPLES, "--formulas", self.dir, *options]
        env = dict(os.environ, **self.env)
        result = subprocess.run(list(map(str, args)), capture_output=True, env=env, timeout=300, preexec_fn=preexec)
        if check and result.returncode != 0:
            raise AssertionError(result.stderr.decode(errors="replace"))
        return result, result.stdout.decode()

    def resume(self, name, *options, job_id=0):
        result = zvtest.run_driver("render-job", "--resume", self.path("sys-" + name), job_id, "--formulas", self.dir,
                                   *options, env=self.env)
        return result.stdout.decode()

    def image(self, name, file=OUTPUT):
        with open(self.path("out-" + name, file), "rb") as f:
            return f.read()

    def data_files(self, name):
        return sorted(os.path.basename(p) for p in glob.glob(self.path("sys-" + name, "*.zdr")))

    def test_uninterrupted_job_equals_the_displayed_document(self):
        result, log = self.job("plain")
        self.assertIn("Starting job job.", log)
        self.assertIn("Anti-aliasing off.", log)
        self.assertIn("Rendering in PNG format.", log)
        self.assertTrue(log.rstrip().endswith("Job finished."), log)
        self.assertEqual(self.data_files("plain"), [])
        zvtest.run_driver("doc-render", self.path("job.par"), "Night", WIDTH, HEIGHT, self.path("ref.png"),
                          "--formulas", self.dir, env=self.env)
        with Image.open(self.path("ref.png")) as ref:
            rgba = np.asarray(ref.convert("RGBA")).astype(np.float64)
        over_white = rgba[:, :, :3] * rgba[:, :, 3:] / 255 + 255 * (1 - rgba[:, :, 3:] / 255)
        with Image.open(self.path("out-plain", OUTPUT)) as out:
            self.assertEqual((out.mode, out.size), ("RGB", (WIDTH, HEIGHT)))
            got = np.asarray(out).astype(np.float64)
        # The float merge and the dither against the display's 8-bit merge; the display mirrors the
        # symmetric half of the bottom layer, which bands never do, so a rare pixel on an edge differs.
        far = (np.abs(got - over_white).max(axis=2) > 3).sum()
        self.assertLessEqual(far, WIDTH * HEIGHT // 2000)

    def test_killed_after_a_band_resumes_to_the_same_bytes(self):
        self.job("plain")
        reference = self.image("plain")
        for band in (1, 2, 3):
            with self.subTest(band=band):
                name = f"kill{band}"
                result, _ = self.job(name, "--kill-after-band", band, check=False)
                self.assertEqual(result.returncode, -signal.SIGKILL)
                self.assertIn("0000-00000.zdr", self.data_files(name))
                log = self.resume(name)
                self.assertIn("Resuming job job.", log)
                if band < 3:
                    self.assertIn(f"Resuming at frame 1, band {band + 1} of 3.", log)
                else:
                    self.assertIn("Resuming at saving the image.", log)
                self.assertTrue(log.rstrip().endswith("Job finished."), log)
                self.assertEqual(self.image(name), reference)
                self.assertEqual(self.data_files(name), [])

    def test_a_resumed_band_starts_from_the_row_the_band_before_stored(self):
        # Killed after band 1: band 2's first row of samples is band 1's last, read back from band 1's
        # entry, never calculated again (under Guessing a new calculation may differ). Rows made white
        # in the file come out as a white first row of band 2, and nowhere else.
        result, _ = self.job("rows", "--kill-after-band", 1, check=False)
        self.assertEqual(result.returncode, -signal.SIGKILL)
        band_file = self.path("sys-rows", "0000-00000.zdr")
        with open(band_file, "rb") as f:
            data = bytearray(f.read())
        magic, version, count = struct.unpack_from("<4s2i", data)
        self.assertEqual((magic, version, count), (b"ZVRB", 3, 1))
        (entry,) = struct.unpack_from("<q", data, 12)
        size, _, kind = struct.unpack_from("<3i", data, entry)
        self.assertEqual(kind, 2)
        table = entry + 20
        # Merged image, then the kept rows: the table's last entry.
        first, rows_offset = struct.unpack_from("<2I", data, table)
        self.assertEqual(first, 8)
        rows = table + rows_offset
        items, row_bytes = struct.unpack_from("<2i", data, rows)
        self.assertEqual((items, row_bytes), (2, (WIDTH + 1) * 16))
        flags = data[rows + 8:rows + 10]
        self.assertEqual(bytes(flags), b"\x01\x01")
        samples = np.frombuffer(bytes(data[rows + 10:rows + 10 + 2 * row_bytes]), np.float32)
        self.assertEqual(rows + 10 + 2 * row_bytes, entry + size)
        # Real colours, alpha 1, and no two layers alike.
        self.assertTrue(np.isfinite(samples).all())
        self.assertFalse((samples == 1).all())
        data[rows + 10:rows + 10 + 2 * row_bytes] = np.ones(2 * row_bytes // 4, np.float32).tobytes()
        with open(band_file, "wb") as f:
            f.write(data)
        log = self.resume("rows")
        self.assertTrue(log.rstrip().endswith("Job finished."), log)
        self.job("rows-plain")
        got = self.pixels("rows", OUTPUT)
        plain = self.pixels("rows-plain", OUTPUT)
        rows_per_band = 46
        self.assertTrue((got[rows_per_band] == 255).all())
        self.assertFalse((plain[rows_per_band] == 255).all())
        changed = np.nonzero((got != plain).any(axis=(1, 2)))[0]
        self.assertEqual(changed.tolist(), [rows_per_band])

    def test_killed_during_the_anti_aliasing_pass_resumes_to_the_same_bytes(self):
        # Several threads share the pass's result buffer.
        self.job("aa", "--aa", 1, "--threads", 4)
        reference = self.image("aa")
        self.assertNotEqual(reference, self.image("plain") if os.path.exists(self.path("out-plain")) else b"")
        result, _ = self.job("aa-kill", "--aa", 1, "--threads", 4, "--kill-in-aa", 2, check=False)
        self.assertEqual(result.returncode, -signal.SIGKILL)
        log = self.resume("aa-kill", "--threads", 4)
        self.assertIn("Resuming at frame 1, band 2 of 3.", log)
        self.assertEqual(self.image("aa-kill"), reference)

    def test_paused_inside_a_band_continues_its_layers(self):
        # The top layer is slow enough that a pause lands inside its pass; the resumed job restores the
        # band's interrupted entry instead of calculating the band again, and writes the same bytes.
        with open(self.path("slow.par"), "w", newline="") as f:
            f.write(JOB.replace("maxiter=200", "maxiter=3000"))
        self.job("slow", "--aa", 1, "--threads", 2, source="slow.par")
        reference = self.image("slow", "Night  view .png")
        for option, line in (("--pause-in-band", "Resuming band 2 at layer 1."),
                             ("--pause-in-aa", "Resuming band 2 at layer 1 in the anti-aliasing pass.")):
            with self.subTest(option=option):
                name = option.strip("-")
                _, log = self.job(name, "--aa", 1, "--threads", 2, option, 2, source="slow.par")
                self.assertIn("Job interrupted.", log)
                self.assertIn("Resuming at frame 1, band 2 of 3.", log)
                self.assertIn(line, log)
                self.assertTrue(log.rstrip().endswith("Job finished."), log)
                self.assertEqual(self.image(name), reference)
                self.assertEqual(self.data_files(name), [])

    def test_anti_aliasing_does_not_depend_on_the_thread_count(self):
        # Linear (flag 128): the first pass and the anti-aliasing pass give the same image whatever the
        # strips. Guessing decides at strip edges by its own rule, so it is compared only at one layout.
        images = []
        for threads in (1, 2, 8):
            name = f"linear{threads}"
            self.job(name, "--aa", 1, "--aa-threshold", "0.1", "--flags", 128, "--threads", threads)
            images.append(self.image(name))
        self.assertEqual(images[1], images[0])
        self.assertEqual(images[2], images[0])

    def test_paused_and_continued_gives_the_same_bytes(self):
        self.job("plain")
        _, log = self.job("pause", "--pause-after-band", 1)
        self.assertIn("Job interrupted.", log)
        # Band 0 holds rows 0 .. 46 of 101 sample rows; band 1 may be under way.
        progress = int(next(line for line in log.splitlines() if line.startswith("progress ")).split()[1])
        self.assertTrue(46 <= progress < 93, progress)
        self.assertIn("Resuming job job.", log)
        self.assertTrue(log.rstrip().endswith("Job finished."), log)
        self.assertEqual(self.image("pause"), self.image("plain"))

    def test_frames_resume_inside_the_second_frame(self):
        # An animation whose layers both move: a still has no second frame to resume in.
        with open(self.path("moving.par"), "w", newline="") as f:
            f.write(MOVING)
        self.job("frames", "--frames", 1, 2, source="moving.par")
        names = sorted(os.listdir(self.path("out-frames")))
        images = [n for n in names if n.endswith(".png")]
        self.assertEqual(len(images), 2, names)
        result, _ = self.job("frames-kill", "--frames", 1, 2, "--kill-after-band", 4, check=False, source="moving.par")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        log = self.resume("frames-kill")
        self.assertIn("Resuming at frame 2, band 2 of 3.", log)
        for image in images:
            self.assertEqual(self.image("frames-kill", image), self.image("frames", image))

    def test_a_full_disk_keeps_the_finished_bands_and_pauses(self):
        # Frame 2 appends to each band file of frame 1: a file size limit just above the largest band
        # file of frame 1 lets frame 1 finish and fails the first band write of frame 2. Both layers
        # move, so no layer band files are written.
        with open(self.path("moving.par"), "w", newline="") as f:
            f.write(MOVING)
        self.job("frames", "--frames", 1, 2, source="moving.par")
        result, _ = self.job("probe", "--frames", 1, 2, "--kill-after-band", 3, check=False, source="moving.par")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        sizes = [os.path.getsize(self.path("sys-probe", f"0000-0000{b}.zdr")) for b in range(3)]
        limit = max(sizes) + 100

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        result, log = self.job("full", "--frames", 1, 2, preexec=limit_file_size, source="moving.par", check=False)
        # The job ended with an error: the driver says so.
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Error saving block 1 of 3", log)
        self.assertNotIn("Job finished.", log)
        for b in range(3):
            self.assertIn(f"0000-0000{b}.zdr", self.data_files("full"))
        dump = zvtest.run_driver("render-data-dump", self.path("sys-full", "0000-00001.zdr")).stdout.decode()
        self.assertIn("band 0 ", dump)
        self.assertEqual(os.listdir(self.path("out-full")), ["moving.log"])
        log = self.resume("full")
        self.assertIn("Resuming at frame 2, band 1 of 3.", log)
        for image in sorted(n for n in os.listdir(self.path("out-frames")) if n.endswith(".png")):
            self.assertEqual(self.image("full", image), self.image("frames", image))

    def pixels(self, name, file):
        with Image.open(self.path("out-" + name, file)) as image:
            return np.asarray(image)

    def test_unchanged_layers_are_reused_between_frames(self):
        with open(self.path("anim.par"), "w", newline="") as f:
            f.write(ANIMATED)
        self.job("anim", "--frames", 1, 3, source="anim.par")
        names = sorted(n for n in os.listdir(self.path("out-anim")) if n.endswith(".png"))
        self.assertEqual(len(names), 3)
        frames = [self.pixels("anim", n) for n in names]
        self.assertFalse(np.array_equal(frames[0], frames[2]))
        # Each frame equals the frame rendered alone, where nothing can be reused.
        for frame in (2, 3):
            with self.subTest(frame=frame):
                self.job(f"alone{frame}", "--frames", frame, frame, source="anim.par")
                alone = [n for n in os.listdir(self.path(f"out-alone{frame}")) if n.endswith(".png")]
                np.testing.assert_array_equal(self.pixels(f"alone{frame}", alone[0]), frames[frame - 1])
        # Killed between the layer bands and the band entry of frame 2's first band: the resumed job
        # writes the same frames.
        result, _ = self.job("between", "--frames", 1, 3, "--kill-after-layer-bands", 4, check=False, source="anim.par")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        self.assertIn("0000-40000.zdr", self.data_files("between"))
        log = self.resume("between")
        self.assertIn("Resuming at frame 2, band 1 of 3.", log)
        for name in names:
            self.assertEqual(self.image("between", name), self.image("anim", name))

    def test_motion_blur_is_post_processed_and_resumes(self):
        with open(self.path("anim.par"), "w", newline="") as f:
            f.write(ANIMATED)
        self.job("sharp", "--frames", 1, 3, source="anim.par")
        _, log = self.job("blur", "--frames", 1, 3, "--blur", 1, source="anim.par")
        self.assertIn("Motion blur on. Amount: 100.0%.", log)
        names = sorted(n for n in os.listdir(self.path("out-blur")) if n.endswith(".png"))
        self.assertEqual(len(names), 3)
        for name in names:
            self.assertFalse(np.array_equal(self.pixels("blur", name), self.pixels("sharp", name)))
        self.assertEqual(self.data_files("blur"), [])
        # Killed when the second layer of frame 2 is post-processed: the first layer's rows are kept.
        result, _ = self.job("post-kill", "--frames", 1, 3, "--blur", 1, "--kill-in-post", 4, check=False,
                             source="anim.par")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        self.assertIn("0000-C0000.zdr", self.data_files("post-kill"))
        log = self.resume("post-kill")
        self.assertIn("Resuming post-processing of frame 2 at layer 2.", log)
        for name in names:
            self.assertEqual(self.image("post-kill", name), self.image("blur", name))
        # Paused as the last band of frame 1 is written, which is where post-processing starts.
        _, log = self.job("post-pause", "--frames", 1, 3, "--blur", 1, "--pause-after-band", 3, source="anim.par")
        self.assertIn("Job interrupted.", log)
        for name in names:
            self.assertEqual(self.image("post-pause", name), self.image("blur", name))

    def test_a_layer_that_cannot_render_in_bands_is_calculated_whole(self):
        # The bottom layer's formula says RENDER=false: it is calculated over the whole image after the
        # bands, and its rows are merged in post-processing. Drawn linearly, the image equals the banded
        # one; killed as its post-processing begins, the resumed job writes the same bytes.
        with open(self.path("Builtin.zfm"), "a", newline="") as f:
            f.write("Whole {\r\nBUILTIN:\r\n  TYPE=1\r\nDEFAULT:\r\n  RENDER=false\r\n}\r\n")
        at = JOB.index('layer:\n  caption="Bottom"')
        with open(self.path("whole.par"), "w", newline="") as f:
            f.write(JOB[:at] + JOB[at:].replace('entry="Mandelbrot"', 'entry="Whole"'))
        self.job("banded", "--flags", 128)
        self.job("whole", "--flags", 128, source="whole.par")
        self.assertEqual(self.image("whole"), self.image("banded"))
        result, _ = self.job("whole-kill", "--flags", 128, "--kill-in-post", 2, check=False, source="whole.par")
        self.assertEqual(result.returncode, -signal.SIGKILL)
        self.assertIn("0000-C0000.zdr", self.data_files("whole-kill"))
        # Half the work is post-processing, all of it the whole layer's: until that layer calculates,
        # the job stays at half its sample points (49 % once truncated), also past the first item.
        _, log = self.job("whole-progress", "--flags", 128, "--post-progress", source="whole.par")
        self.assertIn("post-item 0 49\n", log)
        self.assertIn("post-item 1 49\n", log)
        log = self.resume("whole-kill")
        self.assertIn("Resuming post-processing of frame 1 at layer 2.", log)
        self.assertEqual(self.image("whole-kill"), self.image("banded"))
        self.assertEqual(self.data_files("whole-kill"), [])

    def test_only_flag_4_fits_the_aspect_of_the_parameter_set(self):
        # A 2:1 job over the 4:3 parameter set; flag 128 draws linearly, which changes nothing here.
        for flags, size in ((0, (200, 100)), (4, (133, 100)), (4 | 128, (133, 100))):
            with self.subTest(flags=flags):
                name = f"aspect{flags}"
                out, system = self.path("out-" + name), self.path("sys-" + name)
                os.makedirs(out)
                os.makedirs(system)
                zvtest.run_driver("render-job", self.path("job.par"), out, "--system", system, "--size", 200, 100,
                                  "--flags", flags, "--formulas", self.dir, env=self.env)
                with Image.open(os.path.join(out, OUTPUT)) as image:
                    self.assertEqual(image.size, size)

    def test_flag_4_shrinks_from_the_job_size_for_every_set_and_every_resume(self):
        # Three 4:3 sets in one 2:1 job: each is 133 x 100, not shrunk again from the one before.
        text = "".join(JOB.replace("Night {", f"Night{i} {{").replace('title="Night: view?"', f'title="N{i}"')
                       for i in range(3))
        with open(self.path("three.par"), "w", newline="") as f:
            f.write(text)
        self.job("three", "--size", 200, 100, "--flags", 4, source="three.par")
        for i in range(3):
            with self.subTest(entry=i), Image.open(self.path("out-three", f"N{i}.png")) as image:
                self.assertEqual(image.size, (133, 100))
        # A 4:1 job paused, or killed and resumed, saves the 4:3 size of the uninterrupted job: in one band.
        wide = ("--size", 480, 120, "--flags", 4, "--band-samples", 160 * 120)
        self.job("wide", *wide)
        self.job("wide-paused", *wide, "--pause-after-band", 1)
        result, _ = self.job("wide-killed", *wide, "--kill-after-band", 1, check=False)
        self.assertEqual(result.returncode, -signal.SIGKILL)
        log = self.resume("wide-killed")
        self.assertIn("Resuming at saving the image.", log)
        for name in ("wide", "wide-paused", "wide-killed"):
            with self.subTest(job=name), Image.open(self.path("out-" + name, OUTPUT)) as image:
                self.assertEqual(image.size, (160, 120))
        self.assertEqual(self.image("wide-killed"), self.image("wide"))

    def test_a_portion_dithers_as_the_same_pixels_of_the_whole_image(self):
        # Drawn linearly every pixel is calculated alike in the whole and in a part, so only the dither
        # could differ: the part starts at an odd column and row, and inside a band of the whole.
        self.job("whole", "--flags", 128)
        self.job("part", "--flags", 128, "--portion", 5, 3, 126, 97)
        whole = self.pixels("whole", OUTPUT)
        part = self.pixels("part", OUTPUT)
        self.assertEqual(part.shape, (94, 121, 3))
        np.testing.assert_array_equal(part, whole[3:97, 5:126])

    def test_a_save_cut_short_leaves_nothing_behind_after_the_resume(self):
        # Killed when the image is written but has not yet replaced its target.
        self.job("plain")
        result, _ = self.job("saving", "--kill-in-save", check=False)
        self.assertEqual(result.returncode, -signal.SIGKILL)
        self.assertIn("Night  view .$00", os.listdir(self.path("out-saving")))
        log = self.resume("saving")
        self.assertIn("Resuming at saving the image.", log)
        self.assertEqual(sorted(os.listdir(self.path("out-saving"))), sorted(["job.log", OUTPUT]))
        self.assertEqual(self.image("saving"), self.image("plain"))
        self.assertEqual(self.data_files("saving"), [])
        # A clean-up cut short after the header went: the files left belong to no job, and the
        # resume removes them.
        result, _ = self.job("cleanup", "--kill-in-save", check=False)
        self.assertEqual(result.returncode, -signal.SIGKILL)
        os.remove(self.path("sys-cleanup", "0000-FFFFF.zdr"))
        self.assertNotEqual(self.data_files("cleanup"), [])
        result = zvtest.run_driver("render-job", "--resume", self.path("sys-cleanup"), 0, "--formulas", self.dir,
                                   check=False, env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.data_files("cleanup"), [])

    def test_a_damaged_job_header_is_refused_before_anything_is_written(self):
        # Offsets of the job header: the custom last frame, the last frame, the anti-aliasing depth,
        # the portion's right edge.
        cases = (("range-last", 104, 16777216), ("last-frame", 32, 2147483647), ("aa-depth", 48, 513100682),
                 ("portion", 132, 2147483647))
        for name, offset, value in cases:
            with self.subTest(field=name):
                result, _ = self.job(name, "--kill-after-band", 1, check=False)
                self.assertEqual(result.returncode, -signal.SIGKILL)
                header = self.path("sys-" + name, "0000-FFFFF.zdr")
                with open(header, "r+b") as f:
                    f.seek(offset)
                    f.write(struct.pack("<i", value))
                before = {n: os.path.getsize(self.path("sys-" + name, n)) for n in self.data_files(name)}
                result = zvtest.run_driver("render-job", "--resume", self.path("sys-" + name), 0, "--formulas",
                                           self.dir, check=False, env=self.env)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Could not restore the job", result.stderr.decode())
                after = {n: os.path.getsize(self.path("sys-" + name, n)) for n in self.data_files(name)}
                self.assertEqual(after, before)
                self.assertEqual(os.listdir(self.path("out-" + name)), ["job.log"])

    def mutate_header(self, name, offset, fmt, *values):
        with open(self.path("sys-" + name, "0000-FFFFF.zdr"), "r+b") as f:
            f.seek(offset)
            f.write(struct.pack(fmt, *values))

    def band_files_say_version_2(self, name, keep_digest):
        """Gives the job's band files version 2, that of band files before they carried a settings digest:
        only the field (keep_digest), or laid out as such a file, without the digest."""
        for path in glob.glob(self.path("sys-" + name, "0000-0*.zdr")):
            with open(path, "rb") as f:
                data = bytearray(f.read())
            magic, version, count = struct.unpack_from("<4s2i", data)
            self.assertEqual((magic, version), (b"ZVRB", 3))
            struct.pack_into("<i", data, 4, 2)
            if not keep_digest:
                offsets = struct.unpack_from(f"<{count}q", data, 12)
                struct.pack_into(f"<{count}q", data, 12, *(offset - 16 if offset else 0 for offset in offsets))
                del data[12 + 8 * count:12 + 8 * count + 16]
            with open(path, "wb") as f:
                f.write(data)

    def test_a_resume_with_other_settings_calculates_every_band_with_them(self):
        # Killed after band 1, then the header's anti-aliasing depth or the stored parameter text's
        # magnification changed: the resumed job equals a fresh job of the new settings, not a mix. Band
        # files that say version 2 carry no settings to compare: their bands are calculated again, with
        # changed settings or without.
        with open(self.path("magn.par"), "w", newline="") as f:
            f.write(JOB.replace("magn=40", "magn=55"))
        self.job("plain")
        self.job("aa-ref", "--aa", 2)
        self.job("magn-ref", source="magn.par")

        def header_text(name):
            header = self.path("sys-" + name, "0000-FFFFF.zdr")
            with open(header, "rb") as f:
                data = bytearray(f.read())
            at = data.index(b"magn=40")
            data[at:at + 7] = b"magn=55"
            with open(header, "wb") as f:
                f.write(data)

        changes = (("aa", lambda name: self.mutate_header(name, 48, "<i", 2), "aa-ref"),
                   ("magn", header_text, "magn-ref"))
        forms = (("as written", None), ("version field 2", True), ("version 2 without digest", False))
        cases = [(setting, change, reference, form) for setting, change, reference in changes for form in forms]
        cases += [("none", lambda name: None, "plain", form) for form in forms[1:]]
        for setting, change, reference, (form, keep_digest) in cases:
            with self.subTest(changed=setting, bands=form):
                name = setting + "-" + form.replace(" ", "-")
                result, _ = self.job(name, "--kill-after-band", 1, check=False)
                self.assertEqual(result.returncode, -signal.SIGKILL)
                change(name)
                if keep_digest is not None:
                    self.band_files_say_version_2(name, keep_digest)
                log = self.resume(name)
                if keep_digest is None:
                    self.assertIn("The job's settings differ from those of its calculated bands", log)
                else:
                    self.assertIn("Resuming at frame 1, band 1 of 3.", log)
                self.assertTrue(log.rstrip().endswith("Job finished."), log)
                self.assertEqual(self.image(name), self.image(reference))
                self.assertEqual(self.data_files(name), [])

    def test_a_resume_after_any_change_in_range_ends_with_its_image_or_an_error(self):
        # Fields of the job header changed within their ranges after band 1: the job either saves an
        # image and says "Job finished.", or fails without that line; it never succeeds with nothing.
        cases = (("entry index", 8, "<i", 1, False), ("skip stills", 92, "<i", 1 | 64, False),
                 ("skip animated", 92, "<i", 1 | 32, True), ("linear", 92, "<i", 1 | 128, True),
                 ("aa depth", 48, "<i", 1, True), ("aa 3x3", 52, "<i", 1, True), ("aa threshold", 56, "<d", 0.3, True),
                 ("bitmap", 72, "<i", 0, True), ("motion blur", 84, "<d", 0.5, True), ("resolution", 108, "<d", 72.0, True),
                 ("portion", 124, "<4i", (10, 5, 50, 40), True), ("past the last frame", 100, "<2i", (1, 2), False))
        for name, offset, fmt, value, image in cases:
            with self.subTest(field=name):
                key = "m-" + name.replace(" ", "-")
                result, _ = self.job(key, "--kill-after-band", 1, check=False)
                self.assertEqual(result.returncode, -signal.SIGKILL)
                self.mutate_header(key, offset, fmt, *(value if isinstance(value, tuple) else (value,)))
                result = zvtest.run_driver("render-job", "--resume", self.path("sys-" + key), 0, "--formulas",
                                           self.dir, check=False, env=self.env)
                log = result.stdout.decode()
                images = [n for n in os.listdir(self.path("out-" + key)) if n != "job.log"]
                self.assertEqual(result.returncode, 0 if image else 1, log)
                self.assertEqual(len(images), 1 if image else 0, images)
                self.assertEqual(log.rstrip().endswith("Job finished."), image, log)
                self.assertEqual(self.data_files(key), [])

    def test_entries_that_fail_to_load_are_logged_and_skipped(self):
        # A broken entry, an embedded formula entry (its name holds ":") and a set without a title.
        text = ("Bad {\nlayer:\n  caption=\"x\"\n}\n" + "Embedded:Formula {\n}\n"
                + JOB.replace('title="Night: view?" ', "").replace("Night {", "Plain {"))
        with open(self.path("mixed.par"), "w", newline="") as f:
            f.write(text)
        _, log = self.job("mixed", source="mixed.par")
        self.assertIn("Error loading Bad in mixed.par: ", log)
        self.assertNotIn("Embedded", log)
        self.assertIn("Calculating Plain in mixed.par.", log)
        self.assertTrue(log.rstrip().endswith("Job finished."), log)
        # A set without a title takes the entry's name as its title.
        self.assertEqual(sorted(os.listdir(self.path("out-mixed"))), ["Plain.png", "mixed.log"])

    def test_reader_warnings_go_to_the_log(self):
        # The bottom layer names a formula that does not compile: the set still renders, and the reader's
        # message is a warning line of the log before the calculation.
        with open(self.path("Broken.zfm"), "w", newline="") as f:
            f.write("Broken {\r\nloop:\r\n  z = z +\r\n}\r\n")
        at = JOB.index('layer:\n  caption="Bottom"')
        text = JOB[:at] + JOB[at:].replace('filename="Builtin.zfm" entry="Mandelbrot"',
                                           'filename="Broken.zfm" entry="Broken"')
        with open(self.path("warn.par"), "w", newline="") as f:
            f.write(text)
        _, log = self.job("warn", source="warn.par")
        lines = [line.split(": ", 1)[1] for line in log.splitlines() if ": " in line]
        warning = next(i for i, line in enumerate(lines) if line.startswith("Warning: Error compiling 'Broken' in '"))
        self.assertLess(warning, lines.index("Calculating Night in warn.par."))
        self.assertTrue(log.rstrip().endswith("Job finished."), log)

    def test_layered_files_hold_each_layer_from_the_bands(self):
        from psd_tools import PSDImage
        _, log = self.job("psd", "--format", "psd", "--layers")
        self.assertIn("Rendering in Photoshop format.", log)
        psd = PSDImage.open(self.path("out-psd", OUTPUT.replace(".png", ".psd")))
        self.assertEqual(psd.size, (WIDTH, HEIGHT))
        self.assertEqual([layer.name for layer in psd], ["Bottom", "Top"])
        # The bottom layer alone, opaque, rendered by a job of its own.
        alone = JOB.replace("layers=2", "layers=1")
        alone = alone[:alone.index("layer:")] + alone[alone.index('layer:\n  caption="Bottom"'):]
        with open(self.path("bottom.par"), "w", newline="") as f:
            f.write(alone)
        self.job("bottom", source="bottom.par")
        expected = self.pixels("bottom", OUTPUT).astype(int)
        bottom = np.asarray(psd[0].topil().convert("RGB")).astype(int)
        # Layers are stored from their 8-bit colours, the merged image dithered from floats.
        self.assertLessEqual(np.abs(bottom - expected).max(), 1)

    def test_flag_2_opens_the_file_this_job_wrote(self):
        # A single-fractal job opens its image through the desktop (printed by the driver); a name with
        # shell characters is only ever a file name. A parameter-file job, or one without flag 2, opens nothing.
        out = self.path("out-open")
        os.makedirs(out)
        target = os.path.join(out, "a;b $(touch x).png")
        cases = ((["--single", "--flags", 2], target, [f"open {target}"]),
                 (["--single"], target, []),
                 (["--flags", 2], out, []))
        for options, destination, expected in cases:
            with self.subTest(options=options):
                system = self.path("sys-open")
                os.makedirs(system, exist_ok=True)
                result = zvtest.run_driver("render-job", self.path("job.par"), destination, "--system", system,
                                           "--size", 70, 10, "--formulas", self.dir, *options, env=self.env)
                opened = [line for line in result.stdout.decode().splitlines() if line.startswith("open ")]
                self.assertEqual(opened, expected)
        self.assertTrue(os.path.exists(target))
        self.assertFalse(os.path.exists(os.path.join(out, "x")))
        self.assertFalse(os.path.exists("x"))

    def test_resume_of_a_missing_job_is_an_error(self):
        os.makedirs(self.path("sys-none"))
        result = zvtest.run_driver("render-job", "--resume", self.path("sys-none"), 5, check=False, env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Could not restore the job", result.stderr.decode())


if __name__ == "__main__":
    zvtest.main()
