"""zvdriver x86gen: code that the generator makes with SSE2 code off, and all extended code, decoded by
objdump, contains no SSE2 instruction; with SSE2 code on, doubles are computed in XMM registers."""
import os
import re
import subprocess
import tempfile
import unittest

import zvtest

# Instructions that name an XMM register or convert through one; LDMXCSR around out-calls is SSE and stays.
SSE2 = re.compile(r"xmm|cvt|comisd|ucomisd|movsd|addsd|subsd|mulsd|divsd|sqrtsd|andpd|xorpd")


def generated(mode):
    out = zvtest.run_driver("x86gen", mode).stdout.decode().splitlines()
    return [line.split("\t") for line in out]


def disassembly(code):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "code.bin")
        with open(path, "wb") as f:
            f.write(bytes.fromhex(code))
        args = ["objdump", "-D", "-b", "binary", "-m", "i386:x86-64", "-M", "intel", path]
        return subprocess.run(args, capture_output=True, check=True, text=True).stdout.split(">:", 1)[-1]


class X86GenTest(unittest.TestCase):
    def test_no_sse2_without_the_switch_or_in_extended(self):
        for mode in ("x87", "extended"):
            for name, code in generated(mode):
                with self.subTest(mode=mode, program=name):
                    text = disassembly(code)
                    self.assertIsNone(SSE2.search(text), text)

    def test_sse2_code_uses_xmm_registers(self):
        programs = dict(generated("sse2"))
        for name in ("binary2", "binary5", "function15", "function28"):
            with self.subTest(program=name):
                self.assertIn("xmm", disassembly(programs[name]))


if __name__ == "__main__":
    zvtest.main()
