"""zvdriver folder-repair: the start-up repair of the document folders on a private home.

A fresh home gets every folder from the default documents without a question, the default parameter
set and the owner; a folder setting that points nowhere is repaired only when the user agrees, one
question for all folders, and the repair writes only missing files.
"""
import os
import pwd
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402

DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "documents")
PRESETS = ["Fractal Formula", "Inside Coloring Algorithm", "Layer", "Outside Coloring Algorithm", "Transformation"]


class FolderRepair(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.temp.name, "home")
        os.makedirs(self.home)
        self.env = {"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.temp.name, "config"),
                    "XDG_DATA_HOME": os.path.join(self.temp.name, "data")}
        self.base = os.path.join(self.home, "Documents", "Zarvex Orbita 5")

    def tearDown(self):
        self.temp.cleanup()

    def repair(self, *options):
        out = zvtest.run_driver("folder-repair", *options, env=self.env).stdout.decode()
        return dict(line.split("\t", 1) for line in out.splitlines())

    def set(self, key, value):
        zvtest.run_driver("config-set", "Folder", key, value, env=self.env)

    def folder(self, name):
        return os.path.join(self.base, name) + "/"

    def test_a_fresh_home_gets_every_folder_without_a_question(self):
        state = self.repair()
        self.assertEqual(state["asked"], "0")
        for key, name in [("Fractal", "Fractals"), ("Parameter", "Parameters"), ("Gradient", "Gradients"),
                          ("Formula", "Formulas"), ("FormulaHelp", "Help on Formulas"), ("Image", "Images")]:
            self.assertEqual(state["Folder\\" + key], self.folder(name))
            self.assertTrue(os.path.isdir(self.folder(name)), name)
        self.assertEqual(state["Folder\\FormulaPublic"], self.folder("Formulas") + "Public/")
        system = os.path.join(self.temp.name, "data", "zarvex-orbita", "System") + "/"
        self.assertEqual(state["Folder\\System"], system)
        for kind in PRESETS:
            self.assertTrue(os.path.isfile(system + kind + " Presets.zps"), kind)
        # The folders hold what the source tree holds, byte for byte; empty folders are there too.
        for bundle, target in [("Formulas", "Formulas"), ("Parameters", "Parameters"), ("Gradients", "Gradients"),
                               ("HelpOnFormulas", "Help on Formulas")]:
            for root, _, files in os.walk(os.path.join(DOCUMENTS, bundle)):
                for name in files:
                    source = os.path.join(root, name)
                    copy = os.path.join(self.base, target, os.path.relpath(source, os.path.join(DOCUMENTS, bundle)))
                    with open(source, "rb") as a, open(copy, "rb") as b:
                        self.assertEqual(a.read(), b.read(), copy)
        for empty in ["Formulas/My Formulas", "Formulas/Compatibility", "Fractals"]:
            self.assertTrue(os.path.isdir(os.path.join(self.base, empty)), empty)
        self.assertEqual(state["Fractal\\DefaultFile"], self.folder("Parameters") + "Examples.zpr")
        self.assertEqual(state["Fractal\\DefaultEntry"], "Default")
        self.assertEqual(state["General\\StartupAction"], "3")
        self.assertEqual(state["General\\Owner"], pwd.getpwuid(os.geteuid()).pw_name)

        # The second start asks nothing and changes nothing.
        self.assertEqual(self.repair(), state)

    def test_a_missing_folder_is_repaired_with_only_the_missing_files(self):
        self.repair()
        formulas = self.folder("Formulas")
        edited = os.path.join(formulas, "Standard.zfm")
        with open(edited, "ab") as f:
            f.write(b"\r\nMine {\r\n}\r\n")
        with open(edited, "rb") as f:
            mine = f.read()
        os.remove(os.path.join(formulas, "Standard.zxf"))
        self.set("Formula", os.path.join(self.temp.name, "gone"))
        state = self.repair("--answer", "yes")
        self.assertEqual(state["asked"], "1")
        self.assertEqual(state["Folder\\Formula"], formulas)
        with open(edited, "rb") as f:
            self.assertEqual(f.read(), mine)
        self.assertTrue(os.path.isfile(os.path.join(formulas, "Standard.zxf")))

    def test_several_missing_folders_take_one_question(self):
        self.repair()
        for key in ["Gradient", "Parameter", "Fractal"]:
            self.set(key, os.path.join(self.temp.name, "gone-" + key))
        shutil.rmtree(self.folder("Gradients"))
        state = self.repair("--answer", "yes")
        self.assertEqual(state["asked"], "1")
        self.assertEqual(state["Folder\\Gradient"], self.folder("Gradients"))
        self.assertTrue(os.path.isfile(os.path.join(self.folder("Gradients"), "Standard.zgr")))

    def test_a_declined_repair_changes_nothing(self):
        self.repair()
        gone = os.path.join(self.temp.name, "gone") + "/"
        self.set("Formula", gone)
        self.set("Parameter", gone)
        before = zvtest.run_driver("config-dump", env=self.env).stdout
        state = self.repair("--answer", "no")
        self.assertEqual(state["asked"], "1")
        self.assertEqual(state["Folder\\Formula"], gone)
        self.assertFalse(os.path.exists(gone))
        self.assertEqual(zvtest.run_driver("config-dump", env=self.env).stdout, before)

    def test_a_public_folder_elsewhere_is_pointed_below_the_formula_folder_without_asking(self):
        self.repair()
        elsewhere = os.path.join(self.temp.name, "elsewhere")
        os.makedirs(elsewhere)
        self.set("FormulaPublic", elsewhere)
        shutil.rmtree(os.path.join(self.folder("Formulas"), "Public"))
        state = self.repair()
        self.assertEqual(state["asked"], "0")
        self.assertEqual(state["Folder\\FormulaPublic"], self.folder("Formulas") + "Public/")
        self.assertEqual(os.listdir(os.path.join(self.folder("Formulas"), "Public")), [])

    def test_a_first_start_takes_over_the_presets_of_version_4(self):
        old = os.path.join(self.temp.name, "old-system")
        os.makedirs(old)
        for i, extension in enumerate(["pfm", "pci", "pla", "pco", "pxf"]):
            with open(os.path.join(old, "Zv4." + extension), "w") as f:
                f.write(f"Old{i} {{\r\n}}\r\n")
        state = self.repair("--older-system", "4", old)
        for i, kind in enumerate(PRESETS):
            with open(os.path.join(state["Folder\\System"], kind + " Presets.zps")) as f:
                self.assertEqual(f.read(), f"Old{i} {{\n}}\n")


if __name__ == "__main__":
    zvtest.main()
