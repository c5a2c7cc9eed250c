"""zvdriver x86: every encoder operation, decoded by objdump, is the instruction the GNU assembler makes of
the same operation written in Intel syntax, with the length the encoder wrote."""
import os
import re
import subprocess
import tempfile
import unittest
import zvtest

REG64 = ["rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"] + [f"r{i}" for i in range(8, 16)]
REG32 = ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"] + [f"r{i}d" for i in range(8, 16)]
REG8 = ["al", "cl", "dl", "bl"]
CONDITIONS = ["e", "ne", "a", "ae", "b", "be", "g", "ge", "l", "le", "s", "ns"]
PTR = {8: "BYTE PTR", 16: "WORD PTR", 32: "DWORD PTR", 64: "QWORD PTR", 80: "TBYTE PTR", 128: "XMMWORD PTR"}

BASES = ["rax", "rsp", "r12", "rbp", "r13", "r14", "r15", "rip"]
DISPLACEMENTS = [0, 127, -127, 128, -128, 0x12345678, -0x01000000]
INDEXES = [None, ("rax", 1), ("r12", 4), ("r13", 8)]


def memory(base, displacement=0, index=None):
    """The operand in the driver's form and in the assembler's."""
    terms = [base]
    if index:
        terms.append(f"{index[0]}*{index[1]}")
    text = "+".join(terms)
    if displacement:
        text += f"{displacement:+d}"
    return f"[{text}]"


def memory_operands():
    for base in BASES:
        for displacement in DISPLACEMENTS:
            for index in INDEXES:
                if base == "rip" and (index or displacement):
                    continue
                yield memory(base, displacement, index)


def registers(width):
    return REG8 if width == 8 else REG32 if width == 32 else REG64


