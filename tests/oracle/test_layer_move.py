"""zvdriver layer-move: the layer list's move rule on trees written as text, and the unique names of new
items; zvdriver doc-script: the window's layer commands on a document, each its own undo step.

Tree text: a name, "~" for a mask, "*" when selected; a group's items in "(...)" when expanded and
"[...]" when collapsed. Rows count the shown rows from 0; -1 is below the last row.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402
import unittest  # noqa: E402


def move(*args):
    return zvtest.run_driver("layer-move", *args).stdout.decode().strip()



# (tree, target row, part, result or None when refused, why)
DROPS = [
    ("A B* C", 0, "top", "B* A C", "above the first row"),
    ("A* B C", 2, "bottom", "B C A*", "below the last row"),
    ("A* B C", 0, "top", None, "onto its own place"),
    ("A* B C", 0, "bottom", None, "just below itself"),
    ("A* B C", 1, "top", None, "just above the next item is where it is"),
    ("A* a~ B C", 2, "bottom", "B A* a~ C", "a layer takes its mask along"),
    ("A* B b~ C", 1, "bottom", None, "never between a layer and its mask"),
    ("A* B b~ C", 2, "bottom", "B b~ A* C", "below the last mask of a layer"),
    ("A* B b~ C", 2, "top", None, "above a mask is between the layer and it"),
    ("G*(H(X)) Y", 1, "centre-top", None, "a group into its own child group"),
    ("G*(H(X)) Y", 2, "top", None, "a group into a list nested in it"),
    ("G*(H(X)) Y", 3, "bottom", "Y G*(H(X))", "a group with its items"),
    ("A a~* B", 2, "centre-top", "A B a~*", "a mask dropped onto another layer becomes its mask"),
    ("A a~* B", 0, "centre-bottom", None, "a mask dropped onto its own layer stays"),
    ("A a~* B b~", 3, "top", "A B a~* b~", "a mask next to another mask"),
    ("A a~* B C", 3, "top", None, "a mask between two layers"),
    ("A a~* B b~ c~", 2, "centre-top", "A B b~ c~ a~*", "onto a layer: after its masks"),
    ("A* G(X)", 1, "centre-bottom", "G(X A*)", "into a group: at its end"),
    ("A* G[X]", 1, "centre-top", "G(X A*)", "into a collapsed group, which then shows its items"),
    ("A* G(X)", 1, "bottom", "G(A* X)", "below an expanded group's row: its first item"),
    ("A* G[X] B", 1, "bottom", "G[X] A* B", "below a collapsed group: after it"),
    ("A* G()", 1, "bottom", "G() A*", "below an empty group: after it"),
    ("A* B C", 2, "centre-top", "B A* C", "a centre part on a layer turns into top"),
    ("A* B C", 1, "centre-bottom", "B A* C", "a centre part on a layer turns into bottom"),
    ("A* B* C", 2, "bottom", "C A* B*", "several items keep their order below a row"),
    ("A* B* C D", 3, "top", "C A* B* D", "several items keep their order above a row"),
    ("A* B* C", -1, "bottom", "C A* B*", "below the last row"),
    ("A* a~* B", 2, "bottom", "B A* a~*", "a selected mask moves once, with its selected layer"),
    ("A* B a~*", 0, "top", None, "a selected mask with no mask beside the place stops the whole move"),
    ("G(C D*) E", 3, "bottom", "G(C) E D*", "out of a group"),
    ("C* G[D]", 1, "centre-top", "G(D C*)", "into a group from outside it"),
]

# (tree, direction, focused row, result or None)
STEPS = [
    ("A* B C", "up", 0, None, "Move Up on the first top-level item"),
    ("A B C*", "down", 2, None, "Move Down on the last top-level item inside nothing"),
    ("A B* C", "up", 1, "B* A C", "one place up"),
    ("A* B C", "down", 0, "B A* C", "one place down"),
    ("A* a~ B", "down", 0, "B A* a~", "past its own mask"),
    ("A B b~ C*", "up", 3, "A C* B b~", "past a layer with its mask"),
    ("G(C* D) E", "up", 1, "C* G(D) E", "up out of a group"),
    ("G(C D*)", "down", 2, "G(C) D*", "down out of the last group"),
    ("A* G(X)", "down", 0, "G(A* X)", "down into an expanded group"),
    ("A* G[X] B", "down", 0, "G[X] A* B", "past a collapsed group"),
    ("A a~* b~ B", "down", 1, "A b~ a~* B", "a mask among masks"),
    ("A a~* B", "up", 1, None, "a mask cannot leave its layer upward"),
]

NAMES = [
    ("Layer ", ["Layer 1", "layer 7", "Layer x"], "Layer 8"),
    ("Layer ", [], "Layer 1"),
    ("Layer ", ["Layer x", "Layer -4", "Layers 9"], "Layer 1"),
    ("Layer ", ["Layer 2147483647"], "Layer 2147483648"),
    ("Layer ", ["Layer 9223372036854775807"], "Layer 9223372036854775808"),
    ("Layer ", ["Layer 99999999999999999999999"], "Layer 100000000000000000000000"),
    ("Layer ", ["Layer 007", "Layer +3"], "Layer 8"),
    ("Group ", ["Layer 3", "GROUP 2", "Group"], "Group 3"),
    ("Mask ", ["Mask", "mask 0"], "Mask 1"),
]


class MoveRule(unittest.TestCase):
    def test_drops(self):
        for tree, row, part, expected, why in DROPS:
            with self.subTest(why, tree=tree, row=row, part=part):
                self.assertEqual(move(tree, row, part), "refused" if expected is None else "moved " + expected)
                # Asking answers what performing does, and changes nothing.
                self.assertEqual(move(tree, row, part, "--check"), "refused" if expected is None else "possible")

    def test_move_up_and_down(self):
        for tree, direction, row, expected, why in STEPS:
            with self.subTest(why, tree=tree):
                self.assertEqual(move(tree, direction, row), "refused" if expected is None else "moved " + expected)

    def test_unique_names(self):
        for prefix, captions, expected in NAMES:
            with self.subTest(captions=captions):
                self.assertEqual(move("name", prefix, *captions), expected)


THREE = ("Three {\nfractal:\n  width=24 height=18 layers=3\n"
         + zvtest.builtin_layer("Layer 1", "-0.745/0.11", "40", 50, "opacity=60")
         + zvtest.builtin_layer("layer 7", "-0.6/0", "1", 40)
         + zvtest.builtin_layer("Layer x", "0/0", "1", 30)
         + "}\n")


class LayerCommands(zvtest.FormulaFolderCase):
    """Each command is one undo step with its caption; its undo brings the tree back."""

    def script(self, *commands):
        self.write("doc.par", THREE)
        text = "load {0} Three\n".format(self.path("doc.par")) + "".join(c + "\n" for c in commands)
        out = zvtest.run_driver("doc-script", "--formulas", self.temp.name, input_bytes=text.encode(), env=self.env)
        lines = out.stdout.decode().splitlines()
        steps, trees = [], []
        for i, line in enumerate(lines):
            if line.startswith("tree "):
                trees.append(line[5:])
            elif i == 0 or not lines[i - 1].startswith("tree "):
                # The step line of a "tree" command says nothing new.
                fields = line.split("\t")
                steps.append((int(fields[1]), int(fields[2]), fields[3]))
        return steps, trees

    def test_commands_and_their_undo(self):
        cases = [
            # (command, caption, tree after it)
            ("duplicate", "Duplicate Layer", "Layer 8* Layer 1 layer 7 Layer x"),
            ("duplicate-mask", "Duplicate as Mask", "Layer 1 Mask 1~* layer 7 Layer x"),
            ("group", "New Group", "Group 1*() Layer 1 layer 7 Layer x"),
            ("move down", "Move Layer", "layer 7 Layer 1* Layer x"),
            ("solo-visible", "Visible", "Layer 1* layer 7- Layer x-"),
        ]
        for command, caption, tree in cases:
            with self.subTest(command):
                steps, trees = self.script("select 0", "tree", command, "tree", "undo", "tree")
                self.assertEqual(steps[2], (2, 1, caption))
                self.assertEqual(trees[1], tree)
                self.assertEqual(steps[3][1], 0, "the undo goes back to the loaded state")
                self.assertEqual(trees[2], trees[0])

    def test_masks(self):
        steps, trees = self.script("select 1", "mask", "tree", "mask-only", "tree", "mask-only", "tree", "undo",
                                   "undo", "tree")
        self.assertEqual(steps[2], (2, 1, "Use as Mask"))
        self.assertEqual(steps[3], (3, 2, "Show Mask Only"))
        self.assertEqual(steps[4], (4, 3, "Show Mask Only"))
        self.assertEqual(steps[6], (4, 1, "Use as Mask"))
        self.assertEqual(trees[0], "Layer 1 layer 7~* Layer x")
        self.assertEqual(trees[1], "Layer 1 layer 7~~* Layer x")
        self.assertEqual(trees[2], "Layer 1 layer 7~* Layer x", "a second Show Mask Only goes back to a mask")
        self.assertEqual(trees[3], "Layer 1 layer 7~* Layer x")
        # The first item of a list cannot become a mask.
        steps, trees = self.script("select 0", "mask", "tree")
        self.assertEqual(steps[-1][:2], (1, 0))
        self.assertEqual(trees[0], "Layer 1* layer 7 Layer x")

    def test_solo_of_the_only_visible_layer_shows_all(self):
        steps, trees = self.script("select 1", "solo-visible", "tree", "solo-visible", "tree")
        self.assertEqual(trees, ["Layer 1- layer 7* Layer x-", "Layer 1 layer 7* Layer x"])


if __name__ == "__main__":
    zvtest.main()
