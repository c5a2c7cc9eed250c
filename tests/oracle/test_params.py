"""zvdriver params: parameter declarations of formula entries, the errors of broken blocks at their
positions; and no crash of the front end on mangled blocks."""
import os
import random
import subprocess
import tempfile
import unittest
import zvtest

FIXTURE = os.path.join(zvtest.DATA_DIR, "formulas", "params", "params.zfo")
# The program that replays inputs through the fuzz targets (tests/fuzz).
REPLAY = os.environ.get("ZV_FUZZ_REPLAY", "fuzz_replay")


def params(path, entry):
    result = zvtest.run_driver("params", path, entry, check=False)
    lines = [line.split("\t") for line in result.stdout.decode("latin-1").splitlines()]
    return result.returncode, lines, result.stderr.decode("latin-1").splitlines()


class Params(unittest.TestCase):
    def test_declarations_in_order_with_type_caption_and_default(self):
        code, lines, _ = params(FIXTURE, "Spread")
        self.assertEqual(code, 0)
        self.assertEqual(lines, [
            ["pPOWER", "tyFloat", "Power", "1"],  # the expression default runs with the code; MIN clamps 0
            ["pBAIL", "tyFloat", "bail", "2.5"],
            ["pSHAPE", "tyInt", "shape", "0"],
            ["pSEED", "tyComplex", "seed", "0/0"],
            ["pCOUNT", "tyInt", "count", "5"],
            ["p~~0", "tyHeading", "Colours", ""],
            ["pTINT", "tyColor", "tint", str(0xFF000000)],
            ["fBLEND", "tyColorFunction", "blend", "screen"],
            ["fFN1", "tyFunction", "Function 1", "cabs"],
            ["pP3", "tyComplex", "Parameter 3", "1/-0.5"],
            ["pON", "tyBool", "on", "yes"],
        ])

    def test_typed_and_untyped_declarations_take_the_same_literal_defaults(self):
        # Each parameter of the entry is declared once with its type and once without ("u" in front).
        code, lines, errors = params(FIXTURE, "Defaults")
        self.assertEqual(code, 0, errors)
        self.assertEqual(errors, [])
        expected = {
            "STEPS": ("tyInt", "7"),
            "TILT": ("tyFloat", "0.25"),
            "SMOOTH": ("tyBool", "yes"),
            "SEED": ("tyComplex", "1/-0.5"),
            "SCALE": ("tyFloat", "4.0"),  # above its MIN, so kept as written
            "LOW": ("tyFloat", "1"),  # below its MIN
            "LEVEL": ("tyInt", "5"),  # above its MAX
            "PICK": ("tyInt", "2"),
            "CORNER": ("tyComplex", "2/0"),  # each part clamped on its own
        }
        found = {key[1:]: (kind, default) for key, kind, _, default in lines}
        self.assertEqual(len(found), 2 * len(expected))
        for name, (kind, default) in expected.items():
            with self.subTest(name=name):
                self.assertEqual(found[name], (kind, default))
                self.assertEqual(found["U" + name], (kind, default))

    def test_errors_at_their_positions(self):
        # Lines and columns count from 0 in the file.
        expected = {
            "Nested": "50:2\tceParamNested",
            "MinMax": "57:4\tceMinExceedsMax",
            "Unclosed": "66:0\tceEndHeadingExpected",
            "BadMerge": "71:14\tceInvalidSetting",
        }
        for entry, start in expected.items():
            with self.subTest(entry=entry):
                code, lines, errors = params(FIXTURE, entry)
                self.assertEqual(code, 1)
                self.assertEqual(lines, [])
                self.assertEqual(len(errors), 1, errors)
                self.assertTrue(errors[0].startswith(start + "\t"), errors[0])

    def test_redeclaration_and_duplicate_settings_warn(self):
        code, lines, warnings = params(FIXTURE, "Redeclared")
        self.assertEqual(code, 0)
        self.assertEqual(lines, [["pA", "tyInt", "Again", "0"]])
        self.assertEqual(warnings, ["warning\t80:2\tcwDuplicateParameter", "warning\t84:2\tcwDuplicateSetting",
                                    "warning\t85:2\tcwInvalidSetting"])

    def test_mangled_blocks_never_crash(self):
        # The mangled entries go through the front end's fuzz target in one replay process: starting the
        # driver once per entry cost far more than the parsing, and the target is stricter (only compile
        # and entry errors may leave it). A leading even byte makes each a formula entry.
        with open(FIXTURE, "rb") as f:
            text = f.read()
        start = text.index(b"Spread {")
        end = text.index(b"}", text.index(b"default:", start)) + 1
        body = text[start:end]
        pieces = [b"param", b"endparam", b"func", b"endfunc", b"heading", b"endheading", b"=", b"\"",
                  b"(", b")", b"-", b"@", b"#", b",", b".", b"\r\n", b"min", b"max", b"enum", b"default",
                  b"1e4000", b"99999999999", b"true", b"mergescreen()", b"x"]
        rng = random.Random(10)
        with tempfile.TemporaryDirectory() as folder:
            for round_ in range(150):
                mangled = bytearray(body)
                for _ in range(rng.randint(1, 6)):
                    at = rng.randrange(len(b"Spread {"), len(mangled) - 1)
                    if rng.random() < 0.5:
                        mangled[at:at] = b" " + rng.choice(pieces) + b" "
                    else:
                        del mangled[at:at + rng.randint(1, 12)]
                with open(os.path.join(folder, f"round-{round_:03}"), "wb") as f:
                    f.write(b"\0" + bytes(mangled[len(b"Spread {"):]) + b"\r\n")
            result = subprocess.run([REPLAY, "FuzzFrontEnd", folder], capture_output=True, timeout=600)
            # The replay takes the rounds in name order and names none of them: the last one it started
            # is found from the sanitizer's report or by replaying one file at a time.
            self.assertEqual(result.returncode, 0, result.stderr.decode("latin-1")[-4000:])
            self.assertIn(b"FuzzFrontEnd: 150 inputs replayed", result.stdout)


if __name__ == "__main__":
    zvtest.main()
