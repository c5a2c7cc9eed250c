"""zvdriver explore-view: the explorer's conversions between panel pixels and values, panning and the
ruler ticks, against an mpmath model of their formulas (square pixels of width / W; values rounded to
a step 10^ceil(log10(p x f)), f 2.5 coarse or 1e-4 fine; Delphi's round, which ties to even; frac
keeping the sign)."""
import unittest
import decimal
from decimal import Decimal

import mpmath
import zvtest

mpmath.mp.dps = 80
decimal.getcontext().prec = 100
mpf = mpmath.mpf


def run(lines):
    out = zvtest.run_driver("explore-view", input_bytes="".join(l + "\n" for l in lines).encode())
    return out.stdout.decode().splitlines()


def round_even(x):
    return int(mpmath.nint(x))


def model_v2p(width, cre, cim, sre, sim, w, h):
    scale = w / mpf(width)
    return (round_even((mpf(sre) - mpf(cre)) * scale + w // 2), round_even((mpf(cim) - mpf(sim)) * scale + h // 2))


def model_p2v(width, cre, cim, w, h, x, y, coarse):
    p = mpf(width) / w
    k = int(mpmath.ceil(mpmath.log10(p * (mpf("2.5") if coarse else mpf("1e-4")))))
    step = mpf(10) ** k

    def rounded(v):
        q = v / step
        n = int(mpmath.floor(abs(q) + mpf("0.5")))
        return Decimal(-n if q < 0 else n).scaleb(k)
    return rounded(mpf(cre) + p * (x - w // 2)), rounded(mpf(cim) + p * (h // 2 - y))


def model_ruler(width, cre, cim):
    width = mpf(width)
    a = mpmath.log10(width)
    b = mpmath.floor(a)
    c = mpf(10) ** -b
    units = round_even(c * 1000 * width)
    e = 2 if a - b > mpmath.log10(5) else 1 if a - b > mpmath.log10(2) else mpf("0.5")

    def frac(v):
        return v - (mpmath.floor(v) if v >= 0 else mpmath.ceil(v))
    return (units, units // 2 - round_even(frac(mpf(cre) * c / e) * e * 1000),
            round_even(frac(mpf(cim) * c / e) * e * 1000) + units // 2)


class ExploreView(unittest.TestCase):
    def test_value_to_point(self):
        cases = [
            ("4", "0", "0", "1", "0", 200, 100),  # one unit right of the centre: x 150
            ("4", "-0.75", "0.1", "-0.5", "0.35", 201, 99),
            ("0.001", "0.3", "-0.2", "0.3001", "-0.2003", 640, 480),
            ("1e-30", "-1.25", "0.5", "-1.25000000000000000000000000000025", "0.49999999999999999999999999999990",
             300, 200),  # deep: the offsets are far below double precision
            ("4", "0", "0", "0.01", "0", 200, 100),  # 0.5 pixel: ties to even
        ]
        got = run([" ".join(map(str, ("v2p",) + case)) for case in cases])
        self.assertEqual(got[0], "150 50")
        for case, line in zip(cases, got):
            with self.subTest(case=case):
                self.assertEqual(tuple(map(int, line.split())), model_v2p(*case))

    def test_point_to_value(self):
        cases = [
            ("4", "0", "0", 200, 100, 150, 50, 0),
            ("4", "-0.75", "0.1", 201, 99, 17, 80, 0),
            ("4", "-0.75", "0.1", 201, 99, 17, 80, 1),
            ("3", "0.3", "-0.2", 640, 480, 641, -3, 1),
            ("1e-30", "-1.25", "0.5", 300, 200, 299, 0, 0),
            ("1e-30", "-1.25", "0.5", 300, 200, 1, 7, 1),
            ("250", "1000", "-2000", 100, 100, 3, 97, 1),  # steps above one
        ]
        got = run([" ".join(map(str, ("p2v",) + case)) for case in cases])
        for case, line in zip(cases, got):
            with self.subTest(case=case):
                re, im = line.split()
                self.assertEqual((Decimal(re), Decimal(im)), model_p2v(*case))
        # Coarse steps: neighbouring pixels may give the same text; fine ones never.
        coarse = run([f"p2v 4 0 0 200 100 {x} 50 1" for x in range(100, 104)])
        fine = run([f"p2v 4 0 0 200 100 {x} 50 0" for x in range(100, 104)])
        self.assertLess(len(set(coarse)), 4)
        self.assertEqual(len(set(fine)), 4)

    def test_pan_follows_the_mouse(self):
        cases = [("4", "0", "0", 200, 100, 10, -5), ("1e-30", "-1.25", "0.5", 300, 200, -7, 3)]
        got = run([" ".join(map(str, ("pan",) + case)) for case in cases])
        for (width, cre, cim, w, h, dx, dy), line in zip(cases, got):
            with self.subTest(width=width):
                re, im = map(mpf, line.split())
                p = mpf(width) / w
                self.assertTrue(mpmath.almosteq(re, mpf(cre) - p * dx, rel_eps=mpf("1e-9")))
                self.assertTrue(mpmath.almosteq(im, mpf(cim) + p * dy, rel_eps=mpf("1e-9")))

    def test_ruler_settings(self):
        cases = [("4", "0", "0"), ("4", "0.37", "-1.21"), ("0.003", "-0.7431", "0.1125"), ("25", "-3.3", "7.7"),
                 ("1.5e-20", "-1.2500000000000000000073", "0.00000000000000000000042")]
        got = run([" ".join(("ruler",) + case) for case in cases])
        for case, line in zip(cases, got):
            with self.subTest(case=case):
                self.assertEqual(tuple(map(int, line.split())), model_ruler(*case))

    def test_precision_follows_the_width(self):
        self.assertEqual(run(["digits 4", "digits 1e-30", "digits 0"]), ["10", "40", "10"])


if __name__ == "__main__":
    zvtest.main()
