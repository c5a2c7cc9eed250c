"""Shared helpers for oracle tests: run zvdriver and compare with independent references."""
import os
import shutil
import subprocess
import tempfile
import unittest

DRIVER = os.environ.get("ZVDRIVER", "zvdriver")
DATA_DIR = os.environ.get("ZV_TEST_DATA_DIR", os.path.join(os.path.dirname(__file__), "..", "data"))


def run_driver(*args, input_bytes=None, check=True, env=None):
    """Runs zvdriver with the arguments; returns the completed process (stdout and stderr as bytes)."""
    merged_env = dict(os.environ)
    if env:
        merged_env.update(env)
    result = subprocess.run([DRIVER, *map(str, args)], input=input_bytes, capture_output=True,
                            env=merged_env, timeout=600)
    if result.returncode < 0:
        # The end of its standard error names the cause (a sanitizer's report, the crash handler's).
        raise AssertionError(f"zvdriver {' '.join(map(str, args))} died with signal {-result.returncode}:\n"
                             + result.stderr.decode(errors="replace")[-6000:])
    if check and result.returncode != 0:
        raise AssertionError(f"zvdriver {' '.join(map(str, args))} failed: {result.stderr.decode(errors='replace')}")
    return result


_SANITIZED = []


def sanitized_driver():
    """Whether the driver is built with AddressSanitizer (which cannot run under an address-space limit)."""
    if not _SANITIZED:
        with open(shutil.which(DRIVER) or DRIVER, "rb") as f:
            _SANITIZED.append(b"__asan_init" in f.read())
    return _SANITIZED[0]


def sanitized_cases(cases):
    """The cases of a table to run: every one under the normal driver. Under the sanitized driver, whose
    every start costs ten times as much, a subset in which every pair of values of any two fields meets in
    at least one case: each choice and each interaction of two choices still runs under the sanitizers,
    and the normal stage proves every case's result. Cases are tuples of hashable fields; the subset keeps
    their order."""
    cases = list(cases)
    if not sanitized_driver() or len(cases) < 2:
        return cases

    pairs = [{(i, case[i], j, case[j]) for i in range(len(case)) for j in range(i + 1, len(case))} for case in cases]
    uncovered = set().union(*pairs)
    chosen = set()
    while uncovered:
        # The first case that covers the most pairs not yet covered.
        best = max(range(len(cases)), key=lambda n: (len(pairs[n] & uncovered), -n))
        chosen.add(best)
        uncovered -= pairs[best]
    return [case for n, case in enumerate(cases) if n in chosen]


# A formula file of the built-in Mandelbrot loop, and a layer section that uses it.
BUILTIN_FORMULA_FILE = "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n"


def builtin_layer(caption, center, magn, maxiter, extra=""):
    return (f"layer:\n  caption=\"{caption}\" {extra}\nmapping:\n  center={center} magn={magn}\n"
            f"formula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter={maxiter} percheck=0\n")


class FormulaFolderCase(unittest.TestCase):
    """A temporary folder holding Builtin.zfm, with settings of its own."""

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.env = {"XDG_CONFIG_HOME": os.path.join(self.temp.name, "config")}
        self.write("Builtin.zfm", BUILTIN_FORMULA_FILE)

    def tearDown(self):
        self.temp.cleanup()

    def path(self, name):
        return os.path.join(self.temp.name, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)
        return self.path(name)


def main():
    unittest.main(verbosity=2)
