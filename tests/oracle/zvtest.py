"""Shared helpers for oracle tests: run zvdriver and compare with independent references."""
import os
import shutil
import subprocess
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
        raise AssertionError(f"zvdriver {' '.join(map(str, args))} died with signal {-result.returncode}")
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


def main():
    unittest.main(verbosity=2)