# Operations: name -> (widths or None, operand letters, assembler template). Templates name the operands
# {0}, {1}, {2} in the driver's order; {p} is the memory size of the operation's width.
OPERATIONS = {
    "AddMemImm": ((8, 32, 64), "MI", "add {p} {0}, {1}"),
    "SubMemImm": ((8, 32, 64), "MI", "sub {p} {0}, {1}"),
    "CmpMemImm": ((8, 32, 64), "MI", "cmp {p} {0}, {1}"),
    "MovMemImm": ((8, 32, 64), "MI", "mov {p} {0}, {1}"),
    "AddRegImm": ((8, 32, 64), "RI", "add {0}, {1}"),
    "AndRegImm": ((8, 32, 64), "RI", "and {0}, {1}"),
    "OrRegImm": ((8, 32, 64), "RI", "or {0}, {1}"),
    "SubRegImm": ((8, 32, 64), "RI", "sub {0}, {1}"),
    "CmpRegImm": ((8, 32, 64), "RI", "cmp {0}, {1}"),
    "ImulRegImm": ((32, 64), "RI", "imul {0}, {0}, {1}"),
    "MovRegImm": ((8, 32, 64), "RI", "mov {0}, {1}"),
    "ShlRegImm": ((32, 64), "RS", "shl {0}, {1}"),
    "AddRegMem": ((8, 32, 64), "RM", "add {0}, {p} {1}"),
    "SubRegMem": ((8, 32, 64), "RM", "sub {0}, {p} {1}"),
    "CmpRegMem": ((8, 32, 64), "RM", "cmp {0}, {p} {1}"),
    "ImulRegMem": ((32, 64), "RM", "imul {0}, {p} {1}"),
    "MovRegMem": ((8, 32, 64), "RM", "mov {0}, {p} {1}"),
    "LeaRegMem": ((32, 64), "RM", "lea {0}, {1}"),
    "MovMemReg": ((8, 32, 64), "MR", "mov {p} {0}, {1}"),
    "AddRegReg": ((8, 32, 64), "RR", "add {0}, {1}"),
    "SubRegReg": ((8, 32, 64), "RR", "sub {0}, {1}"),
    "CmpRegReg": ((8, 32, 64), "RR", "cmp {0}, {1}"),
    "TestRegReg": ((8, 32, 64), "RR", "test {1}, {0}"),
    "XorRegReg": ((8, 32, 64), "RR", "xor {0}, {1}"),
    "ImulRegReg": ((32, 64), "RR", "imul {0}, {1}"),
    "MovRegReg": ((8, 32, 64), "RR", "mov {0}, {1}"),
    "IncReg": ((8, 32, 64), "R", "inc {0}"),
    "DecReg": ((8, 32, 64), "R", "dec {0}"),
    "NegReg": ((8, 32, 64), "R", "neg {0}"),
    "PushReg": (None, "Q", "push {0}"),
    "PopReg": (None, "Q", "pop {0}"),
    "CallReg": (None, "Q", "call {0}"),
    "MovRegImm64": (None, "QL", "movabs {0}, {1}"),
    "CallMem": (None, "M", "call QWORD PTR {0}"),
    "JmpMem": (None, "M", "jmp QWORD PTR {0}"),
    "FldMem64": (None, "M", "fld QWORD PTR {0}"),
    "FstMem64": (None, "M", "fst QWORD PTR {0}"),
    "FstpMem64": (None, "M", "fstp QWORD PTR {0}"),
    "FldMem80": (None, "M", "fld TBYTE PTR {0}"),
    "FstpMem80": (None, "M", "fstp TBYTE PTR {0}"),
    "FildMem": (None, "M", "fild DWORD PTR {0}"),
    "FisttpMem": (None, "M", "fisttp DWORD PTR {0}"),
    "FldcwMem": (None, "M", "fldcw WORD PTR {0}"),
    "FnstcwMem": (None, "M", "fnstcw WORD PTR {0}"),
    "LdmxcsrMem": (None, "M", "ldmxcsr DWORD PTR {0}"),
    "StmxcsrMem": (None, "M", "stmxcsr DWORD PTR {0}"),
    "FldReg": (None, "F", "fld st({0})"),
    "FstReg": (None, "F", "fst st({0})"),
    "FstpReg": (None, "F", "fstp st({0})"),
    "FxchReg": (None, "F", "fxch st({0})"),
    "Fdecstp": (None, "", "fdecstp"),
    "Fincstp": (None, "", "fincstp"),
    "Fninit": (None, "", "fninit"),
    "Fnclex": (None, "", "fnclex"),
    "Nop": (None, "", "nop"),
    "Cld": (None, "", "cld"),
    "Ret": (None, "N", "ret {0}"),
    "MovsdRegMem": (None, "XM", "movsd {0}, QWORD PTR {1}"),
    "MovsdMemReg": (None, "MX", "movsd QWORD PTR {0}, {1}"),
    "AddsdRegMem": (None, "XM", "addsd {0}, QWORD PTR {1}"),
    "Cvtsi2sdRegMem": (None, "XM", "cvtsi2sd {0}, DWORD PTR {1}"),
    "AndpdRegMem": (None, "XM", "andpd {0}, XMMWORD PTR {1}"),
    "XorpdRegMem": (None, "XM", "xorpd {0}, XMMWORD PTR {1}"),
    "MovsdRegReg": (None, "XX", "movsd {0}, {1}"),
    "AddsdRegReg": (None, "XX", "addsd {0}, {1}"),
    "SubsdRegReg": (None, "XX", "subsd {0}, {1}"),
    "MulsdRegReg": (None, "XX", "mulsd {0}, {1}"),
    "DivsdRegReg": (None, "XX", "divsd {0}, {1}"),
    "SqrtsdRegReg": (None, "XX", "sqrtsd {0}, {1}"),
    "ComisdRegReg": (None, "XX", "comisd {0}, {1}"),
    "XorpdRegReg": (None, "XX", "xorpd {0}, {1}"),
    "Cvtsi2sdRegReg": (None, "XD", "cvtsi2sd {0}, {1}"),
    "Cvtsd2siRegReg": (None, "DX", "cvtsd2si {0}, {1}"),
    "CmovRegReg": ((32, 64), "RRC", "cmov{2} {0}, {1}"),
    "SetccReg8": (None, "BC", "set{1} {0}"),
    "FaddReg": (None, "F", "fadd st, st({0})"),
    "FaddToReg": (None, "T", "fadd st({0}), st"),
    "FaddpReg": (None, "F", "faddp st({0}), st"),
    "FmulReg": (None, "F", "fmul st, st({0})"),
    "FmulToReg": (None, "T", "fmul st({0}), st"),
    "FmulpReg": (None, "F", "fmulp st({0}), st"),
    "FsubReg": (None, "F", "fsub st, st({0})"),
    "FsubrReg": (None, "F", "fsubr st, st({0})"),
    "FsubToReg": (None, "T", "fsub st({0}), st"),
    "FsubrToReg": (None, "T", "fsubr st({0}), st"),
    "FsubpReg": (None, "F", "fsubp st({0}), st"),
    "FsubrpReg": (None, "F", "fsubrp st({0}), st"),
    "FdivReg": (None, "F", "fdiv st, st({0})"),
    "FdivrReg": (None, "F", "fdivr st, st({0})"),
    "FdivToReg": (None, "T", "fdiv st({0}), st"),
    "FdivrToReg": (None, "T", "fdivr st({0}), st"),
    "FdivpReg": (None, "F", "fdivp st({0}), st"),
    "FdivrpReg": (None, "F", "fdivrp st({0}), st"),
    "FcompReg": (None, "F", "fcomp st({0})"),
    "FcomipReg": (None, "F", "fcomip st, st({0})"),
    "FistMem": (None, "M", "fist DWORD PTR {0}"),
    "FistpMem": (None, "M", "fistp DWORD PTR {0}"),
    "FldMem32": (None, "M", "fld DWORD PTR {0}"),
    "FstMem32": (None, "M", "fst DWORD PTR {0}"),
    "FstpMem32": (None, "M", "fstp DWORD PTR {0}"),
    "FaddMem32": (None, "M", "fadd DWORD PTR {0}"),
    "FmulMem32": (None, "M", "fmul DWORD PTR {0}"),
    "FsubMem32": (None, "M", "fsub DWORD PTR {0}"),
    "FsubrMem32": (None, "M", "fsubr DWORD PTR {0}"),
    "FdivMem32": (None, "M", "fdiv DWORD PTR {0}"),
    "FdivrMem32": (None, "M", "fdivr DWORD PTR {0}"),
    "FcompMem32": (None, "M", "fcomp DWORD PTR {0}"),
    "FnstenvMem": (None, "M", "fnstenv {0}"),
    "FldenvMem": (None, "M", "fldenv {0}"),
    "MovssRegMem": (None, "XM", "movss {0}, DWORD PTR {1}"),
    "Fcompp": (None, "", "fcompp"),
    "FnstswAx": (None, "", "fnstsw ax"),
    "Fchs": (None, "", "fchs"),
    "Fabs": (None, "", "fabs"),
    "Ftst": (None, "", "ftst"),
    "Fxam": (None, "", "fxam"),
    "Fld1": (None, "", "fld1"),
    "Fldz": (None, "", "fldz"),
    "Fldl2e": (None, "", "fldl2e"),
    "Fldln2": (None, "", "fldln2"),
    "Fldpi": (None, "", "fldpi"),
    "F2xm1": (None, "", "f2xm1"),
    "Fyl2x": (None, "", "fyl2x"),
    "Fptan": (None, "", "fptan"),
    "Fpatan": (None, "", "fpatan"),
    "Fprem": (None, "", "fprem"),
    "Fsqrt": (None, "", "fsqrt"),
    "Fsincos": (None, "", "fsincos"),
    "Frndint": (None, "", "frndint"),
    "Fscale": (None, "", "fscale"),
    "Fsin": (None, "", "fsin"),
    "Fcos": (None, "", "fcos"),
    "Fwait": (None, "", "fwait"),
    "Cdq": (None, "", "cdq"),
    "Sahf": (None, "", "sahf"),
    "TestRegImm": ((8, 32, 64), "RI", "test {0}, {1}"),
    "OrRegReg": ((8, 32, 64), "RR", "or {0}, {1}"),
    "IdivReg": ((32, 64), "R", "idiv {0}"),
    "RepMovs": ((8, 32, 64), "", "rep movs {p} es:[rdi], {p} ds:[rsi]"),
    "RepStos": ((8, 32, 64), "", "rep stos {p} es:[rdi], {a}"),
}

