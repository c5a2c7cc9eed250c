/*
 * Compiles short formula texts and compares the byte code generated for them with expected
 * listings. Generate wraps a body in an entry, lets the front end parse it, and runs the generator
 * against a context that stores a listing for each section and function instead of producing
 * machine code. Tests then read those listings by name, together with the run-time messages
 * collected during generation. Further tests bound block nesting on a small stack, follow storage
 * overflow through sections and functions, and check how an absolute operand reaches the
 * assembler's references.
 */
#include "compiler/CompByteCodeGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompParameters.h"
#include "compiler/CompParser.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Assembler.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Warnings are dropped and file names left as they are, so a test sees a parsing problem only as
// an exception.
class TNoListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// A back end that keeps the listing of every section and function it is handed.
class TListingContext final : public ICodeGeneratorContext {
public:
  // Both allocators are given the address of Configuration. It is declared above them, so it is
  // constructed before them and destroyed after them; moving it below would hand out the address
  // of an object not yet constructed.
  explicit TListingContext(ICompilerFrontEnd* frontEnd)
      : FFrontEnd(frontEnd), FGlobals(&Configuration), FPool(&Configuration) {}

  // Nothing is linked or run here, so references need no resolving, and the parent, class and
  // method table can be null.
  void ResolveExternalRef(TCodeAssembler&, const TExternalRef&) override {}
  ICodeLinkContext* GetParentContext() override { return nullptr; }
  TStorageAllocator* GetFieldStorage() override { return &FGlobals; }
  TClassDeclaration* GetClassDeclaration() override { return nullptr; }
  void* GetMethodTable() override { return nullptr; }
  // Answers with this context whatever class is asked for, which is enough while the formulas in
  // these tests declare no objects.
  ICodeGeneratorContext* FindClassContext(TClassDeclaration*) override { return this; }
  ICodeGeneratorContext* GetClassParamContext(const std::string&) override { return nullptr; }
  TConstantAllocator* GetConstantAllocator() override { return &FPool; }
  TFormulaConstants* GetFormulaConstants() override { return &Constants; }
  ISettingExpressionContext* GetSettingContext() override { return nullptr; }
  const TFloatConfiguration& GetFloatConfiguration() override { return Configuration; }
  ICompilerFrontEnd* GetFrontEnd() override { return FFrontEnd; }
  TParamList* GetParams() override { return nullptr; }
  // Functions are filed by index, not by name: the first one of a formula is "func0". An entry
  // appears only if the generator hands the function over, which is how tests notice that one got
  // no code.
  void CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) override {
    Listings["func" + std::to_string(index)] = ByteCodeListing(code);
    FrameSizes["func" + std::to_string(index)] = locals.StorageSize();
  }
  void CompileSection(const std::string& name, TByteCodeList& code) override { Listings[name] = ByteCodeListing(code); }

  TFloatConfiguration Configuration;
  TFormulaConstants Constants;
  // Keys are section names in upper case, such as "INIT" or "GLOBAL", and "func" plus the index
  // for functions.
  std::map<std::string, std::string> Listings;
  std::map<std::string, int32_t> FrameSizes;
  int32_t GlobalOffset(int32_t item) { return FGlobals.Offset(item); }

private:
  ICompilerFrontEnd* FFrontEnd;
  TStorageAllocator FGlobals;
  TConstantAllocator FPool;
};

