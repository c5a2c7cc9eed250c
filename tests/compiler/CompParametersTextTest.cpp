// Class parameters read from and written as parameter text, on the parameters of a compiled formula: an
// Image parameter as its picture's file, other class parameters as "file:class".
#include "compiler/CompParametersText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "compiler/CompCompiler.h"
#include "compiler/CompImages.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "foundation/CommonUtils.h"
#include "foundation/entries/EntryFileHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

const char* const Library =
    "class Shape {\n"
    "public:\n  float func area()\n    return @size\n  endfunc\n"
    "default:\n  float param size\n    default = 1.0\n  endparam\n}\n"
    "class Square(Shape) {\n"
    "public:\n  float func area()\n    return @size * @size\n  endfunc\n}\n"
    "class Stranger {\n}\n"
    "class Broken {\npublic:\n  float func area()\n    return nosuch\n  endfunc\n}\n";

// A class of another library, derived from one of the formula's, with help of its own.
const char* const MoreLibrary =
    "class Round(shapes.zlb:Shape) {\n"
    "public:\n  float func area()\n    return 3 * @size\n  endfunc\n"
    "default:\n  helpfile = \"round.html\"\n  helptopic = \"round\"\n}\n";

// A typed and an untyped parameter beside the class parameters; one class parameter lets no other class
// be chosen.
const char* const Formulas =
    "Uses {\n"
    "global:\n  import \"shapes.zlb\"\n"
    "init:\n  Shape s = new @shape\n  Shape f = new @fixed\n  Image i = new @picture\n"
    "  z = s.area() + f.area() + i.getWidth() + @offset + @scale\n"
    "loop:\nbailout:\n  false\n"
    "default:\n"
    "  Shape param shape\n  endparam\n"
    "  Shape param fixed\n    default = Square\n    selectable = false\n  endparam\n"
    "  Image param picture\n  endparam\n"
    "  float param scale\n    default = 1.0\n  endparam\n"
    "  param offset\n    default = 0.0\n  endparam\n"
    "}\n";

// A 24-bit BMP of width x 1 blue pixels.
std::string BlueBmp(int32_t width) {
  const int32_t row = (width * 3 + 3) & ~3;
  std::string bytes(54 + row, '\0');
  const auto put = [&bytes](size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, static_cast<uint32_t>(bytes.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, 1, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int32_t x = 0; x < width; ++x) bytes[54 + 3 * x] = static_cast<char>(0xFF);
  return bytes;
}

// The test folder is the formula folder; its "images" folder the image folder.
class TFolderHooks final : public TEntryFileHooks {
public:
  explicit TFolderHooks(const std::string& folder)
      : FFolder(folder + "/"), FPrevious(InstallEntryFileHooks(this)) {}
  ~TFolderHooks() override { InstallEntryFileHooks(FPrevious); }
  TFolderHooks(const TFolderHooks&) = delete;
  TFolderHooks& operator=(const TFolderHooks&) = delete;
  std::string GetFolder(int kind) override {
    if (kind == FormulaFolderKind) return FFolder;
    return kind == ImageFolderKind ? FFolder + "images/" : std::string();
  }

private:
  std::string FFolder;
  IEntryFileHooks* FPrevious;
};

class ClassParamTextTest : public testing::Test {
protected:
  void SetUp() override {
    GetImageClass();
    ErrorManager().SetSource(nullptr, "");
    test::WriteFile(Folder / "shapes.zlb", Library);
    test::WriteFile(Folder / "more.zlb", MoreLibrary);
    test::WriteFile(Folder / "formulas.zfm", Formulas);
    ASSERT_EQ(::mkdir((Folder / "images").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((Folder / "images/sub").c_str(), 0700), 0);
    test::WriteFile(Folder / "images/sub/three.bmp", BlueBmp(3));
    test::WriteFile(Folder / "two.bmp", BlueBmp(2));
    test::WriteFile(Folder / "text.bmp", "BM but nothing else");
    Compiler.SelectFormula(Folder / "formulas.zfm", "Uses");
    ASSERT_FALSE(Compiler.HasError());
  }

  TClassParam& Param(const std::string& name) {
    return dynamic_cast<TClassParam&>(*Compiler.Params().Find(name, nsParameters));
  }
  const TClassDeclaration* Selected(const std::string& name) {
    const auto* reference = dynamic_cast<const TConcreteClassParamReference*>(Param(name).ClassReference());
    return reference != nullptr ? reference->Declaration() : nullptr;
  }

  // The message the text is refused with; "read" when it is not refused.
  static std::string Refusal(TClassParam& param, const std::string& text) {
    try {
      ReadClassParamText(param, text);
    } catch (const Exception& error) {
      return error.Message();
    }
    return "read";
  }

  test::TempFolder Folder;
  TFolderHooks Hooks{Folder.Path()};
  std::unique_ptr<TCompilerConfiguration> Configuration = CreateFormulaConfiguration();
  TCompiler Compiler{nullptr, Configuration.get()};
};

TEST_F(ClassParamTextTest, ImageParametersReadAFileAndWriteItsNameBack) {
  TClassParam& picture = Param("picture");
  EXPECT_EQ(ClassParamText(picture), "") << "the declared default holds no picture";

  // A name relative to the image folder is found in its subfolders; the full name is written, and only the
  // name when folders are left out.
  ReadClassParamText(picture, "three.bmp");
  const std::string three = Folder / "images/sub/three.bmp";
  ASSERT_NE(GetImageParamClass(picture), nullptr);
  EXPECT_EQ(GetImageParamClass(picture)->Image()->GetWidth(), 3);
  EXPECT_EQ(ClassParamText(picture), three);
  EXPECT_EQ(ClassParamText(picture, true), "three.bmp");

  // A file outside the image folder is written whole either way, and reads back as the same picture.
  ReadClassParamText(picture, Folder / "two.bmp");
  EXPECT_EQ(ClassParamText(picture, true), Folder / "two.bmp");
  ReadClassParamText(picture, ClassParamText(picture));
  EXPECT_EQ(GetImageParamClass(picture)->Image()->GetWidth(), 2);

  ReadClassParamText(picture, "");
  EXPECT_TRUE(GetImageParamClass(picture)->IsEmpty());
  EXPECT_EQ(ClassParamText(picture), "");
}

TEST_F(ClassParamTextTest, ImageFilesThatCannotBeUsedLeaveTheParameterAsItWas) {
  TClassParam& picture = Param("picture");
  ReadClassParamText(picture, Folder / "two.bmp");
  const struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"gone.bmp", "Could not find gone.bmp"},
      {Folder / "gone.bmp", "Could not find " + Folder / "gone.bmp"},
      // Relative names are never looked for in the current folder.
      {"two.bmp", "Could not find two.bmp"},
      {Folder / "text.bmp", "Could not open image '" + Folder / "text.bmp" + "'"},
      {Folder / "images", "Could not find " + Folder / "images"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(picture, c.Text), c.Message);
    EXPECT_EQ(ClassParamText(picture), Folder / "two.bmp") << c.Text;
  }
}

