/*
 * Compiles short formula texts with the front end and checks the resulting expression list, the
 * settings, the symbol marks and the errors. Compile wraps a body in an entry and CompileIn runs
 * it, turning a thrown ECompileError into fields of TResult, so that a test can compare code,
 * position and message as plain values. Outline reduces the expression list to one string for
 * checks of order. The import tests add a temporary folder tree with files inside and outside the
 * formula folder, and the last one asks the class cache directly instead of compiling a formula.
 */
#include "compiler/CompFrontEnd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompLanguage.h"
#include "compiler/CompParameters.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"
#include "tests/compiler/ErrorCaseNames.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Plays the host of the compiler: it can redirect imported file names through Mapping and keeps
// the names asked for and the warnings given.
class TRecordingListener final : public TOwnedParserListener {
public:
  struct TWarning {
    TCompileWarning Code;
    TSourcePosition Position;
  };
  void ResolveFileName(std::string& fileName) override {
    // Recorded before the mapping is applied, so Requested shows the name as it was passed in. A
    // name without a mapping is left unchanged.
    Requested.push_back(fileName);
    const auto it = Mapping.find(fileName);
    if (it != Mapping.end()) fileName = it->second;
  }
  void ReportWarning(int32_t warningCode, int32_t line, int32_t column, const std::string&) override {
    Warnings.push_back({static_cast<TCompileWarning>(warningCode), TSourcePosition{line, column}});
  }
  std::map<std::string, std::string> Mapping;
  std::vector<std::string> Requested;
  std::vector<TWarning> Warnings;
};

// Owns everything a compilation used, since the front end is created with a bare pointer to the
// configuration. FrontEnd is declared after Configuration and Collection, so this object lets go
// of it first.
struct TResult {
  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryCollection> Collection;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TCompileError Error = ceNone;
  TSourcePosition Position;
  std::string Message;

  // Section names and directive operations in list order.
  std::string Outline() const {
    std::string text;
    for (auto* node = FrontEnd->GetExpressions()->Head(); node; node = node->Next.get()) {
      const TExpression* e = node->Expression.get();
      if (e->Kind() == exSection) text += static_cast<const TSectionExpression*>(e)->Section->Name() + " ";
      if (e->Kind() == exDirective) {
        auto* d = static_cast<const TDirectiveExpression*>(e);
        text += std::string(d->Operation == 0 ? "define:" : "undef:") + d->Name + " ";
      }
      // Assignments are binary operators, but so is a comparison: the bailout test |z| < 4 counts
      // as a statement too. Kinds other than these three leave no trace in the outline.
      if (e->Kind() == exBinaryOperator) text += "stmt ";
    }
    return text;
  }
};

TResult CompileIn(std::unique_ptr<TCompilerConfiguration> configuration, std::unique_ptr<TEntryCollection> collection,
                  IParserListener* listener = nullptr) {
  TResult result;
  result.Configuration = std::move(configuration);
  result.Collection = std::move(collection);
  result.FrontEnd = CreateFrontEnd(result.Configuration.get(), nullptr);
  try {
    // Compiles entry 0, so the formula must come first in the text; entries after it are only
    // there to be referred to. Exceptions other than ECompileError pass through and fail the test.
    result.FrontEnd->Compile(*result.Collection, 0, listener);
  } catch (const ECompileError& error) {
    result.Error = error.Code();
    result.Position = error.Position();
    result.Message = error.Message();
  }
  return result;
}

TResult Compile(const std::string& body, IParserListener* listener = nullptr) {
  return CompileIn(CreateFormulaConfiguration(), TEntryReader::CreateFromText("Test {\n" + body + "\n}\n", true),
                   listener);
}

TEST(FrontEndTest, SectionsInTheDialectsOrder) {
  const TResult result = Compile("init:\nz = 0\nloop:\nz = z * z\nbailout:\n|z| < 4\n");
  EXPECT_EQ(result.Error, ceNone) << result.Message;
  EXPECT_EQ(result.Outline(), "INIT stmt LOOP stmt BAILOUT stmt ");
  // The colon form: the first section, then the loop and its bailout after the colon.
  const TResult colon = Compile("z = 0\n:\nz = z * z\n");
  EXPECT_EQ(colon.Error, ceNone) << colon.Message;
  // The single statement behind the colon is the last one and so becomes the bailout, which leaves
  // LOOP empty.
  EXPECT_EQ(colon.Outline(), "INIT stmt LOOP BAILOUT stmt ");
}

struct TLabelCase {
  const char* Body;
  TCompileError Code;
  int32_t Line;
  int32_t Column;
};

class FrontEndErrorTest : public testing::TestWithParam<TLabelCase> {};