// Keeps everything a generation used alive while a test reads its results. The order of the
// members matters: Context holds a plain pointer to the front end, and the front end was created
// from a plain pointer to Configuration, so each is declared after what it points to and is
// destroyed before it.
struct TGenerated {
  std::unique_ptr<TCompilerConfiguration> Configuration = CreateFormulaConfiguration();
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TNoListener Listener;
  std::unique_ptr<TListingContext> Context;
  std::string Messages;  // the run-time messages of the generation, "NAME@LINE:COL" lines
  // Context fields by name, so that the listings do not depend on the context's layout.
  std::string Section(const std::string& name) const {
    const auto found = Context->Listings.find(name);
    if (found == Context->Listings.end()) return "<none>";
    // The imaginary part of a double complex lies 8 bytes after the real part, hence the separate
    // entry for pixel.im.
    const std::pair<int32_t, const char*> fields[] = {{ctx::Stop, "stop"},      {ctx::DoubleZ, "z"},
                                                      {ctx::DoublePixel, "pixel"}, {ctx::DoublePixel + 8, "pixel.im"},
                                                      {ctx::PixelX, "x"},        {ctx::PixelY, "y"}};
    std::string text = found->second;
    for (const auto& [offset, field] : fields) {
      // The line break belongs to the search text, so that an offset such as 16 does not also
      // match the start of 160.
      const std::string number = "context " + std::to_string(offset) + "\n";
      // The search resumes where the replacement was put. That ends, because the new text has a
      // name where the search text has a number.
      for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at))
        text.replace(at, number.size(), std::string("context ") + field + "\n");
    }
    return text;
  }
};

// Only the address is used, as the key under which the error manager files the messages of a
// generation.
const char Source = 0;

// Lines count from the entry's header line (0), so the body's first line is 1.
std::unique_ptr<TGenerated> Generate(const std::string& body, uint8_t floatType = ftDouble,
                                     const std::function<void(TGenerated&)>& prepare = nullptr) {
  auto result = std::make_unique<TGenerated>();
  result->Reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true);
  result->FrontEnd = CreateFrontEnd(result->Configuration.get(), nullptr);
  result->FrontEnd->Compile(*result->Reader, 0, &result->Listener);
  // The context is made after parsing but before its float type is set; the allocators see the
  // change because they were given the address of this same Configuration.
  result->Context = std::make_unique<TListingContext>(result->FrontEnd.get());
  result->Context->Configuration.SetFloatType(floatType);
  result->Context->Constants.SetMaxIter(250);
  // Runs between parsing and generation: the parameters already exist, and a changed default still
  // affects the code.
  if (prepare) prepare(*result);
  ErrorManager().SetSource(&Source, "Test");
  // A generation that throws skips the clean-up at the end, so messages left under this key are
  // removed before starting.
  ErrorManager().ClearFor(&Source);
  TByteCodeGenerator generator(*result->Context);
  generator.GenerateAll();
  for (int32_t i = 0; i < ErrorManager().Count(); ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    result->Messages += RunTimeErrorName(message.RunTimeCode) + "@" + std::to_string(message.Position.Line) + ":" +
                        std::to_string(message.Position.Column) + "\n";
  }
  ErrorManager().ClearFor(&Source);
  ErrorManager().ReleaseSource(&Source);
  return result;
}

// How to read a listing: "@3:2" gives the line and column of a statement, and "L1:" is a label. A
// branch names its target for true, then its target for false, with "-" for falling through:
// "branch L2 -" jumps to L2 when true. Operands are pushed right to left, so i - 1 pushes 1 before
// i.
struct TListingCase {
  const char* Name;
  const char* Body;
  const char* Section;
  const char* Listing;
};

class ByteCodeListingTest : public testing::TestWithParam<TListingCase> {};

TEST_P(ByteCodeListingTest, GeneratesTheListing) {
  // Each case generates its whole formula but compares a single section or function of it.
  const auto g = Generate(GetParam().Body);
  EXPECT_EQ(g->Section(GetParam().Section), GetParam().Listing) << GetParam().Body;
}

