"""zvdriver par-write and par-read: parameter text written by the writer is checked by an independent
reading in Python (continued lines joined, tokens split by the text rules), and read back by the
program's own reader, with CR LF and with LF line ends."""
import os
import random
import re
import tempfile
import unittest
import zvtest

WORKED_EXAMPLE = b'Default {\r\nlayer:\r\n  caption="Background" opacity=100 visible=yes\r\n}\r\n'


def par_write(name, operations):
    return zvtest.run_driver("par-write", name, input_bytes="".join(op + "\n" for op in operations).encode("latin-1")).stdout


def par_read(folder, text):
    path = os.path.join(folder, "par.txt")
    with open(path, "wb") as f:
        f.write(text)
    return zvtest.run_driver("par-read", path, check=False)


def body_of(entry):
    """The body of a one-entry text: what lies between the header line and the closing brace."""
    header, _, rest = entry.partition(b"{")
    return rest[: rest.rindex(b"}")]


def python_tokens(body):
    """Tokens of a body: ("label", name) and ("token", name, value, quoted)."""
    text = re.sub(rb"\\[ \t]*(?:\r\n|\n|\r)[ \t]*", b"", body).decode("latin-1")
    text = re.sub(r"\r\n|\n|\r", " ", text)
    tokens, i, n = [], 0, len(text)
    while True:
        while i < n and text[i] in " \t":
            i += 1
        if i < n and text[i] == ";":
            raise AssertionError("comments are not expected here")
        if i >= n:
            return tokens
        j = i + 1
        while j < n and text[j] not in " \t:=":
            j += 1
        word, i = text[i:j], j
        if i < n and text[i] == ":":
            tokens.append(("label", word.lower()))
            i += 1
        elif i < n and text[i] == "=":
            i += 1
            if i < n and text[i] == '"':
                end = text.index('"', i + 1)
                tokens.append(("token", word.lower(), text[i + 1:end], True))
                i = end + 1
            else:
                j = i
                while j < n and text[j] not in " \t":
                    j += 1
                tokens.append(("token", word.lower(), text[i:j], False))
                i = j
        else:
            tokens.append(("token", word.lower(), "", False))


def driver_tokens(result):
    tokens = []
    for line in result.stdout.decode("latin-1").split("\n")[:-1]:
        kind, _, rest = line.partition(" ")
        if kind == "label":
            tokens.append(("label", rest))
        elif kind == "token":
            name, value, quoted = rest.split("\t")
            tokens.append(("token", name, value, quoted == "1"))
        else:
            assert line == "end", line
    return tokens


class ParText(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_worked_example_byte_for_byte(self):
        text = par_write("Default", ["label layer", "string caption Background", "integer opacity 100",
                                     "boolean visible yes"])
        self.assertEqual(text, WORKED_EXAMPLE)
        result = par_read(self.folder.name, text)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"label layer\ntoken caption\tBackground\t1\ntoken opacity\t100\t0\n"
                                        b"token visible\tyes\t0\nend\n")

    def test_random_tokens_survive_writer_then_reader(self):
        rng = random.Random(7)
        chars = "abcXYZ0129.-/\\@#:=;+" + "  \t"
        for round_ in range(40):
            operations, expected = [], []
            for _ in range(rng.randint(1, 15)):
                key = rng.choice("abcdefgh") + "".join(rng.choice("abcxyz019_.") for _ in range(rng.choice([2, 5, 80])))
                length = rng.choice([0, 3, 20, 69, 150, 400])
                value = "".join(rng.choice(chars) for _ in range(length)).replace("\t", " ")
                if rng.random() < 0.3:
                    value += "\\"
                kind = rng.choice(["string", "text", "integer", "float", "color", "label", "boolean"])
                if kind == "string":
                    operations.append(f"string {key} {value}")
                    expected.append(("token", key.lower(), value, True))
                elif kind == "text":
                    word = "w" + value.replace(" ", "")
                    operations.append(f"text {key} {word}")
                    expected.append(("token", key.lower(), word, word.endswith("\\")))
                elif kind == "integer":
                    n = rng.randint(-2**31, 2**31 - 1)
                    operations.append(f"integer {key} {n}")
                    expected.append(("token", key.lower(), str(n), False))
                elif kind == "float":
                    x = rng.choice(["0.5", "-1.25", "1000000", "3.75E-9"])
                    operations.append(f"float {key} {x}")
                    expected.append(("token", key.lower(), x, False))
                elif kind == "color":
                    c = rng.randint(0, 2**32 - 1)
                    operations.append(f"color {key} {c}")
                    expected.append(("token", key.lower(), str(c), False))
                elif kind == "boolean":
                    b = rng.choice(["yes", "no"])
                    operations.append(f"boolean {key} {b}")
                    expected.append(("token", key.lower(), b, False))
                else:
                    operations.append(f"label {key}")
                    expected.append(("label", key.lower()))
            entry = par_write("Random", operations)
            body = body_of(entry)
            for line in body.split(b"\r\n")[1:-1]:
                # Token lines hold at most 70 characters, plus the "\" of a continued line; runs of
                # blanks stay whole; labels stand alone on their lines.
                if line.startswith(b"  ") and not re.search(rb"  {30}", line):
                    self.assertLessEqual(len(line[:-1] if line.endswith(b"\\") else line), 70, line)
            with self.subTest(round=round_):
                self.assertEqual(python_tokens(body), expected, entry)
                for form, text in (("CR LF", entry), ("LF", entry.replace(b"\r\n", b"\n"))):
                    result = par_read(self.folder.name, text)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(driver_tokens(result), expected, form)

    def test_text_without_an_entry_is_the_readers_error(self):
        for text in (b"", b"no entry here", b"Open {\r\n  a=1\r\n"):
            result = par_read(self.folder.name, text)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr,
                             b"Invalid parameter set. The first error \r\nwas encountered at position (1:1).\n")

    def test_wrong_operations_fail_cleanly(self):
        for op in ("integer n x", "boolean b maybe", "color c red", "frobnicate k v"):
            result = zvtest.run_driver("par-write", "X", input_bytes=(op + "\n").encode(), check=False)
            self.assertEqual(result.returncode, 1, op)


if __name__ == "__main__":
    zvtest.main()