TEST_P(FrontEndErrorTest, RaisesTheErrorAtItsPosition) {
  const TResult result = Compile(GetParam().Body);
  // Compares names instead of numbers so that a failure prints readable error codes.
  EXPECT_EQ(CompileErrorName(result.Error), CompileErrorName(GetParam().Code)) << GetParam().Body;
  EXPECT_EQ(result.Position, (TSourcePosition{GetParam().Line, GetParam().Column})) << GetParam().Body;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, FrontEndErrorTest,
    testing::Values(TLabelCase{"init:\nz = 0\nnosuch:\nz = 1\n", ceInvalidLabel, 3, 0},
                    TLabelCase{"loop:\nz = 0\nloop:\nz = 1\n", ceInvalidLabel, 3, 0},
                    // Sections follow one another in one direction only.
                    TLabelCase{"loop:\nz = 0\ninit:\nz = 1\n", ceInvalidLabel, 3, 0}),
    test::ErrorCaseNames());

INSTANTIATE_TEST_SUITE_P(
    Directives, FrontEndErrorTest,
    testing::Values(TLabelCase{"loop:\n$ifdef A\nz = 1\n", ceDirectiveEndIfExpected, 5, 0},
                    TLabelCase{"loop:\n$endif x\n", ceCommaExpected, 2, 7},
                    TLabelCase{"loop:\n$ifdef VER50\n$else x\n$endif\n", ceCommaExpected, 3, 6},
                    TLabelCase{"loop:\n$define\n", ceIdentifierExpected, 3, 0},
                    TLabelCase{"loop:\n$define 3\n", ceIdentifierExpected, 2, 8},
                    TLabelCase{"loop:\n$undef A B\n", ceCommaExpected, 2, 9},
                    TLabelCase{"loop:\n$else\n", ceDirectiveElseMisplaced, 2, 0},
                    TLabelCase{"loop:\n$endif\n", ceDirectiveEndIfMisplaced, 2, 0},
                    TLabelCase{"loop:\n$ifdef A\n$else\n$else\n$endif\n", ceDirectiveElseAfterElse, 4, 0}),
    test::ErrorCaseNames());

INSTANTIATE_TEST_SUITE_P(
    Settings, FrontEndErrorTest,
    testing::Values(TLabelCase{"loop:\nz = 0\ndefault:\nparam x\n", ceEndParamExpected, 6, 0},
                    TLabelCase{"loop:\nz = 0\ndefault:\nendparam\n", ceEndParamMisplaced, 4, 0}),
    test::ErrorCaseNames());

TEST(FrontEndTest, IfdefSeesThePredefinedAndDefinedNames) {
  struct TCase {
    const char* Name;
    bool Active;
  };
  // Names match without regard to case, as "ver50" shows. VER20 counts as defined alongside VER50,
  // but VER60 does not.
  for (const TCase& c : {TCase{"ZARVEXORBITA", true}, TCase{"ver50", true}, TCase{"VER20", true},
                         TCase{"VER60", false}, TCase{"OTHER", false}}) {
    // The branches differ in their number of statements, one against two, so the outline tells
    // which of them was compiled.
    const TResult result = Compile(std::string("loop:\n$ifdef ") + c.Name + "\nz = 1\n$else\nz = 2\nz = 3\n$endif\n");
    EXPECT_EQ(result.Error, ceNone) << result.Message;
    // INIT is listed although the body starts with loop: the section is present even when the text
    // leaves it out.
    EXPECT_EQ(result.Outline(), c.Active ? "INIT LOOP stmt " : "INIT LOOP stmt stmt ") << c.Name;
  }
  const TResult defined =
      Compile("loop:\n$define Mine\n$ifdef MINE\nz = 1\n$endif\n$undef mine\n$ifdef Mine\nz = 2\nz = 3\n$endif\n");
  EXPECT_EQ(defined.Error, ceNone) << defined.Message;
  // $define and $undef stay in the list as nodes with the spelling of the source, while $ifdef and
  // $endif leave none. After "$undef mine" the name Mine is gone, so the two statements of the
  // second block are missing.
  EXPECT_EQ(defined.Outline(), "INIT LOOP define:Mine stmt undef:mine ");
}