// Offsets in StaticArrays: a[3, 4] starts at global 8 and takes 12 * 8 = 96 bytes, so i lies at
// 104. For a[i, 2] the constant 2 becomes displacement 16, and i * 4 is checked against 12 - 2 =
// 10. a[1, 3] is element 7, at 8 + 56 = 64. The constant index of a[5, 0] is out of range, and its
// store goes to the first element, at 8; under DEBUG such an index also raises its message.
INSTANTIATE_TEST_SUITE_P(
    Generator, ByteCodeListingTest,
    testing::Values(
        // Typed declarations; a product with 0 drops the variable's code; by 2 doubles.
        TListingCase{"TypedDeclarations", "init:\nfloat x = 2\ncomplex c = x * 0 + 3\nint k = 4\nk = k * 2\nz = c * 2",
                     "INIT",
                     "@2:8\nload float constant\nstore float global 8\n@3:10\nload complex constant\nstore complex global "
                     "16\n@4:6\nint 4\nstore int global 32\n@5:2\nload int global 32\nbuiltin 75\nstore int global "
                     "32\n@6:2\nload complex global 16\nbuiltin 75\nstore complex context z\n"},
        // Untyped ones: times i, a reciprocal for 1/c, and c/4 as c times the folded 0.25.
        TListingCase{"UntypedDeclarations", "init:\nx = 2.5\nc = x * (0, 1)\nz = c / 4 + 1 / c", "INIT",
                     "@2:2\nload complex constant\nstore complex global 16\n@3:2\nload complex global 16\nbuiltin "
                     "76\nstore complex global 32\n@4:2\nload complex global 32\nbuiltin 24\nload float "
                     "constant\nload complex global 32\nbinary 4\nbinary 2\nstore complex context z\n"},
        // Every pass of a loop tests the stop flag and leaves when it is set.
        TListingCase{"LoopsTestTheStopFlag", "init:\nint i = 0\nwhile i < 10\ni = i + 1\nendwhile\nrepeat\ni = i - 1\nuntil i <= 0",
                     "INIT",
                     "@2:6\nint 0\nstore int global 8\n@3:0\njump L0\nL1:\n@4:2\nint 1\nload int global 8\nbinary "
                     "2\nstore int global 8\nload bool context stop\nbranch L2 -\nL0:\nint 10\nload int global "
                     "8\nbinary 11\nbranch L1 -\nL2:\n@6:0\nL3:\n@7:2\nint 1\nload int global 8\nbinary 3\nstore "
                     "int global 8\nload bool context stop\nbranch L4 -\n@8:0\nint 0\nload int global 8\nbinary "
                     "12\nbranch - L3\nL4:\n"},
        TListingCase{"EndlessEmptyWhile", "init:\nwhile true\nendwhile", "INIT",
                     "@2:0\njump L0\nL1:\nload bool context stop\nbranch L2 -\nL0:\njump L1\nL2:\n"},
        // Short cuts: a value needs labels of its own; a condition jumps straight to its targets.
        TListingCase{"ShortCuts",
                     "init:\nbool b = #x > 0 && (#y > 0 || #x < 3)\nif b && #x == 1\nz = 1\nelseif #y == 2\nz = "
                     "2\nelse\nz = 3\nendif",
                     "INIT",
                     "@2:7\nint 0\nload int context x\nbinary 13\nbranch - L0\nL1:\nint 0\nload int context "
                     "y\nbinary 13\nbranch L2 -\nL3:\nint 3\nload int context x\nbinary 11\njump L4\nL2:\nbool "
                     "true\nL4:\njump L5\nL0:\nbool false\nL5:\nstore bool global 8\n@3:0\nload bool global "
                     "8\nbranch - L7\nL8:\nint 1\nload int context x\nbinary 9\nbranch - L7\nL6:\n@4:2\nload "
                     "complex constant\nstore complex context z\njump L9\nL7:\n@5:0\nint 2\nload int context "
                     "y\nbinary 9\nbranch - L11\nL10:\n@6:2\nload complex constant\nstore complex context "
                     "z\njump L12\nL11:\n@8:2\nload complex constant\nstore complex context z\nL12:\nL9:\n"},
        // A constant false IF leaves no code of its THEN block, nested IF included.
        TListingCase{"ConstantIf", "init:\nif false\nif #x > 0\nz = 1\nendif\nelse\nz = 5\nendif", "INIT",
                     "@2:0\n@7:2\nload complex constant\nstore complex context z\n"},
        // Constant index parts go into the displacement; run-time ones are checked against what remains.
        TListingCase{"StaticArrays", "init:\nfloat a[3, 4]\nint i = #x\na[i, 2] = 1\na[1, 3] = a[i, i] + 2\na[5, 0] = 3",
                     "INIT",
                     "@3:6\nload int context x\nstore int global 104\n@4:8\nload float constant\nload int global "
                     "104\nint 4\nbinary 4\ncheckindex 10\nint 8\nbinary 4\naddress global 8\nbinary 2\nstore float "
                     "indirect 16\n@5:8\nload float constant\nload int global 104\nint 4\nbinary 4\nload int global "
                     "104\nbinary 2\ncheckindex 12\nint 8\nbinary 4\naddress global 8\nbinary 2\nload float indirect "
                     "0\nbinary 2\nstore float global 64\n@6:8\nload float constant\nstore float global 8\n"},
        // Under DEBUG a constant index out of range raises its message, and PRINT prints.
        TListingCase{"DebugChecksAndPrint", "$define DEBUG\ninit:\nfloat a[3]\na[7] = 1\nprint(\"z is \", z)", "INIT",
                     "@4:5\nload float constant\nerror reArrayIndexOutOfBounds 4:0\nstore float global 8\n@5:0\nstring "
                     "\"z is \"\nbuiltin 53\nload complex context z\nbuiltin 53\nendprint 5:0\n"},
        TListingCase{"NoDebugNoChecksNoPrint", "init:\nfloat a[3]\na[7] = 1\nprint(\"z is \", z)", "INIT",
                     "@3:5\nload float constant\nstore float global 8\n@4:0\n"},
        // A call times 0 never runs; the function's code ends at its exit.
        TListingCase{"CallTimesZero",
                     "init:\nfloat func twice(float v)\nreturn v * 2\nendfunc\nfloat func side(float v)\n#z = "
                     "1\nreturn v\nendfunc\nz = twice(real(#pixel)) + side(1) * 0",
                     "INIT",
                     "@9:2\nload float constant\nbegincall 4\nload float context pixel\nendargument\ncall 4\nbinary "
                     "2\nbuiltin 74\nstore complex context z\n"},
        TListingCase{"FunctionBody", "init:\nfloat func twice(float v)\nreturn v * 2\nendfunc\nz = twice(1)", "func0",
                     "@3:0\nload float local 24\nbuiltin 75\njump exit\n"}),
    [](const testing::TestParamInfo<TListingCase>& info) { return std::string(info.param.Name); });