IMMEDIATES = [0, 1, 127, -128, 128, -129, 0x7FFFFFFF, -0x80000000]
BYTE_IMMEDIATES = [0, 1, 127, -128, 255]
XMM = [f"xmm{i}" for i in range(16)]


def operand_choices(letter, width, full):
    """Values for one operand letter; full crosses memory forms with every register."""
    if letter == "R":
        return registers(width)
    if letter == "Q":
        return REG64
    if letter == "D":
        return REG32
    if letter == "B":
        return REG8
    if letter == "X":
        return XMM
    if letter == "M":
        return list(memory_operands()) if full else ["[r14+8]", "[r13+r12*4+128]"]
    if letter == "I":
        return BYTE_IMMEDIATES if width == 8 else IMMEDIATES
    if letter == "S":
        # A count of 1 has a shorter form that the assembler prefers.
        return [0, 2, 31, 63] if width == 64 else [0, 2, 31]
    if letter == "L":
        return [0x123456789ABCDEF0, -1, 5]
    if letter == "F":
        return list(range(8))
    if letter == "T":
        # ST(i) := ST(i) op ST(0) with i = 0 is the same as the ST(0) form, which the assembler prefers.
        return list(range(1, 8))
    if letter == "N":
        return [8, 65535]
    if letter == "C":
        return CONDITIONS
    raise ValueError(letter)


