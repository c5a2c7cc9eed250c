"""The browser's file and entry operations through zvdriver files-op and entries-op, checked on real
folder trees: a hash of every path outside what the operation may touch is the same before and after,
link targets stay as they were, refused names change nothing."""
import hashlib
import os
import subprocess
import tempfile
import unittest

import zvtest


def tree_hash(root, skip=()):
    """Hash of every path under root (names, kinds, modes, contents, link texts), not following links;
    the paths in skip (relative to root) and everything below them are left out."""
    skip = {os.path.normpath(p) for p in skip}
    digest = hashlib.sha256()
    for folder, dirs, files in os.walk(root, followlinks=False):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if any(rel == s or rel.startswith(s + os.sep) for s in skip):
                continue
            info = os.lstat(path)
            digest.update(rel.encode() + b"\0" + oct(info.st_mode).encode() + b"\0")
            if os.path.islink(path):
                digest.update(b"link:" + os.readlink(path).encode())
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    digest.update(f.read())
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(folder, d))
                   and not any(os.path.relpath(os.path.join(folder, d), root) == s for s in skip)]
    return digest.hexdigest()


def entry(name, title):
    return f"{name} {{\r\nfractal:\r\n  title=\"{title}\"\r\n}}\r\n\r\n"


class BrowseOpsCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = self.temp.name
        for folder in ["src/Foo/sub", "src/Foobar", "src/foo", "src/Docs", "dst/docs", "outside/deep"]:
            os.makedirs(self.path(folder))
        for name, text in [("src/a.txt", "A"), ("src/b.txt", "B"), ("src/.hidden", "H"), ("src/Foo/f.txt", "F"),
                           ("src/Foo/sub/g.txt", "G"), ("src/Foobar/x.txt", "X"), ("src/foo/lower.txt", "l"),
                           ("src/Docs/upper.txt", "U"), ("dst/docs/lower.txt", "L"), ("dst/a.txt", "old a"),
                           ("outside/target.txt", "T"), ("outside/deep/d.txt", "D")]:
            self.write(name, text)
        os.symlink(self.path("outside/target.txt"), self.path("src/file-link"))
        os.symlink(self.path("outside"), self.path("src/Foo/folder-link"))

    def tearDown(self):
        self.temp.cleanup()

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, text):
        with open(self.path(rel), "w", newline="") as f:
            f.write(text)

    def read(self, rel):
        with open(self.path(rel), newline="") as f:
            return f.read()

    def op(self, *args, check=True):
        result = zvtest.run_driver(*args, check=check)
        return result.stdout.decode().splitlines(), result.stderr.decode().strip(), result.returncode

    def assertOutsideUnchanged(self, before_skip, run, after_skip=None):
        before = tree_hash(self.root, before_skip)
        outcome = run()
        self.assertEqual(tree_hash(self.root, after_skip if after_skip is not None else before_skip), before)
        return outcome


