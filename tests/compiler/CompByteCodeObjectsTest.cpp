// The byte code of objects: fields through their object, methods, new, casts and class tests, in formulas
// and in the methods of classes, read as listings.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "compiler/CompByteCodeGen.h"
#include "compiler/CompClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "foundation/entries/CompEntries.h"

namespace zv {
namespace {

class TSilentListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// A class of the test's text compiled by a front end of its own, so that its methods can be listed.
class TListedClass final : public TClassDeclaration {
public:
  TListedClass(TEntryCollection& collection, int32_t index, const std::string& name, IParserListener* listener)
      : FConfiguration(CreateClassCompilerConfiguration()) {
    FFrontEnd = CreateFrontEnd(FConfiguration.get(), this);
    SetName(name);
    FFrontEnd->Compile(collection, index, listener);
  }
  TParamInfoList* GetParams() override { return FFrontEnd->GetParams(); }
  TClassDeclaration* GetParentClass() const override { return FFrontEnd->GetBaseClassCompiler(); }
  TClassDeclarationList* GetUsedClasses() override { return FFrontEnd->GetClassDeclarations(); }
  TVariableList* GetVariables() override { return FFrontEnd->GetVariables(); }
  TFunctionList* GetFunctions() override { return FFrontEnd->GetFunctions(); }
  ICompilerFrontEnd* FrontEnd() const { return FFrontEnd.get(); }

private:
  std::unique_ptr<TCompilerConfiguration> FConfiguration;
  std::shared_ptr<ICompilerFrontEnd> FFrontEnd;
};

class TListingContext;

// Every listing of one test, and one context per class, made when the generator first asks for it.
struct TListings {
  TEntryCollection* Collection = nullptr;
  TSilentListener Listener;
  TFloatConfiguration Configuration;
  TFormulaConstants Constants;
  std::map<std::string, std::string> Listings;  // "func3" of the formula, "Point.func3" of a class
  std::map<std::string, std::unique_ptr<TListedClass>> Classes;
  std::map<std::string, std::unique_ptr<TListingContext>> Contexts;
  std::map<std::string, TClassDeclaration*> ParamClasses;  // what class parameters select
  ICodeGeneratorContext* ContextOf(TClassDeclaration* declaration);
};

class TListingContext final : public ICodeGeneratorContext {
public:
  TListingContext(TListings& listings, ICompilerFrontEnd* frontEnd, TClassDeclaration* own, std::string prefix)
      : FListings(listings),
        FFrontEnd(frontEnd),
        FOwn(own),
        FPrefix(std::move(prefix)),
        FFields(&listings.Configuration),
        FPool(&listings.Configuration) {}

  void ResolveExternalRef(TCodeAssembler&, const TExternalRef&) override {}
  ICodeLinkContext* GetParentContext() override { return nullptr; }
  TStorageAllocator* GetFieldStorage() override { return &FFields; }
  TClassDeclaration* GetClassDeclaration() override { return FOwn; }
  void* GetMethodTable() override { return nullptr; }
  ICodeGeneratorContext* FindClassContext(TClassDeclaration* declaration) override {
    if (FOwn != nullptr && declaration->GetClassName() == FOwn->GetClassName()) return this;
    return FListings.ContextOf(declaration);
  }
  ICodeGeneratorContext* GetClassParamContext(const std::string& name) override {
    const auto found = FListings.ParamClasses.find(name);
    return found == FListings.ParamClasses.end() ? nullptr : FListings.ContextOf(found->second);
  }
  TConstantAllocator* GetConstantAllocator() override { return &FPool; }
  TFormulaConstants* GetFormulaConstants() override { return &FListings.Constants; }
  ISettingExpressionContext* GetSettingContext() override { return nullptr; }
  const TFloatConfiguration& GetFloatConfiguration() override { return FListings.Configuration; }
  ICompilerFrontEnd* GetFrontEnd() override { return FFrontEnd; }
  TParamList* GetParams() override { return nullptr; }
  void CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator&) override {
    FListings.Listings[FPrefix + "func" + std::to_string(index)] = Named(ByteCodeListing(code));
  }
  void CompileSection(const std::string& name, TByteCodeList& code) override {
    FListings.Listings[FPrefix + name] = Named(ByteCodeListing(code));
  }
  // The context fields these listings use, by name.
  static std::string Named(std::string text) {
    for (const auto& [offset, name] : {std::pair<int32_t, const char*>{ctx::DoubleZ, "z"}, {ctx::PixelX, "x"}}) {
      const std::string field = "context " + std::to_string(offset) + "\n";
      for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at))
        text.replace(at, field.size(), std::string("context ") + name + "\n");
    }
    return text;
  }

