"""The browser's save checks and entry search through zvdriver: where a typed name is saved, the
questions asked, and the entries found in a folder tree, against a small independent scan in Python."""
import os
import re
import tempfile
import unittest

import zvtest

ENTRY = re.compile(r'^(\w+) \{\r?\n(.*?)^\}', re.M | re.S)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def parameter_entry(name, title, author):
    return f'{name} {{\r\nfractal:\r\n  title="{title}" author="{author}"\r\n}}\r\n\r\n'


class BrowserCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = self.temp.name
        home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(home, "Documents"))
        # The documents folder is the one the folder abbreviation "Documents" stands for.
        self.env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
                    "XDG_DOCUMENTS_DIR": os.path.join(home, "Documents")}
        self.folder = os.path.join(self.root, "work")
        os.makedirs(self.folder)

    def tearDown(self):
        self.temp.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def save_check(self, *args):
        out = zvtest.run_driver("browse-save-check", *args, env=self.env).stdout.decode()
        return out.splitlines()


class SaveCheckTest(BrowserCase):
    def test_typed_names_are_saved_where_the_user_looks(self):
        home_docs = os.path.join(self.env["HOME"], "Documents")
        cases = [
            ("Documents.zpr", os.path.join(self.folder, "Documents.zpr")),
            ("documents", os.path.join(self.folder, "documents.zpr")),
            ("Documents/inside.zpr", os.path.join(home_docs, "inside.zpr")),
            (os.path.join(self.folder, "abs"), os.path.join(self.folder, "abs.zpr")),
        ]
        for typed, expected in cases:
            with self.subTest(typed=typed):
                lines = self.save_check("parameter", self.folder, typed, "A View")
                self.assertEqual(lines, [f"saved\t{expected}\tAView\tA View\t0"])
                self.assertFalse(os.path.exists(expected), "the check itself wrote a file")

    def test_an_existing_title_is_asked_about_once_and_the_file_is_untouched(self):
        path = self.write("set.zpr", parameter_entry("First", "My View", "Ada") + parameter_entry("MyView", "Other", "B"))
        before = read_bytes(path)
        question = f"box: The entry 'my view' already exists in '{path}'.\\nDo you want to overwrite it?"
        self.assertEqual(self.save_check("parameter", self.folder, "set.zpr", "my view", "--answers", "n"),
                         [question, "refused\tnone"])
        self.assertEqual(self.save_check("parameter", self.folder, "set.zpr", "my view", "--answers", "y"),
                         [question, f"saved\t{path}\tFirst\tmy view\t0"])
        # A new title whose identifier is taken gets a name of its own, without a question.
        lines = self.save_check("parameter", self.folder, "set.zpr", "My-View")
        self.assertEqual(len(lines), 1)
        entry = lines[0].split("\t")[2]
        self.assertNotIn(entry.lower(), ("myview", "first"))
        self.assertEqual(read_bytes(path), before)

    def test_warnings(self):
        os.makedirs(os.path.join(self.folder, "sub"))
        cases = [
            (["parameter", self.folder, "", "T"],
             ["box: Please click a file first, or type a file name.", "refused\tFileName"]),
            (["parameter", self.folder, "sub", "T"], [f"navigate\t{os.path.join(self.folder, 'sub')}"]),
            (["parameter", self.folder, "new", ""], ["box: Please enter a title first.", "refused\tTitle"]),
            (["parameter", self.folder, "no/such/x", "T"],
             [f"box: The file name '{os.path.join(self.folder, 'no/such/x.zpr')}' is invalid.\\n"
              "Please enter a valid file name.", "refused\tFileName"]),
            (["gradient", self.folder, "g", "T", "--no-color", "--no-opacity"],
             ["box: It is not possible to save no color and no opacity information.\\nPlease enable at least one "
              "of the Save Color and Save Opacity check boxes.", "refused\tSaveColor"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args[2:]):
                self.assertEqual(self.save_check(*args), expected)


def scan(folder, title):
    """Entries whose title contains the text, subfolders first, names in byte order, comments and hidden
    names (a leading ".") left out."""
    found = []
    names = sorted(name for name in os.listdir(folder) if not name.startswith("."))
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            found += scan(path, title)
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and name.lower().endswith((".zpr", ".par")):
            with open(path, newline="") as f:
                text = f.read()
            for entry, body in ENTRY.findall(text):
                match = re.search(r'title="([^"]*)"', body)
                entry_title = match.group(1) if match else entry
                if entry.lower() != "comment" and title.lower() in entry_title.lower():
                    found.append((path, entry))
    return found


class FindEntriesTest(BrowserCase):
    def test_results_come_in_the_order_of_a_walk_of_the_tree(self):
        self.write("b.zpr", parameter_entry("Spiral", "Golden Spiral", "Ada") + parameter_entry("Dendrite", "Dendrite", "G"))
        self.write("a.zpr", parameter_entry("Seahorse", "Seahorse Spiral", "Ada") + "comment {\r\n spiral\r\n}\r\n")
        self.write("Z/c.zpr", parameter_entry("Deep", "Deep spiral", "Ada"))
        self.write("A/d.zpr", parameter_entry("Arm", "Spiral arm", "Ada"))
        self.write("A/notes.txt", parameter_entry("Text", "Spiral text", "Ada"))
        self.write(".old.zpr", parameter_entry("Hidden", "Hidden spiral", "Ada"))
        self.write(".trash/e.zpr", parameter_entry("Thrown", "Thrown spiral", "Ada"))
        for title in ("spiral", "", "SEAHORSE"):
            with self.subTest(title=title):
                out = zvtest.run_driver("find-entries", "parameter", self.folder, "--title", title,
                                        env=self.env).stdout.decode().splitlines()
                expected = scan(self.folder, title)
                self.assertEqual([tuple(line.split("\t")[:2]) for line in out[:-1]],
                                 [(os.path.relpath(p, self.folder), e) for p, e in expected])
                self.assertEqual(out[-1], f"found {len(expected)}")


if __name__ == "__main__":
    zvtest.main()
