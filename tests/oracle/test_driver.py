"""The driver itself: bad calls fail cleanly with a message, never a crash."""
import os
import sys
import tempfile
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



class UnreadableFiles(unittest.TestCase):
    """Every subcommand that reads a file refuses at once what is no regular file, naming the file and
    what is wrong with it; a FIFO with no writer must not make it wait."""

    COMMANDS = [("check", "Entry"), ("params", "Entry"), ("tokens", "Entry"), ("entries",),
                ("entry-body", "Entry"), ("par-read",), ("png-read", "out"), ("jpeg-read", "out"),
                ("checksum",)]
    KINDS = {
        "missing": b"No such file or directory",
        "folder": b"Is a directory",
        "loop": b"Too many levels of symbolic links",
        "fifo": b"Not a regular file",
    }

    def test_each_reader_says_what_is_wrong_with_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "folder"))
            os.symlink("loop", os.path.join(folder, "loop"))
            os.mkfifo(os.path.join(folder, "fifo"))
            for command, *rest in self.COMMANDS:
                for kind, reason in self.KINDS.items():
                    with self.subTest(command=command, kind=kind):
                        path = os.path.join(folder, kind)
                        extra = [os.path.join(folder, arg) if arg == "out" else arg for arg in rest]
                        result = zvtest.run_driver(command, path, *extra, check=False)
                        self.assertEqual(result.returncode, 1)
                        self.assertEqual(result.stderr, b'Cannot open file "' + path.encode() + b'". ' + reason +
                                         b"\n")
            self.assertFalse(os.path.exists(os.path.join(folder, "out")))


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
