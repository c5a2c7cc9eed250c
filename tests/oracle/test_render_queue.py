"""zvdriver render-queue: the render queue in the user's settings.

One job runs at a time in queue order; the queue survives a restart; a restored backup job waits
paused until started; deleting a running job starts the next one behind it; after two crashes in a
row during the restore the jobs come up paused; a job whose calculation fails keeps its files and waits
for the user, also after a restart.
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

FORMULA_FILE = "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n"
# Every pixel recurses without end: its strip fails with "Stack overflow", and so does the layer.
FAILING_FILE = """\
Forever {
init:
  int func deeper(int n)
    return deeper(n + 1)
  endfunc
  z = deeper(1)
loop:
  z = sqr(z) + #pixel
bailout:
  |z| < 4
}
"""


def entry(name, title, maxiter):
    return (f"{name} {{\nfractal:\n  title=\"{title}\" width=60 height=40 layers=1\nlayer:\n  caption=\"L\" opacity=100\n"
            f"mapping:\n  center=-0.6/0 magn=1\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" "
            f"maxiter={maxiter} percheck=0\n}}\n")


class RenderQueueTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        for name in ("sys", "out"):
            os.makedirs(self.path(name))
        with open(self.path("Builtin.zfm"), "w", newline="") as f:
            f.write(FORMULA_FILE)
        for name, title in (("a", "Alpha"), ("b", "Beta"), ("c", "Gamma")):
            with open(self.path(name + ".par"), "w") as f:
                f.write(entry(name.upper(), title, 150))
        # Large enough to be still running when the test acts on it.
        with open(self.path("slow.par"), "w") as f:
            f.write(entry("Slow", "Slow", 3000))

    def tearDown(self):
        self.temp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def queue(self, *commands, killed=False):
        script = "".join(c + "\n" for c in commands)
        result = subprocess.run([zvtest.DRIVER, "render-queue", self.path("sys"), "--formulas", self.dir],
                                input=script.encode(), capture_output=True, env=self.env, timeout=300)
        if killed:
            self.assertEqual(result.returncode, -9, result.stderr)
        else:
            self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().splitlines()

    def submit(self, name, size=(200, 120)):
        return f"submit {self.path(name + '.par')} {self.path('out')} {size[0]} {size[1]}"

    @staticmethod
    def jobs(lines):
        """The (id, state) pairs of the last list."""
        end = len(lines) - 1 - lines[::-1].index("end")
        start = end
        while start > 0 and lines[start - 1].startswith("job "):
            start -= 1
        return [tuple(int(v) for v in line.split()[2:]) for line in lines[start:end]]

    def test_jobs_run_one_after_another_and_leave_the_queue(self):
        lines = self.queue(self.submit("a"), self.submit("b"), "list", "wait", "list")
        self.assertEqual(lines[:2], ["submitted 0", "submitted 1"])
        # One job runs, at the head of the queue, and every job behind it waits; on a loaded machine the
        # first may already have ended when the list is asked for.
        first = self.jobs(lines[:lines.index("end") + 1])
        self.assertIn([job_id for job_id, _ in first], ([0, 1], [1]))
        if len(first) == 2:
            self.assertNotEqual(first[0][1], 0)
            self.assertEqual(first[1], (1, 0))
        self.assertEqual(self.jobs(lines), [])
        self.assertTrue(os.path.exists(self.path("out", "Alpha.png")))
        self.assertTrue(os.path.exists(self.path("out", "Beta.png")))
        self.assertEqual(os.listdir(self.path("sys")), [])

    def test_a_short_job_plays_no_sound(self):
        zvtest.run_driver("config-set", "Render", "SoundEnabled", "1", env=self.env)
        zvtest.run_driver("config-set", "Render", "SoundFile", "/tmp/done.wav", env=self.env)
        lines = self.queue(self.submit("a"), "wait", "list")
        self.assertEqual(self.jobs(lines), [])
        self.assertFalse([line for line in lines if line.startswith("sound")])

    def test_the_queue_survives_a_restart(self):
        lines = self.queue(self.submit("slow", (3000, 2000)), self.submit("a"), "list")
        self.assertEqual(len(self.jobs(lines)), 2)
        # The running job stopped with the program and comes back running; the waiting one waits.
        lines = self.queue("list", "delete 0", "wait", "list")
        restored = self.jobs(lines[:lines.index("end") + 1])
        self.assertEqual([job_id for job_id, _ in restored], [0, 1])
        self.assertNotEqual(restored[0][1], 0)
        self.assertEqual(self.jobs(lines), [])
        self.assertTrue(os.path.exists(self.path("out", "Alpha.png")))
        self.assertFalse(os.path.exists(self.path("out", "Slow.png")))

    def test_two_crashes_during_the_restore_leave_the_jobs_paused(self):
        self.queue(self.submit("slow", (3000, 2000)), "kill", killed=True)
        # Killed during the restore at the next two starts: the jobs run both times.
        for attempts in (0, 1):
            lines = self.queue("attempts", "list", "kill", killed=True)
            self.assertEqual(lines[0], f"attempts {attempts}")
            self.assertNotEqual(self.jobs(lines)[0][1], 0)
        lines = self.queue("attempts", "list", "delete 0")
        self.assertEqual(lines[0], "attempts 2")
        self.assertEqual(self.jobs(lines), [(0, 0)])
        # A start that lived to save the queue resets the guard.
        self.assertEqual(self.queue("attempts")[0], "attempts 0")

    def test_a_restored_backup_waits_paused_until_started(self):
        backup = self.path("job.zrj")
        lines = self.queue(self.submit("slow", (1500, 1000)), "pause 0", f"backup 0 {backup}", "delete 0",
                           f"restore {backup}", "list")
        self.assertIn("restored 0", lines)
        self.assertEqual(self.jobs(lines), [(0, 0)])
        self.assertFalse(os.path.exists(self.path("out", "Slow.png")))
        lines = self.queue("list", "start 0", "wait", "list")
        self.assertEqual(self.jobs(lines[:lines.index("end") + 1]), [(0, 0)])
        self.assertEqual(self.jobs(lines), [])
        self.assertTrue(os.path.exists(self.path("out", "Slow.png")))

    def test_a_restored_backup_is_not_started_when_the_job_ahead_ends(self):
        backup = self.path("job.zrj")
        self.queue(self.submit("slow", (1500, 1000)), "pause 0", f"backup 0 {backup}", "delete 0")
        for name, title in (("ahead", "Ahead"), ("again", "Again")):
            with open(self.path(name + ".par"), "w") as f:
                f.write(entry(name.capitalize(), title, 3000))
        # Restored behind a running job: that job's end starts nothing.
        lines = self.queue(self.submit("ahead", (400, 300)), f"restore {backup}", "list", "wait", "list")
        self.assertIn("restored 1", lines)
        first = self.jobs(lines[:lines.index("end") + 1])
        self.assertNotEqual(first[0][1], 0)
        self.assertEqual(self.jobs(lines), [(1, 0)])
        self.assertTrue(os.path.exists(self.path("out", "Ahead.png")))
        # Nor after a restart, with a job ahead of it that ends.
        lines = self.queue(self.submit("again", (400, 300)), "move 1 0", "wait", "list")
        self.assertEqual(self.jobs(lines), [(1, 0)])
        self.assertTrue(os.path.exists(self.path("out", "Again.png")))
        self.assertFalse(os.path.exists(self.path("out", "Slow.png")))

    def test_a_job_whose_calculation_fails_keeps_its_files_and_waits_for_the_user(self):
        with open(self.path("Failing.zfm"), "w") as f:
            f.write(FAILING_FILE)
        with open(self.path("fails.par"), "w") as f:
            f.write(entry("Fails", "Fails", 20).replace('"Builtin.zfm" entry="Mandelbrot"',
                                                          '"Failing.zfm" entry="Forever"'))
        error = "Error saving block 1 of 1 (Calculation of layer failed)."
        # The job behind it runs all the same.
        lines = self.queue(self.submit("fails", (60, 40)), self.submit("a"), "wait", "list", "status 0")
        self.assertEqual(self.jobs(lines), [(0, 0)])
        self.assertIn(f"status 0 1 {error}", lines)
        self.assertTrue(os.path.exists(self.path("out", "Alpha.png")))
        with open(self.path("out", "fails.log")) as f:
            self.assertIn(error, f.read())
        files = sorted(os.listdir(self.path("sys")))
        self.assertTrue(files)
        # A fresh queue restores it paused: nothing starts it, and its files stay.
        lines = self.queue("list", "wait", "list", "status 0")
        self.assertEqual(self.jobs(lines), [(0, 0)])
        self.assertEqual(self.jobs(lines[:lines.index("end") + 1]), [(0, 0)])
        self.assertIn("status 0 1 ", lines)
        self.assertEqual(sorted(os.listdir(self.path("sys"))), files)
        # The user's start runs it again, to the same error.
        lines = self.queue("start 0", "wait", "list", "status 0")
        self.assertEqual(self.jobs(lines), [(0, 0)])
        self.assertEqual(lines[-1], f"status 0 1 {error}")
        self.assertTrue(os.listdir(self.path("sys")))

    def test_deleting_the_running_job_starts_the_next_behind_it(self):
        lines = self.queue(self.submit("slow", (3000, 2000)), self.submit("a"), self.submit("b"), "move 2 0",
                           "list", "delete 1", "list", "wait", "list")
        first = self.jobs(lines[:lines.index("end") + 1])
        self.assertEqual([job_id for job_id, _ in first], [2, 0, 1])
        self.assertNotEqual(first[1][1], 0)
        after = lines[lines.index("end") + 1:]
        second = self.jobs(after[:after.index("end") + 1])
        self.assertEqual([job_id for job_id, _ in second], [2, 1])
        # The job behind the deleted one runs; the one before it still waits.
        self.assertEqual(second[0][1], 0)
        self.assertNotEqual(second[1][1], 0)


if __name__ == "__main__":
    zvtest.main()