def cases():
    """(driver line, assembler line, memory operand or None) for every case."""
    for name, (widths, letters, template) in OPERATIONS.items():
        for width in widths or (None,):
            if "M" in letters:
                # Every register in the register field with two memory forms; two registers, one legacy and
                # one extended, with every base, displacement and index.
                others = [l for l in letters if l != "M"]
                combos = []
                for full in (False, True):
                    regs = [[r] for r in operand_choices(others[0], width, False)] if others else [[]]
                    if full and others:
                        regs = [regs[1], regs[-1]] if len(regs) > 2 else regs[:2]
                    for mem in operand_choices("M", width, full):
                        for rest in regs:
                            combos.append((mem, rest))
                for mem, rest in combos:
                    values = [mem if l == "M" else rest[0] for l in letters]
                    yield from case(name, width, template, values, mem)
            else:
                lists = [operand_choices(l, width, False) for l in letters]
                for values in product(lists):
                    yield from case(name, width, template, values, None)


def product(lists):
    if not lists:
        yield []
        return
    for head in lists[0]:
        for tail in product(lists[1:]):
            yield [head] + tail


def case(name, width, template, values, mem):
    suffix = f".{width}" if width else ""
    driver = " ".join([name + suffix] + [str(v) for v in values])
    size = PTR.get(width, "")
    accumulator = {8: "al", 32: "eax", 64: "rax"}.get(width, "")
    assembler = template.format(*[str(v) for v in values], p=size, a=accumulator)
    yield driver, assembler, mem


LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$")


def objdump(path, binary):
    args = ["objdump", "-d", "-M", "intel", "--insn-width=16"]
    if binary:
        args = ["objdump", "-D", "-b", "binary", "-m", "i386:x86-64", "-M", "intel", "--insn-width=16"]
    output = subprocess.run(args + [path], capture_output=True, check=True, text=True).stdout
    decoded = []
    for line in output.splitlines():
        match = LINE.match(line)
        if match:
            decoded.append((int(match.group(1), 16), len(match.group(2).split()), match.group(3)))
    return decoded


def normal(text):
    text = text.split("#")[0]
    text = re.sub(r"\s+", " ", text).strip()
    return text.replace("+0x0]", "]")


def assemble(lines, folder):
    source = os.path.join(folder, "intended.s")
    with open(source, "w") as f:
        f.write(".intel_syntax noprefix\n.text\n")
        for line in lines:
            f.write(line + "\n")
    obj = os.path.join(folder, "intended.o")
    subprocess.run(["as", "--64", "-o", obj, source], check=True, capture_output=True)
    return objdump(obj, binary=False)


def encode(lines):
    result = zvtest.run_driver("x86", input_bytes=("\n".join(lines) + "\n").encode(), check=False)
    return result.returncode, result.stdout.decode().splitlines()