TEST(FrontEndTest, SettingsSectionsGoToTheSettingsParser) {
  TRecordingListener listener;
  const TResult result = Compile(
      "loop:\nz = 0\ndefault:\ntitle = \"One\"\ntitle = \"Two\"\nfloat param size\n  default = 2.5\nendparam\n",
      &listener);
  ASSERT_EQ(result.Error, ceNone) << result.Message;
  TFormulaSettingList* settings = result.FrontEnd->GetSectionSettings("default");
  ASSERT_NE(settings, nullptr);
  // The two titles count as one setting, which is what the warning below is about. The param block
  // is not counted here; it goes to GetParams.
  EXPECT_EQ(settings->Count(), 1);
  // A section the formula does not have yields null, not an empty list.
  EXPECT_EQ(result.FrontEnd->GetSectionSettings("SWITCH"), nullptr);
  EXPECT_EQ(result.FrontEnd->GetParams()->Count(), 1);
  // Warnings of the settings parser reach the listener.
  ASSERT_EQ(listener.Warnings.size(), 1u);
  EXPECT_EQ(listener.Warnings[0].Code, cwDuplicateSetting);
  EXPECT_EQ(result.FrontEnd->GetHeaderText(), "");
  EXPECT_NE(result.FrontEnd->GetSourceText().find("title = \"Two\""), std::string::npos);
}

TEST(FrontEndTest, MarksThePredefinedSymbolsItUses) {
  const TResult result = Compile("loop:\nz = #pixel + #z\n");
  ASSERT_EQ(result.Error, ceNone) << result.Message;
  // Symbols are identified by index. The lookup uses upper case while the formula writes #pixel
  // and #z, so the marks have to be set regardless of case.
  const int32_t pixel = LookupPredefinedSymbol("PIXEL");
  const int32_t z = LookupPredefinedSymbol("Z");
  const int32_t maxIter = LookupPredefinedSymbol("MAXITER");
  EXPECT_TRUE(result.FrontEnd->IsSymbolUsed(pixel));
  EXPECT_TRUE(result.FrontEnd->IsSymbolUsed(z));
  EXPECT_FALSE(result.FrontEnd->IsSymbolUsed(maxIter));
}

// ---- imports

