"""zvdriver tokens: the tokens of formula entries, the same whatever line ends the file uses."""
import os
import sys
import tempfile
import unittest
import zvtest

FIXTURE = os.path.join(zvtest.DATA_DIR, "formulas", "tokens.zfm")
ENTRIES = ["Spiral", "Sections", "Conditional", "BadChar", "BadComplex", "Unterminated", "TooLarge"]


def tokens(path, entry):
    result = zvtest.run_driver("tokens", path, entry, check=False)
    lines = [line.split("\t") for line in result.stdout.decode("latin-1").splitlines()]
    return result.returncode, lines, result.stderr.decode("latin-1")


class Tokens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FIXTURE, "rb") as f:
            crlf = f.read()
        cls.folder = tempfile.TemporaryDirectory()
        cls.paths = {"CR LF": FIXTURE}
        for name, ending in (("LF", b"\n"), ("CR", b"\r")):
            path = os.path.join(cls.folder.name, name.replace(" ", "") + ".zfm")
            with open(path, "wb") as f:
                f.write(crlf.replace(b"\r\n", ending))
            cls.paths[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_line_end_form_gives_the_same_tokens_and_errors(self):
        for entry in ENTRIES:
            reference = tokens(FIXTURE, entry)
            for form, path in self.paths.items():
                with self.subTest(entry=entry, form=form):
                    self.assertEqual(tokens(path, entry), reference)

    def test_colon_form_gets_its_labels_at_the_statement_starts(self):
        status, lines, _ = tokens(FIXTURE, "Spiral")
        self.assertEqual(status, 0)
        labels = [(line[0], line[1], line[3]) for line in lines if line[2] == "TLabelToken"]
        self.assertEqual(labels, [("6", "0", "INIT"), ("7", "0", "LOOP"), ("9", "0", "BAILOUT"),
                                  ("10", "0", "default")])
        self.assertIn(["8", "16", "TLiteralToken", "(0.5,-1.25)"], lines)
        self.assertIn(["9", "8", "TParameterToken", "bailout"], lines)

    def test_calls_and_comma_kinds(self):
        _, lines, _ = tokens(FIXTURE, "Sections")
        self.assertIn(["19", "6", "TUserFunctionToken", "fn1"], lines)
        self.assertIn(["19", "15", "TFunctionToken", "sin"], lines)
        self.assertIn(["21", "11", "TSymbolToken", ","], lines)
        self.assertIn(["17", "14", "TLiteralToken", "(1,2)"], lines)
        self.assertIn(["24", "8", "TLiteralToken", "1E3"], lines)

    def test_skipped_text_and_continued_lines(self):
        _, lines, _ = tokens(FIXTURE, "Conditional")
        texts = [line[3] for line in lines]
        self.assertNotIn("skipped $text", texts)
        self.assertIn(["35", "6", "TLiteralToken", "2"], lines)
        self.assertEqual([line[3] for line in lines if line[2] == "TDirectiveToken"],
                         ["DEFINE", "IFDEF", "ELSE", "ENDIF"])

    def test_lexical_errors_print_position_name_and_message(self):
        cases = {
            "BadChar": "40:8\tceInvalidChar\tInvalid character encountered: '?'",
            "BadComplex": "44:6\tceFirstImagLiteral\tInvalid complex literal format",
            "Unterminated": "48:6\tceUnterminatedString\tUnterminated string (\" expected)",
            "TooLarge": "52:6\tceLiteralOutOfRange\tLiteral out of range",
        }
        for entry, expected in cases.items():
            with self.subTest(entry=entry):
                status, _, stderr = tokens(FIXTURE, entry)
                self.assertEqual(status, 1)
                self.assertEqual(stderr, expected + "\n")

    def test_dialect_follows_the_extension(self):
        path = os.path.join(self.folder.name, "first.zcl")
        with open(path, "wb") as f:
            f.write(b"Color {\r\n  #index = 0.5\r\n}\r\n")
        _, lines, _ = tokens(path, "color")
        self.assertEqual([line[3] for line in lines if line[2] == "TLabelToken"], ["INIT", "FINAL"])

    def test_missing_entry_or_file_fails_cleanly(self):
        for args in ((FIXTURE, "NoSuchEntry"), ("/nonexistent/file.zfm", "Spiral"), (FIXTURE,)):
            result = zvtest.run_driver("tokens", *args, check=False)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(len(result.stderr.splitlines()), 1)


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    zvtest.main()