private:
  TListings& FListings;
  ICompilerFrontEnd* FFrontEnd;
  TClassDeclaration* FOwn;
  std::string FPrefix;
  TStorageAllocator FFields;
  TConstantAllocator FPool;
};

ICodeGeneratorContext* TListings::ContextOf(TClassDeclaration* declaration) {
  const std::string name = declaration->GetClassName();
  if (const auto found = Contexts.find(name); found != Contexts.end()) return found->second.get();
  const int32_t index = Collection->IndexOfEntry(name, true);
  if (index < 0) {
    // A built-in class: no code of the test's, no fields.
    return (Contexts[name] = std::make_unique<TListingContext>(*this, nullptr, declaration, name + ".")).get();
  }
  auto listed = std::make_unique<TListedClass>(*Collection, index, name, &Listener);
  ICompilerFrontEnd* frontEnd = listed->FrontEnd();
  TListedClass* own = listed.get();
  Classes[name] = std::move(listed);
  auto& context = Contexts[name] = std::make_unique<TListingContext>(*this, frontEnd, own, name + ".");
  TByteCodeGenerator(*context).GenerateAll();
  return context.get();
}

// A library of three classes; lines count from the header of each class, fields lie from offset 8.
const char* const Library =
    "class Point {\n"
    "public:\n"
    "  float x\n"                           // 8
    "  float y\n"                           // 16
    "  int tags[4]\n"                       // 24
    "  Point next\n"                        // 40
    "  func Point(float ax)\n"
    "    x = ax\n"
    "  endfunc\n"
    "  float func norm()\n"
    "    return x * x + y\n"
    "  endfunc\n"
    "  float func sum(Point other)\n"
    "    return norm() + other.norm() + other.x + this.y\n"
    "  endfunc\n"
    "  static int func count()\n"
    "    return 3\n"
    "  endfunc\n"
    "}\n"
    "class Point3(Point) {\n"
    "public:\n"
    "  float zz\n"                          // 48
    "  float func norm()\n"
    "    return Point.norm() + zz + y + tags[2]\n"
    "  endfunc\n"
    "}\n"
    "class Plain {\n"
    "public:\n"
    "  int values[]\n"
    "}\n"
    "class Origin {\n"
    "public:\n"
    "  float x\n"
    "  func Origin()\n"
    "    x = 0\n"
    "  endfunc\n"
    "}\n";

struct TObjectCase {
  const char* Name;
  const char* Body;
  const char* Routine;
  const char* Listing;
};

std::unique_ptr<TListings> GenerateWithLibrary(
    const std::string& body, const std::function<void(TListings&, ICompilerFrontEnd&)>& prepare = nullptr) {
  auto listings = std::make_unique<TListings>();
  auto reader = TEntryReader::CreateFromText("Test {\n" + body + "\n}\n" + Library, true);
  listings->Collection = reader.get();
  auto configuration = CreateFormulaConfiguration();
  auto frontEnd = CreateFrontEnd(configuration.get(), nullptr);
  frontEnd->Compile(*reader, 0, &listings->Listener);
  if (prepare) prepare(*listings, *frontEnd);
  {
    TListingContext context(*listings, frontEnd.get(), nullptr, "");
    TByteCodeGenerator(context).GenerateAll();
  }
  listings->Contexts.clear();
  listings->Classes.clear();
  listings->Collection = nullptr;
  return listings;
}