class ImportTest : public testing::Test {
protected:
  // Lays out files that may be imported next to ones that must be refused. Both x.zlb files
  // outside the formula folder really exist, so a refused "../x.zlb" cannot be explained by a
  // missing file.
  void SetUp() override {
    FRoot = FTemp.Path();
    FFolder = FRoot + "/formulas";
    FOutside = FRoot + "/outside";
    ASSERT_EQ(::mkdir(FFolder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((FFolder + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(FOutside.c_str(), 0755), 0);
    Write(FFolder + "/lib.zlb", "class Base {\npublic:\nfunc f()\nendfunc\n}\n");
    Write(FFolder + "/sub/lib2.zlb", "class Other {\n}\n");
    Write(FOutside + "/x.zlb", "class Outside {\n}\n");
    Write(FRoot + "/x.zlb", "class Outside {\n}\n");
    // A link whose own path is inside the folder while its target lies outside: checking the path
    // text alone would let it through.
    ASSERT_EQ(::symlink((FOutside + "/x.zlb").c_str(), (FFolder + "/link.zlb").c_str()), 0);
    // A pipe has a valid name but is no regular file, and opening one for reading can block for as
    // long as nobody writes to it.
    ASSERT_EQ(::mkfifo((FFolder + "/fifo.zlb").c_str(), 0644), 0);
    FHooks = std::make_unique<test::FormulaFolderHooks>(FFolder);
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  TResult Import(const std::string& name, IParserListener* listener = nullptr) {
    return Compile("global:\n  import \"" + name + "\"\nloop:\nz = 0\n", listener);
  }

  // Declared first and so destroyed last: the hooks are gone before the folder they refer to.
  test::TempFolder FTemp;
  std::unique_ptr<test::FormulaFolderHooks> FHooks;
  std::string FRoot, FFolder, FOutside;
};

TEST_F(ImportTest, FindsNamesInsideTheFormulaFolders) {
  // Besides the exact relative paths, a name in another case is found, and so is a bare "lib2.zlb"
  // although the file lies in sub.
  for (const char* name : {"lib.zlb", "sub/lib2.zlb", "LIB.ZLB", "lib2.zlb"}) {
    const TResult result = Import(name);
    EXPECT_EQ(result.Error, ceNone) << name << ": " << result.Message;
  }
}

TEST_F(ImportTest, RefusesNamesThatLeadOutOfTheFormulaFolders) {
  // Two of these names lead to a file inside the folder and are refused all the same: the absolute
  // path of lib.zlb and "sub/../lib.zlb". The form of the name is enough, wherever it ends up.
  const std::vector<std::string> names = {FFolder + "/lib.zlb", "../x.zlb",   "sub/../../x.zlb", "sub/../lib.zlb",
                                          "link.zlb",           "fifo.zlb",   "missing.zlb",     "sub",
                                          "::account:1",        "",           "..\\x.zlb"};
  for (const std::string& name : names) {
    const TResult result = Import(name);
    EXPECT_EQ(CompileErrorName(result.Error), "ceImportFileNotFound") << name;
    // At the import statement.
    EXPECT_EQ(result.Position, (TSourcePosition{2, 2})) << name;
    // Each refusal has the same text as a file that is simply missing, so the message does not
    // reveal which rule applied.
    EXPECT_EQ(result.Message, "Imported file not found in search paths") << name;
  }
}

TEST_F(ImportTest, TheListenerMapsTheNameFirst) {
  TRecordingListener listener;
  listener.Mapping["alias.zlb"] = "lib.zlb";
  const TResult result = Import("alias.zlb", &listener);
  EXPECT_EQ(result.Error, ceNone) << result.Message;
  ASSERT_EQ(listener.Requested.size(), 1u);
  EXPECT_EQ(listener.Requested[0], "alias.zlb");
  // A mapping does not open a way out either.
  listener.Mapping["escape.zlb"] = FOutside + "/x.zlb";
  // The name is checked after the listener has changed it, so an absolute path that comes from a
  // mapping is refused like one written in the formula.
  EXPECT_EQ(Import("escape.zlb", &listener).Error, ceImportFileNotFound);
}

TEST_F(ImportTest, ANameMeansTheLastClassMadeAvailableUnderIt) {
  // Two classes Shape in the formula's own file: the later one. An import of a file with a class of a
  // name the own file has too: the imported one. A plain entry of that name is no class.
  Write(FFolder + "/hide.zlb", "class Base {\npublic:\nfunc g()\nendfunc\n}\n");
  // These entries are placed behind the Test entry, which has to remain entry 0 because that is
  // the one CompileIn compiles.
  const std::string classes =
      "class Shape {\npublic:\nfunc first()\nendfunc\n}\n"
      "Plain {\ninit:\nz = 0\n}\n"
      "class Shape {\npublic:\nfunc second()\nendfunc\n}\n"
      "class Base {\npublic:\nfunc f()\nendfunc\n}\n";
  struct TCase {
    const char* Body;
    TCompileError Error;
  };
  // Calls a method that only one of the two candidate classes has, so the outcome shows which
  // class the name stood for. Shape accepts second() and rejects first(); with hide.zlb imported,
  // Base accepts g() and rejects f(), which works without the import.
  const TCase cases[] = {
      {"init:\nShape s = new Shape\ns.second()\n", ceNone},
      {"init:\nShape s = new Shape\ns.first()\n", ceMemberExpected},
      {"init:\nBase b = new Base\nb.f()\n", ceNone},
      {"global:\nimport \"hide.zlb\"\ninit:\nBase b = new Base\nb.g()\n", ceNone},
      {"global:\nimport \"hide.zlb\"\ninit:\nBase b = new Base\nb.f()\n", ceMemberExpected},
      {"init:\nPlain p = new Plain\n", ceClassNotDeclared},
  };
  for (const TCase& c : cases) {
    const TResult result = CompileIn(CreateFormulaConfiguration(),
                                     TEntryReader::CreateFromText("Test {\n" + std::string(c.Body) + "}\n" + classes, true));
    EXPECT_EQ(CompileErrorName(result.Error), CompileErrorName(c.Error)) << c.Body << result.Message;
  }
}

TEST_F(ImportTest, AClassDerivesFromAClassOfAnImportedFile) {
  const std::string path = FFolder + "/derived.zlb";
  // A parent is written as file:class, and its file part follows the same rules as an import.
  // Orphan names a file that exists but lies outside the folder; its error does not keep Derived,
  // in the same file, from compiling.
  Write(path, "class Derived(lib.zlb:Base) {\npublic:\nfunc f()\nendfunc\nfunc g()\nendfunc\n}\n"
              "class Orphan(sub/../../x.zlb:Outside) {\n}\n");
  const TEntryFileHandle file = FileManager().OpenFile(path, false);
  TFormulaClassDeclarationList held;
  TClassDeclaration* derived = ClassCompilerCache().GetClass(*file, file->IndexOfEntry("Derived", true), nullptr);
  held.Add(derived);
  ASSERT_NE(derived->GetParentClass(), nullptr);
  EXPECT_EQ(derived->GetParentClass()->GetClassName(), "Base");
  EXPECT_EQ(derived->GetParentClass()->GetFileName(), FFolder + "/lib.zlb");
  // Derived declares f again, and the override must take the slot of the inherited f, so that a
  // call through that slot finds the version of the object's own class.
  EXPECT_EQ(derived->GetFunctions()->FindOwn("f")->Slot, derived->GetParentClass()->GetFunctions()->FindOwn("f")->Slot);
  try {
    ClassCompilerCache().GetClass(*file, file->IndexOfEntry("Orphan", true), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceImportFileNotFound);
    // The error names the file that holds the class declaration, not the parent file that could
    // not be found.
    EXPECT_EQ(error.FileName(), path);
  }
}

}  // namespace
}  // namespace zv