class FilesOps(BrowseOpsCase):
    def test_copy_and_move_touch_only_their_items(self):
        out, _, _ = self.assertOutsideUnchanged(["dst/Foo"], lambda: self.op("files-op", "copy", self.path("src"),
                                                                               self.path("dst"), "Foo"))
        self.assertEqual(out, ["done"])
        self.assertEqual(tree_hash(self.path("dst/Foo")), tree_hash(self.path("src/Foo")))
        # Into a sibling whose name starts the same: allowed.
        out, _, _ = self.assertOutsideUnchanged(["src/Foo", "src/Foobar/Foo"], lambda: self.op(
            "files-op", "move", self.path("src"), self.path("src/Foobar"), "Foo"))
        self.assertEqual(out, ["done"])
        self.assertEqual(self.read("src/Foobar/Foo/sub/g.txt"), "G")
        self.assertFalse(os.path.exists(self.path("src/Foo")))
        self.assertEqual(self.read("outside/target.txt"), "T")

    def test_never_into_itself(self):
        for op in ("move", "copy"):
            out, _, _ = self.assertOutsideUnchanged([], lambda: self.op("files-op", op, self.path("src"),
                                                                        self.path("src/Foo/sub"), "a.txt", "Foo"))
            self.assertEqual(out, ["refused"], op)
        out, _, _ = self.op("files-op", "move", self.path("src"), self.path("src"), "a.txt")
        self.assertEqual(out, ["refused"])

    def test_same_folder_copy_names(self):
        self.op("files-op", "copy", self.path("src"), self.path("src"), "a.txt")
        out, _, _ = self.op("files-op", "copy", self.path("src"), self.path("src"), "a.txt")
        self.assertEqual(out, ["done"])
        self.assertEqual(self.read("src/Copy of a.txt"), "A")
        self.assertEqual(self.read("src/Copy (2) of a.txt"), "A")

    def test_overwrite_questions(self):
        question = f"ask: The file '{self.path('dst/a.txt')}' already exists. Do you want to overwrite it?"
        for keys, outcome, content in [("n", "done", "old a"), ("c", "cancelled", "old a"), ("y", "done", "A")]:
            self.write("dst/a.txt", "old a")
            out, _, _ = self.op("files-op", "copy", self.path("src"), self.path("dst"), "a.txt", "b.txt",
                                "--answers", keys)
            self.assertEqual(out[0], question, keys)
            self.assertEqual(out[-1], outcome, keys)
            self.assertEqual(self.read("dst/a.txt"), content, keys)
            self.assertEqual(os.path.exists(self.path("dst/b.txt")), outcome == "done", keys)
            if os.path.exists(self.path("dst/b.txt")):
                os.remove(self.path("dst/b.txt"))

    def test_names_differing_in_case_are_two_folders(self):
        out, _, _ = self.assertOutsideUnchanged(["dst/Docs"], lambda: self.op(
            "files-op", "copy", self.path("src"), self.path("dst"), "Docs"))
        self.assertEqual(out, ["done"], "no question: nothing named Docs is there")
        self.assertEqual(self.read("dst/Docs/upper.txt"), "U")
        self.assertEqual(self.read("dst/docs/lower.txt"), "L")
        out, err, code = self.assertOutsideUnchanged([], lambda: self.op(
            "files-op", "rename", self.path("dst"), "Docs", "docs", check=False))
        self.assertEqual(code, 1)
        self.assertIn("already exists", err)

    def test_upper_case_file_renames_and_deletes_itself(self):
        self.write("src/README.ZPR", entry("Upper", "Big"))
        self.write("src/readme.zpr", entry("Lower", "Small"))
        out, _, _ = self.op("entries-op", "copy", self.path("src/README.ZPR"), self.path("dst/out.zpr"), "Upper")
        self.assertEqual(out, ["done"])
        self.assertIn("Upper {", self.read("dst/out.zpr"))
        self.assertNotIn("Lower", self.read("dst/out.zpr"))
        out, _, _ = self.assertOutsideUnchanged(["src/README.ZPR", "src/Notes.ZPR"], lambda: self.op(
            "files-op", "rename", self.path("src"), "README.ZPR", "Notes.ZPR"))
        self.assertEqual(out, [f"renamed {self.path('src/Notes.ZPR')}"])
        out, _, _ = self.assertOutsideUnchanged(["src/Notes.ZPR"], lambda: self.op(
            "files-op", "delete", self.path("src"), "Notes.ZPR", "--answers", "y"))
        self.assertEqual(out, ["ask: Are you sure you want to permanently delete 'Notes.ZPR'?", "done"])
        self.assertEqual(self.read("src/readme.zpr"), entry("Lower", "Small"))

    def test_rename_onto_an_existing_name_is_refused(self):
        for new in ("b.txt", "Foo", "file-link"):
            _, err, code = self.assertOutsideUnchanged([], lambda: self.op(
                "files-op", "rename", self.path("src"), "a.txt", new, "--answers", "y", check=False))
            self.assertEqual(code, 1, new)
            self.assertEqual(err, f"Could not rename '{self.path('src/a.txt')}' to '{self.path('src/' + new)}'. "
                                  "A file or folder of that name already exists.")
        out, _, _ = self.op("files-op", "rename", self.path("src"), "a.txt", "what?.txt")
        self.assertEqual(out, [f"renamed {self.path('src/what .txt')}"])
        out, _, _ = self.op("files-op", "rename", self.path("src"), "b.txt", "b.zpr", "--answers", "n")
        self.assertEqual(out, ["ask: Changing the file extension can make a file unusable.\\r\\n"
                               "Are you sure you want to change it?", "unchanged"])

    def test_links_are_moved_and_copied_as_links(self):
        outside = tree_hash(self.path("outside"))
        self.op("files-op", "copy", self.path("src"), self.path("dst"), "file-link", "Foo")
        self.op("files-op", "move", self.path("src"), self.path("src/Foobar"), "file-link", "Foo")
        for place in ("dst", "src/Foobar"):
            self.assertEqual(os.readlink(self.path(place + "/file-link")), self.path("outside/target.txt"))
            self.assertEqual(os.readlink(self.path(place + "/Foo/folder-link")), self.path("outside"))
        self.op("files-op", "delete", self.path("dst"), "Foo", "file-link", "--answers", "y")
        self.assertEqual(tree_hash(self.path("outside")), outside)

    def test_a_link_at_the_target_is_replaced_never_followed(self):
        os.remove(self.path("dst/a.txt"))
        os.symlink(self.path("outside/target.txt"), self.path("dst/a.txt"))
        out, _, _ = self.op("files-op", "copy", self.path("src"), self.path("dst"), "a.txt", "--answers", "n")
        self.assertTrue(os.path.islink(self.path("dst/a.txt")))
        out, _, _ = self.op("files-op", "copy", self.path("src"), self.path("dst"), "a.txt", "--answers", "y")
        self.assertFalse(os.path.islink(self.path("dst/a.txt")))
        self.assertEqual(self.read("dst/a.txt"), "A")
        self.assertEqual(self.read("outside/target.txt"), "T")

    def test_refused_names_change_nothing(self):
        for name in ["../x", "/etc/x", "a/../../x", "a\\..\\..\\x", "", ".", "..", "dir/", "new\nline", "../outside"]:
            for op in ("copy", "move", "delete"):
                # The refused name first: "a\..\..\x" is a plain (odd) name on Linux that does not exist,
                # so the operation fails at it; the others are refused before anything is done.
                args = ([op, self.path("src"), self.path("dst"), name, "a.txt"] if op != "delete"
                        else [op, self.path("src"), name, "a.txt"])
                _, _, code = self.assertOutsideUnchanged([], lambda: self.op("files-op", *args, "--answers", "yyy",
                                                                             check=False))
                self.assertEqual(code, 1, (op, name))

    def test_new_folders_and_files(self):
        out, _, _ = self.assertOutsideUnchanged(["dst/New Folder"], lambda: self.op("files-op", "new-folder",
                                                                                   self.path("dst")))
        self.assertEqual(out, ["created New Folder"])
        self.assertEqual(self.op("files-op", "new-folder", self.path("dst"))[0], ["created New Folder (2)"])
        self.assertEqual(self.op("files-op", "new-file", self.path("dst"), "1")[0], ["created New Parameter File.zpr"])
        self.assertEqual(self.op("files-op", "new-file", self.path("dst"), "1")[0],
                         ["created New Parameter File (2).zpr"])

    @unittest.skipUnless(os.geteuid() == 0, "mounting a tmpfs needs root")
    def test_delete_and_move_stop_at_a_mount(self):
        mount = self.path("src/Foo/mnt")
        os.makedirs(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "zvtest", mount]).returncode != 0:
            self.skipTest("mount refused")
        try:
            self.write("src/Foo/mnt/inside.txt", "mounted")
            _, err, code = self.assertOutsideUnchanged(["src/a.txt"], lambda: self.op(
                "files-op", "delete", self.path("src"), "a.txt", "Foo", "--answers", "y", check=False))
            self.assertEqual(code, 1)
            self.assertEqual(err, f"Could not delete '{mount}'.")
            self.assertFalse(os.path.exists(self.path("src/a.txt")), "the items before stay done")
            for op in ("move", "copy"):
                _, err, code = self.assertOutsideUnchanged([], lambda: self.op(
                    "files-op", op, self.path("src"), self.path("dst"), "Foo", check=False))
                self.assertEqual(code, 1, op)
                self.assertIn("another file system", err)
            self.assertEqual(self.read("src/Foo/mnt/inside.txt"), "mounted")
        finally:
            subprocess.run(["umount", "-l", mount])