class Encoder(unittest.TestCase):
    def test_every_operation_decodes_to_the_intended_instruction(self):
        all_cases = list(cases())
        status, output = encode([c[0] for c in all_cases])
        self.assertEqual(status, 0)
        self.assertEqual(len(output), len(all_cases))
        for (driver, _, _), line in zip(all_cases, output):
            self.assertFalse(line.startswith("error"), f"{driver}: {line}")
        encoded = [bytes.fromhex(line) for line in output]
        with tempfile.TemporaryDirectory() as folder:
            ours = os.path.join(folder, "ours.bin")
            with open(ours, "wb") as f:
                f.write(b"".join(encoded))
            decoded = objdump(ours, binary=True)
            intended = assemble([c[1] for c in all_cases], folder)
        self.assertEqual(len(decoded), len(all_cases), "each operation decodes as one instruction")
        self.assertEqual(len(intended), len(all_cases))
        offset = 0
        failures = []
        for (driver, _, mem), code, (at, length, text), (_, _, wanted) in zip(all_cases, encoded, decoded, intended):
            if at != offset or length != len(code) or normal(text) != normal(wanted):
                failures.append(f"{driver}: {code.hex(' ')} decodes as '{text}' ({length} bytes), not '{wanted}'")
            # Bases whose low bits are 100 or 101 never take the form without displacement.
            if mem and re.match(r"\[(rsp|r12|rbp|r13)\]$", mem) and "+0x0]" not in text:
                failures.append(f"{driver}: {text} lacks its 8-bit displacement")
            offset += len(code)
        self.assertEqual(failures[:20], [], f"{len(failures)} of {len(all_cases)} cases differ")

    def test_no_one_byte_inc_or_dec(self):
        status, output = encode([f"{op}.{w} {r}" for op in ("IncReg", "DecReg") for w in (32, 64)
                                 for r in (REG32 if w == 32 else REG64)])
        self.assertEqual(status, 0)
        for line in output:
            self.assertIn(bytes.fromhex(line)[-2], (0xFF,), line)

    def test_refused_operations_report_an_error_and_go_on(self):
        lines = [
            "MovRegMem.8 sil [rax]",     # SIL needs a REX prefix that changes the byte registers
            "AddRegReg.8 al r9b",
            "MovRegMem.32 eax [rax+rsp*2]",
            "MovRegMem.32 eax [rax+rcx*3]",
            "ImulRegReg.8 al cl",
            "FldReg 8",
            "Ret 70000",
            "AddRegImm.8 al 300",
            "Nop",
        ]
        status, output = encode(lines)
        self.assertEqual(status, 0)
        self.assertEqual([line.split("\t")[0] for line in output], ["error"] * 8 + ["90"])

    def test_an_unreadable_line_fails_the_run_but_keeps_the_others(self):
        status, output = encode(["Nop", "Frobnicate eax", "MovRegMem.16 ax [rax]", "Ret 0"])
        self.assertEqual(status, 1)
        self.assertEqual(output[0], "90")
        self.assertTrue(output[1].startswith("error\t"))
        self.assertTrue(output[2].startswith("error\t"))
        self.assertEqual(output[3], "c3")

    def test_jumps_reach_their_labels_short_and_near(self):
        lines = ["Label top", "Nop", "Jmp top", "Jcc ae ahead", "Jcc b top taken", "CallLabel ahead"]
        lines += ["Nop"] * 200
        lines += ["Jmp top", "Jcc ne top nottaken", "Label ahead", "Jmp ahead", "Jmp later", "Label later", "Ret 0"]
        status, output = encode(lines)
        self.assertEqual(status, 0)
        encoded = [bytes.fromhex(line) for line in output]
        starts, offset = [], 0
        for code in encoded:
            starts.append(offset)
            offset += len(code)
        labels = {line.split()[1]: starts[i] for i, line in enumerate(lines) if line.startswith("Label")}
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "jumps.bin")
            with open(path, "wb") as f:
                f.write(b"".join(encoded))
            decoded = {at: text for at, _, text in objdump(path, binary=True)}
        for i, line in enumerate(lines):
            words = line.split()
            if words[0] not in ("Jmp", "Jcc", "CallLabel"):
                continue
            target = labels[words[2] if words[0] == "Jcc" else words[1]]
            text = normal(decoded[starts[i]])
            with self.subTest(line=i, text=text):
                self.assertTrue(text.endswith(hex(target)), f"{line} at {starts[i]}: {text}")
        # Backward jumps in reach take the short forms, with the hint prefix before the opcode.
        self.assertEqual(encoded[2].hex(), "ebfd")
        self.assertEqual(encoded[4][0], 0x3E)
        self.assertEqual(len(encoded[4]), 3)
        # Forward jumps and those out of short reach take rel32.
        self.assertEqual(len(encoded[3]), 6)
        self.assertEqual(encoded[206][0], 0xE9)
        self.assertEqual(encoded[207][:3].hex(), "2e0f85")


if __name__ == "__main__":
    zvtest.main()