class ByteCodeObjectTest : public testing::TestWithParam<TObjectCase> {};

TEST_P(ByteCodeObjectTest, GeneratesTheListing) {
  const auto listings = GenerateWithLibrary(GetParam().Body);
  const auto found = listings->Listings.find(GetParam().Routine);
  if (found == listings->Listings.end())
    for (const auto& [name, text] : listings->Listings) ADD_FAILURE() << name << "\n" << text;
  ASSERT_NE(found, listings->Listings.end()) << GetParam().Routine;
  EXPECT_EQ(found->second, GetParam().Listing) << GetParam().Body;
}

INSTANTIATE_TEST_SUITE_P(
    Generator, ByteCodeObjectTest,
    testing::Values(
        // new runs the constructor entry, then the nearest constructor on the new object; fields read and
        // write through the object at their offsets.
        TObjectCase{"TypedNewAndFields", "init:\nPoint p = new Point(2)\np.y = p.x + 1\nz = p.y", "INIT",
                    "@2:8\nbegincall 0\ncall 0\nbegincall 7\nload float constant\nendargument\ncall 7\n"
                    "store object global 8\n@3:4\nload float constant\nload object global 8\n"
                    "load float indirect 8\nbinary 2\nload object global 8\nstore float indirect 16\n@4:2\n"
                    "load object global 8\nload float indirect 16\nbuiltin 74\nstore complex context z\n"},
        // A class derived without a constructor of its own runs its parent's.
        TObjectCase{"UntypedInheritedConstructor", "init:\nPoint3 q = new Point3(1)\nw = q.zz\nz = w", "INIT",
                    "@2:9\nbegincall 0\ncall 0\nbegincall 7\nload float constant\nendargument\ncall 7\n"
                    "store object global 8\n@3:2\nload object global 8\nload float indirect 48\nbuiltin 74\n"
                    "store complex global 16\n@4:2\nload complex global 16\nstore complex context z\n"},
        // Methods through the method table with their object first; a static one needs none.
        TObjectCase{"MethodCalls", "init:\nPoint p = new Point(2)\nz = p.norm() + p.sum(p) + Point.count()", "INIT",
                    "@2:8\nbegincall 0\ncall 0\nbegincall 7\nload float constant\nendargument\ncall 7\n"
                    "store object global 8\n@3:2\nbegincall 4\ncall 4\nbuiltin 73\nload object global 8\n"
                    "begincall 1\nload object global 8\nendargument\ncall 1\nload object global 8\n"
                    "begincall 1\ncall 1\nbinary 2\nbinary 2\nbuiltin 74\nstore complex context z\n"},
        // Array fields: the array's address from its object, then the index on top of it; a dynamic array's
        // data pointer from its object.
        TObjectCase{"ArrayFields",
                    "init:\nPoint p = new Point(2)\nint i = #x\np.tags[i] = p.tags[1] + 1\nPlain c = new Plain\nz = c.values[i]",
                    "INIT",
                    "@2:8\nbegincall 0\ncall 0\nbegincall 7\nload float constant\nendargument\ncall 7\n"
                    "store object global 8\n@3:6\nload int context x\nstore int global 16\n@4:10\nint 1\n"
                    "load object global 8\naddress indirect 24\nload int indirect 4\nbinary 2\n"
                    "load object global 8\naddress indirect 24\nload int global 16\ncheckindex 4\nint 4\n"
                    "binary 4\nbinary 2\nstore int indirect 0\n@5:8\nbegincall 0\ncall 0\n"
                    "store object global 24\n@6:2\nload object global 24\nload pointer indirect 8\n"
                    "load int global 16\ncheckindex -1\nint 4\nbinary 4\nbinary 2\nload int indirect 0\n"
                    "builtin 74\nstore complex context z\n"},
        // A cast pushes the class id under the object, also the object read from a field.
        TObjectCase{"Casts", "init:\nPoint p = new Point3(1)\nPoint3 q = Point3(p)\nq = Point3(p.next)", "INIT",
                    "@2:8\nbegincall 0\ncall 0\nbegincall 7\nload float constant\nendargument\ncall 7\n"
                    "store object global 8\n@3:9\npointer\nload object global 8\nbuiltin 81\n"
                    "store object global 16\n@4:2\npointer\nload object global 8\nload object indirect 40\n"
                    "builtin 81\nstore object global 16\n"},
        // In a method: own fields through the object in hand, own virtual methods through its table, another
        // object's fields and methods through that object, this.
        TObjectCase{"MethodBody", "init:\nPoint p = new Point(2)", "Point.func4",
                    "@17:4\nthis\nload float indirect 16\nload object local 24\nload float indirect 8\n"
                    "load object local 24\nbegincall 1\ncall 1\nbegincall 0\ncall 0\nbinary 2\nbinary 2\n"
                    "binary 2\njump exit\n"},
        // A derived method: inherited fields at the parent's offsets, the parent's method on this object.
        TObjectCase{"DerivedMethodBody", "init:\nPoint p = new Point3(2)", "Point3.func6",
                    "@27:4\nload int global 32\nbuiltin 73\nload float global 16\nload float global 48\nthis\n"
                    "begincall 5\ncall 5\nbinary 2\nbinary 2\nbinary 2\njump exit\n"}),
    [](const testing::TestParamInfo<TObjectCase>& info) { return std::string(info.param.Name); });