// ---- block nesting: the parser bounds it, so the generator's recursion per block stays within a small stack

struct TBlockShape {
  const char* Name;
  // The lines that open one level and the line that closes it, per level in turn.
  std::vector<std::pair<std::string, std::string>> Levels;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TBlockShape. Without it a failing case would be printed as raw bytes.
void PrintTo(const TBlockShape& shape, std::ostream* out) { *out << shape.Name; }

class BlockNestingTest : public testing::TestWithParam<TBlockShape> {};

TEST_P(BlockNestingTest, CompilesAtTheLimitAndFailsAtTheLineThatPassesIt) {
  const auto& levels = GetParam().Levels;
  const auto body = [&](int32_t depth) {
    std::string open, close;
    for (int32_t i = 0; i < depth; ++i) {
      // Shapes with several levels are used in rotation: in Mixed, with four of them, the fifth
      // level is an IF again.
      const auto& [opening, closing] = levels[static_cast<size_t>(i) % levels.size()];
      open += opening + "\n";
      // Closing lines are put in front, so the innermost block is closed first.
      close = closing + "\n" + close;
    }
    return "init:\nz = 0\nloop:\n" + open + "z = z * z\n" + close;
  };
  // The line of the keyword that opens the given level (1 for the outermost).
  const auto openingLine = [&](int32_t level) {
    int32_t line = 4;
    for (int32_t i = 0; i + 1 < level; ++i) {
      const std::string& opening = levels[static_cast<size_t>(i) % levels.size()].first;
      line += 1 + static_cast<int32_t>(std::count(opening.begin(), opening.end(), '\n'));
    }
    return line;
  };
  // Running on a small stack is part of the test: recursion that used too much stack per block
  // would crash here even though the nesting is within the limit.
  test::RunWithStack(test::SmallStack, [&] {
    const auto atLimit = Generate(body(MaxBlockNesting));
    EXPECT_NE(atLimit->Section("LOOP"), "<none>");
    // One level too many and 5000 levels must fail at the same line, which shows that the parser
    // stops at the limit instead of first descending through the rest.
    for (const int32_t depth : {MaxBlockNesting + 1, 5000}) {
      try {
        Generate(body(depth));
        ADD_FAILURE() << depth << " levels compiled";
      } catch (const ECompileError& error) {
        // Codes are compared by name so that a failure prints something readable.
        EXPECT_EQ(CompileErrorName(error.Code()), CompileErrorName(ceKeywordMisplaced)) << depth << " levels";
        EXPECT_EQ(error.Position().Line, openingLine(MaxBlockNesting + 1)) << depth << " levels";
        EXPECT_NE(std::string(error.what()).find("nested too deeply"), std::string::npos) << error.what();
      }
    }
  });
}

// The shapes differ in lines per level, which exercises the line count as well: If, While and
// Repeat open with one line, Else and ElseIf with three, and one round of Mixed takes 1 + 1 + 1 +
// 2 = 5.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockNestingTest,
    testing::Values(TBlockShape{"If", {{"if z == 0", "endif"}}},
                    TBlockShape{"Else", {{"if z == 0\nz = 1\nelse", "endif"}}},
                    TBlockShape{"ElseIf", {{"if z == 0\nz = 1\nelseif z == 1", "endif"}}},
                    TBlockShape{"While", {{"while z == 0", "endwhile"}}},
                    TBlockShape{"Repeat", {{"repeat", "until z == 0"}}},
                    TBlockShape{"Mixed",
                                {{"if z == 0", "endif"}, {"while z == 0", "endwhile"}, {"repeat", "until z == 0"},
                                 {"if z == 1\nelse", "endif"}}}),
    [](const testing::TestParamInfo<TBlockShape>& info) { return std::string(info.param.Name); });

