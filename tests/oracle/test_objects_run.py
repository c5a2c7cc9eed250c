"""zvdriver run: formulas that make objects of classes in their file and of an imported library.

Each expected value is a small integer sum worked out below from the class code, so the objects' fields,
constructors, overridden methods three levels deep, calls of an ancestor's method, casts and the release of
chains, cycles, self-references and shared children are checked in every float mode. Reads through null
objects in a section, a function, a method and three calls deep give one message per pixel at the
statement, and the next pixel runs.
"""
import os
import tempfile
import unittest

import zvtest

LIBRARY = """\
class Base {
public:
  float value
  Base next
  func Base(float v)
    value = v
  endfunc
  float func weight()
    return value
  endfunc
  func bump(float by)
    value = value + by
  endfunc
  float func total()
    return weight() * 10
  endfunc
}
class Node(Base) {
public:
  float func weight()
    return value + 100
  endfunc
}
class Leaf(Node) {
public:
  int marks[3]
  float func weight()
    return Base.weight() + 1000 + marks[1]
  endfunc
  static int func seven()
    return 7
  endfunc
}
"""

FORMULAS = """\
Walk {
global:
  import "objects.zlb"
init:
  Node a = new Node(1)
  Node b = new Node(2)
  a.next = b
  b.next = a
  a.bump(4)
  Leaf l = new Leaf(3)
  l.marks[1] = 20
  l.next = l
  w = a.total() + l.total()
  float s = real(w) + l.weight()
  Base o = l
  Leaf back = Leaf(o)
  Leaf none = Leaf(a)
  int missing = 0
  if none == 0
    missing = 1
  endif
  z = s + o.weight() + back.marks[1] + Leaf.seven() + missing + (0, 1) * a.next.value
loop:
  z = z * 0.5
bailout:
  |z| < 4
}
Chain {
global:
  import "objects.zlb"
init:
  Base first = new Base(1)
  Base shared = new Base(5)
  Base at = first
  int i = 0
  while i < 50
    Base n = new Base(i)
    n.next = shared
    at.next = n
    at = n
    i = i + 1
  endwhile
  first = 0
  z = at.value + at.next.value
loop:
  z = z * 0.5
bailout:
  |z| < 4
}
"""

NULL_READS = """\
Section {
init:
  Box b
  z = b.v + 1
loop:
bailout:
  |z| < 4
}
Function {
init:
  float func peek(Box x)
    return x.v
  endfunc
  Box b
  z = peek(b) + 2
loop:
bailout:
  |z| < 4
}
Method {
init:
  Box b = new Box
  z = b.through(b.other) + 3
loop:
bailout:
  |z| < 4
}
Deep {
init:
  Box b = new Box
  z = b.deep(3) + 4
loop:
bailout:
  |z| < 4
}
class Box {
public:
  float v
  Box other
  float func through(Box x)
    return x.v
  endfunc
  float func deep(int n)
    if n == 0
      return other.v
    endif
    return deep(n - 1)
  endfunc
}
"""

MODES = [("--precision", "double", "--sse2", "off"), ("--precision", "double", "--sse2", "on"),
         ("--precision", "extended")]


class ObjectsRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        for name, text in (("objects.zlb", LIBRARY), ("objects.zfm", FORMULAS), ("nulls.zfm", NULL_READS)):
            with open(os.path.join(cls.folder.name, name), "w") as out:
                out.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_entry(self, file_name, entry, mode, pixels="0\t0\n"):
        result = zvtest.run_driver("run", os.path.join(self.folder.name, file_name), entry, "--maxiter", "3", *mode,
                                   input_bytes=pixels.encode())
        return result.stdout.decode().splitlines()

    def test_fields_constructors_and_three_levels_of_methods(self):
        # a: Node(1) bumped by 4, weight 105, total 1050. l: Leaf(3) with marks[1] 20: weight Base's 3 + 1000
        # + 20 = 1023, total 10230. s = 1050 + 10230 + 1023; o is l seen as a Base: 1023 again; the cast back
        # keeps l's marks (20); Leaf.seven() 7; a is no Leaf: the cast gives null (1). The loop halves z once.
        s = 1050 + 10230 + 1023
        expected = (s + 1023 + 20 + 7 + 1) / 2
        for mode in MODES:
            with self.subTest(mode=mode):
                lines = self.run_entry("objects.zfm", "Walk", mode)
                self.assertEqual(lines, [f"0\toutside\t{expected:g}\t1"])

    def test_a_long_chain_with_a_shared_child_is_released(self):
        # The last node holds 49 and points at the shared Base(5).
        for mode in MODES:
            with self.subTest(mode=mode):
                self.assertEqual(self.run_entry("objects.zfm", "Chain", mode), ["0\toutside\t27\t0"])

    def test_null_reads_give_one_message_at_the_statement_and_the_next_pixel_runs(self):
        cases = {"Section": "3:4", "Function": "11:4", "Method": "40:4", "Deep": "44:6"}
        message = "reNullObjectReferenceAccess\tNull object reference access"
        for entry, position in cases.items():
            for mode in MODES:
                with self.subTest(entry=entry, mode=mode):
                    lines = self.run_entry("nulls.zfm", entry, mode, "0\t0\n0\t1\n")
                    pixel = ["0\toutside\t0\t0", f"msg\t{position}\t{message}"]
                    self.assertEqual(lines, pixel + pixel)


if __name__ == "__main__":
    zvtest.main()
