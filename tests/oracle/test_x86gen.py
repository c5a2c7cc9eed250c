"""zvdriver x86gen: the code that the generator makes for every operator and built-in function with SSE2
code off, and all extended code, decoded by objdump, contains no SSE2 instruction; with SSE2 code on,
doubles and complex doubles are computed in XMM registers."""
import os
import re
import subprocess
import tempfile
import unittest

import zvtest

# Instructions that name an XMM register or convert through one. LDMXCSR around out-calls, and the MOVSS
# that hands the gradient's index to C++ in XMM0 as the calling convention asks, are SSE and stay.
SSE2 = re.compile(r"^(?!.*movss).*(xmm|cvt|comisd|ucomisd|movsd|addsd|subsd|mulsd|divsd|sqrtsd|andpd|xorpd)", re.M)
X87 = re.compile(r"^f", re.M)


def generated(mode):
    out = zvtest.run_driver("x86gen", mode).stdout.decode().splitlines()
    return [line.split("\t") for line in out]


def disassemble(programs):
    """Decodes many programs with one objdump run: the programs are laid end to end, and each decoded line
    goes to the program whose bytes hold its address. Returns {name: text}."""
    starts, blob = [], b""
    for name, code in programs:
        starts.append((len(blob), name))
        blob += bytes.fromhex(code)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "code.bin")
        with open(path, "wb") as f:
            f.write(blob)
        args = ["objdump", "-D", "-b", "binary", "-m", "i386:x86-64", "-M", "intel", path]
        out = subprocess.run(args, capture_output=True, check=True, text=True).stdout.split(">:", 1)[-1]
    texts = {name: [] for _, name in starts}
    for line in out.splitlines():
        address = line.split(":", 1)[0].strip()
        if not address or any(c not in "0123456789abcdef" for c in address):
            continue
        offset = int(address, 16)
        owner = [name for start, name in starts if start <= offset][-1]
        texts[owner].append(line)
    return {name: "\n".join(lines) for name, lines in texts.items()}


def mnemonics(text):
    """The mnemonic of each decoded instruction, one a line."""
    lines = [line.split("\t") for line in text.splitlines()]
    return "\n".join(fields[2].split()[0] for fields in lines if len(fields) > 2 and fields[2].strip())


class X86GenTest(unittest.TestCase):
    def test_no_sse2_without_the_switch_or_in_extended(self):
        for mode in ("x87", "extended"):
            for name, text in disassemble(generated(mode)).items():
                with self.subTest(mode=mode, program=name):
                    self.assertIsNone(SSE2.search(text), text)

    def test_sse2_code_uses_xmm_registers(self):
        texts = disassemble(generated("sse2"))
        for name in ("FloatAdd_FloatFloat", "FloatDivide_FloatFloat", "FloatSqrt", "FloatRound",
                     "ComplexMultiply_ComplexComplex", "ComplexDivide_ComplexComplex", "ComplexSqr",
                     "FloatTimesComplex_FloatComplex", "ComplexModulus", "ComplexRound", "IntToFloat"):
            for form in ("memory", "registers"):
                with self.subTest(program=name, form=form):
                    text = texts[name + "." + form]
                    self.assertIn("xmm", text)
                    # Inline SSE2 code leaves the x87 unit alone.
                    self.assertIsNone(X87.search(mnemonics(text)), text)


if __name__ == "__main__":
    zvtest.main()