// An ELSEIF chain is one level however long it is: 2,000 of them overflowed a stack of 128 KB when each
// was generated one call deeper.
TEST(ByteCodeGenerator, ALongElseIfChainIsOneLevel) {
  std::string chain = "init:\nz = 0\nloop:\nif z == 0\nz = 1\n";
  for (int i = 0; i < 2000; ++i) chain += "elseif z == " + std::to_string(i) + "\nz = 2\n";
  chain += "else\nz = 3\nendif\n";
  // An overflow of this stack would end the whole test program, not just fail the expectation.
  test::RunWithStack(size_t{128} << 10, [&] { EXPECT_NE(Generate(chain)->Section("LOOP"), "<none>"); });
}

TEST(ByteCodeGenerator, AFunctionParameterCallsItsSelectedFunction) {
  const auto selected = [](TGenerated& g) {
    TParamInfoList& params = *g.FrontEnd->GetParams();
    // The cast is unchecked, so fn1 has to be a function parameter. The default set here is the
    // index that appears as "builtin 14" when sqr is called directly.
    static_cast<TAbstractFuncParamInfo*>(params.GetItem(params.IndexOf("fn1", nsFunctions)))->Default = 14;
  };
  const auto viaParameter = Generate("init:\nz = fn1(#pixel)", ftDouble, selected);
  const auto direct = Generate("init:\nz = sqr(#pixel)");
  EXPECT_EQ(viaParameter->Section("INIT"), direct->Section("INIT"));
  EXPECT_NE(direct->Section("INIT").find("builtin 14"), std::string::npos);
}

TEST(ByteCodeGenerator, StorageOverflowIsReportedAtTheDeclarationAndLaterSectionsGetNoCode) {
  // The array needs 2,000,000,000 * 8 bytes, more than a signed 32-bit size can hold. INIT is
  // still handed over, but empty, and LOOP is not handed over at all.
  const auto g = Generate("init:\nfloat a[2000000000]\nz = 1\nloop:\nz = 2");
  EXPECT_EQ(g->Messages, "reStorageExceeded@2:6\n");
  EXPECT_EQ(g->Section("INIT"), "");
  EXPECT_EQ(g->Section("LOOP"), "<none>");
}

