"""The driver itself: bad calls fail cleanly with a message, never a crash."""
import sys
import unittest
import zvtest


class DriverCalls(unittest.TestCase):
    def test_unknown_subcommand_fails_with_message(self):
        result = zvtest.run_driver("no-such-command", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"unknown subcommand", result.stderr)

    def test_no_subcommand_prints_usage(self):
        result = zvtest.run_driver(check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"usage: zvdriver", result.stderr)


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
