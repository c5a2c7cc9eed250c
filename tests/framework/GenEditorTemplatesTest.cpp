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
  EXPECT_EQ(list.FindTemplate("x"), "");
  EXPECT_EQ(list.FindTemplate("sdt"), "default:\r  title = \"|\"");
  EXPECT_EQ(list.GetItem(23)->Pattern, "f");
  EXPECT_EQ(list.GetItem(23)->Template, "func |\r  caption = \"\"\rendfunc");
  TEditorTemplateList copy;
  copy.Assign(list);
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
  EXPECT_EQ(store.GetSubKeyNames("Editor"), (std::vector<std::string>{"Template"}));
  EXPECT_EQ(store.ReadString("Editor\\Template", "Description"), "with a | bar");
  TEditorTemplateList read;
  read.SetDefaults();
  TSerializerRef reader = CreateRegistryReader("Editor", &store);
  read.Serialize(*reader);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.GetItem(0)->Pattern, "w");
  EXPECT_EQ(read.GetItem(0)->Template, "a||b\r  |");
}

}  // namespace
