"""The formula editor's text commands, its file round trip and its new entries, through zvdriver edit-text
and new-formula. New entries are checked by the compiler front end (zvdriver check)."""
import itertools
import os
import tempfile
import unittest

import zvtest


def edit(op, text, *args):
    """Runs one command; returns (caret, anchor, text) with 1-based (line, column) pairs."""
    out = zvtest.run_driver("edit-text", op, *args, input_bytes=text.encode()).stdout.decode()
    head, _, body = out.partition("\n")
    words = head.split()
    pos = lambda s: tuple(int(n) for n in s.split(":"))
    return pos(words[1]), pos(words[3]), body


class RoundTrip(unittest.TestCase):
    """A file opened and saved unchanged comes back byte for byte, whatever its encoding and line ends."""

    CASES = {
        "utf8 crlf": "Grüße {\r\n  z = z^2 ; «ok»\r\n}\r\n".encode(),
        "utf8 lf no final end": "Grüße {\n  z = z^2\n}".encode(),
        "utf8 bom": b"\xef\xbb\xbfA {\r\n}\r\n",
        "cp1252 crlf": "Grüße {\r\n  ; \u20ac and \u201cquotes\u201d\r\n}\r\n".encode("cp1252"),
        "cp1252 lf": "caf\xe9 {\n\t; \xa0nbsp\n}\n".encode("cp1252"),
        # The five codes Windows-1252 leaves undefined come back as they were.
        "cp1252 undefined": b"x \x81\x8d\x8f\x90\x9d \xe9\r\n",
        "cr only": b"a\rb\r",
        "empty": b"",
        "blank lines": b"\r\n\r\n\r\n",
    }

    def test_every_file_comes_back_unchanged(self):
        for name, data in self.CASES.items():
            with self.subTest(name):
                self.assertEqual(zvtest.run_driver("edit-text", "roundtrip", input_bytes=data).stdout, data)

    def test_compiler_columns_land_on_their_character(self):
        # "ü" is two bytes in UTF-8 and one in Windows-1252; "€" three in UTF-8; the byte column of
        # "z" differs while its character column is 7 in both.
        line = "  ü€ = z"
        for data, byte_column in ((line.encode(), 10), (line.encode("cp1252"), 7)):
            with self.subTest(data=data):
                out = zvtest.run_driver("edit-text", "char-column", 0, byte_column, input_bytes=data).stdout
                self.assertEqual(out.strip(), b"7")
        # A column inside a character gives that character.
        out = zvtest.run_driver("edit-text", "char-column", 0, 3, input_bytes=line.encode()).stdout
        self.assertEqual(out.strip(), b"2")