TEST_F(ClassParamTextTest, ClassParametersReadAReferenceAndWriteItBack) {
  TClassParam& shape = Param("shape");
  EXPECT_EQ(ClassParamText(shape), Folder / "shapes.zlb:Shape");
  EXPECT_EQ(ClassParamText(shape, true), "shapes.zlb:Shape");

  // Through the search folders, by the name of the file.
  ReadClassParamText(shape, "shapes.zlb:Square");
  ASSERT_NE(Selected("shape"), nullptr);
  EXPECT_EQ(Selected("shape")->GetClassName(), "Square");
  EXPECT_EQ(ClassParamText(shape), Folder / "shapes.zlb:Square");
  ASSERT_NE(shape.Params().Find("size", nsParameters), nullptr) << "the inner values follow the class";

  // The same class again keeps the parameter's values; the default class comes back with an empty text.
  shape.Params().Find("size", nsParameters)->Value()->SetValueText("3");
  ReadClassParamText(shape, ClassParamText(shape));
  EXPECT_EQ(shape.Params().Find("size", nsParameters)->Value()->GetValueText(), "3");
  ReadClassParamText(shape, "");
  EXPECT_EQ(Selected("shape")->GetClassName(), "Shape");

  // A parameter that lets no other class be chosen writes nothing.
  EXPECT_EQ(ClassParamText(Param("fixed")), "");
}

TEST_F(ClassParamTextTest, AClassOfAnotherLibraryIsAmongTheUsedFilesAndBringsItsHelp) {
  TClassParam& shape = Param("shape");
  EXPECT_FALSE(shape.HasHelp());
  ReadClassParamText(shape, "more.zlb:Round");
  EXPECT_EQ(ClassParamText(shape, true), "more.zlb:Round");
  EXPECT_TRUE(shape.HasHelp());
  const std::vector<std::string> expected{Folder / "formulas.zfm", Folder / "more.zlb", Folder / "shapes.zlb"};
  EXPECT_EQ(Compiler.GetUsedFiles(), expected);
}

TEST_F(ClassParamTextTest, ClassesThatCannotBeUsedLeaveTheParameterAsItWas) {
  TClassParam& shape = Param("shape");
  ReadClassParamText(shape, "shapes.zlb:Square");
  const struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"shapes.zlb:Hexagon", "Could not find " + FormatEntryReference("shapes.zlb", "Hexagon", true)},
      {"none.zlb:Square", "Could not find " + FormatEntryReference("none.zlb", "Square", true)},
      {"Square", "Could not find " + FormatEntryReference("", "Square", true)},
      {"shapes.zlb:Stranger", "Incompatible types: Stranger does not descend from Shape"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(shape, c.Text), c.Message);
    EXPECT_EQ(Selected("shape")->GetClassName(), "Square") << c.Text;
  }
  EXPECT_THROW(ReadClassParamText(shape, "shapes.zlb:Broken"), ECompileError);
  EXPECT_EQ(Selected("shape")->GetClassName(), "Square");
}

TEST_F(ClassParamTextTest, ABatchOfSelectionsAndValuesRelinksOnce) {
  int relinks = 0;
  Compiler.OnAfterCompile = [&relinks](TObject*) { ++relinks; };
  Compiler.BeginUpdate();
  ReadClassParamText(Param("shape"), "shapes.zlb:Square");
  ReadClassParamText(Param("picture"), "three.bmp");
  Param("shape").Params().Find("size", nsParameters)->Value()->SetValueText("2");
  Compiler.EndUpdate();
  EXPECT_EQ(relinks, 1);
  EXPECT_FALSE(Compiler.HasError());
}

}  // namespace
}  // namespace zv
