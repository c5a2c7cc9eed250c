"""zvdriver check runs the type checker: our own formulas of every dialect check with only the
warnings predicted for them, and each entry of the negative set fails with its error at its position."""
import os
import unittest

import zvtest

FOLDER = os.path.join(zvtest.DATA_DIR, "formulas", "checker")

# Positive set: file, entry, then (code, line, column) of every predicted warning, lines counted from the
# entry's header line.
POSITIVE = [
    ("checker.zfm", "BurningJulia", []),
    ("checker.zfm", "ClassicCubic", [("cwComplexCompare", 5, 4)]),
    ("checker.zfm", "UsesCounter", []),
    ("checker.zcl", "SmoothEscape", []),
    ("checker.zcl", "OrbitTrap", []),
    ("checker.zcl", "StepRatio", []),
    ("checker.zxf", "Twist", []),
    ("checker.zlb", "Counter", []),
    ("checker.zlb", "Tally", []),
]

# Negative set of formulas: entry, error code, line from the header, column.
NEGATIVE = [
        ("TypeError", "ceTypeError", 2, 10),
        ("LabelExpected", "ceLabelExpected", 5, 4),
        ("ElseAfterElse", "ceElseAfterElse", 4, 0),
        ("EndIfExpected", "ceEndIfExpected", 3, 0),
        ("UntilMisplaced", "ceUntilMisplaced", 2, 0),
        ("ElseIfMisplaced", "ceElseIfMisplaced", 2, 0),
        ("ElseMisplaced", "ceElseMisplaced", 2, 0),
        ("EndIfMisplaced", "ceEndIfMisplaced", 2, 0),
        ("EndWhileMisplaced", "ceEndWhileMisplaced", 2, 0),
        ("EndWhileExpected", "ceEndWhileExpected", 3, 0),
        ("UntilExpected", "ceUntilExpected", 3, 0),
        ("ReturnExprExpected", "ceReturnExprExpected", 3, 0),
        ("ReturnExprMisplaced", "ceReturnExprMisplaced", 3, 7),
        ("MemberNotAccessible", "ceMemberNotAccessible", 5, 4),
        ("VariableNotDeclared", "ceVariableNotDeclared", 3, 4),
        ("InvalidArguments", "ceInvalidArguments", 2, 4),
        ("InvalidFunction", "ceInvalidFunction", 2, 4),
        ("GlobalWriteToParameter", "ceGlobalWriteToParameter", 2, 0),
        ("FuncWriteToParameter", "ceFuncWriteToParameter", 3, 0),
        ("WritePredefined", "ceWritePredefined", 2, 0),
        ("ReadPredefined", "ceReadPredefined", 2, 4),
        ("LocalWriteToGlobal", "ceLocalWriteToGlobal", 4, 0),
        ("VariableAlreadyDeclared", "ceVariableAlreadyDeclared", 3, 6),
        ("ConstantExpected", "ceConstantExpected", 2, 8),
        ("InvalidArrayReference", "ceInvalidArrayReference", 3, 4),
        ("DynArrayExpected", "ceDynArrayExpected", 3, 11),
        ("CannotAssign", "ceCannotAssign", 2, 0),
        ("KeywordMisplaced", "ceKeywordMisplaced", 3, 4),
        ("EnumParamExpected", "ceEnumParamExpected", 2, 10),
        ("InvalidEnumValue", "ceInvalidEnumValue", 2, 18),
        ("ParameterNotAllowed", "ceParameterNotAllowed", 3, 11),
        ("LocalCallToGlobal", "ceLocalCallToGlobal", 5, 0),
        ("ConstArgument", "ceCannotAssign", 3, 0),
        ("ClassNotDeclared", "ceClassNotDeclared", 2, 0),
        ("MemberExpected", "ceMemberExpected", 4, 2),
        ("StaticFuncExpected", "ceStaticFuncExpected", 3, 12),
        ("ConstructorArguments", "ceInvalidArguments", 3, 12),
        ("InvalidCastArgument", "ceInvalidCastArgument", 3, 12),
        ("MemberOfNumber", "ceTypeError", 2, 0),
        ("DeclarationMisplaced", "ceDeclarationMisplaced", 2, 10),
        ("EndFuncExpected", "ceEndFuncExpected", 3, 0),
        ("EndFuncMisplaced", "ceEndFuncMisplaced", 2, 2),
        ("ByReferenceDeclaration", "ceVariableExpected", 4, 4),
        ("NewOfNumberParameter", "ceInvalidParameter", 3, 14),
        ("ClassTestWithNumber", "ceIdentifierExpected", 3, 22),
]

# Negative entries of the other dialects.
NEGATIVE_OTHER = [
    ("negative.zcl", "InvalidPredefined", "ceInvalidPredefined", 2, 0),
    ("negative.zlb", "MemberDeclExpected", "ceMemberDeclExpected", 3, 6),
    ("negative.zlb", "InvalidConstructor", "ceInvalidConstructor", 2, 14),
    ("negative.zlb", "InvalidOverride", "ceInvalidOverride", 2, 11),
    ("negative.zlb", "CircularParams", "ceCircularParams", 2, 2),
    ("negative.zlb", "PrivateOfParent", "ceMemberNotAccessible", 3, 4),
    ("negative.zlb", "ConstWrite", "ceConstWriteToInstance", 3, 4),
]


def header_line(path, entry):
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f):
            words = line.split()
            derived = len(words) > 1 and words[0] == "class" and words[1].startswith(entry + "(")
            if words[:2] == [entry, "{"] or words[:3] == ["class", entry, "{"] or derived:
                return number
    raise AssertionError(f"no entry {entry} in {path}")


def messages(output):
    """(kind, code, line, column) of each message line of zvdriver check."""
    result = []
    for line in output.decode().splitlines():
        position, kind, code, _text = line.split("\t", 3)
        row, column = position.split(":")
        result.append((kind, code, int(row), int(column)))
    return result


class CheckerOracleTest(unittest.TestCase):
    def test_positive_set_checks_with_only_the_predicted_warnings(self):
        for file_name, entry, warnings in POSITIVE:
            with self.subTest(entry=entry):
                path = os.path.join(FOLDER, file_name)
                base = header_line(path, entry)
                result = zvtest.run_driver("check", path, entry)
                expected = [("W", code, base + line, column) for code, line, column in warnings]
                self.assertEqual(messages(result.stdout), expected)

    def test_negative_set_reports_each_code_at_its_position(self):
        cases = [("negative.zfm",) + case for case in NEGATIVE] + NEGATIVE_OTHER
        for file_name, entry, code, line, column in cases:
            with self.subTest(entry=entry):
                path = os.path.join(FOLDER, file_name)
                base = header_line(path, entry)
                result = zvtest.run_driver("check", path, entry, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                errors = [m for m in messages(result.stdout) if m[0] == "E"]
                self.assertEqual(errors, [("E", code, base + line, column)])
                self.assertTrue(result.stderr.strip(), "a one-line message on stderr")

    def test_every_checker_error_of_the_negative_set_is_distinct(self):
        names = [case[0] for case in NEGATIVE]
        self.assertEqual(len(names), len(set(names)))


if __name__ == "__main__":
    zvtest.main()
