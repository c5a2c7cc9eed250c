/*
 * Checks the list of editor templates, its storage below a settings key, and the expansion of a
 * template into text with a caret position. In a template a carriage return separates lines, the
 * first single bar marks the caret and a doubled bar stands for a literal one. The list hands out
 * this raw form; marks and indentation are dealt with only by the expansion.
 */
#include "framework/GenEditorTemplates.h"

#include <gtest/gtest.h>

#include "foundation/RegistrySerializers.h"
#include "tests/support/TestSupport.h"

using namespace zv;

namespace {

TEST(GenEditorTemplates, DefaultsAndFindWithoutCase) {
  TEditorTemplateList list;
  list.SetDefaults();
  ASSERT_EQ(list.Count(), 24);
  EXPECT_EQ(list.FindTemplate("IFE"), "if |\r  \relse\r  \rendif");
  // An unknown pattern gives an empty text, not an error.
  EXPECT_EQ(list.FindTemplate("x"), "");
  EXPECT_EQ(list.FindTemplate("sdt"), "default:\r  title = \"|\"");
  EXPECT_EQ(list.GetItem(23)->Pattern, "f");
  EXPECT_EQ(list.GetItem(23)->Template, "func |\r  caption = \"\"\rendfunc");
  TEditorTemplateList copy;
  copy.Assign(list);
  // Sorting the copy must not reorder the source, whose first pattern is still "if" afterwards.
  copy.Sort();
  EXPECT_EQ(copy.GetItem(0)->Pattern, "db");
  EXPECT_EQ(list.GetItem(0)->Pattern, "if");
}

TEST(GenEditorTemplates, OneTemplateIsStoredInTheBareSubkeyAndReadsBack) {
  zv::test::TempFolder dir;
  TSettingsStore store(dir.Path() + "/registry");
  TEditorTemplateList list;
  list.Add("w", "with a | bar", "a||b\r  |");
  {
    TSerializerRef writer = CreateRegistryWriter("Editor", &store);
    list.Serialize(*writer);
  }
  // A single template is stored in a subkey without a number after its name.
  EXPECT_EQ(store.GetSubKeyNames("Editor"), (std::vector<std::string>{"Template"}));
  EXPECT_EQ(store.ReadString("Editor\\Template", "Description"), "with a | bar");
  TEditorTemplateList read;
  // The list is filled with the defaults first, so the count of 1 below proves that reading
  // replaces the old content.
  read.SetDefaults();
  TSerializerRef reader = CreateRegistryReader("Editor", &store);
  read.Serialize(*reader);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.GetItem(0)->Pattern, "w");
  EXPECT_EQ(read.GetItem(0)->Template, "a||b\r  |");
}

}  // namespace

namespace {

TEST(GenEditorTemplates, ExpansionIndentsFollowingLinesAndPlacesTheCaret) {
  const struct {
    const char* name;
    std::string templateText;
    std::string indent;
    std::string text;
    // The caret is a zero-based offset into the expanded text. In the "loop:" row it is 5
    // characters, 1 line feed, 2 blanks of indentation and 2 of the template, so 10. The first
    // line gets no indentation, as the caret already stands behind it.
    std::size_t caret;
  } cases[] = {
      {"if block under a tab", "if |\r  \rendif", "\t", "if \n\t  \n\tendif", 3},
      {"section caret on the indented line", "loop:\r  |", "  ", "loop:\n    ", 10},
      {"escaped bar is literal", "a || b|", "", "a | b", 5},
      {"only the first mark places the caret", "x|y|z", "", "xyz", 1},
      {"no mark leaves the caret at the end", "endif", "    ", "endif", 5},
      {"CR LF and LF separate lines too", "a\r\nb\nc|", " ", "a\n b\n c", 7},
      {"empty template", "", "\t", "", 0},
  };
  for (const auto& c : cases) {
    const TExpandedTemplate expanded = ExpandEditorTemplate(c.templateText, c.indent);
    EXPECT_EQ(expanded.Text, c.text) << c.name;
    EXPECT_EQ(expanded.Caret, c.caret) << c.name;
  }
}

TEST(GenEditorTemplates, TheWordBeforeTheCaretAndTheLineIndentation) {
  EXPECT_EQ(LineIndentation("\t  if x"), "\t  ");
  EXPECT_EQ(LineIndentation("   "), "   ");
  EXPECT_EQ(LineIndentation("x"), "");
  EXPECT_EQ(TemplateWordStart("  z = ife", 9), 6u);
  // The word begins at offset 6 also when the caret stands inside it, between f and e.
  EXPECT_EQ(TemplateWordStart("  z = ife", 8), 6u);
  EXPECT_EQ(TemplateWordStart("x2ife", 5), 2u) << "digits end a word";
  // Behind a blank there is no word, so the start equals the caret column.
  EXPECT_EQ(TemplateWordStart("a ", 2), 2u);
  EXPECT_EQ(TemplateWordStart("abc", 10), 0u) << "a column past the end counts as the end";
}

}  // namespace