// The overflow is found first while a function addresses the array; the section's own store after it
// must not address the array either, which was never given room and would alias the block's start.
TEST(ByteCodeGenerator, StorageOverflowFoundInAFunctionLeavesNoCodeThatAddressesTheArray) {
  const auto g = Generate("global:\nfloat a[2000000000]\nfloat func keep(float v)\na[1] = v\nreturn v\nendfunc\n"
                          "a[0] = 5\ninit:\nz = 1");
  // The first 17 characters are exactly the message's name; its position is left open here.
  EXPECT_EQ(g->Messages.substr(0, 17), "reStorageExceeded");
  EXPECT_EQ(g->Section("func0"), "<none>");
  EXPECT_EQ(g->Section("GLOBAL"), "");
}

TEST(ByteCodeGenerator, AFunctionFrameOverTheCapHasNoCode) {
  // The local array takes 1,600,000 bytes, which fits a 32-bit size easily, so it is the limit on
  // a frame that is exceeded. Unlike an overflow of the globals, this costs only the function its
  // code: INIT is still handed over.
  const auto g = Generate("init:\nfloat func big(float v)\nfloat a[200000]\nreturn v\nendfunc\nz = big(1)");
  EXPECT_EQ(g->Messages, "reStorageExceeded@3:6\n");
  EXPECT_EQ(g->Section("func0"), "<none>");
  EXPECT_NE(g->Section("INIT"), "<none>");
}

TEST(ByteCodeGenerator, ExtendedCodeAddressesTheExtendedRecord) {
  const auto g = Generate("init:\nz = #pixel", ftExtended);
  // Reads the stored listing directly, because Section replaces offsets of the double record by
  // names and the offsets of the extended record are what is tested.
  EXPECT_EQ(g->Context->Listings["INIT"], "@2:2\nload complex context " + std::to_string(ctx::ExtendedPixel) +
                                               "\nstore complex context " + std::to_string(ctx::ExtendedZ) + "\n");
}

// A setting's value must fold: at arbitrary precision too, where int arithmetic folds as it does
// elsewhere and float arithmetic stays code.
TEST(ByteCodeGenerator, IntExpressionsFoldAtEveryPrecision) {
  for (const uint8_t floatType : {ftDouble, ftExtended, ftArbitrary}) {
    SCOPED_TRACE(static_cast<int>(floatType));
    // Declared outside the assertion, since the macro puts its statement in a block of its own.
    std::unique_ptr<TGenerated> g;
    // -(5) * 2 % 3 is worked from left to right: -10 % 3 gives -1, with the sign of the dividend.
    // 1 < -2 gives false.
    ASSERT_NO_THROW(g = Generate("init:\nint k = -(5) * 2 % 3\nbool b = 1 < -2\nz = k\ndefault:\nprecision = -5",
                                 floatType));
    const std::string init = g->Section("INIT");
    // The constant must stand directly before the store; arithmetic left in the code would come
    // between them.
    EXPECT_NE(init.find("\nint -1\nstore int global"), std::string::npos) << init;
    EXPECT_NE(init.find("\nbool false\nstore bool global"), std::string::npos) << init;
  }
  // 10 * 4 - 5 has to fold to 35 for the setting to be accepted, so the absence of an exception is
  // the whole check.
  ASSERT_NO_THROW(Generate("init:\nz = 1\ndefault:\nprecision = 10 * 4 - 5", ftArbitrary));
}

TEST(ByteCodeGenerator, BothPartsOfAComplexConstantAreAddressed) {
  // The imaginary part of a pool constant lies one float after the real part.
  TRoutineAssembler routine;
  TX86Assembler a(routine);
  static const double parts[2] = {1, 2};
  TX86Operand imaginary = MakeAbsoluteOperand(parts);
  // The offset is added to the operand after it was made, so the recorded reference must take the
  // displacement into account to reach parts[1].
  imaginary.Displacement += 8;
  a.FldMem64(MakeAbsoluteOperand(parts));
  a.FldMem64(imaginary);
  // Stops the test on a wrong count, because items 0 and 1 are read next.
  ASSERT_EQ(routine.References().Count(), 2);
  EXPECT_EQ(routine.References().Item(0).Target, reinterpret_cast<uintptr_t>(&parts[0]));
  EXPECT_EQ(routine.References().Item(1).Target, reinterpret_cast<uintptr_t>(&parts[1]));
}

}  // namespace
}  // namespace zv