class EntriesOps(BrowseOpsCase):
    def setUp(self):
        super().setUp()
        self.write("src/p.zpr", entry("One", "First") + entry("Two", "Second"))
        self.write("dst/q.zpr", entry("Other", "Second"))

    def test_copy_asks_for_each_conflicting_title(self):
        out, _, _ = self.assertOutsideUnchanged(["dst/q.zpr"], lambda: self.op(
            "entries-op", "copy", self.path("src/p.zpr"), self.path("dst/q.zpr"), "One", "Two", "--answers", "n"))
        self.assertEqual(out, [f"ask: The entry 'Second' already exists in '{self.path('dst/q.zpr')}'.\\r"
                               "Do you want to overwrite it?", "done"])
        self.assertEqual(self.read("dst/q.zpr").count("title="), 2)

    def test_move_takes_the_entries_out(self):
        out, _, _ = self.assertOutsideUnchanged(["src/p.zpr", "dst/q.zpr"], lambda: self.op(
            "entries-op", "move", self.path("src/p.zpr"), self.path("dst/q.zpr"), "One", "Two", "--answers", "y"))
        self.assertEqual(out[-1], "done")
        self.assertEqual(self.read("src/p.zpr").strip(), "")
        text = self.read("dst/q.zpr")
        self.assertIn("One {", text)
        self.assertIn("Two {", text)
        self.assertNotIn("Other {", text)

    def test_a_drop_makes_the_target_file(self):
        out, _, _ = self.assertOutsideUnchanged(["dst/new.zpr"], lambda: self.op(
            "entries-op", "copy", self.path("src/p.zpr"), self.path("dst/new.zpr"), "Two"))
        self.assertEqual(out, ["done"])
        self.assertIn("Two {", self.read("dst/new.zpr"))

    def test_entries_go_only_into_a_file_of_their_type(self):
        self.write("src/g.zgr", "Dusk {\r\ngradient:\r\n  title=\"Dusk\" index=0 color=1\r\n}\r\n")
        for source, name, target in [("src/g.zgr", "Dusk", "dst/q.zpr"), ("src/p.zpr", "One", "src/g.zgr"),
                                     ("src/p.zpr", "One", "dst/new.zgr")]:
            for op in ("copy", "move"):
                with self.subTest(source=source, target=target, op=op):
                    out, err, code = self.assertOutsideUnchanged([], lambda: self.op(
                        "entries-op", op, self.path(source), self.path(target), name, check=False))
                    self.assertEqual(code, 1)
                    self.assertEqual(out, [])
                    self.assertIn(f"entries cannot be written into '{self.path(target)}'", err)

    def test_entries_saved_through_a_link_keep_the_link(self):
        os.symlink(self.path("dst/q.zpr"), self.path("src/q-link.zpr"))
        out, _, _ = self.op("entries-op", "copy", self.path("src/p.zpr"), self.path("src/q-link.zpr"), "One")
        self.assertEqual(out, ["done"])
        self.assertTrue(os.path.islink(self.path("src/q-link.zpr")))
        self.assertIn("One {", self.read("dst/q.zpr"))


if __name__ == "__main__":
    unittest.main()