TEST(ByteCodeObjects, NewOfAClassParameterCreatesTheSelectedClass) {
  // Origin runs its constructor after the entry; Point3 would run Point's, which needs an argument that the
  // parameter's form cannot give, so it gets the entry alone.
  for (const auto& [selected, listing] : std::map<std::string, std::string>{
           {"Origin", "@2:9\nbegincall 0\ncall 0\nbegincall 7\ncall 7\nstore object global 8\n"},
           {"Point3", "@2:8\nbegincall 0\ncall 0\nstore object global 8\n"}}) {
    const std::string base = selected == "Origin" ? "Origin" : "Point";
    const auto listings = GenerateWithLibrary(
        "init:\n" + base + " q = new @shape\ndefault:\n" + base + " param shape\ndefault = " + selected +
            "\nselectable = false\nendparam",
        [&, name = selected](TListings& l, ICompilerFrontEnd& frontEnd) {  // clang 14 captures no binding
          TClassDeclarationList& classes = *frontEnd.GetClassDeclarations();
          l.ParamClasses["shape"] = classes.Item(classes.IndexOf(name));
        });
    EXPECT_EQ(listings->Listings["INIT"], listing) << selected;
    // The entry ran in the selected class's context, which generated that class.
    EXPECT_NE(listings->Listings.count(selected + ".PUBLIC"), 0u) << selected;
  }
}

TEST(ByteCodeObjects, AClassTestFoldsToWhatTheParameterSelects) {
  // The parameter's declared default is its selection while the formula has no parameter values.
  for (const auto& [body, expected] : std::map<std::string, std::string>{
           {"init:\nif @shape == Point3\nz = 1\nendif\ndefault:\nPoint param shape\ndefault = Point3\nendparam",
            "@2:0\n@3:2\nload complex constant\nstore complex context z\n"},
           {"init:\nif @shape == Point3\nz = 1\nendif\ndefault:\nPoint param shape\ndefault = Point\nendparam",
            "@2:0\n"},
           {"init:\nif @shape != Point3\nz = 1\nendif\ndefault:\nPoint param shape\ndefault = Point\nendparam",
            "@2:0\n@3:2\nload complex constant\nstore complex context z\n"}}) {
    const auto listings = GenerateWithLibrary(body);
    EXPECT_EQ(listings->Listings["INIT"], expected) << body;
  }
}

}  // namespace
}  // namespace zv
