"""zvdriver check: the front end's messages for formula and class entries, and its refusal of imports
that lead out of the formula folder."""
import os
import shutil
import tempfile
import unittest
import zvtest

FOLDER = os.path.join(zvtest.DATA_DIR, "formulas", "front")
FORMULAS = os.path.join(FOLDER, "front.zfm")
CLASSES = os.path.join(FOLDER, "shapes.zlb")


def check(path, entry):
    result = zvtest.run_driver("check", path, entry, check=False)
    lines = [line.split("\t") for line in result.stdout.decode("latin-1").splitlines()]
    return result.returncode, lines, result.stderr.decode("latin-1").strip()


class Check(unittest.TestCase):
    def test_entries_that_compile(self):
        for path, entry in ((FORMULAS, "Functions"), (FORMULAS, "Conditional"), (FORMULAS, "ImportGood"),
                            (CLASSES, "Square"), (CLASSES, "Shape")):
            with self.subTest(entry=entry):
                self.assertEqual(check(path, entry), (0, [], ""))

    def test_warnings_do_not_fail(self):
        status, lines, _ = check(FORMULAS, "Mandel")
        self.assertEqual(status, 0)
        self.assertEqual(lines, [["15:2", "W", "cwDuplicateSetting", "Duplicate setting"]])

    def test_errors_at_their_positions(self):
        cases = {
            "MissingParen": ("51:0", "ceCloseParExpected", "')' expected"),
            "StrayEndFunc": ("56:2", "ceEndFuncMisplaced", "ENDFUNC before FUNC is not allowed"),
            "EndIfWithName": ("63:8", "ceCommaExpected", "',' or end of line expected"),
            "BadLabel": ("69:0", "ceInvalidLabel", "Invalid label encountered"),
            "OpenIfdef": ("77:0", "ceDirectiveEndIfExpected", "$ENDIF expected after $IFDEF"),
            "ImportUp": ("81:2", "ceImportFileNotFound", "Imported file not found in search paths"),
        }
        for entry, (position, name, text) in cases.items():
            with self.subTest(entry=entry):
                status, lines, error = check(FORMULAS, entry)
                self.assertEqual(status, 1)
                self.assertEqual(lines, [[position, "E", name, text]])
                self.assertEqual(error, text)

    def test_class_errors(self):
        for entry, expected in (("Loop1", ["38:0", "E", "ceCircularInheritance", "Circular inheritance is not allowed"]),
                                ("BadOverride", ["45:14", "E", "ceInvalidOverride", "Invalid method override"])):
            with self.subTest(entry=entry):
                status, lines, _ = check(CLASSES, entry)
                self.assertEqual(status, 1)
                self.assertEqual(lines, [expected])

    def test_import_finds_only_regular_files_inside_the_formula_folder(self):
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "formulas")
            os.makedirs(os.path.join(folder, "sub"))
            shutil.copy(CLASSES, os.path.join(folder, "lib.zlb"))
            shutil.copy(CLASSES, os.path.join(folder, "sub", "lib2.zlb"))
            shutil.copy(CLASSES, os.path.join(root, "x.zlb"))
            os.symlink(os.path.join(root, "x.zlb"), os.path.join(folder, "link.zlb"))
            os.mkfifo(os.path.join(folder, "fifo.zlb"))
            names = {"lib.zlb": 0, "sub/lib2.zlb": 0, "LIB.ZLB": 0,
                     os.path.join(folder, "lib.zlb"): 1, "../x.zlb": 1, "sub/../../x.zlb": 1,
                     "link.zlb": 1, "fifo.zlb": 1}
            path = os.path.join(folder, "main.zfm")
            with open(path, "w") as f:
                for index, name in enumerate(names):
                    f.write(f'Import{index} {{\nglobal:\n  import "{name}"\nloop:\n  z = 1\n}}\n')
            for index, (name, expected) in enumerate(names.items()):
                with self.subTest(name=name):
                    status, lines, _ = check(path, f"Import{index}")
                    self.assertEqual(status, expected)
                    if expected:
                        self.assertEqual(lines[0][2], "ceImportFileNotFound")

    def test_cut_entries_never_crash(self):
        with open(FORMULAS, "rb") as f:
            text = f.read()
        start = text.index(b"Mandel {")
        end = text.index(b"}", text.index(b"endparam", start)) + 1
        entry = text[start:end]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "cut.zfm")
            for cut in range(9, len(entry), 7):
                with self.subTest(cut=cut):
                    with open(path, "wb") as f:
                        f.write(entry[:cut] + b"\n}\n")
                    status, _, _ = check(path, "Mandel")
                    self.assertIn(status, (0, 1))


if __name__ == "__main__":
    zvtest.main()