class Commands(unittest.TestCase):
    def test_comment_then_uncomment_restores_the_text(self):
        for text in ("a\n  b\n", "a\n  b", "x", "\tint i\n\n; already\n"):
            with self.subTest(text=text):
                lines = text.count("\n") + 1
                _, _, commented = edit("comment", text, "--anchor", "1:1", "--caret", f"{lines}:1000")
                block = commented.split("\n")[:len(text.rstrip("\n").split("\n"))]
                self.assertTrue(all(l.startswith("; ") for l in block), commented)
                _, _, back = edit("uncomment", commented, "--anchor", "1:1", "--caret", f"{lines}:1000")
                self.assertEqual(back, text)

    def test_uncomment(self):
        cases = [
            # (text, expected): one line without a blank after ";" keeps the other's blank
            ("; a\n;b", " a\nb"),
            ("  ; indented", "indented"),
            ("; a\nplain", "a\nplain"),
            (";", ""),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(edit("uncomment", text, "--anchor", "1:1", "--caret", "9:99")[2], expected)

    def test_a_block_ending_in_column_one_leaves_its_last_line_out(self):
        _, _, text = edit("comment", "1\n2\n3\n4\n5\n6", "--anchor", "3:1", "--caret", "5:1")
        self.assertEqual(text, "1\n2\n; 3\n; 4\n5\n6")

    def test_replace_all_ends_when_the_replacement_holds_the_search_text(self):
        cases = [
            ("a b a", "a", "aa", [], "aa b aa"),
            ("aAa", "a", "A", [], "AAA"),
            ("aAa", "a", "b", ["--match-case"], "bAb"),
            ("ab a abc", "a", "[a]", ["--whole-word"], "ab [a] abc"),
            ("x\ny", "z", "q", [], "x\ny"),
        ]
        for text, find, repl, opts, expected in cases:
            with self.subTest(find=find, repl=repl, opts=opts):
                self.assertEqual(edit("replace-all", text, find, repl, *opts)[2], expected)

    def test_find_folds_case_unless_asked(self):
        caret, anchor, _ = edit("find", "abc ABC", "ABC")
        self.assertEqual((anchor, caret), ((1, 1), (1, 4)))
        caret, anchor, _ = edit("find", "abc ABC", "ABC", "--match-case")
        self.assertEqual((anchor, caret), ((1, 5), (1, 8)))
        self.assertNotEqual(zvtest.run_driver("edit-text", "find", "x", input_bytes=b"abc", check=False).returncode, 0)

    def test_sections(self):
        text = 'F {\ninit:\n  z = 0\n  s = "a:b" ; c:d\nloop:\n  z = z^2\n}\n'
        # From inside init: to loop:, and after the last label to the closing brace.
        self.assertEqual(edit("next-section", text, "--caret", "3:3")[0], (5, 1))
        self.assertEqual(edit("next-section", text, "--caret", "5:1")[0], (7, 1))
        self.assertEqual(edit("previous-section", text, "--caret", "6:1")[0], (5, 1))
        self.assertEqual(edit("previous-section", text, "--caret", "2:1")[0], (1, 1))
        # Pressed again and again, the moves go on through the entries, never staying on a brace, and
        # stop at the last closing brace and the first opening one.
        two = text + '\nG {\ninit:\n  z = 1\n}\n'
        caret, steps = "1:1", []
        for _ in range(6):
            caret = "%d:%d" % edit("next-section", two, "--caret", caret)[0]
            steps.append(caret)
        self.assertEqual(steps, ["2:1", "5:1", "7:1", "10:1", "12:1", "12:1"])
        caret, steps = "12:1", []
        for _ in range(6):
            caret = "%d:%d" % edit("previous-section", two, "--caret", caret)[0]
            steps.append(caret)
        self.assertEqual(steps, ["10:1", "9:1", "5:1", "2:1", "1:1", "1:1"])

    def test_snippets(self):
        # The IF statement under a line indented by four blanks.
        caret, _, text = edit("insert-item", "    ", "", "&IF Statement", "--caret", "1:5")
        self.assertEqual(text, "    if \n      \n    endif")
        self.assertEqual(caret, (1, 8))
        caret, _, text = edit("insert-item", "", "&Operator", "||")
        self.assertEqual((text, caret), ("||", (1, 3)))
        caret, _, text = edit("insert-item", "", "&Operator", "&Modulus squared ( |...| )")
        self.assertEqual((text, caret), ("||", (1, 2)))
        caret, _, text = edit("insert-item", "x = ", "&Function", "sqrt", "--caret", "1:5")
        self.assertEqual((text, caret), ("x = sqrt()", (1, 10)))
        caret, _, text = edit("insert-item", "", "&Variable type", "float array")
        self.assertEqual((text, caret), ("float []", (1, 7)))

    def test_complete_template(self):
        caret, _, text = edit("complete", "  if", "--caret", "1:5")
        self.assertEqual(text, "  if \n    \n  endif")
        self.assertEqual(caret, (1, 6))
        # "d" starts several patterns and equals none: the matching list instead.
        out = zvtest.run_driver("edit-text", "complete", "--caret", "1:2", input_bytes=b"d").stdout.decode()
        self.assertTrue(out.startswith("matching ") and " db " in out and " sdt" not in out, out)
        out = zvtest.run_driver("edit-text", "complete", "--caret", "1:4", input_bytes=b"qqq").stdout
        self.assertEqual(out, b"none\n")

    def test_entry_under_the_caret(self):
        text = "A {\n  x\n}\nclass B {\n  y\n}\n\n"
        for caret, expected in (("2:1", "A"), ("5:1", "class B"), ("7:1", "-"), ("1:1", "A")):
            with self.subTest(caret=caret):
                out = zvtest.run_driver("edit-text", "entry-at", "--caret", caret, input_bytes=text.encode())
                self.assertEqual(out.stdout.decode().strip(), expected)

    def test_trim_trailing_blanks_of_a_line(self):
        # (text, line, caret, expected text, expected caret): only the line named changes, tabs and
        # non-ASCII text before the blanks stay, a caret beyond the new end comes back to it.
        cases = (
            ("  z = z^2   \n  c = 1  \n", "1", "2:1", "  z = z^2\n  c = 1  \n", (2, 1)),
            ("a\t \t\nb", "1", "1:5", "a\nb", (1, 2)),
            ("    \nb", "1", "2:2", "\nb", (2, 2)),
            ("; Grüße \u00a0 \n", "1", "2:1", "; Grüße \u00a0\n", (2, 1)),
            ("kept\n", "1", "1:3", "kept\n", (1, 3)),
            ("x  ", "5", "1:1", "x  ", (1, 1)),
        )
        for text, line, caret, expected, expected_caret in cases:
            with self.subTest(text=text):
                got_caret, _, out = edit("trim-line", text, line, "--caret", caret)
                self.assertEqual((out, got_caret), (expected, expected_caret))

    def test_new_entry_gets_a_unique_name_and_the_caret(self):
        text = "Title {\n}\nTitle1 {\n}\n\n\n"
        caret, _, out = edit("new-entry", text, "formula", "Title", "--no-comments")
        lines = out.split("\n")
        self.assertIn("Title2 {", lines)
        header = lines.index("Title2 {")
        # One empty line after the last entry, trailing blank lines stay after the new one.
        self.assertEqual(lines[header - 2:header], ["}", ""])
        self.assertEqual(caret, (header + 2, 1))


class NewFormula(unittest.TestCase):
    """Every skeleton compiles, for every kind and option; a title with a quote too."""

    def test_every_skeleton_compiles(self):
        kinds = [("formula", "zfm", q) for q in ("", "XAXIS", "PI_SYM_NOPARM")]
        kinds += [("coloring", "zcl", q) for q in ("", "INSIDE", "OUTSIDE")] + [("transformation", "zxf", "")]
        cases = itertools.product(kinds, (True, False), (True, False), ("My formula", 'A "quoted" title', "{braces}"))
        with tempfile.TemporaryDirectory() as folder:
            for (kind, ext, qualifier), comments, globals_, title in zvtest.sanitized_cases(cases):
                args = ["new-formula", kind, title]
                args += [] if comments else ["--no-comments"]
                args += [] if globals_ else ["--no-global"]
                args += ["--qualifier", qualifier] if qualifier else []
                with self.subTest(args=args):
                    out = zvtest.run_driver(*args).stdout.decode()
                    name, _, entry = out.partition("\n")
                    self.assertTrue(entry.startswith("\r\n") and entry.endswith("}\r\n"))
                    self.assertEqual(comments, "; " in entry)
                    self.assertEqual(globals_, "global:" in entry)
                    path = os.path.join(folder, "new." + ext)
                    with open(path, "wb") as f:
                        f.write(entry.encode())
                    zvtest.run_driver("check", path, name)

    def test_symmetry_without_comments_or_global(self):
        out = zvtest.run_driver("new-formula", "formula", "T", "--qualifier", "XAXIS", "--no-comments",
                                "--no-global").stdout.decode()
        self.assertEqual(out, "T\n\r\nT(XAXIS) {\r\ninit:\r\n  \r\nloop:\r\n  \r\nbailout:\r\n  \r\ndefault:\r\n"
                              '  title = "T"\r\nswitch:\r\n}\r\n')


if __name__ == "__main__":
    zvtest.main()
