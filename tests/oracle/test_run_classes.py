"""zvdriver run: formulas that import a class library and take class parameters, Image parameters among them.

Class parameters are given as "FILE:CLASS" and the values inside them as dotted names, in either order;
an Image parameter takes an image file that PIL writes, and the colour compiled code reads from it with
getColor is checked against the numpy model of the bicubic reading in every float mode.
"""
import os
import random
import tempfile
import unittest

from PIL import Image

import zvtest
from test_image import f32, model_color

PRECISIONS = ["double", "extended", "arbitrary:30"]

LIBRARY = """\
class Shape {
public:
  float size
  func Shape()
    size = @size
  endfunc
  float func area()
    return 0
  endfunc
default:
  float param size
    default = 1.0
  endparam
}
class Square(Shape) {
public:
  float func area()
    return size * size
  endfunc
}
class Circle(Shape) {
public:
  float func area()
    return 3 * size * size + @bonus
  endfunc
default:
  param bonus
    default = 0.5
  endparam
}
class Stranger {
public:
  float func area()
    return -1
  endfunc
}
"""

BROKEN_LIBRARY = """\
class Shape {
public:
  float func area()
    return nosuch +
  endfunc
}
"""

FORMULAS = """\
Shapes {
global:
  import "shapes.zlb"
init:
  Shape s = new @shape
  z = s.area() + @offset
loop:
bailout:
  false
default:
  Shape param shape
    default = Square
  endparam
  param offset
    default = 0.0
  endparam
}

Picture {
init:
  Image img = new @picture
  color c = img.getColor(#pixel)
  if @part == 0
    z = red(c) + green(c) * 1i
  else
    z = blue(c) + alpha(c) * 1i
  endif
loop:
bailout:
  false
default:
  Image param picture
  endparam
  int param part
    default = 0
  endparam
}
"""


class RunClasses(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.write("shapes.zlb", LIBRARY)
        self.write("broken.zlb", BROKEN_LIBRARY)
        self.formulas = self.write("classes.zfm", FORMULAS)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def run_entry(self, entry, params, precision="double", pixels=((0.0, 0.0),), check=True):
        args = ["run", self.formulas, entry, "--precision", precision, "--maxiter", "1"]
        for name, value in params:
            args += ["--param", f"{name}={value}"]
        text = "".join(f"{re!r}\t{im!r}\n" for re, im in pixels).encode()
        return zvtest.run_driver(*args, input_bytes=text, check=check)

    def values(self, entry, params, precision="double", pixels=((0.0, 0.0),)):
        lines = self.run_entry(entry, params, precision, pixels).stdout.decode().splitlines()
        self.assertTrue(all(not line.startswith("msg") for line in lines), lines)
        return [(float(line.split("\t")[2]), float(line.split("\t")[3])) for line in lines]

    def test_selected_classes_and_their_values_in_every_order(self):
        circle = ("shape", "shapes.zlb:Circle")
        cases = [
            ("default class and values", [], 1.0),
            ("default class, its value", [("shape.size", "3")], 9.0),
            ("another class", [circle], 3.5),
            ("class then values", [circle, ("shape.size", "2"), ("shape.bonus", "0.25")], 12.25),
            ("values then class", [("shape.bonus", "0.25"), ("shape.size", "2"), circle], 12.25),
            ("untyped value around them", [("offset", "10"), ("shape.size", "2"), circle, ("offset", "20")], 32.5),
            ("full path of the library", [("shape", self.path("shapes.zlb") + ":Square"), ("shape.size", "4")], 16.0),
        ]
        for name, params, expected in cases:
            for precision in PRECISIONS:
                with self.subTest(case=name, precision=precision):
                    self.assertEqual(self.values("Shapes", params, precision), [(expected, 0.0)])

    def test_image_parameter_colours_equal_the_model_in_every_float_mode(self):
        rng = random.Random(25)
        width, height = 5, 3
        pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice([0, 255, rng.randrange(256)]))
                  for _ in range(width * height)]
        Image.frombytes("RGBA", (width, height), bytes(v for p in pixels for v in p)).save(self.path("pic.png"))
        points = [(-1.0, 1.0), (1.0, -1.0), (0.0, 0.0), (0.3125, -0.5), (-1.2, 1.1), (1.5, 0.0)]
        points += [(round(rng.uniform(-1.3, 1.3), 6), round(rng.uniform(-1.3, 1.3), 6)) for _ in range(12)]
        expected = [model_color(pixels, width, height, re, im) for re, im in points]
        for precision in PRECISIONS:
            # A name relative to the image folder, which is the formula's folder here, and the full path.
            for name in ("pic.png", self.path("pic.png")):
                with self.subTest(precision=precision, name=name):
                    for part in (0, 1):
                        got = self.values("Picture", [("part", str(part)), ("picture", name)], precision, points)
                        want = [(float(e[2 * part]), float(e[2 * part + 1])) for e in expected]
                        self.assertEqual([(f32(re), f32(im)) for re, im in got], [(f32(a), f32(b)) for a, b in want])

    def test_without_an_image_every_colour_is_transparent_black(self):
        for params in ([], [("picture", "")]):
            with self.subTest(params=params):
                self.assertEqual(self.values("Picture", params + [("part", "1")], pixels=((0.0, 0.0), (-1.0, 1.0))),
                                 [(0.0, 0.0), (0.0, 0.0)])

    def test_parameters_that_name_nothing_usable_are_errors(self):
        with open(self.path("text.png"), "wb") as f:
            f.write(b"no picture at all")
        cases = [
            ("missing image", "Picture", ("picture", "gone.png"), "Could not find gone.png"),
            ("not an image", "Picture", ("picture", "text.png"),
             "Could not open image '%s'" % self.path("text.png")),
            ("a class for an image", "Picture", ("picture", "shapes.zlb:Square"), "Could not find shapes.zlb:Square"),
            ("missing class", "Shapes", ("shape", "shapes.zlb:Hexagon"), "Could not find"),
            ("missing library", "Shapes", ("shape", "none.zlb:Square"), "Could not find"),
            ("wrong class", "Shapes", ("shape", "shapes.zlb:Stranger"),
             "\tceTypeError\tIncompatible types: Stranger does not descend from Shape\n"),
            ("class that does not compile", "Shapes", ("shape", "broken.zlb:Shape"), "\tceExprExpected\tExpression expected\n"),
            ("value of no class parameter", "Shapes", ("offset.size", "2"), "No parameter offset.size"),
        ]
        for name, entry, param, message in cases:
            with self.subTest(case=name):
                result = self.run_entry(entry, [param], check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())


if __name__ == "__main__":
    zvtest.main()
